/*
 * Tests for the file-list cache: its file format (a four-byte little-endian length of the text,
 * then a zlib stream of lines), the escaping of names that are not UTF-8, the rejection of damaged
 * files, startup loading, the compact in-memory path list and its sorted collector, the private
 * viewing copy, the cache-type rules, and full background builds reported through an observer. The
 * build tests share a fixture with two drive folders and a third mounted inside the first. They
 * read results from Recorder once WaitForBuild has returned.
 */
#include "app/file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/config_manager.h"
#include "app/search_run.h"
#include "platform/file_facts.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

using V = std::vector<std::u16string>;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the value's two's-complement bytes lowest first, so -1 gives four 0xFF bytes.
std::string Le32(int32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(n) >> (8 * i));
  return s;
}

std::string Deflate(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  // compressBound sizes the buffer for the worst case, and compress shrinks size to the bytes it
  // actually wrote.
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

// Builds cache-file bytes by hand: the text's length prefix, then its zlib stream.
std::string CacheBytes(const std::string& text) { return Le32(static_cast<int32_t>(text.size())) + Deflate(text); }

// The text of a cache file's bytes, expected to be size bytes long.
std::string CacheText(const std::string& bytes, size_t size) {
  std::string inflated(size, '\0');
  uLongf got = inflated.size();
  // Under four bytes there is no length prefix; otherwise the stream after it must inflate cleanly
  // into at most size bytes.
  if (bytes.size() < 4 || uncompress(reinterpret_cast<Bytef*>(inflated.data()), &got,
                                     reinterpret_cast<const Bytef*>(bytes.data() + 4), bytes.size() - 4) != Z_OK)
    return "(not inflated)";
  inflated.resize(got);
  return inflated;
}

TEST(CacheFile, RoundTripKeepsLinesAndOrder) {
  test::TempDir dir;
  V list{u"/data/报告/年度 总结.doc", u"/data/a.txt", u"/home/u/😀.pdf", u"/x/b.DOC"};
  std::u16string file = dir.u16() + u"/CacheFiles.lst", failure;
  ASSERT_TRUE(SaveFileCache(list, file, failure)) << U16ToUtf8(failure);

  std::string bytes = ReadBytes(dir.path() + "/CacheFiles.lst");
  std::string text;
  // The saved text is each path in UTF-8 followed by CR LF, the last path included.
  for (const auto& p : list) text += U16ToUtf8(p) + "\r\n";
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 4), Le32(static_cast<int32_t>(text.size())));
  EXPECT_EQ(CacheText(bytes, text.size()), text);

  // Starting from a non-empty list shows that a load replaces the contents rather than appending
  // to them.
  V back{u"stale"};
  ASSERT_EQ(LoadFileCache(file, back, failure), TCacheLoadStatus::Loaded);
  EXPECT_EQ(back, list);

  V empty;
  ASSERT_TRUE(SaveFileCache(empty, file, failure));
  ASSERT_EQ(LoadFileCache(file, back, failure), TCacheLoadStatus::Loaded);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(LoadFileCache(dir.u16() + u"/none.lst", back, failure), TCacheLoadStatus::Missing);
  // No temporary file is left beside the cache.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CacheFile, NamesThatAreNotUtf8RoundTripAsUtf8Text) {
  test::TempDir dir;
  // Latin-1 and GBK bytes as the names' own bytes decode; '%' marks the text form.
  const V list{u"/x/caf\xDCE9.doc", u"/x/%plain.doc", u"/x/\xDCD6\xDCD0%.doc", u"/y/普通.doc"};
  std::u16string file = dir.u16() + u"/CacheFiles.lst", failure;
  ASSERT_TRUE(SaveFileCache(list, file, failure)) << U16ToUtf8(failure);
  // A line holding escaped bytes is written with a leading % and those bytes as %XX, and a literal
  // % in such a line becomes %25; a line without escapes is written as it is, % and all.
  const std::string text = "%/x/caf%E9.doc\r\n/x/%plain.doc\r\n%/x/%D6%D0%25.doc\r\n/y/普通.doc\r\n";
  EXPECT_EQ(CacheText(ReadBytes(dir.path() + "/CacheFiles.lst"), text.size()), text);
  V back;
  ASSERT_EQ(LoadFileCache(file, back, failure), TCacheLoadStatus::Loaded);
  EXPECT_EQ(back, list);
  // Files written before hold only UTF-8 lines, which read as they did.
  ASSERT_TRUE(DecodeFileCache(CacheBytes("/a/%E9.doc\r\n/b/c.doc\r\n"), back, failure));
  EXPECT_EQ(back, (V{u"/a/%E9.doc", u"/b/c.doc"}));
}

TEST(CacheFile, DamageIsReportedAndLeavesTheListAlone) {
  const std::string text = "/a/1.doc\r\n/a/2.doc\r\n";
  const std::string good = CacheBytes(text);
  std::string extra = Deflate(text + "/a/3.doc\r\n");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"shorter than the length", "\x05\x00"},
      {"negative length", Le32(-1) + Deflate(text)},
      {"length no deflate data can give", Le32(0x7fffffff) + Deflate(text)},
      {"length above the data", Le32(static_cast<int32_t>(text.size() + 1)) + Deflate(text)},
      {"length below the data", Le32(static_cast<int32_t>(text.size())) + extra},
      {"truncated stream", good.substr(0, good.size() - 6)},
      {"not zlib", Le32(10) + "0123456789abcdef"},
      {"damaged checksum", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 1)},
  };
  // For each kind of damage the decode must fail with a message and leave the caller's list as it
  // was, so a half-read file does not replace good data.
  for (const auto& c : cases) {
    V list{u"kept"};
    std::u16string failure;
    EXPECT_FALSE(DecodeFileCache(c.bytes, list, failure)) << c.what;
    EXPECT_FALSE(failure.empty()) << c.what;
    EXPECT_EQ(list, V{u"kept"}) << c.what;
  }
}

TEST(CacheFile, LineEndsAndEncodings) {
  V list;
  std::u16string failure;
  // CR, LF and CR LF each end a line, a blank line between two CR LFs is kept as an empty path,
  // and a last line without an end is still read.
  ASSERT_TRUE(DecodeFileCache(CacheBytes("/a\r/b\n/c\r\n\r\n/d"), list, failure));
  EXPECT_EQ(list, (V{u"/a", u"/b", u"/c", u"", u"/d"}));
  // The UTF-8 byte-order mark is dropped.
  ASSERT_TRUE(DecodeFileCache(CacheBytes("\xEF\xBB\xBF/\xE6\x96\x87.doc\r\n"), list, failure));
  EXPECT_EQ(list, (V{u"/文.doc"}));
  // Bytes after FF FE are read as UTF-16LE; the length is passed because the text holds zero
  // bytes.
  ASSERT_TRUE(DecodeFileCache(CacheBytes(std::string("\xFF\xFE/\0a\0\r\0\n\0/\0b\0", 14)), list, failure));
  EXPECT_EQ(list, (V{u"/a", u"/b"}));
  // A file written by the Windows build: ANSI text, even where a line alone
  // would pass as UTF-8.
  SetAnsiCodePage(936);
  ASSERT_TRUE(DecodeFileCache(CacheBytes("C:\\\xE6\x96\x87\r\nC:\\\xCE\xC4.doc\r\n"), list, failure));
  EXPECT_EQ(list, (V{u"C:\\" + DecodeCodePage("\xE6\x96\x87", 936), u"C:\\文.doc"}));
  // Lines cross the pieces the stream is read in, a CR LF pair among them.
  for (size_t at : {size_t(1) << 20, (size_t(1) << 20) - 1, (size_t(1) << 20) + 1}) {
    // The first line is at-1 characters long, so its CR sits at byte at-1 and its LF at byte at.
    // With at equal to 1 MiB the pair straddles a piece boundary, and the other two values move it
    // one byte each way. The pair must still count as one line end, giving four lines.
    std::string big = "/" + std::string(at - 2, 'a') + "\r\n/b\r\n" + std::string(1 << 20, 'c') + "\n\xE6\x96\x87";
    ASSERT_TRUE(DecodeFileCache(CacheBytes(big), list, failure));
    ASSERT_EQ(list.size(), 4u) << at;
    EXPECT_EQ(list[0].size(), at - 1);
    EXPECT_EQ(list[1], u"/b");
    EXPECT_EQ(list[3], u"文");
  }
}

TEST(CacheFile, StartupLoadOfADamagedFileGivesAnEmptyCache) {
  test::TempDir dir;
  // A length prefix followed by bytes that are not a zlib stream.
  std::u16string file = dir.Write("CacheFiles.lst", Le32(1000) + "garbage");
  TFileCache::TOptions opt;
  opt.CacheFile = file;
  opt.ListDrives = [] { return V{u"/"}; };
  TFileCache cache(opt);
  std::u16string message, hint;
  EXPECT_FALSE(cache.LoadAtStartup(message, hint));
  // The message starts with a fixed prefix, and the decoder's detail follows it.
  EXPECT_EQ(message.rfind(u"调入文件缓存失败。\n", 0), 0u);
  EXPECT_GT(message.size(), 10u);
  EXPECT_EQ(hint, u"文件列表缓存未准备好");
  EXPECT_FALSE(cache.IsReady());
  EXPECT_TRUE(cache.Snapshot()->empty());

  std::filesystem::remove(dir.path() + "/CacheFiles.lst");
  // A missing file is not a failure and leaves the message empty, but the cache stays not ready
  // until a build.
  EXPECT_TRUE(cache.LoadAtStartup(message, hint));
  EXPECT_TRUE(message.empty());
  EXPECT_FALSE(cache.IsReady());
}

TEST(CacheFile, StartupHintCountsPerDriveInOrderOfFirstAppearance) {
  test::TempDir dir;
  V list{u"/home/u/a.doc", u"/b.doc", u"/home/c.doc", u"/srv/d.doc"};
  std::u16string failure;
  ASSERT_TRUE(SaveFileCache(list, dir.u16() + u"/c.lst", failure));
  TFileCache::TOptions opt;
  opt.CacheFile = dir.u16() + u"/c.lst";
  opt.ListDrives = [] { return V{u"/", u"/home"}; };
  TFileCache cache(opt);
  std::u16string message, hint;
  ASSERT_TRUE(cache.LoadAtStartup(message, hint));
  // Each path counts under the longest drive it lies in, so /home/u/a.doc and /home/c.doc count
  // for /home and the other two for /. /home is listed first because the first path lies in it.
  EXPECT_EQ(hint, u"文件列表缓存已恢复\r\n/home盘:2\r\n/盘:2");
  EXPECT_TRUE(cache.IsReady());
  EXPECT_EQ(*cache.Snapshot(), list);
}

// Builds a compact list from UTF-16 paths, converting each one to UTF-8.
TCompactPathList Compact(const V& list) {
  TCompactPathList c;
  for (const auto& p : list) c.Append(U16ToUtf8(p));
  return c;
}

TEST(CompactPaths, KeepEveryPathInOrder) {
  const V list{u"/a/b/c.doc", u"/a/b/c.doc", u"/a/b/d.doc", u"", u"/a/报告/甲.doc", u"/a/报告/乙.doc", u"/z",
               u"/" + std::u16string(300, u'x') + u"/1", u"/" + std::u16string(300, u'x') + u"/2"};
  TCompactPathList c = Compact(list);
  EXPECT_EQ(c.size(), list.size());
  EXPECT_EQ(c.ToVector(), list);
  size_t seen = 0;
  // ForEach stops once the callback returns false: it returns true after the first two paths and
  // false at the third, so there are three calls.
  c.ForEach([&](std::string_view) { return ++seen < 3; });
  EXPECT_EQ(seen, 3u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(c.At(i), U16ToUtf8(list[i]));
  // An index past the end gives an empty string rather than failing.
  EXPECT_EQ(c.At(list.size()), "");
  // Across restart points.
  TCompactPathList many;
  for (int i = 0; i < 300; ++i) many.Append("/dir/sub/file" + std::to_string(1000 + i));
  for (size_t i : {0, 63, 64, 65, 127, 128, 299}) EXPECT_EQ(many.At(i), "/dir/sub/file" + std::to_string(1000 + i));
  // Across the blocks the bytes are kept in, one path larger than a block.
  std::vector<std::string> big;
  for (int i = 0; i < 50000; ++i) big.push_back("/d" + std::to_string(i % 7) + "/" + std::string(40, 'a') + std::to_string(i));
  // A 3 MiB path in the middle is larger than a block; it must come back whole, and the indices
  // after it must stay right.
  big[30000] = "/" + std::string(3 << 20, 'b');
  TCompactPathList blocks;
  for (const auto& p : big) blocks.Append(p);
  size_t k = 0;
  bool same = true;
  blocks.ForEach([&](std::string_view p) {
    same = same && p == big[k++];
    return true;
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(k, big.size());
  for (size_t i : {0, 21000, 29999, 30000, 30001, 49999}) EXPECT_EQ(blocks.At(i), big[i]) << i;
}

TEST(CompactPaths, CollectorSortsLikeTheListSort) {
  V list{u"/d/b.doc", u"/D/a.doc", u"/d/B.doc", u"/d/a.doc", u"/c/文.doc", u"/c/z.doc", u"/c/Z.doc", u"/c/z.doc"};
  TPathCollector collector;
  for (const auto& p : list) collector.Add(std::u16string_view(p));
  // The collector keeps the duplicate /c/z.doc, so its list matches SortCacheList item for item.
  V sorted = collector.SortedList().ToVector();
  SortCacheList(list);
  EXPECT_EQ(sorted, list);
  // Case is ignored, then ties go by the code units.
  EXPECT_LT(std::find(list.begin(), list.end(), u"/D/a.doc"), std::find(list.begin(), list.end(), u"/d/b.doc"));
  // Z is code unit 0x5A and z is 0x7A, so in a tie the upper-case path sorts first.
  EXPECT_LT(std::find(list.begin(), list.end(), u"/c/Z.doc"), std::find(list.begin(), list.end(), u"/c/z.doc"));
}

TEST(CacheFile, ViewingCopyIsPrivate) {
  test::TempDir dir;
  std::u16string path, failure;
  ASSERT_TRUE(SaveCacheListForViewing(Compact({u"/a/文.doc", u"/b.txt"}), dir.u16(), path, failure));
  EXPECT_EQ(path, dir.u16() + u"/cachefiles.txt");
  // The viewing copy uses LF line ends in UTF-8, unlike the CR LF lines of the cache file.
  EXPECT_EQ(ReadBytes(dir.path() + "/cachefiles.txt"), "/a/\xE6\x96\x87.doc\n/b.txt\n");
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/cachefiles.txt").c_str(), &st), 0);
  // Only the owner may read or write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another user's link planted at the name is never written through.
  test::TempDir other;
  std::u16string victim = other.Write("victim", "keep");
  std::filesystem::remove(dir.path() + "/cachefiles.txt");
  std::filesystem::create_symlink(other.path() + "/victim", dir.path() + "/cachefiles.txt");
  // With a symbolic link at the target name the save fails, and the link's target keeps its bytes.
  EXPECT_FALSE(SaveCacheListForViewing(Compact({u"/x"}), dir.u16(), path, failure));
  EXPECT_EQ(ReadBytes(other.path() + "/victim"), "keep");
}

TEST(CacheTypes, ExtensionFromTheLastDotIgnoringAsciiCase) {
  const V types{u".doc", u".txt"};
  struct Case {
    const char16_t* name;
    bool cached;
  } cases[] = {{u"report.DOC", true}, {u"a.tar.doc", true}, {u"a.doc.bak", false}, {u"noext", false},
               {u"file.", false},     {u".doc", true},      {u"x.docx", false},    {u"x.Txt", true}};
  // Only the text after the last dot counts, compared without regard to ASCII case: a.doc.bak has
  // .bak, file. has an empty extension, and .doc alone counts as a .doc file.
  for (const auto& c : cases) EXPECT_EQ(IsCacheFileExt(c.name, types), c.cached) << U16ToUtf8(c.name);
  // An empty type list matches nothing.
  EXPECT_FALSE(IsCacheFileExt(u"a.doc", {}));
}

TEST(CacheTypes, EmptySettingsGetTheTwelveDefaults) {
  auto config = TConfigManager::InMemory();
  TFileCache cache;
  // With no types set, PrepareCacheBuild fills in twelve defaults running from .doc to .txt; a
  // list that is already set is kept.
  PrepareCacheBuild(*config, cache);
  const auto& types = config->GetCacheFileExtList();
  ASSERT_EQ(types.size(), 12u);
  EXPECT_EQ(types.front(), u".doc");
  EXPECT_EQ(types.back(), u".txt");
  config->GetCacheFileExtList() = {u".log"};
  PrepareCacheBuild(*config, cache);
  EXPECT_EQ(config->GetCacheFileExtList(), V{u".log"});
}

// Observer that records each build event as text, in order; calls may come from the build thread,
// so every write takes the mutex.
class Recorder : public IFileCacheObserver {
 public:
  void CacheBuildStarted() override { Add(u"started"); }
  void CacheStatus(const std::u16string& t) override { Add(u"status " + t); }
  void CacheMessage(const std::u16string& t) override { Add(u"message " + t); }
  void CacheBuildFinished(const TCacheBuildReport& r) override {
    std::lock_guard lock(m);
    report = r;
    events.push_back(u"finished");
  }
  void Add(std::u16string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  }
  std::mutex m;
  V events;
  TCacheBuildReport report;
};

// Lays out drive folders c and d, with c/mnt standing for another drive mounted inside c. Every
// drive root is also a skip folder, so walking c leaves c/mnt to its own scan and inner.doc is
// listed once. Caching only .doc leaves skip.pdf out.
struct BuildFixture {
  test::TempDir dir;
  std::u16string c, d;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  std::unique_ptr<TFileCache> cache;
  std::function<V()> drives;

  BuildFixture() {
    dir.Write("c/Report.DOC", "x");
    dir.Write("c/sub/b.doc", "x");
    dir.Write("c/sub/skip.pdf", "x");
    dir.Write("c/mnt/inner.doc", "x");  // another drive mounted inside c
    dir.Write("d/甲.doc", "x");
    c = dir.u16() + u"/c";
    d = dir.u16() + u"/d";
    // The options' lambda reads drives at build time, so a test can replace it after the cache is
    // made.
    drives = [this] { return V{c, c + u"/mnt", d}; };
    TFileCache::TOptions opt;
    opt.CacheFile = dir.u16() + u"/CacheFiles.lst";
    opt.ListDrives = [this] { return drives(); };
    opt.SkipFolders = [this] { return V{c, c + u"/mnt", d, u"/proc"}; };
    cache = std::make_unique<TFileCache>(opt);
    cache->SetObserver(rec);
    cache->SetCacheTypes({u".doc"});
  }
  void Build(bool fast = true) {
    rec->events.clear();
    cache->SetFastBuild(fast);
    cache->StartBuild();
    // A failed ASSERT inside this helper returns only from the helper, so the calling test carries
    // on after a timeout.
    ASSERT_TRUE(cache->WaitForBuild(std::chrono::seconds(30)));
  }
};

TEST(CacheBuild, EveryDriveOnceSortedSavedAndReported) {
  BuildFixture f;
  EXPECT_FALSE(f.cache->IsReady());
  f.Build();
  // The order ignores case, so mnt/inner.doc comes before Report.DOC, and inner.doc appears once
  // although c/mnt lies under c.
  const V expected{f.c + u"/mnt/inner.doc", f.c + u"/Report.DOC", f.c + u"/sub/b.doc", f.d + u"/甲.doc"};
  ASSERT_TRUE(f.cache->IsReady());
  EXPECT_EQ(*f.cache->Snapshot(), expected);
  V walked;
  f.cache->ForEachPath([&](std::u16string_view p) {
    walked.emplace_back(p);
    return true;
  });
  EXPECT_EQ(walked, expected);
  // One status line per drive, in the order ListDrives gave them, between started and finished.
  EXPECT_EQ(f.rec->events, (V{u"started", u"status 正在扫描 " + f.c + u" 盘", u"status 正在扫描 " + f.c + u"/mnt 盘",
                              u"status 正在扫描 " + f.d + u" 盘", u"finished"}));
  const auto& r = f.rec->report;
  EXPECT_TRUE(r.Ok && r.Saved);
  EXPECT_EQ(r.StatusText, u"扫描完毕");
  // Counts per drive: Report.DOC and sub/b.doc under c, and one file each under c/mnt and d.
  EXPECT_EQ(r.Hint, u"文件缓存已经更新\r\n" + f.c + u"盘文件总数：2\r\n" + f.c + u"/mnt盘文件总数：1\r\n" + f.d +
                        u"盘文件总数：1");
  V loaded;
  std::u16string failure;
  ASSERT_EQ(LoadFileCache(f.cache->CacheFile(), loaded, failure), TCacheLoadStatus::Loaded);
  EXPECT_EQ(loaded, expected);

  // A build that is not fast must give the same list.
  f.Build(false);
  EXPECT_EQ(*f.cache->Snapshot(), expected);
}

TEST(CacheBuild, NamesThatAreNotUtf8AreCachedAndSaved) {
  BuildFixture f;
  f.dir.Write("d/caf\xE9.doc", "x");
  f.dir.Write("d/\xD6\xD0\xCE\xC4/b.doc", "x");
  for (bool fast : {true, false}) {
    f.Build(fast);
    const V all = *f.cache->Snapshot();
    // A byte that is not UTF-8 appears as U+DC00 plus the byte, so 0xE9 becomes U+DCE9, and
    // FileExists maps such a path back to the real name.
    for (const std::u16string& p : {f.d + u"/caf\xDCE9.doc", f.d + u"/\xDCD6\xDCD0\xDCCE\xDCC4/b.doc"}) {
      EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << fast;
      EXPECT_TRUE(FileExists(p));
    }
    // The four fixture files plus the two new ones.
    EXPECT_EQ(all.size(), 6u);
    V loaded;
    std::u16string failure;
    ASSERT_EQ(LoadFileCache(f.cache->CacheFile(), loaded, failure), TCacheLoadStatus::Loaded);
    EXPECT_EQ(loaded, all);
  }
}

TEST(CacheBuild, PublishedListsNeverChange) {
  BuildFixture f;
  f.Build();
  auto first = f.cache->Snapshot();
  // While the caller holds a snapshot, Snapshot returns that same object instead of expanding a
  // new copy.
  EXPECT_EQ(f.cache->Snapshot(), first);  // one expanded copy while it is held
  EXPECT_EQ(f.cache->Count(), first->size());
  const V before = *first;
  f.dir.Write("d/new.doc", "x");
  f.Build();
  // A rebuild publishes a new list and leaves the one already handed out unchanged.
  EXPECT_EQ(*first, before);
  EXPECT_EQ(f.cache->Snapshot()->size(), before.size() + 1);
}

TEST(CacheBuild, AFailedBuildIsReportedAsFailed) {
  BuildFixture f;
  f.Build();
  auto good = f.cache->Snapshot();
  // ListDrives now throws, so this build fails after an earlier build succeeded.
  f.drives = []() -> V { throw std::runtime_error("no drives"); };
  f.Build();
  const auto& r = f.rec->report;
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.StatusText, u"扫描失败");
  EXPECT_NE(r.StatusText, u"扫描完毕");
  EXPECT_TRUE(std::find(f.rec->events.begin(), f.rec->events.end(), u"message 建立文件缓存失败。\nno drives") !=
              f.rec->events.end());
  // The cache built before stays as it was.
  EXPECT_EQ(f.cache->Snapshot(), good);
}

TEST(CacheBuild, AnUnwritableFileKeepsTheListInMemory) {
  test::TempDir dir;
  dir.Write("c/a.doc", "x");
  auto rec = std::make_shared<Recorder>();
  TFileCache::TOptions opt;
  // The folder does not exist, so saving fails although the scan succeeds.
  opt.CacheFile = dir.u16() + u"/missing-folder/CacheFiles.lst";
  opt.ListDrives = [&] { return V{dir.u16() + u"/c"}; };
  opt.SkipFolders = [] { return V{}; };
  TFileCache cache(opt);
  cache.SetObserver(rec);
  cache.StartBuild();
  ASSERT_TRUE(cache.WaitForBuild(std::chrono::seconds(30)));
  EXPECT_TRUE(cache.IsReady());
  EXPECT_EQ(cache.Snapshot()->size(), 1u);
  EXPECT_TRUE(rec->report.Ok);
  EXPECT_FALSE(rec->report.Saved);
  // The save error is reported just before the finished event.
  EXPECT_EQ(rec->events.at(rec->events.size() - 2), u"message 写文件列表缓存文件错误，列表未保存");
}

TEST(CacheBuild, DiscardDeletesTheFileAndEmptiesTheCache) {
  BuildFixture f;
  f.Build();
  ASSERT_TRUE(std::filesystem::exists(f.dir.path() + "/CacheFiles.lst"));
  std::u16string error;
  ASSERT_TRUE(f.cache->Discard(error));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() + "/CacheFiles.lst"));
  EXPECT_FALSE(f.cache->IsReady());
  EXPECT_TRUE(f.cache->Snapshot()->empty());
  // A second discard, with no file left, still succeeds.
  EXPECT_TRUE(f.cache->Discard(error));  // nothing left to delete
}

TEST(CacheBuild, DefaultTypesIncludeText) {
  BuildFixture f;
  f.dir.Write("d/notes.txt", "x");
  // An empty type list makes the build use the defaults, which include .txt and .pdf, so skip.pdf
  // is cached now too.
  f.cache->SetCacheTypes({});
  f.Build();
  auto list = f.cache->Snapshot();
  EXPECT_NE(std::find(list->begin(), list->end(), f.d + u"/notes.txt"), list->end());
  EXPECT_NE(std::find(list->begin(), list->end(), f.c + u"/sub/skip.pdf"), list->end());
}

// Search observer that keeps only result paths, under a mutex because rows arrive from the run.
class RunRows : public ISearchObserver {
 public:
  void ShowCandidateCount(int) override {}
  void ShowCurrentFile(const Tfileinfo&) override {}
  void ReportMessage(const std::u16string&) override {}
  void AddResultRow(const Tfileinfo& f) override {
    std::lock_guard lock(m);
    rows.push_back(f.Path);
  }
  void ShowDoneCount(int) override {}
  void RunFinished(uint32_t) override {}
  std::mutex m;
  V rows;
};

TEST(CacheBuild, CacheModeRunsReadThePublishedList) {
  BuildFixture f;
  f.dir.Write("c/sub/hit.txt", "needle");
  f.dir.Write("d/hit.txt", "needle");
  f.cache->SetCacheTypes({u".txt"});
  f.Build();
  f.dir.Write("c/later.txt", "needle");  // not in the cache
  auto cache = std::shared_ptr<TFileCache>(std::move(f.cache));
  auto search = [&] {
    TSearchRequest req;
    req.SearchText = u"needle";
    req.Paths = {f.c};
    // Only c is searched, so d/hit.txt stays out although it is cached; the upper-case .TXT still
    // matches the lower-case names.
    req.Enumeration.ExtList = {u".TXT"};
    req.Enumeration.Filters.SkipHiddenFiles = false;
    req.UseCache = true;
    req.Cache = cache;
    auto rows = std::make_shared<RunRows>();
    auto run = TSearchRun::Start(std::move(req), rows);
    EXPECT_TRUE(run->WaitFinished(std::chrono::seconds(60)));
    std::lock_guard lock(rows->m);
    V found = rows->rows;
    std::sort(found.begin(), found.end());
    return found;
  };
  // later.txt exists on disk but not in the cache, so a run in cache mode misses it.
  EXPECT_EQ(search(), V{f.c + u"/sub/hit.txt"});
  // A rebuild while runs read the list: each run sees one whole list.
  cache->StartBuild();
  V during = search();
  ASSERT_TRUE(cache->WaitForBuild(std::chrono::seconds(30)));
  EXPECT_TRUE(during == V{f.c + u"/sub/hit.txt"} || during == (V{f.c + u"/later.txt", f.c + u"/sub/hit.txt"}));
  EXPECT_EQ(search(), (V{f.c + u"/later.txt", f.c + u"/sub/hit.txt"}));
}

TEST(CacheBuild, DestroyingTheCacheDuringABuildEndsIt) {
  BuildFixture f;
  f.cache->StartBuild();
  f.cache.reset();  // joins the build; no observer call afterwards
  size_t n = f.rec->events.size();
  // The build may be stopped before it signals anything, but if it signalled, started comes first.
  EXPECT_TRUE(n == 0 || f.rec->events.front() == u"started");
}

}  // namespace
}  // namespace kestrane
