#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (its header is not always installed).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
}
#else
#include <malloc.h>
#endif

#include <atomic>

#include "spreadsheet/core/number_format_support.h"
#include "spreadsheet/model/model_builder.h"
#include "test_support.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

int32_t SheetErrOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESheetCoreException& e) {
    return e.ErrorCode();
  } catch (const ESheetXlsAdapterException& e) {
    return 1000 + e.ErrorCode();
  }
  return -1;
}

TEST(FileObject, NothingLoaded) {
  TXlsFile file;
  EXPECT_EQ(file.SheetTotal(), 0);
  EXPECT_EQ(file.ActiveSheetNumber(), 0);
  EXPECT_EQ(SheetErrOf([&] { file.RowEntryCount(); }), 2);
  EXPECT_EQ(SheetErrOf([&] { file.ActiveSheetTitle(); }), 2);
  EXPECT_EQ(SheetErrOf([&] { file.RowCellCount(1); }), 2);
  EXPECT_FALSE(file.HideZeroValues());
  EXPECT_EQ(file.PrintErrorsMode(), 0);
}

TEST(FileObject, RowsAndCellsOfASheet) {
  TXlsFile file;
  LoadScript(file, Book({{u"One", {}}, {u"Two", {}}, {u"Three", {Number(2, 1, 0, 1), Number(2, 4, 0, 2), Number(9, 0, 0, 3)}}}));
  EXPECT_EQ(file.SheetTotal(), 3);
  file.SelectSheet(3);
  EXPECT_EQ(file.ActiveSheetTitle(), u"Three");
  EXPECT_EQ(file.RowEntryCount(), 10);
  for (int32_t r : {1, 2, 4, 9, 11}) EXPECT_EQ(file.RowCellCount(r), 0) << r;
  EXPECT_EQ(file.RowCellCount(3), 2);
  EXPECT_EQ(file.RowCellColumn(3, 1), 5);
  EXPECT_EQ(file.ActiveSheetCellText(3, 1).GetText(), u"");
  EXPECT_EQ(file.ActiveSheetCellText(3, 2).GetText(), u"1");
  EXPECT_EQ(file.ActiveSheetCellText(3, 5).GetText(), u"2");
  EXPECT_EQ(SheetErrOf([&] { file.RowCellCount(0); }), 3);
  EXPECT_EQ(SheetErrOf([&] { file.RowCellCount(1048577); }), 3);
  EXPECT_EQ(SheetErrOf([&] { file.ActiveSheetCellText(1, 16385); }), 4);
  EXPECT_EQ(SheetErrOf([&] { file.SelectSheet(0); }), 5);
  EXPECT_EQ(SheetErrOf([&] { file.SelectSheet(4); }), 5);
  int32_t xf = 0;
  EXPECT_EQ(SheetErrOf([&] { file.SheetCellValue(4, 1, 1, xf); }), 1034);
  EXPECT_EQ(file.SheetCellValue(3, 10, 1, xf).AsNumber(), 3.0);
}

// The walk's text by a cell's place is the text found by its column.
TEST(FileObject, CellTextByPlace) {
  TXlsFile file;
  LoadScript(file, Book({{u"S", {Number(2, 1, 0, 1.5), Number(2, 4, 0, 2), Number(9, 0, 0, 3)}}}));
  file.SelectSheet(1);
  for (int32_t r : {3, 10})
    for (int32_t i = 0; i < file.RowCellCount(r); ++i)
      EXPECT_EQ(file.RowCellText(r, i).GetText(), file.ActiveSheetCellText(r, file.RowCellColumn(r, i)).GetText());
  EXPECT_EQ(file.RowCellText(3, 0).GetText(), u"1.5");
  EXPECT_THROW(file.RowCellText(11, 0), EArgumentOutOfRangeError);
  EXPECT_THROW(file.RowCellText(3, -1), EArgumentOutOfRangeError);
  EXPECT_EQ(SheetErrOf([&] { file.RowCellText(0, 0); }), 3);
}

// The walk's appended text is the cell's display text, for every kind of
// cell under codes that show a text as itself and codes that fill it in, on
// a sheet that shows zeros and one that hides them.
TEST(FileObject, AppendedCellTextIsTheDisplayText) {
  const std::vector<std::u16string> codes = {u"General",     u"@",         u"\"pre \"@",
                                             u"0.00;-0.00;0;[Red]\"t:\"@", u"0.00;@",    u"yyyy-mm-dd",
                                             u"# ?/?",       u"0.00E+00",  u"[<0]\"neg\";0.0"};
  std::vector<TRec> globals;
  for (size_t k = 0; k < codes.size(); ++k) {
    globals.push_back(Format(164 + static_cast<int32_t>(k), codes[k]));
    globals.push_back(CellXF(164 + static_cast<int32_t>(k)));
  }
  globals.push_back(Sst({u"plain 文本", u"", u"x"}));
  std::vector<TRec> cells;
  for (uint16_t k = 0; k <= codes.size(); ++k) {
    // XF k (0 the default; past the codes, beyond the list)
    const uint16_t xf = k;
    uint16_t c = 0;
    for (uint32_t s : {0u, 1u, 2u}) cells.push_back(LabelSst(k, c++, xf, s));
    for (double x : {0.0, 1.5, -2.25, 45000.5, 1e20}) cells.push_back(Number(k, c++, xf, x));
    for (uint32_t rk : {0u, 2u + (5u << 2), 1u + 2u + (314u << 2)}) cells.push_back(Rk(k, c++, xf, rk));
    cells.push_back(BoolErr(k, c++, xf, 1, 0));
    cells.push_back(BoolErr(k, c++, xf, 7, 1));
    cells.push_back(Blank(k, c++, xf));
    cells.push_back(FormulaNumber(k, c++, xf, 0));
    cells.push_back(FormulaNumber(k, c++, xf, -3.5));
    cells.push_back(FormulaSpecial(k, c++, xf, 0, 0));
    cells.push_back(StringRecord(u"abc"));
  }
  std::vector<TRec> hiding = cells;
  hiding.insert(hiding.begin(), Window2(0x00A6));
  TXlsFile file;
  LoadScript(file, Book({{u"Shows", cells}, {u"Hides", hiding}}, globals));
  for (int32_t sheet : {1, 2}) {
    file.SelectSheet(sheet);
    EXPECT_EQ(file.HideZeroValues(), sheet == 2);
    for (int32_t r = 1; r <= file.RowEntryCount(); ++r) {
      for (int32_t i = 0; i < file.RowCellCount(r); ++i) {
        const TRichString shown = file.RowCellText(r, i);
        std::u16string out = u"|前";
        const bool some = file.AppendRowCellText(r, i, out);
        EXPECT_EQ(out, u"|前" + shown.GetText()) << sheet << " " << r << " " << i;
        EXPECT_EQ(some, !shown.IsEmpty()) << sheet << " " << r << " " << i;
      }
    }
  }
  file.SelectSheet(1);
  std::u16string out;
  EXPECT_THROW(file.AppendRowCellText(file.RowEntryCount() + 1, 0, out), EArgumentOutOfRangeError);
  EXPECT_THROW(file.AppendRowCellText(1, -1, out), EArgumentOutOfRangeError);
  EXPECT_EQ(SheetErrOf([&] { file.AppendRowCellText(1, file.RowCellCount(1), out); }), 1038);
  EXPECT_EQ(SheetErrOf([&] { file.AppendRowCellText(0, 0, out); }), 3);
  EXPECT_EQ(out, u"");
}

// What a workbook's prepared formats hold (an entry per distinct code, the
// plans of codes met twice) is charged to its budget; past the budget the
// codes are read afresh for each cell and the text stays the same.
TEST(FileObject, PreparedFormatsAreChargedAndReadAfreshPastTheBudget) {
  std::vector<TRec> globals;
  std::vector<TRec> cells;
  for (int32_t k = 0; k < 40; ++k) {
    std::u16string code = u"\"" + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)) + u"\"";
    for (int i = 0; i < 100; ++i) code += u"_)";
    code += k % 2 ? u"0.00" : u"\\-";
    globals.push_back(Format(164 + k, code));
    globals.push_back(CellXF(164 + k));
    for (uint16_t row = 0; row < 3; ++row)
      cells.push_back(Number(static_cast<uint16_t>(k * 3 + row), 0, static_cast<uint16_t>(k + 1), row * 1.25 - 1));
  }
  auto walk = [](TXlsFile& file) {
    std::u16string text;
    file.SelectSheet(1);
    for (int32_t r = 1; r <= file.RowEntryCount(); ++r)
      for (int32_t i = 0; i < file.RowCellCount(r); ++i) file.AppendRowCellText(r, i, text);
    return text;
  };
  TXlsFile unlimited;
  LoadScript(unlimited, Book({{u"S", cells}}, globals));
  const int64_t loaded = unlimited.Budget().TableBytes();
  const std::u16string text = walk(unlimited);
  EXPECT_GT(unlimited.Budget().TableBytes(), loaded + 40 * 200);
  TSheetNumberFormat::UseCompiledCodes = false;
  TXlsFile parsed;
  LoadScript(parsed, Book({{u"S", cells}}, globals));
  EXPECT_EQ(walk(parsed), text);
  TSheetNumberFormat::UseCompiledCodes = true;
  EXPECT_GT(text.size(), 40u * 3 * 101);

  for (int64_t room : {int64_t{0}, int64_t{20000}}) {
    TXlsFile file;
    TWorkbookLimits limits;
    limits.TableBytes = loaded + room;
    file.SetBudgetLimits(limits);
    LoadScript(file, Book({{u"S", cells}}, globals));
    EXPECT_EQ(walk(file), text) << room;
    EXPECT_LE(file.Budget().TableBytes(), limits.TableBytes);
  }
}

// What the prepared formats keep for many distinct short codes, plans
// included, grows with the codes' length: a plan is bounded by its code's
// length, not by a fixed 16 KB (12,000 codes of 22 units once took the
// workbook far past its memory promise). Each code's plan is kept from
// its third cell, after other codes' cells: its fourth replays it.
TEST(FileObject, PlansOfShortCodesAreBoundedByTheirLength) {
  static const char16_t* const kShapes[] = {u"#,##0.00_);[Red](#,##0.00)", u"0.00 \"x\"", u"yyyy\"-\"m\"-\"d h:mm AM/PM",
                                            u"# ?/?;-# ?/?;\"z\"", u"[h]:mm:ss.00", u"0.0%;[Blue]-0.0%;@\"!\"",
                                            u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", u"mmm d, yyyy\\ \\-"};
  std::vector<TRec> globals;
  std::vector<TRec> cells;
  size_t units = 0;
  constexpr int32_t kCodes = 240;
  for (int32_t k = 0; k < kCodes; ++k) {
    const std::string id = std::to_string(k);
    const std::u16string code = u"\"" + std::u16string(id.begin(), id.end()) + u"\"" + kShapes[k % std::size(kShapes)];
    units += code.size();
    globals.push_back(Format(164 + k, code));
    globals.push_back(CellXF(164 + k));
  }
  // Codes in turn, each taking its sections in turn.
  for (uint16_t row = 0; row < 4; ++row)
    for (int32_t k = 0; k < kCodes; ++k)
      cells.push_back(Number(static_cast<uint16_t>(row * kCodes + k), 0, static_cast<uint16_t>(k + 1),
                             (k % 3) * 1250.75 - 1300));
  TXlsFile file;
  LoadScript(file, Book({{u"S", cells}}, globals));
  file.SelectSheet(1);
  const int64_t loaded = file.Budget().TableBytes();
  std::u16string text;
  uint64_t fourthCells = 0;
  for (int32_t r = 1; r <= file.RowEntryCount(); ++r)
    for (int32_t i = 0; i < file.RowCellCount(r); ++i) {
      const uint64_t before = nfsupport::SectionCharsRead();
      file.AppendRowCellText(r, i, text);
      if ((r - 1) / kCodes == 3) fourthCells += nfsupport::SectionCharsRead() - before;
    }
  const int64_t kept = file.Budget().TableBytes() - loaded;
  EXPECT_GT(kept, int64_t{kCodes} * 1000);
  EXPECT_LE(kept, static_cast<int64_t>(200 * units)) << kept / kCodes << " bytes a code of " << units / kCodes
                                                    << " units";
  EXPECT_LE(fourthCells, units / 4) << "fourth cells read their codes again";
}

// Many distinct codes, `cellsEach` number cells each, on their own XFs,
// taking each of their sections in turn; the codes' cells one after
// another, or in turn (each code's first cell, then each code's second...).
void CodesInCells(int32_t codes, uint16_t cellsEach, bool inTurn, std::vector<TRec>& globals, std::vector<TRec>& cells) {
  static const char16_t* const kShapes[] = {u"#,##0.00_);[Red](#,##0.00)", u"0.00 \"x\"", u"yyyy\"-\"m\"-\"d h:mm AM/PM",
                                            u"# ?/?;-# ?/?;\"z\"", u"[h]:mm:ss.00", u"mmm d, yyyy\\ \\-"};
  for (int32_t k = 0; k < codes; ++k) {
    const std::string id = std::to_string(k);
    globals.push_back(
        Format(164 + k, u"\"" + std::u16string(id.begin(), id.end()) + u"\"" + kShapes[k % std::size(kShapes)]));
    globals.push_back(CellXF(164 + k));
  }
  for (int32_t i = 0; i < codes * cellsEach; ++i) {
    const int32_t k = inTurn ? i % codes : i / cellsEach, c = inTurn ? i / codes : i % cellsEach;
    cells.push_back(Number(static_cast<uint16_t>(i), 0, static_cast<uint16_t>(k + 1), (c % 3) * 1250.75 - 1300));
  }
}

std::u16string WalkActiveSheet(TXlsFile& file, const std::function<void(const std::u16string&)>& afterCell = {}) {
  std::u16string text;
  file.SelectSheet(1);
  for (int32_t r = 1; r <= file.RowEntryCount(); ++r)
    for (int32_t i = 0; i < file.RowCellCount(r); ++i) {
      file.AppendRowCellText(r, i, text);
      if (afterCell) afterCell(text);
    }
  return text;
}

// The heap bytes in use as glibc holds them: each block with its 8-byte
// header, rounded up to 16 and at least 32, a large one in whole pages.
// Under AddressSanitizer its allocation hooks count them; otherwise
// glibc's own count.
#if defined(__SANITIZE_ADDRESS__)
std::atomic<int64_t> gHeapInUse{0};
int64_t GlibcBlock(size_t n) {
  if (n >= 128 * 1024) return static_cast<int64_t>((n + 16 + 4095) & ~size_t{4095});
  return static_cast<int64_t>(std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}));
}
void OnMalloc(const volatile void*, size_t n) { gHeapInUse += GlibcBlock(n); }
void OnFree(const volatile void* p) {
  gHeapInUse -= GlibcBlock(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}
int64_t HeapInUse() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed ? gHeapInUse.load() : 0;
}
#else
int64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}
#endif

// What a workbook keeps per distinct code, its prepared form and plan
// (readings, slots, scratch), is charged at no less than the heap holds
// for it, headers and rounding included: the memory promise is reckoned
// from the charge (plans charged at their own count took a workbook of
// 15,000 codes past its promise). Codes of many short or long runs, three
// cells each in turn, so that each keeps a plan.
TEST(FileObject, KeptBytesCoverWhatTheHeapHolds) {
  auto id = [](int32_t k) {
    const std::string s = std::to_string(k);
    return std::u16string(s.begin(), s.end());
  };
  const std::pair<const char*, std::function<std::u16string(int32_t)>> kCases[] = {
      {"short", [&](int32_t k) { return u"0.00 \"" + id(k) + u"\""; }},
      {"mixed", [&](int32_t k) {
         static const char16_t* const kShapes[] = {u"#,##0.00_);[Red](#,##0.00)", u"yyyy\"-\"m\"-\"d h:mm AM/PM",
                                                   u"# ?/?;-# ?/?;\"z\"", u"[h]:mm:ss.00", u"0.0%;[Blue]-0.0%;@\"!\""};
         return u"\"" + id(k) + u"\"" + kShapes[k % std::size(kShapes)];
       }},
      {"escapes", [&](int32_t k) {
         std::u16string code = u"\"" + id(k) + u"\"0";
         while (code.size() < 255) code += u"\\-";
         return code;
       }},
      {"date runs", [&](int32_t k) {
         std::u16string code = u"\"" + id(k) + u"\"yy";
         while (code.size() < 250) code += u".0";
         return code + u"q";
       }},
      {"letters between dots", [&](int32_t k) {
         std::u16string code = u"\"" + id(k) + u"\"yy";
         while (code.size() < 250) code += u"x.";
         return code + u"q";
       }},
  };
  HeapInUse();  // counting from here
  for (const auto& [name, codeOf] : kCases) {
    constexpr int32_t kCodes = 300;
    std::vector<TRec> globals, cells;
    for (int32_t k = 0; k < kCodes; ++k) {
      globals.push_back(Format(164 + k, codeOf(k)));
      globals.push_back(CellXF(164 + k));
    }
    for (int32_t i = 0; i < 3 * kCodes; ++i)
      cells.push_back(Number(static_cast<uint16_t>(i), 0, static_cast<uint16_t>(i % kCodes + 1),
                             (i / kCodes) * 1250.75 - 1300));
    // A first walk makes what the thread keeps for every workbook.
    TXlsFile first;
    LoadScript(first, Book({{u"S", cells}}, globals));
    WalkActiveSheet(first);
    TXlsFile file;
    LoadScript(file, Book({{u"S", cells}}, globals));
    file.SelectSheet(1);
    std::u16string text;
    text.reserve(1 << 22);
    file.AppendRowCellText(1, 0, text);  // the file's slots for prepared codes
    const int64_t heap = HeapInUse(), kept = file.Budget().KeptBytes();
    for (int32_t r = 2; r <= file.RowEntryCount(); ++r) file.AppendRowCellText(r, 0, text);
    const int64_t held = HeapInUse() - heap, charged = file.Budget().KeptBytes() - kept;
    EXPECT_GT(held, int64_t{kCodes} * 1000) << name;
    EXPECT_GE(charged, held) << name << ": " << held / kCodes << " bytes a code held, " << charged / kCodes
                             << " charged";
  }
}

// A code shown by two cells keeps no plan: its second cell goes on with
// what the first read, and no third cell would replay one (a plan kept
// from the second cell took such a workbook to five times its memory).
TEST(FileObject, ACodeOfTwoCellsKeepsNoPlan) {
  constexpr int32_t kCodes = 120;
  std::vector<TRec> globals, cells;
  CodesInCells(kCodes, 2, true, globals, cells);
  TXlsFile file;
  LoadScript(file, Book({{u"S", cells}}, globals));
  file.SelectSheet(1);
  const int64_t loaded = file.Budget().TableBytes();
  const uint64_t chars = nfsupport::SectionCharsRead();
  const std::u16string text = WalkActiveSheet(file);
  // An entry per code, no plan.
  EXPECT_LE(file.Budget().TableBytes() - loaded, int64_t{kCodes} * 512) << (file.Budget().TableBytes() - loaded) / kCodes
                                                                         << " bytes a code";
  const uint64_t read = nfsupport::SectionCharsRead() - chars;
  TSheetNumberFormat::UseCompiledCodes = false;
  TXlsFile parsed;
  LoadScript(parsed, Book({{u"S", cells}}, globals));
  EXPECT_EQ(WalkActiveSheet(parsed), text);
  TSheetNumberFormat::UseCompiledCodes = true;
  // The second cell replays the first's readings: the codes are read about once.
  size_t units = 0;
  for (int32_t k = 0; k < kCodes; ++k) units += file.Workbook().Globals().Formats().Formats.GetFormatCode(164 + k).size();
  EXPECT_LE(read, 3 * units);
}

// What plans hold, their slots and scratch included, is charged against
// the workbook's memory promise as it stands when they grow (the file's
// size, three times the text so far, a floor) with what the workbook
// holds beside them: past it, codes are read afresh and the text stays
// the same.
TEST(FileObject, PlansKeepWithinTheMemoryPromise) {
  std::vector<TRec> globals, cells;
  CodesInCells(200, 4, true, globals, cells);
  TXlsFile unlimited;
  LoadScript(unlimited, Book({{u"S", cells}}, globals));
  const std::u16string text = WalkActiveSheet(unlimited);
  EXPECT_GT(unlimited.Budget().KeptBytes(), 200 * 1000);
  for (int64_t floor : {int64_t{0}, int64_t{40000}, int64_t{400000}}) {
    TXlsFile file;
    TWorkbookLimits limits;
    limits.FileBytes = 1000;
    limits.PromiseFloor = floor;
    limits.ProgramBytes = 0;
    limits.KeptFloor = 0;
    file.SetBudgetLimits(limits);
    LoadScript(file, Book({{u"S", cells}}, globals));
    int64_t over = 0, most = 0;
    size_t spent = 0;
    const std::u16string shown = WalkActiveSheet(file, [&](const std::u16string& sofar) {
      // The text is spent as the getter spends it; the promise grows with it.
      file.Budget().AddTextUnits(static_cast<int64_t>(sofar.size() - spent));
      spent = sofar.size();
      // A plan grows only while what the workbook holds keeps the promise.
      if (file.Budget().KeptBytes() > most)
        over = std::max(over, file.Budget().HeldBytes() - file.Budget().PromisedBytes());
      most = std::max(most, file.Budget().KeptBytes());
    });
    EXPECT_EQ(shown, text) << floor;
    EXPECT_LE(over, 0) << floor;
    if (floor == 400000) {
      EXPECT_GT(most, 40000) << "plans are kept where the promise has room";
    }
  }
}

// A code shared by many XFs, one cell each, is read for a few cells, not
// once per XF: whether the XFs share its FORMAT record or each has a
// record of the same text. Characters read over the whole sheet hardly
// grow from 25 XFs to 100.
TEST(FileObject, ACodeSharedByManyXFsIsReadOncePerCode) {
  std::u16string code;
  for (int i = 0; i < 1000; ++i) code += u'/';
  for (bool ownRecords : {false, true}) {
    auto charsRead = [&](int32_t xfs) {
      std::vector<TRec> globals;
      std::vector<TRec> cells;
      if (!ownRecords) globals.push_back(Format(164, code));
      for (int32_t k = 0; k < xfs; ++k) {
        if (ownRecords) globals.push_back(Format(164 + k, code));
        globals.push_back(CellXF(ownRecords ? 164 + k : 164));
        cells.push_back(Number(static_cast<uint16_t>(k), 0, static_cast<uint16_t>(k + 1), k * 1.5));
      }
      TXlsFile file;
      LoadScript(file, Book({{u"S", cells}}, globals));
      file.SelectSheet(1);
      const uint64_t before = nfsupport::SectionCharsRead();
      std::u16string text;
      for (int32_t r = 1; r <= file.RowEntryCount(); ++r)
        for (int32_t i = 0; i < file.RowCellCount(r); ++i) file.AppendRowCellText(r, i, text);
      EXPECT_EQ(text, std::u16string(static_cast<size_t>(xfs) * code.size(), u'/'));
      return nfsupport::SectionCharsRead() - before;
    };
    const uint64_t few = charsRead(25), many = charsRead(100);
    EXPECT_LE(many, few + few / 4) << ownRecords << ": " << few << " then " << many;
    EXPECT_LE(few, 20 * code.size()) << ownRecords;
  }
}

TEST(FileObject, FormatsZerosAndErrors) {
  std::vector<TRec> globals = {Format(164, u"yyyy-mm-dd"), CellXF(0), CellXF(164), CellXF(2)};
  TXlsFile file;
  LoadScript(file, Book({{u"S",
                          {Number(0, 0, 1, 45000), Number(0, 1, 2, 3.14159), Number(0, 2, 99, 0.5),
                           Number(0, 3, 0, 0), BoolErr(0, 4, 0, 1, 0), BoolErr(0, 5, 0, 7, 1)}},
                         {u"Z", {Window2(0x00A6), testing::Setup(0x0C00), Number(0, 0, 0, 0), BoolErr(0, 1, 0, 42, 1)}}},
                        globals));
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"2023-03-15");
  EXPECT_EQ(file.ActiveSheetCellText(1, 2).GetText(), u"3.14");
  EXPECT_EQ(file.ActiveSheetCellText(1, 3).GetText(), u"0.5");  // XF beyond the list: XF 0
  EXPECT_EQ(file.ActiveSheetCellText(1, 4).GetText(), u"0");
  EXPECT_EQ(file.ActiveSheetCellText(1, 5).GetText(), u"TRUE");
  EXPECT_EQ(file.ActiveSheetCellText(1, 6).GetText(), u"#DIV/0!");
  file.SelectSheet(2);
  EXPECT_TRUE(file.HideZeroValues());
  EXPECT_EQ(file.PrintErrorsMode(), 3);
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"");
  EXPECT_EQ(file.ActiveSheetCellText(1, 2).GetText(), u"#N/A");
}

TEST(FileObject, ActiveTabChoosesTheSheet) {
  struct Case {
    uint16_t tab;
    int32_t active;
  } cases[] = {{2, 3}, {7, 1}, {0, 1}};
  for (const Case& c : cases) {
    TXlsFile file;
    LoadScript(file, Book({{u"A", {}}, {u"B", {}}, {u"C", {}}}, {Window1(c.tab)}));
    EXPECT_EQ(file.ActiveSheetNumber(), c.active) << c.tab;
  }
}

TEST(FileObject, DeclaredSheetThatNeverLoadedFailsOnlyWhenSelected) {
  // Three sheets declared, the stream ends after the first; the active tab
  // names the missing third one.
  std::vector<TRec> r = {Bof(0x0005), BoundSheet(u"A"), BoundSheet(u"B"), BoundSheet(u"C"), Window1(2), Eof(),
                         Bof(0x0010), Number(0, 0, 0, 1), Eof()};
  TXlsFile file;
  LoadScript(file, r);
  EXPECT_EQ(file.SheetTotal(), 3);
  EXPECT_EQ(file.ActiveSheetNumber(), 1);
  file.SelectSheet(1);
  EXPECT_EQ(file.RowEntryCount(), 1);
  EXPECT_THROW(file.SelectSheet(2), EArgumentOutOfRangeError);
}

TEST(FileObject, FontsByBiffNumber) {
  TXlsFile file;
  std::vector<TRec> globals = {CellXF(0)};
  for (int i = 0; i < 6; ++i)
    globals.push_back(Hook([i](TWorkbookGlobals& g, TSheet*) {
      TFontRecord f;
      f.Font.Size20 = 200 + 20 * i;
      g.Formats().Fonts.FindOrAdd(f);
    }));
  LoadScript(file, Book({{u"S", {}}}, globals));
  EXPECT_EQ(file.GetFont(4).Size20, 200);
  EXPECT_EQ(file.GetFont(5).Size20, 280);
  EXPECT_EQ(file.GetFont(77).Size20, 200);
  EXPECT_EQ(file.SheetName(1), u"S");
  EXPECT_EQ(SheetErrOf([&] { file.SheetName(2); }), 5);
}

TEST(FileObject, FormulaShowsItsCachedResult) {
  TXlsFile file;
  LoadScript(file, Book({{u"S",
                          {FormulaNumber(0, 0, 0, 3.5), FormulaSpecial(0, 1, 0, 0, 0), StringRecord(u"abc"),
                           FormulaSpecial(0, 2, 0, 1, 1), FormulaSpecial(0, 3, 0, 2, 7)}}}));
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"3.5");
  EXPECT_EQ(file.ActiveSheetCellText(1, 2).GetText(), u"abc");
  EXPECT_EQ(file.ActiveSheetCellText(1, 3).GetText(), u"TRUE");
  EXPECT_EQ(file.ActiveSheetCellText(1, 4).GetText(), u"#DIV/0!");
}

// Reads that go on where the last one ended, jump back or ahead, or run into
// the end and start again all give the file's bytes at the position asked.
TEST(FileStream, ReadsAtEveryPositionAsked) {
  test::TempDir dir;
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  TFileStream stream(dir.Write("bytes.bin", bytes));
  ASSERT_EQ(stream.Size(), bytes.size());
  struct Step {
    uint64_t at;  // UINT64_MAX: where the last read ended
    size_t count;
  } steps[] = {{0, 512},          {UINT64_MAX, 512},  {UINT64_MAX, 70000}, {100, 10},
               {UINT64_MAX, 600}, {150000, 512},      {512, 512},          {199990, 100},
               {UINT64_MAX, 5},   {199000, 512},      {UINT64_MAX, 488},   {3, 65536 * 2}};
  uint64_t next = 0;
  for (const Step& s : steps) {
    const uint64_t at = s.at == UINT64_MAX ? next : s.at;
    if (s.at != UINT64_MAX) stream.SetPosition(at);
    std::string got(s.count, '\0');
    const size_t n = stream.Read(reinterpret_cast<uint8_t*>(got.data()), s.count);
    const size_t expected = at >= bytes.size() ? 0 : std::min<size_t>(s.count, bytes.size() - at);
    ASSERT_EQ(n, expected) << at;
    EXPECT_EQ(got.substr(0, n), bytes.substr(at, n)) << at;
    EXPECT_EQ(stream.Position(), at + n);
    next = at + n;
  }
}

TEST(FileObject, OpenWithoutARecognisingAttempt) {
  test::TempDir dir;
  std::u16string name = dir.Write("plain.txt", "a,b,c\n1,2,3\n");
  TFormatAttempts attempts = {std::make_shared<ScriptAttempt>()};
  try {
    TXlsFile::CreateAndOpen(name, attempts);
    FAIL();
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 65);
  }
  name = dir.Write("empty.xls", "");
  try {
    TXlsFile::CreateAndOpen(name, attempts);
    FAIL();
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 84);
  }
  EXPECT_THROW(TXlsFile::CreateAndOpen(dir.PathOf("missing.xls"), attempts), ERuntimeError);
}

TEST(FileObject, NewFileAndInsertedSheets) {
  TXlsFile file;
  file.NewFile(2);
  EXPECT_EQ(file.SheetTotal(), 2);
  file.InsertEmptySheets(0, 2, 2);
  EXPECT_EQ(file.SheetTotal(), 4);
  EXPECT_EQ(file.SheetName(1), u"Sheet1");
  EXPECT_EQ(file.SheetName(2), u"Sheet3");
  EXPECT_EQ(file.SheetName(4), u"Sheet2");
  EXPECT_EQ(SheetErrOf([&] { file.NewFile(0); }), 5);
}

// Each count of the budget stops a load that goes past it.
TEST(WorkbookBudget, EachBreachEndsTheLoad) {
  struct Case {
    const char* what;
    TWorkbookLimits limits;
    std::vector<TRec> script;
  } cases[] = {
      {"declared sheets", {2, INT64_MAX, INT64_MAX, INT64_MAX}, Book({{u"a", {}}, {u"b", {}}, {u"c", {}}})},
      {"loaded sheets",
       {2, INT64_MAX, INT64_MAX, INT64_MAX},
       {Bof(0x0005), Eof(), Bof(0x0010), Eof(), Bof(0x0010), Eof(), Bof(0x0010), Eof()}},
      {"row entries", {INT64_MAX, 1000, INT64_MAX, INT64_MAX}, Book({{u"a", {Number(999, 0, 0, 1)}}, {u"b", {Number(0, 0, 0, 1)}}})},
      {"row entries of ROW records", {INT64_MAX, 1000, INT64_MAX, INT64_MAX}, Book({{u"a", {Row(5000, 255, 0x40)}}})},
      {"cells", {INT64_MAX, INT64_MAX, 3, INT64_MAX},
       Book({{u"a", {Number(0, 0, 0, 1), Number(0, 1, 0, 1), Number(0, 2, 0, 1), Number(0, 3, 0, 1)}}})},
  };
  for (const Case& c : cases) {
    TXlsFile file;
    file.SetBudgetLimits(c.limits);
    EXPECT_THROW(LoadScript(file, c.script), EDataLimitExceeded) << c.what;
  }
  // Replacing a cell spends nothing.
  TXlsFile file;
  file.SetBudgetLimits({INT64_MAX, INT64_MAX, 1, INT64_MAX});
  LoadScript(file, Book({{u"a", {Number(0, 0, 0, 1), Number(0, 0, 0, 2)}}}));
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"2");
  EXPECT_EQ(DataLimitExceededText(), u"数据超出上限，文件可能已损坏");
}

// The tables a load keeps per distinct code or style end it only where
// they would take what the heap holds (its tables, 12 bytes a cell, 40 a
// row, 2 a unit of the text so far) and the program's own past twice the
// promise: no room for text not yet written counts.
TEST(WorkbookBudget, KeptTablesEndTheLoadPastTwiceThePromiseOfWhatTheHeapHolds) {
  TWorkbookLimits limits;
  limits.FileBytes = 1000;
  limits.PromiseFloor = 0;
  limits.ProgramBytes = 100;
  limits.KeptFloor = 0;
  TWorkbookBudget budget(limits);
  budget.AddCells(10);
  budget.AddRowEntries(2);
  budget.AddTextUnits(100);  // a promise of 1,600 bytes; 400 held
  budget.AddKeptTableBytes(2700);
  EXPECT_EQ(budget.HeapBytes(), 3100);
  EXPECT_THROW(budget.AddKeptTableBytes(1), EDataLimitExceeded);
  EXPECT_EQ(budget.TableBytes(), 2700);
}

TEST(WorkbookBudget, ScalesWithTheFileSize) {
  TWorkbookLimits small = TWorkbookLimits::ForFileSize(1000), large = TWorkbookLimits::ForFileSize(100000000);
  EXPECT_LT(small.Cells, large.Cells);
  EXPECT_LT(small.Sheets, 1000);
  // A whole column of rows fits a small file's floor; a thousand of them does not.
  EXPECT_GE(small.RowEntries, 1048576);
  EXPECT_LT(small.RowEntries, 1000LL * 1048576);
  EXPECT_GT(TWorkbookLimits::ForFileSize(UINT64_MAX).TextUnits, 0);
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

using namespace kestrane::testing;

TEST(FileObject, EffectiveFormatFallsBackFromCellToRowToColumn) {
  TXlsFile file;
  LoadScript(file, Book({{u"S",
                          {Number(0, 0, 1, 5), Row(1, 255, 0x80, 2), Hook([](TWorkbookGlobals&, TSheet* s) {
                             s->SetColumnXF(3, 3, false);
                           })}}},
                        {CellXF(0), CellXF(2), CellXF(4), CellXF(10)}));
  EXPECT_EQ(file.EffectiveCellFormat(1, 1, 1).Format, u"0.00");     // the cell's own XF 1
  EXPECT_EQ(file.EffectiveCellFormat(1, 2, 5).Format, u"#,##0.00");  // row 2's XF 2
  EXPECT_EQ(file.EffectiveCellFormat(1, 5, 4).Format, u"0.00%");     // column D's XF 3
  EXPECT_EQ(file.EffectiveCellFormat(1, 5, 5).Format, file.GetCellFormat(0).Format);
  // A column format applied to the cells changes what they show.
  file.Workbook().Sheets().GetItem(0).SetColumnXF(0, 3, true);
  EXPECT_EQ(file.ActiveSheetCellText(1, 1).GetText(), u"500.00%");
}

}  // namespace
}  // namespace kestrane
