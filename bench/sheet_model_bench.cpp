// The spreadsheet cell store and the getter's walk over it: cells filled per
// second, the getter's cells per second, and bytes per cell (a counting
// allocator: the bytes asked of operator new and still held, row lists and
// ROW records included; malloc's own headers are not counted).
//
//   sheet_model_bench [cells]      (default 1,000,000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "extract/xls_getter.h"
#include "platform/locale_profile.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/xls_file.h"

namespace {

// Bytes handed out by the operator new below and not yet deleted; Fill reads it before and after
// filling, so the difference is what the cell store kept.
size_t g_live = 0;
// Each block carries its requested size in a 16-byte prefix; an offset of 16 keeps whatever
// alignment malloc gave, up to 16 bytes.
constexpr size_t kHeader = 16;

}  // namespace

// Allocates n plus the prefix, stores n at the front and returns the address just past the prefix;
// throws std::bad_alloc when malloc fails, as a replacement operator new must.
void* operator new(size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  g_live += n;
  return p + kHeader;
}
void* operator new[](size_t n) { return operator new(n); }
// Steps back over the prefix to read the size recorded at allocation, takes it off the live count
// and frees the whole block.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* q = static_cast<unsigned char*>(p) - kHeader;
  size_t n;
  std::memcpy(&n, q, sizeof n);
  g_live -= n;
  std::free(q);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The sized forms drop their size argument, since the prefix already holds the size.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace kestrane;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

enum class Mix { Rk, Number, Mixed };
constexpr int32_t kColumns = 20;

// Mixed rows: columns 0-7 RK numbers, 8-13 NUMBER records, 14-17 shared
// strings (1,000 distinct), 18-19 blanks.
TCell MakeCell(Mix mix, int32_t row, int32_t col, TSST& sst) {
  // Example: an Rk run at row 2, column 1 stores (2 * 3 + 1) / 4 = 1.75.
  if (mix == Mix::Rk || (mix == Mix::Mixed && col < 8)) {
    uint32_t rk = 0;
    TRKRecord::TryEncodeRk(static_cast<double>(row * 3 + col) / 4, rk);  // quarters: IEEE form
    return TCell::CreateInlineNumber(col, 0, rk);
  }
  // Reached for Number, or for Mixed columns 8-13, because Rk has already returned above; row 2,
  // column 9 gives 2.0000002 + 3 = 5.0000002.
  if (mix == Mix::Number || col < 14)
    return TCell::Create(col, 0, TNumberRecord::CreateFromNumber(row * 1.0000001 + col / 3.0));
  // Example: row 2, column 15 uses entry (14 + 15) % 1000 = 29.
  if (col < 18) return TCell::Create(col, 0, sst.GetEntry((row * 7 + col) % 1000));
  return TCell::CreateBlank(col, 0);
}

struct Filled {
  std::unique_ptr<TXlsFile> file;
  double seconds = 0;
  size_t bytes = 0;
};

Filled Fill(Mix mix, int32_t cells, int32_t xf = 0) {
  Filled f;
  f.file = std::make_unique<TXlsFile>();
  f.file->NewFile(1);
  TWorkbookGlobals& g = f.file->Workbook().Globals();
  // The 1,000 shared strings "item 0" to "item 999" go in before the byte count and clock start,
  // so neither figure includes them; MakeCell picks among them modulo 1000.
  for (int i = 0; i < 1000; ++i) {
    std::u16string s = u"item ";
    for (char c : std::to_string(i)) s.push_back(static_cast<char16_t>(c));
    g.SST().AddXlsxEntry(s, {});
  }
  TSheet& sheet = f.file->Workbook().Sheets().GetItem(0);
  TCellList& store = sheet.Cells();
  const size_t before = g_live;
  // Whole rows only: 1,000,010 cells fill 50,000 rows, that is 1,000,000 cells.
  const int32_t rows = cells / kColumns;
  auto t0 = Clock::now();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < kColumns; ++c) {
      TCell cell = MakeCell(mix, r, c, g.SST());
      if (xf != 0) cell = TCell::WithXF(cell, xf);
      store.AddCell(cell, r);
    }
  // Row defaults are applied inside the timed span, so their time and bytes are counted too.
  sheet.ApplyRowDefaults();
  auto t1 = Clock::now();
  f.seconds = Seconds(t0, t1);
  f.bytes = g_live - before;
  return f;
}

double Walk(TXlsFile& file, size_t& textSize) {
  std::u16string text, failure;
  auto t0 = Clock::now();
  AppendXlsFileText(file, text, failure, CancelToken());
  auto t1 = Clock::now();
  textSize = text.size();
  return Seconds(t0, t1);
}

// Finds or registers the number format code, appends a cell XF pointing at it, and returns that
// XF's index, the last in the list.
int32_t AddFormat(TXlsFile& file, std::u16string code) {
  TWorkbookFormats& formats = file.Workbook().Globals().Formats();
  int32_t id = formats.Formats.FindOrAddFormat(code);
  TXFValues v;
  v.FormatIndex = id;
  formats.CellXFs.Add(TXFRecord::CreateFromValues(v));
  return formats.CellXFs.Count() - 1;
}

}  // namespace

int main(int argc, char** argv) {
  SetCurrentLocaleProfile(ZhCnProfile());
  int32_t cells = argc > 1 ? std::atoi(argv[1]) : 1000000;
  // Fewer than 20 cells becomes one full row, so Fill always makes at least one row.
  if (cells < kColumns) cells = kColumns;

  std::printf("cells per run: %d (%d columns)\n", cells, kColumns);
  struct Named {
    const char* name;
    Mix mix;
  } mixes[] = {{"RK numbers", Mix::Rk}, {"NUMBER records", Mix::Number},
               {"mixed 40% RK, 30% NUMBER, 20% shared strings, 10% blank", Mix::Mixed}};
  for (const Named& m : mixes) {
    Filled f = Fill(m.mix, cells);
    size_t textSize = 0;
    double walk = Walk(*f.file, textSize);
    std::printf("%-58s fill %6.1f M cells/s  %5.1f bytes/cell   getter %5.2f M cells/s (%zu chars)\n", m.name,
                cells / f.seconds / 1e6, static_cast<double>(f.bytes) / cells, cells / walk / 1e6, textSize);
  }

  for (std::u16string code : {u"#,##0.00", u"0.0%", u"yyyy-mm-dd"}) {
    Filled f = Fill(Mix::Number, cells);
    int32_t xf = AddFormat(*f.file, code);
    // Re-point every cell at the format: the walk then renders it.
    TCellList& store = f.file->Workbook().Sheets().GetItem(0).Cells();
    // A row may have no list; such rows are skipped.
    for (int32_t r = 0; r < store.RowEntryCount(); ++r) {
      TCellAndRowRecordList* row = store.RowListOrNull(r);
      for (int32_t i = 0; row != nullptr && i < row->Count(); ++i) row->SetCellXF(i, xf);
    }
    size_t textSize = 0;
    double walk = Walk(*f.file, textSize);
    std::string c(code.begin(), code.end());
    std::printf("getter with \"%s\": %5.2f M cells/s\n", c.c_str(), cells / walk / 1e6);
  }
  return 0;
}
