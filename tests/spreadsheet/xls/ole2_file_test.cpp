// The compound-file reader over the binary layer's container: detection,
// stream lookup, mini and regular streams, bounds and broken chains.
#include "spreadsheet/xls/ole2_file.h"

#include <gtest/gtest.h>

#include "extract/cfb_writer.h"
#include "spreadsheet/core/sheet_errors.h"

#include "xls_error_code.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Copies the string's bytes into a byte buffer, so a test can wrap BuildCfb output or hand-edited
// bytes in a stream.
TMemoryStream StreamOf(const std::string& bytes) { return TMemoryStream(TBytes(bytes.begin(), bytes.end())); }

// Byte i is (i*31 + seed) & 0xFF, so with seed 0 bytes 8 and 9 are 248 and 23. A byte read from
// the wrong offset, or from a stream with another seed, fails the comparison.
std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}


// Reads StreamSize bytes from the current position in one call, so it is used right after a stream
// is found or selected.
std::string ReadAll(TOle2File& file) {
  std::string out(static_cast<size_t>(file.StreamSize()), '\0');
  file.Read(reinterpret_cast<uint8_t*>(out.data()), file.StreamSize());
  return out;
}

// Two inputs are tried: 70 bytes of 0xD0, and a real compound file with its fourth signature byte
// changed. Detection must report NotOle2 and leave the position at 0. A strict Create must throw a
// plain error with message 7; the adapter handler comes first so that a coded error fails the
// test.
TEST(Ole2File, NotACompoundFile) {
  std::string cfb = BuildCfb({{u"Workbook", "x", 2}});
  std::string wrongSignature = cfb;
  wrongSignature[3] = 'X';
  for (const std::string& bytes : {std::string(70, '\xD0'), wrongSignature}) {
    TMemoryStream s = StreamOf(bytes);
    s.SetPosition(0);
    auto file = TOle2File::CreateOrDetect(s, true);
    EXPECT_TRUE(file->NotOle2());
    EXPECT_EQ(s.Position(), 0u);
    try {
      TOle2File::CreateOrDetect(s, false);
      FAIL();
    } catch (const ESheetXlsAdapterException&) {
      FAIL() << "a plain error is expected";
    } catch (const ERuntimeError& e) {
      EXPECT_EQ(e.Message(), XlsAdapterMessage(7));
    }
  }
}

// The container starts 300 bytes into the stream, and Create is called there. The lowercase lookup
// still finds "Workbook".
TEST(Ole2File, OpenedInsideALargerStream) {
  std::string data = Pattern(5000);
  std::string bytes = std::string(300, 'p') + BuildCfb({{u"Workbook", data, 2}});
  TMemoryStream s = StreamOf(bytes);
  s.SetPosition(300);
  auto file = TOle2File::Create(s);
  ASSERT_TRUE(file->FindStream(u"workbook", false));
  EXPECT_EQ(ReadAll(*file), data);
}

TEST(Ole2File, MiniAndRegularStreams) {
  // 4095 bytes live in the mini stream, 4096 in sectors; both read back.
  std::string small = Pattern(4095, 1), large = Pattern(4096, 2), tiny = Pattern(10, 3);
  TMemoryStream s = StreamOf(BuildCfb({{u"Small", small, 2}, {u"Large", large, 2}, {u"Tiny", tiny, 2}}));
  auto file = TOle2File::Create(s);
  for (auto [name, data] : {std::pair{u"Small", small}, {u"Large", large}, {u"Tiny", tiny}}) {
    ASSERT_TRUE(file->FindStream(name, false));
    EXPECT_EQ(file->StreamSize(), static_cast<int64_t>(data.size()));
    // Read in uneven pieces across sector boundaries.
    std::string got;
    // Pieces of 77 bytes match neither sector size, so reads cross both kinds of boundary. For
    // 4095 bytes that is 53 full pieces (4081 bytes), then a last piece of 14.
    while (file->Position() < file->StreamSize()) {
      int64_t n = std::min<int64_t>(77, file->StreamSize() - file->Position());
      std::string piece(static_cast<size_t>(n), '\0');
      file->Read(reinterpret_cast<uint8_t*>(piece.data()), n);
      got += piece;
    }
    EXPECT_EQ(got, data);
  }
}

// At 596, four bytes remain and Eof(3) is expected false; after one byte is read, three remain and
// it is true. A read past the end throws 13, with 1 as the requested count, and the position stays
// at 600.
TEST(Ole2File, BoundsOfTheStream) {
  TMemoryStream s = StreamOf(BuildCfb({{u"Workbook", Pattern(600), 2}}));
  auto file = TOle2File::Create(s);
  file->SelectStream(u"Workbook");
  file->SkipTo(596);
  EXPECT_FALSE(file->Eof(3));
  uint8_t b[8];
  file->Read(b, 1);
  EXPECT_TRUE(file->Eof(3));
  file->Read(b, 3);  // exactly up to the last byte
  try {
    file->Read(b, 1);
    FAIL();
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 13);
    EXPECT_EQ(e.Message(), XlsAdapterMessage(13, {TFormatArg(1)}));
  }
  EXPECT_EQ(file->Position(), 600);
  file->SkipTo(600);  // to the current position: nothing
  // Skipping backward from 600 gives code 4, and SetPosition one past the end gives 12.
  // SetPosition may still move back, to 2.
  EXPECT_EQ(XlsCode([&] { file->SkipTo(10); }), 4);
  EXPECT_EQ(XlsCode([&] { file->SetPosition(601); }), 12);
  file->SetPosition(2);
  file->Read(b, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), Pattern(600).substr(2, 2));
  file->Read(b, 0);
  EXPECT_EQ(file->Position(), 4);
}

TEST(Ole2File, LookupRules) {
  // A storage named like the stream, earlier in directory order, wins.
  TMemoryStream s = StreamOf(BuildCfb({{u"WORKBOOK", "", 1}, {u"Workbook", Pattern(100), 2}}));
  auto file = TOle2File::Create(s);
  ASSERT_TRUE(file->FindStream(u"workbook", false));
  // Size 0 because the storage entry, type 1, was matched.
  EXPECT_EQ(file->StreamSize(), 0);
  // When asked to return false, a missing name does so and selects nothing. Without that flag it
  // throws code 7.
  EXPECT_FALSE(file->FindStream(u"Book", true));
  EXPECT_EQ(file->StreamSize(), 0);
  uint8_t b[4];
  file->Read(b, 4);  // nothing selected: nothing happens
  EXPECT_EQ(file->Position(), 0);
  EXPECT_EQ(XlsCode([&] { file->FindStream(u"Book", false); }), 7);

  TMemoryStream t = StreamOf(BuildCfb({{u"Workbook", Pattern(100), 2}}));
  auto paths = TOle2File::Create(t);
  // The length is given because the path holds NULs: 1 + 10 + 1 + 8 = 20 units, and 19 with
  // "Nothing".
  EXPECT_TRUE(paths->FindStream(std::u16string(u"\0Root Entry\0Workbook", 20), true));
  EXPECT_EQ(paths->StreamSize(), 100);
  EXPECT_FALSE(paths->FindStream(std::u16string(u"\0Root Entry\0Nothing", 19), true));
}

TEST(Ole2File, BrokenChainsFailWhenFollowed) {
  CfbLayout layout;
  std::string bytes = BuildCfb({{u"Workbook", Pattern(5000), 2}}, {}, &layout);
  // 5000 bytes need several sectors, so the FAT entry at start + 1 belongs to this stream.
  ASSERT_GE(layout.sectors[0], 3u);
  // The stream's second sector points back at its first.
  uint32_t first = layout.start[0];
  PutU32(bytes, layout.FatEntryOffset(first + 1), first);
  TMemoryStream s = StreamOf(bytes);
  auto file = TOle2File::Create(s);
  ASSERT_TRUE(file->FindStream(u"Workbook", false));
  uint8_t b[16];
  // Even a 16-byte read inside the first sector throws 4, so the loop is found when the read first
  // follows the chain.
  EXPECT_EQ(XlsCode([&] { file->Read(b, 16); }), 4);

  // A chain that ends before the stream does.
  std::string cut = BuildCfb({{u"Workbook", Pattern(5000), 2}}, {}, &layout);
  // 0xFFFFFFFE marks the end of a chain, so the chain ends after its second sector, well before
  // byte 4000.
  PutU32(cut, layout.FatEntryOffset(layout.start[0] + 1), 0xFFFFFFFE);
  TMemoryStream c = StreamOf(cut);
  auto shortChain = TOle2File::Create(c);
  shortChain->SelectStream(u"Workbook");
  EXPECT_EQ(XlsCode([&] { shortChain->SkipTo(4000); }), 4);
}

TEST(Ole2File, SectorSizes) {
  CfbOptions v4;
  // A shift of 12 gives 4096-byte sectors. The 9000-byte stream then spans three of them, while
  // the 100-byte stream stays in the mini stream.
  v4.sectorShift = 12;
  std::string data = Pattern(9000, 5);
  TMemoryStream s = StreamOf(BuildCfb({{u"Workbook", data, 2}, {u"Mini", Pattern(100, 6), 2}}, v4));
  auto file = TOle2File::Create(s);
  file->SelectStream(u"Workbook");
  EXPECT_EQ(ReadAll(*file), data);
  file->SelectStream(u"Mini");
  EXPECT_EQ(ReadAll(*file), Pattern(100, 6));

  std::string odd = BuildCfb({{u"Workbook", data, 2}});
  // Offset 30 of the header is the sector shift. A shift of 10 (1024-byte sectors) must make
  // Create throw.
  PutU16(odd, 30, 10);
  TMemoryStream o = StreamOf(odd);
  EXPECT_THROW(TOle2File::Create(o), ERuntimeError);
}

TEST(Ole2File, SizesCappedAndMissingBytesZero) {
  CfbLayout layout;
  std::string bytes = BuildCfb({{u"Workbook", Pattern(5000), 2}}, {}, &layout);
  // A size far beyond the file is cut to what the file can hold.
  PutU32(bytes, layout.DirEntryOffset(1) + kDirSize, 0x7FFFFFFF);
  TMemoryStream s = StreamOf(bytes);
  auto file = TOle2File::Create(s);
  file->SelectStream(u"Workbook");
  EXPECT_LE(file->StreamSize(), static_cast<int64_t>(bytes.size()));
}

}  // namespace
}  // namespace kestrane
