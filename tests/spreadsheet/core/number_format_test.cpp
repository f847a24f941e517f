/*
 * Unit tests for number-format rendering, mostly through FormatForDisplay. The Fmt helper wraps a
 * number, and RunCases walks a table of code, value and expected text. Most groups run under a
 * fixture that pins the en-US profile, and others pin their own profile, because separators, month
 * names and am/pm designators follow the pinned locale. Some tests pass a FakeWorkbook, whose
 * fields (date1904, printErrors, hideZeros) are set directly to switch workbook-level behaviour.
 * Later groups check section splitting, built-in patterns, digit tables, malformed codes and
 * concurrent rendering.
 */
#include "spreadsheet/core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "platform/text.h"
#include "tests/spreadsheet/core/fake_workbook.h"
#include "tests/spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

using testing::FakeWorkbook;
using testing::LocalePin;

// Converts to UTF-8 so that EXPECT_EQ failure messages print readable text.
std::string U8(const std::u16string& s) { return U16ToUtf8(s); }

// Formats a number and throws the colour away. With no workbook, numbered colours stay empty, as
// the colour test shows.
std::u16string Fmt(std::u16string_view code, double x, const IWorkbookServices* wb = nullptr) {
  TUIColor colour;
  return TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, wb, false).ToText();
}

struct Case {
  const char16_t* code;
  double value;
  const char16_t* expected;
};

// A mismatch fails without stopping, and it names the code and value so that a failing row in a
// long table can be found.
void RunCases(const std::vector<Case>& cases, const IWorkbookServices* wb = nullptr) {
  for (const Case& c : cases)
    EXPECT_EQ(U8(Fmt(c.code, c.value, wb)), U8(c.expected)) << "code " << U8(c.code) << " value " << c.value;
}

// The pin is a member, so the en-US profile holds for the whole body of each TEST_F in this
// fixture.
class NumberFormatEnUs : public ::testing::Test {
 protected:
  LocalePin pin{EnUsProfile()};
};

// The empty code behaves as General. It shows up to 11 integer digits plainly (12345678901) and
// switches to scientific notation at 12 (1.23457E+11). 0.0001 stays plain while 0.00001 becomes
// 1E-05. "abc" has no placeholder, so it falls back to General.
TEST_F(NumberFormatEnUs, GeneralAndEmptyCode) {
  RunCases({
      {u"", 1234.5, u"1234.5"},
      {u"", 12345678901, u"12345678901"},
      {u"", 123456789012, u"1.23457E+11"},
      {u"", 0.00001, u"1E-05"},
      {u"", 0.0001, u"0.0001"},
      {u"", 99999999999, u"99999999999"},
      {u"", -42, u"-42"},
      {u"General", 1.5, u"1.5"},
      {u"General", -1.5, u"-1.5"},
      {u"[Red]General", 3, u"3"},
      {u"abc", 5, u"5"},
  });
}

// General and grouped codes both take their separators from the pinned profile, here a comma for
// decimals and a dot for groups.
TEST(NumberFormatGeneral, UsesTheCurrentDecimalSeparator) {
  LocalePin pin{testing::CommaDecimalProfile()};
  EXPECT_EQ(U8(Fmt(u"", 1234.5)), "1234,5");
  EXPECT_EQ(U8(Fmt(u"#,##0.00", 1234567.891)), "1.234.567,89");
}

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), and 2.675 still reaches 2.68. Each
// trailing comma divides by 1000: "0.0,," turns 123456789 into 123.456789, shown as 123.5. Each
// "%" multiplies by 100: 0.5 under "0.0%%" gives 5000.0%%. "?" pads with a space. An "e" with no
// sign after it is dropped. Very large integers keep 15 significant digits, as 123456789012346000
// shows.
TEST_F(NumberFormatEnUs, DigitPlaceholdersSeparatorsAndScaling) {
  RunCases({
      {u"0.00", 2.675, u"2.68"},
      {u"0", 0.5, u"1"},
      {u"0", 2.5, u"3"},
      {u"0", -2.5, u"-3"},
      {u"#,##0", 1234567, u"1,234,567"},
      {u"#,##0", 0, u"0"},
      {u"#,##0.00", 1234567.891, u"1,234,567.89"},
      {u"0,", 12345, u"12"},
      {u"0.0,,", 123456789, u"123.5"},
      {u"#,##0,", 1234567, u"1,235"},
      {u"0%", 0.256, u"26%"},
      {u"0.0%%", 0.5, u"5000.0%%"},
      {u"000", 5, u"005"},
      {u"###", 0, u""},
      {u"#.##", 0.5, u".5"},
      {u"?.??", 1.5, u"1.5 "},
      {u"0", 1e20, u"100000000000000000000"},
      {u"0", 123456789012345678.0, u"123456789012346000"},
      {u"0.00 kg", 5, u"5.00 kg"},
      {u"0 e", 5, u"5 "},
      {u"#,##0.00 \\k\\g", 1234.5, u"1,234.50 kg"},
      {u"\\T\\o\\t\\a\\l 0", -3, u"-Total 3"},
      {u"0", -0.0001, u"0"},
      {u"#.###", 0.001234, u".001"},
      {u"#.#", 0.001234, u"."},
      {u"0.##", 0.001234, u"0."},
      {u"# ?/?", 0.001234, u" 0 "},
      {u"# ?/?", 1e15, u"1000000000000000  "},
  });
}

// "E-" shows no plus sign for positive exponents. A mantissa of "##0" moves the exponent in steps
// of three, so 12345 gives 12.3E+3.
TEST_F(NumberFormatEnUs, Exponents) {
  RunCases({
      {u"0.00E+00", 12345, u"1.23E+04"},
      {u"0.00E+00", 0.00012, u"1.20E-04"},
      {u"0.00E+00", 0, u"0.00E+00"},
      {u"0.00E-00", 12345, u"1.23E04"},
      {u"##0.0E+0", 12345, u"12.3E+3"},
      // The mantissa never shows ten: the exponent moves up instead.
      {u"0.00E+00", 9.999, u"1.00E+01"},
      {u"0.00E+00", 1.5e20, u"1.50E+20"},
      {u"0.00E+00", -12345, u"-1.23E+04"},
  });
}

// A zero fraction is replaced by spaces, so 2 gives "2  ". A fixed denominator rounds the
// numerator: under "?/8", 0.3 × 8 = 2.4 gives 2/8. Under "?/4", 1.9 leaves 0.9 × 4 = 3.6, which
// rounds to 4/4 and carries to 2. "%" scales first, so 0.015 becomes 1.5, shown as 3/2%.
TEST_F(NumberFormatEnUs, Fractions) {
  RunCases({
      {u"# ?/?", 1.5, u"1 1/2"},
      {u"# ?/?", 0.5, u" 1/2"},
      {u"# ?/?", 2, u"2  "},
      {u"# ?/?", 0, u" 0 "},
      {u"?/?", 0.75, u"3/4"},
      {u"?/?", 1.25, u"5/4"},
      {u"?/?", 0, u" 0/1"},
      {u"# ?\?/??", 3.14159, u"3  1/7 "},
      {u"# ?/8", 1.3, u"1 2/8"},
      {u"# ?/4", 1.9, u"2  "},
      {u"?/100 kg", 0.25, u"25/100 kg"},
      {u"0/0", 0.333, u"1/3"},
      {u"#/##%", 0.015, u"3/2%"},
  });
}

// Rounding is done before the digits are laid out, so a carry can add a leading digit. These cases
// pin both the new width and the unchanged number of decimals.
TEST_F(NumberFormatEnUs, RoundingUpCarriesIntoTheWholeNumber) {
  RunCases({
      // A fraction that rounds to a whole joins the integer part.
      {u"# ?/?", 999.995, u"1000  "},
      {u"# ?/?", 0.999999, u"1  "},
      {u"# ?\?/??", 2.9999, u"3   "},
      {u"# ?/?", 4.98, u"5  "},
      {u"?/?", 0.999999, u"1/1"},  // no whole part to carry into
      // A carry into a new digit adds no decimal the code does not ask for.
      {u"#.##", 0.999999, u"1."},
      {u"#.#0", 0.999999, u"1.0"},
      {u"#.###", 0.09999999, u".1"},
      {u"0.0#", 0.9999, u"1.0"},
      {u"#,##0.##", 999.999, u"1,000."},
      {u"0.00", 9.999, u"10.00"},
      // Carries into a new leading digit at many magnitudes, and values just
      // below one that do not carry.
      {u"0.000\"x\"", 999.9996, u"1000.000x"},
      {u"0.0000\"x\"", 0.09996, u"0.1000x"},
      {u"0.000\"x\"", 0.0009996, u"0.001x"},
      {u"#,##0\"x\"", 9999999.5, u"10,000,000x"},
      {u"#,##0.00_)", -99.999, u"-100.00 "},
      {u"0.0\"x\"", 0.96, u"1.0x"},
      {u"0.0\"x\"", 9.94, u"9.9x"},
      {u"#,##0.0,\"K\"", 999950, u"1,000.0K"},
      {u"##0.0E+0", 999.96, u"1.0E+3"},
      {u"0.00E+00", 9.9999, u"1.00E+01"},
      {u"# ?\?/??", 9.9999, u"10   "},
      {u"0.0\"x\"", 1e15, u"1000000000000000.0x"},
  });
}

// "0;" gives negatives an empty second section, so they show nothing. A value that meets no
// condition of a two-condition code shows the overflow hashes. A section with a literal "-" still
// gets the minus sign added before it, giving "--". "_(" writes a space and "**" writes one "*".
TEST_F(NumberFormatEnUs, SectionsAndConditions) {
  RunCases({
      {u"0;", -5, u""},
      {u"0.00;(0.00)", -5, u"(5.00)"},
      {u"[<0]0;0", -5, u"5"},
      {u"[<0]0;0", 5, u"5"},
      {u"[>100]0;0", -50, u"-50"},
      {u"[=1]0.0;0", 1, u"1.0"},
      {u"[=1]0.0;0", 2, u"2"},
      {u"[>100]0;[<-100]0", 5, u"###################"},
      {u"[>=1,000]0.0,\"K\";0", 1500, u"1.5K"},
      {u"[>50%]\"hi\";\"lo\"", 0.6, u"hi"},
      {u"0;-0;\"zero\"", 0, u"zero"},
      {u"a;b;c;d;e", 5, u"5"},
      {u"0;-", -5, u"-"},
      {u"-", -5, u"--"},
      {u"\\n", -5, u"-n"},
      {u"_(#,##0_)", 5, u" 5 "},
      {u"**0", 5, u"*5"},
      {u"_($* #,##0.00_)", 1234.5, u" $ 1,234.50 "},
      {u"_($* #,##0.00_);_($* (#,##0.00);_($* \\-??_)", 0, u" $ -   "},
  });
}

// Colour names ignore case. [Color57] and "[Color 10]" with a space both leave ARGB 0. The colour
// and condition brackets work in either order.
TEST_F(NumberFormatEnUs, ColoursNamedNumberedAndAfterConditions) {
  FakeWorkbook wb;
  struct ColourCase {
    const char16_t* code;
    double value;
    uint32_t argb;
    const char16_t* text;
  };
  for (const ColourCase& c : std::vector<ColourCase>{
           {u"[RED]0", 1, 0xFFFF0000, u"1"},
           {u"[red]0", 1, 0xFFFF0000, u"1"},
           {u"[Blue]0;[Green]0", -2, 0xFF008000, u"2"},
           {u"[Color10]0", 1, DefaultPaletteColor(10).ARGB, u"1"},
           {u"[Color57]0", 1, 0, u"1"},
           {u"[Color 10]0", 1, 0, u"1"},
           {u"[Red][>100]0", 150, 0xFFFF0000, u"150"},
           {u"[>100][Red]0", 150, 0xFFFF0000, u"150"},
       }) {
    TUIColor colour;
    const std::u16string text =
        TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(c.value), c.code, colour, &wb, false).ToText();
    EXPECT_EQ(colour.ARGB, c.argb) << U8(c.code);
    EXPECT_EQ(U8(text), U8(c.text)) << U8(c.code);
  }
  TUIColor colour;
  TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(1), u"[Color10]0", colour, nullptr, false);
  // The same numbered colour that resolves with a workbook stays empty when the workbook is null.
  EXPECT_TRUE(colour.IsEmpty()) << "numbered colours need a workbook";
}

// The hints object is shared across calls, so each check must follow its own render. Each "_x"
// records its character and the output position of the space written for it: in " 5 ", "(" is at 0
// and ")" at 2. FillPos records where the "*" fill falls.
TEST_F(NumberFormatEnUs, LayoutHints) {
  TUIColor colour;
  bool hd = false, ht = false;
  int32_t pc = 0;
  TAdaptativeFormats hints;
  auto render = [&](std::u16string_view code, double x) {
    return TSheetNumberFormat::FormatWithFlags(TCellValue::FromNumber(x), code, colour, nullptr, {}, hd, ht, pc, hints,
                                               false, false)
        .ToText();
  };
  EXPECT_EQ(U8(render(u"_(#,##0_)", 5)), " 5 ");
  ASSERT_EQ(hints.Hints.size(), 2u);
  EXPECT_EQ(hints.Hints[0], (TCharAndPos{0, u"("}));
  EXPECT_EQ(hints.Hints[1], (TCharAndPos{2, u")"}));
  EXPECT_EQ(U8(render(u"**0", 5)), "*5");
  EXPECT_EQ(hints.FillPos, 0);
  EXPECT_EQ(U8(render(u"_($* #,##0.00_)", 1234.5)), " $ 1,234.50 ");
  EXPECT_EQ(hints.FillPos, 2);
  EXPECT_EQ(U8(render(u"0%", 0.5)), "50%");
  EXPECT_EQ(pc, 1);
}

// Serial 61 shows how the 1900 system counts its early serials. Serials of -1 and 3000000 fall
// outside the calendar and show hashes. [h] counts whole elapsed hours (1.5 gives 36:00), and
// 0.999999999999 rounds up to 24:00:00.
TEST_F(NumberFormatEnUs, DatesAndTimes) {
  RunCases({
      {u"yyyy-mm-dd", 44927, u"2023-01-01"},
      {u"d-mmm-yy", 44927, u"1-Jan-23"},
      {u"m/d/yyyy", 44927.5, u"1/1/2023"},
      {u"h:mm AM/PM", 0.75, u"6:00 PM"},
      {u"h:mm am/pm", 0.75, u"6:00 PM"},
      {u"mm:ss", 0.5 + 90.0 / 86400, u"01:30"},
      {u"mm/dd", 44927, u"01/01"},
      {u"[h]:mm", 1.5, u"36:00"},
      {u"[mm]:ss", 0.0625, u"90:00"},
      {u"[h]:mm:ss", 0.999999999999, u"24:00:00"},
      {u"h:mm:ss.00", 0.5000001, u"12:00:00.01"},
      {u"mmmmm", 44927, u"J"},
      {u"dddd, mmmm d", 44927, u"Sunday, January 1"},
      {u"dd/mm/yyyy", -1, u"###################"},
      {u"dd/mm/yyyy", 3000000, u"###################"},
      {u"yyyy-mm-dd", 61, u"1900-03-01"},
      {u"h:mm", 0.25, u"6:00"},
      {u"hh:mm:ss", 0.5, u"12:00:00"},
  });
}

// 59.96 s rounds to 60.0 and carries: "ss.0" wraps to 00.0, "mm:ss.0" gives 01:00.0 and "[ss].0"
// gives 60.0. For 1234.5678, the fraction 0.5678 × 86400 = 49057.92 s gives 13:37:37.92, which
// rounds to 38. The [h] form adds 1234 × 24 hours to get 29629.
TEST_F(NumberFormatEnUs, FractionalSecondsRollOver) {
  const double s5996 = 59.96 / 86400;
  RunCases({
      {u"ss.0", s5996, u"00.0"},
      {u"mm:ss.0", s5996, u"01:00.0"},
      {u"[ss].0", s5996, u"60.0"},
      {u"h:mm:ss.000", 0.5 + 0.5 / 86400, u"12:00:00.500"},
      {u"mm:ss.0", 47 / 86400.0 + 0.04 / 86400, u"00:47.0"},
      // Whole seconds are rounded too, as the spreadsheet shows them.
      {u"h:mm:ss", 1234.5678, u"13:37:38"},
      {u"[h]:mm:ss", 1234.5678, u"29629:37:38"},
      {u"[ss]", 0.001234, u"107"},
      {u"h:mm", 0.999999, u"0:00"},
      // Half a second rounds up, before the fields are split.
      {u"h:mm:ss", 0.5000057870370371, u"12:00:01"},
      {u"[h]:mm:ss", 0.5000057870370371, u"12:00:01"},
      {u"[mm]:ss", 0.5000057870370371, u"720:01"},
      {u"[ss]", 0.5000057870370371, u"43201"},
      {u"h:mm:ss", 0.5 / 86400, u"0:00:01"},
      {u"yyyy-mm-dd hh:mm:ss", 44927 + 86399.5 / 86400, u"2023-01-02 00:00:00"},
      {u"ss.0", 0.25 / 86400, u"00.3"},
  });
}

// After an elapsed-hour bracket, the next "mm" means minutes even with literals in between.
TEST_F(NumberFormatEnUs, MinutesAfterAnElapsedHourBracketAndLiterals) {
  RunCases({
      {u"[h]\"h \"mm\"m\"", 0, u"0h 00m"},
      {u"[h]\"h \"mm\"m\"", 1, u"24h 00m"},
      {u"[h]\"h \"mm\"m\"", 1.5 + 5.0 / 1440, u"36h 05m"},
      {u"[h] mm", 1, u"24 00"},
      {u"[h]\\hm", 0.125, u"3h0"},
      // Only the next "m": a later one is the month again.
      {u"[h]:mm \"on\" m/d", 44927.5, u"1078260:00 on 1/1"},
  });
}

// [mm] at 2958465.5 days is 2958465.5 × 1440 = 4260190320 minutes. One day more already overflows,
// so these rows pin the boundary.
TEST_F(NumberFormatEnUs, OutOfRangeElapsedAndDateSectionsShowTheOverflowText) {
  RunCases({
      {u"[h]:mm", 1e10, u"###################"},
      {u"[ss]", -1e300, u"###################"},
      {u"[mm]", 2958466.5, u"###################"},
      {u"[mm]", 2958465.5, u"4260190320"},
      {u"yyyy", 1e300, u"###################"},
  });
}

// The Chinese designators switch "h" to twelve hours. [$-F400] under this profile shows 18:00:00,
// without the AM/PM text.
TEST(NumberFormatChinese, AmPmDesignatorsSwitchToTwelveHours) {
  LocalePin pin{ZhCnProfile()};
  RunCases({
      {u"上午/下午h时mm分", 0.75, u"下午6时00分"},
      {u"上午/下午h时mm分", 0.25, u"上午6时00分"},
      {u"h:mm am/pm", 0.75, u"6:00 pm"},
      {u"yyyy\"年\"m\"月\"d\"日\"", 44927, u"2023年1月1日"},
      {u"[$-F800]dddd, mmmm dd, yyyy", 44927, u"2023年1月1日"},
      {u"[$-F400]h:mm:ss AM/PM", 0.75, u"18:00:00"},
      {u"m/d/yyyy", 44927, u"1/1/2023"},
      {u"ddd", 44927, u"周日"},
  });
}

// The currency text before "-" is printed as given. The hex digits above the locale id in
// [$-D000409] and similar blocks change the digits the number is written in. An unclosed "[$abc"
// renders as empty text.
TEST_F(NumberFormatEnUs, LocaleBlocksAndDigitSystems) {
  RunCases({
      {u"[$€-407]#,##0.00", 1234.5, u"€1,234.50"},
      {u"[$-409]mmmm", 44927, u"January"},
      {u"[$-D000409]0", 123, u"\u0e51\u0e52\u0e53"},
      {u"[$-1B000409]0", 45, u"四五"},
      {u"[$-1F000409]0", 45, u"肆伍"},
      {u"[$USD] 0", 5, u"USD 5"},
      {u"[$-804]dddd", 44927, u"星期日"},
      {u"[$abc", 5, u""},
  });
  // With zh-CN pinned, an explicit [$-409] block still gives the English month name.
  LocalePin zh{ZhCnProfile()};
  EXPECT_EQ(U8(Fmt(u"[$-409]mmmm yyyy/m/d", 44927)), "January 2023/1/1");
}

// Under 1904, serial 0 shows the origin, and negative serials show a leading minus instead of
// hashes.
TEST(NumberFormatDates, The1904SystemShowsNegativeSerialsWithASign) {
  LocalePin pin{EnUsProfile()};
  FakeWorkbook wb;
  wb.date1904 = true;
  EXPECT_EQ(U8(Fmt(u"yyyy-mm-dd", 0, &wb)), "1904-01-01");
  EXPECT_EQ(U8(Fmt(u"yyyy-mm-dd", -1, &wb)), "-1904-01-02");
  TUIColor colour;
  // A date-time value of 1461 renders like the number -1 does under 1904, so date-time values are
  // shifted by 1462 when the workbook uses that system.
  const double dt = 1462 - 1.0;  // one day before the 1904 origin
  EXPECT_EQ(U8(TSheetNumberFormat::FormatForDisplay(TCellValue::FromDateTime(dt), u"yyyy-mm-dd", colour, &wb, false)
                   .ToText()),
            "-1904-01-02");
  // Back in the 1900 system, a negative date-time shows the overflow hashes.
  wb.date1904 = false;
  EXPECT_EQ(U8(TSheetNumberFormat::FormatForDisplay(TCellValue::FromDateTime(-5), u"yyyy-mm-dd", colour, &wb, false)
                   .ToText()),
            "###################");
}

// Booleans ignore the code. printErrors 0 to 3 give the error text, empty text, "--" and "#N/A".
// The last argument set to true keeps the error text in every mode. hideZeros empties a zero
// formula result but not a zero date-time.
TEST_F(NumberFormatEnUs, ValueKindsHiddenZerosAndPrintErrors) {
  FakeWorkbook wb;
  TUIColor colour;
  auto show = [&](const TCellValue& v, std::u16string_view code, bool ignore = false) {
    return U8(TSheetNumberFormat::FormatForDisplay(v, code, colour, &wb, ignore).ToText());
  };
  EXPECT_EQ(show(TCellValue::FromBoolean(true), u"0.00"), "TRUE");
  EXPECT_EQ(show(TCellValue::FromBoolean(false), u""), "FALSE");
  const TCellValue div0 = TCellValue::FromError(7);
  const char* expected[] = {"#DIV/0!", "", "--", "#N/A"};
  for (int mode = 0; mode < 4; ++mode) {
    wb.printErrors = mode;
    EXPECT_EQ(show(div0, u"0"), expected[mode]) << mode;
    EXPECT_EQ(show(div0, u"0", true), "#DIV/0!") << mode;
  }
  wb.printErrors = 0;
  wb.hideZeros = true;
  const TCellValue zeroFormula =
      TCellValue::FromFormula(TFormula::CreateWithResult(u"=A1-A1", TSingleFormulaValue::CreateNumber(0)));
  EXPECT_EQ(show(zeroFormula, u"0.00"), "");
  EXPECT_EQ(show(TCellValue::FromDateTime(0), u"0"), "0");
  wb.hideZeros = false;
  EXPECT_EQ(show(TCellValue::FromNumber(NAN), u"0"), "#NUM!");
  EXPECT_EQ(show(TCellValue::FromNumber(INFINITY), u""), "#NUM!");
  EXPECT_EQ(show(TCellValue(), u"0"), "");
}

// Number sections pass text through unchanged. A fourth section that is empty hides the text. A
// rich string keeps its runs only under a bare "@", and any literal around it flattens it to plain
// text. [Red] colours text under General but not under "0.00".
TEST_F(NumberFormatEnUs, TextValuesAndTextSections) {
  TUIColor colour;
  auto show = [&](const TCellValue& v, std::u16string_view code) {
    return U8(TSheetNumberFormat::FormatForDisplay(v, code, colour, nullptr, false).ToText());
  };
  const TCellValue s = TCellValue::FromText(u"abc");
  EXPECT_EQ(show(s, u"0.00"), "abc");
  EXPECT_EQ(show(s, u"@ \\u\\n\\i\\t\\s"), "abc units");
  EXPECT_EQ(show(s, u"0;0;0;"), "");
  EXPECT_EQ(show(s, u";;;\\x@"), "xabc");
  EXPECT_EQ(show(s, u"0;0;0;\"[\"@\"]\""), "[abc]");

  TRTFRun run;
  run.FFirstChar = 1;
  run.FFont.Set(kFontBold, true);
  const TCellValue rich = TCellValue::FromRichString(TRichString::CreateWithRuns(u"xyz", std::vector<TRTFRun>{run}));
  TRichString kept = TSheetNumberFormat::FormatForDisplay(rich, u"@", colour, nullptr, false);
  EXPECT_EQ(kept.RunCount(), 1);
  TRichString plain = TSheetNumberFormat::FormatForDisplay(rich, u"\\x@", colour, nullptr, false);
  EXPECT_EQ(U8(plain.ToText()), "xxyz");
  EXPECT_EQ(plain.RunCount(), 0);

  colour = TUIColor();
  show(s, u"[Red]General");
  EXPECT_EQ(colour.ARGB, 0xFFFF0000u);
  colour = TUIColor();
  show(s, u"[Red]0.00");
  EXPECT_TRUE(colour.IsEmpty());
}

// The text code always lands in slot 3: "@" alone and "0.00;@" both fill Sections[3] and leave the
// number slots empty or undefined. Quoted and escaped semicolons do not split. Past four sections,
// the rest is ignored. In these cases, FormatsText is false only where the text slot is a bare
// "@".
TEST(NumberFormatSections, SplittingAndTextSlot) {
  const TRegionalSettings& inv = TSheetFormatSettings::Invariant().Settings();
  TFormatSections a(inv, u"0;-0;0;@");
  EXPECT_EQ(a.SectionCount, 4);
  EXPECT_EQ(a.Defined, (std::array<bool, 4>{true, true, true, false}));
  TFormatSections b(inv, u"@");
  EXPECT_EQ(b.SectionCount, 4);
  EXPECT_EQ(U8(b.Sections[3].Text), "@");
  EXPECT_TRUE(b.Sections[0].Text.empty());
  TFormatSections c(inv, u"0.00;@");
  EXPECT_EQ(U8(c.Sections[3].Text), "@");
  EXPECT_TRUE(c.Sections[1].Text.empty());
  EXPECT_FALSE(c.Defined[1]);
  EXPECT_FALSE(c.Defined[2]);
  TFormatSections d(inv, u"0;");
  EXPECT_EQ(d.SectionCount, 2);
  TFormatSections e(inv, u"a;b;c;d;e");
  EXPECT_EQ(e.SectionCount, 4);
  EXPECT_EQ(U8(e.Sections[3].Text), "d");
  TFormatSections f(inv, u"\"a;b\";[<0]x\\;y;z");
  EXPECT_EQ(f.SectionCount, 3);
  EXPECT_EQ(U8(f.Sections[1].Text), "[<0]x\\;y");
  EXPECT_GT(f.Sections[1].ConditionPos, 0);
  EXPECT_TRUE(TFormatSections(inv, u"0;0;0;0").FormatsText());
  EXPECT_FALSE(TFormatSections(inv, u"0;0;0;@").FormatsText());
  EXPECT_TRUE(TFormatSections(inv, u"\\x@").FormatsText());
  EXPECT_FALSE(TFormatSections(inv, u"@").FormatsText());
}

TEST(NumberFormatSections, IsDateTimeFormat) {
  for (const char16_t* code : {u"yyyy-mm-dd", u"h:mm", u"[h]:mm"}) EXPECT_TRUE(TSheetNumberFormat::IsDateTimeFormat(code));
  for (const char16_t* code : {u"0.00", u"General", u""}) EXPECT_FALSE(TSheetNumberFormat::IsDateTimeFormat(code));
}

// The short date is built from the profile: "dd.MM.yyyy" becomes dd/mm/yyyy with the separator and
// case normalised. "H:mm:ss" contributes "h:mm" to the date-time pattern and "HH:mm:ss"
// contributes "hh:mm", so seconds are dropped.
TEST(NumberFormatBuiltIns, ShortDateAndDateTimePatterns) {
  LocaleProfile p = ZhCnProfile();
  {
    LocalePin pin{p};
    EXPECT_EQ(U8(BuiltInShortDatePattern()), "yyyy/m/d");
  }
  p.ShortDateFormat = u"dd.MM.yyyy";
  p.LongTimeFormat = u"H:mm:ss";
  {
    LocalePin pin{p};
    EXPECT_EQ(U8(BuiltInShortDatePattern()), "dd/mm/yyyy");
    EXPECT_EQ(U8(BuiltInDateTimePattern()), "dd/mm/yyyy h:mm");
  }
  p.ShortDateFormat = u"M/d/yy";
  p.LongTimeFormat = u"HH:mm:ss";
  {
    LocalePin pin{p};
    EXPECT_EQ(U8(BuiltInShortDatePattern()), "m/d/yy");
    EXPECT_EQ(U8(BuiltInDateTimePattern()), "m/d/yy hh:mm");
  }
}

// Digit sets 0 and 40 leave ASCII digits alone, and set 9 leaves "0" unchanged. An unknown locale
// id gives an empty name.
TEST(NumberFormatTables, DigitsAndLocaleNames) {
  EXPECT_EQ(U8(ToNativeDigits(u"a19", 2)), U8(u"a\u0661\u0669"));
  EXPECT_EQ(U8(ToNativeDigits(u"09", 9)), U8(u"0\u0BEF"));
  EXPECT_EQ(U8(ToNativeDigits(u"12", 0)), "12");
  EXPECT_EQ(U8(ToNativeDigits(u"12", 40)), "12");
  EXPECT_EQ(U8(std::u16string(LocaleNameOfLcid(0x411))), "ja-JP");
  EXPECT_EQ(U8(std::u16string(LocaleNameOfLcid(0x540A))), "es-US");
  EXPECT_TRUE(LocaleNameOfLcid(0x9999).empty());
}

// Each malformed code is rendered with numbers and with text only to check that rendering returns.
// The output is checked just for a few codes after the loop.
TEST_F(NumberFormatEnUs, MalformedCodesEndWithoutReadingPastTheEnd) {
  for (const char16_t* code :
       {u"[", u"[Red", u"0\\", u"0*", u"0_", u"\"abc", u"[$", u"[$-", u"[$-4", u"[>", u"[>1", u"0.0E", u"yyyy\\",
        u"h:mm [", u"[h", u"[hh:mm", u"#/", u"?/?/?", u"0;;;;;;", u"[=]0", u"[<>abc]0", u"*", u"_", u"\\",
        u"mm:ss.", u"# ?/100000000000000000000", u"0000000000000000000000000.0000000000000000000000000"}) {
    for (double x : {0.0, 1.5, -2.25, 1e300, -1e-300, 44927.75}) {
      TUIColor colour;
      (void)TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false);
      (void)TSheetNumberFormat::FormatForDisplay(TCellValue::FromText(u"t"), code, colour, nullptr, false);
    }
  }
  EXPECT_EQ(U8(Fmt(u"0\\", 5)), "5");
  // A code far beyond the formats' limit renders as General instead of costing
  // time with its square.
  EXPECT_EQ(U8(Fmt(std::u16string(kMaxRenderedCodeLength + 1, u'$'), 5)), "5");
  EXPECT_EQ(U8(Fmt(std::u16string(kMaxRenderedCodeLength, u'$') , 5)), U8(std::u16string(kMaxRenderedCodeLength, u'$')));
  EXPECT_EQ(U8(Fmt(u"[", 5)), "5");
}

// Four threads render two codes 300 times each. Each result is checked only for being non-empty or
// for the 16-character date-time length, and failures are counted atomically because the threads
// share the counter.
TEST_F(NumberFormatEnUs, ThreadsRenderIndependently) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const double x = i + t * 0.25;
        std::u16string a = Fmt(u"#,##0.00;[Red]-#,##0.00", x);
        std::u16string b = Fmt(u"yyyy-mm-dd hh:mm", 44927 + x / 100);
        if (a.empty() || b.size() != 16) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kestrane
