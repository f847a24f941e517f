// The container's own failures are kinds with a place, no wording; the
// Word/PowerPoint readers' tests check the words they are given.
#include "binary/compound_container.h"

#include <gtest/gtest.h>

#include <functional>

#include "binary/binary_error.h"
#include "cfb_writer.h"

namespace kestrane {
namespace {

using testing::BuildCfb;
using testing::CfbLayout;
using testing::CfbOptions;
using testing::PutU16;
using testing::PutU32;

// The container parses as it is constructed, so the layout tests below see header failures thrown
// from this call.
std::unique_ptr<CompoundContainer> Open(std::string bytes) {
  return std::make_unique<CompoundContainer>(MemoryByteSource(std::move(bytes)));
}

// Runs f and returns the BinaryError it threw; other exception types pass through. If f returns
// normally, the test is marked failed and a ReadFailed error is returned so the caller still has a
// kind to compare.
BinaryError ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BinaryError& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return BinaryError(BinaryErrorKind::ReadFailed);
}

TEST(CompoundContainer, ReadsTheTreeAndStreams) {
  std::string big(5000, 'b');
  // BuildCfb chains these under the root as right siblings: 3 bytes fall below the 4096-byte
  // cutoff and go to the mini stream, 5000 bytes take ten 512-byte sectors, and type 1 makes a
  // storage with no data.
  auto c = Open(BuildCfb({{u"small", "abc"}, {u"big", big}, {u"dir", "", 1}}));
  ASSERT_NE(c->RootEntry(), nullptr);
  EXPECT_EQ(c->RootEntry()->GetChildCount(), 3u);
  TDirectoryEntry* s = c->RootEntry()->FindChild(u"small");
  ASSERT_NE(s, nullptr);
  // ReadStreamData fills the entry's FDataStream in place instead of returning the bytes.
  c->ReadStreamData(*s);
  EXPECT_EQ(s->FDataStream, "abc");
  TDirectoryEntry* b = c->RootEntry()->FindChild(u"big");
  c->ReadStreamData(*b);
  EXPECT_EQ(b->FDataStream, big);
  EXPECT_EQ(c->RootEntry()->FindChild(u"dir")->FEntryType, 1);
  EXPECT_EQ(c->SectorSize(), 512);
  EXPECT_EQ(c->MiniStreamCutoffSize(), 4096u);
}

TEST(CompoundContainer, HeaderParsesItsFields) {
  CfbOptions opt;
  opt.sectorShift = 12;
  std::string file = BuildCfb({{u"a", "x"}}, opt);
  // BuildCfb writes the fixed fields in the first 76 bytes, with the 109 header DIFAT slots after
  // them, so 76 bytes parse and 75 throw.
  CompoundHeader h = ParseCompoundHeader(std::string_view(file).substr(0, 76));
  EXPECT_EQ(h.ByteOrder, 0xFFFE);
  EXPECT_EQ(h.SectorShift, 12);
  EXPECT_EQ(h.MiniSectorShift, 6);
  EXPECT_EQ(h.MiniStreamCutoff, 4096u);
  EXPECT_TRUE(SupportedSectorShift(h));
  EXPECT_TRUE(HasCompoundSignature(file));
  EXPECT_FALSE(HasCompoundSignature(file.substr(0, 7)));
  EXPECT_THROW(ParseCompoundHeader(std::string_view(file).substr(0, 75)), BinaryError);
}

TEST(CompoundContainer, LayoutFailuresAreKinds) {
  std::string good = BuildCfb({{u"a", "x"}});
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    BinaryErrorKind kind;
  };
  // Offsets 28, 30 and 32 are where BuildCfb writes the byte order, sector shift and mini sector
  // shift. A 40-byte file keeps its signature but loses later fields, so it is Truncated; 5 bytes
  // cannot hold the signature at all.
  const Case cases[] = {
      {"no signature", [](std::string& b) { b[0] = 'X'; }, BinaryErrorKind::NotCompound},
      {"too short for a signature", [](std::string& b) { b.resize(5); }, BinaryErrorKind::NotCompound},
      {"big-endian mark", [](std::string& b) { PutU16(b, 28, 0xFEFF); }, BinaryErrorKind::ByteOrder},
      {"sector shift 10", [](std::string& b) { PutU16(b, 30, 10); }, BinaryErrorKind::SectorShift},
      {"mini shift 7", [](std::string& b) { PutU16(b, 32, 7); }, BinaryErrorKind::SectorShift},
      {"header cut at 40", [](std::string& b) { b.resize(40); }, BinaryErrorKind::Truncated},
  };
  for (const Case& k : cases) {
    // Each case damages its own copy, so one case's damage never carries into the next.
    std::string b = good;
    k.damage(b);
    EXPECT_EQ(ErrorOf([&] { Open(b); }).Kind(), k.kind) << k.what;
  }
}

TEST(CompoundContainer, LoopsCarryWhereTheyHappen) {
  CfbLayout L;
  std::string file = BuildCfb({{u"big", std::string(5000, 'q')}}, {}, &L);
  // The stream's second sector points back at its first.
  PutU32(file, L.FatEntryOffset(L.start[0] + 1), L.start[0]);
  auto c = Open(file);
  TDirectoryEntry* e = c->RootEntry()->FindChild(u"big");
  BinaryError err = ErrorOf([&] { c->ReadStreamData(*e); });
  EXPECT_EQ(err.Kind(), BinaryErrorKind::BrokenChain);
  // The error names the first sector, the one the chain comes back to.
  EXPECT_EQ(err.Where().Record, L.start[0]);

  // A directory entry whose sibling is itself.
  std::string dir = BuildCfb({{u"a", "x"}}, {}, &L);
  // Entry 1 is the root's only child, and making it its own right sibling loops the sibling walk
  // at open time; the error carries the entry's index.
  PutU32(dir, L.DirEntryOffset(1) + testing::kDirRight, 1);
  BinaryError derr = ErrorOf([&] { Open(dir); });
  EXPECT_EQ(derr.Kind(), BinaryErrorKind::BrokenDirectory);
  EXPECT_EQ(derr.Where().Entry, 1u);
}

TEST(CompoundContainer, StreamLargerThanTheFileIsBeyondLimit) {
  CfbLayout L;
  std::string file = BuildCfb({{u"big", std::string(5000, 'q')}}, {}, &L);
  PutU32(file, L.DirEntryOffset(1) + testing::kDirSize, 0x7FFFFFFF);
  // Opening still succeeds; only the read fails, because the size exceeds what the file can hold.
  auto c = Open(file);
  TDirectoryEntry* e = c->RootEntry()->FindChild(u"big");
  EXPECT_EQ(ErrorOf([&] { c->ReadStreamData(*e); }).Kind(), BinaryErrorKind::BeyondLimit);
}

// A stream copied from a file read on demand asks checkCancel before each
// MiB, and a throw stops the copy with the stream unread.
TEST(CompoundContainer, ACopiedStreamLooksForACancelEveryMib) {
  // 5 << 20 bytes, so a full copy asks checkCancel five times, once per MiB.
  const std::string data(size_t{5} << 20, 'q');
  const std::string path = testing::WriteTempFile("big.cfb", BuildCfb({{u"big", data}}));
  CompoundContainer c(OpenFileByteSource(path, 0));
  TDirectoryEntry* e = c.RootEntry()->FindChild(u"big");
  ASSERT_NE(e, nullptr);
  struct TStop {};
  int looks = 0;
  // The third look throws, so exactly three looks happen and the entry is left unread.
  EXPECT_THROW(c.ReadStreamData(*e, [&] {
    if (++looks == 3) throw TStop{};
  }),
               TStop);
  EXPECT_EQ(looks, 3);
  EXPECT_FALSE(e->FDataRead);
  looks = 0;
  // The same entry can be read again after the cancelled attempt.
  c.ReadStreamData(*e, [&] { ++looks; });
  EXPECT_EQ(looks, 5);
  EXPECT_EQ(e->FDataStream, data);
}

TEST(CompoundContainer, MissingFileIsOpenFailedWithErrno) {
  // The open fails at once and carries its errno: ENOENT for a missing path, EISDIR for a
  // directory.
  BinaryError e = ErrorOf([] { OpenFileByteSource("/nonexistent/kestrane/none.doc"); });
  EXPECT_EQ(e.Kind(), BinaryErrorKind::OpenFailed);
  EXPECT_EQ(e.SystemError(), ENOENT);
  EXPECT_EQ(ErrorOf([] { OpenFileByteSource("/"); }).SystemError(), EISDIR);
}

}  // namespace
}  // namespace kestrane
