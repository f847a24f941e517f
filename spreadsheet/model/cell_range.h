// TXlsCellRange, the rectangular block of cells the model passes around (an
// array or table formula's range), and the range-text parser behind the
// xlsx ref attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

struct TXlsCellRange {
  bool IsSet = false;
  int32_t FirstRow = -1;
  int32_t FirstCol = -1;
  int32_t LastRow = -1;
  int32_t LastCol = -1;

  static TXlsCellRange Create(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol) {
    return TXlsCellRange{true, firstRow, firstCol, lastRow, lastCol};
  }
  static TXlsCellRange CreateEmpty() { return TXlsCellRange{}; }
  // 1-based: the whole sheet.
  static TXlsCellRange CreateFullSheet();

  bool IsEmpty() const { return !IsSet; }
  // Overflow past 32 bits raises EIntOverflowError.
  int32_t RowCount() const;
  int32_t ColCount() const;
  // Cells in the block as a 64-bit count (0 for a reversed block); never
  // overflows.
  int64_t CellCount() const;
  TXlsCellRange ToZeroBased() const;
  friend bool operator==(const TXlsCellRange&, const TXlsCellRange&) = default;
};

// "A1", "B2:C5", "$A$1:$B$2", "C:A", "5:2"; 1-based bounds, ends kept as
// written except for whole rows and columns. A sheet part ("Sheet1!A1") is
// refused: no sheet lookup is needed on the reading path.
bool ParseRangeText(std::u16string_view text, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                    int32_t& lastCol);
// The same; SheetErr 26 with the text when it does not parse.
TXlsCellRange ParseRangeTextOrRaise(std::u16string_view text);
// "A:C" or "2:5" (a leading "$" allowed), ends in ascending order.
bool ParseWholeRowsOrColumns(std::u16string_view first, std::u16string_view second, int32_t& firstRow,
                             int32_t& firstCol, int32_t& lastRow, int32_t& lastCol);

}  // namespace kestrane
