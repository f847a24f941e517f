// Text of a .docx: the runs of its main document part, found by a bounded
// string scan (no DOM), one CR LF between runs of different paragraphs.
#pragma once

#include <string>
#include <string_view>

#include "extract/text_getter.h"
#include "platform/zip_archive.h"

namespace kestrane {

// Copies "word/document.xml" out of the package; false with the archive's
// failure text in error.
[[nodiscard]] bool ReadDocumentXml(TZipArchive& zip, std::string& xml, std::u16string& error);

// The run text of a WordprocessingML document part (UTF-8).
std::u16string ExtractRunText(std::string_view xml);

// Resolves the complete entity names amp, apos, divide, gt, lt, nbsp (a plain
// space), quot and times, and numeric references; anything else stays as
// written.
std::u16string DecodeXmlEntities(std::u16string_view text);
std::string DecodeXmlEntities(std::string_view utf8);

// Reads the file and fills text or the .docx result message.
bool GetDocxText(const std::u16string& fileName, std::u16string& text, std::u16string& message);

}  // namespace kestrane
