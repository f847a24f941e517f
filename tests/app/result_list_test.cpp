/*
 * Checks the saved result list and the grid's row helpers. SaveResultListText writes two header
 * lines, then one comma-separated line per row, and LoadResultListText reads that text back into a
 * TSavedList. The tests fix how quoting, path bytes that are not UTF-8, old unquoted lines,
 * damaged headers and files in the ANSI code page are handled. The other cases cover
 * SortResultRows for each kind of column, FindRowByPathText, SplitResultMessage, RowToFileInfo and
 * MakeResultRow, mostly on rows built by Row with fixed dates.
 */
#include "app/result_list.h"

#include <gtest/gtest.h>

#include "app/date_text.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Builds a grid row in column order: mark, id, path, size, write time, create time (the same order
// as the row MakeResultRow is expected to give). The two dates are fixed, so a test varies only
// the fields it passes.
TResultRow Row(const std::u16string& id, const std::u16string& path, const std::u16string& size = u"1B",
               const std::u16string& mark = u"False") {
  return {mark, id, path, size, u"2024/1/2 3:04:05", u"2024/1/2"};
}

// Collects column c of every row, in row order, so a whole column can be compared in one check.
std::vector<std::u16string> Column(const std::vector<TResultRow>& rows, int c) {
  std::vector<std::u16string> out;
  for (const auto& r : rows) out.push_back(r[static_cast<size_t>(c)]);
  return out;
}

TEST(SavedListTest, RoundTripKeepsPathsWithCommasQuotesAndBreaks) {
  std::vector<TResultRow> rows = {Row(u"1", u"/d/plain.txt"), Row(u"2", u"/d/a,b.txt"),
                                  Row(u"3", u"/d/say \"hi\".txt"), Row(u"4", u"/d/two\nlines.txt"),
                                  Row(u"5", u"/d/中文.txt")};
  // The mark column is not written, so each line starts at the id. The search text keeps its comma
  // unquoted, since it sits alone in a header line.
  std::string bytes = SaveResultListText(u"甲,乙", true, rows);
  // Everything up to the first quoted path must match byte for byte: true is written as -1, lines
  // end in CR LF, and a path with no comma, quote or break is left bare.
  EXPECT_EQ(bytes.substr(0, bytes.find("/d/a")),
            "SEARCHTEXT=甲,乙\r\nUSESREGEX=-1\r\n1,/d/plain.txt,1B,2024/1/2 3:04:05,2024/1/2\r\n2,\"");
  // A field holding a comma is wrapped in quotes, and a quote inside a field is doubled, as in
  // CSV.
  EXPECT_NE(bytes.find("2,\"/d/a,b.txt\",1B"), std::string::npos);
  EXPECT_NE(bytes.find("\"/d/say \"\"hi\"\".txt\""), std::string::npos);

  TSavedList list;
  std::u16string message;
  ASSERT_TRUE(LoadResultListText(bytes, list, message));
  EXPECT_EQ(list.SearchText, u"甲,乙");
  EXPECT_TRUE(list.UseRegex);
  ASSERT_EQ(list.Rows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Every loaded row gets the mark False and an id counted from 1 by position; all later columns
    // must come back exactly as saved.
    EXPECT_EQ(list.Rows[i][kColMark], u"False");
    EXPECT_EQ(list.Rows[i][kColId], IntToU16(static_cast<long long>(i + 1)));
    for (int c = kColPath; c < kResultColumnCount; ++c)
      EXPECT_EQ(list.Rows[i][static_cast<size_t>(c)], rows[i][static_cast<size_t>(c)]);
  }
}

TEST(SavedListTest, NamesThatAreNotUtf8RoundTripAsUtf8Text) {
  // caf\xE9 (Latin-1) and GBK bytes, as the file names' own bytes decode.
  const std::vector<TResultRow> rows = {Row(u"1", u"/d/caf\xDCE9.txt"), Row(u"2", u"/d/\xDCD6\xDCD0,%.txt"),
                                        Row(u"3", u"/d/100%.txt")};
  const std::string bytes = SaveResultListText(u"x", false, rows);
  EXPECT_TRUE(IsValidUtf8(bytes));
  // Each code unit 0xDC00 plus a byte is written as %XX, and such a path is marked by a leading %.
  // A literal % inside a marked path becomes %25, so the loader can tell the two apart and the
  // whole file stays valid UTF-8.
  EXPECT_NE(bytes.find("\r\n1,%/d/caf%E9.txt,1B,"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n2,\"%/d/%D6%D0,%25.txt\",1B,"), std::string::npos);
  // A path with no such bytes is written unmarked, and its % stays as it is.
  EXPECT_NE(bytes.find("\r\n3,/d/100%.txt,1B,"), std::string::npos);
  TSavedList list;
  std::u16string message;
  ASSERT_TRUE(LoadResultListText(bytes, list, message));
  EXPECT_EQ(Column(list.Rows, kColPath), Column(rows, kColPath));
}

TEST(SavedListTest, ReadsOldUnquotedListsAndSkipsShortLines) {
  // The first data line has seven fields, so the unquoted path is everything between the id and
  // the last three fields: C:\x\a,b,c.txt. The four-field line is dropped, and the last line ends
  // in a bare LF and is still read.
  std::string bytes =
      "SEARCHTEXT=abc\r\nUSESREGEX=0\r\n"
      "7,C:\\x\\a,b,c.txt,1.00KB,2024/1/2,2024/1/3\r\n"
      "8,too,few,fields\r\n"
      "9,/d/x.txt,12B,2024/1/2 3:04:05,2024/1/2\n";
  TSavedList list;
  std::u16string message;
  ASSERT_TRUE(LoadResultListText(bytes, list, message));
  // USESREGEX=0 reads as false.
  EXPECT_FALSE(list.UseRegex);
  ASSERT_EQ(list.Rows.size(), 2u);
  EXPECT_EQ(list.Rows[0][kColPath], u"C:\\x\\a,b,c.txt");
  EXPECT_EQ(list.Rows[0][kColSize], u"1.00KB");
  EXPECT_EQ(list.Rows[0][kColCreateTime], u"2024/1/3");
  // Row numbers follow the list lines, with a gap for the skipped one.
  EXPECT_EQ(Column(list.Rows, kColId), (std::vector<std::u16string>{u"1", u"3"}));
  EXPECT_EQ(list.Rows[1][kColPath], u"/d/x.txt");
}

TEST(SavedListTest, DamagedHeadersGiveAMessageAndKeepTheResult) {
  // Each of these fails: an empty file, a SEARCHTEXT line with no USESREGEX line, a USESREGEX
  // value that TryReadBoolean rejects, lines without the headers, and a file with a byte order
  // mark that has only its first header.
  const char* damaged[] = {"", "SEARCHTEXT=a", "SEARCHTEXT=a\r\nUSESREGEX=maybe\r\n",
                           "hello\r\nworld\r\n1,a,b,c,d\r\n", "\xEF\xBB\xBFSEARCHTEXT=a\r\n"};
  for (const char* bytes : damaged) {
    TSavedList list;
    list.SearchText = u"kept";
    std::u16string message;
    EXPECT_FALSE(LoadResultListText(bytes, list, message)) << bytes;
    EXPECT_FALSE(message.empty());
    // A failed load leaves the list it was given untouched, so the result the caller already shows
    // survives.
    EXPECT_EQ(list.SearchText, u"kept");
  }
  TSavedList list;
  std::u16string message;
  // A leading UTF-8 byte order mark is skipped, the last header needs no line break, and a file
  // with only the headers loads with no rows.
  ASSERT_TRUE(LoadResultListText("\xEF\xBB\xBFSEARCHTEXT=x\r\nUSESREGEX=true", list, message));
  EXPECT_TRUE(list.UseRegex);
  EXPECT_TRUE(list.Rows.empty());
}

TEST(SavedListTest, ListsWrittenInTheAnsiCodePageStillLoad) {
  // The code page is process-wide, so the test saves it first and restores it at the end.
  int saved = AnsiCodePage();
  SetAnsiCodePage(936);
  // "甲" in code page 936, which is not valid UTF-8.
  std::string bytes = "SEARCHTEXT=\xBC\xD7\r\nUSESREGEX=0\r\n1,C:\\\xBC\xD7.txt,1B,2024/1/2,2024/1/2\r\n";
  TSavedList list;
  std::u16string message;
  ASSERT_TRUE(LoadResultListText(bytes, list, message));
  EXPECT_EQ(list.SearchText, u"甲");
  ASSERT_EQ(list.Rows.size(), 1u);
  EXPECT_EQ(list.Rows[0][kColPath], u"C:\\甲.txt");
  SetAnsiCodePage(saved);
}

TEST(SavedListTest, BooleansAndProposedName) {
  struct Case {
    const char16_t* text;
    bool ok, value;
  } cases[] = {{u"-1", true, true}, {u"0", true, false},  {u"1", true, true},  {u"True", true, true},
               {u"FALSE", true, false}, {u"", false, false}, {u"x", false, false}, {u"-", false, false}};
  for (const auto& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(TryReadBoolean(c.text, v), c.ok) << U16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The search text goes between fixed words, each comma or slash becomes an underscore, and the
  // name ends in upper-case .TXT.
  EXPECT_EQ(ProposedListFileName(u"甲,乙"), u"包含甲_乙的文件列表.TXT");
  EXPECT_EQ(ProposedListFileName(u"a/b"), u"包含a_b的文件列表.TXT");
  // Only the last path part is looked at, so the dot in /d.x is kept and a name with no extension
  // just gets one added.
  EXPECT_EQ(ChangeListFileExt(u"包含甲_乙的文件列表.TXT", true), u"包含甲_乙的文件列表.CSV");
  EXPECT_EQ(ChangeListFileExt(u"/d.x/list.CSV", false), u"/d.x/list.TXT");
  EXPECT_EQ(ChangeListFileExt(u"/d.x/list", true), u"/d.x/list.CSV");
  // A line break in the search text cannot break the header lines.
  TSavedList list;
  std::u16string message;
  // Each of CR and LF in the search text is saved as a space, so a\r\nb comes back as a, two
  // spaces, b.
  ASSERT_TRUE(LoadResultListText(SaveResultListText(u"a\r\nb", false, {Row(u"1", u"/x")}), list, message));
  EXPECT_EQ(list.SearchText, u"a  b");
  EXPECT_EQ(list.Rows.size(), 1u);
}

TEST(SavedListTest, RowToFileInfoReadsSizeAndDates) {
  Tfileinfo f;
  std::u16string bad;
  // 1.50KB reads as 1.5 × 1024 = 1536 bytes. The write time is parsed with the same profile that
  // formats it back for the check.
  ASSERT_TRUE(RowToFileInfo(Row(u"1", u"/d/a.txt", u"1.50KB"), f, bad, ZhCnProfile()));
  EXPECT_EQ(f.Path, u"/d/a.txt");
  EXPECT_EQ(f.Size, 1536);
  EXPECT_EQ(DateTimeToText(f.LastWriteTime, ZhCnProfile()), u"2024/1/2 3:04:05");
  TResultRow row = Row(u"1", u"/d/a.txt");
  row[kColCreateTime] = u"yesterday";
  // A date that does not parse fails the row and hands back the text that failed in bad.
  EXPECT_FALSE(RowToFileInfo(row, f, bad, ZhCnProfile()));
  EXPECT_EQ(bad, u"yesterday");
}

TEST(ResultSortTest, SizesSortByValueAcrossUnits) {
  std::vector<TResultRow> rows = {Row(u"1", u"a", u"2.00GB"), Row(u"2", u"b", u"1.00MB"),
                                  Row(u"3", u"c", u"1023B"), Row(u"4", u"d", u"999.99KB"),
                                  Row(u"5", u"e", u"1.00KB")};
  // Sizes compare by byte value after the unit, not as text: 1023B < 1.00KB (1024 bytes) <
  // 999.99KB < 1.00MB < 2.00GB.
  SortResultRows(rows, kColSize, true, ZhCnProfile());
  EXPECT_EQ(Column(rows, kColSize), (std::vector<std::u16string>{u"1023B", u"1.00KB", u"999.99KB",
                                                                 u"1.00MB", u"2.00GB"}));
  SortResultRows(rows, kColSize, false, ZhCnProfile());
  EXPECT_EQ(Column(rows, kColSize).front(), u"2.00GB");
}

TEST(ResultSortTest, StableInBothDirections) {
  std::vector<TResultRow> rows = {Row(u"1", u"a", u"1B", u"True"), Row(u"2", u"b", u"1B", u"False"),
                                  Row(u"3", u"c", u"1B", u"True")};
  // Ascending puts False before True and keeps ids 1 and 3 in their order. Descending then keeps 1
  // before 3 too, so equal keys hold their current order both ways.
  SortResultRows(rows, kColMark, true, ZhCnProfile());
  EXPECT_EQ(Column(rows, kColId), (std::vector<std::u16string>{u"2", u"1", u"3"}));
  SortResultRows(rows, kColMark, false, ZhCnProfile());
  EXPECT_EQ(Column(rows, kColId), (std::vector<std::u16string>{u"1", u"3", u"2"}));
}

TEST(ResultSortTest, IntegersDatesAndText) {
  std::vector<TResultRow> rows = {Row(u"10", u"/b"), Row(u"x", u"/a"), Row(u"9", u"/C"),
                                  Row(u"-3", u"/c")};
  SortResultRows(rows, kColId, true, ZhCnProfile());
  // The id column compares as integers, and x, which is no number, goes first. Sorting by path
  // puts /a first.
  EXPECT_EQ(Column(rows, kColId), (std::vector<std::u16string>{u"x", u"-3", u"9", u"10"}));
  SortResultRows(rows, kColPath, true, ZhCnProfile());
  EXPECT_EQ(Column(rows, kColPath).front(), u"/a");

  std::vector<TResultRow> dated = {Row(u"1", u"a"), Row(u"2", u"b"), Row(u"3", u"c")};
  dated[0][kColWriteTime] = u"2024/1/10 1:00:00";
  dated[1][kColWriteTime] = u"not a date";
  dated[2][kColWriteTime] = u"2024/1/9";
  SortResultRows(dated, kColWriteTime, true, ZhCnProfile());
  // The text that is not a date sorts before every date, and 2024/1/9 without a time comes before
  // 2024/1/10 1:00:00.
  EXPECT_EQ(Column(dated, kColId), (std::vector<std::u16string>{u"2", u"3", u"1"}));

  // A value one past the int range maps to -2147483647. 1.00TB gives 100 × 2^40, so size values
  // are counted in hundredths of a byte. An oversized size saturates to INT64_MAX, and an empty
  // one is 0.
  EXPECT_EQ(SortIntegerValue(u"2147483648"), -2147483647);
  EXPECT_EQ(SortSizeValue(u"1.00TB"), 100LL * 1099511627776LL);
  EXPECT_EQ(SortSizeValue(u"99999999999999999999999GB"), INT64_MAX);
  EXPECT_EQ(SortSizeValue(u""), 0);
}

TEST(ResultRowsTest, FindByPathTextSkipsTheFirstTwoCharacters) {
  std::vector<TResultRow> rows = {Row(u"1", u"D:\\x\\a.txt"), Row(u"2", u"/home/u/docs/a.txt"),
                                  Row(u"3", u"/home/u/b.txt"), Row(u"4", u"/home/u/docs/c.txt")};
  // The search starts after the given row (-1 means from the top), matches case-sensitively and
  // ignores each path's first two characters, so D: is never found. An empty text finds nothing,
  // and -1 is returned past the last match.
  EXPECT_EQ(FindRowByPathText(rows, -1, u"D:"), -1);
  EXPECT_EQ(FindRowByPathText(rows, -1, u"docs"), 1);
  EXPECT_EQ(FindRowByPathText(rows, 1, u"docs"), 3);
  EXPECT_EQ(FindRowByPathText(rows, 3, u"docs"), -1);
  EXPECT_EQ(FindRowByPathText(rows, -1, u"DOCS"), -1);
  EXPECT_EQ(FindRowByPathText(rows, -1, u""), -1);
}

TEST(ResultMessageTest, SplitsKindReasonAndTheRest) {
  struct Case {
    const char16_t *message, *kind, *reason, *path;
  } cases[] = {
      {u"提示|文件大小为0字节|/d/a.txt", u"提示", u"文件大小为0字节", u"/d/a.txt"},
      {u"错误|读取失败|/d/a|b.txt", u"错误", u"读取失败", u"/d/a|b.txt"},
      {u"错误|only reason", u"错误", u"only reason", u""},
      {u"plain", u"plain", u"", u""},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    // Only the first two bars split the message, so a bar inside the path stays. Parts that are
    // missing come back empty, and a message with no bar is all kind.
    auto f = SplitResultMessage(c.message);
    EXPECT_EQ(f.Kind, c.kind);
    EXPECT_EQ(f.Reason, c.reason);
    EXPECT_EQ(f.Path, c.path);
  }
}

TEST(ResultRowsTest, MakeResultRowUsesGridTexts) {
  Tfileinfo f;
  f.Path = u"/d/a.txt";
  f.Size = 2048;
  ASSERT_TRUE(EncodeDateTime({2024, 1, 2, 3, 4, 5, 0}, f.LastWriteTime));
  ASSERT_TRUE(EncodeDateTime({2024, 1, 1, 0, 0, 0, 0}, f.CreationTime));
  // Row 7 gets mark False and id 7, and 2048 bytes becomes 2.00KB. The write time shows its clock,
  // while the creation time shows the date only.
  TResultRow row = MakeResultRow(f, 7, ZhCnProfile());
  EXPECT_EQ(row, (TResultRow{u"False", u"7", u"/d/a.txt", u"2.00KB", u"2024/1/2 3:04:05", u"2024/1/1"}));
}

}  // namespace
}  // namespace kestrane
