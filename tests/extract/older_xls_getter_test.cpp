// The getter with the program's own format attempts on the older .xls
// variants: BIFF2-4 worksheets, BIFF5 and BIFF7 workbooks, Pocket Excel.
#include <gtest/gtest.h>

#include "extract/xls_getter.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// The status is ignored and only the message comes back through the out-parameter. A default
// CancelToken is passed, so nothing here cancels the read.
std::string GetterText(const std::string& fixture, std::u16string& message) {
  std::u16string text;
  const std::string path = std::string(KESTRANE_FIXTURES_DIR) + "/xls/old/" + fixture;
  GetXlsFileTextWith(Utf8ToU16(path), SpreadsheetFormatAttempts(), text, message, CancelToken());
  return U16ToUtf8(text);
}

// The expected text starts with the sheet name in brackets and a CRLF, and each cell is followed
// by '|'.
TEST(OlderXlsGetter, EveryVariantGivesItsCellsText) {
  struct Case {
    const char* file;
    const char* firstRows;  // the text's start
  } cases[] = {
      {"biff2.xls", "[biff2]\r\nKestrane old formats|fixture text|A1|\r\nitem|count|price|"},
      {"biff3.xls", "[biff3]\r\nKestrane old formats|"},
      {"biff4.xls", "[biff4]\r\nKestrane old formats|"},
      {"biff5.xls", "[Items]\r\nKestrane old formats|fixture text|A1|"},
      {"biff7_1251.xls", "[biff7_cyrillic.csv]\r\nИмя|Город|Сумма|\r\nАнна|Москва|1.5|"},
      {"biff7_936.xls", "[biff7_chinese.csv]\r\n名称|城市|金额|\r\n张三|北京|1.5|"},
      {"pocket_v1.xls", "[Prices]\r\nitem|price|\r\ntea|3.500|\r\nTRUE|ok|[Notes]\r\npocket version 1|"},
      {"pocket_v2.xls", "[Prices]\r\nitem|price|\r\n茶|3.500|"},
  };
  for (const Case& c : cases) {
    std::u16string message;
    std::string text = GetterText(c.file, message);
    EXPECT_EQ(message, u"") << c.file;
    // Only the expected prefix is compared. If the text is shorter, substr gives the whole text
    // and the check fails.
    EXPECT_EQ(text.substr(0, std::string(c.firstRows).size()), c.firstRows) << c.file;
  }
}

}  // namespace
}  // namespace kestrane
