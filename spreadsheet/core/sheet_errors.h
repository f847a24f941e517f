// Errors of the spreadsheet reader: the runtime error classes the helpers
// raise, the reader's coded exceptions, the Excel error values with their
// texts, the formula token texts and the coded message tables.
//
// Every exception derives from ERuntimeError, which carries a UTF-16 message
// (what() gives it in UTF-8). A caller that catches ESheetException catches
// every coded error of the reader.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>

namespace kestrane {

struct TFormatArg;

class ERuntimeError : public std::exception {
 public:
  explicit ERuntimeError(std::u16string message);
  const std::u16string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
};

// Text that is not a number, date or integer.
class EConvertError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
// An index outside an array or text, or a value outside a type's range.
class ERangeError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
class EArgumentOutOfRangeError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
class EIntOverflowError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
class EStreamReadError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
class EStreamWriteError : public ERuntimeError { using ERuntimeError::ERuntimeError; };
class EResourceNotFoundError : public ERuntimeError { using ERuntimeError::ERuntimeError; };

[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseConvertError(std::u16string message);

class ESheetException : public ERuntimeError {
 public:
  using ERuntimeError::ERuntimeError;
};

// A SheetErr code (0 when created from a message alone).
class ESheetCoreException : public ESheetException {
 public:
  explicit ESheetCoreException(std::u16string message) : ESheetException(std::move(message)) {}
  ESheetCoreException(std::u16string message, int32_t code) : ESheetException(std::move(message)), code_(code) {}
  int32_t ErrorCode() const noexcept { return code_; }

 private:
  int32_t code_ = 0;
};

// An XlsErr code.
class ESheetXlsAdapterException : public ESheetException {
 public:
  ESheetXlsAdapterException(std::u16string message, int32_t code) : ESheetException(std::move(message)), code_(code) {}
  int32_t ErrorCode() const noexcept { return code_; }

 private:
  int32_t code_ = 0;
};

// --- Excel error values -----------------------------------------------------

using TSheetFormulaErrorValue = uint8_t;

namespace SheetError {
inline constexpr TSheetFormulaErrorValue Null = 0;
inline constexpr TSheetFormulaErrorValue Div0 = 7;
inline constexpr TSheetFormulaErrorValue Value = 15;
inline constexpr TSheetFormulaErrorValue Ref = 23;
inline constexpr TSheetFormulaErrorValue Name = 29;
inline constexpr TSheetFormulaErrorValue Num = 36;
inline constexpr TSheetFormulaErrorValue NA = 42;
inline constexpr TSheetFormulaErrorValue GettingData = 43;
inline constexpr TSheetFormulaErrorValue Calc = 48;
inline constexpr TSheetFormulaErrorValue Spill = 49;
inline constexpr TSheetFormulaErrorValue Field = 50;
}  // namespace SheetError

inline constexpr uint8_t kNotAnErrorCode = 255;

bool IsKnownErrorCode(int code);
// The code's text; empty for a code that is not an error value.
std::u16string ErrorCodeResourceText(int code);
// Outside 0..50 gives "#N/A"; inside but not an error value gives "".
const std::u16string& ErrorCodeToText(int code);
// Exact, case-sensitive; false and code 255 when no error text matches.
bool TryTextToErrorCode(std::u16string_view text, uint8_t& code);
// Strict: an unknown text raises SheetErr 106; otherwise it gives 42.
uint8_t TextToErrorCode(std::u16string_view text, bool strict);

// Formula token texts 0..38 ("#", "TRUE", "FALSE", "=", ...); index 8 is one
// space. FormulaTokenChar is the first character.
const std::u16string& FormulaTokenText(int index);
char16_t FormulaTokenChar(int index);

// --- Coded message tables ----------------------------------------------------

inline constexpr int kSheetErrCount = 219;
inline constexpr int kXlsErrCount = 114;

// Without arguments the text is returned exactly as stored ("{{" stays);
// with arguments it goes through FormatArgs (numbers in the current locale).
// A code with no text gives a plain message naming the code.
std::u16string SheetErrMessage(int code);
std::u16string SheetErrMessage(int code, std::span<const TFormatArg> args);
std::u16string SheetErrMessage(int code, std::initializer_list<TFormatArg> args);
[[noreturn]] void RaiseSheetError(int code);
[[noreturn]] void RaiseSheetError(int code, std::span<const TFormatArg> args);
[[noreturn]] void RaiseSheetError(int code, std::initializer_list<TFormatArg> args);

std::u16string XlsAdapterMessage(int code);
std::u16string XlsAdapterMessage(int code, std::span<const TFormatArg> args);
std::u16string XlsAdapterMessage(int code, std::initializer_list<TFormatArg> args);
[[noreturn]] void RaiseXlsAdapterError(int code);
[[noreturn]] void RaiseXlsAdapterError(int code, std::span<const TFormatArg> args);
[[noreturn]] void RaiseXlsAdapterError(int code, std::initializer_list<TFormatArg> args);

// Conditional-format errors 0..13, raised as ESheetException without a code.
std::u16string CondFmtErrorText(int id);
[[noreturn]] void RaiseCondFmtError(int id);

// Plain texts 0..3: "Custom", "Series", "AM", "PM".
std::u16string SheetMessageText(int id);

// Loads a message text while holding the process-wide message lock.
std::u16string LoadResStringLocked(const char16_t* text);

}  // namespace kestrane

// TFormatArg (the message arguments) lives with the template substitution.
#include "spreadsheet/core/sheet_types.h"  // IWYU pragma: export
