// Records that live only while a binary workbook stream loads: LABEL and
// RSTRING (turned into shared strings), MULRK and MULBLANK (split into
// single cells), STRING (a formula's text result), SST, CODEPAGE and EOF,
// the cell-address carrier TRCX, and the base of records that can never be
// written back.
#pragma once

#include <cstdint>
#include <string>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/xf_record_list.h"
#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/cell_records.h"

namespace kestrane {

// Row, column and XF of the cell record being read.
struct TRCX {
  int32_t Row = 0;
  int32_t Column = 0;
  int32_t XF = 0;
};

// The first 16-bit value of a record's data, 0 when it has fewer than 2 bytes.
uint16_t WordRecordValue(TByteSpan data);

// Consumed while loading; writing, copying or sizing it is an internal error.
class TNotStorableRecord : public TBaseRecord {
 public:
  TBaseRecord* Duplicate(const TSheetContext*) const override;
  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return -1; }
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override;
  int64_t TotalSize(const TSaveContext*) const override;
  int64_t DataSize(const TSaveContext*) const override;
};

// LABEL (0x0204): a cell's text in the record itself.
class TLabelRecord final : public TCellRecord {
 public:
  explicit TLabelRecord(TBytes data) : Data(std::move(data)) {}
  TBaseRecord* ShallowCopy() const override { return new TLabelRecord(Data); }
  int32_t GetRecordId() const override { return 0x0204; }
  int64_t DataSize(const TSaveContext*) const override { return static_cast<int64_t>(Data.size()); }
  int32_t PxlRecordId() const override { return 4; }
  // The text; one that runs past the data raises XlsErr 14.
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const override;
  TRawCellValue GetRawValue() const override { return {1, 3, 255}; }
  std::u16string Text() const;

  TBytes Data;
};

// RSTRING (0x00D6): LABEL with formatting runs after the text.
class TRStringRecord final : public TCellRecord {
 public:
  explicit TRStringRecord(TBytes data) : Data(std::move(data)) {}
  TBaseRecord* ShallowCopy() const override { return new TRStringRecord(Data); }
  int32_t GetRecordId() const override { return 0x00D6; }
  int64_t DataSize(const TSaveContext*) const override { return static_cast<int64_t>(Data.size()); }
  int32_t PxlRecordId() const override { return 4; }
  // The text with its runs, fonts looked up in the workbook of the list.
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const override;
  TRawCellValue GetRawValue() const override { return {1, 3, 255}; }
  // The text with its runs as stored (run bytes: first character, font).
  TExcelString ReadString() const;

  TBytes Data;
};

// MULRK and MULBLANK: a run of cells of one row, handed out one at a time.
class TMultipleValueRecord : public TxBaseRecord, public IMultipleCellSource {
 public:
  TMultipleValueRecord(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain, const TBiff8XFMap* xfMap)
      : TxBaseRecord(id, std::move(data), chain), xfMap_(xfMap) {}
  virtual bool AtEnd() const = 0;
  bool HasMoreCells() const override { return !AtEnd(); }
  TCell NextCell() override;
  int32_t Row() const { return DataLength() >= 2 ? ReadUInt16At(0) : 0; }

 protected:
  virtual TCell MakeCell(int32_t column, size_t item) = 0;
  int32_t MapXF(int32_t fileXF) const { return xfMap_ ? xfMap_->GetCellXF(fileXF) : fileXF; }

  int32_t handedOut_ = 0;
  const TBiff8XFMap* xfMap_;
};

class TMulRKRecord final : public TMultipleValueRecord {
 public:
  using TMultipleValueRecord::TMultipleValueRecord;
  bool AtEnd() const override { return 6 * (static_cast<size_t>(handedOut_) + 1) + 4 >= DataLength(); }

 protected:
  TCell MakeCell(int32_t column, size_t item) override;
};

class TMulBlankRecord final : public TMultipleValueRecord {
 public:
  using TMultipleValueRecord::TMultipleValueRecord;
  bool AtEnd() const override { return 2 * (static_cast<size_t>(handedOut_) + 1) + 4 >= DataLength(); }

 protected:
  TCell MakeCell(int32_t column, size_t item) override;
};

// STRING (0x0207): the text result of the formula before it. Never written
// back: the formula writes its own.
class TStringRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  static TRecordPtr<TStringRecord> CreateFromText(std::u16string_view text);
  TBaseRecord* Duplicate(const TSheetContext*) const override { return nullptr; }
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override {}
  int64_t TotalSize(const TSaveContext*) const override { return 0; }
  int64_t DataSize(const TSaveContext*) const override { return 0; }
  // Read across the CONTINUE records; past them XlsErr 14.
  std::u16string GetText() const;
};

class TSSTRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  int32_t UniqueCount() const { return DataLength() >= 8 ? static_cast<int32_t>(ReadUInt32At(4)) : 0; }
};

class TCodePageRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  uint16_t CodePage() const { return WordRecordValue(Data); }
};

class TEOFRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  // An empty EOF (id 0x000A, no data).
  static TRecordPtr<TEOFRecord> Create() { return TRecordPtr<TEOFRecord>(new TEOFRecord(0x000A, TBytes{})); }
};

}  // namespace kestrane
