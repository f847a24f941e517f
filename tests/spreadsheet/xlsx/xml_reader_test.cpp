/*
 * Tests the streaming XML reader used for spreadsheet parts: encoding detection from leading
 * bytes, stepping through start, end and empty tags, namespace scopes, attribute lookup and
 * decoding, value reads, skipping, raw XML extraction, and the error text for bad markup. Each
 * test builds a Doc whose reader walks an in-memory stream, advances with NextTag and then queries
 * the current tag. Errors are checked by message through MessageOf or by exception type.
 */
#include "spreadsheet/xlsx/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/spreadsheet/xlsx/error_text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {
namespace {

TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Writes each UTF-16 unit as two bytes in the chosen order, preceded by the mark 0xFEFF when mark
// is set.
TBytes Utf16(std::u16string_view s, bool bigEndian, bool mark) {
  TBytes b;
  auto put = [&](char16_t c) {
    if (bigEndian) {
      b.push_back(static_cast<uint8_t>(c >> 8));
      b.push_back(static_cast<uint8_t>(c));
    } else {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
  };
  if (mark) put(0xFEFF);
  for (char16_t c : s) put(c);
  return b;
}

// A reader over its own copy of the bytes.
struct Doc {
  explicit Doc(TBytes bytes) : stream(std::move(bytes)), reader(stream) {}
  explicit Doc(std::string_view text) : Doc(Bytes(text)) {}
  // Declared before reader so the stream is built first and the reader is constructed over it.
  TMemoryStream stream;
  TXmlReader reader;
};

// "<name" for a start, "</name" for an end, "<name/" for an empty element.
std::vector<std::string> Tags(TXmlReader& r) {
  std::vector<std::string> tags;
  while (r.NextTag()) {
    std::string name = U16ToUtf8(r.QualifiedName());
    if (r.IsEndElement()) tags.push_back("</" + name);
    else if (r.IsEmptyElement()) tags.push_back("<" + name + "/");
    else tags.push_back("<" + name);
  }
  return tags;
}

using xlsxtest::MessageOf;

TEST(XmlReader, EmptyPartHasNoTag) {
  Doc d("");
  EXPECT_FALSE(d.reader.NextTag());
  EXPECT_TRUE(d.reader.Eof());
}

TEST(XmlReader, OneBytePartIsInvalid) {
  TMemoryStream s(Bytes("<"));
  // The error comes from construction alone, before any NextTag, so the reader already examines
  // the start of the part when built; a zero-byte part instead just reports Eof.
  EXPECT_EQ(MessageOf([&] { TXmlReader r(s); }), u"Invalid XML file.");
}

TEST(XmlReader, EncodingsByFirstBytes) {
  // The declared windows-1252 does not match the bytes, yet every case yields the same text, so
  // decoding follows the leading bytes.
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a v=\"\u4e2d\u00e9\"/>";
  std::string utf8 = U16ToUtf8(text);
  struct Case {
    const char* name;
    TBytes bytes;
  } cases[] = {
      {"utf8", Bytes(utf8)},
      {"utf8 bom", Bytes("\xEF\xBB\xBF" + utf8)},
      {"utf16le bom", Utf16(text, false, true)},
      {"utf16be bom", Utf16(text, true, true)},
      {"utf16le bare", Utf16(text, false, false)},
      {"utf16be bare", Utf16(text, true, false)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(c.bytes);
    ASSERT_TRUE(d.reader.NextTag());
    EXPECT_EQ(d.reader.LocalName(), u"a");
    EXPECT_EQ(d.reader.GetAttribute(u"v"), u"\u4e2d\u00e9");
  }
}

TEST(XmlReader, MultiByteCharacterAcrossBlockBoundary) {
  // Put a three-byte character on every offset around the block edge.
  for (size_t pad = TXmlStreamReader::kByteBufferSize - 8; pad < TXmlStreamReader::kByteBufferSize + 2; ++pad) {
    // The prefix is six bytes, so the multibyte run starts at byte offset pad; the value holds
    // pad-6 x units, one unit for the three-byte character and two for the surrogate pair, hence
    // pad-6+3.
    std::string s = "<a v=\"" + std::string(pad - 6, 'x') + "\xE4\xB8\xAD\xF0\x9F\x98\x80\"/>";
    Doc d(s);
    ASSERT_TRUE(d.reader.NextTag());
    const std::u16string& v = d.reader.GetAttribute(u"v");
    ASSERT_EQ(v.size(), pad - 6 + 3);
    EXPECT_EQ(v.substr(pad - 6), u"\u4e2d\U0001F600") << pad;
  }
}

TEST(XmlReader, MalformedUtf8AlwaysProgresses) {
  // A block of nothing but continuation bytes, and stray lead bytes.
  std::string junk(TXmlStreamReader::kByteBufferSize * 2 + 5, '\x80');
  // The run of junk and the stray byte are text content that the reader crosses without losing the
  // tags after it.
  Doc d("<a>" + junk + "\xC3</a><b/>");
  EXPECT_EQ(Tags(d.reader), (std::vector<std::string>{"<a", "</a", "<b/"}));
  Doc e("<v>a\xE4\xB8" "b\xED\xA0\x80" "c\xF8</v>");
  ASSERT_TRUE(e.reader.NextTag());
  // The malformed runs after a, b and c each become one U+FFFD.
  EXPECT_EQ(e.reader.ReadValue(), u"a\uFFFDb\uFFFDc\uFFFD");
}

TEST(XmlReader, EmptyAndPairedElements) {
  Doc d("<r><a/><a></a><!-- <x/> --><?pi <y/>?><![CDATA[<z/>]]></r>");
  EXPECT_EQ(Tags(d.reader), (std::vector<std::string>{"<r", "<a/", "<a", "</a", "</r"}));
}

TEST(XmlReader, AfterLastTagFlagsAndAttributesReset) {
  Doc d("<a x='1'/>");
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_TRUE(d.reader.IsEmptyElement());
  EXPECT_FALSE(d.reader.NextTag());
  // After the last tag the empty flag and the attributes are cleared, but the last element's name
  // remains.
  EXPECT_FALSE(d.reader.IsEmptyElement());
  EXPECT_EQ(d.reader.AttributeCount(), 0);
  EXPECT_EQ(d.reader.LocalName(), u"a");
}

TEST(XmlReader, NamespacesByLevel) {
  Doc d("<x:a xmlns:x='u' xmlns='d'><b/></x:a><x:c/>");
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.LocalName(), u"a");
  EXPECT_EQ(d.reader.Prefix(), u"x");
  EXPECT_EQ(d.reader.ElementNamespace(), u"u");
  // Namespace declarations are not counted as attributes.
  EXPECT_EQ(d.reader.AttributeCount(), 0);
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.ElementNamespace(), u"d");
  ASSERT_TRUE(d.reader.NextTag());  // </x:a>: still in scope
  EXPECT_EQ(d.reader.ElementNamespace(), u"u");
  ASSERT_TRUE(d.reader.NextTag());
  // The end tag closed the x binding, so resolving the top-level x:c fails; NextTag itself still
  // succeeds.
  EXPECT_EQ(MessageOf([&] { d.reader.ElementNamespace(); }), u"Namespace not found.");
}

TEST(XmlReader, RedeclaredPrefixComesBack) {
  Doc d("<a xmlns:p='1'><b xmlns:p='2'><p:c/></b><p:d/></a>");
  std::vector<std::u16string> uris;
  while (d.reader.NextTag())
    if (!d.reader.IsEndElement() && d.reader.Prefix() == u"p") uris.push_back(d.reader.ElementNamespace());
  EXPECT_EQ(uris, (std::vector<std::u16string>{u"2", u"1"}));
}

TEST(XmlReader, ManyDeclarationsStayCheap) {
  std::string s = "<a";
  for (int i = 0; i < 20000; ++i) s += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
  s += "><p7:b/><p19999:c/></a><d/>";
  Doc d(s);
  ASSERT_TRUE(d.reader.NextTag());
  // The 20000 declarations plus two entries that are present even with none declared, as the count
  // of 2 after the scope ends shows.
  EXPECT_EQ(d.reader.Namespaces().EntryCount(), 20002u);
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.ElementNamespace(), u"u7");
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.ElementNamespace(), u"u19999");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.Namespaces().EntryCount(), 2u);
}

TEST(XmlReader, ThirteenAttributes) {
  std::string s = "<e xmlns:p='urn:p'";
  for (int i = 1; i <= 11; ++i) s += " p:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  s += " a12='12' p:a13='13'/>";
  Doc d(s);
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.AttributeCount(), 13);
  EXPECT_EQ(d.reader.GetAttribute(u"a1"), u"1");
  EXPECT_EQ(d.reader.GetAttribute(u"a11"), u"11");
  EXPECT_EQ(d.reader.GetAttribute(u"a11", u"urn:p"), u"11");
  EXPECT_EQ(d.reader.GetAttribute(u"a12"), u"12");
  // Without a namespace the prefixed a1 and a11 were found, but the prefixed a13, thirteenth in
  // the tag, is found only with its URI.
  EXPECT_EQ(d.reader.GetAttribute(u"a13"), u"");
  EXPECT_EQ(d.reader.GetAttribute(u"a13", u"urn:p"), u"13");
  auto all = d.reader.GetAttributes();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[12].LocalName, u"a13");
  EXPECT_EQ(all[12].Prefix, u"p");
}

TEST(XmlReader, DuplicateOverflowKeyFails) {
  // Both prefixes bind to u, and the eleven fillers put the repeated names at the twelfth
  // attribute and after.
  std::string s = "<e xmlns:p='u' xmlns:q='u'";
  for (int i = 1; i <= 11; ++i) s += " a" + std::to_string(i) + "='1'";
  s += " p:z='1' q:z='2' y='1' y='2'/>";
  Doc d(s);
  // y twice: the later replaces the earlier under its local name; p:z and
  // q:z replace each other too, so no key repeats.
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.GetAttribute(u"y"), u"2");
  EXPECT_EQ(d.reader.GetAttribute(u"z", u"u"), u"2");
}

TEST(XmlReader, AttributeValuesDecoded) {
  // Besides XML references, _xHHHH_ escapes decode, the unfinished _x00 stays literal, &nbsp;
  // gives U+00A0, a bare < is kept, and an escaped underscore is not decoded again, so q gives
  // _x0041_.
  Doc d("<a v='a &amp; b &#65;&#x42; _x0043_ _x00 z' w=\"&quot;&apos;&lt;&gt;&nbsp;<\" q=\"_x005F_x0041_\"/>");
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.GetAttribute(u"v"), u"a & b AB C _x00 z");
  EXPECT_EQ(d.reader.GetAttribute(u"w"), u"\"'<>\u00a0<");
  EXPECT_EQ(d.reader.GetAttribute(u"q"), u"_x0041_");
}

// Paired surrogate references join into one character; lone, reversed, negative or too large code
// points give U+FFFD; decimal 1114111 is the highest kept; the _x escape passes a lone surrogate
// through unchanged.
TEST(XmlReader, NumericReferencesOutsideUnicode) {
  struct Case {
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"&#x1F600;", u"\U0001F600"},
      {"&#xD83D;&#xDE00;", u"\U0001F600"},
      {"&#xD83D;x", u"\uFFFDx"},
      {"&#xD83D;", u"\uFFFD"},
      {"&#xDE00;&#xD83D;", u"\uFFFD\uFFFD"},
      {"&#x110000;", u"\uFFFD"},
      {"&#-1;", u"\uFFFD"},
      {"&#1114111;", u"\U0010FFFF"},
      {"_xD83D_", std::u16string(1, char16_t(0xD83D))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d(std::string("<v>") + c.text + "</v>");
    ASSERT_TRUE(d.reader.NextTag());
    EXPECT_EQ(d.reader.ReadValue(), c.expected);
  }
}

TEST(XmlReader, BadMarkupMessages) {
  struct Case {
    const char* text;
    const char16_t* message;
  } cases[] = {
      {"<a v='&copy;'/>", u"Invalid XML file."},
      {"<a v='&amp'/>", u"Invalid XML file."},
      {"<a v='&aaaaaaaaaaaaaaa;'/>", u"Invalid XML file."},
      {"<!DOCTYPE a><a/>", u"Invalid XML file."},
      {"<a/><!DOCTYPE a>", u"Invalid XML file."},
      {"<!-- x -- y --><a/>", u"Invalid XML file."},
      {"<![CDAT[x]]><a/>", u"Invalid XML file."},
      {"<a v/>", u"Invalid XML file."},
      {"<a v=1/>", u"Invalid XML file."},
      {"<a /b>", u"Invalid XML file."},
      {"<a v='1", u"Invalid XML file."},
      {"<abc", u"Invalid XML file."},
      {"<!-- never closed", u"Reached the end of the xml file."},
      {"<p:a/>", u"Namespace not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d(c.text);
    // ElementNamespace runs on each tag so an unbound prefix also surfaces; only the unclosed
    // comment reports the end of the file instead of invalid XML.
    EXPECT_EQ(MessageOf([&] {
                while (d.reader.NextTag()) (void)d.reader.ElementNamespace();
              }),
              c.message);
  }
}

TEST(XmlReader, ReadValueText) {
  Doc d("<r><v>x<!-- c -->y<![CDATA[<z>&amp;]]>\r\n1\r2</v><next/><e/><f>1<b/>2</f></r>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  // The comment is dropped, CDATA stays literal without entity decoding, CR LF and a lone CR both
  // become LF, and the reader then stands on the next tag.
  EXPECT_EQ(d.reader.ReadValue(), u"xy<z>&amp;\n1\n2");
  EXPECT_EQ(d.reader.LocalName(), u"next");
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.ReadValue(), u"");
  EXPECT_EQ(d.reader.LocalName(), u"f");
  // f holds a child element, which a value read rejects.
  EXPECT_EQ(MessageOf([&] { d.reader.ReadValue(); }), u"Invalid XML file.");
}

// A text read keeping only its first units: the length is the whole text's
// (references, CDATA and its closing brackets counted as a whole read
// counts them), the token limit still sees every unit, and the next tag is
// read whole.
TEST(XmlReader, ReadValueKeepsAPrefix) {
  struct Case {
    const char* text;
    size_t keep;
    std::u16string kept;
    size_t length;
  };
  // In the third case a, &, b, the surrogate pair and c count 6 units while only a& are kept; in
  // the lone-surrogate case the reference counts as one unit.
  const Case cases[] = {
      {"abcdef", 3, u"abc", 6},
      {"abc", 10, u"abc", 3},
      {"a&amp;b&#x10000;c", 2, u"a&", 6},
      {"ab<![CDATA[cdef]]>g", 4, u"abcd", 7},
      {"<![CDATA[ab]]>", 10, u"ab", 2},
      {"<![CDATA[abc]]>", 2, u"ab", 3},
      {"<![CDATA[abc]]>", 4, u"abc", 3},
      {"a&#xD800;bc", 1, u"a", 4},
      {"ab\r\ncd", 3, u"ab\n", 5},
  };
  for (const Case& c : cases) {
    Doc d("<r><v>" + std::string(c.text) + "</v><next a=\"0123456789\"/></r>");
    ASSERT_TRUE(d.reader.NextTag());
    ASSERT_TRUE(d.reader.NextTag());
    std::u16string out;
    EXPECT_EQ(d.reader.ReadValue(out, c.keep), c.length) << c.text;
    EXPECT_EQ(out, c.kept) << c.text;
    EXPECT_EQ(d.reader.LocalName(), u"next") << c.text;
    EXPECT_EQ(d.reader.GetAttribute(u"a"), u"0123456789") << c.text;
  }
  Doc d("<v>" + std::string(20, 'x') + "</v>");
  // The limit of 10 trips on the 20-unit text even though only 5 units are kept.
  d.reader.SetTokenLimit(10);
  ASSERT_TRUE(d.reader.NextTag());
  std::u16string out;
  EXPECT_THROW(d.reader.ReadValue(out, 5), EDataLimitExceeded);
}

TEST(XmlReader, ReadValueAsInteger) {
  Doc d("<r><v> 42 </v><w>4x</w></r>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  // Spaces around the number are ignored; the read also leaves the reader on w, which the next
  // call parses.
  EXPECT_EQ(d.reader.ReadValueAsInteger(), 42);
  EXPECT_THROW(d.reader.ReadValueAsInteger(), EConvertError);
}

TEST(XmlReader, ReadValueEndsAtPartEnd) {
  Doc d("<v>abc");
  ASSERT_TRUE(d.reader.NextTag());
  // Text cut off by the part end reports invalid XML, not the end-of-file message that SkipElement
  // gives.
  EXPECT_EQ(MessageOf([&] { d.reader.ReadValue(); }), u"Invalid XML file.");
}

TEST(XmlReader, SkipElementCountsOwnNameOnly) {
  Doc d("<r><e><e x='1'/><e>t</e><ee></ee><!-- </e> --><e y='/>'>a</e ></e><next/></r>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  // Only elements named e count for depth: the empty e, ee, the </e> inside the comment and the />
  // inside a quoted value leave it unchanged, and </e > with a space still closes.
  d.reader.SkipElement();
  EXPECT_EQ(d.reader.LocalName(), u"next");
  EXPECT_TRUE(d.reader.IsEmptyElement());
}

TEST(XmlReader, SkipEmptyElementAndPartEnd) {
  Doc d("<r><e/><n/><e><e>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  d.reader.SkipElement();
  EXPECT_EQ(d.reader.LocalName(), u"n");
  ASSERT_TRUE(d.reader.NextTag());
  // The two unclosed e elements run into the part end.
  EXPECT_EQ(MessageOf([&] { d.reader.SkipElement(); }), u"Reached the end of the xml file.");
}

TEST(XmlReader, DeepSkipHoldsNothing) {
  // A million nested elements are passed over as text.
  std::string s = "<r><d>";
  for (int i = 0; i < 200000; ++i) s += "<x><y a='1'>";
  for (int i = 0; i < 200000; ++i) s += "</y></x>";
  s += "</d><after/></r>";
  Doc d(s);
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  d.reader.SkipElement();
  EXPECT_EQ(d.reader.LocalName(), u"after");
}

TEST(XmlReader, InnerXmlStaysAtEndTag) {
  Doc d("<r><e a='1'>x<b>&amp;</b></e><n/></r>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  // Inner XML is raw, so the entity stays encoded.
  EXPECT_EQ(d.reader.ReadInnerXml(), u"x<b>&amp;</b>");
  // Unlike ReadOuterXml, the reader stays on the element's own end tag, so one more NextTag is
  // needed to reach n.
  EXPECT_TRUE(d.reader.IsEndElement());
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.LocalName(), u"n");
}

TEST(XmlReader, OuterXmlRebuildsStartTag) {
  Doc d("<r xmlns:p='up' xmlns:q='uq'><p:e xmlns:z='uz' p:a='&quot;1' b='2'><q:c/></p:e><n/><e/></r>");
  ASSERT_TRUE(d.reader.NextTag());
  ASSERT_TRUE(d.reader.NextTag());
  // The start tag is rebuilt: its own declarations and attributes get spaces around = and double
  // quotes, the in-scope p and q bindings are added without spaces, and the content is copied raw.
  EXPECT_EQ(d.reader.ReadOuterXml(),
            u"<p:e xmlns:z = \"uz\" xmlns:p=\"up\" xmlns:q=\"uq\" p:a = \"&quot;1\" b = \"2\"><q:c/></p:e>");
  EXPECT_EQ(d.reader.LocalName(), u"n");
  ASSERT_TRUE(d.reader.NextTag());
  // An empty element comes back as <e /> and leaves the reader on the closing </r>.
  EXPECT_EQ(d.reader.ReadOuterXml(), u"<e />");
  EXPECT_TRUE(d.reader.IsEndElement());
}

TEST(XmlReader, SingleCharName) {
  Doc d("<x:c xmlns:x='u'/><row/>");
  ASSERT_TRUE(d.reader.NextTag());
  // The prefix is ignored; a one-character local name is returned, and longer names give 0.
  EXPECT_EQ(d.reader.SingleCharName(), u'c');
  ASSERT_TRUE(d.reader.NextTag());
  EXPECT_EQ(d.reader.SingleCharName(), 0);
}

TEST(XmlReader, StreamShortReadsAreNotTheEnd) {
  // A source that hands out one byte per read.
  class Trickle : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    // A nonzero request gets one byte, so a short read must not count as the end, and the
    // three-byte character arrives over three reads.
    size_t Read(uint8_t* buffer, size_t count) override { return TMemoryStream::Read(buffer, count ? 1 : 0); }
  };
  Trickle s(Bytes("<a v='\xE4\xB8\xAD'><b/></a>"));
  TXmlReader r(s);
  ASSERT_TRUE(r.NextTag());
  EXPECT_EQ(r.GetAttribute(u"v"), u"\u4e2d");
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"<b/", "</a"}));
}

}  // namespace
}  // namespace kestrane
