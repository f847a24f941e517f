// Raw texts of the SheetErr and XlsErr tables (placeholders unfilled).
// Use SheetErrMessage / XlsAdapterMessage in sheet_errors.h instead.
#pragma once

#include <iterator>

namespace kestrane {

// nullptr for a code the table has no text for.
const char16_t* SheetErrResourceText(int code);
const char16_t* XlsErrResourceText(int code);

}  // namespace kestrane
