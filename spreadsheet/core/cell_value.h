// TCellValue: the value of one cell as the cell store hands it out, a kind
// plus the fields that kind needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/formula_value.h"
#include "spreadsheet/core/number_text.h"  // ParseXmlBoolean
#include "spreadsheet/core/rich_string.h"

namespace kestrane {

enum class TCellValueKind : int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  Formula = 6,
};

std::u16string CellValueKindName(TCellValueKind kind);

// Unformatted texts under the current settings: a number with at most 15
// significant digits ("1E20", "1E-6" outside the fixed range); a date-time
// as the short date and long time, the time left out at midnight.
std::u16string CellNumberText(double value);
std::u16string CellDateTimeText(double dateTime);

class TCellValue {
 public:
  TCellValue() = default;

  static TCellValue Empty() { return {}; }
  static void Reset(TCellValue& value) { value = TCellValue(); }
  static TCellValue FromNumber(double v);
  static TCellValue FromInteger(int32_t v) { return FromNumber(v); }
  static TCellValue FromInt64(int64_t v) { return FromNumber(static_cast<double>(v)); }
  static TCellValue FromDateTime(double v);
  static TCellValue FromText(std::u16string text);
  static TCellValue FromRichString(TRichString text);
  static TCellValue FromBoolean(bool v);
  static TCellValue FromError(int32_t code);
  static TCellValue FromFormula(const TFormula& formula);
  static TCellValue FromFormulaResult(const TSingleFormulaValue& result);
  static TCellValue FromFormulaValue(const TFormulaValue& value);

  TCellValueKind Kind() const { return FKind; }
  // Strict accessors: ESheetCoreException unless the kind matches exactly.
  double AsNumber() const;
  double AsDateTime() const;
  const TRichString& AsStringValue() const;
  const std::u16string& AsString() const;
  bool AsBoolean() const;
  int32_t AsErrorCode() const;
  TFormula AsFormula() const;

  bool IsEmpty() const { return FKind == TCellValueKind::Empty; }
  bool IsNumber() const { return FKind == TCellValueKind::Number; }
  bool IsDateTime() const { return FKind == TCellValueKind::DateTime; }
  bool IsStringValue() const { return FKind == TCellValueKind::StringValue; }
  bool IsBoolean() const { return FKind == TCellValueKind::Boolean; }
  bool IsError() const { return FKind == TCellValueKind::Error; }
  bool IsFormula() const { return FKind == TCellValueKind::Formula; }
  bool HasValue() const { return FKind != TCellValueKind::Empty; }

  std::u16string ToText() const;
  TRichString ToRichString() const;
  TSingleFormulaValue ToFormulaResult() const;
  TFormulaValue ToFormulaValue() const;

  bool Equals(const TCellValue& other) const;
  bool NotEquals(const TCellValue& other) const { return !Equals(other); }
  friend bool operator==(const TCellValue& a, const TCellValue& b) { return a.Equals(b); }
  // Number < StringValue < Boolean < Error < Empty; a DateTime orders with
  // the numbers by its value; formulas by their cached results.
  int CompareTo(const TCellValue& other) const;
  size_t GetHashCode() const;

  TCellValueKind FKind = TCellValueKind::Empty;
  double FNumber = 0;
  TRichString FRichText;
  TSingleFormulaValue FFormulaResult;
  TFormulaSpan FSpan;

 private:
  [[noreturn]] void RaiseConversion(TCellValueKind wanted) const;
};

std::u16string CellValueToText(const TCellValue& value);
std::u16string CellValueToPlainText(const TCellValue& value);
// Dates become serials of the given system; a formula becomes its cached result.
TCellValue CellValueDateToSerial(const TCellValue& value, bool date1904);
// kind: 0..5 as TCellValueKind; errorCode 255 unless an error.
double CellValueToNumberKind(const TCellValue& value, int32_t& kind, int32_t& errorCode);
int32_t CellValueArrayLength(const std::vector<std::vector<TCellValue>>& array, int32_t dimension);

}  // namespace kestrane
