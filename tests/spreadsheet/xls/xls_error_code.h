// The XlsErr code an action raises, or -1 when it raises none.
#pragma once

#include <functional>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane::testing {

inline int XlsCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const ESheetXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

}  // namespace kestrane::testing
