#include "extract/xls_getter.h"

#include <algorithm>
#include <new>

#include "extract/getters.h"
#include "extract/read_failure.h"
#include "extract/result_messages.h"
#include "extract/text_cap.h"
#include "extract/text_growth.h"
#include "platform/file_facts.h"
#include "platform/text.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xls/biff_container_attempt.h"
#include "spreadsheet/xls/pocket_loader.h"
#include "spreadsheet/xlsx/xlsx_format_attempt.h"

namespace kestrane {

TFormatAttempts SpreadsheetFormatAttempts(const CancelToken& cancel) {
  // The readers of each format register here as they land.
  auto checkCancel = [cancel] {
    if (cancel.IsCancelled()) throw ReadCancelled();
  };
  // Pocket Excel last: its check is the weakest.
  return {MakeBiffContainerAttempt(checkCancel), std::make_shared<TXlsxFormatAttempt>(checkCancel),
          MakePocketAttempt(checkCancel)};
}

namespace {

// Units the walk will most likely append: each text cell its string and
// "|", every other cell a number's usual width, each row its line end; the
// same with numbers a little longer, where the text's huge pages end; and
// the room to reserve, with every number as long as a date and time or a
// General decimal prints. Made of file data, so only a first reserve
// trusts them (text_growth.h).
struct ExpectedText {
  int64_t Likely = 0;
  int64_t Usual = 0;
  int64_t Room = 0;
};

ExpectedText ExpectedTextUnits(TXlsFile& file) {
  // A shown number and its "|" take 7.5 units on average in the benchmark
  // workbook, 9 in the realistic one; 12 keeps most texts on huge pages.
  constexpr int64_t kNumberUnits = 10;
  constexpr int64_t kUsualNumberUnits = 12;
  // "2024-03-15 09:30:00|", "-0.3333333333|": a reserve this roomy holds
  // longer numbers without a copy late in the walk, and the pages shorter
  // ones leave are never touched.
  constexpr int64_t kLongNumberUnits = 20;
  const TWorkbookBudget& budget = file.Budget();
  int64_t stringUnits = 0;
  int64_t stringCells = 0;
  file.Workbook().Globals().SST().ForEachEntry([&](const TSSTEntry& e) {
    stringUnits += (static_cast<int64_t>(e.Length()) + 1) * e.RefCount;
    stringCells += e.RefCount;
  });
  const int64_t otherCells = std::max<int64_t>(budget.Cells() - stringCells, 0);
  const int64_t rest = stringUnits + budget.RowEntries() * 2 + 64 * file.SheetTotal();
  return {rest + otherCells * kNumberUnits, rest + otherCells * kUsualNumberUnits,
          rest + otherCells * kLongNumberUnits};
}

int64_t TextRoomLeft(const TWorkbookBudget& budget) { return budget.Limits().TextUnits - budget.TextUnits(); }

// Room sized from what the rows and cells walked so far gave: blank
// formatted cells count as cells but give no text, so the estimate says
// little here. Each row is an item too (its line end): a sheet of empty
// rows is projected from its rows, not grown as if nothing were known.
void MakeRoom(std::u16string& text, const TWorkbookBudget& budget, int64_t itemsDone) {
  const size_t capacity = TextCapacityBeforeRow(text.size(), text.capacity(), itemsDone,
                                                budget.Cells() + budget.RowEntries(), TextRoomLeft(budget));
  if (capacity <= text.capacity()) return;
  // A text about to be large waits for its turn before it takes the room.
  if (capacity >= kLargeTextUnits) EnterLargeTextTurn();
  GrowText(text, capacity);
}

}  // namespace

TextStatus AppendXlsFileText(TXlsFile& file, std::u16string& text, std::u16string& failure,
                             const CancelToken& cancel) {
  TWorkbookBudget& budget = file.Budget();
  const ExpectedText expected = ExpectedTextUnits(file);
  ReserveText(text, FirstTextReserve(expected.Likely, expected.Room, TextRoomLeft(budget)),
              static_cast<size_t>(expected.Usual));
  int64_t cellsDone = 0;
  int64_t rowsBefore = 0;  // rows walked in the sheets before this one
  const int32_t loadedSheets = file.Workbook().Sheets().Count();
  // The settings the cells are shown with are looked up once for the walk,
  // not once per cell.
  struct PinSettings {
    const TSheetFormatSettings* previous = TSheetFormatSettings::ThreadOverride();
    PinSettings() { TSheetFormatSettings::SetThreadOverride(&TSheetFormatSettings::Current()); }
    ~PinSettings() { TSheetFormatSettings::SetThreadOverride(previous); }
  } pin;
  for (int32_t s = 1; s <= file.SheetTotal(); ++s) {
    if (s > loadedSheets) {
      // The workbook declares this sheet but the stream ended before it:
      // what was read stays searchable and the reason is reported.
      try {
        file.SelectSheet(s);
      } catch (const ERuntimeError& e) {
        failure = e.Message();
        return TextStatus::Done;
      }
    }
    file.SelectSheet(s);
    size_t before = text.size();
    size_t capacity = text.capacity();
    text.append(u"[").append(file.ActiveSheetTitle()).append(u"]");
    if (text.capacity() != capacity) TallyOwnGrowth(capacity, text.capacity());
    budget.AddTextUnits(static_cast<int64_t>(text.size() - before));
    // The budget holds within a row too: 16,384 cells of one long string
    // are a gigabyte of text. Every unit the rows append is spent, so the
    // text's size where the budget ends stays where it is now; a row that
    // passes it spends what it made, which ends the walk one cell past it.
    const size_t textEnd = text.size() + static_cast<size_t>(std::max<int64_t>(TextRoomLeft(budget), 0));
    const int32_t rows = file.RowEntryCount();
    for (int32_t r = 1; r <= rows; ++r) {
      if (cancel.IsCancelled()) return TextStatus::Cancelled;
      if (TextMayNeedRoom(text, r)) [[unlikely]] MakeRoom(text, budget, cellsDone + rowsBefore + r - 1);
      before = text.size();
      capacity = text.capacity();
      text.append(u"\r\n");
      const int32_t cells = file.RowCellCount(r);
      for (int32_t i = 0; i < cells; ++i) {
        if (file.AppendRowCellText(r, i, text)) text.push_back(u'|');
        if (text.size() > textEnd) [[unlikely]] budget.AddTextUnits(static_cast<int64_t>(text.size() - before));
      }
      // The string grew on its own: a small text, or a row past the room.
      if (text.capacity() != capacity) [[unlikely]] TallyOwnGrowth(capacity, text.capacity());
      cellsDone += cells;
      budget.AddTextUnits(static_cast<int64_t>(text.size() - before));
      // A workbook whose text grows large waits for the run's turn.
      if (text.size() >= kLargeTextUnits) EnterLargeTextTurn();
    }
    rowsBefore += rows;
  }
  return TextStatus::Done;
}

TextStatus GetXlsFileTextWith(const std::u16string& fileName, const TFormatAttempts& attempts, std::u16string& text,
                              std::u16string& message, const CancelToken& cancel) {
  text.clear();
  message.clear();
  if (cancel.IsCancelled()) return TextStatus::Cancelled;
  FileFacts facts;
  if (GetFileFacts(fileName, facts) && static_cast<uint64_t>(facts.Size) > kReadCapBytes) {
    message = msg::TooLarge(fileName);
    return TextStatus::Done;
  }

  std::unique_ptr<TXlsFile> file;
  try {
    // The text shows each formula's result, never its own text.
    file = TXlsFile::CreateAndOpen(fileName, attempts, cancel, false);
  } catch (const EDataLimitExceeded&) {
    // A breach is no unreadable file: it is reported, never the hint.
    message = msg::XlsFailure(kBeyondLimitReason, fileName);
    return TextStatus::Done;
  } catch (const std::bad_alloc&) {
    message = msg::XlsFailure(kBeyondLimitReason, fileName);
    return TextStatus::Done;
  } catch (const ReadCancelled&) {
    return TextStatus::Cancelled;
  } catch (...) {
    // A cancel may have ended the file's open; otherwise not a workbook of a
    // supported form, damaged or protected: the hint.
    if (cancel.IsCancelled()) return TextStatus::Cancelled;
    file.reset();
  }

  if (file) {
    std::u16string failure;
    try {
      if (AppendXlsFileText(*file, text, failure, cancel) == TextStatus::Cancelled) {
        text.clear();
        return TextStatus::Cancelled;
      }
      if (!failure.empty()) message = msg::XlsFailure(failure, fileName);
    } catch (const EDataLimitExceeded&) {
      text.clear();
      message = msg::XlsFailure(kBeyondLimitReason, fileName);
    } catch (const std::bad_alloc&) {
      text.clear();
      message = msg::XlsFailure(kBeyondLimitReason, fileName);
    } catch (const ERuntimeError& e) {
      text.clear();
      message = msg::XlsFailure(e.Message(), fileName);
    } catch (const std::exception& e) {
      text.clear();
      message = msg::XlsFailure(Utf8ToU16(e.what()), fileName);
    }
  }
  if (text.empty() && message.empty()) message = msg::XlsHint(fileName);
  return TextStatus::Done;
}

TextStatus GetXlsFileText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                          const CancelToken& cancel) {
  return GetXlsFileTextWith(fileName, SpreadsheetFormatAttempts(cancel), text, message, cancel);
}

}  // namespace kestrane
