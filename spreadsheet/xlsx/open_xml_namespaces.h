// The two vocabularies of spreadsheet packages (transitional and strict):
// namespace names and relationship types by slot, built once and shared
// read-only by every thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrane {

class TOpenXmlNamespaces {
 public:
  static constexpr int kSlotCount = 43;

  enum Slot : int {
    SpreadsheetMain = 0,
    OfficeDocumentRel = 1,
    SharedStringsRel = 2,
    StylesRel = 3,
    SheetMetadataRel = 4,
    ExternalLinkPathRel = 5,
    ImageRel = 6,
    ThemeRel = 8,
    RelationshipIds = 9,
    DrawingMain = 10,
    SpreadsheetDrawing = 11,
    Chart = 12,
    ChartDrawing = 13,
    CommentsRel = 33,
    WorksheetRel = 35,
    SpreadsheetMain2 = 30,
  };

  static const TOpenXmlNamespaces& Transitional();
  static const TOpenXmlNamespaces& Strict();

  const std::u16string& operator[](int slot) const { return slots_[static_cast<size_t>(slot)]; }
  bool IsStrict() const { return strict_; }

 private:
  explicit TOpenXmlNamespaces(bool strict);

  std::array<std::u16string, kSlotCount> slots_;
  bool strict_;
};

// Office-document relationship types that locate the workbook part.
inline constexpr std::u16string_view kOfficeDocumentRelTransitional =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::u16string_view kOfficeDocumentRelStrict =
    u"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

inline constexpr std::u16string_view kMarkupCompatibilityNamespace =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";
// Macro sheets of the older binary-era vocabulary keep their own namespace.
inline constexpr std::u16string_view kMacroSheetNamespace = u"http://schemas.microsoft.com/office/excel/2006/main";

// What alternate-content choices may require, by file-format generation.
enum class TUnderstoodFormat { v2003, v2007, v2010, v2013, v2016, v2019, v2021, v2023 };

bool IsUnderstoodNamespace(std::u16string_view uri, TUnderstoodFormat format);

}  // namespace kestrane
