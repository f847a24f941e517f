/*
 * Reads the text of a binary PowerPoint stream by walking its records. Containers are tracked on
 * an explicit stack of end offsets and types. Text atoms are taken only when their direct
 * container is one of the text-holding types; each atom is cleaned and ended with CR LF into
 * FTextContent. ReadPptText wraps the parse with size checks and turns its exceptions into result
 * messages. GetPptFileText runs that through RunCancellableGetter.
 */
#include "extract/powerpoint_binary.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "extract/byte_reader.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Record types. A text atom counts only when its direct container has one of the first three
// types, as HoldsText checks.
constexpr uint16_t kClientTextbox = 0xF00D;
constexpr uint16_t kSlideListWithText = 0x0FF0;
constexpr uint16_t kHeadersFooters = 0x0FD9;
constexpr uint16_t kTextCharsAtom = 0x0FA0;
constexpr uint16_t kCString = 0x0FBA;
constexpr uint16_t kTextBytesAtom = 0x0FA8;

bool HoldsText(uint16_t parentType) {
  return parentType == kClientTextbox || parentType == kSlideListWithText ||
         parentType == kHeadersFooters;
}

// Raised when a record header or body would run past the stream or past its enclosing container.
[[noreturn]] void FailOverrun() { throw ReadFailure(std::u16string(kRecordOverrunReason)); }

// Appends the n characters get(0..n-1) cleaned, then CR LF; written through
// a pointer into room made for the worst case (every character a CR).
template <class Get>
void AppendCleanAtom(std::u16string& out, size_t n, Get get) {
  // Example: the units A, 0x0D, B, 0x01 give A CR LF B CR LF, and the 0x01 is dropped. The final
  // resize trims the unused worst-case room back to what was written.
  size_t at = out.size();
  out.resize(at + 2 * n + 2);
  char16_t* w = out.data() + at;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = get(i);
    if (c >= 0x20 || c == 0x09) {
      *w++ = c;
    } else if (c == 0x0D || c == 0x0B) {  // paragraph end or line break
      *w++ = u'\r';
      *w++ = u'\n';
    }
  }
  *w++ = u'\r';
  *w++ = u'\n';
  out.resize(static_cast<size_t>(w - out.data()));
}

// The same for UTF-16LE bytes, copying runs of ordinary characters whole.
void AppendCleanUtf16Atom(std::u16string& out, const unsigned char* p, size_t n) {
  // A run of units at or above 0x20, or tabs, ends at the first other control unit. On a
  // little-endian host the raw bytes already are char16_t values, so memcpy copies the run whole.
  size_t at = out.size();
  out.resize(at + 2 * n + 2);
  char16_t* w = out.data() + at;
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n) {
      char16_t c = static_cast<char16_t>(LoadU16(p + 2 * j));
      if (c < 0x20 && c != 0x09) break;
      ++j;
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(w, p + 2 * i, 2 * (j - i));
      w += j - i;
    } else {
      for (size_t k = i; k < j; ++k) *w++ = static_cast<char16_t>(LoadU16(p + 2 * k));
    }
    if (j == n) break;
    // The control unit that ended the run is handled here: CR or vertical tab becomes CR LF, and
    // any other is dropped. The scan then resumes just past it.
    if (const auto c = LoadU16(p + 2 * j); c == 0x0D || c == 0x0B) {
      *w++ = u'\r';
      *w++ = u'\n';
    }
    i = j + 1;
  }
  *w++ = u'\r';
  *w++ = u'\n';
  out.resize(static_cast<size_t>(w - out.data()));
}

}  // namespace

// Both constructors parse at once, so a constructed object already holds its text. A parse failure
// leaves the constructor as an exception.
TPowerPointFile::TPowerPointFile(std::u16string fileName, const CancelToken& cancel)
    : TCompoundBinaryFile(std::move(fileName), cancel) {
  LoadContent();
}

TPowerPointFile::TPowerPointFile(std::u16string fileName, std::string bytes,
                                 const CancelToken& cancel)
    : TCompoundBinaryFile(std::move(fileName), std::move(bytes), cancel) {
  LoadContent();
}

void TPowerPointFile::LoadContent() {
  const std::string_view stream = RequireStream(u"PowerPoint Document");
  const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
  const size_t size = stream.size();

  // Open containers: where each ends and its record type. Nesting follows
  // the data, so the walk keeps its own stack with a depth cap.
  struct Open {
    size_t end;
    uint16_t type;
  };
  std::vector<Open> open;
  size_t pos = 0;
  size_t visited = 0;
  while (true) {
    while (!open.empty() && pos >= open.back().end) open.pop_back();
    const size_t limit = open.empty() ? size : open.back().end;
    const uint16_t parent = open.empty() ? 0 : open.back().type;
    if (open.empty() && pos >= size) break;
    // Cancellation is checked once every 1024 records rather than on each record.
    if ((++visited & 1023) == 0) CheckCancelled();

    // Header: two bytes of version and instance, two of type, four of body length, 8 bytes in all.
    // Both checks are written as subtractions from limit so that no sum can overflow.
    if (limit - pos < 8) FailOverrun();
    const uint16_t verInst = LoadU16(data + pos);
    const uint16_t type = LoadU16(data + pos + 2);
    const uint32_t len = LoadU32(data + pos + 4);
    const size_t body = pos + 8;
    if (len > limit - body) FailOverrun();
    const size_t end = body + len;

    // A version nibble of 0x0F marks a container. Its children are walked next by moving into its
    // body instead of past it. Example: a container at 0 with length 20 pushes end 28 and moves
    // pos to 8.
    if ((verInst & 0x0F) == 0x0F) {
      if (open.size() >= kMaxRecordDepth) throw ReadFailure(std::u16string(kRecordDepthReason));
      open.push_back({end, type});
      pos = body;
      continue;
    }
    // An atom is always passed over whole. Only atoms directly under a text-holding container are
    // read.
    pos = end;
    if (!HoldsText(parent)) continue;
    if (type == kTextCharsAtom || type == kCString) {
      // An odd last byte gives no character.
      AppendCleanUtf16Atom(FTextContent, data + body, len / 2);
    } else if (type == kTextBytesAtom) {
      // 8-bit atoms hold the low bytes of UTF-16 code units.
      AppendCleanAtom(FTextContent, len, [&](size_t i) { return static_cast<char16_t>(data[body + i]); });
    }
  }
}

void CleanText(std::u16string& text) {
  std::u16string out;
  AppendCleanAtom(out, text.size(), [&](size_t i) { return text[i]; });
  // Drops the CR LF that AppendCleanAtom always appends, so an empty input comes out empty.
  out.resize(out.size() - 2);
  text.swap(out);
}

void ReadPptText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel) {
  text.clear();
  message.clear();
  FileFacts facts;
  // A missing file or a directory returns with neither text nor message, and RunCancellableGetter
  // then supplies the hint.
  if (!GetFileFacts(fileName, facts) || facts.IsDirectory) return;
  if (static_cast<uint64_t>(facts.Size) > kReadCapBytes) {
    message = msg::TooLarge(fileName);
    return;
  }
  try {
    IFilePtr file = std::make_shared<TPowerPointFile>(fileName, cancel);
    text = file->GetTextContent();
  } catch (const ReadFailure& e) {
    // ReadFailure carries its own UTF-16 reason. An allocation failure is reported with the
    // beyond-limit reason. ReadCancelled is rethrown so that RunCancellableGetter answers
    // Cancelled.
    message = msg::PptFailure(e.Text(), fileName);
  } catch (const ReadCancelled&) {
    throw;
  } catch (const std::bad_alloc&) {
    message = msg::PptFailure(kBeyondLimitReason, fileName);
  } catch (const std::exception& e) {
    message = msg::PptFailure(Utf8ToU16(e.what()), fileName);
  }
}

TextStatus GetPptFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel) {
  // The hint is built only when the read gave neither text nor a message.
  return RunCancellableGetter(
      text, message, cancel, [&] { ReadPptText(fileName, text, message, cancel); },
      [&] { return msg::PptHint(fileName); });
}

}  // namespace kestrane
