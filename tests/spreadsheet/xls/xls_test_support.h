// Opening test workbooks through the BIFF8 attempt, and reading their cells'
// displayed text the way the getter walks them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xls/biff_container_attempt.h"

namespace kestrane::testing {

inline std::unique_ptr<TXlsFile> OpenXlsBytes(const std::string& bytes, std::function<void()> checkCancel = {}) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{MakeBiffContainerAttempt(std::move(checkCancel))});
  TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/xls/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Per sheet "[name]", per row "\n" and each non-empty cell's text then "|".
inline std::u16string WorkbookText(TXlsFile& file) {
  std::u16string out;
  for (int32_t s = 1; s <= file.Workbook().Sheets().Count(); ++s) {
    file.SelectSheet(s);
    out += u"[" + file.ActiveSheetTitle() + u"]";
    for (int32_t r = 1; r <= file.RowEntryCount(); ++r) {
      out += u"\n";
      for (int32_t i = 0; i < file.RowCellCount(r); ++i) {
        TRichString t = file.ActiveSheetCellText(r, file.RowCellColumn(r, i));
        if (t.IsEmpty()) continue;
        out += t.GetText();
        out += u"|";
      }
    }
  }
  return out;
}

inline std::u16string CellText(TXlsFile& file, int32_t sheet, int32_t row, int32_t column) {
  file.SelectSheet(sheet);
  return file.ActiveSheetCellText(row, column).GetText();
}

}  // namespace kestrane::testing
