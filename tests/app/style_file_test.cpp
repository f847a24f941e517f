/*
 * Tests the style-file module from text to disk. ParseStyleColor reads hex colours, and
 * ParseStyleText splits a style text into a Qt style sheet and a [memo] block, recording bad lines
 * by number in Problems. LoadStyleFile reads a file with a size cap, and ListStyleFiles and
 * FindStyleFile search an ordered list of folders. Parser tests feed strings and check the
 * resulting TStyleFile fields; file tests work in a temporary folder. The last test loads every
 * scheme under the source tree's styles folder.
 */
#include "app/style_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_facts.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

using TempFolder = test::TempDir;

// A three-digit form repeats each digit and gets alpha FF, so "#fff" gives 0xFFFFFFFF. A six-digit
// form also gets alpha FF. An eight-digit form carries its own alpha first, as in 0x80 for "
// #801a2b3c ", which also shows surrounding spaces are accepted. Other lengths, non-hex digits,
// names and a missing '#' all give nullopt.
TEST(StyleFileTest, ParsesColourForms) {
  struct Case {
    const char16_t* text;
    std::optional<uint32_t> value;
  } cases[] = {{u"#fff", 0xFFFFFFFF},       {u"#1a2B3c", 0xFF1A2B3C}, {u" #801a2b3c ", 0x801A2B3C},
               {u"#000", 0xFF000000},       {u"", std::nullopt},      {u"#", std::nullopt},
               {u"#12345", std::nullopt},   {u"#gg0000", std::nullopt}, {u"red", std::nullopt},
               {u"#123456789", std::nullopt}, {u"1a2b3c", std::nullopt}};
  // Streaming the text labels each failing case, since the loop otherwise hides which entry broke.
  for (const auto& c : cases) EXPECT_EQ(ParseStyleColor(c.text), c.value) << U16ToUtf8(c.text);
}

TEST(StyleFileTest, SplitsSheetAndMemoBlock) {
  // Mixes a BOM, CRLF endings, a key in mixed case, a '#' comment line and a [sheet] header after
  // [memo] that resumes the sheet.
  std::u16string text =
      u"\uFEFFQWidget { color: #eee; }\r\n"
      u"QPushButton[flat=\"true\"] { border: none; }\r\n"
      u"[memo]\r\n"
      u"# the text view\r\n"
      u"Foreground = #E8EAED\r\n"
      u"background=#202124\r\n"
      u"[sheet]\r\n"
      u"QLabel { color: red; }";
  TStyleFile s = ParseStyleText(text, u"/opt/styles");
  // Sheet lines are joined with "\n" and end with one. The BOM and the carriage returns are
  // dropped, and every line inside [memo] is left out.
  EXPECT_EQ(s.Sheet,
            u"QWidget { color: #eee; }\nQPushButton[flat=\"true\"] { border: none; }\n"
            u"QLabel { color: red; }\n");
  EXPECT_TRUE(s.Memo.Present);
  EXPECT_EQ(s.Memo.Foreground, 0xFFE8EAEDu);
  EXPECT_EQ(s.Memo.BackKind, TMemoBackKind::Color);
  EXPECT_EQ(s.Memo.BackColor, 0xFF202124u);
  EXPECT_TRUE(s.Problems.empty());
}

TEST(StyleFileTest, WithoutMemoBlockNothingIsSet) {
  // An empty base folder is accepted when no image is named.
  TStyleFile s = ParseStyleText(u"QWidget { color: #eee; }", u"");
  EXPECT_FALSE(s.Memo.Present);
  EXPECT_FALSE(s.Memo.Foreground.has_value());
  EXPECT_EQ(s.Memo.BackKind, TMemoBackKind::None);
  EXPECT_EQ(s.Sheet, u"QWidget { color: #eee; }\n");
}

TEST(StyleFileTest, ImageBackgroundWithRectAndInsets) {
  // image-rect takes commas or spaces between its numbers ("0, 0, 48 32"). A relative image name
  // is joined to the base folder with '/'.
  TStyleFile s = ParseStyleText(
      u"[memo]\nbackground = #101010\nbackground-image = 纸.png\nimage-rect = 0, 0, 48 32\n"
      u"image-insets = 8 6 8 6\n",
      u"/opt/styles");
  EXPECT_EQ(s.Memo.BackKind, TMemoBackKind::Image);  // the image wins over the colour
  EXPECT_EQ(s.Memo.BackImage, u"/opt/styles/纸.png");
  EXPECT_TRUE(s.Memo.HasImageRect);
  EXPECT_EQ(s.Memo.ImageW, 48);
  EXPECT_EQ(s.Memo.ImageH, 32);
  EXPECT_EQ(s.Memo.InsetLeft, 8);
  EXPECT_EQ(s.Memo.InsetTop, 6);
  EXPECT_EQ(s.Memo.InsetRight, 8);
  EXPECT_EQ(s.Memo.InsetBottom, 6);
  EXPECT_TRUE(s.Problems.empty());

  // An absolute image path is kept as written, without the base folder.
  TStyleFile absolute = ParseStyleText(u"[memo]\nbackground-image=/img/a.png", u"/opt/styles");
  EXPECT_EQ(absolute.Memo.BackImage, u"/img/a.png");
}

TEST(StyleFileTest, BadMemoLinesAreListedAndIgnored) {
  TStyleFile s = ParseStyleText(
      u"[memo]\n"
      u"foreground = white\n"            // 2: not a colour → black text
      u"background = #zz\n"              // 3
      u"image-insets = 1 2 3\n"          // 4: too few
      u"image-insets = 1 2 3 99999\n"    // 5: beyond the limit
      u"image-rect = 0 0 0 10\n"         // 6: empty rectangle
      u"image-rect = 0 0 -4 10\n"        // 7
      u"colour = #fff\n"                 // 8: unknown key
      u"no equals sign\n"                // 9
      u"; comment\n",
      u"");
  // Only the line numbers are compared; the message texts are free to change.
  std::vector<int> lines;
  for (const auto& p : s.Problems) lines.push_back(p.first);
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  // The block still counts as present, and every rejected value leaves its field at the default.
  EXPECT_TRUE(s.Memo.Present);
  EXPECT_FALSE(s.Memo.Foreground.has_value());
  EXPECT_EQ(s.Memo.BackKind, TMemoBackKind::None);
  EXPECT_FALSE(s.Memo.HasImageRect);
  EXPECT_EQ(s.Memo.InsetRight, 0);
}

TEST(StyleFileTest, LoadsFilesAndRefusesHugeOnes) {
  TempFolder dir;
  // The raw bytes start with a UTF-8 BOM, which must not reach the sheet text.
  dir.Write("暗.style", "\xEF\xBB\xBFQWidget{}\n[memo]\nforeground=#ccc\nbackground-image=bg.png\n");
  TStyleFile s;
  std::u16string message;
  ASSERT_TRUE(LoadStyleFile(dir.u16() + u"/暗.style", s, message));
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(s.FileName, dir.u16() + u"/暗.style");
  EXPECT_EQ(s.Sheet, u"QWidget{}\n");
  EXPECT_EQ(s.Memo.Foreground, 0xFFCCCCCCu);
  EXPECT_EQ(s.Memo.BackImage, dir.u16() + u"/bg.png");

  EXPECT_FALSE(LoadStyleFile(dir.u16() + u"/none.style", s, message));
  EXPECT_NE(message.find(u"无法读取配色文件"), std::u16string::npos);

  // One byte over kStyleFileCap is enough to be refused.
  dir.Write("big.style", std::string(kStyleFileCap + 1, 'x'));
  EXPECT_FALSE(LoadStyleFile(dir.u16() + u"/big.style", s, message));
  EXPECT_NE(message.find(u"配色文件过大"), std::u16string::npos);
}

TEST(StyleFileTest, ListsStylesByNameEarlierFoldersFirst) {
  TempFolder a, b;
  a.Write("默认.style", "");
  a.Write("b.style", "");
  a.Write("notes.txt", "");
  // A bare ".style" with no stem and a folder named "dir.style" are skipped. So are notes.txt and
  // the missing folder.
  a.Write(".style", "");  // no name
  a.Mkdir("dir.style");
  b.Write("b.style", "");
  b.Write("a.STYLE", "");
  auto list = ListStyleFiles({a.u16(), a.u16() + u"/missing", b.u16()});
  std::vector<std::u16string> names, paths;
  for (const auto& e : list) names.push_back(e.Name), paths.push_back(e.FullPath);
  // Within a folder, names come in sorted order, then later folders add only names not seen yet.
  // The extension matches without regard to case, which is how "a.STYLE" is listed.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"b.style", u"默认.style", u"a.STYLE"}));
  EXPECT_EQ(paths[0], a.u16() + u"/b.style");
  EXPECT_EQ(paths[2], b.u16() + u"/a.STYLE");

  // The first folder holding the name wins. Names with path parts, folders and the empty name give
  // an empty result.
  EXPECT_EQ(FindStyleFile({a.u16(), b.u16()}, u"a.STYLE"), b.u16() + u"/a.STYLE");
  EXPECT_EQ(FindStyleFile({a.u16(), b.u16()}, u"b.style"), a.u16() + u"/b.style");
  EXPECT_EQ(FindStyleFile({a.u16()}, u"../b.style"), u"");
  EXPECT_EQ(FindStyleFile({a.u16()}, u"dir.style"), u"");
  EXPECT_EQ(FindStyleFile({a.u16()}, u""), u"");
}

// The schemes that ship with the program parse without complaint.
TEST(StyleFileTest, ShippedStylesAreClean) {
  // KESTRANE_SOURCE_DIR is a build-time macro pointing at the source tree.
  auto list = ListStyleFiles({Utf8ToU16(KESTRANE_SOURCE_DIR "/styles")});
  ASSERT_GE(list.size(), 2u);
  bool hasDefault = false;
  for (const auto& e : list) {
    SCOPED_TRACE(U16ToUtf8(e.Name));
    // The shipped set must include the scheme named kDefaultStyleName.
    hasDefault |= e.Name == kDefaultStyleName;
    TStyleFile s;
    std::u16string message;
    ASSERT_TRUE(LoadStyleFile(e.FullPath, s, message));
    EXPECT_TRUE(s.Problems.empty());
    EXPECT_TRUE(s.Memo.Present);
    EXPECT_TRUE(s.Memo.Foreground.has_value());
    EXPECT_NE(s.Memo.BackKind, TMemoBackKind::None);
    if (s.Memo.BackKind == TMemoBackKind::Image) {
      EXPECT_TRUE(FileExists(s.Memo.BackImage));
    }
    EXPECT_FALSE(s.Sheet.empty());
  }
  EXPECT_TRUE(hasDefault);
}

}  // namespace
}  // namespace kestrane
