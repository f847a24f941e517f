/*
 * Tests HTML and EPUB text extraction. HtmlToText turns decoded markup into text: inline and
 * unknown tags vanish, other tags give a space, <br> gives CR LF, spaces and tabs fold, and
 * entities are decoded once. DecodeHtmlBytes chooses a byte order mark first, then UTF-8, then the
 * ANSI code page, and HtmlBytesToText must match decoding and converting the whole input. The EPUB
 * tests build packages in memory from a mimetype, META-INF/container.xml, an OPF with a manifest
 * and spine, and XHTML chapters. They check spine order, href resolution, the per-chapter title,
 * message texts and the size caps.
 */
#include <gtest/gtest.h>

#include "bench/hostile_files.h"
#include "cancel_test_util.h"
#include "extract/epub_text.h"
#include "extract/getters.h"
#include "extract/html_text.h"
#include "platform/text.h"
#include "zip_test_util.h"

namespace kestrane {
namespace {

// A separating tag gives one space, folded with neighbouring spaces, tabs and U+3000, and none is
// written at the very start. CR LF in the text stays. Script and style content is kept as text, a
// stray '>' vanishes, and "&amp<b>;" shows that a reference split by a tag is not decoded.
TEST(HtmlToText, TagsSpacesAndEntities) {
  struct Case {
    std::u16string in, out;
  };
  const std::vector<Case> cases = {
      {u"<p>Hello</p><p>World</p>", u"Hello World "},
      {u"a <b>b</b>", u"a b"},
      {u"a\t\t b\u3000\u3000c", u"a b c"},
      {u"line1\r\nline2", u"line1\r\nline2"},
      {u"a&amp;b x&nbsp;y 1&times;2", u"a&b x y 1×2"},
      {u"&copy;&reg;&divide;&euro;&yen;&quot;&apos;&lt;&gt;", u"©®÷€¥\"'<>"},
      {u"&AMP; &Amp;", u"&AMP; &Amp;"},
      {u"a & b", u"a & b"},
      {u"&unknown; &amp", u"&unknown; &amp"},
      {u"&#20013;&#x6587;&#X4E2D;", u"中文中"},
      {u"&#x1F600;", u"\U0001F600"},
      {u"&#0; &#xD800; &#x110000; &#;", u"&#0; &#xD800; &#x110000; &#;"},
      {u"&a&amp;", u"&a&"},
      {u"&amp<b>;", u"&amp;"},
      {u"<script>var x = 1;</script>y", u"var x = 1; y"},
      {u"a>b", u"ab"},
      {u"<<a>>b", u"b"},
      {u"", u""},
      // Inline tags join the text around them; block tags and <br> separate.
      {u"wea<span class=\"k\">ther</span>", u"weather"},
      {u"<span>春天的</span><span>garden</span>", u"春天的garden"},
      {u"<A HREF=x>l</A><em>e</em><strong>t</strong><code>t</code><sup>e</sup><wbr>r", u"letter"},
      {u"<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby>字", u"漢(kan)字"},
      // Unknown and prefixed tags, comments and declarations join too.
      {u"a<o:p></o:p>b<my-tag>c</my-tag>d<!-- note -->e<preview>f", u"abcdef"},
      {u"thunder<br>storm<BR/>rain<br\n/>fall", u"thunder\r\nstorm\r\nrain\r\nfall"},
      {u"<p>one</p><DIV>two</DIV><td>x</td><h2>y</h2>", u"one two x y "},
      {u"x<img src=a.png>y<li >z", u"x y z"},
      {u"<style>p{}</style>t", u"p{} t"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.in), c.out) << U16ToUtf8(c.in);
}

// Conversion never lengthens the input. For example, &#x10000; is 9 units of markup but gives a
// surrogate pair of 2.
TEST(HtmlToText, NeverLongerThanTheMarkup) {
  const std::u16string markup = u"&#x10000;&#65536;&amp;&nbsp;<a>x</a>";
  EXPECT_LE(HtmlToText(markup).size(), markup.size());
}

TEST(HtmlToText, LargeMarkupConvertsInBlocksAsIfWhole) {
  // Cut points fall before tags, spaces, or (with neither for a megabyte)
  // anywhere a UTF-8 sequence allows; entities and CJK straddle them.
  std::string tagged, spaced, solid;
  // Each loop stops once its input passes 3 MiB, so conversion spans several blocks.
  for (int i = 0; tagged.size() < (3u << 20); ++i) tagged += "<p>中文 a&amp;b&nbsp;&#20013;\t" + std::to_string(i) + "</p>";
  for (int i = 0; spaced.size() < (3u << 20); ++i) spaced += "word&lt;" + std::to_string(i) + " 字 ";
  while (solid.size() < (3u << 20)) solid += "字&amp;x";
  // UTF-16 markup is cut by the same rules, in units.
  auto utf16 = [](const std::string& utf8, bool little) {
    // Writes a byte order mark, then each UTF-16 unit low byte first for little-endian or high
    // byte first for big-endian.
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t u : Utf8ToU16(utf8)) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += little ? lo : hi;
      bytes += little ? hi : lo;
    }
    return bytes;
  };
  // The inputs cover UTF-8 with and without a BOM, code page 936 with no BOM, and both UTF-16 byte
  // orders.
  const std::vector<std::string> inputs = {tagged, spaced, solid, "\xEF\xBB\xBF" + tagged,
                                           EncodeCodePage(Utf8ToU16(tagged), 936), utf16(tagged, true),
                                           utf16(spaced, false), utf16(solid, true)};
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(bytes.substr(0, 20));
    std::u16string text;
    HtmlBytesToText(bytes, text);
    // Comparing with == inside EXPECT_TRUE avoids printing megabytes of text on a failure.
    EXPECT_TRUE(text == HtmlToText(DecodeHtmlBytes(bytes)));
  }
}

TEST(DecodeHtmlBytes, ByteOrderMarkThenUtf8ThenAnsi) {
  // The ANSI code page is changed for the test and restored at the end. The same two characters
  // read as UTF-8 when valid, and only bytes that are not valid UTF-8 go through page 936.
  const int saved = AnsiCodePage();
  SetAnsiCodePage(936);
  EXPECT_EQ(DecodeHtmlBytes("\xEF\xBB\xBF<p>\xE4\xB8\xAD</p>"), u"<p>中</p>");
  // The UTF-16 inputs need an explicit length of 10 because they contain NUL bytes.
  EXPECT_EQ(DecodeHtmlBytes(std::string("\xFF\xFE<\0p\0>\0-N", 10)), u"<p>中");
  EXPECT_EQ(DecodeHtmlBytes(std::string("\xFE\xFF\0<\0p\0>N-", 10)), u"<p>中");
  EXPECT_EQ(DecodeHtmlBytes("\xE4\xB8\xAD\xE6\x96\x87"), u"中文");
  EXPECT_EQ(DecodeHtmlBytes("\xD6\xD0\xCE\xC4"), u"中文");  // GBK
  SetAnsiCodePage(1252);
  EXPECT_EQ(DecodeHtmlBytes("caf\xE9"), u"café");
  SetAnsiCodePage(saved);
}

// Success clears message. Empty markup and a missing file both give the same hint, not an error.
TEST(GetHtmlFileText, MessagesForEachOutcome) {
  ziptest::Scratch dir;
  std::u16string text, message;
  const auto good = dir.Write("a.html", "<html><body><p>Hello</p><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>");
  EXPECT_EQ(GetHtmlFileText(good, text, message, CancelToken()), TextStatus::Done);
  EXPECT_EQ(message, u"");
  EXPECT_EQ(text, u"Hello 中文 ");

  const auto empty = dir.Write("b.html", "<html><body></body></html>");
  GetHtmlFileText(empty, text, message, CancelToken());
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"提示|未获取到文本。也许是Html文档损坏或文档为空|" + empty);

  const auto gone = dir.PathOf("gone.html");
  GetHtmlFileText(gone, text, message, CancelToken());
  EXPECT_EQ(message, u"提示|未获取到文本。也许是Html文档损坏或文档为空|" + gone);
}

// Large markup is read, checked and converted a MiB at a time, the token
// looked at in between, so a cancel stops the read early, in every encoding.
TEST(GetHtmlFileText, ACancelStopsTheReadWithinAMib) {
  const int saved = AnsiCodePage();
  // Page 936 lets the GBK file decode through the ANSI fallback; the UTF-16 file carries a
  // little-endian BOM.
  SetAnsiCodePage(936);
  ziptest::Scratch dir;
  std::u16string markup;
  // The markup grows until it reaches 5 Mi UTF-16 units.
  for (int i = 0; markup.size() < (5u << 20); ++i) markup += u"<p>段落 " + Utf8ToU16(std::to_string(i % 97)) + u"</p>";
  std::string utf16le = "\xFF\xFE";
  for (const char16_t u : markup) {
    utf16le += static_cast<char>(u & 0xFF);
    utf16le += static_cast<char>(u >> 8);
  }
  const std::vector<std::pair<const char*, std::string>> files = {
      {"utf8.html", U16ToUtf8(markup)}, {"gbk.html", EncodeCodePage(markup, 936)}, {"utf16.html", utf16le}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const auto path = dir.Write(name, bytes);
    canceltest::ExpectStopsSoonAfterACancel(
        [&](std::u16string& text, std::u16string& message, const CancelToken& cancel) {
          return GetHtmlFileText(path, text, message, cancel);
        },
        size_t{5} << 20);
  }
  SetAnsiCodePage(saved);
}

TEST(GetHtmlFileText, ReadsTheFixture) {
  std::u16string text, message;
  GetHtmlFileText(ziptest::FixturePath("ooxml/sample.html"), text, message, CancelToken());
  EXPECT_EQ(message, u"");
  // The fixture's line breaks and the spaces from tags next to them are kept, so its start is
  // matched exactly; rfind at 0 tests for a prefix.
  EXPECT_EQ(text.rfind(u"\n Sample \n Kestrane Sample \n Kestrane finds words inside documents. \n", 0), 0u);
  EXPECT_NE(text.find(u"检索文档中的文字"), std::u16string::npos);
  EXPECT_NE(text.find(u"Fish & chips <today>"), std::u16string::npos);
  EXPECT_NE(text.find(u"Cell One 单元格二"), std::u16string::npos);
}

// An EPUB written by the test: chapters are (id, href, media type, body).
struct Chapter {
  // Href is copied into the manifest as written, so tests can give escaped or relative forms.
  std::string Id, Href, MediaType, Body;
};

// Lists every chapter in the manifest and, in the same order, in the spine. withSpine false leaves
// the spine out to test a package without one.
std::string Opf(const std::vector<Chapter>& chapters, bool withSpine = true) {
  std::string manifest, spine;
  for (const auto& c : chapters) {
    manifest += "<item id=\"" + c.Id + "\" href=\"" + c.Href + "\" media-type=\"" + c.MediaType + "\"/>";
    spine += "<itemref idref=\"" + c.Id + "\"/>";
  }
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>" + manifest +
         "</manifest>" + (withSpine ? "<spine>" + spine + "</spine>" : "") + "</package>";
}

// Points the container's only rootfile at opfPath, the OPF the reader is expected to open.
std::string Container(std::string_view opfPath) {
  return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + std::string(opfPath) +
         "\"/></rootfiles></container>";
}

std::string Xhtml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html><body>" + std::string(body) + "</body></html>";
}

// mimetype is added first, with a third argument of false, while later entries use the default.
// The parameter lets a test give a malformed type.
std::string Epub(std::vector<std::pair<std::string, std::string>> files,
                 std::string mimetype = "application/epub+zip") {
  std::vector<ziptest::Entry> entries;
  entries.emplace_back("mimetype", mimetype, false);
  for (auto& [name, data] : files) entries.emplace_back(name, data);
  return ziptest::BuildZip(entries);
}

struct EpubResult {
  std::u16string text, message, path;
};

// Every package is written to the same t.epub, overwriting the last. The path is returned for the
// message checks.
EpubResult RunEpub(const ziptest::Scratch& dir, const std::string& bytes) {
  EpubResult r;
  r.path = dir.Write("t.epub", bytes);
  GetEpubFileText(r.path, r.text, r.message, CancelToken());
  return r;
}

// Chapters follow the spine, not file names, so B comes before A. The SVG item gives no text, each
// XHTML chapter is preceded by the same fixed title, and &AMP; stays because entity names are
// case-sensitive.
TEST(EpubText, ChaptersInSpineOrderKeepTheirCase) {
  ziptest::Scratch dir;
  const std::vector<Chapter> chapters = {
      {"c2", "Text/B.xhtml", "application/xhtml+xml", "<p>Second &AMP; Last</p>"},
      {"img", "Images/cover.svg", "image/svg+xml", ""},
      {"c1", "Text/A.xhtml", "application/xhtml+xml", "<p>First 中文</p>"},
  };
  const auto r = RunEpub(dir, Epub({{"META-INF/container.xml", Container("OEBPS/content.opf")},
                                    {"OEBPS/content.opf", Opf(chapters)},
                                    {"OEBPS/Text/A.xhtml", Xhtml("<p>First 中文</p>")},
                                    {"OEBPS/Text/B.xhtml", Xhtml("<p>Second &AMP; Last</p>")}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"未知章节Second &AMP; Last 未知章节First 中文 ");
}

// Within a chapter, span, em and i join their words, <br/> gives CR LF and the closing p gives a
// trailing space.
TEST(EpubText, InlineMarkupInAChapterJoins) {
  ziptest::Scratch dir;
  const std::string body = "<p>wea<span class=\"k\">ther</span> <em>春天的</em><i>garden</i><br/>next</p>";
  const auto r = RunEpub(dir, Epub({{"META-INF/container.xml", Container("content.opf")},
                                    {"content.opf", Opf({{"c", "c.xhtml", "application/xhtml+xml", ""}})},
                                    {"c.xhtml", Xhtml(body)}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"未知章节weather 春天的garden\r\nnext ");
}

// The href is joined to the OPF folder. A fragment is dropped, backslashes become slashes, "." and
// ".." are resolved, ".." stops at the root, and a leading '/' means the package root. With true,
// escapes are percent-decoded and a broken one such as %2 is kept.
TEST(EpubText, HrefsResolveAgainstTheOpfFolder) {
  struct Case {
    const char* folder;
    const char* href;
    const char* entry;
  };
  const std::vector<Case> cases = {
      {"", "ch1.xhtml", "ch1.xhtml"},
      {"OEBPS", "Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS/opf", "../Text/ch1.xhtml#part2", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS", "./Text/My%20Chapter.xhtml", "OEBPS/Text/My Chapter.xhtml"},
      {"OEBPS", "Text\\ch1.xhtml", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS", "/root.xhtml", "root.xhtml"},
      {"a", "../../../x.xhtml", "x.xhtml"},
      {"OEBPS", "%E4%B8%AD.xhtml", "OEBPS/中.xhtml"},
      {"OEBPS", "bad%2", "OEBPS/bad%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveEpubHref(c.folder, c.href, true), c.entry) << c.href;
  // With false, %25 is not decoded and stays in the entry name.
  EXPECT_EQ(ResolveEpubHref("OEBPS", "100%25.xhtml", false), "OEBPS/100%25.xhtml");
}

// The escaped relative href finds "My Chapter.xhtml". "100%.xhtml", whose '%' starts no valid
// escape, still finds its entry as written.
TEST(EpubText, ReadsChaptersThroughEscapedRelativeHrefs) {
  ziptest::Scratch dir;
  const auto r = RunEpub(
      dir, Epub({{"META-INF/container.xml", Container("OEBPS/package/content.opf")},
                 {"OEBPS/package/content.opf",
                  Opf({{"a", "../Text/My%20Chapter.xhtml#start", "application/xhtml+xml", ""},
                       {"b", "100%.xhtml", "application/xhtml+xml", ""}})},
                 {"OEBPS/Text/My Chapter.xhtml", Xhtml("<p>spaced</p>")},
                 {"OEBPS/package/100%.xhtml", Xhtml("<p>percent</p>")}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"未知章节spaced 未知章节percent ");
}

// An unreadable zip, a mimetype that is not exactly the EPUB type, a missing spine and only
// non-XHTML items give the no-text hint. The other cases fail with their reason after the common
// prefix.
TEST(EpubText, MessagesForEachOutcome) {
  ziptest::Scratch dir;
  const std::string container = Container("content.opf");
  const std::string opf = Opf({{"c", "c.xhtml", "application/xhtml+xml", ""}});
  const std::string chapter = Xhtml("<p>x</p>");
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string reason;  // "hint" or the failure reason
  };
  // Built without Epub, so the package has no mimetype entry at all.
  std::vector<ziptest::Entry> noMime = {{"META-INF/container.xml", container}};
  const std::vector<Case> cases = {
      {"not a zip", "plain", u"hint"},
      {"mimetype with a line break", Epub({{"META-INF/container.xml", container}}, "application/epub+zip\n"),
       u"hint"},
      {"no mimetype", ziptest::BuildZip(noMime), u"EPUB 文件损坏,缺少 mimetype 文件"},
      {"no container", Epub({{"content.opf", opf}}), u"EPUB 文件损坏：缺少 META-INF/container.xml。"},
      {"container not XML", Epub({{"META-INF/container.xml", "<container"}}),
       u"EPUB 文件损坏：缺少 META-INF/container.xml。"},
      {"container without a rootfile", Epub({{"META-INF/container.xml", "<container><rootfiles/></container>"}}),
       u"找不到content.opf文件"},
      {"OPF missing", Epub({{"META-INF/container.xml", container}}), u"zip文件中缺少 content.opf"},
      {"chapter missing", Epub({{"META-INF/container.xml", container}, {"content.opf", opf}}),
       u"zip文件中缺少 c.xhtml"},
      {"OPF without spine",
       Epub({{"META-INF/container.xml", container},
             {"content.opf", Opf({{"c", "c.xhtml", "application/xhtml+xml", ""}}, false)},
             {"c.xhtml", chapter}}),
       u"hint"},
      {"only non-XHTML items",
       Epub({{"META-INF/container.xml", container}, {"content.opf", Opf({{"i", "i.png", "image/png", ""}})}}),
       u"hint"},
      {"chapter bomb",
       Epub({{"META-INF/container.xml", container}, {"content.opf", opf}, {"c.xhtml", std::string(100u << 20, 'a')}}),
       u"数据超出上限，文件可能已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunEpub(dir, c.bytes);
    if (c.reason == u"hint") {
      EXPECT_EQ(r.message, u"提示|未获取到文本。也许是Epub文档损坏或文档为空|" + r.path);
    } else {
      EXPECT_EQ(r.message, u"错误|处理Epub文件失败。原因：" + c.reason + u"|" + r.path);
    }
  }
}

// A chapter with no content still adds its title, so the text here is just the title.
TEST(EpubText, AnEmptyChapterStillGivesItsTitle) {
  ziptest::Scratch dir;
  const auto r = RunEpub(dir, Epub({{"META-INF/container.xml", Container("content.opf")},
                                    {"content.opf", Opf({{"c", "c.xhtml", "application/xhtml+xml", ""}})},
                                    {"c.xhtml", ""}}));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"未知章节");
}

// The spine names one 1 MiB chapter 200 times. This ends with the cap reason although the package
// stores the chapter once.
TEST(EpubText, OneChapterNamedManyTimesHitsThePackageCap) {
  ziptest::Scratch dir;
  std::vector<Chapter> spine;
  for (int i = 0; i < 200; ++i) spine.push_back({"c" + std::to_string(i), "c.xhtml", "application/xhtml+xml", ""});
  const auto r = RunEpub(dir, Epub({{"META-INF/container.xml", Container("content.opf")},
                                    {"content.opf", Opf(spine)},
                                    {"c.xhtml", std::string(1u << 20, ' ')}}));
  EXPECT_EQ(r.message, u"错误|处理Epub文件失败。原因：数据超出上限，文件可能已损坏|" + r.path);
}

TEST(EpubText, LargeChaptersAreReadInBlocksAndTheTextCapFires) {
  ziptest::Scratch dir;
  // Three megabytes of chapter in a package well within the cap.
  std::string body;
  while (body.size() < (3u << 20)) body += "<p>段落 " + std::to_string(body.size()) + " &amp; more</p>\n";
  std::vector<Chapter> spine = {{"c", "c.xhtml", "application/xhtml+xml", ""}};
  const auto r1 = RunEpub(dir, Epub({{"META-INF/container.xml", Container("content.opf")}, {"content.opf", Opf(spine)},
                                     {"c.xhtml", Xhtml(body)}}));
  EXPECT_EQ(r1.message, u"");
  // A 3 MiB chapter read in blocks must equal converting the whole file at once, preceded by the
  // title.
  EXPECT_TRUE(r1.text == u"未知章节" + HtmlToText(Utf8ToU16(Xhtml(body))));
  // One chapter whose text passes 64 times the package.
  const auto r2 = RunEpub(dir, hostile::EpubWithBigChapters(1, 200000));
  EXPECT_EQ(r2.text, u"");
  EXPECT_EQ(r2.message, u"错误|处理Epub文件失败。原因：数据超出上限，文件可能已损坏|" + r2.path);
  // A package document too large for a tree: a spine naming one chapter
  // nearly a million times.
  const auto r3 = RunEpub(dir, hostile::EpubRepeatingChapter(900000, 1));
  EXPECT_EQ(r3.message, u"错误|处理Epub文件失败。原因：数据超出上限，文件可能已损坏|" + r3.path);
}

// The fixture's text must begin with the chapter title and keep its entities decoded.
TEST(EpubText, ReadsTheGeneratedFixture) {
  std::u16string text, message;
  GetEpubFileText(ziptest::FixturePath("ooxml/sample.epub"), text, message, CancelToken());
  EXPECT_EQ(message, u"");
  EXPECT_EQ(text.rfind(u"未知章节", 0), 0u);
  EXPECT_NE(text.find(u"Kestrane finds words inside documents."), std::u16string::npos);
  EXPECT_NE(text.find(u"检索文档中的文字"), std::u16string::npos);
  EXPECT_NE(text.find(u"Fish & chips <today>"), std::u16string::npos);
}

}  // namespace
}  // namespace kestrane
