// The zip layer on arbitrary bytes: open, list, look names up and inflate
// every entry under small caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TZipArchive zip;
  if (!zip.OpenMemory(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  zip.SetLimits({4u << 20, 16u << 20});
  std::string bytes;
  for (size_t i = 0; i < zip.EntryCount() && i < 64; ++i) {
    (void)zip.Find(zip.EntryName(i), true);
    (void)zip.DeclaredSize(i);
    if (zip.Read(i, bytes) && bytes.size() > (4u << 20)) __builtin_trap();
  }
  if (zip.InflatedTotal() > (16u << 20)) __builtin_trap();
  return 0;
}
