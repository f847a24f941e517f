// A workbook for engine tests: every service a field the test sets.
#pragma once

#include <string>
#include <vector>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane::testing {

class FakeWorkbook : public IWorkbookServices {
 public:
  bool hideZeros = false;
  bool date1904 = false;
  TPrintErrors printErrors = 0;
  std::vector<TSheetFont> fonts;
  std::vector<std::u16string> sheets;

  bool HideZeroValues() const override { return hideZeros; }
  bool Uses1904Dates() const override { return date1904; }
  TPrintErrors PrintErrorsMode() const override { return printErrors; }
  TUIColor GetPaletteColor(int32_t n) const override { return DefaultPaletteColor(n); }
  // Index 4 maps to entry 0 and any index above 4 shifts down by one, so fonts[4] serves index 5;
  // out-of-range indices fall back to entry 0, and an empty list returns a default font.
  TSheetFont GetFont(int32_t index) const override {
    if (fonts.empty()) return TSheetFont();
    if (index == 4) index = 0;
    else if (index > 4) --index;
    if (index < 0 || index >= static_cast<int32_t>(fonts.size())) index = 0;
    return fonts[static_cast<size_t>(index)];
  }
  // Indices are 1-based, so index 1 returns sheets[0]; no sheets throws with code 6 and an index
  // outside 1..size with code 5.
  std::u16string SheetName(int32_t index) const override {
    if (sheets.empty()) throw ESheetCoreException(u"no sheets", 6);
    if (index < 1 || index > static_cast<int32_t>(sheets.size())) throw ESheetCoreException(u"bad sheet", 5);
    return sheets[static_cast<size_t>(index - 1)];
  }
};

}  // namespace kestrane::testing
