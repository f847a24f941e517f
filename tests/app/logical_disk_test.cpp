/*
 * Tests for listing a drive's files: parsing raw USN journal buffers, rebuilding full paths from
 * parent references, enumerating an NTFS volume through a fake journal source, and walking a
 * folder tree directly. The helpers build little-endian version-2 records by hand, so each test
 * can damage a single field. FakeJournal replays prepared buffers and records the start reference
 * of each Enumerate call.
 */
#include "app/logical_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

using V = std::vector<std::u16string>;

// Describes one record to encode; the defaults give a well-formed record, and each test changes
// one field.
struct Rec {
  uint64_t ref = 0;
  uint64_t parent = 0;
  bool dir = false;
  std::u16string name;
  int lengthDelta = 0;     // added to the true record length
  int nameOffset = 60;
  int extraNameBytes = 0;  // claimed beyond the name
  uint16_t major = 2;
};

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Layout: length at offset 0, major version at 4, own and parent references at 8 and 16,
// attributes at 52, name length and offset at 56 and 58, then the UTF-16LE name from 60. The
// length rounds up to eight bytes, so a.doc, with 10 name bytes, gives (60+10+7)/8*8 = 72.
std::vector<uint8_t> Record(const Rec& r) {
  size_t nameBytes = r.name.size() * 2;
  size_t length = (60 + nameBytes + 7) / 8 * 8;
  std::vector<uint8_t> b(length, 0);
  Put(b, 0, static_cast<uint32_t>(static_cast<int>(length) + r.lengthDelta), 4);
  Put(b, 4, r.major, 2);
  Put(b, 8, r.ref, 8);
  Put(b, 16, r.parent, 8);
  Put(b, 52, r.dir ? kFileAttributeDirectory : 0x20, 4);
  Put(b, 56, nameBytes + r.extraNameBytes, 2);
  Put(b, 58, static_cast<uint16_t>(r.nameOffset), 2);
  for (size_t i = 0; i < r.name.size(); ++i) Put(b, 60 + 2 * i, r.name[i], 2);
  return b;
}

// A buffer starts with the eight-byte next start reference, followed by the records back to back.
std::vector<uint8_t> Buffer(uint64_t next, const std::vector<Rec>& recs) {
  std::vector<uint8_t> b(8);
  Put(b, 0, next, 8);
  for (const auto& r : recs) {
    auto rb = Record(r);
    b.insert(b.end(), rb.begin(), rb.end());
  }
  return b;
}

bool DocOnly(std::u16string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == u".doc"; }

V Names(const std::vector<TNtfsEntry>& entries) {
  V out;
  for (const auto& e : entries) out.push_back(e.Name);
  return out;
}

TEST(UsnBuffer, KeepsDirectoriesAndAcceptedFiles) {
  auto buf = Buffer(777, {{100, 5, true, u"a"}, {300, 200, false, u"c.doc"}, {301, 200, false, u"x.txt"}});
  std::vector<TNtfsEntry> entries;
  uint64_t next = 0;
  // Directories are kept whatever their names, but a file is kept only when the filter accepts it,
  // so x.txt is dropped.
  ASSERT_TRUE(ParseUsnBuffer(buf, DocOnly, entries, next));
  EXPECT_EQ(next, 777u);
  ASSERT_EQ(Names(entries), (V{u"a", u"c.doc"}));
  EXPECT_TRUE(entries[0].IsDirectory);
  EXPECT_EQ(entries[1].FileRef, 300u);
  EXPECT_EQ(entries[1].ParentRef, 200u);
}

TEST(UsnBuffer, HostileRecords) {
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    size_t cut;  // bytes removed from the end of the buffer
    V names;
  };
  const Case cases[] = {
      {"last record ends exactly at the count", {{1, 5, false, u"a.doc"}, {2, 5, false, u"b.doc"}}, 0,
       {u"a.doc", u"b.doc"}},
      {"truncated last record", {{1, 5, false, u"a.doc"}, {2, 5, false, u"b.doc"}}, 4, {u"a.doc"}},
      {"fewer bytes than a header remain", {{1, 5, false, u"a.doc"}, {2, 5, false, u"b.doc"}}, 70, {u"a.doc"}},
      {"length beyond the data", {{1, 5, false, u"a.doc"}, {2, 5, false, u"b.doc", 8}}, 0, {u"a.doc"}},
      {"length below the header", {{1, 5, false, u"a.doc", -48}, {2, 5, false, u"b.doc"}}, 0, {}},
      {"zero length", {{1, 5, false, u"a.doc", -72}}, 0, {}},
      {"name beyond its record", {{1, 5, false, u"a.doc", 0, 60, 200}, {2, 5, false, u"b.doc"}}, 0, {u"b.doc"}},
      {"name offset inside the header", {{1, 5, false, u"a.doc", 0, 8}, {2, 5, false, u"b.doc"}}, 0, {u"b.doc"}},
      {"name offset past the record", {{1, 5, false, u"a.doc", 0, 65000}, {2, 5, false, u"b.doc"}}, 0,
       {u"b.doc"}},
      {"not a version-2 record", {{1, 5, false, u"a.doc", 0, 60, 0, 3}, {2, 5, false, u"b.doc"}}, 0, {u"b.doc"}},
      {"names that would change the path", {{1, 5, true, u".."}, {2, 5, false, u"x/y.doc"}, {3, 5, true, u""}}, 0,
       {}},
  };
  // A record length of 24 (72-48) or 0 (72-72) ends the parse and drops the later records too. A
  // record with a bad name or version is skipped, and the next one is still read.
  for (const auto& c : cases) {
    auto buf = Buffer(9, c.recs);
    // Cutting 4 bytes leaves b.doc's record short; cutting 70 of its 72 leaves two bytes, fewer
    // than a header.
    buf.resize(buf.size() - c.cut);
    std::vector<TNtfsEntry> entries;
    uint64_t next = 0;
    // A null filter accepts every file.
    ASSERT_TRUE(ParseUsnBuffer(buf, nullptr, entries, next)) << c.what;
    EXPECT_EQ(Names(entries), c.names) << c.what;
  }
  std::vector<TNtfsEntry> entries;
  uint64_t next = 0;
  std::vector<uint8_t> tiny(7, 0);
  // Seven bytes cannot hold the eight-byte next reference, so the parse fails.
  EXPECT_FALSE(ParseUsnBuffer(tiny, nullptr, entries, next));
}

TNtfsEntry Dir(uint64_t ref, uint64_t parent, std::u16string name) { return {std::move(name), true, ref, parent, {}}; }
TNtfsEntry File(uint64_t ref, uint64_t parent, std::u16string name) {
  return {std::move(name), false, ref, parent, {}};
}

// Sorts the pairs so the check does not depend on the order BuildFullPaths leaves.
std::vector<std::pair<std::u16string, bool>> Paths(const std::vector<TNtfsEntry>& entries) {
  std::vector<std::pair<std::u16string, bool>> out;
  for (const auto& e : entries) out.emplace_back(e.Text, e.IsDirectory);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FullPaths, FromParentReferences) {
  // Children listed before their parents, references out of order.
  std::vector<TNtfsEntry> entries{File(300, 200, u"c.doc"), Dir(200, 100, u"b"), Dir(100, 5, u"a"),
                                  File(400, 999, u"orphan.doc"), File(401, 5, u"top.doc")};
  // An entry whose parent is unknown, such as orphan.doc with 999, is placed directly under the
  // root.
  BuildFullPaths(entries, u"/mnt/c", false);
  EXPECT_EQ(Paths(entries), (std::vector<std::pair<std::u16string, bool>>{{u"/mnt/c/a", true},
                                                                          {u"/mnt/c/a/b", true},
                                                                          {u"/mnt/c/a/b/c.doc", false},
                                                                          {u"/mnt/c/orphan.doc", false},
                                                                          {u"/mnt/c/top.doc", false}}));
  // With false as the last argument, the entries end up ordered by file reference.
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].FileRef, entries[i].FileRef);
}

TEST(FullPaths, ReferencesCompareUnsigned) {
  const uint64_t high = 0x8000000000000010ull, low = 0x10;
  std::vector<TNtfsEntry> entries{Dir(high, 5, u"hi"), Dir(low, 5, u"lo"), File(7, high, u"1.doc"),
                                  File(8, low, u"2.doc")};
  BuildFullPaths(entries, u"/", false);
  // A reference with the top bit set sorts last, so references compare as unsigned values.
  EXPECT_EQ(entries.front().FileRef, 7u);
  EXPECT_EQ(entries.back().FileRef, high);
  EXPECT_EQ(Paths(entries), (std::vector<std::pair<std::u16string, bool>>{
                                {u"/hi", true}, {u"/hi/1.doc", false}, {u"/lo", true}, {u"/lo/2.doc", false}}));
}

TEST(FullPaths, ParentCycleEndsTheClimb) {
  // a → b → c → a, and a long chain hanging from the cycle.
  std::vector<TNtfsEntry> entries{Dir(10, 30, u"a"), Dir(20, 10, u"b"), Dir(30, 20, u"c"), File(40, 20, u"f.doc")};
  // 2000 nested directories: the first lies under a, and each later one lies under the one before
  // it.
  for (uint64_t i = 0; i < 2000; ++i) entries.push_back(Dir(100 + i, i == 0 ? 10 : 99 + i, u"d"));
  // With true as the last argument, the entries end up sorted by path, as the check below
  // requires.
  BuildFullPaths(entries, u"/v", true);
  ASSERT_EQ(entries.size(), 2004u);
  for (const auto& e : entries) {
    ASSERT_EQ(e.Text.rfind(u"/v/", 0), 0u) << U16ToUtf8(e.Text);
    // Every name of the cycle appears at most once on a path.
    for (const char16_t* n : {u"/a/", u"/b/", u"/c/"}) {
      std::u16string t = e.Text + u"/";
      size_t first = t.find(n);
      if (first != std::u16string::npos) {
        EXPECT_EQ(t.find(n, first + 1), std::u16string::npos);
      }
    }
  }
  auto f = std::find_if(entries.begin(), entries.end(), [](const TNtfsEntry& e) { return e.Name == u"f.doc"; });
  // The climb from f.doc reaches b again by way of a and c; the expected path keeps only b under
  // the root.
  EXPECT_EQ(f->Text, u"/v/b/f.doc");
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const TNtfsEntry& a, const TNtfsEntry& b) { return a.Text < b.Text; }));
}

TEST(FullPaths, SelfParentIsTheRoot) {
  // Entry 5 is its own parent and so is the root itself: it gets no path of its own, and the
  // trailing slash of /mnt/c/ is not doubled.
  std::vector<TNtfsEntry> entries{Dir(5, 5, u"."), Dir(100, 5, u"a"), File(101, 5, u"x.doc"),
                                  File(102, 100, u"y.doc")};
  BuildFullPaths(entries, u"/mnt/c/", false);
  EXPECT_EQ(Paths(entries), (std::vector<std::pair<std::u16string, bool>>{
                                {u"/mnt/c/a", true}, {u"/mnt/c/a/y.doc", false}, {u"/mnt/c/x.doc", false}}));
  // Records sharing a reference with the root keep their own paths.
  entries = {Dir(0, 0x800000000, u"x"), Dir(0, 0, u"z"), File(0, 0x14, u"f.doc"), Dir(0x14, 0xa, u"y")};
  BuildFullPaths(entries, u"/mnt/c", false);
  EXPECT_EQ(Paths(entries), (std::vector<std::pair<std::u16string, bool>>{
                                {u"/mnt/c/x", true}, {u"/mnt/c/y", true}, {u"/mnt/c/y/f.doc", false}}));
}

// Replays buffers[i] on the i-th Enumerate call and fails once they run out, checking each call's
// inputs; the cap on calls stops a loop that would never end.
class FakeJournal : public IJournalSource {
 public:
  std::u16string fs = u"NTFS";
  bool openOk = true, queryOk = true;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint64_t> starts;
  bool closed = false;
  int calls = 0;

  std::u16string FileSystemName() override { return fs; }
  bool Open() override { return openOk; }
  bool QueryJournal(int64_t& next) override {
    next = 12345;
    return queryOk;
  }
  bool Enumerate(const TMftEnumData& in, std::vector<uint8_t>& out, size_t& returned) override {
    // The high USN passed in must be the one QueryJournal reported.
    EXPECT_EQ(in.HighUsn, 12345);
    EXPECT_EQ(out.size(), kUsnEnumBufferSize);
    starts.push_back(in.StartFileReferenceNumber);
    if (++calls > 1000) return false;
    size_t i = starts.size() - 1;
    if (i >= buffers.size()) return false;
    std::copy(buffers[i].begin(), buffers[i].end(), out.begin());
    returned = buffers[i].size();
    return true;
  }
  void Close() override { closed = true; }
};

TEST(NtfsVolume, FilesAndDirsFromTheJournal) {
  FakeJournal j;
  j.buffers.push_back(Buffer(250, {{100, 5, true, u"a"}, {200, 100, true, u"b"}, {210, 5, false, u"skip.txt"}}));
  j.buffers.push_back(Buffer(400, {{300, 200, false, u"c.doc"}}));
  V dirs, files;
  ASSERT_TRUE(EnumNtfsVolume(j, u"/mnt/c", dirs, files, DocOnly));
  EXPECT_EQ(files, (V{u"/mnt/c/a/b/c.doc"}));
  EXPECT_EQ(dirs, (V{u"/mnt/c/a", u"/mnt/c/a/b"}));
  // Each start after the first is the previous buffer's next reference; the third call finds no
  // buffer, which ends the enumeration successfully.
  EXPECT_EQ(j.starts, (std::vector<uint64_t>{0, 250, 400}));
  EXPECT_TRUE(j.closed);

  TLogicalDisk disk(u"/mnt/c", DocOnly, {}, &j);
  // The disk reports the file-system name given by the source.
  EXPECT_EQ(disk.FileSystem, u"NTFS");
}

TEST(NtfsVolume, FailuresLeaveTheListsEmpty) {
  V dirs, files;
  FakeJournal notNtfs;
  notNtfs.fs = u"FAT32";
  EXPECT_FALSE(EnumNtfsVolume(notNtfs, u"/c", dirs, files, nullptr));
  FakeJournal noOpen;
  noOpen.openOk = false;
  EXPECT_FALSE(EnumNtfsVolume(noOpen, u"/c", dirs, files, nullptr));
  FakeJournal noJournal;
  noJournal.queryOk = false;
  EXPECT_FALSE(EnumNtfsVolume(noJournal, u"/c", dirs, files, nullptr));
  // The source is closed even when the journal query fails after Open.
  EXPECT_TRUE(noJournal.closed);
  EXPECT_TRUE(dirs.empty() && files.empty());
}

TEST(NtfsVolume, AStartThatDoesNotAdvanceEndsTheEnumeration) {
  FakeJournal j;
  // The buffers report next values of 64, then 65, then 60. The third does not move past 65, so
  // the enumeration stops after three calls with one file from each.
  for (int i = 0; i < 50; ++i) j.buffers.push_back(Buffer(i < 2 ? 64 + i : 60, {{1u + i, 5, false, u"a.doc"}}));
  V dirs, files;
  ASSERT_TRUE(EnumNtfsVolume(j, u"/c", dirs, files, nullptr));
  EXPECT_EQ(j.calls, 3);
  EXPECT_EQ(files.size(), 3u);
}

TEST(DriveWalk, TypesFromTheDirectoryEntries) {
  test::TempDir dir;
  dir.Write("a.doc", "x");
  dir.Write(".hidden.doc", "x");
  dir.Write("sub/deep/b.DOC", "x");
  dir.Write("sub/c.txt", "x");
  dir.Write("mounted/m.doc", "x");
  dir.Write("outside/o.doc", "x");
  // The file link and the real file are listed, the directory link is not followed, and the
  // dangling link and the pipe are left out.
  std::filesystem::create_directory_symlink(dir.path() + "/outside", dir.path() + "/linkdir");
  std::filesystem::create_symlink(dir.path() + "/outside/o.doc", dir.path() + "/link.doc");
  std::filesystem::create_symlink(dir.path() + "/nowhere", dir.path() + "/dangling.doc");
  ASSERT_EQ(mkfifo((dir.path() + "/pipe.doc").c_str(), 0600), 0);
  auto filter = [](std::u16string_view n) { return n.size() > 4 && SameTextAscii(n.substr(n.size() - 4), u".doc"); };
  TWalkOptions opts;
  // The skip folders drop mounted, but the root of the walk is scanned even though it is listed
  // too.
  opts.SkipFolders = {dir.u16() + u"/mounted", dir.u16()};
  V files;
  // The trailing slash on the root is not doubled in the listed paths, and the hidden file is
  // included.
  WalkDirectoryTree(dir.u16() + u"/", files, filter, opts);
  std::sort(files.begin(), files.end());
  const std::u16string r = dir.u16();
  EXPECT_EQ(files, (V{r + u"/.hidden.doc", r + u"/a.doc", r + u"/link.doc", r + u"/outside/o.doc",
                      r + u"/sub/deep/b.DOC"}));

  TLogicalDisk disk(r, filter, opts);
  EXPECT_EQ(disk.Files.size(), 5u);
  // Without a journal source, the disk is walked directly and lists no directories.
  EXPECT_TRUE(disk.Dirs.empty());

  std::atomic<bool> stop{true};
  opts.Stop = &stop;
  files.clear();
  WalkDirectoryTree(r, files, filter, opts);
  // A stop flag set before the walk yields no files.
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace kestrane
