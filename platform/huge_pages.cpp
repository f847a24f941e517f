/*
 * Allocates, advises and frees large memory blocks, and notes when heap pages should go back to
 * the kernel. On Linux, blocks of 64 KiB or more are anonymous mappings, and other blocks come
 * from calloc. FreePageBlock must get the same size, so that it picks munmap or free the same way.
 * A process-wide flag records a large heap free until ReleaseNotedFreeHeapPages clears it and
 * trims the heap.
 */
#include "platform/huge_pages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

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
  // The start is rounded up and the end rounded down to whole pages: with a page of 4096 and a
  // block at 0x1100 of 0x3000 bytes, the range is 0x2000 to 0x4000, which is two pages.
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

#if defined(__linux__) && !defined(KESTRANE_ASAN)
namespace {
constexpr size_t kOwnMappingBytes = size_t{64} << 10;
}  // namespace
#endif

void* AllocatePageBlock(size_t bytes) {
#if defined(__linux__) && !defined(KESTRANE_ASAN)
  if (bytes >= kOwnMappingBytes) {
    if (bytes != kHugePageBytes) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      return p;
    }
    // Twice the size mapped, then cut to the aligned huge page inside.
    void* p = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (begin + bytes - 1) & ~(uintptr_t{bytes} - 1);
    if (aligned > begin) (void)munmap(p, aligned - begin);
    if (aligned + bytes < begin + 2 * bytes) (void)munmap(reinterpret_cast<void*>(aligned + bytes), begin + bytes - aligned);
    AdviseHugePages(reinterpret_cast<void*>(aligned), bytes);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  // A request for zero bytes still gets a one-byte block, so a non-null pointer comes back.
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreePageBlock(void* block, size_t bytes) {
  if (block == nullptr) return;
  // The block is marked usable before it is freed, so bytes its owner had marked unused do not
  // trip the sanitizer.
  MarkBytesInUse(block, bytes);
#if defined(__linux__) && !defined(KESTRANE_ASAN)
  if (bytes >= kOwnMappingBytes) {
    (void)munmap(block, bytes);
    return;
  }
#endif
  (void)bytes;
  std::free(block);
}

namespace {
std::atomic<uint64_t> g_heapReleases{0};
std::atomic<bool> g_largeFreeNoted{false};
}  // namespace

void ReleaseFreeHeapPages() {
  // The count rises on every call, even where there is no malloc_trim.
  g_heapReleases.fetch_add(1, std::memory_order_relaxed);
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

uint64_t FreeHeapReleases() { return g_heapReleases.load(std::memory_order_relaxed); }

void NoteLargeHeapFree() { g_largeFreeNoted.store(true, std::memory_order_relaxed); }

bool LargeHeapFreeNoted() { return g_largeFreeNoted.load(std::memory_order_relaxed); }

void ForgetLargeHeapFree() { g_largeFreeNoted.store(false, std::memory_order_relaxed); }

void ReleaseNotedFreeHeapPages() {
  // The exchange clears the note and reads it in one step, so two callers cannot both trim for one
  // noted free.
  if (g_largeFreeNoted.exchange(false, std::memory_order_relaxed)) ReleaseFreeHeapPages();
}

}  // namespace kestrane
