#include "spreadsheet/model/workbook_budget.h"

#include <algorithm>

#include "spreadsheet/core/xf_record.h"

namespace kestrane {

const std::u16string& DataLimitExceededText() {
  static const std::u16string text = u"数据超出上限，文件可能已损坏";
  return text;
}

EDataLimitExceeded::EDataLimitExceeded() : ERuntimeError(DataLimitExceededText()) {}

namespace {
// The tables beside the cells: a floor and a share of the file.
constexpr int64_t kTableFloor = 32 * 1048576;
constexpr int64_t kTableBytesPerFileByte = 64;

// A heap header of 16 bytes; a slot of 8 bytes twice over (a vector
// doubles) in the list and in the numbering; a hash node of some 48 bytes
// and its bucket, twice over, in each index.
constexpr int64_t kKeptXFBytes = static_cast<int64_t>(sizeof(TXFRecord)) + 16 + 2 * 2 * 8 + 2 * 2 * (48 + 8);

int64_t Scaled(uint64_t fileSize, int64_t floor, int64_t perByte) {
  // Files above 2^40 bytes never reach the reader (the read cap is 1 GiB);
  // the clamp keeps the product inside 64 bits anyway.
  uint64_t size = std::min<uint64_t>(fileSize, uint64_t{1} << 40);
  return floor + static_cast<int64_t>(size) * perByte;
}
}  // namespace

TWorkbookLimits TWorkbookLimits::ForFileSize(uint64_t fileSize) {
  TWorkbookLimits l;
  // A sheet costs the model near a kilobyte; a file gives one in far fewer
  // bytes than 128 only when it is made to (a BIFF sheet section with its
  // declaration and view takes 80 bytes at least, a package sheet part a
  // zip entry and its worksheet, some 300).
  l.Sheets = 256 + static_cast<int64_t>(std::min<uint64_t>(fileSize, uint64_t{1} << 40) / 128);
  // A row entry is one pointer; a whole column of rows (one cell in the
  // last row) on four sheets fits the floor.
  l.RowEntries = Scaled(fileSize, 4 * 1048576, 16);
  // A BIFF cell takes 2 bytes at least (a MULBLANK item); 16 cells a byte
  // is far above what deflate gives honest sheets and keeps a store of a
  // small file in the tens of megabytes.
  l.Cells = Scaled(fileSize, 1048576, 16);
  // Text: a cell's text can be a shared string of 32,767 characters, so the
  // text is bounded on its own.
  l.TextUnits = Scaled(fileSize, 16 * 1048576, 32);
  // Tables: a short unique shared string costs some 200 bytes held against
  // 4 or 5 deflated bytes in an honest package, so 64 bytes a byte of the
  // file; the floor and the file's share hold the tables of any honest
  // small workbook: 64,000 styles fit those of a file of 106 KiB, and
  // 64,000 distinct <xf> alone deflate to some 170 KB. A few kilobytes of
  // repeated empty items stop far below what they would otherwise ask.
  static_assert(64000 * kKeptXFBytes <= kTableFloor + kTableBytesPerFileByte * 106 * 1024);
  l.TableBytes = Scaled(fileSize, kTableFloor, kTableBytesPerFileByte);
  l.FileBytes = Scaled(fileSize, 0, 1);
  return l;
}

void TWorkbookBudget::Reset() {
  declaredSheets_ = loadedSheets_ = rowEntries_ = cells_ = textUnits_ = tableBytes_ = blockCells_ = keptBytes_ =
      keptTableBytes_ = formulaTextUnits_ = 0;
}

void TWorkbookBudget::Spend(int64_t& count, int64_t n, int64_t limit) {
  if (n <= 0) return;
  if (n > limit || count > limit - n) throw EDataLimitExceeded();
  count += n;
}

void TWorkbookBudget::AddDeclaredSheets(int64_t n) { Spend(declaredSheets_, n, limits_.Sheets); }
void TWorkbookBudget::AddLoadedSheets(int64_t n) { Spend(loadedSheets_, n, limits_.Sheets); }
void TWorkbookBudget::AddRowEntries(int64_t n) { Spend(rowEntries_, n, limits_.RowEntries); }
void TWorkbookBudget::AddCells(int64_t n) { Spend(cells_, n, limits_.Cells); }
void TWorkbookBudget::AddTextUnits(int64_t n) { Spend(textUnits_, n, limits_.TextUnits); }
void TWorkbookBudget::AddTableBytes(int64_t n) { Spend(tableBytes_, n, limits_.TableBytes); }
void TWorkbookBudget::AddBlockCells(int64_t n) { Spend(blockCells_, n, limits_.Cells); }

void TWorkbookBudget::AddFormulaTextUnits(int64_t n) {
  // A count, not a spend: it only ever raises the promise. The cap keeps
  // six times it inside 64 bits.
  if (n > 0) formulaTextUnits_ = std::min<int64_t>(formulaTextUnits_ + std::min<int64_t>(n, INT64_MAX / 16), INT64_MAX / 16);
}

int64_t TWorkbookBudget::PromisedBytes() const {
  if (limits_.FileBytes == INT64_MAX) return INT64_MAX;
  return limits_.FileBytes + 6 * (textUnits_ + formulaTextUnits_) + limits_.PromiseFloor;
}

int64_t TWorkbookBudget::ModelBytes() const {
  // A cell entry is 12 bytes, a row list 40.
  return tableBytes_ + 12 * cells_ + 40 * rowEntries_;
}

int64_t TWorkbookBudget::HeapBytes() const { return ModelBytes() + 2 * textUnits_; }

int64_t TWorkbookBudget::HeldBytes() const { return HeapBytes() + 2 * textUnits_ + limits_.ProgramBytes; }

bool TWorkbookBudget::AddKeptBytes(int64_t n) {
  if (n <= 0) return true;
  if (n > limits_.TableBytes || tableBytes_ > limits_.TableBytes - n) return false;
  if (keptBytes_ + n > limits_.KeptFloor && HeldBytes() + n > PromisedBytes()) return false;
  keptBytes_ += n;
  tableBytes_ += n;
  return true;
}

void TWorkbookBudget::AddKeptTableBytes(int64_t n) {
  if (n <= 0) return;
  const int64_t promised = PromisedBytes();
  const int64_t twice = promised > INT64_MAX / 2 ? INT64_MAX : 2 * promised;
  // The program's own memory is counted: the bound is on the process, and
  // it is there whatever the workbook holds.
  if (keptTableBytes_ + n > limits_.KeptFloor && HeapBytes() + limits_.ProgramBytes + n > twice)
    throw EDataLimitExceeded();
  AddTableBytes(n);
  keptTableBytes_ += n;
}

int64_t KeptXFBytes() { return kKeptXFBytes; }

void TWorkbookBudget::ReturnCells(int64_t n) { cells_ = std::max<int64_t>(0, cells_ - n); }
void TWorkbookBudget::ReturnRowEntries(int64_t n) { rowEntries_ = std::max<int64_t>(0, rowEntries_ - n); }

}  // namespace kestrane
