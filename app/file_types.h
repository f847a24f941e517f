// The built-in document types, in the order that numbers them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrane {

inline constexpr std::array<std::u16string_view, 12> FileTypes = {
    u".DOC", u".DOCX", u".WPS", u".XLS", u".XLSX", u".PPT",
    u".PPTX", u".PDF", u".RTF", u".EPUB", u".HTML", u".TXT"};

// Index into FileTypes of an upper-case extension with its dot, or -1.
int FileTypeIndex(std::u16string_view upperExt);

// .TXT and every extension outside the table are read as plain text.
inline bool IsPlainTextType(int index) { return index == 11 || index == -1; }

}  // namespace kestrane
