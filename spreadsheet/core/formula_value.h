// Values a formula produces: TSingleFormulaValue (one value, the type of every
// cached result), TFormulaValue (a single value or an array), the formula
// text with its cached result (TFormula) and the block it spans (TFormulaSpan).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

// Only pointed to by TAddress, so a forward declaration is enough here.
class IWorkbookServices;

// The numbers are fixed explicitly because TFormulaValue keeps its kind as a plain int32_t and
// tests raw values, such as 8 and the bit mask in IsInlineKind, against them.
enum class TFormulaValueKind : int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  MissingArg = 6,
  CellAddress = 7,
  CellRange = 8,
  Range3D = 9,
  Average = 10,
  Lambda = 11,
};

// The name used in messages ("Number", "StringValue", ...).
std::u16string FormulaValueKindName(TFormulaValueKind kind);

// One cell reference; sheet, row and column are 1-based.
struct TAddress {
  const IWorkbookServices* FWorkbook = nullptr;  // borrowed
  std::u16string FBookText;
  int32_t FSheet = 0;
  int32_t FRow = 0;
  int32_t FCol = 0;
  // The defaulted comparison checks all five members, the workbook by pointer, so the same sheet,
  // row and column under two workbook pointers or two book texts compare unequal.
  friend bool operator==(const TAddress&, const TAddress&) = default;
};
using TAddressArray = std::vector<TAddress>;

// The defaulted equality compares all seven fields, BookText included.
struct TXls3DRange {
  std::u16string BookText;
  int32_t Sheet1 = 0, Sheet2 = 0;
  int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  friend bool operator==(const TXls3DRange&, const TXls3DRange&) = default;
};

struct TAverageValue {
  double Sum = 0;
  int64_t Count = 0;
};

// The calculation side's lambda object, compared by identity.
using TLambdaRef = const void*;

// FKind says which of the raw fields below carry meaning; the fields are public, so code that
// writes them directly must keep FKind consistent with them.
class TSingleFormulaValue {
 public:
  TSingleFormulaValue() = default;

  // Only the kind changes: FText, FAddresses and the other fields keep their contents and their
  // memory.
  void SetEmpty() { FKind = TFormulaValueKind::Empty; }
  // Assigns a default-constructed value, which resets every field to its initializer and drops
  // this value's reference to the shared address list.
  void Clear() { *this = TSingleFormulaValue(); }

  static TSingleFormulaValue CreateNumber(double v);
  // The integer goes through double, so values beyond 2^53 lose precision: 9007199254740993
  // becomes 9007199254740992.
  static TSingleFormulaValue CreateInteger(int64_t v) { return CreateNumber(static_cast<double>(v)); }
  static TSingleFormulaValue CreateDateTime(double v);
  static TSingleFormulaValue CreateText(std::u16string text);
  static TSingleFormulaValue CreateBoolean(bool v);
  static TSingleFormulaValue CreateError(int32_t code);
  static TSingleFormulaValue CreateMissingArg();
  static TSingleFormulaValue CreateCellAddress(const TAddress& a);
  static TSingleFormulaValue CreateAddressPair(const TAddress& a, const TAddress& b, bool isRange);
  static TSingleFormulaValue CreateAddressList(std::shared_ptr<const TAddressArray> addresses, bool isRange);
  static TSingleFormulaValue CreateRange3D(const TXls3DRange& r);
  static TSingleFormulaValue CreateAverage(const TAverageValue& a);
  static TSingleFormulaValue CreateLambda(TLambdaRef lambda);

  TFormulaValueKind Kind() const { return FKind; }
  // Each getter requires its kind, else RaiseWrongKind.
  double GetNumber() const;
  double GetDateTime() const;
  const std::u16string& GetText() const;
  bool GetBoolean() const;
  int32_t GetErrorCode() const;
  std::shared_ptr<const TAddressArray> GetCellAddress() const;
  std::shared_ptr<const TAddressArray> GetCellRange() const;
  TXls3DRange GetRange3D() const;
  TAverageValue GetAverage() const;
  TLambdaRef GetLambda() const;

  bool IsEmpty() const { return FKind == TFormulaValueKind::Empty; }
  bool IsNumber() const { return FKind == TFormulaValueKind::Number; }
  bool IsDateTime() const { return FKind == TFormulaValueKind::DateTime; }
  bool IsText() const { return FKind == TFormulaValueKind::StringValue; }
  bool IsBoolean() const { return FKind == TFormulaValueKind::Boolean; }
  bool IsError() const { return FKind == TFormulaValueKind::Error; }
  bool IsMissingArg() const { return FKind == TFormulaValueKind::MissingArg; }
  bool IsCellAddress() const { return FKind == TFormulaValueKind::CellAddress; }
  bool IsCellRange() const { return FKind == TFormulaValueKind::CellRange; }
  bool IsRange3D() const { return FKind == TFormulaValueKind::Range3D; }
  bool IsAverage() const { return FKind == TFormulaValueKind::Average; }
  bool IsLambda() const { return FKind == TFormulaValueKind::Lambda; }
  // True for every kind but Empty, so Error and MissingArg values also count as having a value.
  bool HasValue() const { return FKind != TFormulaValueKind::Empty; }

  bool SameValue(const TSingleFormulaValue& other) const;
  bool NotSameValue(const TSingleFormulaValue& other) const { return !SameValue(other); }
  std::u16string ToText() const;

  // [[noreturn]] promises the call never returns normally, which lets a caller end a branch on it
  // without supplying a return value.
  [[noreturn]] void RaiseWrongKind(TFormulaValueKind wanted) const;

  // Raw fields for the loaders and tests.
  TFormulaValueKind FKind = TFormulaValueKind::Empty;
  double FNumber = 0;
  std::u16string FText;
  std::shared_ptr<const TAddressArray> FAddresses;
  int64_t FExtraCount = 0;           // Average: the count
  TLambdaRef FExtraLambda = nullptr;  // Lambda
};

using TSingleFormulaValueArray = std::vector<TSingleFormulaValue>;
// Rows of values; rows may differ in length. Shared by reference, like the
// dynamic arrays it stands for.
using TFormulaValueArray2 = std::shared_ptr<std::vector<TSingleFormulaValueArray>>;

// Dimension 0: rows (at least 1); 1: the first row's length (0 without rows).
int32_t FormulaArrayLength(const TFormulaValueArray2& array, int32_t dimension);
TFormulaValueArray2 NewFormulaArray(int32_t rows, int32_t columns);
TFormulaValueArray2 CopyFormulaArray(const TFormulaValueArray2& array);

// Holds a kind as a plain int32_t, a number and a shared row array; number, date-time, boolean,
// error, missing-argument and empty tests go through InlineOrOnly, while text, address, range, 3D
// range, average and lambda tests go through OnlyElementIs. Copying a TFormulaValue copies the
// FArray pointer, so the copies share the same rows.
class TFormulaValue {
 public:
  TFormulaValue() = default;

  static TFormulaValue CreateEmpty() { return {}; }
  static TFormulaValue CreateMissingArg();
  static TFormulaValue CreateNumber(double v);
  static TFormulaValue CreateDateTime(double v);
  static TFormulaValue CreateBoolean(bool v);
  static TFormulaValue CreateError(int32_t code);
  static TFormulaValue CreateText(std::u16string text);
  static TFormulaValue CreateCellAddress(const TAddress& a);
  static TFormulaValue CreateAddressPair(const TAddress& a, const TAddress& b, bool isRange);
  static TFormulaValue CreateAddressList(std::shared_ptr<const TAddressArray> addresses, bool isRange);
  static TFormulaValue CreateAverage(const TAverageValue& a);
  static TFormulaValue CreateLambda(TLambdaRef lambda);
  static TFormulaValue BoxSingle(const TSingleFormulaValue& v);
  static TFormulaValue FromSingleValue(const TSingleFormulaValue& v);
  static TFormulaValue CreateFromArray(TFormulaValueArray2 array);
  static TFormulaValue CreateArray(int32_t rows, int32_t columns);

  // The raw int, not TFormulaValueKind; SingleKind returns the enum type.
  int32_t Kind() const { return FKind; }
  bool IsInline() const { return IsInlineKind(FKind); }
  // Tests bit number kind of 0x77 (binary 0111 0111): kinds 0, 1, 2, 4, 5 and 6 are inline; 3, 7,
  // negatives and anything from 8 on are not, and the range checks keep the shift defined.
  static bool IsInlineKind(int32_t kind) { return kind >= 0 && kind < 8 && ((0x77 >> kind) & 1) != 0; }

  // Kind 8 alone is not enough: an array also needs FArray set or FNumber exactly 1.0.
  bool IsArray() const { return FKind == 8 && (FArray != nullptr || FNumber == 1.0); }
  TFormulaValueArray2 ToArray() const;
  // Gives null instead of calling ToArray when the value is not an array.
  TFormulaValueArray2 GetArray() const { return IsArray() ? ToArray() : nullptr; }
  TSingleFormulaValue ToSingleValue() const;
  TSingleFormulaValue InlineToSingle() const;
  TFormulaValueKind SingleKind() const;
  bool HasValue() const;
  bool IsSingleValue() const;

  double GetNumber();
  double GetDateTime();
  bool GetBoolean();
  int32_t GetErrorCode();
  int32_t ToInteger();
  std::u16string GetText() const;
  std::shared_ptr<const TAddressArray> GetCellAddress() const;
  std::shared_ptr<const TAddressArray> GetCellRange() const;
  TXls3DRange GetRange3D() const;
  TAverageValue GetAverage() const;
  TLambdaRef GetLambda() const;

  bool IsNumber() const { return InlineOrOnly(TFormulaValueKind::Number); }
  bool IsDateTime() const { return InlineOrOnly(TFormulaValueKind::DateTime); }
  bool IsBoolean() const { return InlineOrOnly(TFormulaValueKind::Boolean); }
  bool IsError() const { return InlineOrOnly(TFormulaValueKind::Error); }
  bool IsMissingArg() const { return InlineOrOnly(TFormulaValueKind::MissingArg); }
  // Kind 8 with no FArray also counts as empty.
  bool IsEmpty() const { return (FKind == 8 && !FArray) || InlineOrOnly(TFormulaValueKind::Empty); }
  bool IsText() const { return OnlyElementIs(TFormulaValueKind::StringValue); }
  bool IsCellAddress() const { return OnlyElementIs(TFormulaValueKind::CellAddress); }
  bool IsCellRange() const { return OnlyElementIs(TFormulaValueKind::CellRange); }
  bool IsRange3D() const { return OnlyElementIs(TFormulaValueKind::Range3D); }
  bool IsAverage() const { return OnlyElementIs(TFormulaValueKind::Average); }
  bool IsLambda() const { return OnlyElementIs(TFormulaValueKind::Lambda); }

  TSingleFormulaValue GetElement(int32_t row, int32_t column) const;
  void SetElement(int32_t row, int32_t column, const TSingleFormulaValue& value);
  int32_t Dimension(int32_t dimension) const;
  bool TryGetNumber(double& number, bool allowArray) const;
  bool Equals(const TFormulaValue& other) const;
  bool NotEquals(const TFormulaValue& other) const { return !Equals(other); }
  std::u16string ToText() const;

  // Public raw state; code that sets it directly must keep FKind, FNumber and FArray consistent
  // with what IsArray and IsInlineKind test.
  int32_t FKind = 0;
  double FNumber = 0;
  TFormulaValueArray2 FArray;

 private:
  void CheckKind(TFormulaValueKind wanted);
  const TSingleFormulaValue& EnsureSingle() const;
  bool OnlyElementIs(TFormulaValueKind kind) const;
  bool InlineOrOnly(TFormulaValueKind kind) const;
};

class TFormulaSpan {
 public:
  TFormulaSpan() = default;
  // Raises EIntOverflowError for counts equal to the smallest 32-bit integer.
  static TFormulaSpan Create(int32_t rows, int32_t columns, bool topLeft);
  // One row by one column, marked top-left.
  static TFormulaSpan CreateSingle() { return Create(1, 1, true); }

  int32_t RowCount() const;
  int32_t ColCount() const;
  // FNotTopLeft is stored negated, so the zero-initialized default reads as top-left.
  bool IsTopLeft() const { return !FNotTopLeft; }
  void SetRowCount(int32_t rows);
  void SetColCount(int32_t columns);
  void SetIsTopLeft(bool value) { FNotTopLeft = !value; }
  // True when the row count is at most 1 and the column count below 2: 1 by 1 gives true, 1 by 2
  // and 2 by 1 give false.
  bool IsOneCell() const { return RowCount() <= 1 && ColCount() < 2; }
  // Compares the stored fields directly, not RowCount and ColCount, so two spans are equal exactly
  // when all three fields match.
  bool Equals(const TFormulaSpan& o) const {
    return FRowsMinusOne == o.FRowsMinusOne && FColsMinusOne == o.FColsMinusOne && FNotTopLeft == o.FNotTopLeft;
  }
  friend bool operator==(const TFormulaSpan& a, const TFormulaSpan& b) { return a.Equals(b); }

  int32_t FRowsMinusOne = 0;
  int32_t FColsMinusOne = 0;
  bool FNotTopLeft = false;
};

struct TFormula {
  TSingleFormulaValue FResult;
  std::u16string FText;
  TFormulaSpan FSpan;

  // A default TFormula: empty text, a default-constructed result and a default span.
  static TFormula CreateEmpty() { return {}; }
  static TFormula CreateFromText(std::u16string text);
  static TFormula CreateWithResult(std::u16string text, const TSingleFormulaValue& result);
  static TFormula Create(std::u16string text, const TSingleFormulaValue& result, const TFormulaSpan& span);
  // Takes the text by value and moves it in; the result and span stay as they were, so the cached
  // result is not recomputed for the new text.
  void SetText(std::u16string text) { FText = std::move(text); }
  // Empties only the text; FResult and FSpan are kept.
  void ClearText() { FText.clear(); }
  // Same span and text; the cached results are not compared.
  bool Equals(const TFormula& o) const { return FSpan == o.FSpan && FText == o.FText; }
  friend bool operator==(const TFormula& a, const TFormula& b) { return a.Equals(b); }
};

TSingleFormulaValue FormulaResultDateToSerial(const TSingleFormulaValue& value, bool date1904);
TFormulaValue FormulaValueDateToSerial(const TFormulaValue& value, bool date1904);

}  // namespace kestrane
