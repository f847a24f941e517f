/*
 * Tests the PPTX text path: GetPptxFileText on zip packages built in memory, the streaming
 * TSlideTextStream checked against the tree walk AppendSlideText, and the TPowerPointOOXmlFile
 * wrapper. Slide and Para wrap text in a minimal slide part with the a: and p: namespaces, so each
 * case writes only the paragraphs it needs. RunPptx writes the package as t.pptx in the scratch
 * dir and returns status, text, message and path; the message checks embed the path. Cases cover
 * paragraph and table layout, slide order and naming, deep nesting, each message, streaming in any
 * block size, malformed XML, large slides and the text cap.
 */
#include "extract/office_open_xml.h"

#include <gtest/gtest.h>

#include "bench/hostile_files.h"
#include "extract/getters.h"
#include "extract/slide_text_stream.h"
#include "zip_test_util.h"

namespace kestrane {
namespace {

std::string Slide(std::string_view paragraphs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
         "<p:cSld><p:spTree><p:sp><p:txBody>" +
         std::string(paragraphs) + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

std::string Para(std::string_view text) { return "<a:p><a:r><a:t>" + std::string(text) + "</a:t></a:r></a:p>"; }

struct PptxResult {
  TextStatus status;
  std::u16string text, message, path;
};

PptxResult RunPptx(const ziptest::Scratch& dir, const std::string& bytes) {
  PptxResult r;
  r.path = dir.Write("t.pptx", bytes);
  r.status = GetPptxFileText(r.path, r.text, r.message, CancelToken());
  return r;
}

TEST(PptxText, WalksParagraphsBreaksAndTables) {
  ziptest::Scratch dir;
  // Runs join within a paragraph and the preserved space keeps the gap. a:br breaks the line, and
  // entities decode (&#x4E2D; gives 中). The empty a:p gives an empty line, and each table cell's
  // paragraph gets its own line. Upper-case A:P and A:T are still read, while x:t gives nothing.
  const std::string slide = Slide(
      "<a:p><a:r><a:t>Hello</a:t></a:r><a:r><a:t xml:space=\"preserve\"> </a:t></a:r>"
      "<a:r><a:t>World</a:t></a:r><a:br/><a:r><a:t>&amp;中文&#x4E2D;</a:t></a:r></a:p>"
      "<a:p/>"
      "<a:tbl><a:tr><a:tc><a:txBody>" + Para("c1") + "</a:txBody></a:tc><a:tc><a:txBody>" + Para("c2") +
      "</a:txBody></a:tc></a:tr></a:tbl>"
      "<A:P><A:T>upper</A:T></A:P><x:t>not text</x:t>");
  const auto r = RunPptx(dir, ziptest::BuildZip({{"ppt/slides/slide1.xml", slide}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"Hello World\r\n&中文中\r\n\r\nc1\r\nc2\r\nupper\r\n");
}

TEST(PptxText, ReadsEverySlideInNumberOrderAcrossGaps) {
  ziptest::Scratch dir;
  // Slides are ordered by number, so 10 follows 4 and the gaps at 3 and 5 to 9 are skipped. The
  // .XML extension is accepted, and only the first of the two slide4 entries is read. The
  // upper-case PPT prefix, the leading-zero name, the rels part and the notes slide all give
  // nothing.
  const auto r = RunPptx(dir, ziptest::BuildZip({
                              {"ppt/slides/slide10.xml", Slide(Para("ten"))},
                              {"ppt/slides/slide2.xml", Slide(Para("two"))},
                              {"ppt/slides/slide1.XML", Slide(Para("one"))},
                              {"ppt/slides/slide4.xml", Slide(Para("four"))},
                              {"ppt/slides/slide4.xml", Slide(Para("four again"))},
                              {"PPT/slides/slide3.xml", Slide(Para("wrong case prefix"))},
                              {"ppt/slides/slide05.xml", Slide(Para("leading zero"))},
                              {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
                              {"ppt/notesSlides/notesSlide1.xml", Slide(Para("notes"))},
                          }));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"one\r\ntwo\r\nfour\r\nten\r\n");
}

// 200000 nested elements would exhaust the stack of a recursive parser; a flat walk still reaches
// the paragraph at the bottom.
TEST(PptxText, DeepNestingNeedsNoRecursion) {
  ziptest::Scratch dir;
  std::string deep;
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) deep += "<g>";
  deep += Para("deep");
  for (int i = 0; i < depth; ++i) deep += "</g>";
  const auto r = RunPptx(dir, ziptest::BuildZip({{"ppt/slides/slide1.xml", Slide(deep)}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"deep\r\n");
}

TEST(PptxText, MessagesForEachOutcome) {
  ziptest::Scratch dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string reason;  // "hint", or the failure reason with {} for the path
  };
  // A package with no slides, or slides with no text, gives the hint rather than a failure. Input
  // that is not a zip, a slide that is not well-formed, and a slide with no root element give the
  // damaged-or-encrypted failure. A part of 100 << 20 = 104,857,600 spaces gives the over-limit
  // reason.
  const std::vector<Case> cases = {
      {"no slides", ziptest::BuildZip({{"ppt/presentation.xml", "<p/>"}}), u"hint"},
      {"slides without text", ziptest::BuildZip({{"ppt/slides/slide1.xml", Slide("")}}), u"hint"},
      {"not a zip (an encrypted pptx is OLE2)", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "x",
       u"{} 文件损坏或被加密。"},
      {"slide that is not XML", ziptest::BuildZip({{"ppt/slides/slide1.xml", "<p:sld><a:t>x</p:sld"}}),
       u"{} 文件损坏或被加密。"},
      {"slide without root", ziptest::BuildZip({{"ppt/slides/slide1.xml", "<?xml version=\"1.0\"?>"}}),
       u"{} 文件损坏或被加密。"},
      {"bomb", ziptest::BuildZip({{"ppt/slides/slide1.xml", std::string(100u << 20, ' ')}}),
       u"数据超出上限，文件可能已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunPptx(dir, c.bytes);
    EXPECT_EQ(r.text, u"");
    if (c.reason == u"hint") {
      EXPECT_EQ(r.message, u"提示|未获取到文本。也许是PPTX文档损坏、有密码、文档为空|" + r.path);
    } else {
      std::u16string reason = c.reason;
      // Only the first {} is replaced with the path, so "{} x" becomes "<path> x".
      if (const size_t at = reason.find(u"{}"); at != reason.npos) reason.replace(at, 2, r.path);
      EXPECT_EQ(r.message, u"错误|" + reason + u"|" + r.path);
    }
  }
}

// The streamed reading of a large slide gives what the tree walk gives,
// however the part is cut into blocks.
TEST(SlideTextStream, MatchesTheTreeWalkInAnyBlockSize) {
  // The inputs cover comments and CDATA, attributes holding > and a quoted <a:t>, and a processing
  // instruction. They also cover a child element inside a:t, text inside a:br, an unknown entity,
  // a paragraph as the root, and runs long enough to cross a 4096-byte block.
  const std::vector<std::string> slides = {
      Slide("<a:p><a:r><a:t>Hello</a:t></a:r><a:r><a:t xml:space=\"preserve\"> </a:t></a:r>"
            "<a:r><a:t>World</a:t></a:r><a:br/><a:r><a:t>&amp;中文&#x4E2D;&#20013;&lt;&gt;&quot;&apos;&bogus;</a:t>"
            "</a:r></a:p><a:p/>" + Para("c1") + Para("c2")),
      Slide("<!-- a comment with <a:t>no text</a:t> --><a:p><A:T>upper</A:T><a:t><![CDATA[<raw> & text]]></a:t>"
            "<a:rPr alt=\"a > b\" t='<a:t>'/><a:t>line1\r\nline2\rline3</a:t><a:br><a:t>hidden</a:t></a:br>"
            "<a:t><x/>after child</a:t><a:t/></a:p><?pi data?>"),
      "<a:p><a:t>root is a paragraph</a:t></a:p>",
      Slide(std::string(3000, ' ') + Para(std::string(5000, 'x') + "&amp;" + std::string(3000, 'y'))),
  };
  for (const std::string& xml : slides) {
    std::u16string tree;
    // AppendSlideText takes a mutable string, so it works on a copy and the original stays intact
    // for the streamed runs.
    std::string copy = xml;
    ASSERT_TRUE(AppendSlideText(copy, tree));
    // A block size of 1 splits every tag, entity and CDATA marker across calls, while the last
    // size feeds the whole part at once.
    for (const size_t block : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, xml.size()}) {
      SCOPED_TRACE(xml.substr(0, 60) + " in blocks of " + std::to_string(block));
      std::u16string streamed;
      TTextCap cap(xml.size());
      TSlideTextStream stream(streamed, cap);
      for (size_t at = 0; at < xml.size(); at += block) ASSERT_TRUE(stream.Feed(std::string_view(xml).substr(at, block)));
      ASSERT_TRUE(stream.Finish());
      EXPECT_EQ(streamed, tree);
    }
  }
}

TEST(SlideTextStream, RejectsWhatIsNotXml) {
  const std::vector<std::string> broken = {"", "plain text", "<a></a></b>", "<a><b></a>", "<a x=\"unclosed></a>",
                                           "<a/><b/>", "<a><!-- never ends </a>"};
  for (const std::string& xml : broken) {
    SCOPED_TRACE(xml);
    std::u16string out;
    TTextCap cap(1000);
    TSlideTextStream stream(out, cap);
    // Either call may reject the input; with &&, a Feed failure skips Finish. The inputs are:
    // empty, no element, a stray close tag, crossed tags, an unclosed attribute, two roots, and an
    // unclosed comment.
    EXPECT_FALSE(stream.Feed(xml) && stream.Finish());
  }
}

TEST(PptxText, LargeSlidesStreamAndTheTextCapFires) {
  ziptest::Scratch dir;
  // A slide above the tree limit with little text: read in blocks.
  std::string sparse;
  while (sparse.size() < (5u << 20)) sparse += "<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\" b=\"1\" i=\"0\" u=\"none\"/></a:r></a:p>";
  // The sparse part passes 5 << 20 = 5,242,880 bytes using runs that hold no text, so it is read
  // through the stream; the first and last paragraphs show that both ends survive.
  const PptxResult r1 = RunPptx(dir, ziptest::BuildZip({{"ppt/slides/slide1.xml", Slide(Para("开头") + sparse + Para("end"))}}));
  EXPECT_EQ(r1.message, u"");
  // "开头\r\n" is four UTF-16 units and "end\r\n" is five.
  EXPECT_EQ(r1.text.substr(0, 4), u"开头\r\n");
  EXPECT_EQ(r1.text.substr(r1.text.size() - 5), u"end\r\n");
  // A slide whose text passes 64 times the package.
  const std::string big = hostile::PptxWithBigSlide(200000);
  // Guards the premise: 200000 × 50 characters must exceed 64 times the package size, so the cap
  // has to fire and all text is dropped.
  ASSERT_GT(200000u * 50, big.size() * 64);
  const PptxResult r2 = RunPptx(dir, big);
  EXPECT_EQ(r2.text, u"");
  EXPECT_EQ(r2.message, u"错误|数据超出上限，文件可能已损坏|" + r2.path);
}

TEST(PptxText, MissingFileGivesTheHint) {
  ziptest::Scratch dir;
  // A file that does not exist gives the hint message, not an error.
  const auto path = dir.PathOf("gone.pptx");
  std::u16string text, message;
  GetPptxFileText(path, text, message, CancelToken());
  EXPECT_EQ(message, u"提示|未获取到文本。也许是PPTX文档损坏、有密码、文档为空|" + path);
}

TEST(PptxText, ReaderBehindIFile) {
  ziptest::Scratch dir;
  const auto path = dir.Write("t.pptx", ziptest::BuildZip({{"ppt/slides/slide1.xml", Slide(Para("Find Me"))}}));
  const IFilePtr file = std::make_shared<TPowerPointOOXmlFile>(path);
  EXPECT_EQ(file->GetTextContent(), u"Find Me\r\n");
  EXPECT_TRUE(file->FindText(u"Find"));
  // FindText is case-sensitive: "find" does not match "Find Me".
  EXPECT_FALSE(file->FindText(u"find"));
  EXPECT_NE(file->GetObjectInstance(), nullptr);
}

TEST(PptxText, ReadsTheGeneratedFixture) {
  std::u16string text, message;
  GetPptxFileText(ziptest::FixturePath("ooxml/sample.pptx"), text, message, CancelToken());
  EXPECT_EQ(message, u"");
  const size_t first = text.find(u"First slide title");
  const size_t second = text.find(u"Second slide: Fish & chips");
  EXPECT_NE(first, std::u16string::npos);
  EXPECT_NE(text.find(u"幻灯片中文内容"), std::u16string::npos);
  EXPECT_NE(second, std::u16string::npos);
  // The text keeps slide order: the first slide's title comes before the second slide's line.
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace kestrane
