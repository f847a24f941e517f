// Large blocks that are about to be filled ask the kernel for transparent
// huge pages: one fault then maps 2 MiB instead of 4 KiB. Where the kernel
// grants them only on request (the common "madvise" setting) this saves
// most first-touch faults of a big text or store; elsewhere it is a no-op.
#pragma once

#include <cstddef>

namespace kestrane {

// Blocks smaller than this are left alone: they hold no whole huge page.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Advises the whole 2 MiB-aligned pages inside [data, data + bytes); call it
// before the block is first written. Failure is ignored: the block works
// the same with small pages.
void AdviseHugePages(void* data, size_t bytes);

// Gives the heap's free pages back to the kernel: after many scattered
// frees the allocator keeps their holes mapped otherwise.
void ReleaseFreeHeapPages();

}  // namespace kestrane
