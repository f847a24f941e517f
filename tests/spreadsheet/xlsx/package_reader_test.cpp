/*
 * Tests for the package reader, which opens an xlsx zip and serves its parts. They cover the
 * part-name helpers, relationship target resolution, case-insensitive part lookup with content
 * types, relationship tables, error messages for broken tables and non-zip input, the inflate cap,
 * and the two namespace tables. Each package test builds a zip in memory with BuildZip and opens a
 * TPackageReader over it. Errors in the content-type and relationship tables surface from GetPart,
 * not from the constructor, because the Package is built outside MessageOf.
 */
#include "spreadsheet/xlsx/package_reader.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/spreadsheet/xlsx/error_text.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xlsx/open_xml_namespaces.h"
#include "tests/extract/zip_test_util.h"

namespace kestrane {
namespace {

using ziptest::BuildZip;

// Extension defaults are matched without regard to case, so the upper-case "XML" default still
// gives sheet1.xml the type application/xml in the lookup test. The override gives only the
// workbook the type "wb".
const std::string kTypes =
    "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='XML' ContentType='application/xml'/>"
    "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'></Default>"
    "<Override PartName='/xl/workbook.xml' ContentType='wb'/></Types>";

// Item text is pasted in unescaped, so callers must pass well-formed XML.
std::string Rels(const std::string& items) {
  return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + items +
         "</Relationships>";
}

// Builds one self-closing element with single-quoted attributes; values are inserted raw.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id='" + id + "' Type='" + type + "' Target='" + target + "'/>";
}

// The stream is declared before the reader, so it is constructed first and already holds the zip
// bytes when the reader is given it.
struct Package {
  explicit Package(const std::string& zip) : stream(TBytes(zip.begin(), zip.end())), reader(stream) {}
  TMemoryStream stream;
  TPackageReader reader;
};

// Reads in 1000-byte chunks until Read returns 0.
std::string ReadAll(TStream& s) {
  std::string out;
  uint8_t buf[1000];
  for (size_t n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

using xlsxtest::MessageOf;

// PartExtension looks only at the last path segment, so "/xl/a.b/c" has none, and it keeps the
// original case. RelsPartName inserts "_rels/" beside the part and appends ".rels"; an empty name
// stands for the package root.
TEST(PartNames, Rules) {
  EXPECT_EQ(ZipEntryName(u"/xl/a.xml"), u"xl/a.xml");
  EXPECT_EQ(ZipEntryName(u"xl/a.xml"), u"xl/a.xml");
  EXPECT_EQ(AbsolutePartName(u"xl/a.xml"), u"/xl/a.xml");
  EXPECT_EQ(PartExtension(u"/xl/a.b/c"), u"");
  EXPECT_EQ(PartExtension(u"/xl/Sheet.XML"), u"XML");
  EXPECT_EQ(RelsPartName(u""), u"_rels/.rels");
  EXPECT_EQ(RelsPartName(u"/xl/workbook.xml"), u"xl/_rels/workbook.xml.rels");
  EXPECT_EQ(RelsPartName(u"b.xml"), u"_rels/b.xml.rels");
}

// A relative target resolves against the source's folder, so sheet1.xml plus
// "../drawings/drawing1.xml" drops "worksheets" and gives "/xl/drawings/drawing1.xml". Climbing
// above the root loses the leading slash and keeps the extra ".." segments, while "." and percent
// escapes stay as written.
TEST(PartNames, ResolveTarget) {
  struct Case {
    const char16_t* source;
    const char16_t* target;
    const char16_t* expected;
  } cases[] = {
      {u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"/xl/worksheets/sheet1.xml"},
      {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"/xl/drawings/drawing1.xml"},
      {u"/xl/worksheets/sheet1.xml", u"../../media/a.png", u"/media/a.png"},
      {u"/xl/workbook.xml", u"/xl/styles.xml", u"/xl/styles.xml"},
      {u"", u"xl/workbook.xml", u"/xl/workbook.xml"},
      {u"/a.xml", u"../b.xml", u"b.xml"},
      {u"/a.xml", u"../../../../b.xml", u"../b.xml"},
      {u"/xl/w.xml", u"./s%20.xml", u"/xl/./s%20.xml"},
  };
  // The streamed target names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(ResolvePartTarget(c.source, c.target), c.expected) << U16ToUtf8(c.target);
}

// The workbook is stored as "XL/Workbook.xml" but is found under other casings. FindPackageTarget
// returns the first root relationship of the given type, rId1 rather than rId2, as an absolute
// name, and an empty string when no relationship matches.
TEST(PackageReader, PartsByCaseInsensitiveNamesAndContentTypes) {
  Package p(BuildZip({{"[Content_Types].xml", kTypes},
                      {"_rels/.rels", Rels(Rel("rId1", "t1", "xl/workbook.xml") + Rel("rId2", "t1", "other.xml"))},
                      {"XL/Workbook.xml", "<workbook/>"},
                      {"xl/worksheets/sheet1.xml", "<worksheet/>"}}));
  EXPECT_EQ(p.reader.FindPackageTarget(u"t1"), u"/xl/workbook.xml");
  EXPECT_EQ(p.reader.FindPackageTarget(u"t2"), u"");
  auto wb = p.reader.GetPart(u"/xl/workbook.xml");
  ASSERT_TRUE(wb);
  EXPECT_EQ(wb->ContentType(), u"wb");
  EXPECT_EQ(ReadAll(wb->Stream()), "<workbook/>");
  EXPECT_TRUE(wb->GetRelationshipsByType(u"x").empty());  // no xl/_rels/workbook.xml.rels
  auto sheet = p.reader.GetPart(u"/xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->ContentType(), u"application/xml");
  EXPECT_FALSE(p.reader.GetPart(u"/xl/none.xml"));
  EXPECT_TRUE(p.reader.PartExists(u"/XL/WORKBOOK.XML"));
}

// The entry with an empty Id is dropped. The "NULL" target (rId1) stays in the id table but is
// left out of the by-type list. So the by-type list holds rId3 then rId2 in file order, while the
// sorted list holds all three by Id.
TEST(PackageReader, RelationshipsInOrderNullTargetsAndIds) {
  Package p(BuildZip({{"[Content_Types].xml", kTypes},
                      {"xl/_rels/workbook.xml.rels",
                       Rels(Rel("rId3", "s", "b.xml") + Rel("", "s", "dropped.xml") + Rel("rId1", "s", "NULL") +
                            "<Relationship Id='rId2' Type='s' Target='a.xml' TargetMode='External'></Relationship>")},
                      {"xl/workbook.xml", "<workbook/>"}}));
  auto wb = p.reader.GetPart(u"/xl/workbook.xml");
  ASSERT_TRUE(wb);
  auto byType = wb->GetRelationshipsByType(u"s");
  ASSERT_EQ(byType.size(), 2u);
  EXPECT_EQ(byType[0].Id, u"rId3");
  // TargetMode='External' is read as 1.
  EXPECT_EQ(byType[1].TargetMode, 1);
  auto sorted = wb->GetSortedRelationships();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].Id, u"rId1");
  TRelationship r;
  // A missing id gives false here, while GetRelationship throws the dictionary error.
  EXPECT_FALSE(wb->TryGetRelationship(u"rId9", r));
  EXPECT_EQ(MessageOf([&] { wb->GetRelationship(u"rId9"); }), u"Key not found in uDictionary");
}

// The part needs both tables, so each broken one fails the first GetPart. Extensions that differ
// only in case count as duplicates. A table with no entry for the part's extension gives the
// content-type error.
TEST(PackageReader, BrokenTables) {
  struct Case {
    const char* name;
    std::string types;
    std::string rels;
    const char16_t* message;
  } cases[] = {
      {"duplicate id", kTypes, Rels(Rel("a", "s", "x") + Rel("a", "s", "y")), u"Duplicated key in uDictionary"},
      {"rels root", kTypes, "<Rels/>", u"Invalid file."},
      {"rels child", kTypes, Rels("<Other/>"), u"Invalid file."},
      {"rels cut short", kTypes, "<Relationships>" + Rel("a", "s", "x"), u"Invalid file."},
      {"types root", "<Typez/>", Rels(""), u"Invalid file."},
      {"types child", "<Types><Default Extension='xml' ContentType='a'/><X/></Types>", Rels(""), u"Invalid file."},
      {"types duplicate", "<Types><Default Extension='xml' ContentType='a'/><Default Extension='XML' ContentType='b'/>"
                          "</Types>", Rels(""), u"Duplicated key in uDictionary"},
      {"types cut short", "<Types><Default Extension='xml' ContentType='a'/>", Rels(""), u"Invalid file."},
      {"no content type", "<Types><Default Extension='rels' ContentType='a'/></Types>", Rels(""),
       u"File doesn't have a valid content-type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package p(BuildZip({{"[Content_Types].xml", c.types}, {"xl/_rels/w.xml.rels", c.rels}, {"xl/w.xml", "<w/>"}}));
    EXPECT_EQ(MessageOf([&] { p.reader.GetPart(u"/xl/w.xml"); }), c.message);
  }
}

// Root relationships still resolve without [Content_Types].xml, but the first part lookup fails.
TEST(PackageReader, MissingContentTypesFailsAtFirstPart) {
  Package p(BuildZip({{"_rels/.rels", Rels(Rel("r", "t", "w.xml"))}, {"w.xml", "<w/>"}}));
  EXPECT_EQ(p.reader.FindPackageTarget(u"t"), u"/w.xml");
  EXPECT_EQ(MessageOf([&] { p.reader.GetPart(u"/w.xml"); }), u"File doesn'exist inside the zip file.");
}

// Non-zip bytes fail in the constructor itself.
TEST(PackageReader, NotAZip) {
  TMemoryStream s(TBytes{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
  EXPECT_EQ(MessageOf([&] { TPackageReader r(s); }), u"Invalid zip file.");
}

TEST(PackageReader, InflateCapStopsABomb) {
  // 100 MB of blanks deflate to about 100 KB: far above 256 times the package.
  Package p(BuildZip({{"[Content_Types].xml", kTypes}, {"xl/w.xml", "<w>" + std::string(100u << 20, ' ') + "</w>"}}));
  // The cap can fire while the part is opened or while it is read, so both calls sit inside the
  // try. Reaching FAIL means the whole text was inflated.
  try {
    auto part = p.reader.GetPart(u"/xl/w.xml");
    ASSERT_TRUE(part);
    ReadAll(part->Stream());
    FAIL() << "read whole";
  } catch (const EDataLimitExceeded&) {
  }
}

// Index 0 holds the spreadsheet main namespace in both sets. In the transitional set, index 30
// repeats it and index 7 is empty. IsStrict tells the two sets apart.
TEST(Namespaces, BothSets) {
  const auto& t = TOpenXmlNamespaces::Transitional();
  const auto& s = TOpenXmlNamespaces::Strict();
  EXPECT_EQ(t[0], u"http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  EXPECT_EQ(s[0], u"http://purl.oclc.org/ooxml/spreadsheetml/main");
  EXPECT_EQ(t[30], t[0]);
  EXPECT_TRUE(t[7].empty());
  EXPECT_EQ(t[2], u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
  EXPECT_EQ(s[3], u"http://purl.oclc.org/ooxml/officeDocument/relationships/styles");
  EXPECT_EQ(t[9], u"http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  EXPECT_EQ(s[19], u"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties");
  EXPECT_EQ(t[41], u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
  EXPECT_EQ(s[41], u"http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail");
  EXPECT_TRUE(s.IsStrict());
  EXPECT_FALSE(t.IsStrict());
}

}  // namespace
}  // namespace kestrane
