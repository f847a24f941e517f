/*
 * Tests the values stored in cells: rich strings with formatting runs, cell values and formula
 * results. A rich string keeps its text plus a list of runs, each starting at a character index
 * and carrying a font. Every edit (concatenation, taking a part, replacement, HTML import) must
 * move those start indices to match the new text. Cell values and formula values hold one of
 * several kinds; the tests check which accessors raise on the wrong kind, how values compare,
 * order and hash, and how they are turned into text under the en-US pin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/text.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/formula_value.h"
#include "spreadsheet/core/rich_string.h"
#include "spreadsheet/core/sheet_errors.h"
#include "tests/spreadsheet/core/fake_workbook.h"
#include "tests/spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

std::string U8(const std::u16string& s) { return U16ToUtf8(s); }

// Builds a run starting at first, with only the bold flag chosen.
TRTFRun MakeRun(int32_t first, bool bold = false) {
  TRTFRun r;
  r.FFirstChar = first;
  r.FFont.Set(kFontBold, bold);
  return r;
}

// Lists each run's first character index, the form most of the assertions compare.
std::vector<int32_t> Starts(const TRichString& s) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < s.RunCount(); ++i) r.push_back(s.GetRun(i).FFirstChar);
  return r;
}

// Equality counts runs as well as text: an empty text carrying a run is neither equal to the empty
// string nor empty itself, and runs that differ only in start index make two strings unequal.
// GetRun raises ERangeError for any index outside 0 to RunCount - 1.
TEST(RichString, EqualityCountsTextAndRuns) {
  EXPECT_TRUE(TRichString::FromText(u"") == TRichString::CreateEmpty());
  const TRichString emptyWithRun = TRichString::CreateWithRuns(u"", std::vector<TRTFRun>{MakeRun(0)});
  EXPECT_FALSE(emptyWithRun == TRichString::CreateEmpty());
  EXPECT_FALSE(emptyWithRun.IsEmpty());
  EXPECT_FALSE(TRichString::FromText(u"Ab") == TRichString::FromText(u"ab"));
  EXPECT_FALSE(TRichString::CreateWithRuns(u"ab", std::vector<TRTFRun>{MakeRun(0)}) ==
               TRichString::CreateWithRuns(u"ab", std::vector<TRTFRun>{MakeRun(1)}));
  EXPECT_THROW(TRichString::FromText(u"x").GetRun(0), ERangeError);
  EXPECT_THROW(emptyWithRun.GetRun(-1), ERangeError);
}

TEST(RichString, BiffRunsUseTheWorkbookFonts) {
  testing::FakeWorkbook wb;
  TSheetFont bold;
  bold.Set(kFontBold, true);
  wb.fonts = {TSheetFont(), TSheetFont(), TSheetFont(), TSheetFont(), bold};
  // RunCount is 2, so the trailing bytes after the two runs add no run.
  const uint8_t bytes[] = {0, 0, 0, 0, 2, 0, 5, 0, 9, 9};
  const TRichString s = TRichString::CreateFromBiffRuns(u"hello", bytes, &wb);
  ASSERT_EQ(s.RunCount(), 2);
  EXPECT_EQ(s.GetRun(1).FFirstChar, 2);
  EXPECT_TRUE(s.GetRun(1).FFont.Has(kFontBold));  // index 5 is entry 4 (BIFF has no font 4)
}

TEST(RichString, ConcatPartAndReplaceMoveRuns) {
  const TRichString emptyWithRun = TRichString::CreateWithRuns(u"", std::vector<TRTFRun>{MakeRun(0, true)});
  const TRichString x = TRichString::CreateWithRuns(u"x", std::vector<TRTFRun>{MakeRun(0)});
  // A run on an empty left text is dropped, so the result equals the right side.
  EXPECT_TRUE(TRichString::Concat(emptyWithRun, x) == x);
  const TRichString ab = TRichString::CreateWithRuns(u"ab", std::vector<TRTFRun>{MakeRun(0)});
  const TRichString cd = TRichString::CreateWithRuns(u"cd", std::vector<TRTFRun>{MakeRun(1)});
  const TRichString abcd = TRichString::Concat(ab, cd);
  EXPECT_EQ(U8(abcd.ToText()), "abcd");
  // The run of cd at 1 is moved by the left length, 2, to start at 3.
  EXPECT_EQ(Starts(abcd), (std::vector<int32_t>{0, 3}));

  const TRichString abcdef = TRichString::CreateWithRuns(u"abcdef", std::vector<TRTFRun>{MakeRun(0), MakeRun(3, true)});
  // Runs are moved back by the part's offset, 2: the run at 0 is clamped to 0, and the bold one at
  // 3 lands at 1.
  const TRichString part = TRichString::CreateFromPart(u"cd", abcdef, 2);
  EXPECT_EQ(Starts(part), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(part.GetRun(1).FFont.Has(kFontBold));

  const TRichString abc = TRichString::CreateWithRuns(u"abc", std::vector<TRTFRun>{MakeRun(0), MakeRun(1), MakeRun(2)});
  // Text after the match shifts by the change in length: replacing one unit with three moves the
  // run at 2 to 4, while the run at 1 stays at the start of the inserted text.
  const TRichString replaced = abc.Replace(u"b", u"xyz");
  EXPECT_EQ(U8(replaced.ToText()), "axyzc");
  EXPECT_EQ(Starts(replaced), (std::vector<int32_t>{0, 1, 4}));
  // With the third argument true the match ignores case; with false it must match case exactly.
  EXPECT_EQ(U8(abc.Replace(u"B", u"-", true).ToText()), "a-c");
  EXPECT_EQ(U8(abc.Replace(u"B", u"-", false).ToText()), "abc");
  EXPECT_TRUE(abc.Replace(u"", u"z") == abc) << "an empty pattern changes nothing and ends";
}

TEST(RichString, HtmlImportAndExport) {
  const TSheetFont regular;
  // A run opens at each tag change: bold starts at 1, and regular text resumes at 2.
  const TRichString s = TRichString::FromHtml(u"a<b>b</b>c", regular, nullptr, false);
  EXPECT_EQ(U8(s.ToText()), "abc");
  ASSERT_EQ(Starts(s), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(s.GetRun(0).FFont.Has(kFontBold));
  EXPECT_FALSE(s.GetRun(1).FFont.Has(kFontBold));

  // Entities, including a hex code point, are decoded into the text. The face keeps only the first
  // name in its list, size=+1 gives 12 points here, and h1 gives a bold run of 24 points; Size20
  // counts twentieths of a point, hence 12 * 20.
  const TRichString f = TRichString::FromHtml(
      u"&lt;x&gt; <font color=\"#FF0000\" face='Courier New, mono' size=+1>r</font><h1>H</h1>&#x4E2D;&amp;", regular,
      nullptr, false);
  EXPECT_EQ(U8(f.ToText()), "<x> rH中&");
  ASSERT_GE(f.RunCount(), 2);
  EXPECT_EQ(f.GetRun(0).FFont.Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(U8(f.GetRun(0).FFont.Name), "Courier New");
  EXPECT_EQ(f.GetRun(0).FFont.Size20, 12 * 20);
  EXPECT_EQ(f.GetRun(1).FFont.Size20, 24 * 20);
  EXPECT_TRUE(f.GetRun(1).FFont.Has(kFontBold));

  // Inline style sets the font too: weight 700 makes it bold, oblique makes it italic, and 150%
  // gives a Size20 of 300, which is 15 points.
  const TRichString styled =
      TRichString::FromHtml(u"<font style=\"font-weight:700;font-size:150%;font-style:oblique\">s</font>", regular,
                            nullptr, false);
  ASSERT_EQ(styled.RunCount(), 1);
  EXPECT_TRUE(styled.GetRun(0).FFont.Has(kFontBold));
  EXPECT_TRUE(styled.GetRun(0).FFont.Has(kFontItalic));
  EXPECT_EQ(styled.GetRun(0).FFont.Size20, 300);
  // Unknown tags, broken attributes and an unterminated tag are ignored.
  EXPECT_EQ(U8(TRichString::FromHtml(u"<blink>x</blink><font color=\"red>y<b", regular, nullptr, false).ToText()),
            "xy");

  // ToHtml writes bold as b tags and escapes the five HTML-special characters; an underlined base
  // font wraps the text in a styled span.
  EXPECT_EQ(U8(TRichString::ToHtml(s, nullptr, regular)), "a<b>b</b>c");
  EXPECT_EQ(U8(TRichString::ToHtml(TRichString::FromText(u"<&>\"'"), nullptr, regular)), "&lt;&amp;&gt;&quot;&#39;");
  TSheetFont underlined = regular;
  underlined.Underline = TFontUnderline::Single;
  EXPECT_EQ(U8(TRichString::ToHtml(TRichString::FromText(u"u"), nullptr, underlined)),
            "<span style = 'text-decoration: underline;'>u</span>");
  // Exporting and then importing again keeps the text.
  const TRichString roundTrip = TRichString::FromHtml(TRichString::ToHtml(f, nullptr, regular), regular, nullptr, false);
  EXPECT_EQ(U8(roundTrip.ToText()), U8(f.ToText()));
}

// The message names both the stored kind and the requested one, and this error carries code 0.
// Text is not converted to a number either.
TEST(CellValue, StrictAccessorsNameBothKinds) {
  try {
    (void)TCellValue::FromDateTime(45000).AsNumber();
    FAIL();
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(U8(e.Message()), "The TCellValue contains a DateTime and it can't be automatically converted to Number");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  EXPECT_THROW((void)TCellValue::FromText(u"5").AsNumber(), ESheetCoreException);
  EXPECT_EQ(TCellValue::FromError(42).AsErrorCode(), 42);
  // ParseXmlBoolean accepts "on" and "off" but rejects "TRUE".
  EXPECT_THROW(ParseXmlBoolean(u"TRUE"), ESheetCoreException);
  EXPECT_TRUE(ParseXmlBoolean(u"on"));
  EXPECT_FALSE(ParseXmlBoolean(u"off"));
}

TEST(CellValue, EqualityAndOrder) {
  EXPECT_TRUE(TCellValue::FromBoolean(true) == TCellValue::FromBoolean(true));
  EXPECT_FALSE(TCellValue::FromBoolean(true) == TCellValue::FromNumber(1));
  // Formula cells compare equal when their text and span match, even if their cached results
  // differ; a different span makes them unequal.
  const TFormula f1 = TFormula::CreateWithResult(u"=A1", TSingleFormulaValue::CreateNumber(1));
  const TFormula f2 = TFormula::CreateWithResult(u"=A1", TSingleFormulaValue::CreateNumber(2));
  EXPECT_TRUE(TCellValue::FromFormula(f1) == TCellValue::FromFormula(f2));
  TFormula f3 = f1;
  f3.FSpan = TFormulaSpan::Create(2, 1, true);
  EXPECT_FALSE(TCellValue::FromFormula(f1) == TCellValue::FromFormula(f3));
  // A rich string with a run is not equal to plain text with the same characters.
  EXPECT_FALSE(TCellValue::FromRichString(TRichString::CreateWithRuns(u"a", std::vector<TRTFRun>{MakeRun(0)})) ==
               TCellValue::FromText(u"a"));

  testing::LocalePin pin{EnUsProfile()};
  // Ordering across kinds, as asserted: numbers before text, booleans before errors, and errors
  // before empty cells. Text compares by locale, so "B" sorts after "a", and empty text sorts
  // before other text.
  EXPECT_EQ(TCellValue::FromNumber(5).CompareTo(TCellValue::FromText(u"a")), -1);
  EXPECT_EQ(TCellValue::FromText(u"B").CompareTo(TCellValue::FromText(u"a")), 1);
  EXPECT_EQ(TCellValue::FromBoolean(true).CompareTo(TCellValue::FromError(42)), -1);
  EXPECT_EQ(TCellValue::FromError(7).CompareTo(TCellValue()), -1);
  EXPECT_EQ(TCellValue().CompareTo(TCellValue()), 0);
  EXPECT_EQ(TCellValue::FromText(u"").CompareTo(TCellValue::FromText(u"a")), -1);
  // A formula compares by its cached result, here 2 against 1.
  EXPECT_EQ(TCellValue::FromFormula(f2).CompareTo(TCellValue::FromNumber(1)), 1);
  // Zero and negative zero must give the same hash.
  EXPECT_EQ(TCellValue::FromNumber(0).GetHashCode(), TCellValue::FromNumber(-0.0).GetHashCode());
}

TEST(CellValue, TextsAndConversions) {
  testing::LocalePin pin{EnUsProfile()};
  EXPECT_EQ(U8(TCellValue::FromError(42).ToText()), "#N/A");
  EXPECT_EQ(U8(TCellValue::FromBoolean(false).ToText()), "FALSE");
  EXPECT_EQ(U8(TCellValue::FromFormula(TFormula::CreateWithResult(u"=1+2", TSingleFormulaValue::CreateNumber(3)))
                   .ToText()),
            "3");
  EXPECT_EQ(U8(TCellValue().ToText()), "");
  // Numbers print in their shortest form and switch to E notation for very large and very small
  // magnitudes. Dates use the pinned en-US format and leave out the time when the serial is whole.
  EXPECT_EQ(U8(TCellValue::FromNumber(1e20).ToText()), "1E20");
  EXPECT_EQ(U8(TCellValue::FromNumber(1e-6).ToText()), "1E-6");
  EXPECT_EQ(U8(TCellValue::FromNumber(0.1 + 0.2).ToText()), "0.3");
  EXPECT_EQ(U8(TCellValue::FromNumber(-123.25).ToText()), "-123.25");
  EXPECT_EQ(U8(TCellValue::FromDateTime(45293.5).ToText()), "1/2/2024 12:00:00 PM");
  EXPECT_EQ(U8(TCellValue::FromDateTime(45293).ToText()), "1/2/2024");

  // Empty text reports kind 3 with code 255, and an error reports kind 5 with its own code; both
  // return 0.
  int32_t kind = 0, code = 0;
  EXPECT_EQ(CellValueToNumberKind(TCellValue::FromText(u""), kind, code), 0.0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(CellValueToNumberKind(TCellValue::FromError(7), kind, code), 0.0);
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(code, 7);

  const TAddress a1{nullptr, u"", 1, 1, 1}, b2{nullptr, u"", 1, 2, 2};
  // A result holding two addresses does not convert to a cell value and leaves it empty, while a
  // single address becomes its A1 text.
  EXPECT_TRUE(TCellValue::FromFormulaResult(TSingleFormulaValue::CreateAddressPair(a1, b2, true)).IsEmpty());
  const TCellValue addr = TCellValue::FromFormulaResult(TSingleFormulaValue::CreateCellAddress(a1));
  EXPECT_EQ(U8(addr.AsString()), "A1");
  EXPECT_EQ(CellValueToNumberKind(TCellValue::FromDateTime(1462), kind, code), 0.0);
  EXPECT_EQ(kind, 1);
}

TEST(FormulaValue, SpansAndFormulas) {
  // A default span covers one cell and is top-left. Spans store rows and columns minus one, so
  // Create(3, 2, ...) counts 3 rows by 2 columns.
  const TFormulaSpan zero;
  EXPECT_EQ(zero.RowCount(), 1);
  EXPECT_EQ(zero.ColCount(), 1);
  EXPECT_TRUE(zero.IsTopLeft());
  EXPECT_TRUE(zero.IsOneCell());
  const TFormulaSpan s = TFormulaSpan::Create(3, 2, false);
  EXPECT_EQ(s.RowCount(), 3);
  EXPECT_EQ(s.ColCount(), 2);
  EXPECT_FALSE(s.IsTopLeft());
  EXPECT_FALSE(s == TFormulaSpan::Create(3, 2, true));
  // Subtracting one from INT32_MIN overflows, and so does adding one to INT32_MAX in RowCount;
  // both raise EIntOverflowError.
  EXPECT_THROW(TFormulaSpan::Create(INT32_MIN, 1, true), EIntOverflowError);
  TFormulaSpan big;
  big.FRowsMinusOne = INT32_MAX;
  EXPECT_THROW((void)big.RowCount(), EIntOverflowError);
}

TEST(FormulaValue, KindsBoxingAndErrors) {
  TFormulaValue text = TFormulaValue::FromSingleValue(TSingleFormulaValue::CreateText(u"x"));
  // Kind 7 is text here. A read of the wrong kind raises ERuntimeError from TFormulaValue, but
  // from TSingleFormulaValue it raises ESheetCoreException with a message naming both types.
  EXPECT_EQ(text.Kind(), 7);
  EXPECT_TRUE(text.IsText());
  EXPECT_EQ(U8(text.GetText()), "x");
  try {
    (void)text.GetNumber();
    FAIL();
  } catch (const ERuntimeError& e) {
    EXPECT_EQ(U8(e.Message()), "Wrong formula type.");
  }
  TFormulaValue five = TFormulaValue::CreateNumber(5);
  try {
    (void)five.GetText();
    FAIL();
  } catch (const ERuntimeError& e) {
    EXPECT_EQ(U8(e.Message()), "Formula value is an array. Expecting simple type.");
  }
  try {
    (void)TSingleFormulaValue::CreateText(u"s").GetNumber();
    FAIL();
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(U8(e.Message()), "Formula value is of type StringValue and should be of type Number");
  }
  // A single value reports dimensions of 1 by 1, and an array reports its rows and then its
  // columns; only dimensions 0 and 1 exist.
  EXPECT_EQ(five.Dimension(0), 1);
  EXPECT_EQ(five.Dimension(1), 1);
  TFormulaValue arr = TFormulaValue::CreateArray(2, 3);
  EXPECT_EQ(arr.Dimension(0), 2);
  EXPECT_EQ(arr.Dimension(1), 3);
  EXPECT_THROW((void)arr.Dimension(2), ERuntimeError);
  EXPECT_THROW((void)arr.GetElement(2, 0), ERangeError);
  const TFormulaValueArray2 noRows = std::make_shared<std::vector<TSingleFormulaValueArray>>();
  EXPECT_EQ(FormulaArrayLength(noRows, 0), 1);
  EXPECT_EQ(FormulaArrayLength(noRows, 1), 0);

  // A 1 by 1 array unboxes to its single element when read as a number.
  TFormulaValue oneBox = TFormulaValue::CreateArray(1, 1);
  oneBox.SetElement(0, 0, TSingleFormulaValue::CreateNumber(4));
  EXPECT_EQ(oneBox.GetNumber(), 4);
  EXPECT_TRUE(oneBox.IsNumber());
}

TEST(FormulaValue, TextsEqualityAndNumbers) {
  testing::LocalePin pin{EnUsProfile()};
  TFormulaValue grid = TFormulaValue::CreateArray(2, 2);
  for (int i = 0; i < 4; ++i) grid.SetElement(i / 2, i % 2, TSingleFormulaValue::CreateNumber(i + 1));
  // Arrays print row by row, with each row in parentheses.
  EXPECT_EQ(U8(grid.ToText()), "{(1, 2), (3, 4)}");
  EXPECT_EQ(U8(TFormulaValue::CreateText(u"x").ToText()), "x");
  // The average pair holds a sum and a count: 6 over 0 gives #DIV/0!, and 6 over 4 gives 1.5.
  EXPECT_EQ(U8(TSingleFormulaValue::CreateAverage({6, 0}).ToText()), "#DIV/0!");
  EXPECT_EQ(U8(TSingleFormulaValue::CreateAverage({6, 4}).ToText()), "1.5");
  EXPECT_EQ(U8(TSingleFormulaValue::CreateLambda(&grid).ToText()), "<Lambda>");
  const TAddress a1{nullptr, u"", 1, 1, 1}, b2{nullptr, u"", 1, 2, 2};
  // With true the two addresses are joined as a range, with false as a list.
  EXPECT_EQ(U8(TSingleFormulaValue::CreateAddressPair(a1, b2, true).ToText()), "A1:B2");
  EXPECT_EQ(U8(TSingleFormulaValue::CreateAddressPair(a1, b2, false).ToText()), "A1, B2");
  testing::FakeWorkbook wb;
  wb.sheets = {u"Data"};
  const TAddress onSheet{&wb, u"", 1, 3, 3};
  // When a workbook is given, the address gains the sheet name; sheet 1 is the first entry of
  // wb.sheets.
  EXPECT_EQ(U8(TSingleFormulaValue::CreateCellAddress(onSheet).ToText()), "Data!C3");
  EXPECT_EQ(U8(TSingleFormulaValue::CreateRange3D({u"", 1, 2, 1, 1, 2, 2}).ToText()), "[1:2!A1:B2");

  EXPECT_TRUE(TSingleFormulaValue::CreateAddressPair(a1, b2, false)
                  .SameValue(TSingleFormulaValue::CreateAddressPair(a1, b2, false)));
  EXPECT_TRUE(TSingleFormulaValue::CreateAddressList(std::make_shared<const TAddressArray>(), false)
                  .SameValue(TSingleFormulaValue::CreateAddressList(std::make_shared<const TAddressArray>(), false)));
  // A text equals a 1 by 1 array holding that same text, and NaN never equals itself.
  EXPECT_TRUE(TFormulaValue::CreateText(u"x").Equals(
      TFormulaValue::CreateFromArray(std::make_shared<std::vector<TSingleFormulaValueArray>>(
          1, TSingleFormulaValueArray{TSingleFormulaValue::CreateText(u"x")}))));
  EXPECT_FALSE(TFormulaValue::CreateNumber(NAN).Equals(TFormulaValue::CreateNumber(NAN)));

  double n = -1;
  // TryGetNumber parses numeric text and turns true into 1, but refuses a date and a multi-cell
  // array.
  EXPECT_TRUE(TFormulaValue::CreateText(u"12").TryGetNumber(n, false));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(TFormulaValue::CreateDateTime(3).TryGetNumber(n, false));
  EXPECT_TRUE(TFormulaValue::CreateBoolean(true).TryGetNumber(n, false));
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(grid.TryGetNumber(n, false));

  // A missing argument converts to 0. In the 1904 system, date value 1462 becomes serial 0,
  // matching the serial tests.
  EXPECT_EQ(FormulaValueDateToSerial(TFormulaValue::CreateMissingArg(), false).GetNumber(), 0);
  TFormulaValue dateArr = TFormulaValue::CreateArray(1, 1);
  dateArr.SetElement(0, 0, TSingleFormulaValue::CreateDateTime(45000));
  TFormulaValue top = FormulaValueDateToSerial(dateArr, false);
  EXPECT_EQ(top.Kind(), 2);
  EXPECT_EQ(FormulaValueDateToSerial(TFormulaValue::CreateDateTime(1462), true).GetNumber(), 0);
  // A date beyond the serial range raises instead of converting.
  EXPECT_THROW(FormulaResultDateToSerial(TSingleFormulaValue::CreateDateTime(1e9), false), ESheetCoreException);
}

}  // namespace
}  // namespace kestrane
