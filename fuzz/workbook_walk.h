// A whole spreadsheet file through every format the file object detects,
// loaded with or without formula texts, then the getter's walk over what
// loaded. A broken file may raise the readers' errors, never crash, hang or
// grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "extract/xls_getter.h"
#include "platform/locale_profile.h"
#include "spreadsheet/model/xls_file.h"

namespace kestrane::fuzz {

inline int LoadAndWalkWorkbook(const uint8_t* data, size_t size, bool keepFormulaTexts) {
  if (size > (1u << 20)) return 0;
  static const bool pinned = (SetCurrentLocaleProfile(ZhCnProfile()), true);
  (void)pinned;
  try {
    TXlsFile file(SpreadsheetFormatAttempts());
    file.KeepFormulaTexts = keepFormulaTexts;
    TMemoryStream stream(TBytes(data, data + size));
    file.LoadWorkbookStream(stream, TOpenFormat::Automatic);
    std::u16string text, failure;
    (void)AppendXlsFileText(file, text, failure, CancelToken());
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace kestrane::fuzz
