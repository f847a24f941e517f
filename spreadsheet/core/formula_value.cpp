/*
 * Holds formula results in two forms. TSingleFormulaValue is a tagged value: its kind decides
 * which of the number, text, address-list, count or lambda fields carry data, and each typed
 * getter throws when the kind differs. TFormulaValue keeps simple kinds inline as a kind code plus
 * a number. Text, addresses, averages and lambdas go into a 1x1 box, and arrays go into a shared
 * two-dimensional array of single values. Because that array is held through shared_ptr, copies of
 * a TFormulaValue share the same elements. The file also provides TFormulaSpan, which stores
 * counts minus one; TFormula, which bundles text, result and span; and helpers that turn DateTime
 * results into serial numbers.
 */
#include "spreadsheet/core/formula_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/number_format_support.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane {

namespace {

// FormulaValueKindName indexes this table by the numeric kind, so entries must stay in the enum's
// order and the bound checked there must match the count of 12.
constexpr const char16_t* kKindNames[] = {u"Empty",      u"Number",      u"DateTime",  u"StringValue",
                                          u"Boolean",    u"Error",       u"MissingArg", u"CellAddress",
                                          u"CellRange",  u"Range3D",     u"Average",   u"Lambda"};

// Clamps to the int32 range before rounding, so huge values saturate instead of overflowing.
// lround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, and 1e12 gives 2147483647.
int32_t RoundCode(double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0))); }

[[noreturn]] void RaisePlain(const char16_t* message) { throw ERuntimeError(message); }

// The sheet name is looked up only when the address carries a workbook. Otherwise the cell text is
// built with an empty sheet name.
std::u16string AddressText(const TAddress& a) {
  std::u16string sheet;
  if (a.FWorkbook) sheet = a.FWorkbook->SheetName(a.FSheet);
  return TCellAddress::CreateOnSheet(sheet, a.FRow, a.FCol, false, false).ToA1Text();
}

}  // namespace

std::u16string FormulaValueKindName(TFormulaValueKind kind) {
  const int k = static_cast<int>(kind);
  // Any value outside the table yields an empty name rather than an out-of-bounds read.
  return k >= 0 && k < 12 ? kKindNames[k] : u"";
}

// --- TSingleFormulaValue -----------------------------------------------------------------

TSingleFormulaValue TSingleFormulaValue::CreateNumber(double v) {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::Number;
  r.FNumber = v;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateDateTime(double v) {
  // DateTime, Boolean and Error reuse the FNumber field of a Number and change only the kind. A
  // boolean is stored as 1.0 or 0.0, and an error code as a double that RoundCode turns back into
  // an int.
  TSingleFormulaValue r = CreateNumber(v);
  r.FKind = TFormulaValueKind::DateTime;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateText(std::u16string text) {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::StringValue;
  r.FText = std::move(text);
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateBoolean(bool v) {
  TSingleFormulaValue r = CreateNumber(v ? 1.0 : 0.0);
  r.FKind = TFormulaValueKind::Boolean;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateError(int32_t code) {
  TSingleFormulaValue r = CreateNumber(code);
  r.FKind = TFormulaValueKind::Error;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateMissingArg() {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::MissingArg;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateCellAddress(const TAddress& a) {
  // A single address is stored as a one-element list, so it shares the address-list code with
  // pairs and longer lists.
  return CreateAddressList(std::make_shared<const TAddressArray>(TAddressArray{a}), false);
}

TSingleFormulaValue TSingleFormulaValue::CreateAddressPair(const TAddress& a, const TAddress& b, bool isRange) {
  return CreateAddressList(std::make_shared<const TAddressArray>(TAddressArray{a, b}), isRange);
}

// The list is shared, not copied. isRange only decides whether the value reports itself as
// CellRange or CellAddress.
TSingleFormulaValue TSingleFormulaValue::CreateAddressList(std::shared_ptr<const TAddressArray> addresses,
                                                           bool isRange) {
  TSingleFormulaValue r;
  r.FKind = isRange ? TFormulaValueKind::CellRange : TFormulaValueKind::CellAddress;
  r.FAddresses = std::move(addresses);
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateRange3D(const TXls3DRange& g) {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::Range3D;
  // Both corners are kept as addresses with no workbook pointer; the book text, sheet, row and
  // column ride in the address fields. GetRange3D reads them back in the same order.
  r.FAddresses = std::make_shared<const TAddressArray>(TAddressArray{
      {nullptr, g.BookText, g.Sheet1, g.Row1, g.Col1}, {nullptr, g.BookText, g.Sheet2, g.Row2, g.Col2}});
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateAverage(const TAverageValue& a) {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::Average;
  // The sum goes into FNumber and the count into FExtraCount. The average itself is only computed
  // when the value is turned into text.
  r.FNumber = a.Sum;
  r.FExtraCount = a.Count;
  return r;
}

TSingleFormulaValue TSingleFormulaValue::CreateLambda(TLambdaRef lambda) {
  TSingleFormulaValue r;
  r.FKind = TFormulaValueKind::Lambda;
  r.FExtraLambda = lambda;
  return r;
}

void TSingleFormulaValue::RaiseWrongKind(TFormulaValueKind wanted) const {
  throw ESheetCoreException(FormatArgs(u"Formula value is of type {0} and should be of type {1}",
                                       {FormulaValueKindName(FKind), FormulaValueKindName(wanted)}),
                            0);
}

double TSingleFormulaValue::GetNumber() const {
  if (FKind != TFormulaValueKind::Number) RaiseWrongKind(TFormulaValueKind::Number);
  return FNumber;
}
double TSingleFormulaValue::GetDateTime() const {
  if (FKind != TFormulaValueKind::DateTime) RaiseWrongKind(TFormulaValueKind::DateTime);
  return FNumber;
}
const std::u16string& TSingleFormulaValue::GetText() const {
  if (FKind != TFormulaValueKind::StringValue) RaiseWrongKind(TFormulaValueKind::StringValue);
  return FText;
}
bool TSingleFormulaValue::GetBoolean() const {
  if (FKind != TFormulaValueKind::Boolean) RaiseWrongKind(TFormulaValueKind::Boolean);
  return FNumber != 0;
}
int32_t TSingleFormulaValue::GetErrorCode() const {
  if (FKind != TFormulaValueKind::Error) RaiseWrongKind(TFormulaValueKind::Error);
  return RoundCode(FNumber);
}
std::shared_ptr<const TAddressArray> TSingleFormulaValue::GetCellAddress() const {
  if (FKind != TFormulaValueKind::CellAddress) RaiseWrongKind(TFormulaValueKind::CellAddress);
  return FAddresses;
}
std::shared_ptr<const TAddressArray> TSingleFormulaValue::GetCellRange() const {
  if (FKind != TFormulaValueKind::CellRange) RaiseWrongKind(TFormulaValueKind::CellRange);
  return FAddresses;
}
TXls3DRange TSingleFormulaValue::GetRange3D() const {
  if (FKind != TFormulaValueKind::Range3D) RaiseWrongKind(TFormulaValueKind::Range3D);
  TXls3DRange r;
  // With fewer than two stored addresses, the result is a default-constructed range instead of an
  // out-of-bounds read.
  if (FAddresses && FAddresses->size() >= 2) {
    const TAddress& a = (*FAddresses)[0];
    const TAddress& b = (*FAddresses)[1];
    r = {a.FBookText, a.FSheet, b.FSheet, a.FRow, a.FCol, b.FRow, b.FCol};
  }
  return r;
}
TAverageValue TSingleFormulaValue::GetAverage() const {
  if (FKind != TFormulaValueKind::Average) RaiseWrongKind(TFormulaValueKind::Average);
  return {FNumber, FExtraCount};
}
TLambdaRef TSingleFormulaValue::GetLambda() const {
  if (FKind != TFormulaValueKind::Lambda) RaiseWrongKind(TFormulaValueKind::Lambda);
  return FExtraLambda;
}

// Values of different kinds never match. Booleans match on truthiness, and errors on their rounded
// codes, so 7.0 and 7.4 are the same error. A missing address list counts as an empty one.
bool TSingleFormulaValue::SameValue(const TSingleFormulaValue& o) const {
  if (FKind != o.FKind) return false;
  switch (FKind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg: return true;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime: return FNumber == o.FNumber;
    case TFormulaValueKind::Boolean: return (FNumber != 0) == (o.FNumber != 0);
    case TFormulaValueKind::Error: return RoundCode(FNumber) == RoundCode(o.FNumber);
    case TFormulaValueKind::StringValue: return FText == o.FText;
    case TFormulaValueKind::CellAddress:
    case TFormulaValueKind::CellRange: {
      const size_t na = FAddresses ? FAddresses->size() : 0, nb = o.FAddresses ? o.FAddresses->size() : 0;
      if (na != nb) return false;
      for (size_t i = 0; i < na; ++i)
        if (!((*FAddresses)[i] == (*o.FAddresses)[i])) return false;
      return true;
    }
    case TFormulaValueKind::Range3D: return GetRange3D() == o.GetRange3D();
    case TFormulaValueKind::Average: return FNumber == o.FNumber && FExtraCount == o.FExtraCount;
    case TFormulaValueKind::Lambda: return FExtraLambda == o.FExtraLambda;
  }
  return false;
}

std::u16string TSingleFormulaValue::ToText() const {
  switch (FKind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg: return {};
    case TFormulaValueKind::Number: return CellNumberText(FNumber);
    case TFormulaValueKind::DateTime: return CellDateTimeText(FNumber);
    case TFormulaValueKind::StringValue: return FText;
    case TFormulaValueKind::Boolean: return BoolToText(FNumber != 0);
    case TFormulaValueKind::Error: return ErrorCodeToText(RoundCode(FNumber));
    case TFormulaValueKind::CellAddress:
    case TFormulaValueKind::CellRange: {
      std::u16string r;
      if (!FAddresses) return r;
      const bool range = FKind == TFormulaValueKind::CellRange;
      for (size_t i = 0; i < FAddresses->size(); ++i) {
        // In a range, odd positions are joined with ":" and even ones with ", ", so the four
        // addresses A1, B2, C3, D4 read "A1:B2, C3:D4". A plain address list joins every entry
        // with ", ".
        if (i > 0) r += (range && i % 2 == 1) ? u":" : u", ";
        r += AddressText((*FAddresses)[i]);
      }
      return r;
    }
    case TFormulaValueKind::Range3D: {
      const TXls3DRange g = GetRange3D();
      // The sheets appear as numbers, not names, and the two cells are built without a sheet.
      return u"[" + IntToText(g.Sheet1) + u":" + IntToText(g.Sheet2) + u"!" +
             TCellAddress::Create(g.Row1, g.Col1).ToA1Text() + u":" + TCellAddress::Create(g.Row2, g.Col2).ToA1Text();
    }
    case TFormulaValueKind::Average:
      // A zero count yields the text of error code 7 instead of dividing by zero.
      if (FExtraCount == 0) return ErrorCodeToText(7);
      return CellNumberText(FNumber / static_cast<double>(FExtraCount));
    case TFormulaValueKind::Lambda: return u"<Lambda>";
  }
  // Reached only when the kind holds a value outside the enumerators handled above.
  return u"ERROR";
}

// --- arrays ------------------------------------------------------------------------------

int32_t FormulaArrayLength(const TFormulaValueArray2& array, int32_t dimension) {
  // The row count comes from the outer vector and the column count from the first row alone. A
  // null or empty array counts as one row with zero columns.
  const size_t rows = array ? array->size() : 0;
  if (dimension == 0) return rows == 0 ? 1 : static_cast<int32_t>(rows);
  if (dimension == 1) return rows == 0 ? 0 : static_cast<int32_t>((*array)[0].size());
  RaisePlain(u"Dimension must be 0 or 1");
}

TFormulaValueArray2 NewFormulaArray(int32_t rows, int32_t columns) {
  // Negative sizes raise. Every row is created with the same number of default-constructed
  // elements.
  if (rows < 0 || columns < 0) RaiseRangeError();
  return std::make_shared<std::vector<TSingleFormulaValueArray>>(static_cast<size_t>(rows),
                                                                 TSingleFormulaValueArray(static_cast<size_t>(columns)));
}

// Builds new storage and copies each element, so writes to the result never reach the source. Rows
// longer than the first row are cut to its width, and shorter rows keep default elements in the
// rest. A null source gives one row with no columns.
TFormulaValueArray2 CopyFormulaArray(const TFormulaValueArray2& array) {
  const int32_t rows = FormulaArrayLength(array, 0), cols = FormulaArrayLength(array, 1);
  TFormulaValueArray2 r = NewFormulaArray(rows, cols);
  if (array)
    for (size_t i = 0; i < array->size(); ++i)
      for (size_t j = 0; j < static_cast<size_t>(cols) && j < (*array)[i].size(); ++j) (*r)[i][j] = (*array)[i][j];
  return r;
}

// --- TFormulaValue ---------------------------------------------------------------------------

namespace {

// Sets only the kind code and the number. In TFormulaValue, codes 0 to 6 follow TFormulaValueKind,
// while 7 marks a boxed single value and 8 an array, not CellAddress or CellRange.
TFormulaValue Inline(int32_t kind, double number) {
  TFormulaValue r;
  r.FKind = kind;
  r.FNumber = number;
  return r;
}

}  // namespace

TFormulaValue TFormulaValue::CreateMissingArg() { return Inline(6, 0); }
TFormulaValue TFormulaValue::CreateNumber(double v) { return Inline(1, v); }
TFormulaValue TFormulaValue::CreateDateTime(double v) { return Inline(2, v); }
TFormulaValue TFormulaValue::CreateBoolean(bool v) { return Inline(4, v ? 1.0 : 0.0); }
TFormulaValue TFormulaValue::CreateError(int32_t code) { return Inline(5, code); }
TFormulaValue TFormulaValue::CreateText(std::u16string text) {
  return BoxSingle(TSingleFormulaValue::CreateText(std::move(text)));
}
TFormulaValue TFormulaValue::CreateCellAddress(const TAddress& a) {
  return BoxSingle(TSingleFormulaValue::CreateCellAddress(a));
}
TFormulaValue TFormulaValue::CreateAddressPair(const TAddress& a, const TAddress& b, bool isRange) {
  return BoxSingle(TSingleFormulaValue::CreateAddressPair(a, b, isRange));
}
TFormulaValue TFormulaValue::CreateAddressList(std::shared_ptr<const TAddressArray> addresses, bool isRange) {
  return BoxSingle(TSingleFormulaValue::CreateAddressList(std::move(addresses), isRange));
}
TFormulaValue TFormulaValue::CreateAverage(const TAverageValue& a) {
  return BoxSingle(TSingleFormulaValue::CreateAverage(a));
}
TFormulaValue TFormulaValue::CreateLambda(TLambdaRef lambda) { return BoxSingle(TSingleFormulaValue::CreateLambda(lambda)); }

// A kind that cannot be held inline goes into a fresh 1x1 array under code 7. Reading it back
// always goes through EnsureSingle.
TFormulaValue TFormulaValue::BoxSingle(const TSingleFormulaValue& v) {
  TFormulaValue r;
  r.FKind = 7;
  r.FArray = NewFormulaArray(1, 1);
  (*r.FArray)[0][0] = v;
  return r;
}

TFormulaValue TFormulaValue::FromSingleValue(const TSingleFormulaValue& v) {
  const int32_t k = static_cast<int32_t>(v.FKind);
  // For an inline kind, only the kind and number survive. Text and address fields are dropped.
  if (IsInlineKind(k)) return Inline(k, v.FNumber);
  return BoxSingle(v);
}

TFormulaValue TFormulaValue::CreateFromArray(TFormulaValueArray2 array) {
  // Code 8 marks a real array. CheckKind later writes an element's number into FNumber when a
  // typed getter is used on a 1x1 array.
  TFormulaValue r = Inline(8, 1.0);
  r.FArray = std::move(array);
  return r;
}

TFormulaValue TFormulaValue::CreateArray(int32_t rows, int32_t columns) {
  return CreateFromArray(NewFormulaArray(rows, columns));
}

TSingleFormulaValue TFormulaValue::InlineToSingle() const {
  switch (FKind) {
    // Only the six inline codes convert back. Any other code, such as a box or an array, raises an
    // internal error here.
    case 0: return {};
    case 1: return TSingleFormulaValue::CreateNumber(FNumber);
    case 2: return TSingleFormulaValue::CreateDateTime(FNumber);
    case 4: return TSingleFormulaValue::CreateBoolean(FNumber != 0);
    case 5: return TSingleFormulaValue::CreateError(RoundCode(FNumber));
    case 6: return TSingleFormulaValue::CreateMissingArg();
    default: RaisePlain(u"Internal Error.");
  }
}

TFormulaValueArray2 TFormulaValue::ToArray() const {
  // Empty and missing values have no array. An inline value gets a new 1x1 array, but a box or
  // array returns the shared storage itself, so writing into the result changes this value too.
  if (FKind == 0 || FKind == 6) return nullptr;
  if (IsInline()) {
    TFormulaValueArray2 a = NewFormulaArray(1, 1);
    (*a)[0][0] = InlineToSingle();
    return a;
  }
  return FArray;
}

const TSingleFormulaValue& TFormulaValue::EnsureSingle() const {
  // Requires an array of exactly one row and one column. An inline value has no array and also
  // raises here, so the text, address, average and lambda getters below raise for inline values.
  if (!FArray || FArray->size() != 1 || (*FArray)[0].size() != 1)
    RaisePlain(u"Formula value is an array. Expecting simple type.");
  return (*FArray)[0][0];
}

TSingleFormulaValue TFormulaValue::ToSingleValue() const {
  if (IsInline()) return InlineToSingle();
  // A non-inline value with no array reads as a default single value.
  if (!FArray) return {};
  return EnsureSingle();
}

TFormulaValueKind TFormulaValue::SingleKind() const {
  if (IsInline()) return static_cast<TFormulaValueKind>(FKind);
  return EnsureSingle().FKind;
}

bool TFormulaValue::HasValue() const {
  if (IsInline()) return FKind != 0;
  return EnsureSingle().FKind != TFormulaValueKind::Empty;
}

bool TFormulaValue::IsSingleValue() const { return !FArray || (FArray->size() == 1 && (*FArray)[0].size() == 1); }

// Mutating because it caches an array element's number in FNumber. An inline value must carry
// exactly the wanted code: a box (code 7) asked for a number raises here. For an array, the 1x1
// element's own getter enforces the kind. Text and address kinds always raise, since they have no
// number.
void TFormulaValue::CheckKind(TFormulaValueKind wanted) {
  if (FKind != 8) {
    if (FKind != static_cast<int32_t>(wanted)) RaisePlain(u"Wrong formula type.");
    return;
  }
  const TSingleFormulaValue& e = EnsureSingle();
  switch (wanted) {
    case TFormulaValueKind::Number: FNumber = e.GetNumber(); break;
    case TFormulaValueKind::DateTime: FNumber = e.GetDateTime(); break;
    case TFormulaValueKind::Boolean: FNumber = e.GetBoolean() ? 1.0 : 0.0; break;
    case TFormulaValueKind::Error: FNumber = e.GetErrorCode(); break;
    default: RaisePlain(u"Wrong formula type.");
  }
}

double TFormulaValue::GetNumber() {
  CheckKind(TFormulaValueKind::Number);
  return FNumber;
}
double TFormulaValue::GetDateTime() {
  CheckKind(TFormulaValueKind::DateTime);
  return FNumber;
}
bool TFormulaValue::GetBoolean() {
  CheckKind(TFormulaValueKind::Boolean);
  return FNumber != 0;
}
int32_t TFormulaValue::GetErrorCode() {
  CheckKind(TFormulaValueKind::Error);
  return RoundCode(FNumber);
}
int32_t TFormulaValue::ToInteger() {
  // Truncates toward zero before the range check, so -3.7 gives -3. 3e9 raises, and so does NaN,
  // because both comparisons fail for it.
  const double t = std::trunc(GetNumber());
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) RaiseRangeError();
  return static_cast<int32_t>(t);
}
std::u16string TFormulaValue::GetText() const { return EnsureSingle().GetText(); }
std::shared_ptr<const TAddressArray> TFormulaValue::GetCellAddress() const { return EnsureSingle().GetCellAddress(); }
std::shared_ptr<const TAddressArray> TFormulaValue::GetCellRange() const { return EnsureSingle().GetCellRange(); }
TXls3DRange TFormulaValue::GetRange3D() const { return EnsureSingle().GetRange3D(); }
TAverageValue TFormulaValue::GetAverage() const { return EnsureSingle().GetAverage(); }
TLambdaRef TFormulaValue::GetLambda() const { return EnsureSingle().GetLambda(); }

bool TFormulaValue::OnlyElementIs(TFormulaValueKind kind) const {
  // Needs an actual 1x1 array, so inline values never match.
  return FArray && FArray->size() == 1 && (*FArray)[0].size() == 1 && (*FArray)[0][0].FKind == kind;
}

bool TFormulaValue::InlineOrOnly(TFormulaValueKind kind) const {
  // For arrays, the single element is checked. For any other code, including a box, the code
  // itself is compared with the kind.
  if (FKind == 8) return OnlyElementIs(kind);
  return FKind == static_cast<int32_t>(kind);
}

TSingleFormulaValue TFormulaValue::GetElement(int32_t row, int32_t column) const {
  // An inline value answers every position with itself, with no bounds check.
  if (IsInline()) return InlineToSingle();
  if (!FArray || row < 0 || static_cast<size_t>(row) >= FArray->size() || column < 0 ||
      static_cast<size_t>(column) >= (*FArray)[static_cast<size_t>(row)].size())
    RaiseRangeError();
  return (*FArray)[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void TFormulaValue::SetElement(int32_t row, int32_t column, const TSingleFormulaValue& value) {
  // Writing position (0,0) of a non-array value replaces the whole value, so a box can become
  // inline and the reverse. Other positions need an existing array and in-range indices, and the
  // write is seen by every copy sharing that array.
  if (FKind != 8 && row == 0 && column == 0) {
    *this = FromSingleValue(value);
    return;
  }
  if (!FArray || row < 0 || static_cast<size_t>(row) >= FArray->size() || column < 0 ||
      static_cast<size_t>(column) >= (*FArray)[static_cast<size_t>(row)].size())
    RaiseRangeError();
  (*FArray)[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
}

int32_t TFormulaValue::Dimension(int32_t dimension) const {
  if (dimension != 0 && dimension != 1) RaisePlain(u"Dimension must be 0 or 1");
  // Unlike FormulaArrayLength, no dimension is ever reported as zero: inline values, an empty
  // array and a zero-width first row all count as 1.
  if (IsInline()) return 1;
  const size_t rows = FArray ? FArray->size() : 0;
  if (dimension == 0) return rows == 0 ? 1 : static_cast<int32_t>(rows);
  if (rows == 0) return 1;
  const size_t cols = (*FArray)[0].size();
  return cols == 0 ? 1 : static_cast<int32_t>(cols);
}

bool TFormulaValue::TryGetNumber(double& number, bool allowArray) const {
  // The output is zeroed first, so Empty and MissingArg succeed with 0. Even with allowArray, an
  // array of more than one element still raises through SingleKind.
  number = 0;
  if (IsArray() && !allowArray) return false;
  switch (SingleKind()) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg: return true;
    case TFormulaValueKind::Number: number = ToSingleValue().FNumber; return true;
    case TFormulaValueKind::StringValue:
      // Text counts as a number only if TryParseDouble accepts it. On failure the function returns
      // false.
      return TryParseDouble(ToSingleValue().FText, 1, number);
    case TFormulaValueKind::Boolean: number = ToSingleValue().FNumber != 0 ? 1 : 0; return true;
    default: return false;
  }
}

bool TFormulaValue::Equals(const TFormulaValue& o) const {
  // Inline values compare code and number only, so an inline number never equals the same number
  // held in a box, and NaN never equals itself.
  if (IsInline()) return o.FKind == FKind && o.FNumber == FNumber;
  if (FArray && o.FArray) {
    if (FArray->size() != o.FArray->size()) return false;
    // Arrays must have the same row count and first-row width. Each element of this array is then
    // compared by SameValue against the matching position in the other.
    if (FArray->empty()) return true;
    if ((*FArray)[0].size() != (*o.FArray)[0].size()) return false;
    for (size_t i = 0; i < FArray->size(); ++i) {
      const auto& ra = (*FArray)[i];
      const auto& rb = (*o.FArray)[i];
      for (size_t j = 0; j < ra.size(); ++j)
        if (j >= rb.size() || !ra[j].SameValue(rb[j])) return false;
    }
    return true;
  }
  if (!FArray && !o.FArray) return true;
  // When only one side has an array, the two count as equal only if that array's first element is
  // Empty.
  const TFormulaValueArray2& a = FArray ? FArray : o.FArray;
  return !a->empty() && !(*a)[0].empty() && (*a)[0][0].FKind == TFormulaValueKind::Empty;
}

std::u16string TFormulaValue::ToText() const {
  if (FKind == 0 || FKind == 6) return {};
  if (IsInline()) return InlineToSingle().ToText();
  if (!FArray) return {};
  // A 1x1 array prints as its element. Larger arrays print row by row in the form {(a, b), (c,
  // d)}.
  if (FArray->size() == 1 && (*FArray)[0].size() == 1) return (*FArray)[0][0].ToText();
  std::u16string r = u"{";
  for (size_t i = 0; i < FArray->size(); ++i) {
    if (i > 0) r += u", ";
    r += u"(";
    for (size_t j = 0; j < (*FArray)[i].size(); ++j) {
      if (j > 0) r += u", ";
      r += (*FArray)[i][j].ToText();
    }
    r += u")";
  }
  return r + u"}";
}

// --- TFormulaSpan and TFormula ------------------------------------------------------------

TFormulaSpan TFormulaSpan::Create(int32_t rows, int32_t columns, bool topLeft) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // rows - 1 would overflow for the int32 minimum, so that value raises. The top-left flag is
  // stored negated.
  if (rows == kMin || columns == kMin) throw EIntOverflowError(u"Arithmetic overflow");
  TFormulaSpan s;
  s.FRowsMinusOne = rows - 1;
  s.FColsMinusOne = columns - 1;
  s.FNotTopLeft = !topLeft;
  return s;
}

int32_t TFormulaSpan::RowCount() const {
  // The stored maximum would overflow when 1 is added back, so it raises instead.
  if (FRowsMinusOne == std::numeric_limits<int32_t>::max()) throw EIntOverflowError(u"Arithmetic overflow");
  return FRowsMinusOne + 1;
}
int32_t TFormulaSpan::ColCount() const {
  if (FColsMinusOne == std::numeric_limits<int32_t>::max()) throw EIntOverflowError(u"Arithmetic overflow");
  return FColsMinusOne + 1;
}
void TFormulaSpan::SetRowCount(int32_t rows) {
  if (rows == std::numeric_limits<int32_t>::min()) throw EIntOverflowError(u"Arithmetic overflow");
  FRowsMinusOne = rows - 1;
}
void TFormulaSpan::SetColCount(int32_t columns) {
  if (columns == std::numeric_limits<int32_t>::min()) throw EIntOverflowError(u"Arithmetic overflow");
  FColsMinusOne = columns - 1;
}

// Uses a default result and a default span.
TFormula TFormula::CreateFromText(std::u16string text) { return Create(std::move(text), {}, {}); }
TFormula TFormula::CreateWithResult(std::u16string text, const TSingleFormulaValue& result) {
  return Create(std::move(text), result, {});
}
TFormula TFormula::Create(std::u16string text, const TSingleFormulaValue& result, const TFormulaSpan& span) {
  TFormula f;
  f.FText = std::move(text);
  f.FResult = result;
  f.FSpan = span;
  return f;
}

namespace {

// When the date cannot become a serial number, this raises sheet error 5 with the value and the
// minimum and maximum date bounds as arguments.
double ToSerialOrRaise(double value, bool date1904) {
  double serial = 0;
  if (!SheetDateTime::TryToSerial(value, date1904, serial))
    RaiseSheetError(5, {TFormatArg(u"Date"), TFormatArg(value), TFormatArg(nfsupport::kMinDateTime),
                        TFormatArg(nfsupport::kMaxDateTime)});
  return serial;
}

}  // namespace

TSingleFormulaValue FormulaResultDateToSerial(const TSingleFormulaValue& value, bool date1904) {
  // Values of any other kind pass through unchanged.
  if (value.FKind != TFormulaValueKind::DateTime) return value;
  return TSingleFormulaValue::CreateNumber(ToSerialOrRaise(value.FNumber, date1904));
}

TFormulaValue FormulaValueDateToSerial(const TFormulaValue& value, bool date1904) {
  // For an array, the first element is taken as is, so a DateTime inside an array is not
  // converted. A null or empty array gives a default value.
  if (value.FKind == 8) {
    if (!value.FArray || value.FArray->empty() || (*value.FArray)[0].empty()) return {};
    return TFormulaValue::FromSingleValue((*value.FArray)[0][0]);
  }
  if (value.FKind == 2) return TFormulaValue::CreateNumber(ToSerialOrRaise(value.FNumber, date1904));
  // A missing argument becomes the number 0. Boxed values and other inline kinds are returned
  // unchanged.
  if (value.FKind == 6) return TFormulaValue::CreateNumber(0);
  return value;
}

}  // namespace kestrane
