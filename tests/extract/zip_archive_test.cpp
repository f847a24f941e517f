// The zip layer lives in platform/, but is tested here: only the extract
// test program links libzip.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "lease_holder.h"
#include "platform/file_facts.h"
#include "zip_test_util.h"

namespace kestrane {
namespace {

using ziptest::BuildZip;
using ziptest::Entry;

// Entry 0 is stored (third field false) and entry 1 is deflated by default. Its declared size of
// 5006 is 5000 'x' bytes plus the two CJK characters, which take three UTF-8 bytes each.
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
  // Stored reads count towards InflatedTotal as well: the 11 bytes of "stored text" plus the 5006
  // of entry 1.
  EXPECT_EQ(zip.InflatedTotal(), 11u + 5006u);
}

// Only entries 0 and 1 differ in ASCII case. With the flag, a name that matches neither exactly,
// such as "WORD/DOCUMENT.xml", folds to both, and the first stored (index 0) wins.
TEST(ZipArchive, FindsNamesExactlyOrIgnoringAsciiCase) {
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"Word/Document.XML", "1"}, {"word/document.xml", "2"}, {"文档/Ä.xml", "3"}})));
  EXPECT_EQ(zip.Find("word/document.xml"), 1u);
  EXPECT_EQ(zip.Find("WORD/DOCUMENT.xml", true), 0u);
  // The exact name first, though a case variant is stored before it.
  EXPECT_EQ(zip.Find("word/document.xml", true), 1u);
  EXPECT_EQ(zip.Find("Word/Document.XML", true), 0u);
  // Without the flag, a case variant is not found at all.
  EXPECT_EQ(zip.Find("WORD/DOCUMENT.xml"), TZipArchive::npos);
  EXPECT_EQ(zip.Find("文档/Ä.xml"), 2u);
  // Only ASCII letters fold.
  EXPECT_EQ(zip.Find("文档/ä.xml", true), TZipArchive::npos);

  std::string bytes;
  EXPECT_FALSE(zip.Read(std::string_view("missing.xml"), bytes));
  EXPECT_EQ(zip.LastError(), ZipError::NoEntry);
  // The error text carries the missing name, so a caller can show it as it stands.
  EXPECT_EQ(zip.LastErrorText(), u"zip文件中缺少 missing.xml");
}

// No time is measured. The loop only requires each of the 20000 names to map back to its own
// index, both exactly and with ASCII case folded.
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

// Names are kept verbatim: no ".." or backslash is rewritten, the empty name counts as an entry,
// and both "dup" entries stay listed.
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
  // The tests bear out the field order: the first value caps one entry (1 MiB here) and the second
  // caps the package (8 MiB).
  zip.SetLimits({1 << 20, 8 << 20});
  std::string bytes;
  EXPECT_FALSE(zip.Read(std::string_view("big"), bytes));
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
  EXPECT_EQ(zip.LastErrorText(), u"数据超出上限，文件可能已损坏");
  EXPECT_TRUE(bytes.empty());
  // The 3 MiB entry is turned away on its declared size, so nothing is inflated or counted, and
  // the next entry still reads.
  EXPECT_EQ(zip.InflatedTotal(), 0u);
  ASSERT_TRUE(zip.Read(std::string_view("small"), bytes));
  EXPECT_EQ(bytes, "ok");
}

TEST(ZipArchive, PackageCapCountsEveryRead) {
  TZipArchive zip;
  const std::string mb(1 << 20, 'z');
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"1", mb}, {"2", mb}, {"3", mb}})));
  // Each entry holds 1 MiB and the package cap is 2.5 MiB. Two reads total 2 MiB; a third would
  // reach 3 MiB and is refused.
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
  // 64 MiB is the default package cap for a package under 1 MiB, far below the 200 MiB this entry
  // holds.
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
  // The 1 MiB is well below the default caps, so the failure is Damaged (real size above
  // declared), not BeyondLimit, and nothing is handed back.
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
  // 0x0801 keeps the UTF-8 name bit 0x0800 and sets bit 0, the zip encryption flag, though the
  // data itself is not encrypted.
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
    // Whatever the error kind, its text must name the entry, compared in UTF-16.
    EXPECT_NE(zip.LastErrorText().find(Utf8ToU16(c.entry.Name)), std::u16string::npos);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ZipArchive, FailedReadsStillCountAgainstThePackageCap) {
  Entry badCrc{"crc.xml", std::string(1 << 20, 'c')};
  badCrc.Crc = 7;
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({badCrc})));
  // The 1 MiB entry fails its CRC check, yet each failed read adds 1 MiB. The first and second
  // reads bring the total to 1 and 2 MiB; the third would reach 3 MiB, above 2.5, and so fails as
  // BeyondLimit instead.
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
  // The inputs are: empty, plain text, half a package, a package missing its last 10 bytes (inside
  // the 22-byte end record), and a bare local header signature.
  const std::vector<std::string> inputs = {
      "", "plain text, not a package", package.substr(0, package.size() / 2), package.substr(0, package.size() - 10),
      std::string("PK\x03\x04", 4)};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    TZipArchive zip;
    // Either outcome is accepted, but a success must list no entries, and a failure must be NotZip
    // and leave the archive closed.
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
  // The local header takes 30 bytes plus the 5-byte name. The first 1000 data bytes are kept and
  // the other 3000 dropped, so the directory and the end record now sit 3000 bytes before where
  // the end record says.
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
  // A failed open on an archive that was already open leaves it closed, not still reading the
  // earlier package.
  EXPECT_FALSE(zip.OpenFile(dir.PathOf("none.zip")));
  EXPECT_EQ(zip.LastError(), ZipError::OpenFailed);
  EXPECT_FALSE(zip.IsOpen());
}

// A file of no bytes is no package, also when the package would start
// where the file ends: the readers answer it as a damaged package, not as
// one of no parts.
TEST(ZipArchive, AFileOfNoBytesIsNoPackage) {
  ziptest::Scratch dir;
  const auto empty = dir.Write("empty.docx", "");
  const auto prefixOnly = dir.Write("prefix.bin", "prefix");
  TZipArchive zip;
  EXPECT_FALSE(zip.OpenFile(empty));
  EXPECT_EQ(zip.LastError(), ZipError::NotZip);
  // The offset 6 equals the file's size ("prefix"), so no bytes are left for a package.
  EXPECT_FALSE(zip.OpenFile(prefixOnly, 6));
  EXPECT_EQ(zip.LastError(), ZipError::NotZip);
  EXPECT_FALSE(zip.IsOpen());
}

// Another program's write lease on the package: the open waits for the
// holder to let go, then reads as ever.
TEST(ZipArchive, APackageUnderALeaseOpensOnceItsHolderLetsGo) {
  ziptest::Scratch dir;
  const auto path = dir.Write("leased.docx", BuildZip({{"x", "y"}}));
  test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::LetGo);
  // The test depends on the file system granting a write lease, so it is skipped where none is
  // given.
  if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
  TZipArchive zip;
  // This overload of OpenFile takes a CancelToken, here a fresh one.
  ASSERT_TRUE(zip.OpenFile(path, CancelToken::Create()));
  std::string bytes;
  ASSERT_TRUE(zip.Read(std::string_view("x"), bytes));
  EXPECT_EQ(bytes, "y");
}

// Reads an entry to its end in blocks of the given size; false on failure.
bool ReadInBlocks(TZipEntryReader& reader, size_t block, std::string& out) {
  // The output is cleared first, so one string can be reused across calls. On failure it keeps
  // whatever bytes came before the error.
  out.clear();
  std::string buffer(block, '\0');
  for (;;) {
    const int64_t n = reader.Read(buffer.data(), block);
    if (n < 0) return false;
    if (n == 0) return true;
    EXPECT_LE(static_cast<size_t>(n), block);
    out.append(buffer.data(), static_cast<size_t>(n));
  }
}

// A package inside a larger byte string, as a decrypted or embedded package is.
class StringSource : public TZipByteSource {
 public:
  explicit StringSource(std::string bytes, uint64_t failFrom = UINT64_MAX)
      : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    // The failure check comes before the end-of-data check, so a failing range fails even where it
    // lies past the end.
    if (offset + size > failFrom_) return -1;
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(size, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer);
    return static_cast<int64_t>(n);
  }

 private:
  std::string bytes_;
  uint64_t failFrom_;
};

TEST(ZipEntryReader, StreamsStoredAndDeflatedEntriesInAnyBlockSize) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "行" + std::to_string(i) + "\n";
  const std::vector<Entry> entries = {{"stored.xml", text, false}, {"deflated.xml", text}, {"empty", "", false}};
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip(entries)));
  // The block sizes run from one byte up to 1 MiB, larger than the whole text, so both block
  // boundaries and one-call reads are covered, for the empty entry too.
  for (const size_t block : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    for (const auto& e : entries) {
      SCOPED_TRACE(e.Name + " in blocks of " + std::to_string(block));
      TZipEntryReader reader;
      ASSERT_TRUE(zip.OpenEntry(e.Name, reader));
      EXPECT_EQ(reader.DeclaredSize(), e.Data.size());
      std::string got;
      ASSERT_TRUE(ReadInBlocks(reader, block, got));
      EXPECT_EQ(got, e.Data);
      EXPECT_EQ(reader.Position(), e.Data.size());
      char c;
      EXPECT_EQ(reader.Read(&c, 1), 0);  // stays at the end
    }
  }
  TZipEntryReader reader;
  EXPECT_FALSE(zip.OpenEntry("missing", reader));
  EXPECT_EQ(zip.LastErrorText(), u"zip文件中缺少 missing");
  // A failed OpenEntry leaves the reader closed and puts the error on the archive.
  EXPECT_FALSE(reader.IsOpen());
}

TEST(ZipEntryReader, CapsHoldWhileStreaming) {
  const std::string mb(1 << 20, 'z');
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"1", mb}, {"2", mb}, {"big", std::string(3 << 20, 'b')}})));
  // Entry cap 2 MiB, package cap 1.5 MiB.
  zip.SetLimits({2 << 20, (3 << 20) / 2});

  TZipEntryReader big;
  EXPECT_FALSE(zip.OpenEntry("big", big));  // declared above the entry cap: refused before inflating
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
  EXPECT_EQ(zip.InflatedTotal(), 0u);

  // Two entries read side by side share the package cap as their bytes come.
  TZipEntryReader first, second;
  ASSERT_TRUE(zip.OpenEntry("1", first));
  ASSERT_TRUE(zip.OpenEntry("2", second));
  std::string block(256 << 10, '\0');
  int64_t n = 0;
  // The second reader takes 256 KiB blocks and stops after three, at 768 KiB. The first reader's 1
  // MiB would then bring the shared total to 1792 KiB, past the 1536 KiB cap, so it must fail part
  // way.
  while ((n = second.Read(block.data(), block.size())) > 0 && second.Position() < (3u << 20) / 4) {
  }
  // A positive n shows the loop stopped on the position, not at an error or the end.
  ASSERT_GT(n, 0);
  std::string got;
  EXPECT_FALSE(ReadInBlocks(first, block.size(), got));
  EXPECT_EQ(first.LastError(), ZipError::BeyondLimit);
  EXPECT_EQ(first.LastErrorText(), u"数据超出上限，文件可能已损坏");
  EXPECT_EQ(zip.LastError(), ZipError::BeyondLimit);
  // The error is set on the failing reader and on the archive, and the shared total never passes
  // the cap.
  EXPECT_LE(zip.InflatedTotal(), (3u << 20) / 2);
  EXPECT_EQ(first.Read(block.data(), 1), -1);  // a failed reader stays failed
}

TEST(ZipEntryReader, DamageShowsAtTheEndOfTheStream) {
  Entry badCrc{"crc.xml", std::string(100000, 'c')};
  badCrc.Crc = 7;
  Entry liar{"liar.xml", std::string(1 << 20, 'a')};
  liar.DeclaredSize = 100;
  Entry shortSize{"short.xml", "some longer text", false};
  shortSize.DeclaredSize = 4;
  for (const Entry& e : {badCrc, liar, shortSize}) {
    SCOPED_TRACE(e.Name);
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenMemory(BuildZip({e})));
    TZipEntryReader reader;
    ASSERT_TRUE(zip.OpenEntry(size_t{0}, reader));
    std::string got;
    EXPECT_FALSE(ReadInBlocks(reader, 4096, got));
    EXPECT_EQ(reader.LastError(), ZipError::Damaged);
    EXPECT_EQ(reader.LastErrorText(), u"zip数据已损坏: " + Utf8ToU16(e.Name));
    // A streaming reader may hand out bytes before the damage shows, but never more than the entry
    // really holds.
    EXPECT_LE(got.size(), e.Data.size());
  }
}

TEST(ZipEntryReader, OutlivesAMoveAndAnEarlyClose) {
  TZipArchive zip;
  ASSERT_TRUE(zip.OpenMemory(BuildZip({{"a", std::string(50000, 'a')}})));
  TZipEntryReader reader;
  ASSERT_TRUE(zip.OpenEntry("a", reader));
  char buffer[100];
  ASSERT_EQ(reader.Read(buffer, sizeof buffer), 100);
  TZipEntryReader moved(std::move(reader));
  // The move leaves the source reader closed, and the new reader goes on from byte 100, so 49900
  // bytes remain.
  EXPECT_FALSE(reader.IsOpen());
  std::string rest;
  ASSERT_TRUE(ReadInBlocks(moved, 999, rest));
  EXPECT_EQ(rest.size(), 49900u);
  // A reader object can be opened again on an entry, then closed before its end.
  ASSERT_TRUE(zip.OpenEntry("a", moved));
  moved.Close();  // abandoned part way: the archive still reads
  std::string whole;
  ASSERT_TRUE(zip.Read(std::string_view("a"), whole));
  EXPECT_EQ(whole.size(), 50000u);
}

TEST(ZipArchive, OpensAPackageAtAnOffsetOfAFileOrStream) {
  const std::string package = BuildZip({{"x.xml", std::string(10000, 'x')}, {"y", "why"}});
  const std::string prefix(777, '\x01');
  ziptest::Scratch dir;
  const auto path = dir.Write("embedded.bin", prefix + package);
  StringSource source(prefix + package);

  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "stream");
    TZipArchive zip;
    // Both paths take the offset at which the package starts within the larger bytes: 777 here.
    ASSERT_TRUE(fromFile ? zip.OpenFile(path, prefix.size()) : zip.OpenStream(source, prefix.size()));
    ASSERT_EQ(zip.EntryCount(), 2u);
    std::string bytes;
    ASSERT_TRUE(zip.Read(std::string_view("y"), bytes));
    EXPECT_EQ(bytes, "why");
    TZipEntryReader reader;
    ASSERT_TRUE(zip.OpenEntry("x.xml", reader));
    ASSERT_TRUE(ReadInBlocks(reader, 333, bytes));
    EXPECT_EQ(bytes, std::string(10000, 'x'));
    // Caps scale with the package, not with the bytes before it.
    EXPECT_EQ(zip.Limits().PackageCap, DefaultZipLimits(package.size()).PackageCap);
  }

  TZipArchive zip;
  // An offset one byte past the file's end is NotZip, as is an offset that lies inside the prefix.
  EXPECT_FALSE(zip.OpenFile(path, prefix.size() + package.size() + 1));
  EXPECT_EQ(zip.LastError(), ZipError::NotZip);
  EXPECT_FALSE(zip.OpenStream(source, 3));  // not where the package starts
  EXPECT_EQ(zip.LastError(), ZipError::NotZip);
  EXPECT_FALSE(zip.IsOpen());
}

TEST(ZipArchive, AFailingStreamEndsInAnErrorNotACrash) {
  const std::string package = BuildZip({{"a.xml", std::string(200000, 'a') + "end"}});
  // The source fails inside the entry data, then inside the directory.
  for (const uint64_t failFrom : {uint64_t{100}, uint64_t{package.size() - 30}}) {
    SCOPED_TRACE(failFrom);
    StringSource source(package, failFrom);
    TZipArchive zip;
    if (!zip.OpenStream(source)) {
      EXPECT_NE(zip.LastError(), ZipError::None);
      continue;
    }
    std::string bytes;
    EXPECT_FALSE(zip.Read(size_t{0}, bytes));
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ZipArchive, DefaultLimitsScaleWithThePackage) {
  // At 1000 bytes the cap is 64 MiB, far above 256 times the size. At 1 MiB both caps are 256
  // times the package. At 100 MiB the package cap is 1 GiB and the entry cap 512 MiB, both well
  // below 256 times.
  EXPECT_EQ(DefaultZipLimits(1000).PackageCap, 64u << 20);
  EXPECT_EQ(DefaultZipLimits(1 << 20).PackageCap, 256u << 20);
  EXPECT_EQ(DefaultZipLimits(1 << 20).EntryCap, 256u << 20);
  EXPECT_EQ(DefaultZipLimits(100u << 20).PackageCap, 1024u << 20);
  EXPECT_EQ(DefaultZipLimits(100u << 20).EntryCap, 512u << 20);
}

}  // namespace
}  // namespace kestrane
