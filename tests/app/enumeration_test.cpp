/*
 * Tests for turning the file-name box into a wildcard mask, matching names against it, building
 * extension lists, splitting and pruning search paths, checking a run's input in a fixed order,
 * and walking a folder or a cached path list through the enumeration context's filters. The walk
 * tests share one fixture tree in which each file exercises one filter.
 */
#include "app/enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/config_manager.h"
#include "app/run_input.h"
#include "test_support.h"

namespace kestrane {
namespace {

TEST(FileMask, FromTheNameBox) {
  struct Case { const char16_t* text; const char16_t* mask; };
  // A leading slash anchors the mask at the start of the name and a trailing one at the end;
  // otherwise the trimmed text is wrapped in stars, and wildcards inside it are kept.
  const Case cases[] = {{u"", u"*"},         {u"abc", u"*abc*"}, {u"/abc", u"abc*"},
                        {u"abc/", u"*abc"},  {u"/abc/", u"abc"}, {u"*.txt", u"*.txt*"},
                        {u"a?c", u"*a?c*"},  {u"  x  ", u"*x*"}};
  for (const auto& c : cases) {
    std::u16string mask;
    ASSERT_TRUE(BuildFileMask(c.text, mask));
    EXPECT_EQ(mask, c.mask);
  }
  std::u16string mask;
  for (const char16_t* bad : {u"a:b", u"a|b", u"a\"b", u"a<b", u"a>b", u"a\\b"})
    EXPECT_FALSE(BuildFileMask(bad, mask));
}

TEST(FileMask, Wildcards) {
  EXPECT_TRUE(MatchesMask(u"a.txt.bak", u"*.txt*"));
  EXPECT_TRUE(MatchesMask(u"Report.DOC", u"*report*"));
  EXPECT_TRUE(MatchesMask(u"abc.txt", u"a?c*"));
  EXPECT_FALSE(MatchesMask(u"xabc", u"abc*"));
  // A name with no dot still matches a star-dot-star mask.
  EXPECT_TRUE(MatchesMask(u"noext", u"*.*"));
}

TEST(ExtList, CustomTypes) {
  std::u16string text;
  AppendCustomExts(text, u"log,ini");
  EXPECT_EQ(text, u".LOG,.INI,");
  text.clear();
  AppendCustomExts(text, u"tar.gz");
  // Dots inside a custom type are dropped, so tar.gz becomes one extension, not two.
  EXPECT_EQ(text, u".TARGZ,");
  text.clear();
  AppendCustomExts(text, u"log; ini");
  // The semicolon splits like a comma and the space after it stays in the second type; the
  // trailing comma is cut off before splitting.
  EXPECT_EQ(FillExtList(text.substr(0, text.size() - 1)),
            (std::vector<std::u16string>{u".LOG", u". INI"}));

  auto config = TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".PDF", true);
  config->SetFileTypeEnabled(u".doc", true);
  config->SetFileTypeEnabled(u".custom", true);
  config->CustomExt = u"log";
  // The custom entry contributes CustomExt, not its own name; PDF was enabled before DOC yet comes
  // after it, and the list has no trailing comma.
  EXPECT_EQ(BuildExtList(*config), u".DOC,.PDF,.LOG");
}

TEST(Paths, SplitAndNested) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(SplitPaths(u"/a;/b"), (V{u"/a", u"/b"}));
  EXPECT_EQ(SplitPaths(u"/a;"), (V{u"/a", u""}));
  EXPECT_EQ(SplitPaths(u"\"/x;y\";/b"), (V{u"/x;y", u"/b"}));
  V paths{u"/d/a/b", u"/d/a", u"/d/work2", u"/d/work", u"/d/a"};
  RemoveNestedPaths(paths);
  // Only /d/a/b goes, being inside /d/a; /d/work2 shares text with /d/work but is not inside it,
  // and the duplicate /d/a stays.
  EXPECT_EQ(paths, (V{u"/d/a", u"/d/work2", u"/d/work", u"/d/a"}));
}

TEST(RunInput, ChecksInOrder) {
  test::TempDir dir;
  TRunInput in;
  // Each step clears only the check that failed last, so the messages fix the order: text, regular
  // expression, path, file type, folder existence, file name.
  EXPECT_EQ(CheckRunInput(in).Message, u"没有输入要查找的文本！");
  in.FindText = u"a(";
  in.UseRegex = true;
  EXPECT_EQ(CheckRunInput(in).Message, u"正则表达式输入错误！请检查");
  in.FindText = u" 甲，乙 ";
  in.UseRegex = false;
  auto r = CheckRunInput(in);
  EXPECT_EQ(r.Message, u"没有搜索路径！");
  // Even when a later check fails, the result holds the trimmed text with its full-width comma
  // turned into an ASCII one.
  EXPECT_EQ(r.FindText, u"甲,乙");
  in.PathText = dir.u16();
  EXPECT_EQ(CheckRunInput(in).Message, u"没有勾选文件类型！");
  in.AnyFileTypeChecked = true;
  in.PathText = dir.u16() + u";";
  // The trailing semicolon adds an empty path, which fails the existence check.
  EXPECT_EQ(CheckRunInput(in).Message, u"目录不存在！\r\n");
  in.PathText = dir.u16();
  in.FileNameText = u"a|b";
  EXPECT_EQ(CheckRunInput(in).Message, u"文件名中不能包含“ \\:\"<>| ”等字符");
  in.FileNameText = u" /abc ";
  r = CheckRunInput(in);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Mask, u"abc*");
  EXPECT_EQ(r.FileNameText, u"/abc");
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("a.txt", "x");
    dir.Write("~$lock.txt", "x");
    dir.Write(".hidden.txt", "x");
    dir.Write("b.pdf", "x");
    dir.Write("sub/c.TXT", "x");
    dir.Write("sub/deep/d.txt", std::string(10240, 'x'));
    dir.Write("skip/e.txt", "x");
    ctx.ExtList = {u".TXT"};
  }
  std::vector<std::u16string> Names() {
    std::vector<Tfileinfo> files;
    WalkDirectory(ctx, dir.u16(), files);
    std::vector<std::u16string> names;
    for (auto& f : files) names.push_back(f.Path.substr(dir.u16().size() + 1));
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir;
  TEnumerationContext ctx;
};

TEST_F(WalkTest, FiltersAndExclusions) {
  using V = std::vector<std::u16string>;
  // The lock file, the hidden file and the PDF stay out by default, while c.TXT passes the .TXT
  // list despite its case.
  EXPECT_EQ(Names(), (V{u"a.txt", u"skip/e.txt", u"sub/c.TXT", u"sub/deep/d.txt"}));
  ctx.Excluded = {dir.u16() + u"/skip/"};  // a trailing separator still matches
  EXPECT_EQ(Names(), (V{u"a.txt", u"sub/c.TXT", u"sub/deep/d.txt"}));
  ctx.FindChildDir = false;
  EXPECT_EQ(Names(), (V{u"a.txt"}));
  ctx.Filters.SkipHiddenFiles = false;
  ctx.Mask = u"*.t*";
  // The lock file stays out even with hidden files allowed and a mask it would match.
  EXPECT_EQ(Names(), (V{u".hidden.txt", u"a.txt"}));
}

TEST_F(WalkTest, SizeFilterBounds) {
  ctx.Filters.SizeFilterOn = true;
  ctx.Filters.SizeFilterKind = 2;
  ctx.Filters.MinSizeBytes = 10240;
  ctx.Filters.MaxSizeBytes = 1000 * 1024;
  // Only the 10240-byte file passes, so the lower bound is inclusive.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"sub/deep/d.txt"}));
}

TEST_F(WalkTest, CacheSearchUsesACopyOfTheExclusions) {
  std::vector<std::u16string> cached;
  for (auto n : {"/a.txt", "/sub/c.TXT", "/skip/e.txt", "/gone.txt", "/b.pdf"})
    cached.push_back(dir.u16() + Utf8ToU16(n));
  ctx.Excluded = {dir.u16() + u"/skip"};
  std::vector<Tfileinfo> files;
  SearchFileCache(ctx, cached, {dir.u16()}, files);
  // The excluded path, the one that does not exist and the PDF are dropped, leaving a.txt and
  // sub/c.TXT.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(ctx.Excluded[0], dir.u16() + u"/skip");
  files.clear();
  ctx.FindChildDir = false;
  SearchFileCache(ctx, cached, {dir.u16()}, files);
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(WalkTest, StopEndsTheWalk) {
  std::atomic<bool> stop{true};
  ctx.Stop = &stop;
  // A stop flag set before the walk yields no files.
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace kestrane
