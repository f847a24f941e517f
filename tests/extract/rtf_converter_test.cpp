#include "extract/rtf_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

// ansiCodePage defaults to 936 for every table case. The status is checked with EXPECT, not
// ASSERT, so a failed conversion is reported and the text it produced is still compared.
std::u16string Convert(std::string_view rtf, int ansiCodePage = 936) {
  std::u16string text;
  EXPECT_EQ(RtfToText(rtf, ansiCodePage, text), RtfConvertResult::Ok);
  return text;
}

// name only labels a failure message; rtf is the input and text is the exact UTF-16 output
// expected.
struct Case {
  const char* name;
  std::string rtf;
  std::u16string text;
};

// Has no body of its own: INSTANTIATE_TEST_SUITE_P below runs GivesPlainText once for each entry
// of kCases.
class RtfConverterCases : public ::testing::TestWithParam<Case> {};

TEST_P(RtfConverterCases, GivesPlainText) {
  EXPECT_EQ(Convert(GetParam().rtf), GetParam().text) << GetParam().name;
}

const Case kCases[] = {
    {"paragraph", R"({\rtf1\ansi Hello\par})", u"Hello\r\n"},
    {"no paragraph mark", R"({\rtf1 Hello})", u"Hello"},
    {"source line ends ignored", "{\\rtf1 Hel\r\nlo\n}", u"Hello"},
    {"table", R"({\rtf1 a\cell b\cell\row c\tab d\par})", u"a\tb\t\r\nc\td\r\n"},
    {"line sect page column", R"({\rtf1 a\line b\sect c\page d\column e})", u"a\r\nb\r\nc\r\nd\r\ne"},
    {"unicode with fallback", R"({\rtf1\uc1 \u20013?\u25991?})", u"中文"},
    {"uc2 with double-byte fallback", R"({\rtf1\ansicpg936\uc2 \u20013\'d6\'d0x})", u"中x"},
    {"negative \\u gives a surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", u"\U0001F600"},
    {"uc scoped by group", R"({\rtf1{\uc2 \u20013\'d6\'d0}\u25991?})", u"中文"},
    {"uc skipping ends at group end", R"({\rtf1{\uc5\u20013 ab}cd})", u"中cd"},
    {"ansicpg double-byte pairs", R"({\rtf1\ansi\ansicpg936 \'c4\'e3\'ba\'c3})", u"你好"},
    {"font charset picks the code page",
     R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\fnil\fcharset134 SimSun;}})"
     R"(\f1 \'d6\'d0\'ce\'c4\f0  caf\'e9})",
     u"中文 café"},
    {"default font charset",
     R"({\rtf1\ansi\deff1{\fonttbl\f0\fswiss Arial;\f1\fnil\fcharset128 MS;}\'82\'a0})", u"あ"},
    {"plain returns to the default font",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 A;}{\f1\fcharset204 B;}}\f1\'c0\plain\'c0})", u"АÀ"},
    {"font cpg", R"({\rtf1\ansi{\fonttbl{\f0\fcharset0\cpg1253 G;}}\f0\'e1})", u"α"},
    {"ansi without ansicpg is 1252", R"({\rtf1\ansi caf\'e9})", u"café"},
    {"mend: characters outside the code page stay",
     R"({\rtf1\ansi\ansicpg1252 \u20013?\u1046?})", u"中Ж"},
    {"ignorable destinations",
     R"({\rtf1{\*\generator Foo;}{\info{\title T}{\author A}}{\colortbl;\red0\green0\blue0;})"
     R"({\stylesheet{\s0 Normal;}}Body{\*\unknown hidden}{\header H}{\footer F}})",
     u"Body"},
    {"field gives its result",
     R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt Link}} now})",
     u"see Link now"},
    {"field instruction without star", R"({\rtf1{\field{\fldinst PAGE}{\fldrslt 7}}})", u"7"},
    {"bin inside a picture skips braces", "{\\rtf1 a{\\pict\\bin3 }{\\}b}", u"ab"},
    {"bin in text", R"({\rtf1 a\bin2 xyb})", u"ab"},
    {"negative bin", R"({\rtf1 a\bin-5 b})", u"ab"},
    {"huge bin", R"({\rtf1 a\bin99999999999999 xyz})", u"a"},
    {"huge uc", R"({\rtf1\uc99999999999 \u20013 abc})", u"中"},
    {"escaped symbols", R"({\rtf1 \{x\}\\ a\~b\-c\_d})", u"{x}\\ a\u00A0bc\u2011d"},
    {"typographic words", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
     u"\u2014\u2013\u2022\u2018\u2019\u201C\u201D"},
    {"text after the document ignored", R"({\rtf1 a}trailing)", u"a"},
    {"unclosed groups", R"({\rtf1 a{b)", u"ab"},
    {"extra closing braces", R"({\rtf1 a}}}b)", u"a"},
    {"\\' at the end", "{\\rtf1 a\\'", u"a"},
    {"\\ at the end", "{\\rtf1 a\\", u"a"},
    {"\\' with one digit", "{\\rtf1 a\\'4", u"a\x04"},
    {"\\' without digits", "{\\rtf1 a\\'zz}", u"azz"},
    {"long control word", "{\\rtf1 a\\" + std::string(100, 'x') + " b}", u"ab"},
    {"escaped line end is a paragraph", "{\\rtf1 a\\\nb}", u"a\r\nb"},
    {"empty document", R"({\rtf1})", u""},
    {"object gives its result",
     R"({\rtf1 a {\object\objemb{\*\objclass P}{\objdata 0102}{\result shown}} b})", u"a shown b"},
    {"list fallback text kept", R"({\rtf1{\listtext 1.\tab}Item\par})", u"1.\tItem\r\n"},
    {"star before a known word keeps the group",
     R"({\rtf1{\loch\f2\i0\*\cs7\cf0 The quick brown fox}})", u"The quick brown fox"},
    {"star before an unknown word in mid-group skips it", R"({\rtf1 a{\b\*\foo hidden}b})", u"ab"},
    {"star reaches only the next word", R"({\rtf1{\*\cs1\foo kept}{\*}x})", u"keptx"},
    {"text box of a shape, in document order",
     R"({\rtf1 Before {\shp{\*\shpinst\shpleft0\shptop0{\sp{\sn shapeType}{\sv 202}})"
     R"({\shptxt \pard\plain In the box\par}}{\shprslt{\*\do\dobxcolumn{\dptxbxtext In the box}}}})"
     R"(after\par})",
     u"Before In the box\r\nafter\r\n"},
    {"WordArt text once, in document order, other properties skipped",
     R"({\rtf1\ansi\ansicpg1252 Before\par{\shp{\*\shpinst\shpleft0{\sp{\sn shapeType}{\sv 136}})"
     R"({\sp{\sn gtextUNICODE}{\sv Caf\'e9 \u20013?Sale}}{\sp{\sn gtextFont}{\sv Arial Black}}})"
     R"({\shprslt{\*\do\dobxcolumn{\dptxbxtext Caf\'e9 Sale}}}}After\par})",
     u"Before\r\nCaf\u00e9 \u4e2dSale\r\nAfter\r\n"},
    {"WordArt text stays apart from the words around it",
     R"({\rtf1 one{\shp{\*\shpinst{\sp{\sn gtextUNICODE}{\sv Art}}}}two})", u"one\r\nArt\r\ntwo"},
    {"WordArt in a skipped destination stays hidden",
     R"({\rtf1 a{\header{\shp{\*\shpinst{\sp{\sn gtextUNICODE}{\sv Hidden}}}}}b})", u"ab"},
    {"a property named like WordArt only in part is skipped",
     R"({\rtf1 a{\shp{\*\shpinst{\sp{\sn gtextUNICODEx}{\sv No}}{\sp{\sn gtext}{\sv No}}}}b})", u"ab"},
    {"picture shape gives nothing",
     R"({\rtf1 a{\*\shppict{\pict\pngblip 89504e47}}{\nonshppict{\pict 00}}b})", u"ab"},
    {"old-style drawing object text box",
     R"({\rtf1 x{\*\do\dobxpage\dptxbx{\dptxbxtext\pard Boxed words\par}\dpx0\dpy0}y})",
     u"xBoxed words\r\ny"},
};

// ValuesIn makes one test per kCases element. Reports number the cases by index, so the name field
// shows only in a failure message.
INSTANTIATE_TEST_SUITE_P(Rtf, RtfConverterCases, ::testing::ValuesIn(kCases));

// Input without an RTF header is decoded in the given code page. The third call shows a UTF-8 byte
// order mark winning over 1252, and empty input still gives Ok with empty text.
TEST(RtfConverter, NotRtfIsReadInTheAnsiCodePage) {
  EXPECT_EQ(Convert("\xc4\xe3\xba\xc3 abc", 936), u"你好 abc");
  EXPECT_EQ(Convert("caf\xe9\r\n", 1252), u"café\r\n");
  EXPECT_EQ(Convert("\xEF\xBB\xBF" "中文", 1252), u"中文");
  EXPECT_EQ(Convert("", 936), u"");
}

// Nests a million groups. The three checks cover balanced groups, groups that never close, and an
// ignorable destination whose effect must reach every nested group inside it.
TEST(RtfConverter, SurvivesDeepNesting) {
  const size_t depth = 1000000;
  std::string rtf = "{\\rtf1 a";
  rtf += std::string(depth, '{') + "x" + std::string(depth, '}') + "b}";
  EXPECT_EQ(Convert(rtf), u"axb");
  // Unclosed, and groups that only open.
  EXPECT_EQ(Convert("{\\rtf1 " + std::string(depth, '{') + "y"), u"y");
  // Deep groups inherit an ignorable destination.
  EXPECT_EQ(Convert("{\\rtf1{\\*\\x" + std::string(depth, '{') + "z" + std::string(depth, '}') + "}w}"),
            u"w");
}

// Builds 100,000 font entries that share one charset. Selecting \f100 must still map \'d6\'d0
// through that charset to one Chinese character.
TEST(RtfConverter, ManyFontsStayBounded) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
  for (int i = 0; i < 100000; ++i) rtf += "{\\f" + std::to_string(i) + "\\fcharset134 F;}";
  rtf += "}\\f100 \\'d6\\'d0}";
  EXPECT_EQ(Convert(rtf), u"中");
}

// The token is cancelled before the call, so Cancelled is expected, and the output that held "old"
// must come back empty rather than keep its old value.
TEST(RtfConverter, CancelStopsALongConversion) {
  std::string many = "{\\rtf1 ";
  for (int i = 0; i < 200000; ++i) many += "a\\par ";
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  std::u16string text = u"old";
  EXPECT_EQ(RtfToText(many, 936, text, cancel), RtfConvertResult::Cancelled);
  EXPECT_TRUE(text.empty());
}

// Load must succeed before CreateSession is called. The session streams the RTF with plainRtf set
// and then gives the converted text through Text().
TEST(RtfConverter, DefaultConverterSession) {
  IRtfConverter& c = DefaultRtfConverter();
  ASSERT_TRUE(c.Load());
  auto session = c.CreateSession();
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->StreamIn(R"({\rtf1 Hi\par})", true, CancelToken()));
  EXPECT_EQ(session->Text(), u"Hi\r\n");
}

}  // namespace
}  // namespace kestrane
