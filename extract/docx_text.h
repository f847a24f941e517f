// Text of a .docx: the runs of its main document part, found by a bounded
// string scan (no DOM), one CR LF between runs of different paragraphs.
#pragma once

#include <string>
#include <string_view>

#include "extract/text_cap.h"
#include "extract/text_getter.h"
#include "platform/zip_archive.h"

namespace kestrane {

// Copies "word/document.xml" out of the package; false with the archive's
// failure text in error.
[[nodiscard]] bool ReadDocumentXml(TZipArchive& zip, std::string& xml, std::u16string& error);

// The run text of a WordprocessingML document part (UTF-8).
std::u16string ExtractRunText(std::string_view xml);

// ExtractRunText over a part that comes in blocks: each Scan gets the bytes
// it left before plus the next block, and says how many leading bytes it is
// done with. The text passing the cap (when one is given) stops the scan.
class TRunTextScanner {
 public:
  explicit TRunTextScanner(std::u16string& out, TTextCap* cap = nullptr) : out_(out), cap_(cap) {}
  [[nodiscard]] size_t Scan(std::string_view x, bool final);
  bool Ended() const { return state_ == State::Ended; }
  bool BeyondLimit() const { return beyondLimit_; }

 private:
  enum class State { Seek, Tag, Run, Ended };
  std::u16string& out_;
  TTextCap* cap_;
  State state_ = State::Seek;
  std::string run_;  // text of a run whose end is still to come
  bool afterRun_ = false;
  bool sawParagraphEnd_ = false;
  std::string_view separator_;  // what the markup since the last run puts between runs
  bool beyondLimit_ = false;
};

// The run text of the package's "word/document.xml", read in blocks; false
// with the failure text in error (the cap's reason when the text passed it).
// The token is looked at before each block (a MiB of the part, counted in
// ThreadDecodeWork); a cancel ends the read early, its text part-made.
[[nodiscard]] bool StreamRunText(TZipArchive& zip, std::u16string& text, TTextCap& cap, std::u16string& error,
                                 const CancelToken& cancel = {});

// Resolves the complete entity names amp, apos, divide, gt, lt, nbsp (a plain
// space), quot and times, and numeric references; anything else stays as
// written.
std::u16string DecodeXmlEntities(std::u16string_view text);
std::string DecodeXmlEntities(std::string_view utf8);

// Reads the file and fills text or the .docx result message; a cancel stops
// the read early (the caller drops what it gave).
bool GetDocxText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel = {});

}  // namespace kestrane
