/*
 * Drives the workbook loader with scripted record sequences built by the model builder's helpers,
 * then checks what the loaded sheets and globals hold. A globals section declares the sheets, and
 * each later BOF-to-EOF section fills the next declared sheet, with the sheet kind taken from the
 * section's BOF type. Other tests cover records that are refused, skipped or kept raw, and the
 * defaults a globals section gets when it lacks records. The file also covers ROW record decoding
 * and a load through a pocket loader factory.
 */
#include <gtest/gtest.h>

#include "spreadsheet/model/model_builder.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

TEST(WorkbookLoad, SectionsBecomeSheetsInStreamOrder) {
  // Three sheets are declared, so the three sections after the globals become sheets 0 to 2, in
  // stream order.
  std::vector<TRec> r = {Bof(0x0005), BoundSheet(u"A"), BoundSheet(u"B"), BoundSheet(u"C"), Eof(),
                         Bof(0x0010), Number(0, 0, 0, 1), Eof(),
                         Bof(0x0010), Eof(),
                         Bof(0x0020), TRec{0x1001, {0, 0}, {}}, Eof(),
                         TRec{0x1234, {1, 2, 3}, {}}};  // never read: three sheets are declared
  TXlsFile file;
  LoadScript(file, r);
  const TSheetList& sheets = file.Workbook().Sheets();
  ASSERT_EQ(sheets.Count(), 3);
  EXPECT_EQ(sheets.GetItem(0).SheetKind(), TSheetKind::Worksheet);
  EXPECT_EQ(sheets.GetItem(1).SheetKind(), TSheetKind::Worksheet);
  // A section of type 0x0020 becomes a chart.
  EXPECT_EQ(sheets.GetItem(2).SheetKind(), TSheetKind::Chart);
  EXPECT_TRUE(file.Workbook().Loaded());
}

TEST(WorkbookLoad, OtherSectionKinds) {
  TXlsFile file;
  // The section of type 0x0006 holds a nested section before its own EOF.
  LoadScript(file, {Bof(0x0005), BoundSheet(u"M"), BoundSheet(u"V"), Eof(), Bof(0x0040), Eof(), Bof(0x0006),
                    Bof(0x0010), Eof(), TRec{0x1002, {}, {}}, Eof()});
  const TSheetList& sheets = file.Workbook().Sheets();
  ASSERT_EQ(sheets.Count(), 2);
  // Type 0x0040 gives a macro sheet and 0x0006 an unsupported one.
  EXPECT_EQ(sheets.GetItem(0).SheetKind(), TSheetKind::Macro);
  EXPECT_EQ(sheets.GetItem(1).SheetKind(), TSheetKind::Unsupported);
  // The nested section and the records after it are kept raw.
  EXPECT_EQ(sheets.GetItem(1).FutureStorageCount(), 4u);
  // Nothing in the raw records becomes row entries.
  EXPECT_EQ(sheets.GetItem(1).Cells().RowEntryCount(), 0);
}

TEST(WorkbookLoad, StrayRecordBetweenSectionsIsRefusedAndEofSkipped) {
  TXlsFile bad;
  try {
    // A cell record between the globals EOF and the next BOF fails with code 4.
    LoadScript(bad, {Bof(0x0005), BoundSheet(u"A"), Eof(), Number(0, 0, 0, 1), Bof(0x0010), Eof()});
    FAIL();
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
  }
  TXlsFile good;
  // A second EOF in that gap is passed over, and the one section still loads.
  LoadScript(good, {Bof(0x0005), BoundSheet(u"A"), Eof(), Eof(), Bof(0x0010), Eof()});
  EXPECT_EQ(good.Workbook().Sheets().Count(), 1);
  // An EOF takes no continuation; one after it, between sections, is passed over.
  TXlsFile continued;
  LoadScript(continued, {Bof(0x0005), BoundSheet(u"A"), Eof(), TRec{0x003C, {1, 2}, {}}, Bof(0x0010), Eof()});
  EXPECT_EQ(continued.Workbook().Sheets().Count(), 1);
  TXlsFile zero;
  // Two sheets are declared, yet only one is loaded: the declared count does not force a second
  // sheet.
  LoadScript(zero, {Bof(0x0005), BoundSheet(u"A"), BoundSheet(u"B"), Eof(), Bof(0x0010), Eof(), TRec{0, {}, {}},
                    Bof(0x0010), Eof()});
  EXPECT_EQ(zero.Workbook().Sheets().Count(), 1);  // id 0 ends the loop
}

TEST(WorkbookLoad, GlobalsDefaults) {
  TXlsFile file;
  // A book with no globals records still gets one window with tab 0 active, and one cell XF, one
  // style XF and one font.
  LoadScript(file, Book({{u"S", {}}}));
  const TWorkbookGlobals& g = file.Workbook().Globals();
  EXPECT_EQ(g.Window1Count(), 1);
  EXPECT_EQ(g.WindowActiveTab(0), 0);
  EXPECT_EQ(g.Formats().CellXFs.Count(), 1);
  EXPECT_EQ(g.Formats().StyleXFs.Count(), 1);
  EXPECT_EQ(g.Formats().Fonts.Count(), 1);
  EXPECT_FALSE(file.PrecisionAsDisplayed());
  EXPECT_FALSE(file.Uses1904Dates());
  TXlsFile other;
  // Date1904 and a 0x000E record of two zero bytes turn on the two flags that are off by default.
  LoadScript(other, Book({{u"S", {}}}, {Date1904(), TRec{0x000E, {0, 0}, {}}}));
  EXPECT_TRUE(other.Uses1904Dates());
  EXPECT_TRUE(other.PrecisionAsDisplayed());
}

TEST(WorkbookLoad, ShortWindowAndRowRecordsAreRefused) {
  // Each script holds one globals or sheet record cut to the byte length shown, and every one must
  // be refused.
  std::vector<std::vector<TRec>> bad = {
      Book({{u"S", {}}}, {TRec{0x003D, TBytes(15, 0), {}}}),
      Book({{u"S", {TRec{0x0208, TBytes(15, 0), {}}}}}),
      Book({{u"S", {TRec{0x00A1, TBytes(11, 0), {}}}}}),
      Book({{u"S", {TRec{0x0225, TBytes(3, 0), {}}}}}),
      Book({{u"S", {TRec{0x023E, TBytes(14, 0), {}}}}}),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    TXlsFile file;
    // The index shows which script failed to throw.
    EXPECT_THROW(LoadScript(file, bad[i]), ESheetXlsAdapterException) << i;
  }
}

TEST(WorkbookLoad, WindowsAreMadeForWhatIsRead) {
  std::vector<TRec> globals;
  // All thousand WINDOW1 records are kept, with none dropped.
  for (int i = 0; i < 1000; ++i) globals.push_back(Window1(0));
  TXlsFile file;
  LoadScript(file, Book({{u"S", {}}, {u"T", {Window2(0x00B6), Window2(0x00A6)}}}, globals));
  EXPECT_EQ(file.Workbook().Globals().Window1Count(), 1000);
  // A sheet with no WINDOW2 record still gets one window.
  EXPECT_EQ(file.Workbook().Sheets().GetItem(0).WindowCount(), 1);
  const TSheet& t = file.Workbook().Sheets().GetItem(1);
  ASSERT_EQ(t.WindowCount(), 2);
  // The second window keeps the 0x10 bit as read: it is clear in 0x00A6, while 0x00B6 in the first
  // window has it set.
  EXPECT_EQ(t.WindowOptions(1) & 0x10, 0);
}

TEST(RowRecord, FromBiffData) {
  struct Case {
    uint16_t height;
    uint8_t flags;
    uint16_t xfWord;
    bool map;
    int32_t expectHeight, expectXF;
  } cases[] = {
      {0x8000, 0x00, 15, false, 285, 15}, {0x8000, 0x40, 15, false, 0, 15}, {0x40F0, 0, 15, false, 240, 15},
      {0x3FFF, 0, 15, false, 8190, 15},   {255, 0x40, 20, true, 255, 0},    {255, 0x40, 20, false, 255, 20},
  };
  TXFRecordList styles, cells;
  TBiff8XFMap map(styles, cells);
  for (const Case& c : cases) {
    auto r = TRowRecord::CreateFromBiff(Row(0, c.height, c.flags, c.xfWord).Data, c.map ? &map : nullptr);
    EXPECT_EQ(r->Height(), c.expectHeight);
    EXPECT_EQ(r->XFIndex, c.expectXF);
  }
  // Flags 0x80 with XF word 0x700F set thick top, thick bottom and phonetic.
  auto options = TRowRecord::CreateFromBiff(Row(0, 255, 0x80, 0x700F).Data, &map);
  EXPECT_TRUE(options->HasThickTop());
  EXPECT_TRUE(options->HasThickBottom());
  EXPECT_TRUE(options->HasPhonetic());
  // From these xlsx arguments the flags come out as 0x40, the XF as 0 and the height as 600.
  auto x = TRowRecord::CreateFromXlsx(7, false, 600, true, false, false, 0, false, false, false);
  EXPECT_EQ(x->Flags, 0x40);
  EXPECT_EQ(x->XF(), 0);
  EXPECT_EQ(x->Height(), 600);
}

TEST(PocketMove, ContentMovesIntoTheFileObjectsWorkbook) {
  TXlsFile file;
  // The factory is called with a globals object and a number and returns the loader, here a
  // scripted one of two sheets.
  bool loaded = file.RunPocketLoad([](TWorkbookGlobals&, int32_t) {
    return std::make_unique<ScriptedLoader>(Book({{u"P1", {Number(0, 0, 0, 5)}}, {u"P2", {Number(2, 1, 0, 6)}}}));
  });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(file.LoadedFormat(), TOpenFormat::Pocket);
  ASSERT_EQ(file.SheetTotal(), 2);
  // SelectSheet and the cell calls count from 1.
  file.SelectSheet(2);
  EXPECT_EQ(file.ActiveSheetTitle(), u"P2");
  // P2's cell sits in zero-based row 2, so the sheet has three row entries, and its column 1 is
  // read back as column 2.
  EXPECT_EQ(file.RowEntryCount(), 3);
  EXPECT_EQ(file.ActiveSheetCellText(3, 2).GetText(), u"6");
  file.SelectSheet(1);
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"5");

  TXlsFile notPocket;
  // A factory that returns null makes RunPocketLoad report false.
  EXPECT_FALSE(notPocket.RunPocketLoad([](TWorkbookGlobals&, int32_t) { return nullptr; }));
  EXPECT_EQ(notPocket.SheetTotal(), 1);  // the new empty workbook stays
}

}  // namespace
}  // namespace kestrane
