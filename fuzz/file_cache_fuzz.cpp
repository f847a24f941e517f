// CacheFiles.lst on arbitrary bytes: a damaged file is refused with a reason,
// never read past its data or inflated beyond the length it claims.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/file_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestrane::TCompactPathList list;
  std::u16string failure;
  if (kestrane::DecodeFileCache(bytes, list, failure)) {
    if (!failure.empty()) __builtin_trap();
    size_t total = 0;
    list.ForEach([&](std::string_view p) {
      total += p.size();
      return true;
    });
    if (size < 4) __builtin_trap();
    uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    // Bytes re-encoded from a code page grow at most threefold.
    if (total > 3ull * n) __builtin_trap();
  } else if (failure.empty()) {
    __builtin_trap();
  }
  return 0;
}
