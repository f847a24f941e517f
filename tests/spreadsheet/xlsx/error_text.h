// The message of the reader error a call raises, for tables of failing cases.
#pragma once

#include <functional>
#include <string>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane::xlsxtest {

inline std::u16string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERuntimeError& e) {
    return e.Message();
  }
  return u"(no error)";
}

}  // namespace kestrane::xlsxtest
