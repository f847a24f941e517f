// Whole spreadsheet packages on arbitrary bytes: the package attempt loads
// them into a file object and every stored cell's text is read. A broken
// package ends in an exception, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "platform/locale_profile.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xlsx/xlsx_format_attempt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrane;
  if (size > 1 << 20) return 0;
  static const bool pinned = (SetCurrentLocaleProfile(ZhCnProfile()), true);
  (void)pinned;
  TXlsFile file(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
  TMemoryStream stream(TBytes(data, data + size));
  try {
    file.LoadWorkbookStream(stream, TOpenFormat::Automatic);
    for (int32_t s = 1; s <= file.Workbook().Sheets().Count(); ++s) {
      file.SelectSheet(s);
      (void)file.ActiveSheetTitle();
      for (int32_t r = 1; r <= file.RowEntryCount(); ++r)
        for (int32_t i = 0; i < file.RowCellCount(r); ++i) (void)file.ActiveSheetCellText(r, file.RowCellColumn(r, i));
    }
  } catch (const std::exception&) {
  }
  return 0;
}
