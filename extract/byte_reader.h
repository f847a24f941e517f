// The binary layer's bounds-checked little-endian cursor, raising the
// document readers' ReadFailure on a read past the end.
#pragma once

#include <string_view>

#include "binary/le_cursor.h"
#include "extract/read_failure.h"

namespace kestrane {

class ByteReader : public LeCursor {
 public:
  explicit ByteReader(std::string_view bytes) : LeCursor(bytes, Fail) {}

 private:
  [[noreturn]] static void Fail(uint64_t) { throw ReadFailure(std::u16string(kTruncatedReason)); }
};

}  // namespace kestrane
