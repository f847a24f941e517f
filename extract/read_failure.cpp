/*
 * Builds the exception type the binary readers throw and the reason text given for each kind of
 * binary reader error. The system's errno text is added where a file failed to open or read.
 */
#include "extract/read_failure.h"

#include <cstring>

#include "extract/result_messages.h"
#include "platform/text.h"

namespace kestrane {

// text_ is declared before utf8_, so it is already built when the UTF-8 copy for what() is made
// from it.
ReadFailure::ReadFailure(std::u16string text) : text_(std::move(text)), utf8_(U16ToUtf8(text_)) {}

std::u16string SystemErrorText(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may not be buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return Utf8ToU16(s);
}

namespace msg {

// Layout failures are prefixed with the file name, and open and read failures carry the system's
// text. The return after the switch covers a Kind value outside the listed cases.
std::u16string BinaryFailure(const BinaryError& e, std::u16string_view fileName) {
  auto named = [&](std::u16string_view suffix) {
    std::u16string s(fileName);
    s.append(suffix);
    return s;
  };
  switch (e.Kind()) {
    case BinaryErrorKind::Truncated: return std::u16string(kTruncatedReason);
    case BinaryErrorKind::BeyondLimit: return std::u16string(kBeyondLimitReason);
    case BinaryErrorKind::NotCompound: return named(kNotOfficeSuffix);
    case BinaryErrorKind::ByteOrder: return named(kByteOrderSuffix);
    case BinaryErrorKind::SectorShift: return named(kSectorShiftSuffix);
    case BinaryErrorKind::BrokenChain: return std::u16string(kBrokenChainReason);
    case BinaryErrorKind::BrokenDirectory: return std::u16string(kBrokenDirectoryReason);
    case BinaryErrorKind::OpenFailed:
      return std::u16string(kOpenFailedPrefix) + SystemErrorText(e.SystemError());
    case BinaryErrorKind::ReadFailed:
      return std::u16string(kReadFailedPrefix) + SystemErrorText(e.SystemError());
  }
  return std::u16string(kTruncatedReason);
}

}  // namespace msg
}  // namespace kestrane
