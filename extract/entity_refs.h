// Character references shared by the markup converters: the numeric forms
// "&#20013;" and "&#x4E2D;", checked against the text's bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace kestrane::refs {

// Longest name or number looked at after "&"; a longer run is no reference.
inline constexpr size_t kMaxRefLength = 10;

// The code point of the numeric reference body (what stands between "&#"
// and ";", e.g. "20013" or "x4E2D"), or -1 when it is not a valid one.
template <typename Char>
int32_t NumericRefValue(const Char* body, size_t length) {
  if (length == 0) return -1;
  int base = 10;
  size_t i = 0;
  if (body[0] == 'x' || body[0] == 'X') {
    base = 16;
    i = 1;
  }
  if (i == length || length - i > 8) return -1;
  uint32_t value = 0;
  for (; i < length; ++i) {
    const auto c = static_cast<uint32_t>(body[i]);
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return -1;
    value = value * base + digit;
    if (value > 0x10FFFF) return -1;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return static_cast<int32_t>(value);
}

// The converters work on UTF-8 or UTF-16 text alike.
inline void AppendCodePoint(std::string& out, uint32_t cp) { AppendUtf8(out, cp); }
inline void AppendCodePoint(std::u16string& out, uint32_t cp) { kestrane::AppendCodePoint(out, cp); }

}  // namespace kestrane::refs
