/*
 * Maps each BinaryErrorKind to the fixed English tag that what() returns; the offset, record,
 * entry and system error the exception carries never appear in that text.
 */
#include "binary/binary_error.h"

namespace kestrane {

const char* BinaryError::what() const noexcept {
  switch (kind_) {
    case BinaryErrorKind::Truncated: return "truncated";
    case BinaryErrorKind::BeyondLimit: return "beyond limit";
    case BinaryErrorKind::NotCompound: return "not a compound file";
    case BinaryErrorKind::ByteOrder: return "byte order";
    case BinaryErrorKind::SectorShift: return "sector shift";
    case BinaryErrorKind::BrokenChain: return "broken chain";
    case BinaryErrorKind::BrokenDirectory: return "broken directory";
    case BinaryErrorKind::OpenFailed: return "open failed";
    case BinaryErrorKind::ReadFailed: return "read failed";
  }
  // Reached only for a value outside the listed kinds, such as one cast from an integer.
  return "binary error";
}

}  // namespace kestrane
