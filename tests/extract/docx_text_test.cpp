/*
 * Tests the extraction of plain UTF-16 text from WordprocessingML. ExtractRunText is checked on
 * whole strings, TRunTextScanner on the same input fed in blocks, DecodeXmlEntities on both string
 * types, and GetDocxFileText and GetWpsFileText on packages written to a scratch folder. The run
 * tests fix the output rules: runs join directly, a paragraph end, w:br or w:cr between runs gives
 * CR LF, w:tab gives a tab, and nothing follows the last run. The getter tests check the status,
 * the text and the "kind|reason|path" message for each outcome, including the size cap and
 * cancellation.
 */
#include "extract/docx_text.h"

#include <gtest/gtest.h>

#include "bench/hostile_files.h"
#include "cancel_test_util.h"
#include "extract/getters.h"
#include "zip_test_util.h"

namespace kestrane {
namespace {

// Wraps body XML in a declaration and a w:document/w:body with the WordprocessingML namespace, so
// each case states only its paragraphs and runs.
std::string Body(std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(inner) + "</w:body></w:document>";
}

// Each case pairs XML with the exact text expected. The empty-paragraph case shows that several
// paragraph ends between two runs still give one CR LF. The last case shows that a paragraph with
// no runs gives empty text.
TEST(ExtractRunText, JoinsRunsAndBreaksBetweenParagraphs) {
  struct Case {
    const char* what;
    std::string xml;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"runs of one paragraph join without separator",
       Body("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"), u"Hello"},
      {"an empty paragraph between gives one CR LF",
       Body("<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>b</w:t></w:r></w:p>"), u"a\r\nb"},
      {"no CR LF after the last run", Body("<w:p><w:r><w:t>end</w:t></w:r></w:p><w:p></w:p>"), u"end"},
      {"attribute keeps the leading space",
       Body("<w:p><w:r><w:t>x</w:t></w:r><w:r><w:t xml:space=\"preserve\"> y</w:t></w:r></w:p>"), u"x y"},
      {"w:tab, w:tbl, w:tc and w:tr are no runs",
       Body("<w:tbl><w:tr><w:tc><w:p><w:r><w:tab/><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"), u"cell"},
      {"empty self-closed run", Body("<w:p><w:r><w:t xml:space=\"preserve\"/><w:t>z</w:t></w:r></w:p>"), u"z"},
      {"deleted text and field codes give nothing",
       Body("<w:p><w:r><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText><w:t>kept</w:t></w:r></w:p>"),
       u"kept"},
      {"CJK text", Body("<w:p><w:r><w:t>中文检索</w:t></w:r></w:p><w:p><w:r><w:t>第二段</w:t></w:r></w:p>"),
       u"中文检索\r\n第二段"},
      {"entities are decoded once", Body("<w:p><w:r><w:t>&lt;b&gt; &amp;lt; &#20013;&#x6587;</w:t></w:r></w:p>"),
       u"<b> &lt; 中文"},
      {"line and page breaks between runs end the line",
       Body("<w:p><w:r><w:t>thunder</w:t><w:br/><w:t>storm</w:t><w:cr/></w:r><w:r><w:t>rain</w:t>"
            "<w:br w:type=\"page\"/></w:r><w:r><w:t>fall</w:t></w:r><w:bookmarkStart w:id=\"0\"/>"
            "<w:r><w:t>s</w:t></w:r></w:p>"),
       u"thunder\r\nstorm\r\nrain\r\nfalls"},
      {"a tab between runs is a tab; tab stops are not",
       Body("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>Name</w:t>"
            "<w:tab/><w:t>Value</w:t></w:r><w:r><w:t>s</w:t></w:r></w:p>"),
       u"Name\tValues"},
      {"no runs at all", Body("<w:p/>"), u""},
  };
  for (const auto& c : cases) {
    // The trace adds the case's description to any failure, so one case in the loop can be told
    // from the others.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtractRunText(c.xml), c.text);
  }
}

// Malformed input stops the scan but keeps runs completed before the break. "<w:t>abc<w:t>def"
// never closes a run and gives nothing, while an unfinished start tag after a closed run still
// leaves "ok".
TEST(ExtractRunText, BrokenRunsEndTheScan) {
  struct Case {
    const char* what;
    std::string xml;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"run without </w:t>", "<w:t>abc<w:t>def", u""},
      {"start tag without >", "<w:t>ok</w:t><w:t xml:space=\"preserve\" ", u"ok"},
      {"<w:t at the very end", "<w:t>ok</w:t></w:p><w:t", u"ok"},
      {"<w:t followed by nothing", "<w:t", u""},
      {"<w:t>  at the very end", "<w:t>", u""},
      {"empty input", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtractRunText(c.xml), c.text);
  }
}

// Several broken UTF-8 sequences inside a run must convert exactly as Utf8ToU16 converts the same
// bytes, so the extractor applies no replacement rule of its own.
TEST(ExtractRunText, BrokenUtf8ReadsAsThePlatformConverterReadsIt) {
  const std::vector<std::string> runs = {
      "a\xE4\xB8" "b", "\xFF\xC3\xA9\xF0\x9F\x98\x80", "\xED\xA0\x80x", "\xE0\x80\x80", "\x80\x80\xE4", "\xC3"};
  for (const auto& run : runs) {
    // The input's length labels a failure, telling the inputs apart without printing broken bytes.
    EXPECT_EQ(ExtractRunText("<w:t>" + run + "</w:t>"), Utf8ToU16(run)) << run.size();
  }
}

TEST(ExtractRunText, TagsAtEveryOffsetOfABlock) {
  // The tag search tests blocks of 16 positions; each tag must be found
  // whatever its offset in a block, and near the end of the text.
  for (size_t pad = 0; pad < 40; ++pad) {
    // Up to 19 trailing '<' characters put an unfinished tag start at each distance from the end.
    // Expected "ab\r\nc": the closed paragraph ends the line, w:tbl adds nothing, and no CR LF
    // follows the last run.
    for (size_t tail = 0; tail < 20; ++tail) {
      const std::string xml = std::string(pad, 'x') + "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:tbl/><w:p><w:t>c</w:t>" +
                              std::string(tail, '<');
      ASSERT_EQ(ExtractRunText(xml), u"ab\r\nc") << pad << " " << tail;
    }
  }
}

TEST(ExtractRunText, ManyRunsWithoutParagraphEndsStayLinear) {
  // Searching "</w:p>" only up to the next run keeps this fast.
  std::string xml;
  for (int i = 0; i < 200000; ++i) xml += "<w:t>x</w:t>";
  // Each of the 200000 runs adds one character and no separator, so the size is exactly 200000.
  EXPECT_EQ(ExtractRunText(xml).size(), 200000u);
}

// Scans xml handed over in blocks, as the getter reads the part.
std::u16string ScanInBlocks(std::string_view xml, size_t block) {
  // The scanner writes into text, which is read only after the loop.
  std::u16string text;
  TRunTextScanner scanner(text);
  std::string window;
  // Each pass appends the next block to the unconsumed window. Scan returns how many leading bytes
  // it is done with, and only those are erased, so a tag or entity cut at a block edge is kept and
  // completed by the next block.
  for (size_t at = 0;; at += block) {
    // final turns true once every byte has been handed over. For 10 bytes in blocks of 4, passes
    // at 0, 4 and 8 append data and the pass at 12 appends nothing and calls Scan with final set.
    const bool final = at >= xml.size();
    if (!final) window.append(xml.substr(at, block));
    window.erase(0, scanner.Scan(window, final));
    // The loop stops after the final call, or earlier once the scanner reports that it has ended,
    // as with broken runs.
    if (final || scanner.Ended()) break;
  }
  return text;
}

// Every input, broken ones included, must give the same text in blocks of 1, 2, 5, 6, 7 and 4096
// bytes as in one call. Long runs, 3000-space gaps and multibyte text put tags, entities and
// characters across block edges.
TEST(ExtractRunText, BlocksOfAnySizeGiveTheWholeScan) {
  const std::vector<std::string> xmls = {
      Body("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>b</w:t></w:r></w:p>"),
      Body("<w:p><w:r><w:t xml:space=\"preserve\"> y</w:t><w:tab/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell"
           "</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:t xml:space=\"preserve\"/></w:p><w:p><w:t>z</w:t></w:p>"),
      Body("<w:p><w:r><w:t>&lt;b&gt; &amp;lt; &#20013;&#x6587;中文检索</w:t></w:r></w:p><w:p><w:r><w:t>第二段</w:t></w:r></w:p>"),
      Body("<w:p><w:t>" + std::string(10000, 'a') + "&amp;" + std::string(3000, 'b') + "</w:t></w:p>" +
           std::string(5000, ' ') + "</w:p><w:p><w:t>next</w:t>"),
      Body("<w:p><w:r><w:t>line</w:t><w:br/><w:t>next</w:t><w:tab/><w:t>cell</w:t>" + std::string(3000, ' ') +
           "<w:tab/>" + std::string(3000, ' ') + "<w:cr/><w:t>after</w:t><w:tabs/><w:t>x</w:t></w:r></w:p>"),
      "<w:t>ok</w:t></w:p><w:t xml:space=\"preserve\" ",
      "<w:t>ok</w:t></w:p><w:t",
      "<w:t>abc<w:t>def",
  };
  for (const std::string& xml : xmls) {
    const std::u16string whole = ExtractRunText(xml);
    for (const size_t block : {size_t{1}, size_t{2}, size_t{5}, size_t{6}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(xml.substr(0, 80) + " in blocks of " + std::to_string(block));
      EXPECT_EQ(ScanInBlocks(xml, block), whole);
    }
  }
}

// A small package whose body expands past the cap returns Done with empty text and an error
// message. With 200 paragraphs it stays within the cap.
TEST(GetDocxFileText, TextBeyondTheCapStopsWithItsReason) {
  ziptest::Scratch dir;
  const std::string package = hostile::DocxWithBigBody(100000);
  // Checks the input itself: 100000 × 50 = 5,000,000 must exceed 64 times the package size, so the
  // package is under 78125 bytes.
  ASSERT_GT(100000u * 50, package.size() * 64);
  const auto path = dir.Write("big.docx", package);
  std::u16string text, message;
  EXPECT_EQ(GetDocxFileText(path, text, message, CancelToken()), TextStatus::Done);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"错误|处理docx文件失败。原因：数据超出上限，文件可能已损坏|" + path);
  // Fewer paragraphs stay within the cap.
  const auto small = dir.Write("small.docx", hostile::DocxWithBigBody(200));
  EXPECT_EQ(GetDocxFileText(small, text, message, CancelToken()), TextStatus::Done);
  EXPECT_EQ(message, u"");
  // Paragraphs are joined by CR LF: 200 sentences plus 199 two-unit separators is 200 × (n + 2) −
  // 2.
  EXPECT_EQ(text.size(), 200u * (Utf8ToU16(hostile::kSentence).size() + 2) - 2);
}

// Named and numeric references are decoded once. Unknown names, wrong case, missing semicolons,
// zero, surrogates, values above U+10FFFF, overflowing digits and non-digits all stay as written.
// In "&&amp;" only the second '&' starts a reference.
TEST(DecodeXmlEntities, CompleteNamesAndNumericReferences) {
  struct Case {
    std::u16string in, out;
  };
  const std::vector<Case> cases = {
      {u"&amp;&apos;&gt;&lt;&quot;", u"&'><\""},
      {u"1&times;2&divide;3", u"1×2÷3"},
      {u"a&nbsp;b", u"a b"},
      {u"&#20013;&#x4E2D;&#X4e2d;", u"中中中"},
      {u"&#x1F600;", u"\U0001F600"},
      {u"&amp;lt;", u"&lt;"},
      // Unknown, unterminated or out-of-range references stay as written.
      {u"&unknown;", u"&unknown;"},
      {u"&am", u"&am"},
      {u"&", u"&"},
      {u"a & b", u"a & b"},
      {u"&ampx;", u"&ampx;"},
      {u"&d;&t;&n;", u"&d;&t;&n;"},
      {u"&AMP;", u"&AMP;"},
      {u"&#;&#x;&#0;&#xD800;&#x110000;&#99999999999;", u"&#;&#x;&#0;&#xD800;&#x110000;&#99999999999;"},
      {u"&#12a;", u"&#12a;"},
      {u"&&amp;", u"&&"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeXmlEntities(c.in), c.out) << U16ToUtf8(c.in);
    // The UTF-8 overload gets the same case converted, so one table checks both decoders.
    EXPECT_EQ(DecodeXmlEntities(std::string_view(U16ToUtf8(c.in))), U16ToUtf8(c.out)) << U16ToUtf8(c.in);
  }
}

// Builds the smallest package the getter reads: a content-types entry and word/document.xml.
std::string Docx(std::string_view documentXml) {
  return ziptest::BuildZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", std::string(documentXml)}});
}

// text and message start as "old", so each case also shows the getter overwrites both. On success
// message is cleared, an empty body gives the hint, and a failure uses the error prefix. A 100 MiB
// main part fails with the cap reason.
TEST(GetDocxFileText, MessagesForEachOutcome) {
  ziptest::Scratch dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string text;
    std::u16string reason;  // empty: no message; "hint": the hint
  };
  const std::vector<Case> cases = {
      {"text", Docx(Body("<w:p><w:r><w:t>文本</w:t></w:r></w:p>")), u"文本", u""},
      {"no runs", Docx(Body("<w:p/>")), u"", u"hint"},
      {"no document part", ziptest::BuildZip({{"word/other.xml", "x"}}), u"",
       u"处理docx文件失败。原因：zip文件中缺少 word/document.xml"},
      {"not a zip", "plain text", u"", u"处理docx文件失败。原因：不是zip文件或zip目录已损坏"},
      {"bomb", ziptest::BuildZip({{"word/document.xml", std::string(100u << 20, ' ')}}), u"",
       u"处理docx文件失败。原因：数据超出上限，文件可能已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.Write("t.docx", c.bytes);
    std::u16string text = u"old", message = u"old";
    EXPECT_EQ(GetDocxFileText(path, text, message, CancelToken()), TextStatus::Done);
    EXPECT_EQ(text, c.text);
    if (c.reason.empty()) EXPECT_EQ(message, u"");
    else if (c.reason == u"hint") EXPECT_EQ(message, u"提示|未获取到文本。也许是docx文件无文本内容|" + path);
    else EXPECT_EQ(message, u"错误|" + c.reason + u"|" + path);
  }
}

TEST(GetDocxFileText, MissingFileIsAFailure) {
  ziptest::Scratch dir;
  const auto path = dir.PathOf("gone.docx");
  std::u16string text, message;
  // The status is not checked here; only the open-or-read reason in the message is.
  GetDocxFileText(path, text, message, CancelToken());
  EXPECT_EQ(message, u"错误|处理docx文件失败。原因：无法打开或读取文件|" + path);
}

// Entities in the fixture must come out decoded, and its paragraphs must be separated by CR LF.
TEST(GetDocxFileText, ReadsTheGeneratedFixture) {
  std::u16string text, message;
  GetDocxFileText(ziptest::FixturePath("ooxml/sample.docx"), text, message, CancelToken());
  EXPECT_EQ(message, u"");
  EXPECT_NE(text.find(u"Kestrane finds words"), std::u16string::npos);
  EXPECT_NE(text.find(u"检索文档中的文字"), std::u16string::npos);
  EXPECT_NE(text.find(u"Fish & chips <today>"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\n"), std::u16string::npos);
}

// A token cancelled before the call gives Cancelled and leaves both text and message empty.
TEST(GetDocxFileText, CancelledCallReportsNothing) {
  ziptest::Scratch dir;
  const auto path = dir.Write("t.docx", Docx(Body("<w:p><w:r><w:t>x</w:t></w:r></w:p>")));
  const CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  std::u16string text, message;
  EXPECT_EQ(GetDocxFileText(path, text, message, cancel), TextStatus::Cancelled);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"");
}

// A large main part is read a MiB at a time, the token looked at before
// each, so a cancel stops the read early; a .wps holding a package too.
TEST(GetDocxFileText, ACancelStopsTheReadWithinAMib) {
  ziptest::Scratch dir;
  std::string paragraphs;
  // Paragraphs are appended until the XML reaches 9 MiB; i % 97 keeps each number to one or two
  // digits.
  for (int i = 0; paragraphs.size() < (9u << 20); ++i)
    paragraphs += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t>p" + std::to_string(i % 97) +
                  "</w:t></w:r></w:p>";
  const std::string package = Docx(Body(paragraphs));
  // The same package is also read through GetWpsFileText under a .wps name.
  for (const char* name : {"big.docx", "big.wps"}) {
    SCOPED_TRACE(name);
    const auto path = dir.Write(name, package);
    const bool wps = std::string_view(name).ends_with(".wps");
    // 9 << 20 bytes, the size of the main part, is passed to the helper along with the reader.
    canceltest::ExpectStopsSoonAfterACancel(
        [&](std::u16string& text, std::u16string& message, const CancelToken& cancel) {
          return wps ? GetWpsFileText(path, text, message, cancel) : GetDocxFileText(path, text, message, cancel);
        },
        size_t{9} << 20);
  }
}

}  // namespace
}  // namespace kestrane
