#include "extract/word_binary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "extract/byte_reader.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Windows-1252 for 0x80-0x9F; every other byte is its own code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCompressed(std::u16string& out, std::string_view bytes) {
  size_t at = out.size();
  out.resize(at + bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[at + i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
}

// The clean-up in one pass over text fed piece by piece, written through a
// pointer into room made for the worst case. Open fields are kept on a
// stack, so nested fields and fields without a separator come out right; a
// cell end waits for the next character to tell a row end from a cell end.
class TWordTextCleaner {
 public:
  explicit TWordTextCleaner(std::u16string& out) : out_(out), len_(out.size()) {}

  template <class Get>
  void Feed(size_t n, Get get) {
    // Each character gives at most two, plus one for a waiting cell end.
    Reserve(2 * n + 2);
    char16_t* w = out_.data();
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = get(i);
      if (c >= 0x20 || c == 0x09) {
        if (pendingCell_) {
          w[len_++] = u'\t';
          pendingCell_ = false;
        }
        w[len_++] = c;
        continue;
      }
      if (c == 0x07) {
        if (pendingCell_) {
          w[len_++] = u'\r';
          w[len_++] = u'\n';
        }
        pendingCell_ = !pendingCell_;
        continue;
      }
      if (pendingCell_) {
        w[len_++] = u'\t';
        pendingCell_ = false;
      }
      switch (c) {
        case 0x13:  // field begin
          fields_.push_back({len_, true});
          break;
        case 0x14:  // separator: the instruction goes, the result stays
          if (!fields_.empty() && fields_.back().inInstruction) {
            len_ = fields_.back().begin;
            fields_.back().inInstruction = false;
          }
          break;
        case 0x15:  // field end; a field without a separator has no result
          if (!fields_.empty()) {
            if (fields_.back().inInstruction) len_ = fields_.back().begin;
            fields_.pop_back();
          }
          break;
        case 0x0D:
        case 0x0B:  // manual line break
        case 0x0C:  // page or section break
        case 0x0E:  // column break
          w[len_++] = u'\r';
          w[len_++] = u'\n';
          break;
        case 0x1E:  // non-breaking hyphen: shown as a hyphen, so "well-known" stays one word
          w[len_++] = u'-';
          break;
        default:  // other controls vanish (0x1F, the optional hyphen, is shown only at a line end)
          break;
      }
    }
  }

  // UTF-16LE bytes: runs of ordinary characters are copied whole.
  void FeedUtf16(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
      size_t j = i;
      while (j < n) {
        char16_t c = static_cast<char16_t>(LoadU16(p + 2 * j));
        if (c < 0x20 && c != 0x09) break;
        ++j;
      }
      if (j > i) {
        Reserve(j - i + 1);
        if (pendingCell_) {
          out_[len_++] = u'\t';
          pendingCell_ = false;
        }
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(out_.data() + len_, p + 2 * i, 2 * (j - i));
          len_ += j - i;
        } else {
          for (size_t k = i; k < j; ++k) out_[len_++] = static_cast<char16_t>(LoadU16(p + 2 * k));
        }
      }
      if (j == n) break;
      const unsigned char* at = p + 2 * j;
      Feed(1, [at](size_t) { return static_cast<char16_t>(LoadU16(at)); });
      i = j + 1;
    }
  }

  void Finish() {
    if (pendingCell_) {
      Reserve(1);
      out_[len_++] = u'\t';
      pendingCell_ = false;
    }
    out_.resize(len_);
  }

 private:
  void Reserve(size_t extra) {
    if (out_.size() < len_ + extra) out_.resize(std::max(len_ + extra, out_.size() * 2));
  }

  struct Field {
    size_t begin;  // where it began in the output
    bool inInstruction;
  };
  std::u16string& out_;
  size_t len_;
  bool pendingCell_ = false;
  std::vector<Field> fields_;
};

[[noreturn]] void FailPieceTable() { throw ReadFailure(std::u16string(kBadPieceTableReason)); }

}  // namespace

TPcd TPcd::FromFc(uint32_t fc) {
  TPcd p;
  p.FUnicode = (fc & 0x40000000u) == 0;
  p.FTextLocation = p.FUnicode ? (fc & 0x3FFFFFFFu) : ((fc >> 1) & 0x1FFFFFFFu);
  return p;
}

std::u16string DecodeCompressedText(std::string_view bytes) {
  std::u16string s;
  AppendCompressed(s, bytes);
  return s;
}

TWordFile::TWordFile(std::u16string fileName, const CancelToken& cancel)
    : TCompoundBinaryFile(std::move(fileName), cancel) {
  LoadContent();
}

TWordFile::TWordFile(std::u16string fileName, std::string bytes, const CancelToken& cancel)
    : TCompoundBinaryFile(std::move(fileName), std::move(bytes), cancel) {
  LoadContent();
}

void TWordFile::LoadContent() {
  const std::string_view word = RequireStream(u"WordDocument");
  ByteReader r(word);
  if (r.U16() != 0xA5EC) throw CompoundFileException(FFileName + std::u16string(kNotDocSuffix));
  r.Seek(10);
  uint16_t flags = r.U16();
  if (flags & 0x0100) throw FileHavePassword(FFileName + std::u16string(kEncryptedSuffix));
  FUsed1Table = (flags & 0x0200) != 0;
  r.Seek(32);
  uint16_t csw = r.U16();
  r.Skip(std::max<uint32_t>(2u * csw, 28));
  uint16_t cslw = r.U16();
  r.Skip(4u * cslw);
  r.U16();  // cbRgFcLcb
  r.Skip(264);
  FFcClx = r.U32();
  FLcbClx = r.U32();

  const std::string_view table = RequireStream(FUsed1Table ? u"1Table" : u"0Table");
  ReadPieceTable(table);
  CheckCancelled();
  ReadPieceText(word);
}

void TWordFile::ReadPieceTable(std::string_view tableStream) {
  ByteReader r(tableStream);
  r.Seek(FFcClx);
  const uint64_t clxEnd = uint64_t{FFcClx} + FLcbClx;
  uint8_t clxt = r.U8();
  while (clxt == 1 && r.Position() < clxEnd) {
    int16_t size = r.I16();
    if (size < 0) FailPieceTable();
    r.Skip(static_cast<uint16_t>(size));
    clxt = r.U8();
  }
  // Whatever byte ended the loop introduces the piece table.
  uint32_t lcb = r.U32();
  if (lcb < 4 || lcb > r.Remaining()) FailPieceTable();
  const uint32_t n = (lcb - 4) / 12;
  FTextLenList.reserve(n);
  uint32_t prev = r.U32();
  for (uint32_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) CheckCancelled();
    uint32_t cp = r.U32();
    if (cp < prev) FailPieceTable();
    FTextLenList.push_back(cp - prev);
    prev = cp;
  }
  FPcdList.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) CheckCancelled();
    r.Skip(2);
    uint32_t fc = r.U32();
    r.Skip(2);
    FPcdList.push_back(TPcd::FromFc(fc));
  }
}

void TWordFile::ReadPieceText(std::string_view wordStream) {
  // Pieces of a sound document do not overlap; this bound keeps overlapping
  // hostile pieces from multiplying the stream.
  const uint64_t cap = 2 * uint64_t{wordStream.size()};
  uint64_t totalChars = 0, totalBytes = 0;
  for (size_t i = 0; i < FPcdList.size(); ++i) {
    if ((i & 0xFFFF) == 0xFFFF) CheckCancelled();
    const TPcd& p = FPcdList[i];
    uint64_t bytes = uint64_t{FTextLenList[i]} * (p.FUnicode ? 2 : 1);
    if (p.FTextLocation > wordStream.size() || bytes > wordStream.size() - p.FTextLocation)
      FailPieceTable();
    totalBytes += bytes;
    totalChars += FTextLenList[i];
    if (totalBytes > cap) throw ReadFailure(std::u16string(kBeyondLimitReason));
  }
  // The cleaner writes into room for its worst case; make it once.
  FTextContent.reserve(static_cast<size_t>(2 * totalChars + 2));
  const auto* data = reinterpret_cast<const unsigned char*>(wordStream.data());
  TWordTextCleaner cleaner(FTextContent);
  // The token is looked at every MiB of text bytes, inside a long piece
  // too, and every so many pieces, empty ones too.
  constexpr size_t kCheckBytes = size_t{1} << 20;
  size_t sinceCheck = 0;
  for (size_t i = 0; i < FPcdList.size(); ++i) {
    if ((i & 0xFFFF) == 0xFFFF) CheckCancelled();
    const bool unicode = FPcdList[i].FUnicode;
    const size_t width = unicode ? 2 : 1;
    const unsigned char* p = data + FPcdList[i].FTextLocation;
    for (size_t left = FTextLenList[i]; left > 0;) {
      if (sinceCheck >= kCheckBytes) {
        CheckCancelled();
        sinceCheck = 0;
      }
      const size_t n = std::min(left, (kCheckBytes - sinceCheck + width - 1) / width);
      if (unicode)
        cleaner.FeedUtf16(p, n);
      else
        cleaner.Feed(n, [p](size_t k) {
          unsigned char b = p[k];
          return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
        });
      p += n * width;
      left -= n;
      sinceCheck += n * width;
      ThreadDecodeWork().Add(n * width);
    }
  }
  cleaner.Finish();
}

void CleanWordText(std::u16string& text) {
  std::u16string out;
  TWordTextCleaner cleaner(out);
  cleaner.Feed(text.size(), [&](size_t i) { return text[i]; });
  cleaner.Finish();
  text.swap(out);
}

void ReadDocText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel) {
  text.clear();
  message.clear();
  FileFacts facts;
  if (!GetFileFacts(fileName, facts) || facts.IsDirectory) return;
  if (static_cast<uint64_t>(facts.Size) > kReadCapBytes) {
    message = msg::TooLarge(fileName);
    return;
  }
  try {
    IFilePtr file = std::make_shared<TWordFile>(fileName, cancel);
    text = file->GetTextContent();
  } catch (const CompoundFileException&) {
    message = msg::DocNotWord(fileName);
  } catch (const FileHavePassword&) {
    message = msg::DocEncrypted(fileName);
  } catch (const ReadFailure& e) {
    message = msg::DocFailure(e.Text(), fileName);
  } catch (const ReadCancelled&) {
    throw;
  } catch (const std::bad_alloc&) {
    message = msg::DocFailure(kBeyondLimitReason, fileName);
  } catch (const std::exception& e) {
    message = msg::DocFailure(Utf8ToU16(e.what()), fileName);
  }
}

TextStatus GetDocFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel) {
  return RunCancellableGetter(
      text, message, cancel, [&] { ReadDocText(fileName, text, message, cancel); },
      [&] { return msg::DocHint(fileName); });
}

}  // namespace kestrane
