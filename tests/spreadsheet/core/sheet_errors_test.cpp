/*
 * Tests the tables that turn cell error codes, formula tokens and message numbers into text, and
 * the exceptions raised with those messages. Error values are converted in both directions between
 * a numeric code and its fixed text, such as 7 and "#DIV/0!". The message functions look a code up
 * in the SheetErr or XlsErr table and, when arguments are given, fill the template with them. The
 * raise functions throw an exception that carries both the code and the filled text. The locale
 * pins show that message wording stays the same in every locale, while numbers formatted into a
 * message follow the pinned locale.
 */
#include "spreadsheet/core/sheet_errors.h"

#include <gtest/gtest.h>

#include "spreadsheet/core/locale_pin.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {
namespace {

using testing::CommaDecimalProfile;
using testing::LocalePin;

// Codes in the gaps between known values, such as 1, map to empty text, while codes outside 0 to
// 50 fall back to "#N/A". IsKnownErrorCode is true just for codes in that range that have a text.
TEST(SheetErrorValues, CodeToTextTable) {
  const struct {
    int code;
    std::u16string text;
  } cases[] = {
      {0, u"#NULL!"},  {7, u"#DIV/0!"}, {15, u"#VALUE!"}, {23, u"#REF!"},         {29, u"#NAME?"},
      {36, u"#NUM!"},  {42, u"#N/A"},   {43, u"#GETTING_DATA"}, {48, u"#CALC!"}, {49, u"#SPILL!"},
      {50, u"#FIELD!"}, {1, u""},        {51, u"#N/A"},    {-1, u"#N/A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeToText(c.code), c.text) << c.code;
    EXPECT_EQ(IsKnownErrorCode(c.code), !c.text.empty() && c.code >= 0 && c.code <= 50) << c.code;
  }
  EXPECT_EQ(ErrorCodeResourceText(1), u"");
}

TEST(SheetErrorValues, TextToCodeIsExact) {
  uint8_t code = 0;
  EXPECT_TRUE(TryTextToErrorCode(u"#GETTING_DATA", code));
  EXPECT_EQ(code, 43);
  // Matching is exact, so case and surrounding spaces count. Each failure writes 255 to the output
  // code.
  for (const char16_t* bad : {u"", u"#n/a", u"#N/A ", u" #N/A"}) {
    EXPECT_FALSE(TryTextToErrorCode(bad, code));
    EXPECT_EQ(code, 255);
  }
  // With the second argument false, an unknown text yields 42, the "#N/A" code, instead of
  // raising; with true it raises SheetErr 106, which names the text.
  EXPECT_EQ(TextToErrorCode(u"#DIV/0!", true), 7);
  EXPECT_EQ(TextToErrorCode(u"#div/0!", false), 42);
  try {
    TextToErrorCode(u"#div/0!", true);
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 106);
    EXPECT_EQ(e.Message(), u"Invalid error code: \"#div/0!\".");
  }
}

TEST(SheetErrorValues, FormulaTokens) {
  EXPECT_EQ(FormulaTokenText(8), u" ");
  EXPECT_EQ(FormulaTokenText(3), u"=");
  EXPECT_EQ(FormulaTokenText(15), u"$");
  EXPECT_EQ(FormulaTokenText(21), u"TABLE");
  EXPECT_EQ(FormulaTokenText(34), u"<>");
  EXPECT_EQ(FormulaTokenChar(30), u'<');
  EXPECT_EQ(FormulaTokenChar(35), u'R');
  EXPECT_EQ(BoolToText(true), u"TRUE");
}

// One message lookup: xls picks the XlsErr table over SheetErr, and withArgs picks the overload
// that fills the template.
struct MessageCase {
  bool xls;
  int code;
  std::vector<TFormatArg> args;
  bool withArgs;
  std::u16string expected;
};

// The zh-CN pin shows that message texts do not change with the locale. Without arguments a
// template is returned as stored, with its doubled braces and "{0}"; with arguments "{{" collapses
// to "{". XlsErr 3 writes its argument in hex, so 2057 appears as 0x809.
TEST(SheetMessages, CodeToTextWithArguments) {
  LocalePin pin(ZhCnProfile());
  const MessageCase cases[] = {
      {false, 0, {}, false, u"Spreadsheet reader: Internal Error."},
      {false, 2, {}, false, u"There is no open file."},
      {false, 3, {70000}, true, u"Invalid row index: \"70000\""},
      {false, 26, {u"ZZZZ1"}, true, u"Invalid Cell: \"ZZZZ1\""},
      {false, 102, {12}, true, u"End of stream reached with 12 bytes left to read"},
      {false, 106, {u"#bad"}, true, u"Invalid error code: \"#bad\"."},
      {false, 21, {}, false, u"Formula must start with \"=\" or \"{{=\": \"{0}\"'"},  // stored text, braces kept
      {false, 21, {u"x"}, true, u"Formula must start with \"=\" or \"{=\": \"x\"'"},
      {false, 218, {}, false, u"You must specify at least two objects to group."},
      {true, 3, {2057}, true, u"Record with ID 0x809 is invalid"},
      {true, 4, {}, false, u"Error reading Excel records. File invalid"},
      {true, 13, {5}, true, u"End of stream reached with 5 bytes left to read"},
      {true, 52, {}, false, u"Invalid password to open or create a file."},
      {true, 54, {}, false, u"This encryption method is not currently supported by the spreadsheet reader."},
      {true, 65, {}, false,
       u"The file is not on any on the formats supported by the spreadsheet reader (Excel 2 or newer, pxl, text or "
       u"xlsx).\" "},
      {true, 8, {3, 4, 1}, true, u"Formula at Row 3, column 4  is not supported. Token Id: 0x01"},
      {true, 113, {}, false, u"This version of the method doesn't support array formulas."},
  };
  for (const auto& c : cases) {
    std::u16string got = c.xls ? (c.withArgs ? XlsAdapterMessage(c.code, c.args) : XlsAdapterMessage(c.code))
                               : (c.withArgs ? SheetErrMessage(c.code, c.args) : SheetErrMessage(c.code));
    EXPECT_EQ(got, c.expected) << (c.xls ? "XlsErr " : "SheetErr ") << c.code;
  }
}

// Each code below the two table counts must have non-empty text.
TEST(SheetMessages, EveryCodeHasText) {
  for (int code = 0; code < kSheetErrCount; ++code) {
    EXPECT_FALSE(SheetErrMessage(code).empty()) << code;
  }
  for (int code = 0; code < kXlsErrCount; ++code) {
    EXPECT_FALSE(XlsAdapterMessage(code).empty()) << code;
  }
  // A code the catalogue lacks says so rather than giving an empty text.
  EXPECT_EQ(SheetErrMessage(54), u"Spreadsheet reader: SheetErr message 54 has no text.");
  EXPECT_EQ(XlsAdapterMessage(500, {1}), u"Spreadsheet reader: XlsErr message 500 has no text.");
}

// RaiseSheetError formats its arguments the way SheetErrMessage does, so under the comma-decimal
// pin the fractional argument is shown with a comma.
TEST(SheetMessages, RaisedExceptionsCarryCodeAndLocaleNumbers) {
  LocalePin pin(CommaDecimalProfile());
  try {
    RaiseSheetError(5, {u"Date", 3000000.5, -657435, 2958466});
    FAIL() << "no exception";
  } catch (const ESheetCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Date\": 3000000,5 is not on the range -657435 - 2958466");
  }
  try {
    RaiseXlsAdapterError(4);
    FAIL() << "no exception";
  } catch (const ESheetException& e) {  // the common base catches both tables
    // The catch is by base class, so the code is read through a cast to the XlsAdapter exception
    // type.
    const auto* coded = dynamic_cast<const ESheetXlsAdapterException*>(&e);
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(coded->ErrorCode(), 4);
    EXPECT_STREQ(e.what(), "Error reading Excel records. File invalid");
  }
  EXPECT_THROW(RaiseCondFmtError(2), ESheetException);
  // An exception built from plain text carries code 0.
  EXPECT_EQ(ESheetCoreException(u"plain").ErrorCode(), 0);
}

// These are plain index lookups; in the conditional-format table, index 0 means that no error was
// found.
TEST(SheetMessages, SmallTables) {
  EXPECT_EQ(CondFmtErrorText(0), u"No error was found.");
  EXPECT_EQ(CondFmtErrorText(13),
            u"The number of colors in the color scale must be the same as the number of values.");
  EXPECT_EQ(SheetMessageText(2), u"AM");
  EXPECT_EQ(SheetMessageText(3), u"PM");
  EXPECT_EQ(SheetMessageText(0), u"Custom");
}

}  // namespace
}  // namespace kestrane
