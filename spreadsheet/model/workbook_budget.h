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
  // Plans up to this much are kept whatever the rest holds (out of the
  // promise's 64 MB): a workbook whose tables come before its text keeps
  // the plans of its few codes until the text catches up.
  int64_t PlanFloor = 2 * 1048576;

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
  // The bytes number-format plans come to hold (their readings, slots and
  // scratch), once charged to the table budget: false, the count
  // unchanged, when they would pass PlanFloor while what the workbook then
  // holds passes the memory promise reckoned from the text given so far:
  // its tables (plans included), its cells and rows, its text (two bytes a
  // unit and room to grow as much again) and the program's own. Codes past
  // it are read afresh: slower, never more.
  bool AddPlanBytes(int64_t n);
  int64_t PromisedBytes() const;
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
  int64_t PlanBytes() const { return planBytes_; }

 private:
  static void Spend(int64_t& count, int64_t n, int64_t limit);

  TWorkbookLimits limits_;
  int64_t declaredSheets_ = 0;
  int64_t loadedSheets_ = 0;
  int64_t rowEntries_ = 0;
  int64_t cells_ = 0;
  int64_t textUnits_ = 0;
  int64_t tableBytes_ = 0;
  int64_t planBytes_ = 0;
};

// Spends n table bytes of a budget that may be null (no limits).
inline void SpendTableBytes(TWorkbookBudget* budget, int64_t n) {
  if (budget != nullptr) budget->AddTableBytes(n);
}

}  // namespace kestrane
