/*
 * Turns A1-style range text into 1-based bounds and gives a TXlsCellRange its row, column and cell
 * counts and a 0-based copy. ParseRangeText refuses sheet parts and splits on a single colon. It
 * tries the whole-row or whole-column form before parsing each side as an A1 cell.
 * ParseRangeTextOrRaise raises a sheet error with the text where that fails. Spans are computed in
 * 64 bits so that out-of-range results raise or are bounded instead of wrapping.
 */
#include "spreadsheet/model/cell_range.h"

#include <algorithm>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace {
// The span is last - first + 1 in 64 bits: first = INT32_MIN, last = INT32_MAX gives 2^32 and
// raises, while a reversed span such as 5..2 gives -2 and is returned unchanged.
int32_t CheckedSpan(int32_t first, int32_t last) {
  int64_t n = static_cast<int64_t>(last) - first + 1;
  if (n > INT32_MAX || n < INT32_MIN) throw EIntOverflowError(u"Integer overflow");
  return static_cast<int32_t>(n);
}
// Only INT32_MIN has no predecessor in 32 bits; every other value passes, so an unset range's -1
// becomes -2.
int32_t CheckedMinusOne(int32_t v) {
  if (v == INT32_MIN) throw EIntOverflowError(u"Integer overflow");
  return v - 1;
}
}  // namespace

TXlsCellRange TXlsCellRange::CreateFullSheet() {
  return Create(1, 1, SheetConsts::RowCount(), SheetConsts::ColumnCount());
}

int32_t TXlsCellRange::RowCount() const { return CheckedSpan(FirstRow, LastRow); }
int32_t TXlsCellRange::ColCount() const { return CheckedSpan(FirstCol, LastCol); }

int64_t TXlsCellRange::CellCount() const {
  int64_t rows = static_cast<int64_t>(LastRow) - FirstRow + 1;
  int64_t cols = static_cast<int64_t>(LastCol) - FirstCol + 1;
  // Without this check, rows 5..2 (-2) and columns 3..1 (-1) would multiply to a positive 2.
  if (rows <= 0 || cols <= 0) return 0;
  return rows * cols;  // each factor is below 2^33
}

TXlsCellRange TXlsCellRange::ToZeroBased() const {
  TXlsCellRange r = *this;
  r.FirstRow = CheckedMinusOne(FirstRow);
  r.FirstCol = CheckedMinusOne(FirstCol);
  r.LastRow = CheckedMinusOne(LastRow);
  r.LastCol = CheckedMinusOne(LastCol);
  return r;
}

namespace {
// Folds ASCII letters only, so "a:c" matches "A:C"; other characters, digits and '$' pass
// unchanged.
std::u16string Upper(std::u16string_view t) {
  std::u16string s(t);
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// The parser's returned position must equal the text length, so a trailing row number as in "A1"
// makes it false.
bool WholeColumn(std::u16string_view text, int32_t& column) {
  return !text.empty() && ParseColumnLetters(text, 0, true, column) == static_cast<int>(text.size());
}

// One leading '$' is skipped, and at least one character must follow it; a negative result from
// ParseRowDigits means no row.
bool WholeRow(std::u16string_view text, int32_t& row) {
  size_t start = !text.empty() && text[0] == u'$' ? 1 : 0;
  return start < text.size() && ParseRowDigits(text, static_cast<int>(start), row) >= 0;
}

bool ParseA1Cell(std::u16string_view text, int32_t& row, int32_t& column) {
  TCellAddress a;
  bool onlyRow = false, onlyColumn = false, restEmpty = false;
  // Empty text is refused before the address parser sees it.
  if (text.empty() || !a.TryParseStyledEx(text, TReferenceStyle::A1, 0, 0, false, onlyRow, onlyColumn, restEmpty))
    return false;
  row = a.Row;
  column = a.Column;
  return true;
}
}  // namespace

bool ParseWholeRowsOrColumns(std::u16string_view first, std::u16string_view second, int32_t& firstRow,
                             int32_t& firstCol, int32_t& lastRow, int32_t& lastCol) {
  std::u16string p1 = Upper(first), p2 = Upper(second);
  int32_t a = 0, b = 0;
  // Columns are tried before rows; e.g. "C:A" gives columns 1 to 3 over rows 1 to the sheet's row
  // count.
  if (WholeColumn(p1, a) && WholeColumn(p2, b)) {
    firstCol = std::min(a, b);
    lastCol = std::max(a, b);
    firstRow = 1;
    lastRow = SheetConsts::RowCount();
    return true;
  }
  if (WholeRow(p1, a) && WholeRow(p2, b)) {
    firstRow = std::min(a, b);
    lastRow = std::max(a, b);
    firstCol = 1;
    lastCol = SheetConsts::ColumnCount();
    return true;
  }
  return false;
}

bool ParseRangeText(std::u16string_view text, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                    int32_t& lastCol) {
  // Outputs start at 0. A refusal after the first cell has parsed leaves that cell's bounds set.
  firstRow = firstCol = lastRow = lastCol = 0;
  // A sheet part needs a sheet lookup that the reading path never makes.
  if (text.find(u'!') != std::u16string_view::npos) return false;
  size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) {
    if (!ParseA1Cell(text, firstRow, firstCol)) return false;
    lastRow = firstRow;
    lastCol = firstCol;
    return true;
  }
  std::u16string_view p1 = text.substr(0, colon), p2 = text.substr(colon + 1);
  // A second colon, as in "A1:B2:C3", is refused.
  if (p2.find(u':') != std::u16string_view::npos) return false;
  if (ParseWholeRowsOrColumns(p1, p2, firstRow, firstCol, lastRow, lastCol)) return true;
  // Cell ends are not reordered: "C5:B2" gives firstRow 5 and lastRow 2.
  return ParseA1Cell(p1, firstRow, firstCol) && ParseA1Cell(p2, lastRow, lastCol);
}

TXlsCellRange ParseRangeTextOrRaise(std::u16string_view text) {
  int32_t r1, c1, r2, c2;
  if (!ParseRangeText(text, r1, c1, r2, c2)) RaiseSheetError(26, {TFormatArg(text)});
  return TXlsCellRange::Create(r1, c1, r2, c2);
}

}  // namespace kestrane
