// What the heap holds for the program right now: the sanitizer's count in
// the sanitizer build (blocks without the allocator's headers), the
// allocator's own elsewhere. And what the heap hands out while some work
// runs, summed over every block (freed ones too): a list copied whole at
// each step shows there as the square of the steps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (its header is not always installed).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
}
#else
#include <malloc.h>
#endif

namespace kestrane::test {

inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Whether BytesHandedOut can count: only through the sanitizer's hooks.
inline constexpr bool kCountsHandedOut =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

#if defined(__SANITIZE_ADDRESS__)
namespace handed_out {
inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> bytes{0};
inline void OnMalloc(const volatile void*, size_t size) {
  if (counting) bytes += static_cast<int64_t>(size);
}
inline void OnFree(const volatile void*) {}
}  // namespace handed_out
#endif

// The bytes of every block the heap hands out while f runs; -1 where the
// build cannot count them (see kCountsHandedOut).
template <typename F>
int64_t BytesHandedOut(F&& f) {
#if defined(__SANITIZE_ADDRESS__)
  // Once for the program: hooks installed twice would count every block twice.
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(handed_out::OnMalloc, handed_out::OnFree) != 0;
  if (!installed) return -1;
  handed_out::bytes = 0;
  handed_out::counting = true;
  try {
    f();
  } catch (...) {
    handed_out::counting = false;
    throw;
  }
  handed_out::counting = false;
  return handed_out::bytes;
#else
  f();
  return -1;
#endif
}

}  // namespace kestrane::test
