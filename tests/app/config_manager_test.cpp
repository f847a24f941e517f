/*
 * Tests TConfigManager through its files and its in-memory form: the defaults when no file exists,
 * how each section of an existing file is read, a save and reload that must keep every character,
 * the path and find histories, a file of binary bytes that is moved aside while defaults apply,
 * and a save into a folder that does not exist.
 */
#include "app/config_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/file_facts.h"
#include "test_support.h"

namespace kestrane {
namespace {

TEST(Config, DefaultsWithoutFile) {
  test::TempDir dir;
  TConfigManager c(dir.u16() + u"/k.ini");
  EXPECT_EQ(c.FindText, u"成功");
  EXPECT_TRUE(c.UseRegex && c.UseMultiThread && c.UseCache && c.NotUseHideFile && c.FindChileDir);
  EXPECT_FALSE(c.GetFileTypeEnabled(u".pdf"));
  // The defaults hold 13 file types, and .pdf is not enabled among them.
  EXPECT_EQ(c.DefaultFileTypes().size(), 13u);
  EXPECT_EQ(c.Style, u"默认.style");
}

TEST(Config, ReadsTheFileAsWritten) {
  test::TempDir dir;
  // Key order, spacing and case are tested together: path1 comes before path0 and the history
  // keeps that order, " .PDF " is found as .pdf, a key left empty is passed over, and "abc" still
  // reads as true.
  auto file = dir.Write("k.ini",
                        "[PATH_HISTORY]\npath1=/second\npath0=/first\n"
                        "[DEFAULT_FILETYPE]\n .PDF =1\n.doc=0\n=1\n"
                        "[OTHER]\nuses_regex=abc\nmax_thread_count=300\nfind_text=\n"
                        "[PATH_EXCLUDE]\npath0=/x\n");
  TConfigManager c(file);
  EXPECT_EQ(c.PathHistory(), (std::vector<std::u16string>{u"/second", u"/first"}));
  EXPECT_TRUE(c.GetFileTypeEnabled(u".pdf"));
  EXPECT_FALSE(c.GetFileTypeEnabled(u".txt"));
  EXPECT_TRUE(c.UseRegex);
  // A count of 300 in the file comes back as 44.
  EXPECT_EQ(c.MaxThreadCount, 44);
  EXPECT_EQ(c.FindText, u"");
  EXPECT_EQ(c.GetExcludePathCount(), 1);
  // Loading a file does not mark the settings as changed.
  EXPECT_FALSE(c.Modified());
}

TEST(Config, SaveAndReloadKeepsEveryCharacter) {
  test::TempDir dir;
  auto file = dir.u16() + u"/k.ini";
  {
    TConfigManager c(file);
    // A character outside the 16-bit range and a comma inside one entry must both come back
    // unchanged.
    c.AddPathHistory(u"/数据/Ünïcode 😀");
    c.AddFindHistory(u"a,b");
    c.SetFileTypeEnabled(u".TXT", true);
    c.GetExcludePathList().push_back(u"/tmp/x");
    c.CustomExt = u"log";
    c.MaxThreadCount = 8;
    c.UseCache = false;
    c.SaveConfig();
    // A successful save clears the changed mark.
    EXPECT_FALSE(c.Modified());
  }
  TConfigManager r(file);
  EXPECT_EQ(r.GetPathHistory(0), u"/数据/Ünïcode 😀");
  EXPECT_EQ(r.GetFindHistory(0), u"a,b");
  EXPECT_TRUE(r.GetFileTypeEnabled(u".txt"));
  EXPECT_EQ(r.GetExcludePathList(), std::vector<std::u16string>{u"/tmp/x"});
  EXPECT_EQ(r.CustomExt, u"log");
  EXPECT_EQ(r.MaxThreadCount, 8);
  EXPECT_FALSE(r.UseCache);
}

TEST(Config, HistoriesAndFlags) {
  auto c = TConfigManager::InMemory();
  EXPECT_EQ(c->AddPathHistory(u"/A"), 0);
  // Lookups ignore case, so "/a" finds the "/A" added just before; index 5 is out of range and
  // removes nothing.
  EXPECT_EQ(c->IndexOfPathHistory(u"/a"), 0);
  c->RemovePathHistory(5);
  EXPECT_EQ(c->GetPathHistoryCount(), 1);
  EXPECT_EQ(c->GetPathHistory(3), u"");
  c->ClearFindHistory();
  c->AddFindHistory(u"x");
  c->ClearFindHistory();
  EXPECT_EQ(c->GetFindHistoryCount(), 0);
}

TEST(Config, GarbageFileIsKeptAsideAndDefaultsApply) {
  test::TempDir dir;
  // These are 13 bytes with NULs inside them; the constructor throws, and OpenForStartup catches
  // that, reports the message, falls back to defaults and leaves the file at its name plus ".bad".
  std::string garbage("\x00\x01\xFF[OTHER\x00junk", 13);
  auto file = dir.Write("k.ini", garbage);
  EXPECT_THROW(TConfigManager c(file), EConfigError);
  std::u16string message;
  auto c = TConfigManager::OpenForStartup(file, message);
  // The detail is in the program's language too.
  EXPECT_EQ(message, u"加载配置文件失败: 不是配置文件（含有二进制数据）");
  EXPECT_EQ(c->FindText, u"成功");
  EXPECT_TRUE(FileExists(file + u".bad"));
}

TEST(Config, FailedSaveReportsAndKeepsState) {
  test::TempDir dir;
  // The folder is never made, so the save must fail, and the history added before it still counts
  // as unsaved.
  TConfigManager c(dir.u16() + u"/missing-folder/k.ini");
  c.AddPathHistory(u"/x");
  try {
    c.SaveConfig();
    FAIL();
  } catch (const EConfigError& e) {
    EXPECT_EQ(e.Message().rfind(u"保存配置文件失败: ", 0), 0u);
  }
  EXPECT_TRUE(c.Modified());
}

}  // namespace
}  // namespace kestrane
