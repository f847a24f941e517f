// What the number-format engine, rich strings and formula values ask of the
// workbook that owns a cell. The spreadsheet file object implements it; tests
// and the developer tools use small fakes.
#pragma once

#include <cstdint>
#include <string>

#include "spreadsheet/core/sheet_font.h"

namespace kestrane {

// 0 errors as they are, 1 blank, 2 "--", 3 "#N/A".
using TPrintErrors = int32_t;

class IWorkbookServices {
 public:
  virtual ~IWorkbookServices() = default;

  // The active sheet hides zero values (WINDOW2 display-zeros option clear).
  virtual bool HideZeroValues() const = 0;
  virtual bool Uses1904Dates() const = 0;
  virtual TPrintErrors PrintErrorsMode() const = 0;
  // n in 1..56: the workbook palette, else the default palette.
  virtual TUIColor GetPaletteColor(int32_t n) const = 0;
  // A BIFF font index (4 counts as 0, above 4 lowered by 1); never fails.
  virtual TSheetFont GetFont(int32_t fontIndex) const = 0;
  // 1-based; raises ESheetCoreException (5, or 6 without sheets) when invalid.
  virtual std::u16string SheetName(int32_t sheetIndex) const = 0;
};

// Entry n (1..56) of the default 56-colour palette of the xls format; an
// empty colour outside that range.
TUIColor DefaultPaletteColor(int32_t n);

}  // namespace kestrane
