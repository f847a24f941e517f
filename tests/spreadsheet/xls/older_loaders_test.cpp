// The older .xls variants end to end: BIFF5/7 workbooks with their code
// pages, raw BIFF2, BIFF3 and BIFF4 worksheets, and Pocket Excel files, all
// written record by record, plus the committed fixtures of another writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "old_biff_writer.h"
#include "platform/text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xls/biff2_loader.h"
#include "spreadsheet/xls/older_biff_loader.h"
#include "spreadsheet/xls/pocket_loader.h"
#include "xls_error_code.h"
#include "xls_test_support.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

std::string U8(const std::u16string& s) { return U16ToUtf8(s); }

std::unique_ptr<TXlsFile> OpenAll(const std::string& bytes) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{MakeBiffContainerAttempt(), MakePocketAttempt()});
  TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

// ---- BIFF5/7 -------------------------------------------------------------------

// Fonts 0-3 ANSI, font 5 Cyrillic, font 6 GB 2312; file XF 15 General on
// font 0, XF 16 on the Cyrillic font, XF 17 "0.00" on font 0, XF 18 on the
// Chinese font.
std::string Book5(const std::string& sheetRecords, uint16_t codePage = 0, const std::string& extraGlobals = {}) {
  return XlsFile(BuildBook5(codePage, {{0, "Arial"}, {0, "Arial"}, {0, "Arial"}, {0, "Arial"}, {204, "Arial Cyr"},
                                       {134, "SimSun"}},
                            {{0, 0}, {5, 0}, {0, 164}, {6, 0}}, Format5(164, "0.00") + extraGlobals,
                            {{"Data", sheetRecords}}),
                 u"Book");
}

TEST(Biff5Loader, CellsAndSheets) {
  std::string globals;
  std::string bytes = XlsFile(BuildBook5(0, {{0, "Arial"}}, {{0, 0}, {0, 164}}, Format5(164, "0.00"),
                                         {{"First", Label5(0, 0, 15, "hello") + Number(0, 1, 16, 2.5) +
                                                        Rk(1, 0, 15, (42u << 2) | 2) + BoolErr(1, 1, 15, 1, false) +
                                                        MulRk(2, 0, {{15, (7u << 2) | 2}, {15, (8u << 2) | 2}})},
                                          {"Second", Label5(0, 0, 15, "second sheet")}}),
                              u"Book");
  auto file = OpenXlsBytes(bytes);
  EXPECT_EQ(U8(WorkbookText(*file)), "[First]\nhello|2.50|\n42|TRUE|\n7|8|[Second]\nsecond sheet|");
  // LABEL cells become shared strings.
  EXPECT_NE(file->Workbook().Globals().SST().Find(u"hello"), nullptr);
}

TEST(Biff5Loader, TextFollowsTheCodePageAndTheFontCharacterSet) {
  const std::string cyr = "\xC0\xC1";  // two letters of code page 1251, or "ÀÁ" in 1252
  struct Case {
    const char* what;
    uint16_t codePage;
    uint16_t xf;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"Windows-1252 by default", 0, 15, cyr, u"ÀÁ"},
      {"the Cyrillic font's code page", 0, 16, cyr, u"АБ"},
      {"CODEPAGE 1251", 1251, 15, cyr, u"АБ"},
      {"CODEPAGE 936", 936, 15, "\xD6\xD0\xCE\xC4", u"中文"},
      {"the GB 2312 font under CODEPAGE 1252", 1252, 18, "\xD6\xD0\xCE\xC4", u"中文"},
      {"CODEPAGE 0x8001 is Windows-1252", 0x8001, 15, cyr, u"ÀÁ"},
      {"CODEPAGE 0x8000 is Mac Roman", 0x8000, 15, "\x80\x8A", u"Ää"},
      {"CODEPAGE 367 is ASCII", 367, 15, "a\xC0", u"a\uFFFD"},
      {"CODEPAGE 1200: the bytes are UTF-16LE", 1200, 15, std::string("\x2D\x4E\x87\x65", 4), u"中文"},
      // A code page nobody knows costs the file nothing: Windows-1252.
      {"an unknown code page", 12345, 15, cyr, u"ÀÁ"},
  };
  for (const Case& c : cases) {
    auto file = OpenXlsBytes(Book5(Label5(0, 0, c.xf, c.bytes), c.codePage));
    EXPECT_EQ(CellText(*file, 1, 1, 1), c.text) << c.what;
  }
}

TEST(Biff5Loader, SheetNamesFormatsAndStringResultsUseTheWorkbookEncoding) {
  // The STRING after a formula decodes with the workbook's code page even
  // when the cell's font is Cyrillic.
  std::string result = std::string(1, '\0') + std::string(5, '\0') + U16Le(0xFFFF);
  std::string records = Formula5(0, 0, 16, result, "\x17\x01\x78") + String5("\xC0");
  std::string bytes = XlsFile(BuildBook5(1252, {{204, "Arial Cyr"}}, {{0, 0}, {0, 0}}, Format5(164, "\xA3#,##0"),
                                         {{"Caf\xE9", records + Number(1, 0, 15, 3)}}),
                              u"Book");
  auto file = OpenXlsBytes(bytes);
  EXPECT_EQ(U8(WorkbookText(*file)), "[Café]\nÀ|\n3|");
  EXPECT_EQ(file->Workbook().Globals().Formats().Formats.GetFormatCode(164), u"£#,##0");
}

TEST(Biff5Loader, RStringKeepsItsRunsAndStaysInsideItsRecord) {
  auto file = OpenXlsBytes(Book5(RString5(0, 0, 15, "rich text", {{0, 0}, {5, 5}})));
  EXPECT_EQ(CellText(*file, 1, 1, 1), u"rich text");
  const auto* entry =
      dynamic_cast<const TSSTEntry*>(file->Workbook().Sheets().GetItem(0).Cells().GetRowList(0).GetCell(0).Record());
  ASSERT_NE(entry, nullptr);
  // Two runs of 4 bytes: (0, font 0) and (5, font 5).
  const std::vector<uint8_t> runs = {0, 0, 0, 0, 5, 0, 5, 0};
  EXPECT_EQ(entry->RunBytes(), runs);

  // A run count past the record's end keeps the runs that are there.
  std::string cut = Record(0x00D6, U16Le(1) + U16Le(0) + U16Le(15) + U16Le(3) + "abc" + "\xFF" + "\x01\x00");
  auto cutFile = OpenXlsBytes(Book5(cut));
  EXPECT_EQ(CellText(*cutFile, 1, 2, 1), u"abc");
  // A text count past the record's end is a broken record.
  std::string broken = Record(0x00D6, U16Le(0) + U16Le(0) + U16Le(15) + U16Le(300) + "abc");
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(Book5(broken)); }), 4);
}

TEST(Biff5Loader, SharedFormulasAttach) {
  std::string exp = std::string("\x01", 1) + U16Le(0) + U16Le(0);  // pointer to A1
  std::string result = F64Le(5);
  std::string shrfmla = Record(0x04BC, U16Le(0) + U16Le(1) + std::string(1, '\0') + std::string(1, '\0') +
                                           std::string(2, '\0') + U16Le(3) + std::string("\x1E\x05\x00", 3));
  std::string records = Formula5(0, 0, 15, result, exp) + shrfmla + Formula5(1, 0, 15, F64Le(6), exp);
  auto file = OpenXlsBytes(Book5(records));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|\n6|");
  const TCellList& cells = file->Workbook().Sheets().GetItem(0).Cells();
  for (int row = 0; row < 2; ++row) {
    const TFormulaRecord* formula = cells.GetRowList(row).GetCell(0).FormulaRecord();
    ASSERT_NE(formula, nullptr);
    ASSERT_NE(formula->Tokens().Biff8Bytes(), nullptr) << row;
    EXPECT_EQ(formula->Tokens().Biff8TokenLength(), 3u) << row;
  }
}

TEST(Biff5Loader, NamesTakeTheirPartsFromInsideTheRecord) {
  // options, shortcut, name length 4, token length 3, 2 unused, sheet 0,
  // text lengths (menu 0, description 4, help 0, status 0), name, tokens,
  // description.
  const std::string zero(1, '\0');
  std::string name = Record(0x0018, U16Le(0) + zero + "\x04" + U16Le(3) + U16Le(0) + U16Le(0) +
                                        std::string("\0\x04\0\0", 4) + "Rate" + "\x1E\x01\x00" + "note");
  // A name whose lengths run past its record keeps what is there.
  std::string cut = Record(0x0018, U16Le(0) + zero + "\xF0" + U16Le(900) + U16Le(0) + U16Le(0) +
                                       std::string("\xFF\xFF\xFF\xFF", 4) + "Cut");
  auto file = OpenXlsBytes(Book5(Label5(0, 0, 15, "x"), 0, name + cut));
  const auto& names = file->Workbook().Globals().Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, u"Rate");
  EXPECT_EQ(names[1].Name, u"Cut");
}

TEST(Biff5Loader, RecordsItDoesNotKnowOrRefuses) {
  // An SST in a BIFF5 stream is dropped; loading goes on.
  auto file = OpenXlsBytes(Book5(Record(0x00FC, std::string(8, '\0')) + Label5(0, 0, 15, "after")));
  EXPECT_EQ(CellText(*file, 1, 1, 1), u"after");
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(Book5("", 0, Record(0x002F, std::string(6, '\0')))); }), 54);
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(Book5(Record(0x003C, "abc"))); }), 4);
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(Book5(Label5(0, 0, 15, "x"), 0, Label5(0, 0, 15, "y"))); }), 4);
}

TEST(Biff5Loader, EmbeddedChartIsSkippedAndStreamEndsQuietly) {
  // OBJ of kind 5 (chart) followed by its substream; a CONTINUE inside the
  // chart never reaches the factory.
  std::string obj = Record(0x005D, U32Le(1) + U16Le(5) + std::string(30, '\0'));
  std::string chart = Bof5(0x0020) + Record(0x1001, U16Le(0)) + Record(0x003C, "x") + Bof5(0x0020) + Eof() + Eof();
  std::string book = BuildBook5(0, {{0, "Arial"}}, {{0, 0}}, "",
                                {{"Data", Label5(0, 0, 15, "before") + obj + chart + Label5(1, 0, 15, "after")}});
  auto file = OpenXlsBytes(XlsFile(book + "ab", u"Book"));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\nbefore|\nafter|");
  // A chart object not followed by a BOF is a broken stream.
  std::string bad = BuildBook5(0, {{0, "Arial"}}, {{0, 0}}, "", {{"Data", obj + Label5(0, 0, 15, "x")}});
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(bad, u"Book")); }), 4);
}

// ---- BIFF2-4 -------------------------------------------------------------------

TEST(Biff2Loader, FormatDetection) {
  auto text = [](const std::string& bytes) { return U8(WorkbookText(*OpenXlsBytes(bytes))); };
  std::string cell = Label2(0, 0, 0, "x") + Eof();
  EXPECT_EQ(text(Bof2to4(2) + cell), "[Sheet]\nx|");
  EXPECT_EQ(text(Bof2to4(3) + Label34(0, 0, 0, "three") + Eof()), "[Sheet]\nthree|");
  EXPECT_EQ(text(Bof2to4(4) + Label34(0, 0, 0, "four") + Eof()), "[Sheet]\nfour|");
  struct Refused {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"chart BOF", Bof2to4(3, 0x0020) + cell},
      {"macro sheet BOF", Bof2to4(3, 0x0040) + cell},
      {"BOF of 5 bytes", Record(0x0209, std::string(5, '\0')) + cell},
      {"BOF of the BIFF8 size", Record(0x0809, U16Le(0x0600) + U16Le(0x10) + std::string(12, '\0')) + cell},
      {"not a BOF", Record(0x0208, U16Le(0) + U16Le(0x10)) + cell},
      {"seven bytes", Bof2to4(2).substr(0, 7)},
  };
  for (const Refused& r : refused) EXPECT_EQ(XlsCode([&] { OpenXlsBytes(r.bytes); }), 65) << r.what;
}

TEST(Biff2Loader, Biff2CellsAndTheirXFs) {
  // Two XFs, the second with format 1 ("0.00"): file XF x is workbook XF
  // x + 2, behind the style XF and the plain cell XF the first one adds.
  std::string records = Format2("General") + Format2("0.00") + Xf2(0, 0) + Xf2(0, 1) + Number2(0, 0, 1, 1.5) +
                        Number2(0, 1, 0, 1.5) + Integer2(1, 0, 0, 65535) + Bool2(1, 1, 0, 1, false) +
                        Bool2(1, 2, 0, 0x07, true) + Label2(2, 0, 0, "\xE9t\xE9") +
                        Formula2(3, 0, 1, F64Le(2.25), "\x1F" + F64Le(2.25)) +
                        Formula2(3, 1, 0, std::string(1, '\0') + std::string(5, '\0') + U16Le(0xFFFF), "\x17\x01y") +
                        String2("y") + Eof();
  auto file = OpenXlsBytes(Bof2to4(2) + records);
  EXPECT_EQ(U8(WorkbookText(*file)), "[Sheet]\n1.50|1.5|\n65535|TRUE|#DIV/0!|\nété|\n2.25|y|");
  // One style XF and three cell XFs.
  EXPECT_EQ(file->Workbook().Globals().Formats().CellXFs.Count(), 3);
  EXPECT_EQ(file->Workbook().Globals().Formats().StyleXFs.Count(), 1);
}

TEST(Biff2Loader, IxfeGivesTheXFOfAttributeSixtyThree) {
  std::string xfs = Format2("General") + Format2("0.000");
  for (int i = 0; i < 3; ++i) xfs += Xf2(0, i == 2 ? 1 : 0);
  // 63 without IXFE: past the XFs, so XF 0 (General).
  std::string records = xfs + Number2(0, 0, 63, 1) + Ixfe(2) + Number2(1, 0, 63, 1) + Eof();
  auto file = OpenXlsBytes(Bof2to4(2) + records);
  EXPECT_EQ(U8(WorkbookText(*file)), "[Sheet]\n1|\n1.000|");
}

TEST(Biff2Loader, Biff34RecordsAndCodePage) {
  for (int version : {3, 4}) {
    std::string records = Record(0x0042, U16Le(1251)) + Font34("Arial") + Xf34(version, 0, 0) + Xf34(version, 0, 1) +
                          (version == 4 ? Format4(77, "General") + Format4(99, "0.0") : Format2("General") + Format2("0.0")) +
                          Name34(0, "Total", "\x1E\x01\x00") + Row34(0, 300) + Label34(0, 0, 0, "\xC0\xC1") +
                          Formula34(version, 0, 1, 1, F64Le(7), "\x1E\x07\x00") + Eof();
    auto file = OpenXlsBytes(Bof2to4(version) + records);
    EXPECT_EQ(U8(WorkbookText(*file)), "[Sheet]\nАБ|7.0|") << version;
    ASSERT_EQ(file->Workbook().Globals().Names().size(), 1u);
    EXPECT_EQ(file->Workbook().Globals().Names()[0].Name, u"Total");
  }
}

TEST(Biff2Loader, ColumnDefaultsTakeTheirXFs) {
  // Columns 1 and 2 announced; the second triple names file XF 1 (cell XF 2),
  // and a range running past the record stops at its end.
  const std::string blank(3, '\0'), one("\x01\0\0", 3);
  std::string records = Xf2(0, 0) + Xf2(0, 0) + Record(0x0020, U16Le(1) + U16Le(3) + blank + one) +
                        Record(0x0020, U16Le(10) + U16Le(60000) + one) + Label2(0, 0, 0, "x") + Eof();
  auto file = OpenXlsBytes(Bof2to4(2) + records);
  const TSheet& sheet = file->Workbook().Sheets().GetItem(0);
  EXPECT_EQ(sheet.ColumnXF(1), -1);
  EXPECT_EQ(sheet.ColumnXF(2), 2);
  EXPECT_EQ(sheet.ColumnXF(10), 2);
  EXPECT_EQ(sheet.ColumnXF(11), -1);
}

TEST(Biff2Loader, BuiltInNamesMatchExactly) {
  std::string records = Name2(0, 0, "Print_Area", "\x1E\x01\x00") + Name2(0, 0, "print_area") +
                        Name2(0, 0, "Print_Titles") + Label2(0, 0, 0, "x") + Eof();
  auto file = OpenXlsBytes(Bof2to4(2) + records);
  const auto& names = file->Workbook().Globals().Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].Name, std::u16string(1, u'\x06'));
  EXPECT_EQ(names[1].Name, u"print_area");
  EXPECT_EQ(names[2].Name, u"Print_Titles");
  // The built-in one is bound to the sheet (1-based sheet field 1 at 8).
  EXPECT_EQ(static_cast<const TxBaseRecord*>(names[0].Record.get())->ReadUInt16At(8), 1);
  EXPECT_EQ(static_cast<const TxBaseRecord*>(names[1].Record.get())->ReadUInt16At(8), 0);
}

TEST(Biff2Loader, CountsAndOffsetsStayInsideTheirRecord) {
  struct Case {
    const char* what;
    std::string records;
    int code;
  } cases[] = {
      {"ROW of 4 bytes", Record(0x0008, U16Le(0) + U16Le(0)), 4},
      {"FORMULA cut before its tokens", Record(0x0006, std::string(12, '\0')), 4},
      {"FORMULA tokens past the data", Record(0x0006, std::string(16, '\0') + "\x40\x1E"), 4},
      {"ARRAY tokens past the data", Formula2(0, 0, 0, F64Le(1), "\x1E\x01\x00") + Record(0x0021, std::string(7, '\0') + "\x30"), 4},
      {"LABEL count past the data", Record(0x0004, std::string(7, '\0') + "\x20" + "ab"), -2},
      {"NAME lengths past the data", Record(0x0018, std::string(3, '\0') + "\xF0\xF0" + "ab") + Label2(0, 0, 0, "ok"), 0},
      {"COLUMNDEFAULT run past the data", Record(0x0020, U16Le(0) + U16Le(200) + "\x01\x00\x00") + Label2(0, 0, 0, "ok"), 0},
      {"XF shifted past its range", Ixfe(0xFFFF) + Number2(0, 0, 63, 4) + Label2(1, 0, 0, "ok"), 0},
      {"FILEPASS", Record(0x002F, std::string(4, '\0')), 54},
  };
  for (const Case& c : cases) {
    std::string bytes = Bof2to4(2) + c.records + Eof();
    if (c.code == 0) {
      EXPECT_NO_THROW(OpenXlsBytes(bytes)) << c.what;
    } else if (c.code == -2) {
      EXPECT_THROW(OpenXlsBytes(bytes), ERuntimeError) << c.what;
    } else {
      EXPECT_EQ(XlsCode([&] { OpenXlsBytes(bytes); }), c.code) << c.what;
    }
  }
}

TEST(Biff2Loader, TheCallersEncodingOutranksCodePage) {
  const TCodePageEncoding cyrillic(1251);
  std::string bytes = Bof2to4(2) + Record(0x0042, U16Le(1252)) + Label2(0, 0, 0, "\xC0") + Eof();
  TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
  TXlsFile file;
  ASSERT_TRUE(file.RunBinaryLoad([&](TWorkbookGlobals& globals) -> std::unique_ptr<TBaseRecordLoader> {
    int32_t version = 0;
    if (!TXls2_4RecordLoader::DetectFormat(stream, version)) return nullptr;
    globals.AddBoundSheet(1, TBoundSheetRecord::CreateWithRelationship(0, u"S", u""));
    return std::make_unique<TXls2_4RecordLoader>(stream, version, globals, &cyrillic);
  }));
  EXPECT_EQ(CellText(file, 1, 1, 1), u"А");
}

TEST(Biff2Loader, LaterWorksheetWithoutContainer) {
  // A BIFF8 worksheet BOF of 8 bytes: its strings are BIFF8 strings.
  std::string bof8 = Record(0x0809, U16Le(0x0600) + U16Le(0x0010) + U16Le(0) + U16Le(0));
  auto file = OpenXlsBytes(bof8 + Label(0, 0, 0, u"中文") + Number(0, 1, 0, 4) + Eof());
  EXPECT_EQ(U8(WorkbookText(*file)), "[Sheet]\n中文|4|");
  // A BIFF5 one: 8-bit strings in the code page.
  std::string bof5 = Record(0x0809, U16Le(0x0500) + U16Le(0x0010) + U16Le(0) + U16Le(0));
  auto file5 = OpenXlsBytes(bof5 + Record(0x0042, U16Le(1251)) + Label5(0, 0, 0, "\xC0\xC1") + Eof());
  EXPECT_EQ(U8(WorkbookText(*file5)), "[Sheet]\nАБ|");
}

TEST(Biff2Loader, TheSheetIsNamedAfterTheFile) {
  auto dir = std::filesystem::temp_directory_path() / ("kestrane_biff2_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "Q3 results*.xls";
  {
    std::ofstream out(path, std::ios::binary);
    out << Bof2to4(4) << Label34(0, 0, 0, "q3") << Eof() << "z";
  }
  auto file = TXlsFile::CreateAndOpen(Utf8ToU16(path.string()), {MakeBiffContainerAttempt()});
  EXPECT_EQ(U8(WorkbookText(*file)), "[Q3 results_]\nq3|");
  std::filesystem::remove_all(dir);
}

// Each FORMAT record's entry spends the workbook's table bytes. A BIFF4
// worksheet numbers its records in file order, so each one is an entry of
// its own; BIFF8 ids are 16 bits, which bounds the entries but not below a
// small limit. An honest handful stays far below it.
TEST(Biff2Loader, FormatRecordsSpendTheBudget) {
  auto open = [](const std::string& bytes) {
    auto file = std::make_unique<TXlsFile>(TFormatAttempts{MakeBiffContainerAttempt()});
    TWorkbookLimits limits;
    limits.TableBytes = 1 << 18;
    file->SetBudgetLimits(limits);
    TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
    file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
    return file;
  };
  auto biff4 = [](int count) {
    std::string s = Bof2to4(4);
    for (int i = 0; i < count; ++i) s += Format4(0, "0.00");
    return s + Label34(0, 0, 0, "x") + Eof();
  };
  auto biff8 = [](int count) {
    std::vector<std::pair<uint16_t, std::u16string>> formats;
    for (int i = 0; i < count; ++i) formats.emplace_back(static_cast<uint16_t>(164 + i % 65000), u"0.00");
    return XlsFile(BuildWorkbook(StandardGlobals({0}, formats), {{u"Data", Label(0, 0, 15, u"x")}}));
  };
  const struct {
    const char* what;
    std::string honest, hostile;
  } cases[] = {{"BIFF4", biff4(100), biff4(100000)}, {"BIFF8", biff8(100), biff8(100000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = U8(WorkbookText(*open(c.honest)));
    EXPECT_EQ(text.substr(text.find('\n')), "\nx|");
    EXPECT_THROW(open(c.hostile), EDataLimitExceeded);
  }
}

// The number-format table and the XF records, kept per distinct code or
// style, are charged against the memory promise as the load makes them:
// here the file and 1 MB. A code's byte in the file is two in the table
// (never twice the promise), an XF's 20 bytes a record of some 500: the
// load goes on past the promise (the text that may pay for them is not
// made yet), the workbook read, and ends with the limit past twice it.
TEST(Biff2Loader, KeptTablesStayWithinThePromise) {
  auto outcome = [](const std::string& bytes) -> std::string {
    auto file = std::make_unique<TXlsFile>(TFormatAttempts{MakeBiffContainerAttempt()});
    TWorkbookLimits limits;
    limits.FileBytes = static_cast<int64_t>(bytes.size());
    limits.PromiseFloor = 1 << 20;
    limits.ProgramBytes = 0;
    limits.KeptFloor = 0;
    file->SetBudgetLimits(limits);
    TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
    try {
      file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
    } catch (const EDataLimitExceeded&) {
      return "limit";
    }
    const std::string text = U8(WorkbookText(*file));
    if (text.substr(text.find('\n')) != "\nx|") return "text " + text;
    return "read";
  };
  auto code = [](int i) { return "0;\"" + std::to_string(i) + std::string(240, 'x') + "\""; };
  auto biff4 = [&](int count) {
    std::string s = Bof2to4(4);
    for (int i = 0; i < count; ++i) s += Format4(0, code(i));
    return s + Label34(0, 0, 0, "x") + Eof();
  };
  auto biff8Codes = [&](int count) {
    std::vector<std::pair<uint16_t, std::u16string>> formats;
    for (int i = 0; i < count; ++i) formats.emplace_back(static_cast<uint16_t>(164 + i), Utf8ToU16(code(i)));
    return XlsFile(BuildWorkbook(StandardGlobals({0}, formats), {{u"Data", Label(0, 0, 15, u"x")}}));
  };
  auto biff8Xfs = [](int count) {
    return XlsFile(BuildWorkbook(StandardGlobals(std::vector<uint16_t>(count, 0)), {{u"Data", Label(0, 0, 15, u"x")}}));
  };
  const struct {
    const char* what;
    std::string within, past, limit;
  } cases[] = {{"BIFF4 codes", biff4(100), biff4(4000), ""},
               {"BIFF8 codes", biff8Codes(100), biff8Codes(4000), ""},
               {"BIFF8 XFs", biff8Xfs(100), biff8Xfs(2000), biff8Xfs(8000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.within), "read");
    EXPECT_EQ(outcome(c.past), "read");
    if (!c.limit.empty()) {
      EXPECT_EQ(outcome(c.limit), "limit");
    }
  }
}

// ---- Pocket Excel ----------------------------------------------------------------

std::string PocketBook(const Pxl& p) {
  std::string globals = p.Bof(5) + p.Font(u"Tahoma") + p.Xf(0) + p.Xf(233) + p.Format(u"0.000") +
                        p.BoundSheet(u"One") + p.BoundSheet(u"Two") + p.Window1(1) + p.Name(u"Area", "\x1E\x01\x00") +
                        p.Eof();
  std::string one = p.Bof(0x10) + p.Row(0, 20, 0) + p.Label(0, 0, 0, u"AB") + p.Number(0, 1, 1, 2) +
                    p.BoolErr(1, 0, 0, 1, false) + p.FormulaString(1, 1, 0, "\x17\x01z") + p.String(u"z") + p.Eof();
  std::string two = p.Bof(0x10) + p.Label(0, 0, 0, u"second") + p.Eof();
  return globals + one + two;
}

TEST(PocketLoader, BothVersionsGiveTheirCells) {
  for (int version : {1, 2}) {
    Pxl p{version};
    auto file = OpenAll(PocketBook(p));
    EXPECT_EQ(file->LoadedFormat(), TOpenFormat::Pocket);
    // WINDOW1 names the second sheet active.
    EXPECT_EQ(file->ActiveSheetNumber(), 2) << version;
    EXPECT_EQ(U8(WorkbookText(*file)), "[One]\nAB|2.000|\nTRUE|z|[Two]\nsecond|") << version;
    ASSERT_EQ(file->Workbook().Globals().Names().size(), 1u);
    EXPECT_EQ(file->Workbook().Globals().Names()[0].Name, u"Area");
  }
}

TEST(PocketLoader, VersionTwoTextIsUtf16) {
  Pxl p{2};
  std::string bytes = p.Bof(5) + p.Xf(0) + p.BoundSheet(u"Лист") + p.Eof() + p.Bof(0x10) +
                      p.Label(0, 0, 0, u"中文") + p.Eof();
  auto file = OpenAll(bytes);
  EXPECT_EQ(U8(WorkbookText(*file)), "[Лист]\n中文|");
}

TEST(PocketLoader, TheLastRecordMayEndTheStream) {
  Pxl p{1};
  std::string bytes = p.Bof(5) + p.Xf(0) + p.BoundSheet(u"S") + p.Eof() + p.Bof(0x10) + p.Label(0, 0, 0, u"end");
  EXPECT_EQ(U8(WorkbookText(*OpenAll(bytes))), "[S]\nend|");
}

TEST(PocketLoader, RefusedAndBrokenFiles) {
  Pxl p{1};
  std::string head = p.Bof(5) + p.Xf(0) + p.BoundSheet(u"S") + p.Eof() + p.Bof(0x10);
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"four bytes", p.Bof(5).substr(0, 4), 65},
      {"another BOF version", std::string("\x09\x0A\x00\x05\x00", 5) + p.Eof(), 65},
      {"a sheet BOF first", p.Bof(0x10) + p.Eof(), 65},
      {"unknown record type", head + std::string(1, '\x63'), 61},
      {"FILEPASS", p.Bof(5) + std::string(1, '\x2F') + std::string(14, '\0'), 5},
      {"BOF inside a section", head + p.Bof(0x10), 60},
  };
  for (const Case& c : cases) EXPECT_EQ(XlsCode([&] { OpenAll(c.bytes); }), c.code) << c.what;
  // Characters promised past the end of the file.
  std::string cut = head + p.Label(0, 0, 0, u"abcdef");
  EXPECT_THROW(OpenAll(cut.substr(0, cut.size() - 3)), EStreamReadError);
}

TEST(PocketLoader, XFIndexesAreShiftedWithoutOverflow) {
  TWorkbook scratch(nullptr, nullptr);
  TMemoryStream stream(TBytes{});
  TPxlRecordLoader loader(stream, scratch.Globals(), 1);
  EXPECT_EQ(loader.ShiftXFIndex(0), 1);
  EXPECT_EQ(loader.ShiftXFIndex(0xFFFE), 0xFFFF);
  EXPECT_EQ(loader.ShiftXFIndex(0xFFFF), 0);
  // In a file: the cell's XF past every XF still shows its value.
  Pxl v1{1};
  std::string bytes = v1.Bof(5) + v1.Xf(0) + v1.BoundSheet(u"S") + v1.Eof() + v1.Bof(0x10) +
                      v1.Number(0, 0, 0xFFFF, 9) + v1.Row(1, 20, 0xFFFF) + v1.Eof();
  EXPECT_EQ(U8(WorkbookText(*OpenAll(bytes))), "[S]\n9|\n");
}

// ---- Fixtures of another writer ----------------------------------------------------

TEST(OlderFixtures, EveryVariantGivesItsText) {
  const std::string items =
      "Kestrane old formats|fixture text|A1|\nitem|count|price|\napple|3|1.25|\npear|12|0.5|\nTRUE|FALSE|after gap|";
  for (const char* name : {"biff2", "biff3", "biff4"}) {
    auto file = OpenXlsBytes(ReadFixture(std::string("old/") + name + ".xls"));
    EXPECT_EQ(U8(WorkbookText(*file)), "[Sheet]\n" + items) << name;
  }
  auto file = OpenXlsBytes(ReadFixture("old/biff5.xls"));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Items]\n" + items + "[Notes]\nsecond sheet|\nnumbers|42|-7.5|");
  // BIFF7 in the code pages 1251 and 936, from gnumeric.
  EXPECT_EQ(U8(WorkbookText(*OpenXlsBytes(ReadFixture("old/biff7_1251.xls")))),
            "[biff7_cyrillic.csv]\nИмя|Город|Сумма|\nАнна|Москва|1.5|\nПётр|Казань|-2|");
  EXPECT_EQ(U8(WorkbookText(*OpenXlsBytes(ReadFixture("old/biff7_936.xls")))),
            "[biff7_chinese.csv]\n名称|城市|金额|\n张三|北京|1.5|\n李四|上海|-2|");
  for (int version : {1, 2}) {
    auto pocket = OpenAll(ReadFixture("old/pocket_v" + std::to_string(version) + ".xls"));
    EXPECT_EQ(U8(WorkbookText(*pocket)), std::string("[Prices]\nitem|price|\n") + (version == 2 ? "茶" : "tea") +
                                             "|3.500|\nTRUE|ok|[Notes]\npocket version " + std::to_string(version) +
                                             "|");
  }
}

}  // namespace
}  // namespace kestrane
