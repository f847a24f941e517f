// TXlsxRecordLoader: reads the parts of an xlsx/xlsm package into the
// workbook: the workbook part (sheets, date system, views), the styles
// (number formats and XFs), the shared strings and each sheet part with its
// cells. Elements that carry no cell text are skipped unread.
#pragma once

#include <cstdint>
#include <map>
#include <queue>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <functional>
#include "platform/keyed_hash.h"
#include "spreadsheet/model/cell_range.h"
#include "spreadsheet/model/record_loader.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/xlsx/open_xml_reader.h"

namespace kestrane {

class TXlsFile;
class TWorkbookGlobals;
class TSST;
class TWorkbookBudget;

// Row height in twips for a sheet whose sheetFormatPr names none: the height
// a row of the workbook's default font (Arial 10 pt) takes, 12.75 pt.
inline constexpr int32_t kXlsxDefaultRowHeightTwips = 255;

// How many workbook views make windows; a file may declare more, the rest
// are passed over. Real workbooks carry one or two.
inline constexpr int32_t kMaxWorkbookViews = 64;

// Cells that array and table blocks have laid on this thread, over a cell
// or not (a count for tests: the work of laying blocks).
uint64_t BlockCellsLaid();

class TXlsxRecordLoader final : public TXlsxPartLoader {
 public:
  TXlsxRecordLoader(TOpenXmlReader& reader, TXlsFile& file, TWorkbookGlobals& globals,
                    std::function<void()> checkCancel = {});

  void LoadWorkbookPart(std::vector<std::u16string>& externalLinkIds, std::vector<std::u16string>& names,
                        bool& macroEnabled) override;
  void LoadStylesPart() override;
  void LoadSharedStringsPart(TSST& sst) override;
  void LoadSheetPart(const std::u16string& relationshipId, TWorkbook& workbook) override;

 private:
  struct TSharedFormula {
    int32_t Row = 0;
    int32_t Column = 0;
    TFormulaTokens Tokens;
    // The text as the sheet's inline formulas keep it, once the first of
    // them is made.
    bool TextKept = false;
    TFormulaTexts::THandle Text = 0;
    // The result of the follower before: followers that repeat it hold one
    // record together (the cell store shares it), cheaper than entries.
    bool HasLastResult = false;
    uint8_t LastKind = 0;
    double LastNumber = 0;
  };
  struct TRangeData {
    TXlsCellRange Array;
    TXlsCellRange Table;
    // The shared formula the cell's f names (master or follower), else -1.
    int32_t Shared = -1;
    bool Follower = false;
  };
  // The si numbers of the shared formulas given so far, as runs of
  // consecutive numbers: writers number their groups in order, so a sheet
  // of a million groups keeps one run, where a table would keep an entry a
  // group.
  class TSharedNumbers {
   public:
    bool Contains(int32_t si) const;
    // Notes si; the bytes a new run holds, 0 where si joined a run.
    int64_t Add(int32_t si);

   private:
    std::map<int32_t, int32_t> runs_;  // first number -> last
  };
  // A block of cells that show the block's 0 (no formula texts kept),
  // laid a row at a time as the load reaches its rows.
  struct TPendingBlock {
    TXlsCellRange Range;
    int32_t NextRow = 0;
    int32_t XF = 0;
    int64_t Seq = 0;  // blocks laid into one row in the order they came
    bool operator>(const TPendingBlock& o) const { return NextRow != o.NextRow ? NextRow > o.NextRow : Seq > o.Seq; }
  };
  struct TSheetDataState {
    int32_t CurrentRow = -1;
    bool Merge = false;
    // Every block's rows up to here are laid; the rest wait.
    int32_t LaidThrough = -1;
    int64_t BlocksMade = 0;
    // The blocks whose next row is the one after LaidThrough, in the order
    // they came: each row reached lays a row of each, with no queue step.
    std::vector<TPendingBlock> Active;
    // The blocks whose first row the load has not come to, soonest first.
    std::priority_queue<TPendingBlock, std::vector<TPendingBlock>, std::greater<>> Later;
    // Block cells laid since the cancel was last looked at.
    int64_t LaidSinceCancelCheck = 0;
    std::unordered_map<int32_t, TSharedFormula, TKeyedIntHash> SharedFormulas;  // numbers from the file
    // Where no formula texts are kept, only whether a group was given.
    TSharedNumbers GivenShared;
  };

  // Calls child() for each child of the current element; child must move
  // past the element it is given.
  template <typename F>
  void ForEachChild(F&& child);
  // Runs f on each top-level element of the current part.
  template <typename F>
  void ForEachTopLevel(F&& f);

  void ReadWorkbook();
  void ReadSheets();
  void ReadBookViews();
  void ReadNumFmts();
  void ReadXfs(bool isStyle);
  void ReadXf(bool isStyle);
  // The text of an si or is item into text, of which only the first
  // kMaxStringChars + 1 units are kept (a longer text is refused wherever
  // it is used); returns the whole text's length. With a budget, the text
  // may not pass what the table's bytes have left as it grows.
  uint64_t ReadRichText(std::u16string& text, const TWorkbookBudget* budget);
  void ReadWorksheet(TSheet& sheet);
  void ReadSheetFormatPr(TSheet& sheet);
  void ReadSheetViews(TSheet& sheet);
  void ReadPageSetup(TSheet& sheet);
  void ReadCommentRows(TSheet& sheet);

  // sheet data
  void LoadSheetData(TSheet& sheet);
  void ReadRow(TSheet& sheet, TSheetDataState& state);
  TCell ReadCell(TCellList& cells, int32_t row, int32_t& column, TSheetDataState& state, TRangeData& ranges);
  // The cell of a formula record with its result set: an inline formula
  // where it can be one, else the record, charged.
  TCell FormulaCell(TCellList& cells, int32_t row, int32_t column, int32_t xf, TRecordPtr<TFormulaRecord> formula,
                    TSheetDataState& state, const TRangeData& ranges);
  TCell MakePlainCell(const TPlainCell& plain, int32_t& column);
  // Fetches the shared strings these cells show toward the cache.
  void PrefetchSharedStrings(std::span<const TPlainCell> cells) const;
  // A cell with no value or an empty one. Out of line: the value cells'
  // path stays small enough to be taken whole into the plain cells'.
  [[gnu::noinline]] TCell EmptyValueCell(int32_t column, int32_t xf, bool vPresent, const std::u16string& type) const;
  TCell MakeValueCell(int32_t column, int32_t xf, const std::u16string& v, bool vPresent, const std::u16string& inlineText,
                      const std::u16string& type);
  // The formula of an f element, or null. Where the file object keeps no
  // formula texts, a formula of any kind is read past and resultAlone set
  // instead: its cell is its result (ResultCell), and a block's other cells
  // are what the file gives them.
  TRecordPtr<TFormulaRecord> ReadFormula(int32_t row, int32_t column, TSheetDataState& state, TRangeData& ranges,
                                         bool& resultAlone);
  void SetCachedResult(TFormulaRecord& formula, const std::u16string& v, bool vPresent, const std::u16string& type);
  // The result a formula cell's v and t give: false when it has none (no
  // v, or a shared string the table lacks). A text result is left in text
  // (v itself, or the table's string), not copied.
  bool ReadCachedResult(const std::u16string& v, bool vPresent, const std::u16string& type,
                        TSingleFormulaValue& result, const std::u16string*& text);
  // A formula cell that keeps its result alone: an inline formula, or a
  // text result as a value cell of that text holds it.
  TCell ResultCell(int32_t row, int32_t column, int32_t xf, const std::u16string& v, bool vPresent,
                   const std::u16string& type);
  // What the cells of an array or data-table block copy from its master.
  struct TArrayCopy {
    TFormulaTokens Tokens;
    uint16_t Options = 0;
    bool AssignsValueToName = false;
    int32_t XF = 0;
  };
  void ExpandArrayFormula(TSheet& sheet, TSheetDataState& state, const TXlsCellRange& range, const TArrayCopy& master);
  // The load has come to row: the waiting blocks' cells up to it are laid.
  void ReachRow(TSheet& sheet, TSheetDataState& state, int32_t row) {
    if (row <= state.LaidThrough) return;
    if (state.Active.empty() && (state.Later.empty() || state.Later.top().NextRow > row)) {
      state.LaidThrough = row;
      return;
    }
    LayWaitingBlocks(sheet, state, row);
  }
  void LayWaitingBlocks(TSheet& sheet, TSheetDataState& state, int32_t through);
  // The block's cells of rows first..last, its master's own left out.
  static void LayBlockRows(TCellList& cells, const TPendingBlock& block, int32_t first, int32_t last);
  TXlsCellRange ReadRangeRef();

  TOpenXmlReader& reader_;
  TXlsFile& file_;
  TWorkbookGlobals& globals_;
  TSST* sst_ = nullptr;
  std::function<void()> checkCancel_;  // throws when the load is to stop
  bool date1904_ = false;
  std::u16string valueBuffer_;  // a cell's v text; its capacity outlives the cell
  std::u16string textBuffer_;   // a shared string's t text, likewise
  std::u16string richText_;     // an si or is item's text, likewise
  std::u16string formulaBuffer_;  // a formula's text, likewise
  std::u16string typeBuffer_;     // a plain cell's t, likewise
};

template <typename F>
void TXlsxRecordLoader::ForEachChild(F&& child) {
  const std::u16string name = reader_.GetQualifiedName();
  if (reader_.IsEmptyElement()) {
    (void)reader_.NextTag();
    return;
  }
  if (!reader_.NextTag()) RaiseXlsAdapterError(4);
  while (!reader_.AtEndOf(name)) child();
}

template <typename F>
void TXlsxRecordLoader::ForEachTopLevel(F&& f) {
  if (!reader_.NextTag()) return;
  while (!reader_.PartEnded()) {
    if (reader_.IsEndElement()) {
      (void)reader_.NextTag();
      continue;
    }
    f();
  }
}

}  // namespace kestrane
