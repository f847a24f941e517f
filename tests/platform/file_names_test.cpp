// File names are bytes: every name converts to the program's text and back
// unchanged, shows with U+FFFD where it is not UTF-8, and survives the text
// files the program writes.
#include <gtest/gtest.h>

#include "platform/file_facts.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kestrane;

namespace {

// Names as disks from other systems hold them.
const char* const kNames[] = {
    "plain.txt",
    "\xE4\xB8\xAD\xE6\x96\x87.txt",          // UTF-8
    "\xD6\xD0\xCE\xC4.txt",                  // GBK
    "caf\xE9.txt",                           // Latin-1
    "cut\xE4\xB8",                           // a sequence cut short
    "\xC0\xAF overlong",                     // an overlong '/'
    "\xED\xA0\x80 surrogate",                // an encoded surrogate
    "\xF0\x90\x82\x80\xFF",                  // U+10080 (its low half looks escaped), then a bad byte
    "\xF5\xFE\xFF",                          // never in UTF-8
    "%25 and % in a name \xE9",              // the escape character itself
    "%leading",                              // UTF-8 but starting with the mark
};

}  // namespace

TEST(FileNames, BytesRoundTripThroughTheProgramsText) {
  for (const char* name : kNames) {
    const std::string bytes = std::string("/d/") + name;
    const std::u16string path = FromNativePath(bytes);
    EXPECT_EQ(ToNativePath(path), bytes) << name;
    EXPECT_EQ(IsValidUtf8(bytes), !HasEscapedBytes(path)) << name;
    // The text form is UTF-8 and reads back to the same bytes, in both forms.
    const std::string text = NativePathToText(bytes);
    EXPECT_TRUE(IsValidUtf8(text)) << name;
    EXPECT_EQ(NativePathFromText(text), bytes) << name;
    EXPECT_EQ(PathFromText(PathToText(path)), path) << name;
    EXPECT_EQ(U16ToUtf8(PathToText(path)), text) << name;
    EXPECT_FALSE(HasEscapedBytes(PathForDisplay(path))) << name;
  }
  // Every byte that is not UTF-8 is one unit of its own.
  EXPECT_EQ(FromNativePath("caf\xE9.txt"), u"caf\xDCE9.txt");
  EXPECT_EQ(FromNativePath("\xD6\xD0"), u"\xDCD6\xDCD0");
  EXPECT_EQ(PathForDisplay(u"caf\xDCE9.txt"), u"caf\uFFFD.txt");
  EXPECT_EQ(PathForDisplay(FromNativePath("\xF0\x90\x82\x80")), u"\U00010080");
  // Lone surrogates that stand for no byte still encode as U+FFFD.
  EXPECT_EQ(ToNativePath(u"a\xD800"), "a\xEF\xBF\xBD");
  // Text written before: any UTF-8 path that does not start with '%' is itself.
  EXPECT_EQ(NativePathToText("/home/用户/a%20b.txt"), "/home/用户/a%20b.txt");
  EXPECT_EQ(NativePathFromText("/home/用户/a%20b.txt"), "/home/用户/a%20b.txt");
  EXPECT_EQ(NativePathToText("/x/caf\xE9%.txt"), "%/x/caf%E9%25.txt");
  EXPECT_EQ(PathFromText(u"/x/a%E9"), u"/x/a%E9");
}

TEST(FileNames, NamesThatAreNotUtf8AreListedAndRead) {
  test::TempDir dir;
  const std::u16string gbk = dir.Write("\xD6\xD0\xCE\xC4.txt", "gbk name");
  const std::u16string latin = dir.Write("sub\xE9/caf\xE9.txt", "latin name");
  std::vector<std::u16string> names;
  EXPECT_TRUE(ListDirectory(dir.u16(), [&](const DirEntry& e) {
    if (e.Name != u"." && e.Name != u"..") names.push_back(e.Name);
    return true;
  }));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"sub\xDCE9", u"\xDCD6\xDCD0\xDCCE\xDCC4.txt"}));
  EXPECT_TRUE(DirectoryExists(dir.u16() + u"/sub\xDCE9"));
  for (const auto& [path, content] : {std::pair{gbk, "gbk name"}, std::pair{latin, "latin name"}}) {
    EXPECT_TRUE(FileExists(path));
    FileFacts facts;
    ASSERT_TRUE(GetFileFacts(path, facts));
    EXPECT_EQ(facts.Size, static_cast<int64_t>(std::string(content).size()));
    std::string bytes;
    ASSERT_EQ(ReadWholeFile(path, bytes, 1024), ReadStatus::Ok);
    EXPECT_EQ(bytes, content);
  }
}
