#include "extract/word_binary.h"

#include <gtest/gtest.h>

#include "cancel_test_util.h"
#include "cfb_writer.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/text.h"

namespace kestrane {
namespace {

using testing::BuildDoc;
using testing::DocPiece;
using testing::DocSpec;

std::u16string Fixture(const char* name) {
  return Utf8ToU16(std::string(KESTRANE_FIXTURES_DIR) + "/office/" + name);
}

struct Result {
  TextStatus status;
  std::u16string text, message;
};

Result DocText(const std::u16string& path, const CancelToken& cancel = {}) {
  Result r;
  r.status = GetDocFileText(path, r.text, r.message, cancel);
  return r;
}

Result DocFromBytes(const std::string& bytes, std::u16string* pathOut = nullptr) {
  std::u16string path = testing::U16Path(testing::WriteTempFile("t.doc", bytes));
  if (pathOut) *pathOut = path;
  return DocText(path);
}

TEST(WordBinary, GeneratedDocumentsGiveTheirText) {
  struct Case {
    const char* file;
    std::u16string text;
  } cases[] = {
      {"text.doc", u"Hello Kestrane\r\n中文测试文本，搜索关键词\r\n"},
      // The cell ends give tabs, the row end a line break.
      {"table.doc", u"Before\r\na\tb\r\nAfter\r\n"},
      // Only the link's display text survives the field.
      {"hyperlink.doc", u"See Example Site here.\r\n"},
  };
  for (const auto& c : cases) {
    Result r = DocText(Fixture(c.file));
    EXPECT_EQ(r.status, TextStatus::Done);
    EXPECT_EQ(r.message, u"") << c.file;
    EXPECT_EQ(r.text, c.text) << c.file;
  }
  // Footnote text follows the main text, in piece order.
  Result r = DocText(Fixture("footnote.doc"));
  size_t main = r.text.find(u"Main text continues.");
  size_t note = r.text.find(u"Footnote words");
  ASSERT_NE(main, std::u16string::npos);
  ASSERT_NE(note, std::u16string::npos);
  EXPECT_LT(main, note);
}

TEST(WordBinary, MessagesOfTheGetter) {
  const std::u16string encrypted = Fixture("encrypted.doc");
  Result r = DocText(encrypted);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"错误|doc文件被加密|" + encrypted);

  // A document without content still holds its final paragraph mark.
  r = DocText(Fixture("empty.doc"));
  EXPECT_EQ(r.text, u"\r\n");
  EXPECT_EQ(r.message, u"");

  // A vanished file: the hint, nothing read.
  const std::u16string missing = u"/nonexistent/kestrane/gone.doc";
  EXPECT_EQ(DocText(missing).message, msg::DocHint(missing));

  std::u16string path;
  r = DocFromBytes("plain text that only looks like a .doc", &path);
  EXPECT_EQ(r.message, u"错误|读取doc文件时产生错误。不是doc文件或不受支持的版本|" + path);

  DocSpec word95;
  word95.pieces = {{u"old"}};
  word95.ident = 0xA5DC;
  r = DocFromBytes(BuildDoc(word95), &path);
  EXPECT_EQ(r.message, msg::DocNotWord(path));

  DocSpec flagged;
  flagged.pieces = {{u"secret"}};
  flagged.encrypted = true;
  r = DocFromBytes(BuildDoc(flagged), &path);
  EXPECT_EQ(r.message, msg::DocEncrypted(path));

  DocSpec noWord;
  noWord.pieces = {{u"x"}};
  noWord.omitWordDocument = true;
  r = DocFromBytes(BuildDoc(noWord), &path);
  EXPECT_EQ(r.message, u"错误|复合文件中缺少数据流：WordDocument|" + path);

  DocSpec noTable;
  noTable.pieces = {{u"x"}};
  noTable.use1Table = false;
  noTable.omitTable = true;
  r = DocFromBytes(BuildDoc(noTable), &path);
  EXPECT_EQ(r.message, u"错误|复合文件中缺少数据流：0Table|" + path);

  DocSpec none;  // a piece table without pieces
  r = DocFromBytes(BuildDoc(none), &path);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"提示|未获取到文本。也许是doc文档损坏、有密码、文档为空|" + path);

  DocSpec onlyFields;  // text that cleans away to nothing
  onlyFields.pieces = {{u"\x13 TOC \x15\x01\x08"}};
  r = DocFromBytes(BuildDoc(onlyFields), &path);
  EXPECT_EQ(r.message, msg::DocHint(path));
}

TEST(WordBinary, StreamNamesInAnotherCase) {
  // Directory names compare ignoring case in the file format; some writers
  // store them lower- or upper-cased.
  DocSpec spec;
  spec.pieces = {{u"Words in a differently cased file"}};
  std::string table;
  const std::string word = testing::BuildWordStream(spec, &table);
  const std::vector<testing::CfbEntry> layouts[] = {
      {{u"worddocument", word}, {u"1table", table}},
      {{u"WORDDOCUMENT", word}, {u"1TABLE", table}},
      // An exact name wins over an earlier one that differs only in case.
      {{u"1TABLE", "not a table"}, {u"WordDocument", word}, {u"1Table", table}},
  };
  for (const auto& entries : layouts) {
    std::u16string path;
    Result r = DocFromBytes(testing::BuildCfb(entries), &path);
    EXPECT_EQ(r.message, u"") << U16ToUtf8(entries[0].name);
    EXPECT_EQ(r.text, u"Words in a differently cased file") << U16ToUtf8(entries[0].name);
  }
}

TEST(WordBinary, PiecesOfBothKindsInOrder) {
  // The ANSI code page is not what 8-bit pieces use: pin a Chinese one.
  int saved = AnsiCodePage();
  SetAnsiCodePage(936);
  DocSpec spec;
  spec.pieces = {{u"Unicode 文字 "}, {u"caf\u00e9 \u201cquoted\u201d \u20ac5\r", true},
                 {u"end"}};
  Result r = DocFromBytes(BuildDoc(spec));
  SetAnsiCodePage(saved);
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"Unicode 文字 caf\u00e9 \u201cquoted\u201d \u20ac5\r\nend");

  // Property-modifier blocks before the piece table are skipped.
  spec.prc = std::string("\x01\x03\x00xyz\x01\x00\x00", 9);
  r = DocFromBytes(BuildDoc(spec));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text.substr(0, 7), u"Unicode");
}

TEST(WordBinary, CleanUpCarriesAcrossPieceBoundaries) {
  struct Case {
    std::vector<DocPiece> pieces;
    std::u16string text;
  } cases[] = {
      // A row end split between pieces, and a cell end before a new piece.
      {{{u"a\x07"}, {u"\x07" u"b\x07"}, {u"c", true}}, u"a\r\nb\tc"},
      // A field whose instruction and result lie in different pieces.
      {{{u"x\x13 HYPERLINK \"u\" "}, {u"\x14link", true}, {u"\x15y"}}, u"xlinky"},
      // Controls at both ends of a piece.
      {{{u"\rmid\x0b"}, {u"\x0c" u"end\r", true}}, u"\r\nmid\r\n\r\nend\r\n"},
      // A cell end as the last character of the document.
      {{{u"cell\x07"}}, u"cell\t"},
  };
  for (const auto& c : cases) {
    DocSpec spec;
    spec.pieces = c.pieces;
    Result r = DocFromBytes(BuildDoc(spec));
    EXPECT_EQ(r.message, u"");
    EXPECT_EQ(r.text, c.text) << U16ToUtf8(c.text);
  }
}

TEST(WordBinary, CompressedTextIsWindows1252) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string got = DecodeCompressedText(all);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[0x41], u'A');
  EXPECT_EQ(got[0x80], u'\u20AC');
  EXPECT_EQ(got[0x93], u'\u201C');
  EXPECT_EQ(got[0x9F], u'\u0178');
  EXPECT_EQ(got[0x81], u'\u0081');  // undefined in 1252: kept as is
  EXPECT_EQ(got[0xE9], u'\u00E9');
  EXPECT_EQ(TPcd::FromFc(0x40000000u | 2048).FTextLocation, 1024u);
  EXPECT_FALSE(TPcd::FromFc(0x40000000u | 2048).FUnicode);
  EXPECT_TRUE(TPcd::FromFc(2048).FUnicode);
  EXPECT_EQ(TPcd::FromFc(0xBFFFFFFFu).FTextLocation, 0x3FFFFFFFu);
}

TEST(WordBinary, CleanWordText) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"plain\ttext", u"plain\ttext"},
      {u"para\rnext\r", u"para\r\nnext\r\n"},
      {u"a\x07" u"b\x07\x07" u"c", u"a\tb\r\nc"},
      // Line, page and section breaks end a line; other controls vanish.
      {u"thunder\x0bstorm\x0c" u"page\x0e" u"col\x01\x08obj", u"thunder\r\nstorm\r\npage\r\ncolobj"},
      // A non-breaking hyphen shows as a hyphen; an optional hyphen shows only at a line end.
      {u"well\x1eknown in\x1f" u"visible", u"well-known invisible"},
      // A hyperlink: the instruction goes, the result stays.
      {u"See \x13 HYPERLINK \"http://x\" \x14" u"Site\x15 now", u"See Site now"},
      // A field without a result keeps the text after it.
      {u"a\x13 XE \"term\" \x15" u"b", u"ab"},
      {u"a\x13 XE \x15" u"b\x13 PAGE \x14" u"7\x15" u"c", u"ab7c"},
      // A field nested in another's instruction goes with it.
      {u"x\x13 IF \x13 MERGEFIELD a \x14" u"1\x15 = 1 \x14" u"yes\x15y", u"xyesy"},
      // A field nested in another's result keeps its own result.
      {u"\x13 A \x14" u"r1 \x13 B \x14" u"r2\x15 r3\x15!", u"r1 r2 r3!"},
      // Stray separators and ends are dropped.
      {u"a\x14" u"b\x15" u"c", u"abc"},
      // An unclosed field keeps its text, control characters converted.
      {u"a\x13 b\rc", u"a b\r\nc"},
      {u"\x13\x13\x13", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string t = c.in;
    CleanWordText(t);
    EXPECT_EQ(t, c.out) << U16ToUtf8(c.in);
  }
}

TEST(WordBinary, BrokenPieceTablesEndTheRead) {
  const std::u16string bad = std::u16string(kBadPieceTableReason);
  // Builds a document whose table stream is replaced by the given CLX.
  auto withClx = [](const std::string& clx) {
    DocSpec spec;
    spec.pieces = {{u"abcdef"}};
    std::string table;
    std::string word = testing::BuildWordStream(spec, &table);
    table = std::string(16, '\0') + clx;
    testing::PutU32(word, 422, static_cast<uint32_t>(clx.size()));
    return testing::BuildCfb({{u"WordDocument", word}, {u"1Table", table}});
  };
  const uint32_t at = 1024;  // where the writer puts the first piece's text
  struct Case {
    const char* what;
    std::string clx;
    std::u16string reason;
  } cases[] = {
      {"negative block size", std::string("\x01\xFF\xFF", 3) + testing::PieceTable({0, 3}, {at}),
       bad},
      {"length below 4", std::string("\x02\x03\x00\x00\x00", 5) + std::string(16, '\0'), bad},
      {"length beyond the stream", std::string("\x02\xF0\xFF\xFF\x7F", 5), bad},
      {"decreasing positions", testing::PieceTable({0, 4, 2}, {at, at}), bad},
      {"piece beyond the stream", testing::PieceTable({0, 3}, {0x00FFFFF0}), bad},
      {"long piece", testing::PieceTable({0, 0x7FFFFFFF}, {at}), bad},
      {"8-bit piece beyond the stream", testing::PieceTable({0, 10}, {0x40000000u | 0x7FFFFFF0u}),
       bad},
      // Many pieces all naming the whole stream multiply it: refused.
      {"overlapping pieces",
       testing::PieceTable(std::vector<uint32_t>{0, 1000, 2000, 3000, 4000},
                           std::vector<uint32_t>(4, 0x40000000u)),
       std::u16string(kBeyondLimitReason)},
  };
  for (const auto& c : cases) {
    std::u16string path;
    Result r = DocFromBytes(withClx(c.clx), &path);
    EXPECT_EQ(r.text, u"") << c.what;
    EXPECT_EQ(r.message, u"错误|" + c.reason + u"|" + path) << c.what;
  }
  // The FIB pointing the CLX past the table stream: a read beyond its end.
  DocSpec spec;
  spec.pieces = {{u"abc"}};
  std::string table;
  std::string word = testing::BuildWordStream(spec, &table);
  testing::PutU32(word, 418, 0x10000000);
  std::u16string path;
  Result r = DocFromBytes(testing::BuildCfb({{u"WordDocument", word}, {u"1Table", table}}), &path);
  EXPECT_EQ(r.message, u"错误|" + std::u16string(kTruncatedReason) + u"|" + path);
}

TEST(WordBinary, CancelledRequestGivesNothing) {
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  Result r = DocText(Fixture("text.doc"), cancel);
  EXPECT_EQ(r.status, TextStatus::Cancelled);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"");
}

// A cancel stops the read within a MiB or two of text, inside one long
// piece as across pieces, 8-bit and Unicode alike.
TEST(WordBinary, ACancelStopsALongReadSoon) {
  DocSpec longPieces;
  longPieces.pieces = {{std::u16string(size_t{5} << 20, u'字')}, {std::u16string(size_t{6} << 20, u'a'), true}};
  DocSpec manyPieces;
  for (int i = 0; i < 400000; ++i) manyPieces.pieces.push_back({u"字字字字字字字字字字字字", i % 2 == 1});
  for (const DocSpec* spec : {&longPieces, &manyPieces}) {
    const std::u16string path = testing::U16Path(testing::WriteTempFile("long.doc", BuildDoc(*spec)));
    canceltest::ExpectStopsSoonAfterACancel(
        [&](std::u16string& text, std::u16string& message, const CancelToken& cancel) {
          return GetDocFileText(path, text, message, cancel);
        },
        size_t{6} << 20);
  }
}

TEST(WordBinary, ReaderThroughIFile) {
  IFilePtr f = std::make_shared<TWordFile>(Fixture("text.doc"));
  EXPECT_TRUE(f->FindText(u"Kestrane"));
  EXPECT_FALSE(f->FindText(u"kestrane"));
  EXPECT_EQ(f->GetObjectInstance(), f.get());
}

}  // namespace
}  // namespace kestrane
