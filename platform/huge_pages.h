// Large blocks that are about to be filled ask the kernel for transparent
// huge pages: one fault then maps 2 MiB instead of 4 KiB. Where the kernel
// grants them only on request (the common "madvise" setting) this saves
// most first-touch faults of a big text or store; elsewhere it is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRANE_ASAN 1
#endif
#endif
#if defined(KESTRANE_ASAN)
// The address sanitizer's runtime (its header is not always installed).
extern "C" {
void __asan_poison_memory_region(void const volatile* addr, size_t size);
void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
}
#endif

namespace kestrane {

// Blocks smaller than this are left alone: they hold no whole huge page.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Advises the whole 2 MiB-aligned pages inside [data, data + bytes); call it
// before the block is first written. Failure is ignored: the block works
// the same with small pages.
void AdviseHugePages(void* data, size_t bytes);

// Gives the heap's free pages back to the kernel: after many scattered
// frees the allocator keeps their holes mapped otherwise. It walks every
// thread's heap under its lock: not for the window's thread.
void ReleaseFreeHeapPages();
// How many times the heap's free pages were given back (tests look).
uint64_t FreeHeapReleases();

// A large model freed leaves its holes in the heap; the next file read on
// the same thread fills them again, and would fault every page back in had
// they been given back. So the free is only noted here, and the pages go
// back once the work stops: at a search run's end, on an idle preview
// thread. The note is one for the whole process, as the walk is.
void NoteLargeHeapFree();
bool LargeHeapFreeNoted();
// ReleaseFreeHeapPages when a large free was noted since the last time;
// not for the window's thread.
void ReleaseNotedFreeHeapPages();
// Drops the note, once what it stands for was given back otherwise.
void ForgetLargeHeapFree();

// Hands the whole pages inside a block about to be freed back to the kernel,
// so that a large block freed inside the heap does not stay resident; only
// this block is touched. Blocks under 1 MiB are left alone.
void ReleaseBlockPages(void* data, size_t bytes);

// Zero-filled memory for a large table that is given back to the kernel
// whole when freed: a block of 64 KiB or more is mapped on its own (the heap
// would keep it, or its holes, after it is freed), a smaller one comes from
// the heap. A block of kHugePageBytes is aligned to one and advised onto a
// huge page. Under the address sanitizer every block comes from the heap,
// so that its ends are guarded as any other block's. Throws std::bad_alloc.
// Free it with FreePageBlock and the same size.
void* AllocatePageBlock(size_t bytes);
void FreePageBlock(void* block, size_t bytes);

// Under the address sanitizer, bytes of a block that its owner lays out
// itself are marked as not to be touched until they are handed out, so
// that a write past what was handed out is reported; elsewhere nothing, and
// inline, as they are asked for every entry. FreePageBlock marks the whole
// block usable again.
inline void MarkBytesUnused(const void* data, size_t bytes) {
#if defined(KESTRANE_ASAN)
  __asan_poison_memory_region(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}
inline void MarkBytesInUse(const void* data, size_t bytes) {
#if defined(KESTRANE_ASAN)
  __asan_unpoison_memory_region(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

// Frees a string's or vector's storage, its pages first.
template <class Container>
void FreeStorage(Container& c) {
  ReleaseBlockPages(c.data(), c.capacity() * sizeof(*c.data()));
  Container().swap(c);
}

}  // namespace kestrane
