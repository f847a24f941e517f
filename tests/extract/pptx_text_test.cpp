#include "extract/office_open_xml.h"

#include <gtest/gtest.h>

#include "extract/getters.h"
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
      if (const size_t at = reason.find(u"{}"); at != reason.npos) reason.replace(at, 2, r.path);
      EXPECT_EQ(r.message, u"错误|" + reason + u"|" + r.path);
    }
  }
}

TEST(PptxText, MissingFileGivesTheHint) {
  ziptest::Scratch dir;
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
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace kestrane
