#include "platform/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrane {

#if defined(__linux__)
namespace {
// Advises the whole pages of `page` bytes that lie inside the block, never
// one that it shares with its neighbours.
void AdviseWholePages(void* data, size_t bytes, size_t page, int advice) {
  if (data == nullptr || bytes < page) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + page - 1) & ~(uintptr_t{page} - 1);
  const uintptr_t end = (begin + bytes) & ~(uintptr_t{page} - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, advice);
}
}  // namespace
#endif

void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  AdviseWholePages(data, bytes, kHugePageBytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void ReleaseBlockPages(void* data, size_t bytes) {
#if defined(__linux__)
  if (bytes < (size_t{1} << 20)) return;
  AdviseWholePages(data, bytes, 4096, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

void ReleaseFreeHeapPages() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace kestrane
