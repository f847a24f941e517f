// The small parts of the cell store: the 12-byte cell entry TCell, the record
// bases every stored cell and row record derive from, the interface through
// which a cell record reaches its store, and the value records that hold
// most cells: the shared blank record, RK numbers (stored inline, never as
// objects), NUMBER and BOOLERR.
#pragma once

#include <cstdint>
#include <cstring>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/cell_value.h"

namespace kestrane {

class TWorkbookGlobals;
class TFormulaRecord;
class TArrayRecord;
class TTableRecord;
class TFormulaTokens;

// BIFF record ids of the stored records.
namespace RecordId {
inline constexpr int32_t Formula = 0x0006;
inline constexpr int32_t Eof = 0x000A;
inline constexpr int32_t Window1 = 0x003D;
inline constexpr int32_t Setup = 0x00A1;
inline constexpr int32_t Sst = 0x00FC;
inline constexpr int32_t LabelSst = 0x00FD;
inline constexpr int32_t BoundSheet = 0x0085;
inline constexpr int32_t Blank = 0x0201;
inline constexpr int32_t Number = 0x0203;
inline constexpr int32_t Label = 0x0204;
inline constexpr int32_t BoolErr = 0x0205;
inline constexpr int32_t Row = 0x0208;
inline constexpr int32_t Array = 0x0221;
inline constexpr int32_t DefaultRowHeight = 0x0225;
inline constexpr int32_t Table = 0x0236;
inline constexpr int32_t Window2 = 0x023E;
inline constexpr int32_t Rk = 0x027E;
inline constexpr int32_t Bof = 0x0809;
}  // namespace RecordId

// What the caller of a value fetch wants of a formula: its text costs work
// that the display never uses.
struct TFormulaTextOptions {
  bool WithFormulaText = true;
  static TFormulaTextOptions NoText() { return TFormulaTextOptions{false}; }
};

// The cell store as its records see it (not reference-counted; it lives as
// long as the store). Rows and columns are 0-based.
class ICellList {
 public:
  virtual bool TryGetArrayRecord(int32_t row, int32_t column, TArrayRecord*& record) const = 0;
  virtual bool TryGetTableRecord(int32_t row, int32_t column, TTableRecord*& record) const = 0;
  // XlsErr 37/38 for a position outside the sheet, 8 for a formula without
  // array data, 40 for no formula there.
  virtual const TFormulaTokens& GetArrayFormulaData(int32_t row, int32_t column) const = 0;
  virtual TTableRecord* GetTableRecord(int32_t row, int32_t column) const = 0;
  virtual TWorkbookGlobals* GetWorkbookGlobals() const = 0;

 protected:
  ~ICellList() = default;
};

// Every record that lives at a row and column: cells and ROW records. The
// row and column are not stored in it; the entry and its row list hold them.
class TBaseRowColRecord : public TBaseRecord {
 public:
  TBaseRecord* Duplicate(const TSheetContext* context) const override;
  int64_t TotalSize(const TSaveContext* context) const override { return DataSize(context) + 4; }
  int64_t DataSize(const TSaveContext*) const override { return 4; }
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override;

  virtual bool NeedsArrange() const { return false; }
  virtual int32_t PxlRecordId() const = 0;
  // The only way a row list gives a record up.
  virtual void ReleaseFromList() { Release(); }
  // 0 an ordinary record, 1 an RK number stored inline, 2 blank, 3 a
  // NUMBER stored inline (its double in the entry).
  virtual int32_t CompactStorageKind() const { return 0; }
  virtual void MoveBy(int32_t, int32_t) {}
};

// Raw numeric probe of a cell (recalculation and autofit only).
struct TRawCellValue {
  double Value = 0;
  int32_t Kind = 0;        // as TCellValueKind
  int32_t ErrorCode = 255;
};

class TCellRecord : public TBaseRowColRecord {
 public:
  int64_t DataSize(const TSaveContext*) const override { return 6; }
  // The base value is empty: what a blank cell gives.
  virtual void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const;
  virtual TRawCellValue GetRawValue() const = 0;
  // Asks the cache for the memory GetValue will read beyond the record
  // itself; a walk over a row calls it a couple of cells ahead.
  virtual void PrefetchValue() const {}
  // Cell records keep no unknown xlsx content: the record is freed.
  void AddFutureStorage(TRecordPtr<TBaseRecord> record);
};

// One cell of a row list, 12 bytes, copied by value: a header (XF in bits
// 0-15, column in bits 16-29, inline-number flag in bit 31, inline-formula
// flag in bit 30 alone) and either an RK value, a double, a formula's
// result or a reference to the owned cell record.
class TCell {
 public:
  TCell() = default;

  // Takes the record over. An RK or NUMBER record (kinds 1 and 3) is stored
  // inline and freed at once. Column and XF are cut to 14 and 16 bits.
  static TCell Create(int32_t column, int32_t xf, TCellRecord* record);
  static TCell Create(int32_t column, int32_t xf, TRecordPtr<TCellRecord> record) {
    return Create(column, xf, record.release());
  }
  static TCell CreateInlineNumber(int32_t column, int32_t xf, uint32_t rk);
  // A number kept whole in the entry: no record to allocate, reach or free.
  static TCell CreateInlineDouble(int32_t column, int32_t xf, double x);
  static TCell CreateBlank(int32_t column, int32_t xf);
  // A formula cell whose text the store keeps by position and whose
  // result (a finite number, a Boolean, an error or none) is kept in the
  // entry: no record. Other results have no inline form (false).
  static bool TryCreateInlineFormula(int32_t column, int32_t xf, const TSingleFormulaValue& result, TCell& cell);
  // A cell of an array or data-table block whose formula is not kept: an
  // inline formula showing 0, which the store tells from a formula of the
  // cell's own when the file gives the cell later (TCellList::AddCellFull).
  static TCell CreateBlockCell(int32_t column, int32_t xf);
  static TCell WithXF(const TCell& cell, int32_t xf);

  // Either inline form: an RK value, or (bit 30 too) a whole double.
  bool IsInlineNumber() const { return (header_ & 0x80000000u) != 0; }
  bool IsInlineDouble() const { return (header_ & 0xC0000000u) == 0xC0000000u; }
  bool IsInlineFormula() const { return (header_ & 0xC0000000u) == 0x40000000u; }
  bool IsBlockCell() const;
  // The result of an inline formula.
  TSingleFormulaValue InlineFormulaResult() const;
  // The same inline formula with another result; false when that result
  // has no inline form.
  bool TryWithInlineResult(const TSingleFormulaValue& result, TCell& cell) const;
  int32_t Column() const { return static_cast<int32_t>((header_ >> 16) & 0x3FFF); }
  int32_t XF() const { return static_cast<int32_t>(header_ & 0xFFFF); }
  uint32_t Header() const { return header_; }
  // The RK value of an inline RK number.
  uint32_t InlineRk() const { return lo_; }
  // The value of an inline number of either form.
  double InlineValue() const;
  // The same value (inline, or the same record) at another column or XF.
  TCell Moved(int32_t column, int32_t xf) const;
  // Null for an inline number or formula.
  TCellRecord* Record() const {
    if ((header_ & 0xC0000000u) != 0) return nullptr;
    uint64_t bits = (static_cast<uint64_t>(hi_) << 32) | lo_;
    TCellRecord* r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  }
  TFormulaRecord* FormulaRecord() const;
  bool IsLabel() const;
  bool HasValue() const { return (header_ & 0xC0000000u) != 0 || Record() != nullptr; }
  bool IsBlank() const;
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const;
  // Asks the cache for the record's first lines (nothing for an inline
  // number or a cell with no record): its own GetValue comes a few cells
  // later.
  void PrefetchRecord() const {
    if ((header_ & 0xC0000000u) != 0) return;
    const char* r = reinterpret_cast<const char*>(Record());
    if (r == nullptr) return;
    __builtin_prefetch(r);
    __builtin_prefetch(r + 64);
  }
  // Gives the record up (nothing for an inline number or formula).
  void FreeRecord() const;

 private:
  void SetRecord(TCellRecord* record) {
    uint64_t bits = 0;
    std::memcpy(&bits, &record, sizeof record);
    lo_ = static_cast<uint32_t>(bits);
    hi_ = static_cast<uint32_t>(bits >> 32);
  }
  static uint32_t MakeHeader(int32_t column, int32_t xf) {
    return ((static_cast<uint32_t>(column) & 0x3FFF) << 16) | (static_cast<uint32_t>(xf) & 0xFFFF);
  }

  uint32_t header_ = 0;
  uint32_t lo_ = 0;
  uint32_t hi_ = 0;
};
static_assert(sizeof(TCell) == 12);

// A cell with a format and no value. One instance serves every blank cell of
// every workbook; releasing it does nothing.
class TBlankRecord final : public TCellRecord {
 public:
  static TBlankRecord* Shared();

  TBaseRecord* Duplicate(const TSheetContext*) const override { return Shared(); }
  TBaseRecord* ShallowCopy() const override { return Shared(); }
  int32_t GetRecordId() const override { return RecordId::Blank; }
  void Release() override {}
  void ReleaseFromList() override {}
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override {}
  int32_t PxlRecordId() const override { return 1; }
  int32_t CompactStorageKind() const override { return 2; }
  TRawCellValue GetRawValue() const override { return {0, 0, 255}; }

 private:
  TBlankRecord() = default;
};

// A number in the BIFF RK form; lives only until its cell entry is built.
class TRKRecord final : public TCellRecord {
 public:
  explicit TRKRecord(uint32_t rk) : Rk(rk) {}
  // The value at data offset 6; data shorter than 10 bytes raises XlsErr 4.
  static TRecordPtr<TRKRecord> CreateFromData(TByteSpan data);
  // SheetErr 1 when x has no RK form.
  static TRecordPtr<TRKRecord> CreateFromNumber(double x);

  static double DecodeRk(uint32_t rk);
  static bool TryEncodeRk(double x, uint32_t& rk);
  static bool CanEncodeRk(double x) {
    uint32_t rk;
    return TryEncodeRk(x, rk);
  }

  TBaseRecord* ShallowCopy() const override { return new TRKRecord(Rk); }
  int32_t GetRecordId() const override { return RecordId::Rk; }
  int64_t DataSize(const TSaveContext*) const override { return 10; }
  int32_t PxlRecordId() const override { return 3; }
  int32_t CompactStorageKind() const override { return 1; }
  void GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const override {
    value = TCellValue::FromNumber(DecodeRk(Rk));
  }
  TRawCellValue GetRawValue() const override { return {DecodeRk(Rk), 1, 255}; }

  uint32_t Rk = 0;
};

class TNumberRecord final : public TCellRecord {
 public:
  explicit TNumberRecord(double value) : Value(value) {}
  // The double at data offset 6; data too short for it reads 0.
  static TRecordPtr<TNumberRecord> Create(TByteSpan data);
  static TRecordPtr<TNumberRecord> CreateFromNumber(double value) {
    return TRecordPtr<TNumberRecord>(new TNumberRecord(value));
  }

  TBaseRecord* ShallowCopy() const override { return new TNumberRecord(Value); }
  int32_t GetRecordId() const override { return RecordId::Number; }
  bool HasNonFiniteValue() const override;
  int64_t DataSize(const TSaveContext*) const override { return 14; }
  int32_t PxlRecordId() const override { return 3; }
  int32_t CompactStorageKind() const override { return 3; }
  void GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const override {
    value = TCellValue::FromNumber(Value);
  }
  TRawCellValue GetRawValue() const override { return {Value, 1, 255}; }

  double Value = 0;
};

// The error code a BOOLERR reports: with new codes off, 48 and up give 15;
// a known code stays; anything else gives 42.
int32_t MapBoolErrErrorCode(int32_t code, bool allowNewCodes);

class TBoolErrRecord final : public TCellRecord {
 public:
  TBoolErrRecord(uint8_t valueByte, uint8_t errorByte) : ValueByte(valueByte), ErrorByte(errorByte) {}
  // Bytes 6 and 7 of the data; shorter data raises ERangeError.
  static TRecordPtr<TBoolErrRecord> Create(TByteSpan data);
  static TRecordPtr<TBoolErrRecord> CreateBoolean(bool b) {
    return TRecordPtr<TBoolErrRecord>(new TBoolErrRecord(b ? 1 : 0, 0));
  }
  static TRecordPtr<TBoolErrRecord> CreateError(uint8_t code) {
    return TRecordPtr<TBoolErrRecord>(new TBoolErrRecord(code, 1));
  }
  static TRecordPtr<TBoolErrRecord> CreateWithValue(uint8_t valueByte, uint8_t errorByte) {
    return TRecordPtr<TBoolErrRecord>(new TBoolErrRecord(valueByte, errorByte));
  }

  TBaseRecord* ShallowCopy() const override { return new TBoolErrRecord(ValueByte, ErrorByte); }
  int32_t GetRecordId() const override { return RecordId::BoolErr; }
  int64_t DataSize(const TSaveContext*) const override { return 8; }
  int32_t PxlRecordId() const override { return 5; }
  void GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const override;
  TRawCellValue GetRawValue() const override;

  uint8_t ValueByte = 0;
  uint8_t ErrorByte = 0;
};

}  // namespace kestrane
