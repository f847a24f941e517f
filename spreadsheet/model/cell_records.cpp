/*
 * Builds the 12-byte TCell entries that a row list stores and the small value records behind them.
 * Bits 30 and 31 of the header choose what the 64-bit payload holds: a record pointer, an RK
 * value, a whole double, or an inline formula result. TCell::Create moves RK and NUMBER records
 * into the entry and deletes them, and keeps other records by pointer. Inline formula results keep
 * a finite number as its own bits and mark every other result with a NaN tag. RK encoding and
 * decoding, the shared blank record and the BOOLERR error mapping serve these entries.
 */
#include "spreadsheet/model/cell_records.h"

#include <bit>
#include <cmath>

#include "spreadsheet/model/formula_record.h"

namespace kestrane {

// The context is ignored; the copy is whatever the subclass's ShallowCopy makes.
TBaseRecord* TBaseRowColRecord::Duplicate(const TSheetContext*) const { return ShallowCopy(); }

void TBaseRowColRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const {
  // The reader writes no files; a save reaching a cell record is a fault.
  RaiseSheetError(0);
}

void TCellRecord::GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const {
  TCellValue::Reset(value);
}

void TCellRecord::AddFutureStorage(TRecordPtr<TBaseRecord> record) { record.reset(); }

// --- TCell ---------------------------------------------------------------------

TCell TCell::Create(int32_t column, int32_t xf, TCellRecord* record) {
  // A null record counts as kind 0 and is stored as a null pointer, so HasValue is false for that
  // cell.
  const int32_t kind = record != nullptr ? record->CompactStorageKind() : 0;
  // The RK bits or the double are read out before the delete; only they survive in the entry.
  if (kind == 1) {
    uint32_t rk = static_cast<TRKRecord*>(record)->Rk;
    delete record;
    return CreateInlineNumber(column, xf, rk);
  }
  if (kind == 3) {
    double x = static_cast<TNumberRecord*>(record)->Value;
    delete record;
    return CreateInlineDouble(column, xf, x);
  }
  TCell c;
  c.header_ = MakeHeader(column, xf);
  c.SetRecord(record);
  return c;
}

TCell TCell::CreateInlineNumber(int32_t column, int32_t xf, uint32_t rk) {
  TCell c;
  c.header_ = MakeHeader(column, xf) | 0x80000000u;
  // The payload is the RK value sign-extended over 64 bits.
  c.lo_ = rk;
  // e.g. rk 0x80000002 gives hi_ 0xFFFFFFFF, while rk 0x0000000E gives hi_ 0.
  c.hi_ = (rk & 0x80000000u) ? 0xFFFFFFFFu : 0;
  return c;
}

TCell TCell::CreateInlineDouble(int32_t column, int32_t xf, double x) {
  TCell c;
  // Both top bits mark a double; IsInlineNumber still reports true because bit 31 is set.
  c.header_ = MakeHeader(column, xf) | 0xC0000000u;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  c.lo_ = static_cast<uint32_t>(bits);
  c.hi_ = static_cast<uint32_t>(bits >> 32);
  return c;
}

namespace {
// An inline formula's result other than a number: a NaN pattern no finite
// number has (sign and exponent all ones), the kind in bits 32-39 and the
// Boolean or error code in the low 32 bits.
constexpr uint64_t kResultTag = 0xFFF0000000000000u;
constexpr uint64_t kNoResult = kResultTag | (uint64_t{1} << 32);
constexpr uint64_t kBooleanResult = kResultTag | (uint64_t{2} << 32);
constexpr uint64_t kErrorResult = kResultTag | (uint64_t{3} << 32);
// A block's cell: its result is 0, the tag all it holds.
constexpr uint64_t kBlockCell = kResultTag | (uint64_t{4} << 32);

// Non-finite numbers are refused because their bits can carry the tag: -infinity's bits equal
// kResultTag exactly. Text and other kinds have no inline form, and any nonzero Boolean is stored
// as 1.
bool InlineResultBits(const TSingleFormulaValue& result, uint64_t& bits) {
  switch (result.Kind()) {
    case TFormulaValueKind::Number:
      if (!std::isfinite(result.FNumber)) return false;
      bits = std::bit_cast<uint64_t>(result.FNumber);
      return true;
    case TFormulaValueKind::Empty:
      bits = kNoResult;
      return true;
    case TFormulaValueKind::Boolean:
      bits = kBooleanResult | (result.FNumber != 0 ? 1u : 0u);
      return true;
    case TFormulaValueKind::Error:
      // The negated test also refuses a NaN code, and codes outside 0 to 255 that would not fit
      // the low byte.
      if (!(result.FNumber >= 0 && result.FNumber < 256)) return false;
      bits = kErrorResult | static_cast<uint32_t>(result.FNumber);
      return true;
    default:
      return false;
  }
}
}  // namespace

bool TCell::TryCreateInlineFormula(int32_t column, int32_t xf, const TSingleFormulaValue& result, TCell& cell) {
  uint64_t bits;
  if (!InlineResultBits(result, bits)) return false;
  // Bit 30 alone marks an inline formula, and since a top bit is set, Record() returns null for
  // the cell.
  cell.header_ = MakeHeader(column, xf) | 0x40000000u;
  cell.lo_ = static_cast<uint32_t>(bits);
  cell.hi_ = static_cast<uint32_t>(bits >> 32);
  return true;
}

TCell TCell::CreateBlockCell(int32_t column, int32_t xf) {
  TCell cell;
  cell.header_ = MakeHeader(column, xf) | 0x40000000u;
  cell.lo_ = static_cast<uint32_t>(kBlockCell);
  cell.hi_ = static_cast<uint32_t>(kBlockCell >> 32);
  return cell;
}

bool TCell::IsBlockCell() const {
  // The whole payload must match, so a Boolean or error result, whose kind or low bits differ, is
  // never taken for a block cell.
  return IsInlineFormula() && ((static_cast<uint64_t>(hi_) << 32) | lo_) == kBlockCell;
}

bool TCell::TryWithInlineResult(const TSingleFormulaValue& result, TCell& cell) const {
  return TryCreateInlineFormula(Column(), XF(), result, cell);
}

TSingleFormulaValue TCell::InlineFormulaResult() const {
  const uint64_t bits = (static_cast<uint64_t>(hi_) << 32) | lo_;
  TSingleFormulaValue v;
  // A payload without every tag bit set can only be a finite number; the next two tests compare
  // just the upper word, which holds the tag and the kind.
  if ((bits & kResultTag) != kResultTag) {
    v.FKind = TFormulaValueKind::Number;
    v.FNumber = std::bit_cast<double>(bits);
  } else if ((bits & ~uint64_t{0xFFFFFFFFu}) == kBooleanResult) {
    v.FKind = TFormulaValueKind::Boolean;
    v.FNumber = lo_ != 0 ? 1.0 : 0.0;
  } else if ((bits & ~uint64_t{0xFFFFFFFFu}) == kErrorResult) {
    v.FKind = TFormulaValueKind::Error;
    v.FNumber = lo_;
  } else if (bits == kBlockCell) {
    v.FKind = TFormulaValueKind::Number;
    v.FNumber = 0;
  }
  return v;
}

double TCell::InlineValue() const {
  // Any inline number without bit 30 is an RK value.
  if (IsInlineDouble()) return std::bit_cast<double>((static_cast<uint64_t>(hi_) << 32) | lo_);
  return TRKRecord::DecodeRk(lo_);
}

TCell TCell::Moved(int32_t column, int32_t xf) const {
  // A record-backed cell stores the same pointer again, so both entries refer to one record.
  // Inline forms keep their payload and both flag bits.
  if ((header_ & 0xC0000000u) == 0) return Create(column, xf, Record());
  TCell c = *this;
  c.header_ = MakeHeader(column, xf) | (header_ & 0xC0000000u);
  return c;
}

TCell TCell::CreateBlank(int32_t column, int32_t xf) { return Create(column, xf, TBlankRecord::Shared()); }

TCell TCell::WithXF(const TCell& cell, int32_t xf) { return cell.Moved(cell.Column(), xf); }

TFormulaRecord* TCell::FormulaRecord() const {
  TCellRecord* r = Record();
  // Only a record whose id is Formula is cast; inline formulas have no record and give null.
  return r != nullptr && r->GetRecordId() == RecordId::Formula ? static_cast<TFormulaRecord*>(r) : nullptr;
}

bool TCell::IsLabel() const {
  TCellRecord* r = Record();
  return r != nullptr && r->GetRecordId() == RecordId::Label;
}

bool TCell::IsBlank() const {
  TCellRecord* r = Record();
  // Blank is judged by storage kind 2, which TBlankRecord reports.
  return r != nullptr && r->CompactStorageKind() == 2;
}

void TCell::GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const {
  if (IsInlineNumber()) {
    value = TCellValue::FromNumber(InlineValue());
    return;
  }
  // The value carries empty text, the inline result and a single-cell span.
  if (IsInlineFormula()) {
    // Without its position there is no text: the store's own reading
    // gives it (TCellList::CellValueAt).
    value = TCellValue::FromFormula(TFormula::Create(std::u16string(), InlineFormulaResult(), TFormulaSpan::CreateSingle()));
    return;
  }
  TCellRecord* r = Record();
  if (r == nullptr) {
    TCellValue::Reset(value);
    return;
  }
  r->GetValue(value, list, options);
}

void TCell::FreeRecord() const {
  TCellRecord* r = Record();
  // Goes through ReleaseFromList, which the shared blank overrides to do nothing.
  if (r != nullptr) r->ReleaseFromList();
}

// --- Blank and RK --------------------------------------------------------------

TBlankRecord* TBlankRecord::Shared() {
  // Created on first call and never deleted; the initialisation of a function-local static runs
  // once, even across threads.
  static TBlankRecord* const instance = new TBlankRecord();
  return instance;
}

TRecordPtr<TRKRecord> TRKRecord::CreateFromData(TByteSpan data) {
  // The RK value sits at offset 6 and needs 4 bytes, so 10 bytes are required.
  if (data.size() < 10) RaiseFileInvalid();
  return TRecordPtr<TRKRecord>(new TRKRecord(BytesToUInt32(data, 6)));
}

TRecordPtr<TRKRecord> TRKRecord::CreateFromNumber(double x) {
  uint32_t rk;
  if (!TryEncodeRk(x, rk)) RaiseSheetError(1, {TFormatArg(x)});
  return TRecordPtr<TRKRecord>(new TRKRecord(rk));
}

double TRKRecord::DecodeRk(uint32_t rk) {
  double d;
  // Bit 1 selects a 30-bit signed integer, which the arithmetic shift recovers: 0x0000000E gives
  // 3. Otherwise the top 30 bits become the high word of a double whose low word is zero. Bit 0
  // then divides by 100, so 0x0000000F gives 0.03.
  if (rk & 2) {
    d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    d = std::bit_cast<double>(static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  if (rk & 1) d /= 100.0;
  return d;
}

bool TRKRecord::TryEncodeRk(double x, uint32_t& rk) {
  rk = 0;
  if (!std::isfinite(x)) return false;
  if (x > 1e300 || x < -1e300) return false;
  // Turns -0.0 into +0.0 so that its sign bit is not encoded.
  if (x == 0) x = 0.0;
  for (uint32_t k = 0; k < 2; ++k) {
    double s = k == 0 ? x : x * 100.0;
    if (!std::isfinite(s)) return false;
    uint64_t bits = std::bit_cast<uint64_t>(s);
    uint32_t upper = static_cast<uint32_t>(bits >> 32);
    if (static_cast<uint32_t>(bits) == 0 && (upper & 3) == 0) {
      rk = upper + k;
      return true;
    }
    if (s == std::trunc(s) && s >= -536870912.0 && s <= 536870911.0) {
      // The multiply is done unsigned so that negatives wrap as two's complement; +2 flags the
      // integer form and +k the division by 100.
      rk = static_cast<uint32_t>(static_cast<int32_t>(s)) * 4u + 2u + k;
      return true;
    }
  }
  return false;
}

// --- NUMBER and BOOLERR -------------------------------------------------------------

TRecordPtr<TNumberRecord> TNumberRecord::Create(TByteSpan data) {
  // A record too short for its value reads 0 rather than past its data.
  double v = data.size() >= 14 ? BytesToDouble(data, 6) : 0.0;
  return TRecordPtr<TNumberRecord>(new TNumberRecord(v));
}

bool TNumberRecord::HasNonFiniteValue() const { return !std::isfinite(Value); }

int32_t MapBoolErrErrorCode(int32_t code, bool allowNewCodes) {
  // The new-code cut-off comes before the known-code test, so with new codes off a known code of
  // 48 or more still gives Value.
  if (!allowNewCodes && code >= 48) return SheetError::Value;
  if (IsKnownErrorCode(code)) return code;
  return SheetError::NA;
}

TRecordPtr<TBoolErrRecord> TBoolErrRecord::Create(TByteSpan data) {
  // The value byte is at offset 6 and the error flag at 7.
  if (data.size() < 8) RaiseRangeError();
  return TRecordPtr<TBoolErrRecord>(new TBoolErrRecord(data[6], data[7]));
}

void TBoolErrRecord::GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const {
  // A nonzero error byte makes ValueByte an error code, always mapped with new codes allowed;
  // otherwise any nonzero byte is true.
  if (ErrorByte != 0)
    value = TCellValue::FromError(MapBoolErrErrorCode(ValueByte, true));
  else
    value = TCellValue::FromBoolean(ValueByte != 0);
}

TRawCellValue TBoolErrRecord::GetRawValue() const {
  // Errors report value 0 with the mapped code; Booleans report 1 or 0 with code 255, the code the
  // other records use for no error.
  if (ErrorByte != 0) return {0.0, 5, MapBoolErrErrorCode(ValueByte, true)};
  return {ValueByte != 0 ? 1.0 : 0.0, 4, 255};
}

}  // namespace kestrane
