// Sheet limits and the cell reference TCellAddress with its A1 ("$B$7",
// "Sheet1!C3", "'My sheet'!A1") and R1C1 ("R7C2", "R[-1]C") text forms.
// Rows and columns are 1-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

// Limits read through functions because a process-wide compatibility value
// (0 by default; nothing in the program changes it) selects older limits.
namespace SheetConsts {
int32_t MaxRow();            // last 0-based row: 1048575 (65535)
int32_t RowCount();          // 1048576 (65536)
int32_t MaxColumn();         // last 0-based column: 16383 (255)
int32_t ColumnCount();       // 16384 (256)
int32_t MaxColumnLetters();  // 3 (2)
int32_t MaxFormulaLength();  // 8192 (1024)
int32_t MaxXFIndex();        // 65535 (4050 when the value is exactly 1)
inline constexpr int32_t MaxFormulaStringLength() { return 255; }
inline constexpr int32_t MaxRowHeight() { return 8190; }
inline constexpr int32_t MinFontSizePoints() { return 1; }
inline constexpr int32_t MaxFontSizePoints() { return 409; }
inline constexpr int32_t MaxDataValidationErrorTitle() { return 32; }
inline constexpr int32_t MaxDataValidationErrorText() { return 225; }
inline constexpr int32_t MaxDataValidationPromptTitle() { return 32; }
inline constexpr int32_t MaxDataValidationPromptText() { return 255; }
inline constexpr int32_t MaxCommentTextSaved() { return 54; }
inline constexpr int32_t MaxSeriesInChart() { return 255; }

int32_t CompatibilityLimits();
void SetCompatibilityLimits(int32_t value);  // tests only
}  // namespace SheetConsts

// Row height in twips (409.5 points); heights read from files are capped to it.
inline constexpr int32_t MaxRowHeightTwips() { return 8190; }

// Writers' compression choice: 1 fastest, 2 none, 3 best, other default.
int32_t CompressionLevelSetting();
void SetCompressionLevelSetting(int32_t value);
int32_t PackageCompressionLevelSetting();
void SetPackageCompressionLevelSetting(int32_t value);

enum class TReferenceStyle { A1 = 0, R1C1 = 1 };

struct TCellAddress {
  std::u16string Sheet;  // empty for a reference without sheet
  int32_t Row = 0;
  int32_t Column = 0;
  bool RowAbsolute = false;
  bool ColumnAbsolute = false;
  std::u16string SetMark;  // "N" once set by a constructor or parser

  static TCellAddress Create(int32_t row, int32_t column);
  static TCellAddress CreateAbs(int32_t row, int32_t column, bool rowAbsolute, bool columnAbsolute);
  static TCellAddress CreateOnSheet(std::u16string sheet, int32_t row, int32_t column, bool rowAbsolute,
                                    bool columnAbsolute);
  // ParseOrRaise.
  static TCellAddress CreateFromText(std::u16string_view text);

  void Clear();
  bool IsEmpty() const { return SetMark.empty(); }
  bool HasValue() const { return !SetMark.empty(); }
  // Rows, columns, flags and sheet names (exact); the set mark is not compared.
  bool Equals(const TCellAddress& other) const;
  bool operator==(const TCellAddress& other) const { return Equals(other); }
  size_t GetHashCode() const;

  // Raise SheetErr 3 / 4 outside 0..RowCount / 0..ColumnCount.
  void SetRow(int32_t row);
  void SetColumn(int32_t column);

  std::u16string ToA1Text() const;
  // base: 0-based row and column of the cell the reference is written in.
  std::u16string ToR1C1Text(int32_t baseRow, int32_t baseColumn) const;
  std::u16string SheetPrefix() const;

  bool TryParse(std::u16string_view text);
  bool TryParseStyled(std::u16string_view text, TReferenceStyle style, int32_t baseRow = 0, int32_t baseColumn = 0);
  // The full parser. R1C1 texts reaching MaxFormulaLength raise SheetErr 10.
  bool TryParseStyledEx(std::u16string_view text, TReferenceStyle style, int32_t baseRow, int32_t baseColumn,
                        bool allowTrailing, bool& onlyRow, bool& onlyColumn, bool& restEmpty);
  // TryParse; failure raises SheetErr 26 with the text.
  void ParseOrRaise(std::u16string_view text);
  // The A1 part without sheet.
  bool ParseA1(std::u16string_view cellText);
};

struct TCellAddressHash {
  size_t operator()(const TCellAddress& a) const { return a.GetHashCode(); }
};

// Position after the column letters read from start ("$" skipped when
// allowed), or -1; column is 1-based ("XFD" = 16384).
int ParseColumnLetters(std::u16string_view text, int start, bool allowDollar, int32_t& column);
// The text length when everything from start is a row number in 1..RowCount,
// else -1.
int ParseRowDigits(std::u16string_view text, int start, int32_t& row);
// 1 "A", 27 "AA", 16384 "XFD"; columns below 1 are outside its domain.
std::u16string ColumnToLetters(int32_t column);
// Splits "Sheet!A1"; false when a quoted sheet name is malformed.
bool SplitSheetAndCell(std::u16string_view text, std::u16string& sheet, std::u16string& cell);
bool UnquoteSheetName(std::u16string_view text, std::u16string& name, int& end);
// The name as written in a reference: quoted ("'My Sheet'", "'It''s'") when
// needed.
std::u16string QuoteSheetName(std::u16string_view name);
bool LooksLikeCellReference(std::u16string_view text);
bool LooksLikeCellReferenceStyled(std::u16string_view text, bool oneStyle, TReferenceStyle style);
std::u16string R1C1Text(int32_t row, int32_t column, int32_t baseRow, int32_t baseColumn, bool rowAbsolute,
                        bool columnAbsolute);

}  // namespace kestrane
