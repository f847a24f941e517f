// The built-in document types: one row per type, in the order that numbers
// them (the window's type boxes, the settings' keys, the cache's defaults).
// Adding a reader is adding a row.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "extract/getters.h"

namespace kestrane {

struct DocumentType {
  std::u16string_view Extension;       // with its dot, lower case: the settings' key
  std::u16string_view UpperExtension;  // the same upper case: the run's extension list
  std::u16string_view Caption;         // the window's check box
  TextGetter Getter;
  // .doc and .docx are told apart by content: a compound file is read as
  // Word binary, a zip package as Open XML, whichever the name says.
  bool SniffOfficeContainer;
  bool PlainText;
};

inline constexpr std::array<DocumentType, 12> kDocumentTypes = {{
    {u".doc", u".DOC", u"*.doc", &GetDocFileText, true, false},
    {u".docx", u".DOCX", u"*.docx", &GetDocxFileText, true, false},
    {u".wps", u".WPS", u"*.wps", &GetWpsFileText, false, false},
    {u".xls", u".XLS", u"*.xls", &GetXlsFileText, false, false},
    {u".xlsx", u".XLSX", u"*.xlsx", &GetXlsFileText, false, false},
    {u".ppt", u".PPT", u"*.ppt", &GetPptFileText, false, false},
    {u".pptx", u".PPTX", u"*.pptx", &GetPptxFileText, false, false},
    {u".pdf", u".PDF", u"*.pdf", &GetPdfFileText, false, false},
    {u".rtf", u".RTF", u"*.rtf", &GetRtfFileText, false, false},
    {u".epub", u".EPUB", u"*.epub", &GetEpubFileText, false, false},
    {u".html", u".HTML", u"*.html", &GetHtmlFileText, false, false},
    {u".txt", u".TXT", u"*.txt", &GetPlainFileText, false, true},
}};

// The user's own extensions: a type box and a settings key after the table's.
inline constexpr std::u16string_view kCustomTypeKey = u".custom";
inline constexpr std::u16string_view kCustomTypeCaption = u"自定义";

// One column of the table, in order.
consteval std::array<std::u16string_view, kDocumentTypes.size()> DocumentTypeColumn(
    std::u16string_view DocumentType::*field) {
  std::array<std::u16string_view, kDocumentTypes.size()> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = kDocumentTypes[i].*field;
  return a;
}

// The table's upper-case extensions, in order.
inline constexpr auto FileTypes = DocumentTypeColumn(&DocumentType::UpperExtension);
// The table's lower-case extensions, in order.
inline constexpr auto MainFileTypes = DocumentTypeColumn(&DocumentType::Extension);

// Index into the table of an upper-case extension with its dot, or -1.
int FileTypeIndex(std::u16string_view upperExt);

// Plain-text rows and every extension outside the table are read as plain text.
inline bool IsPlainTextType(int index) {
  return index < 0 || static_cast<size_t>(index) >= kDocumentTypes.size() ||
         kDocumentTypes[static_cast<size_t>(index)].PlainText;
}

}  // namespace kestrane
