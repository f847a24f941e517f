/*
 * Raises the reader's exceptions, builds their messages, and maps error values and formula tokens
 * to texts. Message texts come from resource lookups or local tables and are copied under one
 * mutex by LoadResStringLocked. A code that has no text yields a MissingText sentence instead of
 * failing. Error and token texts are built once into a lazily created table that ErrorCodeToText
 * and the token accessors return references into.
 */
#include "spreadsheet/core/sheet_errors.h"

#include <array>
#include <mutex>

#include "platform/text.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_messages.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

ERuntimeError::ERuntimeError(std::u16string message) : message_(std::move(message)), utf8_(U16ToUtf8(message_)) {}

void RaiseRangeError() { throw ERangeError(u"Range check error"); }
void RaiseConvertError(std::u16string message) { throw EConvertError(std::move(message)); }

// --- Error values and token texts ------------------------------------------------

namespace {

struct ErrorEntry {
  uint8_t code;
  const char16_t* text;
};

// In the order TryTextToErrorCode compares them.
constexpr ErrorEntry kErrorTexts[] = {
    {7, u"#DIV/0!"}, {42, u"#N/A"},           {29, u"#NAME?"}, {0, u"#NULL!"},   {36, u"#NUM!"},    {23, u"#REF!"},
    {15, u"#VALUE!"}, {43, u"#GETTING_DATA"}, {48, u"#CALC!"}, {49, u"#SPILL!"}, {50, u"#FIELD!"},
};

constexpr const char16_t* kTokenTexts[39] = {
    u"#", u"TRUE", u"FALSE", u"=", u".", u",", u",", u",", u"",  u"{", u"}", u"(", u")",
    u";", u",",    u"$",     u":", u"'", u"!", u"[", u"]", u"TABLE", u"+", u"-", u"*", u"/",
    u"^", u"%",    u"&",     u"<", u"<=", u"=", u">=", u">", u"<>", u"R", u"C", u"[", u"]",
};

// tokens and tokenChars cover indexes 0..38, and errors covers codes 0..50.
struct FormulaTextTables {
  std::array<std::u16string, 39> tokens;
  std::array<char16_t, 39> tokenChars{};
  std::array<std::u16string, 51> errors;
};

// Built once in a local static initialiser and never freed, so the returned references stay valid.
// An empty token becomes a space, so tokenChars always has a first character. Codes missing from
// kErrorTexts get an empty text.
const FormulaTextTables& Tables() {
  static const FormulaTextTables* tables = [] {
    auto* t = new FormulaTextTables();
    for (int i = 0; i < 39; ++i) {
      t->tokens[i] = kTokenTexts[i];
      if (t->tokens[i].empty()) t->tokens[i] = u" ";
      t->tokenChars[i] = t->tokens[i][0];
    }
    for (int i = 0; i <= 50; ++i) t->errors[i] = ErrorCodeResourceText(i);
    return t;
  }();
  return *tables;
}

// A single mutex serialises every LoadResStringLocked copy.
std::mutex& MessageLock() {
  static std::mutex m;
  return m;
}

}  // namespace

bool IsKnownErrorCode(int code) {
  for (const auto& e : kErrorTexts)
    if (e.code == code) return true;
  return false;
}

std::u16string ErrorCodeResourceText(int code) {
  for (const auto& e : kErrorTexts)
    if (e.code == code) return LoadResStringLocked(e.text);
  return {};
}

// Codes outside 0..50 fall back to the SheetError::NA text. A code in range that is not in
// kErrorTexts returns the empty string.
const std::u16string& ErrorCodeToText(int code) {
  const auto& t = Tables();
  if (code < 0 || code > 50) return t.errors[SheetError::NA];
  return t.errors[static_cast<size_t>(code)];
}

// Exact, case-sensitive match; on failure code becomes kNotAnErrorCode.
bool TryTextToErrorCode(std::u16string_view text, uint8_t& code) {
  for (const auto& e : kErrorTexts) {
    if (text == e.text) {
      code = e.code;
      return true;
    }
  }
  code = kNotAnErrorCode;
  return false;
}

// In strict mode an unknown text raises SheetErr 106 with the text as argument; otherwise it maps
// to SheetError::NA.
uint8_t TextToErrorCode(std::u16string_view text, bool strict) {
  uint8_t code = kNotAnErrorCode;
  if (TryTextToErrorCode(text, code)) return code;
  if (strict) RaiseSheetError(106, {std::u16string(text)});
  return SheetError::NA;
}

// Indexes outside 0..38 raise ERangeError, as in FormulaTokenChar.
const std::u16string& FormulaTokenText(int index) {
  if (index < 0 || index > 38) RaiseRangeError();
  return Tables().tokens[static_cast<size_t>(index)];
}

char16_t FormulaTokenChar(int index) {
  if (index < 0 || index > 38) RaiseRangeError();
  return Tables().tokenChars[static_cast<size_t>(index)];
}

// --- Messages -----------------------------------------------------------------------

std::u16string LoadResStringLocked(const char16_t* text) {
  // A null text yields the empty string, and the copy is made while holding MessageLock.
  std::lock_guard lock(MessageLock());
  return text == nullptr ? std::u16string() : std::u16string(text);
}

namespace {

// A code the catalogue has no text for still yields a message that says so.
std::u16string MissingText(const char16_t* table, int code) {
  return std::u16string(u"Spreadsheet reader: ") + table + u" message " + Int64ToText(code) +
         u" has no text.";
}

}  // namespace

// A code without resource text returns the MissingText sentence, and the argument forms then
// ignore their args.
std::u16string SheetErrMessage(int code) {
  const char16_t* text = SheetErrResourceText(code);
  if (text == nullptr) return MissingText(u"SheetErr", code);
  return LoadResStringLocked(text);
}

std::u16string SheetErrMessage(int code, std::span<const TFormatArg> args) {
  const char16_t* text = SheetErrResourceText(code);
  if (text == nullptr) return MissingText(u"SheetErr", code);
  return FormatArgs(LoadResStringLocked(text), args);
}

std::u16string SheetErrMessage(int code, std::initializer_list<TFormatArg> args) {
  return SheetErrMessage(code, std::span<const TFormatArg>(args.begin(), args.size()));
}

// The exception carries the numeric code beside the formatted message.
void RaiseSheetError(int code) { throw ESheetCoreException(SheetErrMessage(code), code); }
void RaiseSheetError(int code, std::span<const TFormatArg> args) {
  throw ESheetCoreException(SheetErrMessage(code, args), code);
}
void RaiseSheetError(int code, std::initializer_list<TFormatArg> args) {
  throw ESheetCoreException(SheetErrMessage(code, args), code);
}

std::u16string XlsAdapterMessage(int code) {
  const char16_t* text = XlsErrResourceText(code);
  if (text == nullptr) return MissingText(u"XlsErr", code);
  return LoadResStringLocked(text);
}

std::u16string XlsAdapterMessage(int code, std::span<const TFormatArg> args) {
  const char16_t* text = XlsErrResourceText(code);
  if (text == nullptr) return MissingText(u"XlsErr", code);
  return FormatArgs(LoadResStringLocked(text), args);
}

std::u16string XlsAdapterMessage(int code, std::initializer_list<TFormatArg> args) {
  return XlsAdapterMessage(code, std::span<const TFormatArg>(args.begin(), args.size()));
}

void RaiseXlsAdapterError(int code) { throw ESheetXlsAdapterException(XlsAdapterMessage(code), code); }
void RaiseXlsAdapterError(int code, std::span<const TFormatArg> args) {
  throw ESheetXlsAdapterException(XlsAdapterMessage(code, args), code);
}
void RaiseXlsAdapterError(int code, std::initializer_list<TFormatArg> args) {
  throw ESheetXlsAdapterException(XlsAdapterMessage(code, args), code);
}

namespace {

constexpr const char16_t* kCondFmtErrors[14] = {
    u"No error was found.",
    u"There are no ranges.",
    u"There are no rules.",
    u"One range has a Top less than 0;",
    u"One range has bottom bigger than the maximum rows allowed in a sheet.",
    u"One range has the top bigger than the bottom.",
    u"One range has a Left less than 0;",
    u"One range has right bigger than the maximum columns allowed in a sheet.",
    u"One range has the left bigger than the right.",
    u"Priority must be bigger than 0.",
    u"An iconset must have a list of values with a count of the number of icons -1. So if the iconset has 3 icons, the values must be 2.",
    u"You can't specify an iconset of none. An iconset of none can only be used in custom icons.",
    u"A color scale must have at least 2 values.",
    u"The number of colors in the color scale must be the same as the number of values.",
};

constexpr const char16_t* kSheetMessages[4] = {u"Custom", u"Series", u"AM", u"PM"};

}  // namespace

// Ids outside 0..13 get the MissingText sentence. RaiseCondFmtError throws ESheetException with
// that text and no code.
std::u16string CondFmtErrorText(int id) {
  if (id < 0 || id >= 14) return MissingText(u"CondFmtError", id);
  return LoadResStringLocked(kCondFmtErrors[id]);
}

void RaiseCondFmtError(int id) { throw ESheetException(CondFmtErrorText(id)); }

std::u16string SheetMessageText(int id) {
  if (id < 0 || id >= 4) return MissingText(u"SheetMessage", id);
  return LoadResStringLocked(kSheetMessages[id]);
}

}  // namespace kestrane
