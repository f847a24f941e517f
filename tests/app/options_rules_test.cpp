/*
 * Tests the options rules against a temporary directory and an in-memory config. The cases cover
 * comparing cache type lists, parsing typed type answers, excluded and trash folders, and the
 * thread-count range. ApplyOptions must keep the file cache when the type list is the same
 * multiset, and drop both the cache and its file when it is not. The context-menu cases install
 * three files under a given home, replace them, remove them, and fail on a home whose folders
 * cannot be made.
 */
#include "app/options_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

using V = std::vector<std::u16string>;

// The file is read in binary so line ends compare byte for byte.
std::string ReadText(const std::u16string& path) {
  std::ifstream in(U16ToUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Order is ignored but counts are not: {.doc,.doc} differs from {.doc,.pdf}, and {.doc} differs
// from {.doc,.doc}.
TEST(OptionsRules, SameSetOfCacheTypes) {
  struct Case {
    V a, b;
    bool same;
  } cases[] = {
      {{u".DOC", u".pdf"}, {u".pdf", u".doc"}, true},
      {{u".doc", u".doc"}, {u".doc", u".pdf"}, false},
      {{u".doc", u".pdf"}, {u".doc", u".doc"}, false},
      {{u".doc"}, {u".doc", u".doc"}, false},
      {{}, {}, true},
      {{u".ÄB"}, {u".äb"}, false},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(SameStringMultiset(c.a, c.b), c.same) << U16ToUtf8(c.a.empty() ? u"" : c.a[0]);
}

TEST(OptionsRules, TypeAnswers) {
  EXPECT_EQ(ParseTypeAnswer(u"log, ini"), (V{u".log", u".ini"}));
  // Commas and tabs split, empty items are dropped, quotes keep a space, and each item gets a
  // leading dot: ".pas,,\"a b\",c\td," gives .pas, .a b, .c, .d.
  EXPECT_EQ(ParseTypeAnswer(u".pas,,\"a b\",c\td,"), (V{u".pas", u".a b", u".c", u".d"}));
  EXPECT_TRUE(ParseTypeAnswer(u" , ,").empty());
  V list;
  EXPECT_TRUE(AddTypes(list, ParseTypeAnswer(u"log, ini")));
  // ".LOG" equals ".log" when case is ignored, so nothing is added, the result is false and the
  // list stays as it was.
  EXPECT_FALSE(AddTypes(list, ParseTypeAnswer(u".LOG")));
  EXPECT_EQ(list, (V{u".log", u".ini"}));
  AddMainTypes(list);
  // The two typed types plus the 12 built-in ones, the first of which, .doc, lands at index 2.
  EXPECT_EQ(list.size(), 14u);
  EXPECT_EQ(list[2], u".doc");
}

TEST(OptionsRules, FoldersAndThreadCount) {
  V list{u"/a"};
  EXPECT_FALSE(AddExcludedFolder(list, u"/a"));
  // The comparison is case-sensitive, so "/A" counts as a new folder.
  EXPECT_TRUE(AddExcludedFolder(list, u"/A"));
  EXPECT_EQ(SystemFolders().front(), u"/proc");

  test::TempDir dir;
  std::string uid = std::to_string(getuid());
  dir.Mkdir("d1/.Trash-" + uid);
  dir.Mkdir("d2/.Trash");
  dir.Mkdir("d3");
  V trash = TrashFolders({dir.u16() + u"/d1", dir.u16() + u"/d2", dir.u16() + u"/d3"});
  // Only the last two entries come from the given drives: d1 has .Trash-<uid>, d2 has .Trash, and
  // d3, which has neither, adds nothing.
  V drivesTrash(trash.end() - 2, trash.end());
  EXPECT_EQ(drivesTrash, (V{dir.u16() + u"/d1/.Trash-" + ToU16(uid), dir.u16() + u"/d2/.Trash"}));

  int n = -1;
  EXPECT_TRUE(ThreadCountInRange(0, n));
  EXPECT_EQ(n, 0);
  // 64.9 truncates to 64, the top of the accepted 0 to 64 range; 65, -1 and 1e300 fall outside it.
  EXPECT_TRUE(ThreadCountInRange(64.9, n));
  EXPECT_EQ(n, 64);
  EXPECT_FALSE(ThreadCountInRange(65, n));
  EXPECT_FALSE(ThreadCountInRange(-1, n));
  EXPECT_FALSE(ThreadCountInRange(1e300, n));
}

TEST(OptionsRules, ChangedTypesDiscardTheCache) {
  test::TempDir dir;
  std::u16string failure;
  std::u16string file = dir.u16() + u"/CacheFiles.lst";
  auto config = TConfigManager::InMemory();
  config->GetCacheFileExtList() = {u".DOC", u".pdf"};
  TFileCache::TOptions opt;
  opt.CacheFile = file;
  opt.ListDrives = [] { return V{u"/"}; };
  TFileCache cache(opt);
  // Writes and loads a one-entry cache list so that the cache is ready before each ApplyOptions.
  auto reload = [&] {
    ASSERT_TRUE(SaveFileCache(V{u"/x.doc"}, file, failure));
    std::u16string message, hint;
    cache.LoadAtStartup(message, hint);
    ASSERT_TRUE(cache.IsReady());
  };
  reload();

  std::u16string error;
  V types{u".pdf", u".doc"};
  EXPECT_TRUE(ApplyOptions(*config, false, {u"/ex"}, types, &cache, error));
  EXPECT_TRUE(cache.IsReady());
  EXPECT_TRUE(std::filesystem::exists(U16ToUtf8(file)));
  // {.pdf,.doc} is the same multiset as {.DOC,.pdf} under ASCII folding, so the cache, its file
  // and the stored list are all left as they were.
  EXPECT_EQ(config->GetCacheFileExtList(), (V{u".DOC", u".pdf"}));
  EXPECT_EQ(config->GetExcludePathList(), V{u"/ex"});
  EXPECT_FALSE(config->NotUseHideFile);

  types = {u".doc", u".doc"};
  config->GetCacheFileExtList() = {u".doc", u".pdf"};
  // {.doc,.doc} differs from {.doc,.pdf} by count, so the cache is dropped and its file deleted,
  // and the list is stored as given, duplicates included.
  EXPECT_TRUE(ApplyOptions(*config, true, {}, types, &cache, error));
  EXPECT_FALSE(cache.IsReady());
  EXPECT_FALSE(std::filesystem::exists(U16ToUtf8(file)));
  EXPECT_EQ(config->GetCacheFileExtList(), (V{u".doc", u".doc"}));

  // An empty list stores the 12 built-in types.
  reload();
  types.clear();
  EXPECT_TRUE(ApplyOptions(*config, true, {}, types, &cache, error));
  EXPECT_EQ(config->GetCacheFileExtList().size(), 12u);
  EXPECT_FALSE(cache.IsReady());
}

TEST(ContextMenu, FilesWrittenAndRemovedInTheHome) {
  test::TempDir home;
  std::u16string message;
  // The space and the $ test quoting: in the written Exec line the path is quoted and the $ has
  // two backslashes before it.
  const std::u16string program = u"/opt/my apps/kestrane$1";
  ASSERT_TRUE(InstallContextMenu(home.u16(), program, message));
  EXPECT_EQ(message, u"添加到右键菜单成功。");
  auto files = ContextMenuFiles(home.u16());
  ASSERT_EQ(files.size(), 3u);
  std::string kde = ReadText(files[0]);
  EXPECT_NE(kde.find("MimeType=inode/directory;"), std::string::npos);
  EXPECT_NE(kde.find("Name=用“Kestrane”搜索\n"), std::string::npos);
  EXPECT_NE(kde.find("Exec=\"/opt/my apps/kestrane\\\\$1\" %f\n"), std::string::npos) << kde;
  // The first file must be executable by its owner.
  struct stat st {};
  ASSERT_EQ(stat(U16ToUtf8(files[0]).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_NE(ReadText(files[1]).find("Targets=Context;"), std::string::npos);
  EXPECT_NE(ReadText(files[2]).find("Targets=Location;"), std::string::npos);
  // Installing again replaces the entries.
  ASSERT_TRUE(InstallContextMenu(home.u16(), u"/bin/k", message));
  EXPECT_NE(ReadText(files[1]).find("Exec=\"/bin/k\" %f"), std::string::npos);

  ASSERT_TRUE(RemoveContextMenu(home.u16(), message));
  EXPECT_EQ(message, u"解除成功。");
  for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(U16ToUtf8(f)));
  // Removing when no files exist still succeeds.
  EXPECT_TRUE(RemoveContextMenu(home.u16(), message));

  // A home where the folders cannot be made.
  std::u16string blocked = home.Write("file-not-folder", "x");
  EXPECT_FALSE(InstallContextMenu(blocked, program, message));
  EXPECT_EQ(message.rfind(u"添加到右键菜单失败，试试用管理员权限运行本程序。\r\n", 0), 0u);
  EXPECT_GT(message.size(), 30u);
}

}  // namespace
}  // namespace kestrane
