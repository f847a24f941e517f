// The BIFF8 road end to end on workbooks written record by record: cells of
// every kind, strings over CONTINUE records, formulas with their joined
// records, encryption, drawings and charts, and hostile streams.
#include <gtest/gtest.h>

#include "biff_writer.h"
#include "extract/cfb_writer.h"
#include "old_biff_writer.h"
#include "platform/text.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/xls/workbook_encryption.h"
#include "spreadsheet/xls/record_loader.h"
#include "tests/spreadsheet/format_entries_case.h"
#include "xls_test_support.h"

#include "xls_error_code.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;


std::string U8(const std::u16string& s) { return U16ToUtf8(s); }

// 16 cell XFs follow the 15 style XFs: file XF 15 is General, 16 "0.0%",
// 17 "yyyy-mm-dd", 18 "#,##0.00".
std::string Globals() {
  return StandardGlobals({0, 164, 165, 4}, {{164, u"0.0%"}, {165, u"yyyy-mm-dd"}});
}

std::string OneSheet(const std::string& records, const std::vector<std::u16string>& sst = {u"shared one", u"shared two"}) {
  return XlsFile(BuildWorkbook(Globals(), {{u"Data", records}}, Sst(sst)));
}

TEST(Biff8Loader, CellsOfEveryKind) {
  std::string records =
      Dimensions(10, 10) + LabelSst(0, 0, 15, 0) + Number(0, 1, 15, 2.5) + Rk(0, 2, 15, (42u << 2) | 2) +
      Rk(0, 3, 15, (1234u << 2) | 3) /* 12.34: an integer divided by 100 */ +
      MulRk(1, 1, {{15, (7u << 2) | 2}, {15, (8u << 2) | 2}, {15, (9u << 2) | 2}}) + Blank(2, 0, 15) +
      MulBlank(2, 1, {15, 15}) + BoolErr(2, 3, 15, 1, false) + BoolErr(2, 4, 15, 7, true) +
      Label(3, 0, 15, u"label text") + Label(3, 1, 15, u"shared one") +
      Record(0x00D6, U16Le(3) + U16Le(2) + U16Le(15) + XlString(u"rich") + U16Le(2) + U16Le(0) + U16Le(1) +
                         U16Le(2) + U16Le(0)) +
      Record(0x0204, U16Le(3) + U16Le(3) + U16Le(15) + U16Le(0)) /* an 8-byte LABEL: empty */ +
      FormulaString(4, 0, 15) +
      StringRecord(u"cached text") + FormulaNumber(4, 1, 15, 3.5) + Number(5, 0, 16, 0.075) +
      Number(5, 1, 17, 45366) + Number(5, 2, 18, 1234.5) + Window2();
  auto file = OpenXlsBytes(OneSheet(records));
  EXPECT_EQ(U8(WorkbookText(*file)),
            "[Data]\nshared one|2.5|42|12.34|\n7|8|9|\n"
            "TRUE|#DIV/0!|\nlabel text|shared one|rich|\ncached text|3.5|\n7.5%|2024-03-15|1,234.50|");
  // LABEL cells end up in the shared-string table, equal texts in one entry.
  const TSST& sst = file->Workbook().Globals().SST();
  ASSERT_NE(sst.Find(u"shared one"), nullptr);
  EXPECT_EQ(sst.Find(u"shared one")->RefCount, 2);
  EXPECT_NE(sst.Find(u"label text"), nullptr);
  // The RSTRING keeps its two runs in its shared-string entry.
  bool richFound = false;
  sst.ForEachEntry([&](const TSSTEntry& e) {
    if (e.Text() == u"rich") richFound = e.RunBytes().size() == 8;
  });
  EXPECT_TRUE(richFound);
}

TEST(Biff8Loader, NumberFormatEntriesInAnyOrder) {
  const FormatEntries f = MixedFormatEntries();
  std::string records;
  std::vector<std::string> texts;
  for (size_t i = 0; i < f.cellFormats.size(); ++i) {
    const auto column = static_cast<uint16_t>(i);
    records += Number(0, column, static_cast<uint16_t>(15 + i), kFormatEntriesValue);
  }
  auto file = OpenXlsBytes(XlsFile(BuildWorkbook(StandardGlobals(f.cellFormats, f.entries), {{u"Data", records}})));
  for (size_t i = 0; i < f.cellFormats.size(); ++i)
    texts.push_back(std::string(1, static_cast<char>('A' + i)) + "1=" +
                    U8(CellText(*file, 1, 1, static_cast<int32_t>(i + 1))));
  EXPECT_EQ(texts, f.texts);
}

// One long code whose first section fills its plan's room and whose other
// two are fractions with denominators of one length: each cell shows its
// own section's denominator, also once readings made for earlier cells
// were given back (read as the full engine reads them).
TEST(Biff8Loader, LongFractionCodeShowsEachSectionsOwnDenominator) {
  auto repeat = [](std::u16string_view unit, size_t n) {
    std::u16string r;
    for (size_t i = 0; i < n; ++i) r += unit;
    return r;
  };
  const std::u16string code = u"[>=10]" + repeat(u"s.", 80) + u";[<0]# ?" u"?/00\"" + repeat(u"x", 300) +
                              u"\";# ?" u"?/##\"" + repeat(u"x", 300) + u"\"";
  ASSERT_EQ(code.size(), 790u);
  const double values[] = {12, 12, 12, -0.5, 0.5, -0.5, 0.5};
  std::string records;
  for (uint16_t row = 0; row < 7; ++row) records += Number(row, 0, 16, values[row]);
  auto file = OpenXlsBytes(XlsFile(BuildWorkbook(StandardGlobals({0, 164}, {{164, code}}), {{u"Data", records}})));
  file->SelectSheet(1);
  for (int32_t row = 1; row <= 7; ++row) {
    std::u16string shown;
    ASSERT_TRUE(file->AppendRowCellText(row, 0, shown));
    TUIColor colour;
    TSheetNumberFormat::UseCompiledCodes = false;
    const std::u16string full =
        TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(values[row - 1]), code, colour, nullptr, false)
            .ToText();
    TSheetNumberFormat::UseCompiledCodes = true;
    EXPECT_EQ(shown, full) << row;
    if (values[row - 1] == 0.5) {
      EXPECT_EQ(shown.substr(0, 7), u"  1/2xx") << row;
    }
  }
}

TEST(Biff8Loader, StringsOverContinueRecords) {
  std::vector<std::u16string> strings;
  std::u16string longText;
  for (int i = 0; i < 3000; ++i) longText += static_cast<char16_t>(u'a' + i % 26);
  std::u16string wide;
  for (int i = 0; i < 5000; ++i) wide += static_cast<char16_t>(0x4E00 + i % 300);
  strings = {longText, wide, u"after"};
  for (int i = 0; i < 2000; ++i) strings.push_back(u"item " + Utf8ToU16(std::to_string(i)));
  std::string records = LabelSst(0, 0, 15, 0) + LabelSst(0, 1, 15, 1) + LabelSst(0, 2, 15, 2) + LabelSst(1, 0, 15, 2002);
  // Small pieces force strings, and their characters, to be split.
  auto file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", records}}, Sst(strings, 1000))));
  EXPECT_EQ(CellText(*file, 1, 1, 1), longText);
  EXPECT_EQ(CellText(*file, 1, 1, 2), wide);
  EXPECT_EQ(CellText(*file, 1, 1, 3), u"after");
  EXPECT_EQ(CellText(*file, 1, 2, 1), u"item 1999");
  // Only the strings cells show became entries of the table.
  EXPECT_EQ(file->Workbook().Globals().SST().EntryCount(), 4u);
}

TEST(Biff8Loader, EmptyContinueInsideTheStringTable) {
  // Some writers end a record of the table and then write a CONTINUE of
  // length 0: it adds no bytes, and the next CONTINUE opens as any other.
  const std::string head = U32Le(2) + U32Le(2);
  const std::string empty = Record(0x003C, "");
  const std::string beta = XlString(u"beta");
  struct Case {
    const char* where;
    std::string table;
  } cases[] = {
      {"between strings", Record(0x00FC, head + XlString(u"alpha")) + empty + Record(0x003C, beta)},
      {"before the characters", Record(0x00FC, head + U16Le(5) + std::string(1, '\0')) + empty +
                                    Record(0x003C, std::string(1, '\0') + "alpha" + beta)},
      {"inside the characters", Record(0x00FC, head + U16Le(5) + std::string(1, '\0') + "al") + empty +
                                    Record(0x003C, std::string(1, '\0') + "pha" + beta)},
      {"inside, the rest 16-bit", Record(0x00FC, head + U16Le(5) + std::string(1, '\0') + "al") + empty + empty +
                                      Record(0x003C, std::string(1, '\1') + std::string("p\0h\0a\0", 6) + beta)},
      {"before a run block", Record(0x00FC, head + U16Le(5) + std::string(1, '\x08') + U16Le(1) + "alpha") + empty +
                                 Record(0x003C, U16Le(0) + U16Le(0) + beta)},
      {"after the last string", Record(0x00FC, head + XlString(u"alpha")) + Record(0x003C, beta) + empty + empty},
  };
  for (const Case& c : cases) {
    std::string bytes = XlsFile(BuildWorkbook(Globals(), {{u"S", LabelSst(0, 0, 15, 0) + LabelSst(0, 1, 15, 1)}}, c.table));
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(bytes)) << c.where;
    EXPECT_EQ(U8(WorkbookText(*file)), "[S]\nalpha|beta|") << c.where;
  }
}

TEST(Biff8Loader, EmptyStringInALastContinueOfEightBytes) {
  // The second "abcdef" goes on into a last CONTINUE of exactly 8 bytes,
  // which ends with an empty string: count and option byte, as every string
  // of the table has (only an empty LABEL goes without its option byte).
  const std::string lastContinue = std::string(1, '\0') + "cdef" + XlString(u"");
  ASSERT_EQ(lastContinue.size(), 8u);
  const std::string table =
      Record(0x00FC, U32Le(3) + U32Le(3) + XlString(u"abcdef") + U16Le(6) + std::string(1, '\0') + "ab") +
      Record(0x003C, lastContinue);
  struct Case {
    const char* what;
    std::string records;
    int32_t cells;
  } cases[] = {
      {"every string shown", LabelSst(0, 0, 15, 0) + LabelSst(0, 1, 15, 2) + LabelSst(0, 2, 15, 1), 3},
      {"the empty one never asked for", LabelSst(0, 0, 15, 0) + LabelSst(0, 2, 15, 1), 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", c.records}}, table)))) << c.what;
    std::u16string cells;
    for (int32_t column = 1; column <= 3; ++column) cells += CellText(*file, 1, 1, column) + u",";
    EXPECT_EQ(U8(cells), "abcdef,,abcdef,") << c.what;
    EXPECT_EQ(file->RowCellCount(1), c.cells) << c.what;
  }
}

TEST(Biff8Loader, BytesAfterTheDeclaredStringsAreIgnored) {
  // Zero bytes after the last declared string, at the end of its record or
  // in a last CONTINUE of their own, are no string; a count above the
  // strings present reads those there are.
  const std::string head = U32Le(2) + U32Le(2), alpha = XlString(u"alpha"), beta = XlString(u"beta");
  const std::string records = LabelSst(0, 0, 15, 0) + LabelSst(0, 1, 15, 1);
  std::vector<std::pair<std::string, std::string>> tables;
  for (size_t n = 1; n <= 8; ++n) {
    const std::string padding(n, '\0');
    tables.emplace_back(std::to_string(n) + " bytes after beta",
                        Record(0x00FC, head + alpha) + Record(0x003C, beta + padding));
    tables.emplace_back(std::to_string(n) + " bytes in a CONTINUE",
                        Record(0x00FC, head + alpha) + Record(0x003C, beta) + Record(0x003C, padding));
  }
  tables.emplace_back("count above the strings", Record(0x00FC, U32Le(3) + U32Le(3) + alpha + beta));
  for (const auto& [what, table] : tables) {
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", records}}, table)))) << what;
    EXPECT_EQ(U8(WorkbookText(*file)), "[S]\nalpha|beta|") << what;
  }
}

TEST(Biff8Loader, CellsShowStringsPastTheDeclaredCount) {
  // Writers declare fewer strings than they write, and cells show them; a
  // cell showing a position past every string present is left empty, the
  // rest of the workbook read.
  auto table = [](uint32_t declared, const std::vector<std::u16string>& strings, const std::string& after) {
    std::string body = U32Le(declared) + U32Le(declared);
    for (const std::u16string& s : strings) body += XlString(s);
    return Record(0x00FC, body + after);
  };
  auto cells = [](std::vector<uint32_t> indexes) {
    std::string records;
    for (size_t i = 0; i < indexes.size(); ++i) records += LabelSst(0, static_cast<uint16_t>(i), 15, indexes[i]);
    return records + Number(1, 0, 15, 7);
  };
  const std::vector<std::u16string> five = {u"a", u"b", u"c", u"d", u"e"};
  struct Case {
    const char* what;
    std::string table, cells, text;
  } cases[] = {
      {"declared 1 of 2, the second shown", table(1, {u"alpha", u"beta"}, ""), cells({1}), "[S]\nbeta|\n7|"},
      {"declared 2 of 5, the first three shown", table(2, five, ""), cells({0, 1, 2}), "[S]\na|b|c|\n7|"},
      {"declared 2 of 5 then padding, the fifth shown", table(2, five, std::string(2, '\0')), cells({4}),
       "[S]\ne|\n7|"},
      {"declared 1 of 2 then junk, both shown", table(1, {u"alpha", u"beta"}, "\xFF\xFF\x01"), cells({0, 1}),
       "[S]\nalpha|beta|\n7|"},
      {"past every string present", table(2, {u"alpha", u"beta"}, ""), cells({0, 2, 1}), "[S]\nalpha|beta|\n7|"},
      {"past the strings and their padding", table(2, {u"alpha", u"beta"}, std::string(2, '\0')), cells({7, 1}),
       "[S]\nbeta|\n7|"},
      {"far past them", table(1, {u"alpha"}, ""), cells({0xFFFFFFFFu, 0}), "[S]\nalpha|\n7|"},
      {"no table at all", "", cells({0}), "[S]\n\n7|"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", c.cells}}, c.table)))) << c.what;
    EXPECT_EQ(U8(WorkbookText(*file)), c.text) << c.what;
  }
}

// A table declaring more strings than it holds, the last ones followed by
// bytes that form no string or by a string cut short: the workbook is read,
// cells show the strings present, and a cell past them is left empty.
TEST(Biff8Loader, StringsBeforeAMalformedOneKeepTheWorkbook) {
  const std::string three = XlString(u"alpha") + XlString(u"beta") + XlString(u"gamma");
  const std::string cells = LabelSst(0, 0, 15, 0) + LabelSst(0, 1, 15, 1) + LabelSst(0, 2, 15, 2) +
                            LabelSst(0, 3, 15, 3) + Number(1, 0, 15, 7);
  for (uint32_t declared : {4u, 10u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const std::string head = U32Le(declared) + U32Le(declared);
    const std::string cut = U16Le(6) + std::string(1, '\0') + "del";  // "delta" cut after three characters
    const std::pair<const char*, std::string> tables[] = {
        {"one byte after", Record(0x00FC, head + three + "\x05")},
        {"two bytes after", Record(0x00FC, head + three + std::string("\x05\x00", 2))},
        {"two bytes in a CONTINUE", Record(0x00FC, head + three) + Record(0x003C, std::string("\x05\x00", 2))},
        {"a string cut at the end", Record(0x00FC, head + three + cut)},
        {"a string cut at a CONTINUE's end", Record(0x00FC, head + three + cut.substr(0, 4)) +
                                                Record(0x003C, std::string(1, '\0') + "el")},
    };
    for (const auto& [what, table] : tables) {
      SCOPED_TRACE(std::to_string(declared) + ", " + what);
      std::unique_ptr<TXlsFile> file;
      ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", cells}}, table))));
      EXPECT_EQ(U8(WorkbookText(*file)), "[S]\nalpha|beta|gamma|\n7|");
      EXPECT_EQ(file->RowCellCount(1), 4);
    }
  }
  // Within the count and before strings that follow it: the strings before
  // it are shown.
  const std::string negativePhonetic = U16Le(1) + std::string(1, '\x04') + U32Le(0x80000000u) + "x";
  const std::string table = Record(0x00FC, U32Le(3) + U32Le(3) + XlString(u"alpha") + negativePhonetic + XlString(u"beta"));
  std::unique_ptr<TXlsFile> file;
  ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), {{u"S", cells}}, table))));
  EXPECT_EQ(U8(WorkbookText(*file)), "[S]\nalpha|\n7|");
}

TEST(Biff8Loader, WorkbookOptionsAndSheets) {
  std::string globals = Globals() + Date1904(true) + Record(0x000E, U16Le(0));
  std::string bytes = XlsFile(BuildWorkbook(
      globals, {{u"First", Number(0, 0, 17, 0)}, {u"Second", Number(0, 0, 15, 5)}, {u"Hidden", Label(0, 0, 15, u"h"), 0x10, 0, 1}}));
  auto file = OpenXlsBytes(bytes);
  EXPECT_TRUE(file->Uses1904Dates());
  EXPECT_TRUE(file->PrecisionAsDisplayed());
  EXPECT_EQ(file->SheetTotal(), 3);
  // CODEPAGE (1200 in every test workbook) is kept with the globals.
  bool codePageKept = false;
  const TWorkbookGlobals& g = file->Workbook().Globals();
  for (size_t i = 0; i < g.KeptObjectCount(); ++i)
    if (g.KeptObject(i)->GetRecordId() == 0x0042) codePageKept = true;
  EXPECT_TRUE(codePageKept);
  EXPECT_EQ(CellText(*file, 1, 1, 1), u"1904-01-01");
  EXPECT_EQ(CellText(*file, 3, 1, 1), u"h");
  file->SelectSheet(2);
  EXPECT_EQ(file->ActiveSheetTitle(), u"Second");
}

TEST(Biff8Loader, SheetNamesEqualIgnoringCase) {
  // Other writers store such names: every sheet is read under its own.
  std::vector<SheetSpec> sheets;
  for (const char16_t* name : {u"Data", u"DATA", u"ıd", u"ID", u"ΣΑΣ", u"σας"})
    sheets.push_back({name, Label(0, 0, 15, name)});
  std::unique_ptr<TXlsFile> file;
  ASSERT_NO_THROW(file = OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), sheets))));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\nData|[DATA]\nDATA|[ıd]\nıd|[ID]\nID|[ΣΑΣ]\nΣΑΣ|[σας]\nσας|");
}

TEST(Biff8Loader, ColumnFormatsFromColInfo) {
  // Columns D and E (3..4) take cell XF 16, "0.0%"; a range past the last
  // column of a sheet is cut there.
  std::string colinfo = Record(0x007D, U16Le(3) + U16Le(4) + U16Le(2000) + U16Le(16) + U16Le(0) + U16Le(0));
  std::string wide = Record(0x007D, U16Le(250) + U16Le(0xFFFF) + U16Le(2000) + U16Le(17) + U16Le(0) + U16Le(0));
  auto file = OpenXlsBytes(OneSheet(colinfo + wide + Number(0, 0, 15, 1)));
  EXPECT_EQ(file->EffectiveCellFormat(1, 5, 4).Format, u"0.0%");
  EXPECT_EQ(file->EffectiveCellFormat(1, 5, 5).Format, u"0.0%");
  EXPECT_EQ(file->EffectiveCellFormat(1, 5, 256).Format, u"yyyy-mm-dd");
  EXPECT_NE(file->EffectiveCellFormat(1, 5, 6).Format, u"0.0%");
}

// ROW records with attributes of their own among plain ones: the same text,
// and each row answers with its own height, hidden state, outline level and
// format; runs of equal ROW records are held once.
TEST(Biff8Loader, RowsMixedWithDefaultRowsKeepTheirAnswers) {
  struct Row {
    uint16_t height;
    uint8_t flags;
    uint16_t xfWord;
    int32_t shownHeight, outline;
    bool holdsAbove;
  };
  const Row rows[] = {
      {255, 0x00, 15, 255, 0, false}, {255, 0x00, 15, 255, 0, true},  {255, 0x20, 15, 0, 0, false},
      {600, 0x40, 15, 600, 0, false}, {255, 0x01, 15, 255, 1, false}, {255, 0x01, 15, 255, 1, true},
      {255, 0x80, 16, 255, 0, false}, {255, 0x00, 15, 255, 0, false}, {255, 0x00, 15, 255, 0, true},
  };
  std::string records = Dimensions(9, 1);
  std::string text = "[Data]";
  for (uint16_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    records += Record(0x0208, U16Le(i) + U16Le(0) + U16Le(1) + U16Le(r.height) + U16Le(0) + U16Le(0) +
                                  std::string(1, static_cast<char>(r.flags)) + std::string(1, '\x01') + U16Le(r.xfWord));
  }
  for (uint16_t i = 0; i < std::size(rows); ++i) {
    records += Number(i, 0, 15, i + 1);
    text += "\n" + std::to_string(i + 1) + "|";
  }
  auto file = OpenXlsBytes(OneSheet(records + Window2()));
  EXPECT_EQ(U8(WorkbookText(*file)), text);
  const TCellList& cells = file->Workbook().Sheets().GetItem(0).Cells();
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i) {
    const TRowRecord* record = cells.GetRowList(i).RowRecord();
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(cells.RowHeight(i, false), rows[i].height) << i;
    EXPECT_EQ(cells.RowHeight(i, true), rows[i].shownHeight) << i;
    EXPECT_EQ(record->Flags & RowFlag::OutlineMask, rows[i].outline) << i;
    if (i > 0) {
      EXPECT_EQ(record == cells.GetRowList(i - 1).RowRecord(), rows[i].holdsAbove) << i;
    }
  }
  // Row 7's format shows in its empty cells; row 8 has none.
  EXPECT_EQ(file->EffectiveCellFormat(1, 7, 3).Format, u"0.0%");
  EXPECT_NE(file->EffectiveCellFormat(1, 8, 3).Format, u"0.0%");
}

TEST(Biff8Loader, FormulaJoins) {
  // Shared formula: the SHRFMLA after the first follower serves the next too.
  std::string shrfmla = Record(0x04BC, U16Le(0) + U16Le(1) + std::string(1, '\0') + std::string(1, '\0') +
                                           std::string(2, '\0') + U16Le(3) + std::string("\x1E\x05\x00", 3));
  std::string exp = std::string("\x01", 1) + U16Le(0) + U16Le(0);  // tExp to A1
  std::string array = Record(0x0221, U16Le(0) + U16Le(0) + std::string("\x02\x02", 2) + U16Le(0) + U32Le(0) +
                                         U16Le(3) + std::string("\x1E\x02\x00", 3));
  std::string records = FormulaNumber(0, 0, 15, 5, exp) + shrfmla + FormulaNumber(1, 0, 15, 6, exp) +
                        FormulaNumber(0, 2, 15, 7) + array + FormulaString(2, 0, 15) + Number(3, 0, 15, 1) +
                        StringRecord(u"joined later");
  auto file = OpenXlsBytes(OneSheet(records));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|7|\n6|\njoined later|\n1|");
}

// Tokens of 1+1+...+1 with this many terms: 4 bytes a term.
std::string SumOfOnes(int terms) {
  const std::string one = std::string("\x1E", 1) + U16Le(1);
  std::string tokens = one;
  for (int i = 1; i < terms; ++i) tokens += one + "\x03";
  return tokens;
}

// The formula record of a loaded cell (0-based), or null.
const TFormulaRecord* FormulaAt(TXlsFile& file, int32_t sheet, int32_t row, int32_t column) {
  const TCellAndRowRecordList& list = file.Workbook().Sheets().GetItem(sheet).Cells().GetRowList(row);
  int32_t index = 0;
  return list.FindColumn(column, index) ? list.Cells()[index].FormulaRecord() : nullptr;
}

// Kept BIFF8 bytes equal to these, told by size and first difference
// rather than by printing kilobytes.
::testing::AssertionResult HoldsBytes(const TFormulaTokens& tokens, const std::string& expected) {
  const TBytes* bytes = tokens.Biff8Bytes();
  if (!bytes) return ::testing::AssertionFailure() << "no BIFF8 bytes";
  if (bytes->size() != expected.size())
    return ::testing::AssertionFailure() << bytes->size() << " bytes, not " << expected.size();
  for (size_t i = 0; i < expected.size(); ++i)
    if ((*bytes)[i] != static_cast<uint8_t>(expected[i])) return ::testing::AssertionFailure() << "differs at " << i;
  return ::testing::AssertionSuccess();
}

// A formula too long for one record (a sum of 2,100 terms) is written as a
// FORMULA record of 8,224 bytes whose tokens go on in CONTINUE records: the
// cell shows its cached result, the cells around it stay, and the formula
// keeps its tokens and their additional data joined in order.
TEST(Biff8Loader, FormulaTokensGoOnInContinueRecords) {
  const std::string sum = SumOfOnes(2100);
  ASSERT_GT(22 + sum.size(), 8224u);
  // Tokens that fill the FORMULA record, their additional data (an array
  // constant of one column and 33 numbers) all in the CONTINUE.
  const std::string filled = SumOfOnes(2048) + std::string("\x60", 1) + std::string(7, '\0') + "\x15\x15\x15";
  ASSERT_EQ(22 + filled.size(), 8224u);
  std::string extra = std::string(1, '\0') + U16Le(32);
  for (int i = 0; i < 33; ++i) extra += std::string("\x01", 1) + std::string(8, '\x07');
  ASSERT_EQ(extra.size(), 300u);
  std::string filledWithExtra = FormulaNumber(0, 2, 15, 2050, filled + extra);
  filledWithExtra.replace(4 + 20, 2, U16Le(static_cast<uint16_t>(filled.size())));
  // Empty CONTINUE records between the two pieces add no bytes.
  std::string withEmpties = Continued(FormulaNumber(0, 2, 15, 2100, sum));
  std::string empties;
  for (int i = 0; i < 1000; ++i) empties += Record(0x003C, "");
  withEmpties.insert(4 + 8224, empties);
  struct Case {
    const char* what;
    std::string formula;  // at C1, followed by A2
    std::string shown, bytes;
    size_t tokenLength;
  } cases[] = {
      {"a number result, one CONTINUE", Continued(FormulaNumber(0, 2, 15, 2100, sum)), "2100", sum, sum.size()},
      {"a text result in a STRING after the chain",
       Continued(FormulaString(0, 2, 15, sum)) + StringRecord(u"long sum"), "long sum", sum, sum.size()},
      {"many small CONTINUE records", Continued(FormulaNumber(0, 2, 15, 2100, sum), 100), "2100", sum, sum.size()},
      {"empty CONTINUE records between the pieces", withEmpties, "2100", sum, sum.size()},
      {"only the additional data in the CONTINUE", Continued(filledWithExtra), "2050", filled + extra, filled.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string records = Number(0, 0, 15, 5) + Number(0, 1, 15, 10) + c.formula + Label(1, 0, 15, u"after");
    std::unique_ptr<TXlsFile> file;
    EXPECT_NO_THROW(file = OpenXlsBytes(OneSheet(records)));
    if (!file) continue;
    EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|10|" + c.shown + "|\nafter|");
    const TFormulaRecord* formula = FormulaAt(*file, 0, 0, 2);
    EXPECT_NE(formula, nullptr);
    if (!formula) continue;
    EXPECT_TRUE(HoldsBytes(formula->Tokens(), c.bytes));
    EXPECT_EQ(formula->Tokens().Biff8TokenLength(), c.tokenLength);
  }
}

// A formula keeps its tokens and the additional data they ask for (array
// constants, a memory token's areas), wherever the record and its chain put
// them, and nothing after them: not the rest of its record, nor a chain of
// any length it does not need.
TEST(Biff8Loader, FormulaKeepsOnlyWhatItsTokensAskFor) {
  const std::string three = std::string("\x1E\x03\x00", 3);  // 3
  // An array constant {7, "ab"}: columns - 1, rows - 1, a number, a text.
  const std::string array = std::string("\x40", 1) + std::string(7, '\0');
  const std::string constant = std::string(1, '\x01') + U16Le(0) + std::string("\x01", 1) + F64Le(7) +
                               std::string("\x02", 1) + U16Le(2) + std::string(1, '\0') + "ab";
  // A string token, a choose with its two offsets and a memory token before
  // an array: only the memory token's areas and the array's constant follow.
  const std::string mixed = std::string("\x17\x02\x01", 3) + std::string("h\0i\0", 4) +
                            std::string("\x19\x04\x01\x00", 4) + std::string(4, '\0') + std::string("\x26", 1) +
                            std::string(6, '\0') + std::string("\x20", 1) + std::string(7, '\0');
  const std::string mixedExtra = U16Le(1) + std::string(8, '\x05') + std::string(1, '\0') + U16Le(0) +
                                 std::string("\x04", 1) + std::string(8, '\0');
  const std::string junk(100, '\x07');
  auto formula = [](const std::string& tokens, size_t tokenLength) {
    std::string r = FormulaNumber(0, 2, 15, 3, tokens);
    r.replace(4 + 20, 2, U16Le(static_cast<uint16_t>(tokenLength)));
    return r;
  };
  std::string longChain;
  for (int i = 0; i < 100; ++i) longChain += Record(0x003C, std::string(8224, '\x09'));
  struct Case {
    const char* what;
    std::string formula;  // at C1, followed by A2
    std::string bytes;
  } cases[] = {
      {"three token bytes before 100 full CONTINUE records", formula(three, 3) + longChain, three},
      {"bytes after the tokens in the record", formula(three + junk, 3), three},
      {"an array constant split over the record and a CONTINUE, bytes after it",
       Continued(formula(three + array + constant + junk, 11), 22 + 11 + 5), three + array + constant},
      {"a memory token's areas and an array constant after other tokens", formula(mixed + mixedExtra + junk, mixed.size()),
       mixed + mixedExtra},
      {"a token the walk does not know ends it", formula(std::string("\x18\x01", 2) + array + constant, 10),
       std::string("\x18\x01", 2) + array},
      {"an array constant cut short by the chain's end", formula(three + array + constant.substr(0, 6), 11),
       three + array + constant.substr(0, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string records = Number(0, 0, 15, 5) + c.formula + Label(1, 0, 15, u"after");
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(OneSheet(records)));
    EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|3|\nafter|");
    const TFormulaRecord* f = FormulaAt(*file, 0, 0, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(HoldsBytes(f->Tokens(), c.bytes));
  }
  // A SHRFMLA and an ARRAY before a chain they do not need keep their tokens.
  auto exp = [](uint16_t column) { return std::string("\x01", 1) + U16Le(0) + U16Le(column); };
  const std::string shrfmla = Record(0x04BC, U16Le(0) + U16Le(1) + std::string(4, '\0') + U16Le(3) + three);
  const std::string arrayRecord = Record(0x0221, U16Le(0) + U16Le(1) + "\x02\x02" + U16Le(0) + U32Le(0) + U16Le(3) + three);
  const std::string records = FormulaNumber(0, 0, 15, 5, exp(0)) + shrfmla + longChain + FormulaNumber(0, 2, 15, 7, exp(2)) +
                              arrayRecord + longChain + FormulaNumber(1, 0, 15, 6, exp(0)) +
                              FormulaNumber(1, 2, 15, 8, exp(2));
  std::unique_ptr<TXlsFile> file;
  ASSERT_NO_THROW(file = OpenXlsBytes(OneSheet(records)));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|7|\n6|8|");
  const TFormulaRecord* shared = FormulaAt(*file, 0, 1, 0);
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(HoldsBytes(shared->Tokens(), three));
  const TFormulaRecord* master = FormulaAt(*file, 0, 0, 2);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(master->ArrayRecord(), nullptr);
  EXPECT_TRUE(HoldsBytes(master->ArrayRecord()->Tokens, three));
}

// A shared formula's SHRFMLA and an array formula's ARRAY too long for one
// record go on in CONTINUE records the same way: the cells show their cached
// results, and the formulas hold the joined tokens.
TEST(Biff8Loader, SharedAndArrayTokensGoOnInContinueRecords) {
  const std::string sum = SumOfOnes(2100);
  const std::string length = U16Le(static_cast<uint16_t>(sum.size()));
  auto exp = [](uint16_t column) { return std::string("\x01", 1) + U16Le(0) + U16Le(column); };  // tExp to row 1
  const std::string shrfmla = Record(0x04BC, U16Le(0) + U16Le(1) + std::string(4, '\0') + length + sum);
  const std::string array = Record(0x0221, U16Le(0) + U16Le(1) + "\x02\x02" + U16Le(0) + U32Le(0) + length + sum);
  const std::string records = FormulaNumber(0, 0, 15, 5, exp(0)) + Continued(shrfmla) +
                              FormulaNumber(0, 2, 15, 7, exp(2)) + Continued(array) + FormulaNumber(1, 0, 15, 6, exp(0)) +
                              FormulaNumber(1, 2, 15, 8, exp(2)) + Number(2, 0, 15, 1);
  std::unique_ptr<TXlsFile> file;
  ASSERT_NO_THROW(file = OpenXlsBytes(OneSheet(records)));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|7|\n6|8|\n1|");
  for (int32_t row : {0, 1}) {
    const TFormulaRecord* shared = FormulaAt(*file, 0, row, 0);
    ASSERT_NE(shared, nullptr) << row;
    EXPECT_TRUE(HoldsBytes(shared->Tokens(), sum)) << row;
  }
  const TFormulaRecord* master = FormulaAt(*file, 0, 0, 2);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(master->ArrayRecord(), nullptr);
  EXPECT_TRUE(HoldsBytes(master->ArrayRecord()->Tokens, sum));
  EXPECT_EQ(master->ArrayRecord()->Tokens.Biff8TokenLength(), sum.size());
}

TEST(Biff8Loader, EmptyStringResultInAnEightByteStringRecord) {
  // Count 0, then rich or phonetic flags whose fields the 8 bytes cannot
  // hold: the formula's result is the empty string, the rest of the sheet
  // is read.
  for (const std::string& flags : {std::string("\x0C\0\0\0\0\0", 6), std::string("\x04\xFF\xFF\xFF\xFF\0", 6)}) {
    std::string records = FormulaString(0, 0, 15) + Record(0x0207, U16Le(0) + flags) + Number(0, 1, 15, 2) +
                          FormulaString(1, 0, 15) + StringRecord(u"next");
    std::unique_ptr<TXlsFile> file;
    ASSERT_NO_THROW(file = OpenXlsBytes(OneSheet(records))) << int(flags[0]);
    EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n2|\nnext|") << int(flags[0]);
    EXPECT_EQ(file->RowCellCount(1), 2) << int(flags[0]);
  }
}

TEST(Biff8Loader, JoinChecksAndRefusedRecords) {
  std::string hlink = Record(0x01B8, std::string(32, '\0'));
  std::string tooltip = Record(0x0800, std::string(10, '\0'));
  struct Case {
    const char* what;
    std::string sheetRecords;
    std::string extraGlobals;
    int code;
  } cases[] = {
      {"STRING first in a sheet", StringRecord(u"x"), "", 4},
      {"ARRAY without formula", Record(0x0221, std::string(14, '\0')), "", 4},
      {"TABLE without formula", Record(0x0236, std::string(16, '\0')), "", 4},
      {"SHRFMLA without formula", Record(0x04BC, std::string(13, '\0')), "", 4},
      {"SHRFMLA after a plain formula", FormulaNumber(0, 0, 15, 1) + Record(0x04BC, std::string(13, '\0')), "", 4},
      {"tooltip not after its link", hlink + Window2() + tooltip, "", 4},
      {"CF before CONDFMT", Record(0x01B1, std::string(12, '\0')), "", 33},
      {"CHART in a worksheet", Record(0x1002, std::string(16, '\0')), "", 4},
      {"CONTINUE first in a section", Record(0x003C, "abc"), "", 4},
      {"OBJ without drawing", Record(0x005D, std::string(20, '\0')), "", 4},
      {"cell record in the globals", "", Number(0, 0, 15, 1), 4},
      {"ROW in the globals", "", Record(0x0208, std::string(16, '\0')), 4},
      {"formula tokens past the data", Record(0x0006, std::string(20, '\0') + U16Le(50) + "\x1E\x01"), "", 4},
      {"formula tokens past their CONTINUE chain",
       Record(0x0006, std::string(20, '\0') + U16Le(9000) + std::string(8202, '\x1E')) +
           Record(0x003C, std::string(700, '\x1E')) + Record(0x003C, ""),
       "", 4},
      {"shared tokens past their CONTINUE chain",
       FormulaNumber(0, 0, 15, 1, std::string("\x01\0\0\0\0", 5)) +
           Record(0x04BC, std::string(8, '\0') + U16Le(200) + std::string(100, '\x1E')) +
           Record(0x003C, std::string(50, '\x1E')),
       "", 4},
      {"array tokens past their CONTINUE chain",
       FormulaNumber(0, 0, 15, 1) + Record(0x0221, std::string(12, '\0') + U16Le(200) + std::string(100, '\x1E')) +
           Record(0x003C, std::string(50, '\x1E')),
       "", 4},
      {"LABELSST index at the count (the cell left empty)", LabelSst(0, 0, 15, 2), "", -1},
      {"cell record with a cut address", Record(0x0203, "\0\0\0", 3), "", 4},
      {"record size past the limit", Record(0x0203, std::string(14, '\0'), 8234), "", 4},
      {"cell beyond the last row", Number(0, 0, 15, 1) + Record(0x00BD, std::string(4, '\0')), "", -1},
  };
  for (const Case& c : cases) {
    std::string bytes = XlsFile(BuildWorkbook(Globals() + c.extraGlobals, {{u"Data", c.sheetRecords}}, Sst({u"a", u"b"})));
    if (c.code < 0) {
      EXPECT_NO_THROW(OpenXlsBytes(bytes)) << c.what;
      continue;
    }
    EXPECT_EQ(XlsCode([&] { OpenXlsBytes(bytes); }), c.code) << c.what;
  }
  // A tooltip right after its link is accepted.
  EXPECT_NO_THROW(OpenXlsBytes(OneSheet(hlink + tooltip)));
}

TEST(Biff8Loader, CellOverTheLastFormulaDropsTheJoin) {
  // The NUMBER frees the formula it replaces; the STRING must not reach it.
  std::string records = FormulaString(0, 0, 15) + Number(0, 0, 15, 1) + StringRecord(u"late");
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(OneSheet(records)); }), 4);
}

TEST(Biff8Loader, StreamEnds) {
  std::string full = BuildWorkbook(Globals(), {{u"Data", Number(0, 0, 15, 1) + Number(1, 0, 15, 2)}}, Sst({u"a"}));
  // Cut inside the last record: the stream's error.
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(full.substr(0, full.size() - 10))); }), 13);
  // Three stray bytes after the last EOF end the stream quietly.
  auto file = OpenXlsBytes(XlsFile(full + "xyz"));
  EXPECT_EQ(CellText(*file, 1, 2, 1), u"2");
  // So does a record after it whose length runs past the stream's end,
  // whatever its id: the EOF is not joined with a following CONTINUE.
  for (const uint16_t id : {uint16_t{0x0225}, uint16_t{0x003C}, uint16_t{0x0812}}) {
    auto overrun = OpenXlsBytes(XlsFile(full + Record(id, "ab", 200)));
    EXPECT_EQ(CellText(*overrun, 1, 2, 1), u"2") << id;
  }
  // A sheet whose EOF is missing at the stream's end still loads.
  std::string noEof = full.substr(0, full.size() - 4);
  auto open = OpenXlsBytes(XlsFile(noEof));
  EXPECT_EQ(CellText(*open, 1, 2, 1), u"2");
}

TEST(Biff8Loader, DrawingsAndChartsAreKeptWhole) {
  std::string drawing = Record(0x00EC, std::string(30, 'd'));
  std::string obj = Record(0x005D, std::string(26, 'o'));
  std::string txo = Record(0x01B6, std::string(18, 't')) + Record(0x003C, std::string(10, 'c'));
  // An embedded chart whose substream holds cached values that are no cells.
  std::string chart = Bof(0x20) + Record(0x1065, U16Le(1)) + Number(0, 0, 15, 99) + Eof();
  std::string records = Number(0, 0, 15, 1) + drawing + obj + drawing + txo + drawing + obj + chart +
                        Record(0x001C, U16Le(0) + U16Le(0) + std::string(8, '\0')) + Number(1, 0, 15, 2);
  auto file = OpenXlsBytes(OneSheet(records));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n1|\n2|");

  // A chart sheet holds no cells, whatever its series cache says.
  std::string chartSheet = Record(0x1002, std::string(16, '\0')) + Record(0x1033, "") +
                           Record(0x1065, U16Le(2)) + Number(0, 0, 15, 77) + Label(1, 0, 15, u"cached") +
                           Bof(0x20) + Eof() + Record(0x1034, "") + Window2();
  std::string bytes = XlsFile(BuildWorkbook(Globals(), {{u"Data", Number(0, 0, 15, 5)}, {u"Chart", chartSheet, 0x20, 2}}, Sst({u"a"})));
  auto withChart = OpenXlsBytes(bytes);
  EXPECT_EQ(withChart->SheetTotal(), 2);
  EXPECT_EQ(U8(WorkbookText(*withChart)), "[Data]\n5|[Chart]");
}

TEST(Biff8Loader, DrawingContinuedAfterAnEmbeddedChart) {
  // A sheet's drawing that did not fit before its chart goes on after the
  // chart's EOF as CONTINUE records, followed by more objects and text boxes.
  std::string drawing = Record(0x00EC, std::string(8224, 'd'));
  std::string chartObj = Record(0x005D, std::string(26, 'o'));
  std::string chart = Bof(0x20) + Record(0x1065, U16Le(1)) + Number(0, 0, 15, 99) + Eof();
  std::string rest = Record(0x003C, std::string(8224, 'c')) + Record(0x003C, std::string(600, 'c'));
  std::string textBox = Record(0x005D, std::string(26, 'o')) + Record(0x003C, std::string(40, 'c')) +
                        Record(0x01B6, std::string(18, 't')) + Record(0x003C, std::string(10, 'x')) +
                        Record(0x003C, std::string(16, 'r'));
  std::string records = LabelSst(0, 0, 15, 0) + drawing + chartObj + chart + rest + textBox + rest + textBox +
                        chartObj + chart + LabelSst(1, 0, 15, 1) + Window2();
  auto file = OpenXlsBytes(OneSheet(records));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\nshared one|\nshared two|");

  // Without a drawing before them in the same sheet they are still refused.
  struct Case {
    const char* what;
    std::string first, second;
  } refused[] = {
      {"CONTINUE before the sheet's drawing", Record(0x003C, "abc") + drawing, ""},
      {"OBJ before the sheet's drawing", chartObj + drawing, ""},
      {"OBJ in a sheet after a sheet with a drawing", drawing + chartObj, Record(0x005D, std::string(26, 'o'))},
      {"CONTINUE in a sheet after a sheet with a drawing", drawing, Record(0x003C, "abc")},
  };
  for (const Case& c : refused) {
    std::vector<SheetSpec> sheets{{u"One", c.first}};
    if (!c.second.empty()) sheets.push_back({u"Two", c.second});
    EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(BuildWorkbook(Globals(), sheets, Sst({u"a"})))); }), 4) << c.what;
  }
}

// Records kept whole cost their bytes: a chart sheet of thousands of empty
// records keeps them in one buffer, not as an object each.
TEST(Biff8Loader, KeptRecordsShareOneBuffer) {
  constexpr size_t kRecords = 5000;
  std::string chartSheet = Record(0x1002, std::string(16, '\0'));
  for (size_t i = 0; i < kRecords; ++i) chartSheet += Record(i % 2 == 0 ? 0x1033 : 0x1034, "");
  auto file = OpenXlsBytes(
      XlsFile(BuildWorkbook(Globals(), {{u"Data", Number(0, 0, 15, 5)}, {u"Chart", chartSheet, 0x20, 2}}, Sst({u"a"}))));
  EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\n5|[Chart]");
  const TSheet& chart = file->Workbook().Sheets().GetItem(1);
  EXPECT_EQ(chart.FutureStorageCount(), kRecords + 1);
  EXPECT_EQ(chart.KeptObjectCount(), 0u);
  EXPECT_EQ(chart.KeptRawBytes().size(), 4 * kRecords + 20);
}

TEST(Biff8Loader, EncryptedWorkbooks) {
  std::string plain = BuildWorkbook(Globals(), {{u"Data", LabelSst(0, 0, 15, 1) + Number(0, 1, 15, 3.25) +
                                                             Label(1, 0, 15, u"secret label")}},
                                    Sst({u"zero", u"hidden words"}));
  for (std::u16string_view word : {kPublishedDefaultPassword, kLegacyDefaultPassword}) {
    for (bool rc4 : {false, true}) {
      std::string bytes = XlsFile(rc4 ? EncryptRc4(plain, word) : EncryptXor(plain, word));
      auto file = OpenXlsBytes(bytes);
      EXPECT_EQ(U8(WorkbookText(*file)), "[Data]\nhidden words|3.25|\nsecret label|") << rc4 << U8(std::u16string(word));
      EXPECT_EQ(file->Workbook().OpeningPassword(), word);
    }
  }
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(EncryptRc4(plain, u"other"))); }), 52);
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(EncryptXor(plain, u"other"))); }), 52);
}

TEST(Biff8Loader, BookStreamAndDetection) {
  std::string stream = BuildWorkbook(Globals(), {{u"Data", Number(0, 0, 15, 8)}}, Sst({u"a"}));
  auto book = OpenXlsBytes(XlsFile(stream, u"Book"));
  EXPECT_EQ(CellText(*book, 1, 1, 1), u"8");
  // A compound file without a workbook stream, and text, are no workbooks.
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(XlsFile(stream, u"WordDocument")); }), 65);
  EXPECT_EQ(XlsCode([&] { OpenXlsBytes(std::string(600, 'x')); }), 65);
  // A BIFF5 Book stream goes to the BIFF5/7 loader: this one declares no
  // sheet, so there is none to show.
  std::string biff5 = Bof(0x0005, 0x0500) + Eof();
  EXPECT_THROW(OpenXlsBytes(XlsFile(biff5, u"Book")), EArgumentOutOfRangeError);
}

TEST(Biff8Loader, OwnWorkbookStreamBeforeAnEmbeddedOne) {
  // A BIFF5 "Book" under the root and an embedded workbook object: a storage
  // holding its own BIFF8 "Workbook".
  const std::string own = BuildBook5(0, {{0, "Arial"}}, {{0, 0}}, "", {{"Own", Label5(0, 0, 15, "text A")}});
  const std::string embedded = BuildWorkbook(Globals(), {{u"Embedded", Label(0, 0, 15, u"text B")}}, Sst({u"a"}));
  auto nested = [](std::vector<CfbEntry> entries) {
    // The writer makes every entry a root child; the last one moves under
    // the storage before it.
    CfbLayout layout;
    std::string bytes = BuildCfb(entries, {}, &layout);
    const uint32_t storage = static_cast<uint32_t>(entries.size() - 1);
    PutU32(bytes, layout.DirEntryOffset(storage) + kDirRight, 0xFFFFFFFF);
    PutU32(bytes, layout.DirEntryOffset(storage) + kDirChild, storage + 1);
    return bytes;
  };
  auto own5 = OpenXlsBytes(nested({{u"Book", own, 2}, {u"MBD00000001", "", 1}, {u"Workbook", embedded, 2}}));
  EXPECT_EQ(U8(WorkbookText(*own5)), "[Own]\ntext A|");
  // A root "Workbook" comes before a root "Book".
  auto own8 = OpenXlsBytes(BuildCfb({{u"Book", own, 2}, {u"Workbook", embedded, 2}}));
  EXPECT_EQ(U8(WorkbookText(*own8)), "[Embedded]\ntext B|");
  // With neither under the root, the whole tree is searched.
  auto deep = OpenXlsBytes(nested({{u"Other", "x", 2}, {u"MBD00000001", "", 1}, {u"Workbook", embedded, 2}}));
  EXPECT_EQ(U8(WorkbookText(*deep)), "[Embedded]\ntext B|");
}

TEST(Biff8Loader, CancelStopsTheLoad) {
  std::string records;
  for (int r = 0; r < 9000; ++r) records += Number(static_cast<uint16_t>(r), 0, 15, r);
  std::string bytes = OneSheet(records);
  struct Stop {};
  int checks = 0;
  EXPECT_THROW(OpenXlsBytes(bytes, [&] {
                 if (++checks == 1) throw Stop{};
               }),
               Stop);
}

TEST(Biff8Loader, XFChecksumMatchesTheXFCRCRecord) {
  // The checksum of no data is 0; of one byte, the table entry.
  EXPECT_EQ(TBinRecordLoader::XFChecksumStep(0, {}), 0u);
  const uint8_t one[1] = {1};
  EXPECT_EQ(TBinRecordLoader::XFChecksumStep(0, one), 0xAFu);
}

}  // namespace
}  // namespace kestrane
