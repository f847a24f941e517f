// Workbooks whose texts reach what a cell or the string table holds, as
// writers make them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/hostile_files.h"
#include "bench/hostile_formats.h"
#include "extract/getters.h"
#include "extract/xls_getter.h"
#include "platform/text.h"
#include "test_support.h"
#include "tests/spreadsheet/core/locale_pin.h"

namespace kestrane {
namespace {

// A first text as long as a cell holds (or as any string may be), in
// Chinese or in Latin with one em dash, the first the string table keeps;
// strings that keep runs or a phonetic block of their own, many of them.
// Each workbook gives its whole text, in either locale.
TEST(XlsGetter, LongFirstTextsAndStringsOfTheirOwnReadWhole) {
  using namespace hostile;
  test::TempDir dir;
  const std::u16string chinese(32767, u'\u6C49');
  std::u16string dashed(32767, u'a');
  dashed[100] = u'\u2014';
  auto rows = [](std::u16string_view sheet, const std::vector<std::u16string>& cells) {
    std::u16string text = u"[" + std::u16string(sheet) + u"]";
    for (size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? u"\r\n" : u"|\r\n") + cells[i];
    return text + u"|";
  };
  std::vector<std::u16string> rich, phonetic;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    rich.push_back(u"bold word " + std::u16string(n.begin(), n.end()));
    phonetic.push_back(u"\u6F22\u5B57" + std::u16string(n.begin(), n.end()));
  }
  struct Book {
    const char* what;
    std::string name, bytes;
    std::u16string text;
  };
  const Book books[] = {
      {"shared strings", "si.xlsx", XlsxLongFirstText(true, 32767), rows(u"Sheet1", {chinese, u"short"})},
      {"cells' own texts", "inline.xlsx", XlsxLongFirstText(false, 32767), rows(u"Sheet1", {chinese, u"short"})},
      {"one em dash", "dash.xlsx", XlsxLongFirstText(true, 1, U16ToUtf8(dashed)), rows(u"Sheet1", {dashed, u"short"})},
      {"an SST over CONTINUE records", "sst.xls", XlsLongFirstText(32767), rows(u"Data", {chinese, u"short"})},
      {"the longest narrow string", "narrow.xls", XlsLongFirstText(65535, u'a'),
       rows(u"Data", {std::u16string(65535, u'a'), u"short"})},
      {"two runs each", "rich.xls", XlsStringsWith(3000, StringExtra::TwoRuns), rows(u"Data", rich)},
      {"a phonetic block each", "phonetic.xls", XlsStringsWith(3000, StringExtra::Phonetic), rows(u"Data", phonetic)},
  };
  for (const LocaleProfile* locale : {&ZhCnProfile(), &EnUsProfile()}) {
    testing::LocalePin pin(*locale);
    for (const Book& b : books) {
      std::u16string text, message;
      EXPECT_EQ(GetXlsFileText(dir.Write(b.name, b.bytes), text, message, CancelToken()), TextStatus::Done) << b.what;
      EXPECT_EQ(message, u"") << b.what;
      EXPECT_EQ(text.size(), b.text.size()) << b.what;
      EXPECT_TRUE(text == b.text) << b.what;
    }
  }
}

}  // namespace
}  // namespace kestrane
