/*
 * Tests for the XLSX loader, built on TestPackage: each test edits the parts of a generated
 * package as strings, zips them, loads the result and checks sheets, cell texts, styles or the
 * error message. ReplaceAll does most of these edits. Cells, Open, LoadError and MessageOf come
 * from the package helpers, and where Cells takes a sheet number it also makes that sheet the
 * active one. SharedStringDump loads one shared-string table under chosen limits and turns the
 * result into lines of text. This lets a test compare two readings of the same table line by line.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xlsx/xlsx_record_loader.h"
#include "tests/extract/cfb_writer.h"
#include "tests/spreadsheet/format_entries_case.h"
#include "tests/spreadsheet/xlsx/xlsx_test_package.h"

namespace kestrane {
namespace {

using namespace xlsxtest;
using Strings = std::vector<std::string>;

// The one-sheet body that most tests start from: a single row whose first cell holds 1.
const std::string kOneCell = SheetXml("<row><c><v>1</v></c></row>");

// Search resumes after the inserted text, so a replacement that contains `from` is never scanned
// again. For example, ReplaceAll("aa", "a", "ab") gives "abab", not an endless loop.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

TEST(XlsxWorkbook, SheetsInDeclaredOrderWithNames) {
  TestPackage p({SheetXml("<row><c><v>1</v></c></row>"), SheetXml("<row><c><v>2</v></c></row>")});
  // Sheets are renamed in the workbook part. The second entry also gets sheetId 1 and the
  // veryHidden state, so the test can show that sheets follow their order in the part and not
  // their sheetId.
  p.Parts["xl/workbook.xml"] = ReplaceAll(ReplaceAll(p.Parts["xl/workbook.xml"], "name='Sheet1'", "name='B'"),
                                          "name='Sheet2' sheetId='2'", "name='A' sheetId='1' state='veryHidden'");
  auto f = Open(p.Zip());
  ASSERT_EQ(f->SheetTotal(), 2);
  f->SelectSheet(1);
  EXPECT_EQ(f->ActiveSheetTitle(), u"B");
  // Cells(*f, 2) selects the second sheet, which is why the title read next is "A".
  EXPECT_EQ(Cells(*f, 2), (Strings{"A1=2"}));
  EXPECT_EQ(f->ActiveSheetTitle(), u"A");
  // BoundSheets is indexed from zero, so item 1 is the second, veryHidden sheet. Its visibility
  // reads as 2.
  EXPECT_EQ(f->Workbook().Globals().BoundSheets().Records.GetItem(1)->Visibility(), 2);
}

TEST(XlsxWorkbook, SheetNamesEqualIgnoringCase) {
  // Other writers store such names: every sheet is read under its own.
  const std::string names[] = {"Data", "DATA", "ıd", "ID", "ΣΑΣ", "σας"};
  // Sheet i holds the value i, so each cell shows which part was read under which name.
  std::vector<std::string> parts;
  for (size_t i = 0; i < std::size(names); ++i)
    parts.push_back(SheetXml("<row><c><v>" + std::to_string(i) + "</v></c></row>"));
  TestPackage p(parts);
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string n = std::to_string(i + 1);
    std::string& workbook = p.Parts["xl/workbook.xml"];
    // The quotes around each default name keep "Sheet1" from matching a longer name.
    workbook = ReplaceAll(workbook, "name='Sheet" + n + "'", "name='" + names[i] + "'");
  }
  std::unique_ptr<TXlsFile> f;
  ASSERT_NO_THROW(f = Open(p.Zip()));
  ASSERT_EQ(f->SheetTotal(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Cells(*f, i + 1), (Strings{"A1=" + std::to_string(i)}));
    EXPECT_EQ(U16ToUtf8(f->ActiveSheetTitle()), names[i]);
  }
}

TEST(XlsxWorkbook, StrictPackageReadsLikeTransitional) {
  TestPackage p({kOneCell});
  p.Parts["xl/sharedStrings.xml"] = SstXml({"<t>s</t>"});
  p.Parts["xl/worksheets/sheet1.xml"] = SheetXml("<row><c t='s'><v>0</v></c></row>");
  // Every part swaps its transitional namespaces for the strict ones. The loader must then report
  // StrictPackage and still resolve the shared string.
  for (auto& [name, data] : p.Parts) {
    data = ReplaceAll(data, "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                      "http://purl.oclc.org/ooxml/spreadsheetml/main");
    data = ReplaceAll(data, "http://schemas.openxmlformats.org/officeDocument/2006/",
                      "http://purl.oclc.org/ooxml/officeDocument/");
  }
  auto f = Open(p.Zip());
  EXPECT_TRUE(f->StrictPackage);
  EXPECT_EQ(Cells(*f), (Strings{"A1=s"}));
}

TEST(XlsxWorkbook, PackageErrors) {
  struct Case {
    const char* name;
    std::function<void(TestPackage&)> change;
    std::u16string message;
  } cases[] = {
      {"no package relationships", [](TestPackage& p) { p.Parts.erase("_rels/.rels"); },
       u"Error reading Excel records. File invalid"},
      {"no workbook part", [](TestPackage& p) { p.Parts.erase("xl/workbook.xml"); },
       u"The file \"\" doesn't contain the part \"/xl/workbook.xml\"."},
      {"no content types", [](TestPackage& p) { p.Parts.erase("[Content_Types].xml"); },
       u"File doesn'exist inside the zip file."},
      {"no sheets", [](TestPackage& p) { p.Parts["xl/workbook.xml"] = "<workbook xmlns='" + kMain + "'/>"; },
       u"Error reading Excel records. File invalid"},
      {"sheet part missing", [](TestPackage& p) { p.Parts.erase("xl/worksheets/sheet1.xml"); },
       u"The file \"\" doesn't contain the part \"/xl/worksheets/sheet1.xml\"."},
      {"unknown relationship id",
       [](TestPackage& p) { p.Parts["xl/workbook.xml"] = ReplaceAll(p.Parts["xl/workbook.xml"], "rId1", "rId9"); },
       u"Key not found in uDictionary"},
      {"sheetId missing",
       [](TestPackage& p) { p.Parts["xl/workbook.xml"] = ReplaceAll(p.Parts["xl/workbook.xml"], "sheetId='1'", ""); },
       u"'' is not a valid integer value"},
      {"numFmt without id",
       [](TestPackage& p) {
         p.Parts["xl/styles.xml"] = "<styleSheet xmlns='" + kMain + "'><numFmts><numFmt formatCode='0'/></numFmts></styleSheet>";
       },
       u"There are too many custom numeric formats in this file."},
  };
  // Each case changes a fresh one-sheet package, so the cases never affect one another. The
  // expected message is compared word for word with the loader's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPackage p({kOneCell});
    c.change(p);
    EXPECT_EQ(LoadError(p.Zip()), c.message);
  }
}

TEST(XlsxWorkbook, NotAPackageIsNotRecognised) {
  TXlsxFormatAttempt attempt;
  TXlsFile file;
  // The bytes start with the zip signature but are no zip. TryLoad must refuse them and leave the
  // stream at position 0, so the next format attempt reads from the start.
  TMemoryStream s(TBytes{'P', 'K', 0, 0, 'x', 'y'});
  s.SetPosition(0);
  EXPECT_FALSE(attempt.TryLoad(file, s, true));
  EXPECT_EQ(s.Position(), 0u);
}

TEST(XlsxWorkbook, OddAndUpperCasePartNames) {
  TestPackage p({kOneCell});
  std::string sheet = p.Parts["xl/worksheets/sheet1.xml"];
  p.Parts.erase("xl/worksheets/sheet1.xml");
  // The sheet part moves to a name with capitals, spaces and brackets. The relationship gets a
  // target that leaves the xl folder and comes back in lowercase, so only a lookup that ignores
  // case finds the part.
  p.Parts["XL/Worksheets/Sheet 1 (copy).XML"] = sheet;
  p.Parts["xl/_rels/workbook.xml.rels"] =
      ReplaceAll(p.Parts["xl/_rels/workbook.xml.rels"], "worksheets/sheet1.xml", "../xl/worksheets/Sheet 1 (copy).xml");
  std::string wb = p.Parts["xl/workbook.xml"];
  p.Parts.erase("xl/workbook.xml");
  // The workbook part is renamed in capitals while the package relationships still name it in
  // lowercase.
  p.Parts["xl/WORKBOOK.xml"] = wb;
  auto f = Open(p.Zip());
  EXPECT_EQ(Cells(*f), (Strings{"A1=1"}));
}

TEST(XlsxWorkbook, ExactPartNameBeforeACaseVariant) {
  // A case variant of a part's name, stored before the part itself, is
  // read only when the exact name is missing.
  TestPackage p({SheetXml("<row><c><v>1</v></c></row>")});
  // In ASCII, capitals sort before '[', '_' and lowercase letters, so the variant becomes the
  // first entry of the zip. The assertion below checks this.
  p.Parts["XL/WORKSHEETS/SHEET1.XML"] = SheetXml("<row><c><v>2</v></c></row>");
  ASSERT_EQ(p.Parts.begin()->first, "XL/WORKSHEETS/SHEET1.XML");
  EXPECT_EQ(Cells(*Open(p.Zip())), (Strings{"A1=1"}));
  // Once the exact name is gone, the case variant is the only match and its value 2 is read.
  p.Parts.erase("xl/worksheets/sheet1.xml");
  EXPECT_EQ(Cells(*Open(p.Zip())), (Strings{"A1=2"}));
}

TEST(XlsxWorkbook, BackslashPartNames) {
  // Some exporters write the zip entries with '\\' while the relationships
  // say '/': such an entry is the part.
  TestPackage p({SheetXml("<row><c t='s'><v>0</v></c></row>")});
  p.Parts["xl/sharedStrings.xml"] = SstXml({"<t>found</t>"});
  TestPackage backslashes = p;
  backslashes.Parts.clear();
  // Every entry name, the content types and relationship parts included, uses backslashes here,
  // while the relationships inside still use '/'.
  for (const auto& [name, data] : p.Parts) backslashes.Parts[ReplaceAll(name, "/", "\\")] = data;
  EXPECT_EQ(Cells(*Open(backslashes.Zip())), (Strings{"A1=found"}));
  // An entry with the exact name comes first.
  TestPackage both = p;
  // The backslash variant of the sheet holds 2. Because the exact entry wins, the shared-string
  // cell is still read.
  both.Parts["xl\\worksheets\\sheet1.xml"] = SheetXml("<row><c><v>2</v></c></row>");
  EXPECT_EQ(Cells(*Open(both.Zip())), (Strings{"A1=found"}));
}

TEST(XlsxWorkbook, ZipBombEndsAtTheCap) {
  // 100 << 20 is 104,857,600 spaces. They compress to very little, but expanding them must stop
  // with EDataLimitExceeded. Any other exception escapes and fails the test.
  TestPackage p({SheetXml("<row><c><v>1</v></c></row>" + std::string(100u << 20, ' '))});
  try {
    Open(p.Zip());
    FAIL() << "loaded";
  } catch (const EDataLimitExceeded&) {
  }
}

TEST(XlsxWorkbook, EncryptedPackage) {
  // Builds the EncryptionInfo stream: major version at offset 0, minor at 2 and 32-bit flags at 4,
  // followed by 200 filler bytes.
  auto info = [](uint16_t major, uint16_t minor, uint32_t flags) {
    std::string b(8, '\0');
    testing::PutU16(b, 0, major);
    testing::PutU16(b, 2, minor);
    testing::PutU32(b, 4, flags);
    return b + std::string(200, 'x');
  };
  struct Case {
    const char* name;
    std::string info;
    std::u16string message;
  } cases[] = {
      {"agile", info(4, 4, 0x40), u"No encryption factory is assigned. Without it, the spreadsheet reader can't read encrypted files."},
      {"standard", info(3, 2, 0x24), u"No encryption factory is assigned. Without it, the spreadsheet reader can't read encrypted files."},
      {"standard flags 0x10", info(4, 2, 0x10), u"This encryption method is not currently supported by the spreadsheet reader."},
      {"version 2.2", info(2, 2, 0), u"This encryption method is not currently supported by the spreadsheet reader."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes into a compound file holding the EncryptionInfo and EncryptedPackage streams.
    // The message shows whether the version and flags got as far as needing an encryption factory
    // or were refused as unsupported.
    std::string cfb = testing::BuildCfb({{u"EncryptionInfo", c.info}, {u"EncryptedPackage", std::string(5000, 'e')}});
    EXPECT_EQ(LoadError(cfb), c.message);
  }
  // A compound file without the pair is no package.
  std::string other = testing::BuildCfb({{u"Workbook", std::string(100, 'w')}});
  // A compound file without these two streams is handed on and gives the adapter's message 65.
  EXPECT_EQ(LoadError(other), XlsAdapterMessage(65));
}

TEST(XlsxWorkbook, StylesGiveNumberFormats) {
  TestPackage p({SheetXml("<row><c s='1'><v>0.5</v></c><c s='2'><v>0.25</v></c><c s='3'><v>1</v></c></row>")});
  // Two codes share id 164, and the later one, 0.00%, is the one that applies. The foreign x14
  // element inside cellXfs is not counted, so s='3' is the xf with numFmtId 14. The out-of-range
  // fontId on xf 1 still loads.
  p.Parts["xl/styles.xml"] =
      "<styleSheet xmlns='" + kMain + "'><numFmts count='2'><numFmt numFmtId='164' formatCode='0.0'/>"
      "<numFmt numFmtId='164' formatCode='0.00%'/></numFmts><fonts><font><b/></font></fonts>"
      "<cellXfs><xf numFmtId='0' fontId='0'/><xf numFmtId='164' fontId='2147483647' applyNumberFormat='1'>"
      "<alignment horizontal='center'/></xf><xf numFmtId='10'/><x14:foo xmlns:x14='u'/><xf numFmtId='14'/>"
      "</cellXfs></styleSheet>";
  auto f = Open(p.Zip());
  // 0.5 under 0.00% gives 50.00%; 0.25 under built-in id 10 gives 25.00%; the serial 1 under id 14
  // gives 1900/1/1.
  EXPECT_EQ(Cells(*f), (Strings{"A1=50.00%", "B1=25.00%", "C1=1900/1/1"}));
}

// A numFmtId that is no whole number, as a JavaScript writer gives
// "undefined", keeps the workbook: on a style it reads as General, on a
// code it leaves that code out.
TEST(XlsxWorkbook, NumberFormatIdThatIsNoNumber) {
  // The list covers a word, a fraction, hex, "null", a value too large for 32 bits and a bare
  // sign.
  for (const char* id : {"undefined", "1.5", "0x10", "null", "99999999999", "-"}) {
    SCOPED_TRACE(std::string("numFmtId '") + id + "'");
    TestPackage p({SheetXml("<row><c s='1'><v>0.5</v></c><c s='2'><v>0.25</v></c><c s='3'><v>1.5</v></c></row>")});
    p.Parts["xl/styles.xml"] = "<styleSheet xmlns='" + kMain + "'><numFmts count='2'><numFmt numFmtId='" +
                               std::string(id) + "' formatCode='0.000'/><numFmt numFmtId='164' formatCode='0.0'/>"
                               "</numFmts><cellXfs><xf numFmtId='0'/><xf numFmtId='" + std::string(id) +
                               "' applyNumberFormat='1'/><xf numFmtId='10'/><xf numFmtId='164'/></cellXfs>"
                               "</styleSheet>";
    std::unique_ptr<TXlsFile> f;
    ASSERT_EQ(MessageOf([&] { f = Open(p.Zip()); }), u"(no error)");
    // A1's xf has the bad id and reads as General. B1 uses built-in 10. C1 uses 164, whose code
    // 0.0 shows 1.5, and the bad-id code 0.000 never applies.
    EXPECT_EQ(Cells(*f), (Strings{"A1=0.5", "B1=25.00%", "C1=1.5"}));
  }
}

// Codes over 255 units, used or not, keep the workbook: their cells show as
// General, the other cells by their codes.
TEST(XlsxWorkbook, LongNumberFormatCodesKeepTheWorkbook) {
  // The code has exactly `units` code units: "0.00" and the opening quote make five, the closing
  // quote one more, plus units − 6 letters. Every size used here is at least 6.
  auto code = [](size_t units) { return "0.00\"" + std::string(units - 6, 'x') + "\""; };
  for (size_t unused : {0u, 256u, 300u, 2048u, 5000u}) {
    for (size_t used : {255u, 256u, 300u, 2048u, 2049u, 100000u}) {
      SCOPED_TRACE(std::to_string(used) + " used, " + std::to_string(unused) + " unused");
      std::string styles = "<styleSheet xmlns='" + kMain + "'><numFmts><numFmt numFmtId='164' formatCode='" +
                           code(used) + "'/><numFmt numFmtId='165' formatCode='0.0'/>";
      // An unused of 0 means no third code is written.
      if (unused != 0) styles += "<numFmt numFmtId='166' formatCode='" + code(unused) + "'/>";
      styles += "</numFmts><cellXfs><xf numFmtId='0'/><xf numFmtId='164'/><xf numFmtId='165'/></cellXfs></styleSheet>";
      TestPackage p({SheetXml("<row><c s='1'><v>1.5</v></c><c s='2'><v>2.25</v></c><c><v>3</v></c></row>")});
      p.Parts["xl/styles.xml"] = styles;
      std::unique_ptr<TXlsFile> f;
      ASSERT_EQ(MessageOf([&] { f = Open(p.Zip()); }), u"(no error)");
      // At 255 units the code still applies, so 1.5 shows as "1.50" followed by 249 x. Above 255,
      // A1 falls back to General "1.5". B1's 0.0 turns 2.25 into "2.3" in every case.
      const std::string shown = used <= 255 ? "1.50" + std::string(used - 6, 'x') : "1.5";
      EXPECT_EQ(Cells(*f), (Strings{"A1=" + shown, "B1=2.3", "C1=3"}));
    }
  }
}

TEST(XlsxWorkbook, NumberFormatEntriesInAnyOrder) {
  // The shared fixture supplies the codes in mixed order, the format id for each xf, one value and
  // the texts expected, so the XLSX reading is checked against the same table.
  const testing::FormatEntries f = testing::MixedFormatEntries();
  std::string styles = "<styleSheet xmlns='" + kMain + "'><numFmts>";
  for (const auto& [id, code] : f.entries)
    styles += "<numFmt numFmtId='" + std::to_string(id) + "' formatCode='" + U16ToUtf8(code) + "'/>";
  styles += "</numFmts><cellXfs>";
  std::string row = "<row>";
  for (size_t i = 0; i < f.cellFormats.size(); ++i) {
    styles += "<xf numFmtId='" + std::to_string(f.cellFormats[i]) + "'/>";
    // Cell i uses style i, so each xf's format is shown once on the same value.
    row += "<c s='" + std::to_string(i) + "'><v>" + std::to_string(testing::kFormatEntriesValue) + "</v></c>";
  }
  TestPackage p({SheetXml(row + "</row>")});
  p.Parts["xl/styles.xml"] = styles + "</cellXfs></styleSheet>";
  auto file = Open(p.Zip());
  EXPECT_EQ(Cells(*file), f.texts);
}

TEST(XlsxWorkbook, SharedStringsKeepTheirPositions) {
  TestPackage p({SheetXml("<row><c t='s'><v>0</v></c><c t='s'><v>1</v></c><c t='s'><v>2</v></c></row>")});
  // The runs of item 1 join into "b c". Phonetic runs and phoneticPr add no text. Item 2 repeats
  // item 0's text at its own index, so the positions stay unmerged.
  p.Parts["xl/sharedStrings.xml"] =
      SstXml({"<t>a</t>", "<r><t>b</t></r><r><rPr><b/></rPr><t xml:space='preserve'> c</t></r><phoneticPr fontId='1'/>",
              "<t>a</t><rPh sb='0' eb='1'><t>y</t></rPh>"});
  auto f = Open(p.Zip());
  EXPECT_EQ(Cells(*f), (Strings{"A1=a", "B1=b c", "C1=a"}));
}

// Plain items are read through one reused buffer: a short item after a long
// one, an empty one and an item of several t children each keep their own
// text. The declared unique count only reserves room, whatever it claims.
TEST(XlsxWorkbook, SharedStringsThroughTheReusedBuffer) {
  for (const char* uniqueCount : {"5", "0", "-7", "2147483647", "99999999999", "x"}) {
    SCOPED_TRACE(uniqueCount);
    TestPackage p({SheetXml("<row><c t='s'><v>0</v></c><c t='s'><v>1</v></c><c t='s'><v>2</v></c>"
                            "<c t='s'><v>3</v></c><c t='s'><v>4</v></c></row>")});
    std::string sst = SstXml({"<t>a longer first text</t>", "<t>ab</t>", "<t/>", "<t>x</t><t>y</t>",
                              "<t>&lt;p&gt;</t><r><t>q</t></r>"});
    // The count attribute written by SstXml is swapped for count 5 and this case's uniqueCount.
    // That includes values that are negative, out of range or not numbers at all.
    sst.replace(sst.find("count='1'"), 9, std::string("count='5' uniqueCount='") + uniqueCount + "'");
    p.Parts["xl/sharedStrings.xml"] = sst;
    auto f = Open(p.Zip());
    // C1's item is empty, so Cells lists no text for it. E1 joins the decoded "<p>" of the plain t
    // with the run's q.
    EXPECT_EQ(Cells(*f), (Strings{"A1=a longer first text", "B1=ab", "D1=xy", "E1=<p>q"}));
  }
}

// Both prefixes are declared on the sst root in SharedStringDump, so items may use mc: and x14:
// without declaring them.
const std::string kMarkup = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

// Every shown shared string with its code units spelled out, the table bytes
// spent, or the load's error.
std::vector<std::string> SharedStringDump(const std::string& items, size_t count, const TWorkbookLimits& limits) {
  // Cell i refers to string i, with 100 cells to a row. For i = 250 that is row 3, column 51, and
  // the same mapping is used when reading back.
  std::string rows;
  for (size_t i = 0; i < count; ++i) {
    if (i % 100 == 0) rows += (i ? "</row><row r='" : "<row r='") + std::to_string(i / 100 + 1) + "'>";
    rows += "<c t='s'><v>" + std::to_string(i) + "</v></c>";
  }
  // A count of 0 gives a sheet with no rows.
  TestPackage p({SheetXml(count ? rows + "</row>" : "")});
  p.Parts["xl/sharedStrings.xml"] = "<sst xmlns='" + kMain + "' xmlns:mc='" + kMarkup + "' xmlns:x14='" + kX14 + "'>" +
                                     items + "</sst>";
  const std::string zip = p.Zip();
  // Only the XLSX attempt is registered, and the limits are set before the load, so they apply
  // while the table is read.
  auto f = std::make_unique<TXlsFile>(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
  f->SetBudgetLimits(limits);
  bool loaded = false;
  const std::u16string error = MessageOf([&] {
    TMemoryStream stream(TBytes(zip.begin(), zip.end()));
    f->LoadWorkbookStream(stream, TOpenFormat::Automatic);
    loaded = true;
  });
  // A failed load gives a single line with the error, so two readings that fail the same way
  // compare equal.
  if (!loaded) return {"error: " + U16ToUtf8(error)};
  // The first line records the table bytes the budget spent, so both readings must also spend the
  // same.
  std::vector<std::string> out{"table bytes " + std::to_string(f->Budget().TableBytes())};
  f->SelectSheet(1);
  for (size_t i = 0; i < count; ++i) {
    const auto r = static_cast<int32_t>(i / 100 + 1);
    const auto c = static_cast<int32_t>(i % 100 + 1);
    const TRichString text = f->ActiveSheetCellText(r, c);
    std::string line;
    for (char16_t u : text.GetText()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(u));
      line += u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u)) : std::string(hex);
    }
    out.push_back(line);
  }
  return out;
}

// Plain items are read straight from the buffer; they must come out as the
// general reading gives them, spending the same. Each case is read as
// written and with a comment at the start of every item (<si/> becoming
// <si><!----></si>), which sends every item to the general reading.
TEST(XlsxWorkbook, PlainSharedStringsReadAsTheGeneralReading) {
  std::string many;
  size_t manyCount = 0;
  for (int i = 0; i < 6000; ++i, ++manyCount) {
    // Five kinds take turns: plain text, padded preserved text, CJK with a four-byte emoji, a rich
    // run and an empty t followed by a newline. 6000 items span many buffer fills.
    const int kind = i % 5;
    many += kind == 0   ? "<si><t>s" + std::to_string(i) + "</t></si>"
            : kind == 1 ? "<si><t xml:space='preserve'> " + std::string(static_cast<size_t>(i % 37), 'w') + " </t></si>"
            : kind == 2 ? "<si><t>\xE4\xB8\xAD\xF0\x9F\x98\x80" + std::to_string(i) + "</t></si>"
            : kind == 3 ? "<si><r><t>r" + std::to_string(i) + "</t></r></si>"
                        : "<si><t/></si>\n";
  }
  const std::string longText(40000, 'x');
  const TWorkbookLimits none;
  TWorkbookLimits tableLimit;
  // A 20000-byte table limit that the many-item case exceeds.
  tableLimit.TableBytes = 20000;
  TWorkbookLimits textLimit;
  // 5000 text units: the last two cases step just over it and exactly onto it.
  textLimit.TextUnits = 5000;
  const struct {
    const char* what;
    std::string items;
    size_t count;
    TWorkbookLimits limits;
  } cases[] = {
      {"plain and preserved",
       "<si><t>abc</t></si><si><t xml:space=\"preserve\">  a b  </t></si><si> <t>x</t>\n</si>"
       "<si><t xml:space='preserve'>\tq\n</t ></si ><si\n><t\n>y</t></si>",
       5, none},
      {"empty items and texts", "<si/><si></si><si><t/></si><si><t></t></si><si><t xml:space='preserve'/></si><si />", 6,
       none},
      {"references", "<si><t>a&amp;b&lt;&#x4E2D;&#20013;&quot;</t></si><si><t>&#xD83D;&#xDE00;</t></si>", 2, none},
      {"escapes and underscores",
       "<si><t>_x0041_b</t></si><si><t>a_b</t></si><si><t>_</t></si><si><t>__x0041_</t></si><si><t>_X0041_</t></si>"
       "<si><t>_x004G_</t></si><si><t>a_x00</t></si><si><t>a_</t></si><si><t>_y_</t></si>",
       9, none},
      {"CR and CRLF", "<si><t>a\r\nb\rc</t></si><si><t>\r</t></si><si><t>\r\n</t></si>", 3, none},
      {"runs and phonetic",
       "<si><r><t>a</t></r><r><rPr><b/></rPr><t xml:space='preserve'> b</t></r></si>"
       "<si><t>k</t><rPh sb='0' eb='1'><t>y</t></rPh><phoneticPr fontId='1'/></si>"
       "<si><t>x</t><t>y</t></si><si><phoneticPr fontId='1'/><t>p</t></si>",
       4, none},
      {"comments, CDATA and instructions",
       "<si><t>a<!--c-->b</t></si><si><t><![CDATA[x<y&]]></t></si><si><t>a<?pi x?>b</t></si>"
       "<si><t>q</t><!-- after --></si>",
       4, none},
      {"prefixes and namespace declarations",
       "<x:si xmlns:x='" + kMain + "'><x:t>p</x:t></x:si><si><x:t xmlns:x='urn:x'>q</x:t></si>"
       "<si xmlns:y='urn:y'><t>r</t></si><si><t xmlns='urn:x'>s</t></si><si><t y:a='1' xmlns:y='urn:y'>t</t></si>",
       5, none},
      {"a declaration on an item ends with it",
       "<si xmlns:mc='urn:other'><t>a</t></si><si xmlns:mc='urn:other'/><mc:AlternateContent><mc:Choice "
       "Requires='x14'><si><t>c</t></si></mc:Choice><mc:Fallback><si><t>f</t></si></mc:Fallback></mc:AlternateContent>"
       "<si><t>d</t></si>",
       4, none},
      {"attributes", "<si a='1'><t b=\"2\" xml:space='preserve'>u</t></si><si><t a='&amp;'>v</t></si>"
                     "<si><t a='_x0041_'>w</t></si><si c='1' c='2'><t>z</t></si>",
       4, none},
      {"CJK and four-byte UTF-8", "<si><t>\xE4\xB8\xAD\xE6\x96\x87</t></si><si><t>\xF0\x9D\x84\x9E\xF0\x9F\x98\x80</t></si>",
       2, none},
      {"malformed UTF-8", "<si><t>a\xC3\x28</t></si><si><t>\xFF\xFE</t></si><si><t>b\xE4\xB8</t></si><si><t>\xED\xA0\x80</t></si>",
       4, none},
      {"malformed: mismatched end tags", "<si><t>a</x></si>", 1, none},
      {"malformed: item end tag", "<si><t>a</t></sx><si><t>b</t></si>", 2, none},
      {"malformed: markup in text", "<si><t>a<b/>c</t></si>", 1, none},
      {"malformed: attribute without value", "<si><t xml:space>a</t></si>", 1, none},
      {"malformed: bad reference", "<si><t>a&bogus;</t></si>", 1, none},
      {"malformed: part ends inside an item", "<si><t>a</t>", 1, none},
      {"long texts across buffer ends", "<si><t>" + longText + "</t></si><si><t>b</t></si><si><t>" + longText + "</t></si>", 3,
       none},
      {"many items across buffer ends", many, manyCount, none},
      {"the table budget's limit", many, manyCount, tableLimit},
      {"the token limit", "<si><t>short</t></si><si><t>" + std::string(5001, 'y') + "</t></si>", 2, textLimit},
      {"the token limit, met", "<si><t>short</t></si><si><t>" + std::string(5000, 'y') + "</t></si>", 2, textLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string general;
    size_t from = 0;
    // The search matches "<si" starting an item but not "</si" or "<x:si". Each match is rewritten
    // from the previous cut up to its '>'.
    for (size_t si = c.items.find("<si", 0); si != std::string::npos; si = c.items.find("<si", si + 1)) {
      const size_t end = c.items.find('>', si);
      // A self-closing item keeps its attributes and opens with a comment. For example "<si />"
      // becomes "<si ><!----></si>"; any other start tag just gets "<!---->" after its '>'.
      if (c.items[end - 1] == '/') general += c.items.substr(from, end - 1 - from) + "><!----></si>";
      else general += c.items.substr(from, end + 1 - from) + "<!---->";
      from = end + 1;
    }
    general += c.items.substr(from);
    // The rewritten table gives the expected lines. The table as written must then give the same
    // texts, the same bytes or the same error.
    const std::vector<std::string> expected = SharedStringDump(general, c.count, c.limits);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SharedStringDump(c.items, c.count, c.limits), expected);
  }
}

TEST(XlsxWorkbook, SheetKinds) {
  TestPackage p({kOneCell, kOneCell, kOneCell, kOneCell});
  // Sheet 2 has a macrosheet root and sheet 3 a root the loader does not know.
  p.Parts["xl/worksheets/sheet2.xml"] = ReplaceAll(kOneCell, "worksheet", "macrosheet");
  p.Parts["xl/worksheets/sheet3.xml"] = ReplaceAll(kOneCell, "worksheet", "somethingelse");
  // The fourth sheet's relationship id is blank, so that sheet has no part to read.
  p.Parts["xl/workbook.xml"] = ReplaceAll(p.Parts["xl/workbook.xml"], "r:id='rId4'", "r:id=' '");
  auto f = Open(p.Zip());
  ASSERT_EQ(f->SheetTotal(), 4);
  EXPECT_EQ(Cells(*f, 1), (Strings{"A1=1"}));
  EXPECT_EQ(Cells(*f, 2), (Strings{"A1=1"}));
  // Sheets() is indexed from zero while Cells counts from one. Item 1 is the macro sheet, whose
  // cells were read all the same.
  EXPECT_EQ(f->Workbook().Sheets().GetItem(1).SheetKind(), TSheetKind::Macro);
  EXPECT_TRUE(Cells(*f, 3).empty());
  EXPECT_EQ(f->Workbook().Sheets().GetItem(2).SheetKind(), TSheetKind::Unsupported);
  EXPECT_TRUE(Cells(*f, 4).empty());
  // The sheet without a part keeps its default name, and Cells(*f, 4) has just made it active.
  EXPECT_EQ(f->ActiveSheetTitle(), u"Sheet4");
}

TEST(XlsxWorkbook, AlternateContent) {
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  // In a sheet part a choice needing x14 is taken; a choice nobody
  // understands falls back; one with neither disappears.
  std::string data =
      "<mc:AlternateContent xmlns:mc='" + mc + "' xmlns:x14='" + x14 + "'><mc:Choice Requires='x14'>"
      "<row r='1'><c><v>1</v></c></row></mc:Choice><mc:Fallback><row r='1'><c><v>0</v></c></row></mc:Fallback>"
      "</mc:AlternateContent><mc:AlternateContent xmlns:mc='" + mc + "' xmlns:q='urn:q'><mc:Choice Requires='q'>"
      "<row r='2'><c><v>0</v></c></row></mc:Choice><mc:Fallback><row r='2'><c><v>2</v></c></row></mc:Fallback>"
      "</mc:AlternateContent><mc:AlternateContent xmlns:mc='" + mc + "'><other/></mc:AlternateContent>"
      "<row r='3'><c><v>3</v></c></row>";
  TestPackage p({SheetXml(data)});
  // In the workbook part (understood format 2007) the same construct falls back.
  p.Parts["xl/workbook.xml"] = ReplaceAll(
      p.Parts["xl/workbook.xml"], "<sheets>",
      "<mc:AlternateContent xmlns:mc='" + mc + "' xmlns:x14='" + x14 + "'><mc:Choice Requires='x14'>"
      "<workbookPr date1904='1'/></mc:Choice><mc:Fallback><workbookPr date1904='0'/></mc:Fallback>"
      "</mc:AlternateContent><sheets>");
  auto f = Open(p.Zip());
  EXPECT_EQ(Cells(*f), (Strings{"A1=1", "A2=2", "A3=3"}));
  EXPECT_FALSE(f->Uses1904Dates());
}

TEST(XlsxWorkbook, DeepAlternateContentEndsWithAnErrorNotTheStack) {
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  // Each level wraps the rows in another AlternateContent and Fallback, so the real sheetData sits
  // at the innermost level.
  auto nested = [&](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<mc:AlternateContent xmlns:mc='" + mc + "'><mc:Fallback>";
      close += "</mc:Fallback></mc:AlternateContent>";
    }
    return SheetXml("", open + "<sheetData><row><c><v>1</v></c></row></sheetData>" + close);
  };
  // 101 levels are read; 102 are refused with the generic error. 200,000 are refused the same way
  // instead of overflowing the stack.
  EXPECT_EQ(Cells(*Open(TestPackage({nested(101)}).Zip())), (Strings{"A1=1"}));
  EXPECT_EQ(LoadError(TestPackage({nested(102)}).Zip()), u"Error reading Excel records. File invalid");
  EXPECT_EQ(LoadError(TestPackage({nested(200000)}).Zip()), u"Error reading Excel records. File invalid");
}

TEST(XlsxWorkbook, ViewsZerosAndPrintErrors) {
  // Sheet 1 hides zeros and prints errors as blank. The workbook view's activeTab 1 counts from
  // zero, so it names the second sheet.
  TestPackage p({SheetXml("<row><c><v>0</v></c><c t='e'><v>#N/A</v></c></row>",
                          "<sheetViews><sheetView showZeros='0' workbookViewId='0'/></sheetViews>",
                          "<pageSetup errors='blank'/>"),
                 kOneCell},
                "<bookViews><workbookView activeTab='1'/></bookViews>");
  auto f = Open(p.Zip());
  // ActiveSheetNumber counts from one, so activeTab 1 reads as 2.
  EXPECT_EQ(f->ActiveSheetNumber(), 2);
  f->SelectSheet(1);
  EXPECT_TRUE(f->HideZeroValues());
  EXPECT_EQ(f->Workbook().Sheets().GetItem(0).PrintErrorsMode(), 1);
}

TEST(XlsxWorkbook, PrintErrorsModeFollowsUsePrinterDefaults) {
  // The sheet's errors value holds unless usePrinterDefaults is false.
  struct Case {
    const char* pageSetup;
    int mode;
    Strings cells;
  } cases[] = {
      {"<pageSetup errors='blank'/>", 1, {}},
      {"<pageSetup errors='dash' usePrinterDefaults='1'/>", 2, {"A1=--"}},
      {"<pageSetup errors='NA' usePrinterDefaults='true'/>", 3, {"A1=#N/A"}},
      {"<pageSetup errors='blank' usePrinterDefaults='0'/>", 0, {"A1=#DIV/0!"}},
      {"<pageSetup errors='dash' usePrinterDefaults='false'/>", 0, {"A1=#DIV/0!"}},
      {"<pageSetup/>", 0, {"A1=#DIV/0!"}},
  };
  for (const Case& c : cases) {
    auto f = Open(TestPackage({SheetXml("<row><c t='e'><v>#DIV/0!</v></c></row>", "", c.pageSetup)}).Zip());
    EXPECT_EQ(f->Workbook().Sheets().GetItem(0).PrintErrorsMode(), c.mode) << c.pageSetup;
    EXPECT_EQ(Cells(*f), c.cells) << c.pageSetup;
  }
}

TEST(XlsxWorkbook, WorkbookViewsAreBounded) {
  std::string views = "<bookViews>";
  // All 5000 views point to a tab far past the only sheet.
  for (int i = 0; i < 5000; ++i) views += "<workbookView activeTab='99999'/>";
  TestPackage p({kOneCell}, views + "</bookViews>");
  auto f = Open(p.Zip());
  // Views past kMaxWorkbookViews are dropped. An activeTab out of range leaves the first sheet
  // active.
  EXPECT_EQ(f->Workbook().Globals().Window1Count(), kMaxWorkbookViews);
  EXPECT_EQ(f->ActiveSheetNumber(), 1);
}

TEST(XlsxWorkbook, DefaultRowHeightAndNoteRows) {
  TestPackage p({SheetXml("<row r='1'><c><v>1</v></c></row><row r='4'/>", "<sheetFormatPr defaultRowHeight='20' zeroHeight='1'/>")});
  // The comments relationship is resolved from xl/worksheets, so '../comments1.xml' names
  // xl/comments1.xml.
  p.Parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship Id='c' Type='" +
      kRel + "/comments' Target='../comments1.xml'/></Relationships>";
  p.Parts["xl/comments1.xml"] = "<comments xmlns='" + kMain + "'><authors><author>a</author></authors><commentList>"
                                "<comment ref='C6' authorId='0'><text><t>note</t></text></comment></commentList></comments>";
  auto f = Open(p.Zip());
  const TSheet& sheet = f->Workbook().Sheets().GetItem(0);
  // defaultRowHeight 20 comes back scaled by twenty, as 400.
  EXPECT_EQ(sheet.DefaultRowHeight(), 400);
  // The note on C6 is stored under row 5, so note rows count from zero.
  EXPECT_EQ(sheet.NoteRows(), (std::set<int32_t>{5}));
}

TEST(XlsxWorkbook, CancelStopsBetweenRows) {
  std::string rows;
  for (int i = 1; i <= 100; ++i) rows += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
  TestPackage p({SheetXml(rows)});
  std::string zip = p.Zip();
  struct Stop {};
  int checks = 0;
  // The callback is the cancel check. It throws on its tenth call, and the Stop exception must
  // pass out of LoadWorkbookStream unchanged.
  TXlsFile file(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>([&] {
    if (++checks == 10) throw Stop{};
  })});
  TMemoryStream stream(TBytes(zip.begin(), zip.end()));
  EXPECT_THROW(file.LoadWorkbookStream(stream, TOpenFormat::Automatic), Stop);
  // Exactly ten calls means the check is not called again once it has thrown, long before all 100
  // rows are read.
  EXPECT_EQ(checks, 10);
}

TEST(XlsxWorkbook, MacroEnabledContentType) {
  TestPackage p({kOneCell});
  // Only the content type of the workbook part changes, and it alone decides between Xlsm and
  // Xlsx.
  p.Parts["[Content_Types].xml"] =
      ReplaceAll(p.Parts["[Content_Types].xml"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                 "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  EXPECT_EQ(Open(p.Zip())->LoadedFormat(), TOpenFormat::Xlsm);
  EXPECT_EQ(Open(TestPackage({kOneCell}).Zip())->LoadedFormat(), TOpenFormat::Xlsx);
}

}  // namespace
}  // namespace kestrane
