#include "app/dispatcher.h"

#include <cstdint>
#include <cstring>

#include "app/file_types.h"
#include "extract/getters.h"
#include "extract/pdf/pdf_worker.h"
#include "extract/result_messages.h"
#include "platform/debug_log.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

constexpr size_t kUtf8SampleBytes = 524288;
// The largest read and decode buffers a thread keeps between files: a
// run's worker larger ones, so that large files cost it no fresh pages.
constexpr size_t kKeptBufferBytes = size_t{8} << 20;
constexpr size_t kKeptRunBufferBytes = size_t{64} << 20;
thread_local bool t_keepReadBuffers = false;

size_t KeptBufferBytes() { return t_keepReadBuffers ? kKeptRunBufferBytes : kKeptBufferBytes; }

// NUL characters (raw bytes, "&#0;", "\\u0") never reach the text: the
// matchers, the preview and the lists treat text as ending there.
void DropNulCharacters(std::u16string& text) {
  // Four units at a time: whole documents pass through here.
  const char16_t* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) break;
  }
  while (i < n && p[i] != u'\0') ++i;
  if (i < n) std::erase(text, u'\0');
}

struct DropNulsOnReturn {
  std::u16string& Text;
  ~DropNulsOnReturn() { DropNulCharacters(Text); }
};

}  // namespace

bool StartUpReaders() { return StartUpPdfLayer(); }

void KeepReadBuffersOnThisThread() { t_keepReadBuffers = true; }

void BeginReadersRun(bool (*inRun)()) { SetSearchingProbe(inRun); }

void EndReadersRun() {
  if (!PdfQueueExists() && !PdfThreadRunning()) return;
  ShutDownPdfQueue();
  WaitPdfWorkerEnded(PdfTimeLimit());
}

int SniffOfficeContainer(const std::u16string& fileName, const CancelToken& cancel) {
  std::string head;
  if (!ReadFileHead(fileName, 4, head, cancel)) {
    if (cancel.IsCancelled()) return 0;
    DebugOutput(u"文件读取异常：" + fileName);
    return 0;
  }
  if (head.size() < 4) return 0;
  if (head == std::string("\xD0\xCF\x11\xE0", 4)) return 1;
  if (head == std::string("PK\x03\x04", 4)) return 2;
  return 0;
}

std::u16string NothingToReadHint(const std::u16string& fileName, int64_t size, bool regular) {
  if (size > 0 && regular) return {};
  return msg::EmptyFile(fileName);
}

TextStatus GetFileText(const std::u16string& fileName, std::u16string& text,
                       std::u16string& message, const CancelToken& cancel) {
  text.clear();
  message.clear();
  DropNulsOnReturn dropNuls{text};
  try {
    FileFacts facts;
    if (!GetFileFacts(fileName, facts) || facts.IsDirectory) {
      message = msg::FileMissing(fileName);
      return TextStatus::Done;
    }
    // A pipe, a socket or a device (one may have replaced the file listed)
    // answers as in a run, unopened; the readers' own opens refuse one too,
    // should it come between this look and theirs.
    if (!facts.IsRegular) {
      message = NothingToReadHint(fileName, facts.Size, false);
      return TextStatus::Done;
    }
    if (static_cast<uint64_t>(facts.Size) > kReadCapBytes) {
      message = msg::TooLarge(fileName);
      return TextStatus::Done;
    }
    const std::u16string ext = UpperCase(ExtractFileExt(fileName));
    int index = FileTypeIndex(ext);
    // A macro-enabled workbook is an .xlsx package under another name; it is
    // searched as one when its extension is listed among the custom types.
    if (index < 0 && ext == u".XLSM") index = FileTypeIndex(u".XLSX");
    if (index < 0) return GetPlainFileText(fileName, text, message, cancel);
    const DocumentType& type = kDocumentTypes[static_cast<size_t>(index)];
    if (type.SniffOfficeContainer) {
      switch (SniffOfficeContainer(fileName, cancel)) {
        case 1: return GetDocFileText(fileName, text, message, cancel);
        case 2: return GetDocxFileText(fileName, text, message, cancel);
        default:
          if (cancel.IsCancelled()) return TextStatus::Cancelled;
          message = msg::NotDocOrDocx(fileName);
          DebugOutput(u"文件读取异常：" + fileName);
          return TextStatus::Done;
      }
    }
    return type.Getter(fileName, text, message, cancel);
  } catch (const std::bad_alloc&) {
    text.clear();
    message = msg::BeyondLimit(fileName);
  } catch (const BinaryError& e) {
    text.clear();
    message = msg::ReaderFailure(e, fileName);
  } catch (const std::exception& e) {
    text.clear();
    message = msg::UnexpectedFailure(Utf8ToU16(e.what()), fileName);
  }
  return TextStatus::Done;
}

void NormalizeLineBreaks(std::u16string& text) {
  std::u16string out;
  NormalizeLinesInto(text, out);
  text.swap(out);
}

std::u16string DecodePlainText(std::string_view bytes) {
  std::u16string text;
  DecodePlainTextInto(bytes, text);
  return text;
}

void DecodePlainTextInto(std::string_view bytes, std::u16string& text, const CancelToken& cancel) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && b(0) == 0xEF && b(1) == 0xBB) {
    std::string_view body = bytes;
    if (bytes.size() >= 3 && b(2) == 0xBF) body = bytes.substr(3);
    DecodeUtf8Lines(body, 0, text, cancel);
    return;
  }
  // Decoded into a per-thread buffer, then copied with CR LF line ends. A
  // small one is kept for the next file; a large one goes back at once.
  thread_local std::u16string decoded;
  struct Shrink {
    ~Shrink() {
      if (decoded.capacity() > KeptBufferBytes() / 2) std::u16string().swap(decoded);
    }
  } shrink;
  if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    DecodeCodePageInto(bytes.substr(2), kCodePageUtf16BE, decoded, cancel);
  } else if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    DecodeCodePageInto(bytes.substr(2), kCodePageUtf16LE, decoded, cancel);
  } else {
    // UTF-8 when the first 512 KiB are; a sequence cut by the end of that
    // sample still counts.
    if (DecodeUtf8Lines(bytes, kUtf8SampleBytes, text, cancel)) return;
    DecodeCodePageInto(bytes, AnsiCodePage(), decoded, cancel);
  }
  if (cancel.IsCancelled()) {
    text.clear();
    return;
  }
  NormalizeLinesInto(decoded, text, cancel);
}

TextStatus GetPlainFileText(const std::u16string& fileName, std::u16string& text,
                            std::u16string& message, const CancelToken& cancel) {
  text.clear();
  message.clear();
  // Each thread keeps a small read buffer for the next file; a large one
  // goes back when the read ends, not when the thread does.
  thread_local std::string bytes;
  struct Shrink {
    ~Shrink() {
      if (bytes.capacity() > KeptBufferBytes()) std::string().swap(bytes);
    }
  } shrink;
  switch (ReadWholeFile(fileName, bytes, kReadCapBytes, nullptr, cancel)) {
    case ReadStatus::Ok: break;
    case ReadStatus::TooLarge:
      message = msg::TooLarge(fileName);
      return TextStatus::Done;
    case ReadStatus::Cancelled: return TextStatus::Cancelled;
    default:
      message = msg::PlainOpenFailure(fileName);
      return TextStatus::Done;
  }
  if (cancel.IsCancelled()) return TextStatus::Cancelled;
  PlainTextFromBytes(fileName, bytes, text, message, cancel);
  return cancel.IsCancelled() ? TextStatus::Cancelled : TextStatus::Done;
}

void PlainTextFromBytes(const std::u16string& fileName, std::string_view bytes,
                        std::u16string& text, std::u16string& message, const CancelToken& cancel) {
  message.clear();
  DecodePlainTextInto(bytes, text, cancel);
  if (cancel.IsCancelled()) {
    std::u16string().swap(text);
    return;
  }
  DropNulCharacters(text);
  // Line ends double at most, so only a file of nearly nothing else passes
  // the reading cap in text.
  if (text.size() > kReadCapBytes) {
    std::u16string().swap(text);
    message = msg::BeyondLimit(fileName);
    return;
  }
  if (text.empty())
    message = msg::PlainHint(fileName);
}

}  // namespace kestrane
