// The zip layer lives in platform/, but is tested here: only the extract
// test program links libzip.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include "zip_test_util.h"

namespace kestrane {
namespace {

using ziptest::BuildZip;
using ziptest::Entry;

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesByNameAndIndex) {
  std::vector<Entry> entries = {{"a.txt", "stored text", false}, {"dir/B.xml", std::string(5000, 'x') + "中文"}};
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip(entries)));
  ASSERT_EQ(zip.EntryCount(), 2u);
  EXPECT_EQ(zip.EntryName(1), "dir/B.xml");
  EXPECT_EQ(zip.DeclaredSize(1), 5006u);

  std::string bytes;
  ASSERT_TRUE(zip.Read(std::string_view("a.txt"), bytes));
  EXPECT_EQ(bytes, "stored text");
  ASSERT_TRUE(zip.Read(size_t{1}, bytes));
  EXPECT_EQ(bytes, entries[1].Data);
  EXPECT_EQ(zip.InflatedTotal(), 11u + 5006u);
}

TEST(ZipArchive, FindsNamesExactlyOrIgnoringAsciiCase) {
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"Word/Document.XML", "1"}, {"word/document.xml", "2"}, {"文档/Ä.xml", "3"}})));
  EXPECT_EQ(zip.Find("word/document.xml"), 1u);
  EXPECT_EQ(zip.Find("WORD/DOCUMENT.xml", true), 0u);
  EXPECT_EQ(zip.Find("WORD/DOCUMENT.xml"), TZipArchive::npos);
  EXPECT_EQ(zip.Find("文档/Ä.xml"), 2u);
  // Only ASCII letters fold.
  EXPECT_EQ(zip.Find("文档/ä.xml", true), TZipArchive::npos);

  std::string bytes;
  EXPECT_FALSE(zip.Read(std::string_view("missing.xml"), bytes));
  EXPECT_EQ(zip.LastError(), ZipError::NoEntry);
  EXPECT_EQ(zip.LastErrorText(), u"zip文件中缺少 missing.xml");
}

TEST(ZipArchive, LooksUpAmongManyEntriesQuickly) {
  std::vector<Entry> entries;
  for (int i = 0; i < 20000; ++i) entries.emplace_back("OEBPS/Text/ch" + std::to_string(i) + ".xhtml", "", false);
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip(entries)));
  ASSERT_EQ(zip.EntryCount(), 20000u);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(zip.Find("OEBPS/Text/ch" + std::to_string(i) + ".xhtml"), static_cast<size_t>(i));
    ASSERT_EQ(zip.Find("oebps/text/CH" + std::to_string(i) + ".XHTML", true), static_cast<size_t>(i));
  }
}

TEST(ZipArchive, OddNamesAreListedAsStored) {
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"../../etc/passwd", "p"}, {"", "empty"}, {"a\\b.xml", "bs"}, {"dup", "1"}, {"dup", "2"}})));
  ASSERT_EQ(zip.EntryCount(), 5u);
  EXPECT_EQ(zip.EntryName(0), "../../etc/passwd");
  EXPECT_EQ(zip.EntryName(2), "a\\b.xml");
  std::string bytes;
  ASSERT_TRUE(zip.Read(std::string_view("dup"), bytes));
  EXPECT_EQ(bytes, "1");  // the first of two equal names
}

TEST(ZipArchive, EntryAboveTheCapIsRefusedBeforeInflating) {
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"big", std::string(3 << 20, '\0')}, {"small", "ok"}})));
  zip.SetLimits({1 << 20, 8 << 20});
  std::string bytes;
  EXPECT_FALSE(zip.Read(std::string_view("big"), bytes));
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
  EXPECT_EQ(zip.LastErrorText(), u"数据超出上限，文件可能已损坏");
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(zip.InflatedTotal(), 0u);
  ASSERT_TRUE(zip.Read(std::string_view("small"), bytes));
  EXPECT_EQ(bytes, "ok");
}

TEST(ZipArchive, PackageCapCountsEveryRead) {
  TZipArchive zip;
  const std::string mb(1 << 20, 'z');
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"1", mb}, {"2", mb}, {"3", mb}})));
  zip.SetLimits({2 << 20, (5 << 20) / 2});
  std::string bytes;
  EXPECT_TRUE(zip.Read(size_t{0}, bytes));
  EXPECT_TRUE(zip.Read(size_t{1}, bytes));
  // Reading the same entry again still counts: a spine that names one
  // chapter a million times must hit the cap.
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
}

TEST(ZipArchive, DefaultCapStopsARealBomb) {
  // 200 MiB of zeros deflate to about 200 KB: far above 256 times the package.
  const std::string zeros(200u << 20, '\0');
  const std::string package = BuildZip({{"word/document.xml", zeros}});
  ASSERT_LT(package.size(), 1u << 20);
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(package));
  EXPECT_EQ(zip.Limits().PackageCap, 64u << 20);
  std::string bytes;
  EXPECT_FALSE(zip.Read(std::string_view("word/document.xml"), bytes));
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
}

TEST(ZipArchive, EntryInflatingPastItsDeclaredSizeIsDamaged) {
  // The headers claim 100 bytes; the data inflates to a megabyte.
  Entry liar{"doc.xml", std::string(1 << 20, 'a')};
  liar.DeclaredSize = 100;
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({liar})));
  std::string bytes;
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_EQ(zip.LastError(), ZipError::Damaged);
  EXPECT_TRUE(bytes.empty());
}

TEST(ZipArchive, DamagedEntriesFailWithTheirName) {
  struct Case {
    const char* what;
    Entry entry;
  };
  Entry badCrc{"crc.xml", "some text"};
  badCrc.Crc = 0x12345678;
  Entry badCrcStored{"stored.xml", "some text", false};
  badCrcStored.Crc = 1;
  Entry shortSize{"short.xml", "some longer text", false};
  shortSize.DeclaredSize = 4;
  Entry encrypted{"secret.xml", "text"};
  encrypted.Flags = 0x0801;
  const std::vector<Case> cases = {
      {"CRC of a deflated entry", badCrc},
      {"CRC of a stored entry", badCrcStored},
      {"declared size below the data", shortSize},
      {"encrypted entry", encrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenMemory(BuildZip({c.entry})));
    std::string bytes;
    EXPECT_FALSE(zip.Read(size_t{0}, bytes));
    EXPECT_NE(zip.LastError(), ZipError::None);
    EXPECT_NE(zip.LastErrorText().find(Utf8ToU16(c.entry.Name)), std::u16string::npos);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ZipArchive, FailedReadsStillCountAgainstThePackageCap) {
  Entry badCrc{"crc.xml", std::string(1 << 20, 'c')};
  badCrc.Crc = 7;
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({badCrc})));
  zip.SetLimits({2 << 20, (5 << 20) / 2});
  std::string bytes;
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_EQ(zip.LastError(), ZipError::Damaged);
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
}

TEST(ZipArchive, CorruptCompressedDataIsDamaged) {
  std::string package = BuildZip({{"doc.xml", std::string(20000, 'q') + "tail"}});
  // Overwrite the middle of the deflate stream (after the 37-byte local header).
  for (size_t i = 40; i < 60; ++i) package[i] = static_cast<char>(0xFF);
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(package));
  std::string bytes;
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
  EXPECT_EQ(zip.LastError(), ZipError::Damaged);
}

TEST(ZipArchive, TruncatedOrForeignBytesAreNoZip) {
  const std::string package = BuildZip({{"a.xml", std::string(3000, 'a')}, {"b.xml", "b"}});
  const std::vector<std::string> inputs = {
      "", "plain text, not a package", package.substr(0, package.size() / 2), package.substr(0, package.size() - 10),
      std::string("PK\x03\x04", 4)};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    TZipArchive zip;
    if (zip.OpenMemory(input)) {
      EXPECT_EQ(zip.EntryCount(), 0u);  // libzip reads an empty input as an empty package
    } else {
      EXPECT_EQ(zip.LastError(), ZipError::NotZip);
      EXPECT_FALSE(zip.IsOpen());
    }
  }
}

TEST(ZipArchive, EntryDataCutOffWhileTheDirectoryStaysIsDamaged) {
  // The central directory still points past the local data that is gone.
  const std::string data(4000, 'x');
  std::string package = BuildZip({{"a.xml", data, false}});
  const std::string cut = package.substr(0, 30 + 5 + 1000) + package.substr(30 + 5 + 4000);
  TZipArchive zip;
  if (!zip.OpenMemory(cut)) return;  // rejected at open: fine too
  std::string bytes;
  EXPECT_FALSE(zip.Read(size_t{0}, bytes));
}

TEST(ZipArchive, OpensFilesAndReportsMissingOnes) {
  ziptest::Scratch dir;
  const auto path = dir.Write("包.zip", BuildZip({{"x", "y"}}));
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenFile(path));
  std::string bytes;
  ASSERT_TRUE(zip.Read(std::string_view("x"), bytes));
  EXPECT_EQ(bytes, "y");
  EXPECT_FALSE(zip.OpenFile(dir.PathOf("none.zip")));
  EXPECT_EQ(zip.LastError(), ZipError::OpenFailed);
  EXPECT_FALSE(zip.IsOpen());
}

TEST(ZipArchive, DefaultLimitsScaleWithThePackage) {
  EXPECT_EQ(DefaultZipLimits(1000).PackageCap, 64u << 20);
  EXPECT_EQ(DefaultZipLimits(1 << 20).PackageCap, 256u << 20);
  EXPECT_EQ(DefaultZipLimits(1 << 20).EntryCap, 256u << 20);
  EXPECT_EQ(DefaultZipLimits(100u << 20).PackageCap, 1024u << 20);
  EXPECT_EQ(DefaultZipLimits(100u << 20).EntryCap, 512u << 20);
}

}  // namespace
}  // namespace kestrane
