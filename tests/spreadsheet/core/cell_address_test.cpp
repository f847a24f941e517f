/*
 * Checks sheet limits and cell address handling. The limits are process-wide and switch between
 * the current grid and an older, smaller one. Further tests cover parsing column letters and row
 * digits, A1 and R1C1 parsing into sheet, row, column and absolute flags, and writing addresses
 * back as text. Quoting of sheet names and address equality and hashing are checked as well. The
 * parsers read the limits as global state, so a test that changes them must restore level 0 before
 * it ends.
 */
#include "spreadsheet/core/cell_address.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {
namespace {

TEST(SheetConsts, CurrentAndOlderLimits) {
  // The defaults describe a grid of 1048576 rows and 16384 columns; MaxRow is the row count minus
  // one.
  EXPECT_EQ(SheetConsts::RowCount(), 1048576);
  EXPECT_EQ(SheetConsts::MaxRow(), 1048575);
  EXPECT_EQ(SheetConsts::ColumnCount(), 16384);
  EXPECT_EQ(SheetConsts::MaxXFIndex(), 65535);
  EXPECT_EQ(MaxRowHeightTwips(), 8190);
  // Level 1 selects the smaller grid of 65536 rows with MaxColumn 255, and the column parser
  // follows the new limit at once.
  SheetConsts::SetCompatibilityLimits(1);
  EXPECT_EQ(SheetConsts::RowCount(), 65536);
  EXPECT_EQ(SheetConsts::MaxColumn(), 255);
  EXPECT_EQ(SheetConsts::MaxXFIndex(), 4050);
  int32_t column = 0;
  // IV is column 9 * 26 + 22 = 256, the last one allowed at level 1, and the result 2 is the
  // position just after the letters; IW is column 257 and is refused with -1.
  EXPECT_EQ(ParseColumnLetters(u"IV1", 0, false, column), 2);
  EXPECT_EQ(ParseColumnLetters(u"IW1", 0, false, column), -1);
  SheetConsts::SetCompatibilityLimits(2);
  EXPECT_EQ(SheetConsts::MaxXFIndex(), 65535);  // only exactly 1 selects the older XF limit
  EXPECT_EQ(SheetConsts::MaxFormulaLength(), 1024);
  // Restores the default limits so later tests see the full grid.
  SheetConsts::SetCompatibilityLimits(0);
}

TEST(CellAddressText, ColumnLettersAndRowDigits) {
  const struct {
    const char16_t* text;
    int start;
    bool dollar;
    int result;
    int32_t column;
  } letters[] = {
      {u"XFD1", 0, false, 3, 16384}, {u"XFE1", 0, false, -1, 0}, {u"ABCD1", 0, false, -1, 0},
      {u"1A", 0, false, -1, 0},      {u"a7", 0, false, 1, 1},     {u"$B$7", 0, true, 3, 2},
      {u"$B$7", 0, false, -1, 0},    {u"AA", 0, false, 2, 27},
  };
  // XFD, column 16384, is the last column accepted and XFE is past it. Four letters, a leading
  // digit and dollar signs without the dollar flag are refused, while lowercase is accepted. For
  // $B$7 the end position 3 lies past the second dollar sign.
  for (const auto& c : letters) {
    int32_t column = 0;
    // The text length is printed on failure to tell the cases apart.
    EXPECT_EQ(ParseColumnLetters(c.text, c.start, c.dollar, column), c.result) << std::u16string(c.text).size();
    if (c.result >= 0) {
      EXPECT_EQ(column, c.column);
    }
  }
  const struct {
    const char16_t* text;
    int result;
    int32_t row;
  } rows[] = {{u"A1048576", 8, 1048576}, {u"A1048577", -1, 0}, {u"A0", -1, 0},
              {u"A1 ", -1, 0},           {u"A007", 4, 7},       {u"A", -1, 0}};
  for (const auto& c : rows) {
    int32_t row = 0;
    // Parsing starts after the column letter at position 1, and success returns the end of the
    // text, so the digits must run to the end, as the trailing-space case shows; leading zeros are
    // allowed, and 0 and 1048577 are out of range.
    EXPECT_EQ(ParseRowDigits(c.text, 1, row), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(row, c.row);
    }
  }
  // A long run of digits stops at the limit instead of overflowing.
  int32_t row = 0;
  EXPECT_EQ(ParseRowDigits(u"A99999999999999999999999", 1, row), -1);
}

TEST(CellAddressText, ColumnToLettersTable) {
  const std::pair<int32_t, const char16_t*> cases[] = {{1, u"A"},     {26, u"Z"},     {27, u"AA"},
                                                        {702, u"ZZ"}, {703, u"AAA"}, {16384, u"XFD"}};
  // Letters form a base-26 numbering without a zero digit: 26 is Z, 27 is AA, 702 = 26 * 26 + 26
  // is ZZ and 703 is AAA.
  for (const auto& [column, text] : cases) EXPECT_EQ(ColumnToLetters(column), text);
}

TEST(CellAddressParse, A1Table) {
  const struct {
    const char16_t* text;
    bool ok;
    const char16_t* sheet;
    int32_t row, column;
    bool rowAbs, colAbs;
  } cases[] = {
      {u"$a$1", true, u"", 1, 1, true, true},
      {u"b7", true, u"", 7, 2, false, false},
      {u"Sheet1!B2", true, u"Sheet1", 2, 2, false, false},
      {u"'It''s'!C3", true, u"It's", 3, 3, false, false},
      {u"'My sheet'!$A1", true, u"My sheet", 1, 1, false, true},
      {u"B2:C3", false, u"", 0, 0, false, false},
      {u"A1B", false, u"", 0, 0, false, false},
      {u"'!A1", true, u"'", 1, 1, false, false},  // a two-character sheet part is taken as it is
      {u"", false, u"", 0, 0, false, false},
  };
  // A dollar sign before the letters marks the column absolute and one before the digits marks the
  // row absolute. Quoted sheet names lose their quotes, with a doubled quote becoming one. Ranges,
  // trailing letters and empty text are refused.
  for (const auto& c : cases) {
    TCellAddress a;
    ASSERT_EQ(a.TryParse(c.text), c.ok) << std::u16string(c.text).size();
    if (!c.ok) continue;
    EXPECT_EQ(a.Sheet, c.sheet);
    EXPECT_EQ(a.Row, c.row);
    EXPECT_EQ(a.Column, c.column);
    EXPECT_EQ(a.RowAbsolute, c.rowAbs);
    EXPECT_EQ(a.ColumnAbsolute, c.colAbs);
    EXPECT_TRUE(a.HasValue());
  }
}

TEST(CellAddressParse, ParseOrRaiseCarriesTheText) {
  try {
    // A parse failure raises ESheetCoreException with error code 26 and the text in quotes; four
    // letters exceed the column limit.
    TCellAddress::CreateFromText(u"ZZZZ1");
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 26);
    EXPECT_EQ(e.Message(), u"Invalid Cell: \"ZZZZ1\"");
  }
  TCellAddress a;
  // The setters check the range: 1048577 is past the last row and -1 is below any column.
  EXPECT_THROW(a.SetRow(1048577), ESheetCoreException);
  EXPECT_THROW(a.SetColumn(-1), ESheetCoreException);
  a.SetRow(0);  // 0 is inside the accepted range
  EXPECT_EQ(a.Row, 0);
}

TEST(CellAddressParse, R1C1Table) {
  const struct {
    const char16_t* text;
    int32_t baseRow, baseColumn;
    bool ok;
    int32_t row, column;
    bool rowAbs, colAbs;
  } cases[] = {
      {u"R[-1]C[2]", 1, 1, true, 1048576, 3, false, false},
      {u"R7C2", 1, 1, true, 7, 2, true, true},
      {u"RC", 5, 6, true, 5, 6, false, false},
      {u"r[2]c", 5, 6, true, 7, 6, false, false},
      {u"R[1", 1, 1, false, 0, 0, false, false},
      {u"X1", 1, 1, false, 0, 0, false, false},
      {u"R1C1 x", 1, 1, false, 0, 0, false, false},
  };
  // Relative parts are offsets from the base row and column passed in; R[-1] from base row 1 gives
  // row 0, which wraps to the last row, 1048576. Plain R and C take the base and lowercase is
  // accepted, while an open bracket, another letter or trailing text fail.
  for (const auto& c : cases) {
    TCellAddress a;
    ASSERT_EQ(a.TryParseStyled(c.text, TReferenceStyle::R1C1, c.baseRow, c.baseColumn), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.Row, c.row);
    EXPECT_EQ(a.Column, c.column);
    EXPECT_EQ(a.RowAbsolute, c.rowAbs);
    EXPECT_EQ(a.ColumnAbsolute, c.colAbs);
  }
  TCellAddress a;
  bool onlyRow = false, onlyColumn = false, restEmpty = false;
  // Called with true, the Ex form accepts trailing text: R3 parses as a row-only reference, and
  // restEmpty reports that text remained.
  EXPECT_TRUE(a.TryParseStyledEx(u"R3 rest", TReferenceStyle::R1C1, 1, 1, true, onlyRow, onlyColumn, restEmpty));
  EXPECT_TRUE(onlyRow);
  EXPECT_FALSE(onlyColumn);
  EXPECT_FALSE(restEmpty);
}

TEST(CellAddressParse, OverlongR1C1TextRaises) {
  std::u16string text = u"R[" + std::u16string(9000, u'0') + u"]C";
  TCellAddress a;
  try {
    // An overlong offset raises ESheetCoreException with error code 10 instead of returning false.
    a.TryParseStyled(text, TReferenceStyle::R1C1, 1, 1);
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 10);
  }
}

TEST(CellAddressText, WritingA1AndR1C1) {
  TCellAddress a = TCellAddress::CreateOnSheet(u"My Sheet", 5, 28, true, false);
  // Column 28 is AB; only the row is absolute here, and the sheet name is quoted because it
  // contains a space.
  EXPECT_EQ(a.ToA1Text(), u"'My Sheet'!AB$5");
  EXPECT_EQ(TCellAddress::CreateAbs(7, 2, true, true).ToA1Text(), u"$B$7");
  EXPECT_EQ(R1C1Text(7, 2, 0, 0, true, true), u"R7C2");
  EXPECT_EQ(R1C1Text(5, 3, 5, 2, false, false), u"R[-1]C");
  EXPECT_EQ(TCellAddress::Create(4, 4).ToR1C1Text(3, 3), u"RC");
  // Round trip through the parser.
  TCellAddress back;
  // Row 6 - 1 gives 5, and the bare C keeps base column 3.
  ASSERT_TRUE(back.TryParseStyled(u"R[-1]C", TReferenceStyle::R1C1, 6, 3));
  EXPECT_EQ(back.Row, 5);
  EXPECT_EQ(back.Column, 3);
}

TEST(CellAddressText, QuoteSheetNameTable) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Sheet1", u"Sheet1"}, {u"My Sheet", u"'My Sheet'"}, {u"A1", u"'A1'"},
      {u"R1C1", u"'R1C1'"},   {u"TRUE", u"'TRUE'"},         {u"1st", u"'1st'"},
      {u"It's", u"'It''s'"},  {u"[Book1]Data", u"[Book1]Data"}, {u"[Book1", u"'[Book1'"},
      {u"R", u"'R'"},         {u"Data_2024.v1", u"Data_2024.v1"},
  };
  // A name is quoted when it contains a space or a quote, which is doubled, starts with a digit,
  // or could be read as an A1 or R1C1 reference or a boolean. A leading bracketed book name stays
  // unquoted, but an unclosed bracket is quoted, and so is a lone R.
  for (const auto& [name, quoted] : cases) EXPECT_EQ(QuoteSheetName(name), quoted);
}

TEST(CellAddressText, LooksLikeCellReferenceTable) {
  // In R1C1 style C20000 names a column past 16384, so it is not taken as a reference, while C200
  // and even a bare R are.
  EXPECT_FALSE(LooksLikeCellReferenceStyled(u"C20000", true, TReferenceStyle::R1C1));
  EXPECT_TRUE(LooksLikeCellReferenceStyled(u"C200", true, TReferenceStyle::R1C1));
  // A1 style does not read R1C1 as a reference.
  EXPECT_FALSE(LooksLikeCellReferenceStyled(u"R1C1", true, TReferenceStyle::A1));
  EXPECT_TRUE(LooksLikeCellReferenceStyled(u"R", true, TReferenceStyle::R1C1));
  // The word false counts as a reference in this check, matching the quoting of TRUE above.
  EXPECT_TRUE(LooksLikeCellReference(u"false"));
  EXPECT_FALSE(LooksLikeCellReference(u"Sheet1"));
}

TEST(CellAddressValue, EqualityAndHash) {
  TCellAddress a = TCellAddress::CreateOnSheet(u"Data", 3, 4, false, true);
  TCellAddress b = TCellAddress::CreateOnSheet(u"data", 3, 4, false, true);
  EXPECT_FALSE(a.Equals(b));  // sheet names compare exactly
  b.Sheet = u"Data";
  b.SetMark.clear();
  EXPECT_TRUE(a.Equals(b));  // the set mark does not take part
  // Equal addresses give equal hash codes, so TCellAddressHash finds b in a set that holds a.
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  std::unordered_set<TCellAddress, TCellAddressHash> set{a};
  EXPECT_EQ(set.count(b), 1u);
  // Clear empties the address and resets Row to 0.
  a.Clear();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Row, 0);
}

}  // namespace
}  // namespace kestrane
