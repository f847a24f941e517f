// The RTF-to-text converter on arbitrary bytes; the first byte picks the
// code page the text falls back to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/rtf_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr int kCodePages[] = {936, 1252, 932, 950, 949, 1251, 65001, 10000};
  if (size == 0) return 0;
  const int codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string text;
  if (kestrane::RtfToText(bytes, codePage, text) != kestrane::RtfConvertResult::Ok) __builtin_trap();
  // No construct yields more than two code units per input byte.
  if (text.size() > 2 * bytes.size() + 2) __builtin_trap();
  return 0;
}
