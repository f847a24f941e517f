// The workbook-wide budget: how many sheets, row entries and cells a load may
// make, and how much text the getter may produce, scaled to the size of the
// file. A small hostile file (a million empty sheets declared in a few
// compressed bytes, one long string referenced by a million cells, thousands
// of sheets with one cell in the last row) would otherwise ask for gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

// The budget is spent: the load (or the getter's walk) ends with this. It is
// no ESheetException, so nothing on the reading path mistakes it for a
// format error.
class EDataLimitExceeded : public ERuntimeError {
 public:
  EDataLimitExceeded();
};

// "数据超出上限，文件可能已损坏"
const std::u16string& DataLimitExceededText();

struct TWorkbookLimits {
  int64_t Sheets = INT64_MAX;       // declared sheets and loaded sheets, each
  int64_t RowEntries = INT64_MAX;   // row entries summed over every sheet
  int64_t Cells = INT64_MAX;        // stored cells summed over every sheet
  int64_t TextUnits = INT64_MAX;    // UTF-16 code units of the getter's text
  // Bytes the workbook's tables hold beside the cells: shared strings and
  // their index, style and number-format entries, formula records the file
  // gives no bytes of its own for (shared-formula followers, array blocks).
  int64_t TableBytes = INT64_MAX;
  // The memory promise: the file's size plus three times the text in
  // UTF-16 plus 64 MB (PromiseFloor); none for fixed limits. ProgramBytes:
  // what the program holds beside the workbook, out of the promise.
  int64_t FileBytes = INT64_MAX;
  int64_t PromiseFloor = 64 * 1048576;
  int64_t ProgramBytes = 16 * 1048576;
  // What is kept per distinct code or style (AddKeptBytes) up to this much
  // is kept whatever the rest holds (out of the promise's 64 MB): a
  // workbook whose tables come before its text keeps the plans of its few
  // codes until the text catches up.
  int64_t KeptFloor = 2 * 1048576;

  // Limits for a file of this many bytes. A BIFF record that makes a sheet
  // or a cell takes a few bytes; a deflated package can do better, so each
  // count gets a floor that every honest workbook of that size stays under
  // and a slope generous for deflate yet far below what memory allows.
  static TWorkbookLimits ForFileSize(uint64_t fileSize);
  static TWorkbookLimits Unlimited() { return {}; }
};

class TWorkbookBudget {
 public:
  TWorkbookBudget() = default;
  explicit TWorkbookBudget(const TWorkbookLimits& limits) : limits_(limits) {}

  const TWorkbookLimits& Limits() const { return limits_; }
  void SetLimits(const TWorkbookLimits& limits) { limits_ = limits; }
  // Forgets what was spent (a new load starts).
  void Reset();

  // Each raises EDataLimitExceeded when the count would pass its limit; the
  // count is then unchanged.
  void AddDeclaredSheets(int64_t n);
  void AddLoadedSheets(int64_t n);
  void AddRowEntries(int64_t n);
  void AddCells(int64_t n);
  void AddTextUnits(int64_t n);
  void AddTableBytes(int64_t n);
  // Cells that array and table blocks lay, each counted whether or not a
  // cell stands there already, against the cell limit: the work of laying
  // blocks over the same cells is bounded as the cells they make are.
  void AddBlockCells(int64_t n);
  // Bytes kept per distinct item that no text pays for: each code's
  // prepared form and plan (readings, slots, scratch). Spent as table
  // bytes too. False, every count unchanged, when they would pass the table
  // budget, or pass KeptFloor while what the workbook would then hold
  // passes the memory promise reckoned from the text given so far: its
  // tables (these included), its cells and rows, its text (two bytes a
  // unit and room to grow as much again) and the program's own. A code
  // past it is read afresh: slower, never more.
  bool AddKeptBytes(int64_t n);
  // The same for the tables a load fills per distinct code or style (the
  // number-format table, the XF records), which cannot be given back: the
  // text that may pay for them is not made yet, so the load ends
  // (EDataLimitExceeded) only where they would take what the heap holds
  // (HeapBytes) and the program's own past twice the promise. Stopping later saves nothing: a
  // text once made is never dropped for what the tables hold.
  void AddKeptTableBytes(int64_t n);
  // Units of formula text the cell-value query gives for the formula cells
  // loaded, each cell its own although many share one kept copy: text the
  // cells will give, so it counts in the promise, but nothing is made of it
  // yet and nothing of it is held.
  void AddFormulaTextUnits(int64_t n);
  int64_t PromisedBytes() const;
  // What the heap holds for the workbook: its tables, cells and rows and
  // the text given so far at its own size.
  int64_t HeapBytes() const;
  // HeapBytes without the text.
  int64_t ModelBytes() const;
  // HeapBytes with the text's room to grow as much again and the program's
  // own (ProgramBytes).
  int64_t HeldBytes() const;
  // Cells or rows given back (a row list moved to another store, a cell
  // removed). Never below 0.
  void ReturnCells(int64_t n);
  void ReturnRowEntries(int64_t n);

  int64_t DeclaredSheets() const { return declaredSheets_; }
  int64_t LoadedSheets() const { return loadedSheets_; }
  int64_t RowEntries() const { return rowEntries_; }
  int64_t Cells() const { return cells_; }
  int64_t TextUnits() const { return textUnits_; }
  int64_t TableBytes() const { return tableBytes_; }
  int64_t BlockCells() const { return blockCells_; }
  int64_t KeptBytes() const { return keptBytes_; }

 private:
  static void Spend(int64_t& count, int64_t n, int64_t limit);

  TWorkbookLimits limits_;
  int64_t declaredSheets_ = 0;
  int64_t loadedSheets_ = 0;
  int64_t rowEntries_ = 0;
  int64_t cells_ = 0;
  int64_t textUnits_ = 0;
  int64_t tableBytes_ = 0;
  int64_t blockCells_ = 0;
  int64_t keptBytes_ = 0;
  int64_t keptTableBytes_ = 0;
  int64_t formulaTextUnits_ = 0;
};

// Spends n table bytes of a budget that may be null (no limits).
inline void SpendTableBytes(TWorkbookBudget* budget, int64_t n) {
  if (budget != nullptr) budget->AddTableBytes(n);
}

// AddKeptTableBytes on a budget that may be null (no limits).
inline void SpendKeptTableBytes(TWorkbookBudget* budget, int64_t n) {
  if (budget != nullptr) budget->AddKeptTableBytes(n);
}

// What an XF record kept in a workbook holds: the record and its heap
// header, its slots in the list and the file's numbering (room to double
// included), and its entries in the list's two hash indexes.
int64_t KeptXFBytes();

}  // namespace kestrane
