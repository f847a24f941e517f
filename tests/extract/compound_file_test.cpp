/*
 * Tests TCompoundBinaryFile through a subclass whose LoadContent reads nothing, so every failure
 * comes from the base constructor or from RequireStream. Each test builds a file with BuildCfb,
 * damages bytes at positions taken from CfbLayout, and checks either the stream bytes or the
 * failure text. Failures while reading a stream put kStreamReadPrefix before their reason.
 * Failures while opening carry the bare reason or, for header problems, wording built around the
 * file name.
 */
#include "extract/compound_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "cfb_writer.h"
#include "extract/text_getter.h"
#include "platform/text.h"

namespace kestrane {
namespace {

using testing::BuildCfb;
using testing::CfbEntry;
using testing::CfbLayout;
using testing::CfbOptions;
using testing::GetU32;
using testing::PutU16;
using testing::PutU32;

// A reader that reads nothing by itself, so tests can open any stream.
class TTestCompoundFile final : public TCompoundBinaryFile {
 public:
  TTestCompoundFile(std::u16string name, std::string bytes)
      : TCompoundBinaryFile(std::move(name), std::move(bytes), {}) {
    // Parsing happens in the base constructor; called from this constructor body, LoadContent
    // resolves to the empty override here.
    LoadContent();
  }
  explicit TTestCompoundFile(std::u16string name) : TCompoundBinaryFile(std::move(name), {}) {
    LoadContent();
  }
  const std::u16string& GetTextContent() const override { return text_; }
  bool FindText(std::u16string_view) const override { return false; }

 protected:
  void LoadContent() override {}

 private:
  std::u16string text_;
};

// Produces bytes that depend on position and seed, with i >> 8 shifting the pattern every 256
// bytes, so a misplaced sector or a swapped stream shows as a mismatch. For example, byte 0 with
// seed 1 is 17.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return s;
}

// Returns the ReadFailure's text, or a marker when nothing threw; other exception types pass
// through.
std::u16string FailureText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ReadFailure& e) {
    return e.Text();
  }
  return u"(no failure)";
}

std::u16string Broken(std::u16string_view reason) {
  return std::u16string(kStreamReadPrefix) + std::u16string(reason);
}

TEST(CompoundFile, StreamsOfEverySizeReadBackInBothVersions) {
  // The sizes straddle the 64-byte mini sector, the 512-byte sector, the 4096 cutoff and
  // multi-sector runs, and each is tried in both the 512- and 4096-byte layouts.
  const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 9000, 70000};
  for (int shift : {9, 12}) {
    std::vector<CfbEntry> entries;
    for (size_t i = 0; i < std::size(sizes); ++i)
      entries.push_back({u"s" + std::u16string(1, u'A' + static_cast<char16_t>(i)),
                         Pattern(sizes[i], static_cast<unsigned>(i))});
    CfbOptions opt;
    opt.sectorShift = shift;
    TTestCompoundFile f(u"x.doc", BuildCfb(entries, opt));
    EXPECT_EQ(f.SectorSize(), 1u << shift);
    for (const auto& e : entries)
      EXPECT_EQ(f.RequireStream(e.name), e.data) << "shift " << shift << " size " << e.data.size();
  }
}

TEST(CompoundFile, CutoffDecidesBetweenMiniAndRegularSectors) {
  CfbLayout L;
  std::string file =
      BuildCfb({{u"short", Pattern(4095, 1)}, {u"exact", Pattern(4096, 2)}}, {}, &L);
  // BuildCfb puts sizes below the cutoff in mini sectors, so 4095 bytes are mini and 4096 are not.
  ASSERT_TRUE(L.mini[0]);
  ASSERT_FALSE(L.mini[1]);
  // With the mini FAT wiped, only the 4095-byte stream is affected.
  for (uint32_t m = 0; m < L.sectors[0]; ++m) PutU32(file, L.MiniFatEntryOffset(m), kFreeSector);
  TTestCompoundFile f(u"x.doc", file);
  EXPECT_EQ(f.RequireStream(u"exact"), Pattern(4096, 2));
  EXPECT_EQ(FailureText([&] { f.RequireStream(u"short"); }), Broken(kBrokenChainReason));
}

TEST(CompoundFile, HeaderFailures) {
  auto failure = [](std::string bytes) {
    return FailureText([&] { TTestCompoundFile f(u"/d/a.doc", bytes); });
  };
  // Plain text, an empty file and half a signature all fail as not compound, with the file name in
  // the text.
  EXPECT_EQ(failure("just some text in a file named .doc"), u"/d/a.doc 不是office文件");
  EXPECT_EQ(failure(""), u"/d/a.doc 不是office文件");
  EXPECT_EQ(failure("\xD0\xCF\x11\xE0"), u"/d/a.doc 不是office文件");

  std::string good = BuildCfb({{u"s", "abc"}});
  std::string swapped = good;
  swapped[28] = '\xFF';
  swapped[29] = '\xFE';  // the value 0xFEFF
  EXPECT_EQ(failure(swapped), u"/d/a.doc 不支持该版本的office文件. 原因：无法解析文件字节顺序");

  struct Shifts {
    uint16_t shift, mini;
    bool ok;
  } cases[] = {{9, 6, true}, {12, 6, false /* layout is v3 */}, {0, 6, false}, {1, 6, false},
               {8, 6, false}, {10, 6, false}, {16, 6, false}, {9, 0, false}, {9, 5, false},
               {9, 9, false}};
  for (const auto& c : cases) {
    std::string b = good;
    PutU16(b, 30, c.shift);
    PutU16(b, 32, c.mini);
    std::u16string text = failure(b);
    if (c.ok) {
      EXPECT_EQ(text, u"(no failure)");
    } else if (c.shift != 12) {
      EXPECT_EQ(text, u"/d/a.doc 不支持该版本的office文件. 原因：扇区大小无效") << c.shift;
    }
  }

  // A signature and nothing else: truncated, not a different format.
  EXPECT_EQ(failure(good.substr(0, 40)), kTruncatedReason);
}

TEST(CompoundFile, CyclesInEveryChainEndWithAFailure) {
  CfbLayout L;
  // 5000 bytes take ten regular sectors and 200 bytes take four mini sectors.
  std::vector<CfbEntry> entries = {{u"big", Pattern(5000, 1)}, {u"small", Pattern(200, 2)}};
  const std::string good = BuildCfb(entries, {}, &L);

  {  // the stream's own FAT chain loops back to its start
    std::string b = good;
    PutU32(b, L.FatEntryOffset(L.start[0] + 1), L.start[0]);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"big"); }), Broken(kBrokenChainReason));
    // The damage affects only one stream; the other still reads.
    EXPECT_EQ(f.RequireStream(u"small"), entries[1].data);
  }
  {  // the directory chain points at itself
    std::string b = good;
    PutU32(b, L.FatEntryOffset(L.dirFirst), L.dirFirst);
    // Directory failures surface while opening and carry no stream prefix.
    EXPECT_EQ(FailureText([&] { TTestCompoundFile f(u"x", b); }), kBrokenChainReason);
  }
  {  // the mini FAT chain
    std::string b = good;
    // The third mini sector's entry points back to the first.
    PutU32(b, L.MiniFatEntryOffset(L.start[1] + 2), L.start[1]);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"small"); }), Broken(kBrokenChainReason));
  }
  {  // the mini FAT's own sector chain
    std::string b = good;
    // The mini FAT fits in one sector, so pointing its FAT entry at itself breaks only mini reads.
    PutU32(b, L.FatEntryOffset(L.miniFatFirst), L.miniFatFirst);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(f.RequireStream(u"big"), entries[0].data);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"small"); }), Broken(kBrokenChainReason));
  }
  {  // the directory tree: an entry names an ancestor as its sibling
    std::string b = good;
    // Entry 1's right sibling is 2, so pointing 2 back at 1 closes a loop.
    PutU32(b, L.DirEntryOffset(2) + testing::kDirRight, 1);
    EXPECT_EQ(FailureText([&] { TTestCompoundFile f(u"x", b); }), kBrokenDirectoryReason);
  }
  {  // a child index past the directory
    std::string b = good;
    // One 512-byte directory sector holds four entries, so index 5000 is far past it.
    PutU32(b, L.DirEntryOffset(1) + testing::kDirChild, 5000);
    EXPECT_EQ(FailureText([&] { TTestCompoundFile f(u"x", b); }), kBrokenDirectoryReason);
  }
  {  // a chain running into a free sector
    std::string b = good;
    PutU32(b, L.FatEntryOffset(L.start[0]), kFreeSector);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"big"); }), Broken(kBrokenChainReason));
  }
}

TEST(CompoundFile, DifatChainsAreFollowedAndBounded) {
  // Every FAT sector listed only in DIFAT sectors.
  CfbOptions opt;
  opt.headerDifatLimit = 0;
  CfbLayout L;
  std::vector<CfbEntry> entries = {{u"data", Pattern(200000, 3)}};
  // 200000 bytes take 391 sectors, 392 with the directory. That needs four FAT sectors and, with
  // none listed in the header, one DIFAT sector.
  std::string file = BuildCfb(entries, opt, &L);
  ASSERT_FALSE(L.difatSectors.empty());
  EXPECT_EQ(TTestCompoundFile(u"x", file).RequireStream(u"data"), entries[0].data);

  // A DIFAT sector naming itself as the next one: the walk still ends.
  std::string looped = file;
  uint32_t d = L.difatSectors.back();
  // A 512-byte DIFAT sector holds 127 FAT numbers at bytes 0 to 504 and its link at 508. The
  // unused slots repeat the first FAT sector and the link names the sector itself. The walk may
  // end with either a stream or a ReadFailure; any other exception fails the test.
  PutU32(looped, L.SectorOffset(d) + 508, d);
  for (size_t k = L.fatSectors.size() % 127; k < 127; ++k)
    PutU32(looped, L.SectorOffset(d) + 4 * k, L.fatSectors[0]);
  EXPECT_NO_THROW({
    try {
      TTestCompoundFile f(u"x", looped);
      f.RequireStream(u"data");
    } catch (const ReadFailure&) {
    }
  });
}

TEST(CompoundFile, LargeFileWithHeaderAndDifatReadFromDisk) {
  // More than 109 FAT sectors, and larger than what is read in one go.
  CfbLayout L;
  // 9 MiB is 18432 sectors, which gives 146 FAT sectors, so 37 spill past the header into one
  // DIFAT sector.
  std::vector<CfbEntry> entries = {{u"WordDocument", Pattern(9 * 1024 * 1024, 4)},
                                   {u"tail", Pattern(100, 5)}};
  std::string file = BuildCfb(entries, {}, &L);
  ASSERT_GT(L.fatSectors.size(), 109u);
  ASSERT_FALSE(L.difatSectors.empty());
  std::string path = testing::WriteTempFile("big.doc", file);
  TTestCompoundFile f(testing::U16Path(path));
  // Using EXPECT_TRUE keeps a mismatch from printing two 9 MiB strings.
  EXPECT_TRUE(f.RequireStream(u"WordDocument") == entries[0].data);
  EXPECT_EQ(f.RequireStream(u"tail"), entries[1].data);
  std::remove(path.c_str());
}

TEST(CompoundFile, TruncatedFilesFailOnlyWhereTheMissingBytesAreNeeded) {
  CfbLayout L;
  std::vector<CfbEntry> entries = {{u"front", Pattern(5000, 1)}, {u"back", Pattern(20000, 2)}};
  const std::string file = BuildCfb(entries, {}, &L);
  {  // a chain that leads past the end of the file
    std::string b = file;
    // 'back' takes 40 sectors, and the link out of its sixth sector now points far past the file's
    // end.
    PutU32(b, L.FatEntryOffset(L.start[1] + 5), 0x00FFFFF0);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(f.RequireStream(u"front"), entries[0].data);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"back"); }), Broken(kBrokenChainReason));
  }
  {  // the last sector cut short, and a stream needing all of it
    std::string b = file.substr(0, file.size() - 100);
    // The file's last sector is its single FAT sector, and the cut tail holds only free entries,
    // so 'front' still reads. Repointing 'back' at that sector with size 512 makes its read need
    // the missing bytes.
    PutU32(b, 56, 512);  // cutoff: a 512-byte stream lives in regular sectors
    PutU32(b, L.DirEntryOffset(2) + testing::kDirStart, L.fatSectors.back());
    PutU32(b, L.DirEntryOffset(2) + testing::kDirSize, 512);
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(f.RequireStream(u"front"), entries[0].data);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"back"); }), Broken(kTruncatedReason));
  }
  // Cut right after the directory, the FAT is gone: opening fails.
  std::string head = file.substr(0, L.SectorOffset(L.dirFirst + 1));
  EXPECT_EQ(FailureText([&] { TTestCompoundFile g(u"x", head); }), kBrokenChainReason);
}

TEST(CompoundFile, StreamSizeIsCheckedOnlyWhenTheStreamIsRead) {
  CfbLayout L;
  std::string file = BuildCfb({{u"ok", "hello"}, {u"huge", Pattern(5000, 1)}}, {}, &L);
  PutU32(file, L.DirEntryOffset(2) + testing::kDirSize, 0x7FFFFFF0);
  TTestCompoundFile f(u"x", file);
  // The bad size goes unnoticed at open time; only reading 'huge' rejects it.
  EXPECT_EQ(f.RequireStream(u"ok"), "hello");
  EXPECT_EQ(FailureText([&] { f.RequireStream(u"huge"); }),
            std::u16string(kStreamReadPrefix) + std::u16string(kBeyondLimitReason));
}

TEST(CompoundFile, ChainLongerThanTheSizeNeedsIsReadOnlyAsFarAsNeeded) {
  CfbLayout L;
  std::string file = BuildCfb({{u"s", Pattern(3000 + 4096, 1)}}, {}, &L);
  // Shrink the size to two sectors and break the chain after them.
  PutU32(file, L.DirEntryOffset(1) + testing::kDirSize, 4096 + 100);
  // 4196 bytes need nine sectors, so the ninth sector's link to a tenth is never followed.
  PutU32(file, L.FatEntryOffset(L.start[0] + 8), 0xFFFFFFF0);
  TTestCompoundFile f(u"x", file);
  EXPECT_EQ(f.RequireStream(u"s"), Pattern(3000 + 4096, 1).substr(0, 4196));
}

TEST(CompoundFile, FindChildSearchesThePreOrderOfTheWholeSiblingTree) {
  CfbLayout L;
  std::string file = BuildCfb({{u"A", "a"}, {u"B", "b"}, {u"Dup", "first"}, {u"Dup", "second"}},
                              {}, &L);
  // Entry 1 (A) gets entry 4 as its left sibling; B's right is entry 3.
  PutU32(file, L.DirEntryOffset(1) + testing::kDirLeft, 4);
  PutU32(file, L.DirEntryOffset(3) + testing::kDirRight, kFreeSector);
  TTestCompoundFile f(u"x", file);
  // Pre-order of the sibling tree gives A, then its left sibling Dup (entry 4), then B and Dup
  // (entry 3).
  ASSERT_EQ(f.RootEntry()->GetChildCount(), 4u);
  EXPECT_EQ(f.RootEntry()->FChildren[1]->FName, u"Dup");
  EXPECT_EQ(f.RequireStream(u"Dup"), "second");  // met before entry 3
  EXPECT_EQ(f.RequireStream(u"B"), "b");          // right sibling of A
  // Without the exact name, the first name equal to it ignoring case.
  EXPECT_EQ(f.RequireStream(u"dUP"), "second");
  EXPECT_EQ(f.RootEntry()->FindChild(u"Du"), nullptr);
}

TEST(CompoundFile, FindChildPrefersTheExactNameThenIgnoresCase) {
  TTestCompoundFile f(u"x", BuildCfb({{u"data", "lower"}, {u"Data", "exact"}, {u"DATA", "upper"},
                                      {u"caf\u00E9", "accent"}, {u"Stra\u00DFe", "sharp s"}}));
  const struct {
    std::u16string name;
    const char* stream;  // null: not found
  } cases[] = {
      {u"Data", "exact"},
      {u"DATA", "upper"},
      {u"dAtA", "lower"},  // no exact name: the first ignoring case
      {u"Dat", nullptr},
      {u"datas", nullptr},
      {u"CAF\u00C9", "accent"},  // simple upper-casing, letter by letter
      {u"STRASSE", nullptr},     // no full case mapping that changes the length
  };
  // An exact match wins over an earlier entry that is equal ignoring case: 'data' comes first, yet
  // 'Data' finds its own stream.
  for (const auto& c : cases) {
    TDirectoryEntry* e = f.RootEntry()->FindChild(c.name);
    if (!c.stream) {
      EXPECT_EQ(e, nullptr) << U16ToUtf8(c.name);
      continue;
    }
    ASSERT_NE(e, nullptr) << U16ToUtf8(c.name);
    EXPECT_EQ(f.RequireStream(c.name), c.stream) << U16ToUtf8(c.name);
  }
}

TEST(CompoundFile, DeepDirectoryNeedsNoRecursion) {
  std::vector<CfbEntry> entries;
  const uint32_t n = 20000;
  for (uint32_t i = 0; i < n; ++i) entries.push_back({u"e", "", 1});
  CfbLayout L;
  std::string file = BuildCfb(entries, {}, &L);
  // After these links, each of the 20000 storages is the only child of the one before it, making a
  // chain 20000 levels deep.
  for (uint32_t i = 1; i <= n; ++i) {
    PutU32(file, L.DirEntryOffset(i) + testing::kDirRight, kFreeSector);
    PutU32(file, L.DirEntryOffset(i) + testing::kDirChild, i < n ? i + 1 : kFreeSector);
  }
  TTestCompoundFile f(u"x", file);
  uint32_t depth = 0;
  // Counts levels by following the first child until a node does not have exactly one child.
  for (TDirectoryEntry* e = f.RootEntry(); e->GetChildCount() == 1; e = e->FChildren[0].get())
    ++depth;
  EXPECT_EQ(depth, n);
}

TEST(CompoundFile, MissingRootAndOddEntries) {
  CfbLayout L;
  const std::string good = BuildCfb({{u"WordDocument", "abc"}}, {}, &L);
  {
    std::string b = good;
    // Offset 48 holds the first directory sector. kEndOfChain there leaves no directory, so
    // opening succeeds but every lookup fails for want of a root.
    PutU32(b, 48, kEndOfChain);  // no directory
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(f.RootEntry(), nullptr);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"WordDocument"); }), kNoRootReason);
  }
  {
    std::string b = good;
    b[L.DirEntryOffset(0) + testing::kDirType] = 3;  // a rejected type
    TTestCompoundFile f(u"x", b);
    EXPECT_EQ(FailureText([&] { f.RequireStream(u"WordDocument"); }), kNoRootReason);
  }
  // A missing stream's reason ends with the stream's name.
  EXPECT_EQ(FailureText([&] { TTestCompoundFile(u"x", good).RequireStream(u"1Table"); }),
            std::u16string(kNoStreamReason) + u"1Table");

  // Name lengths 0, 1 and far beyond the field are clamped.
  for (uint16_t len : {0, 1, 2, 200, 0xFFFF}) {
    std::string b = BuildCfb({{u"odd", "x"}, {u"WordDocument", "abc"}}, {}, &L);
    // Offset 64 of an entry is the name length in bytes. Each value is clamped, so the name stays
    // within 32 units and the other entry still reads.
    PutU16(b, L.DirEntryOffset(1) + testing::kDirNameLen, len);
    TTestCompoundFile f(u"x", b);
    EXPECT_LE(f.RootEntry()->FChildren[0]->FName.size(), 32u);
    EXPECT_EQ(f.RequireStream(u"WordDocument"), "abc") << len;
  }
}

TEST(CompoundFile, ReadsFromAPathAndReportsMissingFiles) {
  std::string path = testing::WriteTempFile("small.doc", BuildCfb({{u"s", "payload"}}));
  EXPECT_EQ(TTestCompoundFile(testing::U16Path(path)).RequireStream(u"s"), "payload");
  std::u16string text =
      FailureText([] { TTestCompoundFile f(u"/nonexistent/kestrane/none.doc"); });
  // A missing file fails at construction, and rfind at 0 checks that the text starts with the
  // open-failure wording.
  EXPECT_EQ(text.rfind(u"无法打开文件：", 0), 0u);
}

}  // namespace
}  // namespace kestrane
