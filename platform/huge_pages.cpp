#include "platform/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrane {

void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < kHugePageBytes) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePageBytes - 1) & ~(uintptr_t{kHugePageBytes} - 1);
  const uintptr_t end = (begin + bytes) & ~(uintptr_t{kHugePageBytes} - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void ReleaseBlockPages(void* data, size_t bytes) {
#if defined(__linux__)
  constexpr size_t kPage = 4096;
  if (data == nullptr || bytes < (size_t{1} << 20)) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kPage - 1) & ~(uintptr_t{kPage} - 1);
  const uintptr_t end = (begin + bytes) & ~(uintptr_t{kPage} - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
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
