#include "extract/pdf/pdf_wrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/hostile_files.h"
#include "extract/text_getter.h"
#include "lease_holder.h"
#include "platform/debug_log.h"
#include "platform/file_facts.h"
#include "platform/text.h"
#include "rtf_pdf_scratch.h"

namespace kestrane {
namespace {

using testing_files::ScratchDir;

std::string Fixture(const char* name) {
  std::ifstream f(std::string(KESTRANE_FIXTURES_DIR) + "/pdf/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class DebugLines {
 public:
  DebugLines() {
    previous_ = SetDebugSink([this](std::u16string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~DebugLines() { SetDebugSink(previous_); }
  std::vector<std::u16string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::u16string> lines_;
  DebugSink previous_;
};

std::u16string ReadAll(TPdf& pdf, const std::u16string& path) {
  pdf.SetFileName(path);
  pdf.SetActive(true);
  std::u16string text = pdf.ExtractAllText();
  pdf.SetActive(false);
  return text;
}

TEST(TPdf, PagesWithoutTextAddNothing) {
  ScratchDir dir;
  TPdf pdf;
  const auto path = dir.Write("three.pdf", Fixture("three_pages.pdf"));
  pdf.SetFileName(path);
  pdf.SetActive(true);
  EXPECT_TRUE(pdf.Active());
  EXPECT_EQ(pdf.PageCount(), 3);
  EXPECT_EQ(pdf.ExtractPageText(1), u"");
  {
    DebugLines debug;
    EXPECT_EQ(pdf.ExtractPageText(3), u"");
    EXPECT_EQ(debug.Lines(), std::vector<std::u16string>{u"-----------------错误913,ExtractPageText"});
  }
  EXPECT_EQ(pdf.ExtractAllText(), u"Kestrane alpha page one\r\ngamma page three\r\nsecond line\r\n");
  pdf.SetActive(false);
  EXPECT_EQ(pdf.PageCount(), 0);
  EXPECT_EQ(pdf.ExtractAllText(), u"");
}

TEST(TPdf, LinesFollowThePrintedPage) {
  struct Case {
    const char* fixture;
    std::u16string text;
  };
  const Case cases[] = {
      // Word gaps without spaces, kerning, fill and stroke, invisible text, a
      // raised character, a wide gap on one baseline, a rotated line.
      {"layout.pdf",
       u"Hello World\r\nKerning\r\nOutlined\r\nInvisible\r\nE=mc2\r\nLeft Right\r\nRotated\r\n"},
      // Digits drawn before the CJK characters between them; a Hebrew phrase
      // drawn from the right with its number in another font; a line drawn
      // twice on itself.
      {"runs.pdf", u"2024年3月15日\r\n\u05e9\u05e0\u05ea 2024\r\nBold\r\nNext line\r\n"},
      // Ligature glyphs (U+FB00 to U+FB06 by the font's ToUnicode) give
      // their letters.
      {"ligatures.pdf", u"The misfits flow\r\ndifferently office baffle star stop\r\n"},
      // Runs drawn over each other keep their glyphs together: a phrase over
      // another two points to the right; a field's value over its label,
      // both from the same place; words placed by TJ offsets over others.
      {"overlap.pdf",
       u"first time second time\r\nName: Nancy Smith\r\ndraft copy final version\r\nNext line\r\n"},
      // Spacing accents put over their letters by a step back, drawn before
      // and after the letter, read as the accented letters (a dotless i
      // under an accent as i); a grave accent beside letters stays.
      {"accents.pdf",
       u"Genève, Université, café, naïve\r\nGenève, Université, café, naïve\r\nrun `ls` here\r\n"},
      // Glyphs placed one by one from the right, each advance reaching far
      // or a little over the glyph drawn before it, or spaced apart.
      {"backwards_overlapping.pdf",
       u"drawn backwards one glyph at a time\r\ndrawn backwards one glyph at a time\r\n"
       u"drawn backwards one glyph at a time\r\nNext line\r\n"},
      {"backwards_spaced.pdf", u"drawn backwards one glyph at a time\r\nNext line\r\n"},
      // A glyph drawn back from the first of its run, then glyphs moving
      // on: the words read whole, the space drawn first kept first; a step
      // back by more than a tenth of the size puts the words first.
      {"back_step.pdf", u" world wide web\r\nName Value\r\nTotal 12.50\r\nstep back far \r\n"},
      // A spacing accent drawn over another stays beside it; a letter put
      // over the pair takes the accent next to it; a letter takes two.
      {"accent_piles.pdf",
       u"accents \u02c6\u00b4 and \u02c7\u00a8 alone\r\npile \u02c6\u00e1 here\r\nVi\u1ebft\r\n"},
      // A glyph drawn back against the glyph before it stays beside that
      // glyph in its place: a dot drawn before the cup under it, first of its
      // run; a subscript drawn before its letter; a tilde before the b under
      // it (too far right to join it); the same inside a word, the tilde
      // after the o, then the word going on or a word apart (the rest of
      // the run, a letter kerned a little back into a space, as drawn).
      {"drawn_back.pdf",
       u"H1 \u222a\u02d9 H2\r\n} \u222a\u02d9 { z\r\np x1 + y\r\nso b\u02dc0 = b1 end\r\n"
       u"lob\u02dce\r\na lob\u02dc end\r\nNext line\r\n"},
      // A stacked fraction whose lines begin with the same glyph 0.2 point
      // apart keeps both, each line a word of its own, whichever is drawn
      // first; so does a binomial of one letter over the same letter.
      {"stacked.pdf",
       u"J(p) = \u2202u \u2202y(p) \u2202v \u2202y(p)\r\nJ(p) = \u2202u(p) \u2202y \u2202v(p) \u2202y\r\n"
       u"so ( nn) = 1\r\nNext line\r\n"},
      // A subscript drawn back under a superscript of two glyphs, or a
      // superscript over a subscript of two, follows the other script
      // whole; a subscript of two glyphs drawn back under a superscript of
      // one, even one lying over its first glyph, is not split by it.
      {"scripts.pdf",
       u"f-1 0 (V)\r\nk-n Nor (s, x)\r\nx2 ij + y\r\nxi mn = 0\r\ng12 n = 0\r\nNext line\r\n"},
      // Words, then glyphs, each drawn again 0.12 and 0.2 of the size below
      // or above itself (a shadow, a field's appearance over its label)
      // read once; a copy 0.3 off is text of its own.
      {"shifted_copies.pdf",
       u"Hello world Building\r\nHello world Building\r\nHello world Building\r\nHello world Building\r\n"
       u"Hello world Building\r\nHello world Building\r\nHello world Building\r\nHello world Building\r\n"
       u"Hello Hello world world Building Building\r\nHHeelllloo wwoorrlldd BBuuiillddiinngg\r\n"
       u"Hello Hello world world Building Building\r\nHHeelllloo wwoorrlldd BBuuiillddiinngg\r\nNext line\r\n"},
  };
  ScratchDir dir;
  TPdf pdf;
  for (const Case& c : cases)
    EXPECT_EQ(ReadAll(pdf, dir.Write(c.fixture, Fixture(c.fixture))), c.text) << c.fixture;
}

TEST(TPdf, TextDrawnManyTimesOverItselfCountsOnce) {
  // A line drawn 3,000 times over itself, each copy shifted by up to 0.6
  // point (a stamp, fake bold taken to extremes), above a plain line.
  std::string content;
  for (int i = 0; i < 3000; ++i)
    content += "BT /F1 12 Tf " + std::to_string(72 + (i % 7) * 0.1) + " 700 Td (Overprinted words) Tj ET\n";
  content += "BT /F1 12 Tf 72 680 Td (Next line) Tj ET";
  const std::string file = hostile::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       hostile::PdfStream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  ScratchDir dir;
  TPdf pdf;
  EXPECT_EQ(ReadAll(pdf, dir.Write("stamp.pdf", file)), u"Overprinted words\r\nNext line\r\n");
}

TEST(TPdf, CjkTextAndUtf8FileNames) {
  ScratchDir dir;
  TPdf pdf;
  // A name no ANSI code page holds in full: opened by its UTF-8 bytes.
  const auto path = dir.Write("中文 ünï ✓.pdf", Fixture("cjk.pdf"));
  EXPECT_EQ(ReadAll(pdf, path), u"中文搜索测试\r\n第二行文字\r\n");
}

TEST(TPdf, UnreadableFilesGiveNoTextAndADebugLine) {
  ScratchDir dir;
  TPdf pdf;
  ASSERT_FALSE(ReadAll(pdf, dir.Write("ok.pdf", Fixture("one_page.pdf"))).empty());
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  const std::string good = Fixture("one_page.pdf");
  const Case cases[] = {
      {"encrypted.pdf", Fixture("encrypted.pdf"), 4},
      {"empty.pdf", "", 3},
      {"text.pdf", "this is not a pdf at all", 3},
      {"truncated.pdf", good.substr(0, 40), 3},
  };
  for (const Case& c : cases) {
    DebugLines debug;
    EXPECT_EQ(ReadAll(pdf, dir.Write(c.name, c.bytes)), u"") << c.name;
    const auto lines = debug.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const std::u16string prefix = u"-----------------错误305,FPdf_loadDocument,错误代码：" +
                                  IntToU16(c.code) + u"线程ID：";
    EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix) << c.name;
    EXPECT_GT(lines[0].size(), prefix.size());
  }
  // A missing file opens nothing and never returns the previous file's text.
  DebugLines debug;
  EXPECT_EQ(ReadAll(pdf, dir.PathOf("missing.pdf")), u"");
  EXPECT_TRUE(debug.Lines().empty());
}

TEST(TPdf, FileAboveTheReadCapIsNotRead) {
  ScratchDir dir;
  const auto path = dir.Write("huge.pdf", Fixture("one_page.pdf"));
  std::filesystem::resize_file(U16ToUtf8(path), kReadCapBytes + 1);
  TPdf pdf;
  EXPECT_EQ(ReadAll(pdf, path), u"");
  EXPECT_EQ(pdf.Failure(), kTooLargeReason);
}

TEST(TPdf, PagesComeFromWhatTheFileHolds) {
  // The page tree claims two billion pages and holds one: one page is read,
  // and the claim costs nothing.
  ScratchDir dir;
  TPdf pdf;
  const std::u16string text = ReadAll(pdf, dir.Write("claims.pdf", hostile::PdfClaimingPages(2147483647)));
  EXPECT_EQ(text.substr(0, 5), u"word0");
  EXPECT_LT(text.size(), 30u);
  EXPECT_EQ(pdf.Failure(), u"");
}

TEST(TPdf, TextBeyond64TimesTheFileStopsWithTheCapReason) {
  ScratchDir dir;
  TPdf pdf;
  // 2 KB of text drawn 1,000 times from an 8 KB file.
  const std::string amplified = hostile::PdfRepeatingContent(1000, 20, 100);
  ASSERT_LT(amplified.size() * 64, 1000u * 20 * 100);
  EXPECT_EQ(ReadAll(pdf, dir.Write("repeats.pdf", amplified)), u"");
  EXPECT_EQ(pdf.Failure(), kBeyondLimitReason);
  // The same stream drawn a few times stays within the cap.
  const std::u16string text = ReadAll(pdf, dir.Write("few.pdf", hostile::PdfRepeatingContent(3, 4, 50)));
  EXPECT_EQ(pdf.Failure(), u"");
  EXPECT_NE(text.find(u"word3"), std::u16string::npos);
}

TEST(TPdf, AbortedCookieStopsTheExtraction) {
  ScratchDir dir;
  TPdf pdf;
  PdfCookie cookie;
  cookie.Abort();
  pdf.SetCookie(&cookie);
  EXPECT_EQ(ReadAll(pdf, dir.Write("a.pdf", Fixture("three_pages.pdf"))), u"");
}

// Another program's write lease on the file: the read waits for the holder
// to let go, and the request's cancel ends a wait on one that never does
// (the kernel would break the lease only after fs.lease-break-time).
TEST(TPdf, ALeasedFileIsReadOnceLetGoAndACancelEndsTheWait) {
  ScratchDir dir;
  const auto letGo = dir.Write("let_go.pdf", Fixture("three_pages.pdf"));
  {
    test::LeaseHolder holder(ToNativePath(letGo), test::LeaseHolder::OnBreak::LetGo);
    if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
    TPdf pdf;
    pdf.SetReadCancel(CancelToken::Create());
    EXPECT_EQ(ReadAll(pdf, letGo), u"Kestrane alpha page one\r\ngamma page three\r\nsecond line\r\n");
  }
  const auto held = dir.Write("held.pdf", Fixture("three_pages.pdf"));
  test::LeaseHolder holder(ToNativePath(held), test::LeaseHolder::OnBreak::Hold);
  ASSERT_TRUE(holder.Held());
  const CancelToken cancel = CancelToken::Create();
  int pages = -1;
  // The PDF layer is used on the thread that made its object.
  std::thread reader([&] {
    TPdf pdf;
    pdf.SetReadCancel(cancel);
    pdf.SetFileName(held);
    pdf.SetActive(true);
    pages = pdf.PageCount();
    pdf.SetActive(false);
  });
  const bool asked = holder.WaitUntilAsked();
  cancel.Cancel();
  reader.join();
  EXPECT_TRUE(asked);
  EXPECT_EQ(pages, 0);
}

TEST(TPdf, UseCountFollowsTheObjects) {
  const int before = TPdf::UseCount();
  {
    TPdf a;
    EXPECT_EQ(TPdf::UseCount(), before + 1);
  }
  EXPECT_EQ(TPdf::UseCount(), before);
}

TEST(PdfLayer, TextCallsCheckTheirArguments) {
  PdfLibrary* library = PdfInitLibrary();
  ASSERT_NE(library, nullptr);
  const std::string bytes = Fixture("one_page.pdf");
  PdfDocumentHandle* doc = PdfLoadMemDocument(library, bytes.data(), bytes.size(), "");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PdfLoadPage(library, doc, 5), nullptr);
  EXPECT_EQ(PdfLoadPage(library, doc, -1), nullptr);
  PdfPageHandle* page = PdfLoadPage(library, doc, 0);
  ASSERT_NE(page, nullptr);
  PdfTextPageHandle* text = PdfTextLoadPage(library, page, nullptr);
  ASSERT_NE(text, nullptr);
  const int n = PdfTextCountChars(text);
  ASSERT_EQ(n, 18);
  std::vector<char16_t> buffer(n + 1, u'x');
  EXPECT_EQ(PdfTextGetText(text, 0, n, buffer.data()), n + 1);
  EXPECT_EQ(std::u16string(buffer.data()), u"Only one page here");
  EXPECT_EQ(PdfTextGetText(text, n + 1, 1, buffer.data()), 0);
  EXPECT_EQ(PdfTextGetText(text, 5, 100, buffer.data()), n - 5 + 1);
  PdfTextClosePage(text);
  PdfClosePage(library, page);
  PdfCloseDocument(library, doc);
  PdfDestroyLibrary(library);
}

}  // namespace
}  // namespace kestrane
