/*
 * Implements TCellValue, a tagged value whose kind selects which storage is meaningful. Numbers,
 * dates, booleans and error codes share one double; strings and formula texts share a rich string;
 * formulas also keep their cached result and span. Values are built through the From* factories
 * and read back through As* accessors that throw on a kind mismatch. They are turned into text,
 * formula results, orderings and hashes by switching on the kind. Number and date text follows the
 * current sheet format settings, and the free functions at the end prepare values for numeric use
 * by replacing dates with serials and formulas with their results.
 */
#include "spreadsheet/core/cell_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/number_format_support.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

namespace {

// Indexed by the kind's integer value; CellValueKindName returns empty text outside 0..6.
constexpr const char16_t* kCellKindNames[] = {u"Empty",   u"Number", u"DateTime", u"StringValue",
                                              u"Boolean", u"Error",  u"Formula"};

// Clamping to the int32 range before rounding keeps the lround result representable after the
// cast: 2.6 gives 3, and 1e12 gives 2147483647.
int32_t RoundCode(double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0))); }

}  // namespace

std::u16string CellValueKindName(TCellValueKind kind) {
  const int k = static_cast<int>(kind);
  return k >= 0 && k < 7 ? kCellKindNames[k] : u"";
}

std::u16string CellNumberText(double value) {
  // Non-finite values get fixed words and skip the digit split below.
  if (!std::isfinite(value)) return std::isnan(value) ? u"NAN" : (value < 0 ? u"-INF" : u"INF");
  if (value == 0) return u"0";
  char buf[40];
  // Prints 15 significant digits in scientific form, collects the mantissa digits without the
  // point, and reads the exponent after "e". Trailing zeros are then dropped, so 1234.5 gives
  // digits "12345" and exponent 3.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int e10 = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char16_t dec = TSheetFormatSettings::Current().Settings().DecimalSeparator;
  std::u16string r;
  if (value < 0) r += u'-';
  // Exponents from -5 to 14 print in fixed notation. 1234.5 gives "1234", the separator, "5";
  // 0.00012 (exponent -4) gives "0", the separator, three zeros, "12". Otherwise the mantissa and
  // "E" are used: 1e15 becomes "1E15" and 1.5e-7 becomes "1.5E-7".
  const bool fixed = e10 < 15 && e10 >= -5;
  if (fixed) {
    if (e10 < 0) {
      r += u'0';
      r += dec;
      r.append(static_cast<size_t>(-e10 - 1), u'0');
      r.append(digits.begin(), digits.end());
    } else {
      const size_t intLen = static_cast<size_t>(e10) + 1;
      // Missing integer digits are padded with zeros: 1.2e5 has digits "12" and prints "120000".
      for (size_t i = 0; i < intLen; ++i) r += i < digits.size() ? static_cast<char16_t>(digits[i]) : u'0';
      if (digits.size() > intLen) {
        r += dec;
        r.append(digits.begin() + static_cast<std::ptrdiff_t>(intLen), digits.end());
      }
    }
    return r;
  }
  r += static_cast<char16_t>(digits[0]);
  if (digits.size() > 1) {
    r += dec;
    r.append(digits.begin() + 1, digits.end());
  }
  r += u'E';
  if (e10 < 0) r += u'-';
  const std::string e = std::to_string(std::abs(e10));
  r.append(e.begin(), e.end());
  return r;
}

std::u16string CellDateTimeText(double dateTime) {
  nfsupport::DateTimeParts parts;
  const TFormatSettings& s = TSheetFormatSettings::Current().Settings();
  // A value that cannot be decoded falls back to number text. The time follows the date only when
  // some time part is nonzero, so midnight shows the date alone.
  if (!nfsupport::DecodeDateTimeOnce(dateTime, 3, parts)) return CellNumberText(dateTime);
  std::u16string r = nfsupport::FormatDateTimePattern(s.ShortDateFormat, parts, s);
  if (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0 || parts.Millisecond != 0) {
    r += u' ';
    r += nfsupport::FormatDateTimePattern(s.LongTimeFormat, parts, s);
  }
  return r;
}

// --- construction -------------------------------------------------------------------------

TCellValue TCellValue::FromNumber(double v) {
  TCellValue r;
  r.FKind = TCellValueKind::Number;
  r.FNumber = v;
  return r;
}

TCellValue TCellValue::FromDateTime(double v) {
  // DateTime, Boolean and Error reuse FNumber: true is stored as 1, false as 0, and an error code
  // as a double.
  TCellValue r = FromNumber(v);
  r.FKind = TCellValueKind::DateTime;
  return r;
}

TCellValue TCellValue::FromText(std::u16string text) { return FromRichString(TRichString::FromText(std::move(text))); }

TCellValue TCellValue::FromRichString(TRichString text) {
  TCellValue r;
  r.FKind = TCellValueKind::StringValue;
  r.FRichText = std::move(text);
  return r;
}

TCellValue TCellValue::FromBoolean(bool v) {
  TCellValue r = FromNumber(v ? 1.0 : 0.0);
  r.FKind = TCellValueKind::Boolean;
  return r;
}

TCellValue TCellValue::FromError(int32_t code) {
  TCellValue r = FromNumber(code);
  r.FKind = TCellValueKind::Error;
  return r;
}

// Copies the formula's text, cached result and span; the text is kept as a plain rich string in
// FRichText.
TCellValue TCellValue::FromFormula(const TFormula& formula) {
  TCellValue r;
  r.FKind = TCellValueKind::Formula;
  r.FRichText = TRichString::FromText(formula.FText);
  r.FFormulaResult = formula.FResult;
  r.FSpan = formula.FSpan;
  return r;
}

TCellValue TCellValue::FromFormulaResult(const TSingleFormulaValue& result) {
  switch (result.FKind) {
    case TFormulaValueKind::Number: return FromNumber(result.FNumber);
    case TFormulaValueKind::DateTime: return FromDateTime(result.FNumber);
    case TFormulaValueKind::StringValue: return FromText(result.FText);
    case TFormulaValueKind::Boolean: return FromBoolean(result.FNumber != 0);
    case TFormulaValueKind::Error: return FromError(RoundCode(result.FNumber));
    // A cell-address result becomes its text. Kinds not listed give a default-constructed value.
    case TFormulaValueKind::CellAddress: return FromText(result.ToText());
    default: return {};
  }
}

TCellValue TCellValue::FromFormulaValue(const TFormulaValue& value) { return FromFormulaResult(value.ToSingleValue()); }

// --- strict accessors -----------------------------------------------------------------------------

void TCellValue::RaiseConversion(TCellValueKind wanted) const {
  // Every strict accessor below throws this with both kind names when the kind differs; none of
  // them converts between kinds.
  throw ESheetCoreException(FormatArgs(u"The TCellValue contains a {0} and it can't be automatically converted to {1}",
                                       {CellValueKindName(FKind), CellValueKindName(wanted)}),
                            0);
}

double TCellValue::AsNumber() const {
  if (FKind != TCellValueKind::Number) RaiseConversion(TCellValueKind::Number);
  return FNumber;
}
double TCellValue::AsDateTime() const {
  if (FKind != TCellValueKind::DateTime) RaiseConversion(TCellValueKind::DateTime);
  return FNumber;
}
const TRichString& TCellValue::AsStringValue() const {
  if (FKind != TCellValueKind::StringValue) RaiseConversion(TCellValueKind::StringValue);
  return FRichText;
}
// Goes through AsStringValue, so it throws for every kind except StringValue.
const std::u16string& TCellValue::AsString() const { return AsStringValue().GetText(); }
bool TCellValue::AsBoolean() const {
  if (FKind != TCellValueKind::Boolean) RaiseConversion(TCellValueKind::Boolean);
  return FNumber != 0;
}
int32_t TCellValue::AsErrorCode() const {
  if (FKind != TCellValueKind::Error) RaiseConversion(TCellValueKind::Error);
  // The stored double is rounded through RoundCode on each read.
  return RoundCode(FNumber);
}
TFormula TCellValue::AsFormula() const {
  if (FKind != TCellValueKind::Formula) RaiseConversion(TCellValueKind::Formula);
  return TFormula::Create(FRichText.GetText(), FFormulaResult, FSpan);
}

// --- texts -----------------------------------------------------------------------------------------

std::u16string TCellValue::ToText() const {
  switch (FKind) {
    case TCellValueKind::Empty: return {};
    case TCellValueKind::Number: return CellNumberText(FNumber);
    case TCellValueKind::DateTime: return CellDateTimeText(FNumber);
    case TCellValueKind::StringValue: return FRichText.GetText();
    case TCellValueKind::Boolean: return BoolToText(FNumber != 0);
    case TCellValueKind::Error: return ErrorCodeToText(RoundCode(FNumber));
    // A formula shows its cached result's text, not the formula text.
    case TCellValueKind::Formula: return FFormulaResult.ToText();
  }
  return u"ERROR";
}

TRichString TCellValue::ToRichString() const {
  // Only string values keep their rich formatting; every other kind becomes plain text from
  // ToText.
  if (FKind == TCellValueKind::StringValue) return FRichText;
  return TRichString::FromText(ToText());
}

TSingleFormulaValue TCellValue::ToFormulaResult() const {
  switch (FKind) {
    case TCellValueKind::Number: return TSingleFormulaValue::CreateNumber(FNumber);
    case TCellValueKind::DateTime: return TSingleFormulaValue::CreateDateTime(FNumber);
    case TCellValueKind::StringValue: return TSingleFormulaValue::CreateText(FRichText.GetText());
    case TCellValueKind::Boolean: return TSingleFormulaValue::CreateBoolean(FNumber != 0);
    case TCellValueKind::Error: return TSingleFormulaValue::CreateError(RoundCode(FNumber));
    case TCellValueKind::Formula: return FFormulaResult;
    default: return {};
  }
}

TFormulaValue TCellValue::ToFormulaValue() const { return TFormulaValue::FromSingleValue(ToFormulaResult()); }

// --- comparison --------------------------------------------------------------------------------------

bool TCellValue::Equals(const TCellValue& o) const {
  // Kinds must match first, so a number never equals a date holding the same double.
  if (FKind != o.FKind) return false;
  switch (FKind) {
    case TCellValueKind::Empty: return true;
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: return FNumber == o.FNumber;
    case TCellValueKind::StringValue: return FRichText == o.FRichText;
    case TCellValueKind::Boolean: return (FNumber != 0) == (o.FNumber != 0);
    case TCellValueKind::Error: return RoundCode(FNumber) == RoundCode(o.FNumber);
    // Formulas are equal when span and text match; their cached results are not compared.
    case TCellValueKind::Formula: return FSpan == o.FSpan && FRichText.GetText() == o.FRichText.GetText();
  }
  return false;
}

namespace {

// Rank of a kind in the order; DateTime shares the numbers' rank.
int Rank(TCellValueKind k) {
  // Order across kinds: numbers and dates first, then strings, booleans, errors, and all other
  // kinds last.
  switch (k) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: return 0;
    case TCellValueKind::StringValue: return 1;
    case TCellValueKind::Boolean: return 2;
    case TCellValueKind::Error: return 3;
    default: return 4;
  }
}

}  // namespace

int TCellValue::CompareTo(const TCellValue& other) const {
  // Formulas are ordered by their cached results, converted through FromFormulaResult.
  const TCellValue a = IsFormula() ? FromFormulaResult(FFormulaResult) : *this;
  const TCellValue b = other.IsFormula() ? FromFormulaResult(other.FFormulaResult) : other;
  const int ra = Rank(a.FKind), rb = Rank(b.FKind);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 0: return CompareDouble(a.FNumber, b.FNumber);
    case 1: {
      const std::u16string& ta = a.FRichText.GetText();
      const std::u16string& tb = b.FRichText.GetText();
      // An empty string sorts before any non-empty one and ties with another empty string, without
      // calling StrCompare.
      if (ta.empty() || tb.empty()) return ta.empty() == tb.empty() ? 0 : (ta.empty() ? -1 : 1);
      // StrCompare in mode 3; its result is reduced to -1, 0 or 1.
      const int c = StrCompare(ta, tb, 3);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // false sorts before true.
    case 2: return CompareInt(a.FNumber != 0 ? 1 : 0, b.FNumber != 0 ? 1 : 0);
    case 3: return CompareInt(RoundCode(a.FNumber), RoundCode(b.FNumber));
    default: return 0;
  }
}

size_t TCellValue::GetHashCode() const {
  // Keyed, numbers as well as text: values come from files.
  auto number = [](uint64_t bits) { return TKeyedIntHash{}(bits); };
  switch (FKind) {
    case TCellValueKind::Empty: return 17;
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: {
      // Since -0.0 == 0.0 in Equals, both are mapped to +0.0 before the bits are taken, so they
      // hash alike.
      const double x = FNumber == 0 ? 0.0 : FNumber;
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      return number(bits);
    }
    case TCellValueKind::StringValue:
    case TCellValueKind::Formula:
      // Formulas hash only their text, and empty text gives 0 without calling KeyedHash. Leaving
      // the span out keeps equal formulas hashing alike.
      return FRichText.GetText().empty() ? 0 : static_cast<size_t>(KeyedHash(FRichText.GetText()));
    case TCellValueKind::Boolean: return FNumber != 0 ? 1 : 0;
    case TCellValueKind::Error: return number(static_cast<uint64_t>(static_cast<int64_t>(RoundCode(FNumber))));
  }
  return 0;
}

// --- free functions --------------------------------------------------------------------------------------

std::u16string CellValueToText(const TCellValue& value) { return value.ToText(); }

std::u16string CellValueToPlainText(const TCellValue& value) {
  // An empty value gives empty text; the test goes through operator==.
  if (value == TCellValue::Empty()) return {};
  if (value.IsBoolean()) return BoolToText(value.FNumber != 0);
  return value.ToText();
}

TCellValue CellValueDateToSerial(const TCellValue& value, bool date1904) {
  if (value.IsDateTime()) {
    double serial = 0;
    // A date outside the serial range raises SheetErr 5 with the word Date, the value and the
    // allowed minimum and maximum.
    if (!SheetDateTime::TryToSerial(value.FNumber, date1904, serial))
      RaiseSheetError(5, {TFormatArg(u"Date"), TFormatArg(value.FNumber), TFormatArg(nfsupport::kMinDateTime),
                          TFormatArg(nfsupport::kMaxDateTime)});
    return TCellValue::FromNumber(serial);
  }
  // A formula is replaced by its cached result, which is returned as is even when that result is a
  // DateTime.
  if (value.IsFormula()) return TCellValue::FromFormulaResult(value.FFormulaResult);
  return value;
}

double CellValueToNumberKind(const TCellValue& value, int32_t& kind, int32_t& errorCode) {
  // Always uses the 1904 date system. kind is taken after conversion, so dates report Number and
  // formulas report their result's kind.
  const TCellValue v = CellValueDateToSerial(value, true);
  // Stays 255 unless the value is an error.
  errorCode = 255;
  kind = static_cast<int32_t>(v.FKind);
  switch (v.FKind) {
    case TCellValueKind::Number: return v.FNumber;
    case TCellValueKind::Error: errorCode = RoundCode(v.FNumber); return 0;
    case TCellValueKind::Boolean: return v.FNumber != 0 ? 1.0 : 0.0;
    // A string counts as 1 unless empty; its text is never parsed as a number.
    case TCellValueKind::StringValue: return v.FRichText.GetText().empty() ? 0.0 : 1.0;
    default: return 0;
  }
}

int32_t CellValueArrayLength(const std::vector<std::vector<TCellValue>>& array, int32_t dimension) {
  // Dimension 0 is the number of rows, and 1 is the length of the first row (0 when there are no
  // rows); any other dimension gives 0.
  if (dimension == 0) return static_cast<int32_t>(array.size());
  if (dimension == 1) return array.empty() ? 0 : static_cast<int32_t>(array[0].size());
  return 0;
}

}  // namespace kestrane
