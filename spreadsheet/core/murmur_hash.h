// MurmurHash3 (x86, 32-bit, seed 0) over a text's UTF-16LE bytes: the key of
// the shared strings and of the exact name matches of the spreadsheet readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane {

uint32_t MurmurHashText(std::u16string_view text);

}  // namespace kestrane
