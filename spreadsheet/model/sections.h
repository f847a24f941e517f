// Sections of a BIFF workbook stream: the BOF record that opens each, the
// EOF that closes it, the base shared by the globals and every sheet, and
// the workbook's list of loaded sheets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "spreadsheet/core/base_record.h"

namespace kestrane {

class TSheet;

namespace SectionType {
inline constexpr uint16_t Globals = 0x0005;
inline constexpr uint16_t VisualBasic = 0x0006;
inline constexpr uint16_t Worksheet = 0x0010;
inline constexpr uint16_t Chart = 0x0020;
inline constexpr uint16_t Macro = 0x0040;
inline constexpr uint16_t Workspace = 0x0100;
}  // namespace SectionType

class TBOFRecord final : public TxBaseRecord {
 public:
  // A BIFF8 BOF: a version other than 0x0600 raises XlsErr 16, data shorter
  // than 4 bytes XlsErr 4.
  static TRecordPtr<TBOFRecord> CreateFromData(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain);
  static TRecordPtr<TBOFRecord> CreateFromBytes(int32_t id, TBytes data);
  // BIFF5/7 BOF data to a BIFF8 BOF.
  static TRecordPtr<TBOFRecord> ConvertBiff5Bof(TByteSpan data);
  static TRecordPtr<TBOFRecord> CreateWorksheetBof();
  static TRecordPtr<TBOFRecord> CreateGlobalsBof(int32_t version, int32_t build);
  // 0 and 2 worksheet, 1 chart, 3 macro sheet; any other keeps type 5.
  static TRecordPtr<TBOFRecord> CreateSheetBof(int32_t sheetKind);
  static TBytes Template();

  uint16_t SheetType() const { return ReadUInt16At(2); }

 protected:
  TxBaseRecord* CreateEmpty() const override { return new TBOFRecord(0x0809, TBytes{}); }

 private:
  TBOFRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}
  TBOFRecord(int32_t id, TBytes data, TRecordPtr<TContinueRecord>& chain)
      : TxBaseRecord(id, std::move(data), chain) {}
};

TRecordPtr<TxBaseRecord> NewEofRecord();

class TBaseSection {
 public:
  TBaseSection() = default;
  TBaseSection(const TBaseSection&) = delete;
  TBaseSection& operator=(const TBaseSection&) = delete;
  virtual ~TBaseSection() = default;

  TBOFRecord* Bof() const { return bof_.get(); }
  TBaseRecord* Eof() const { return eof_.get(); }
  void SetBof(TRecordPtr<TBOFRecord> record) { bof_ = std::move(record); }
  void SetEof(TRecordPtr<TBaseRecord> record) { eof_ = std::move(record); }
  TRecordPtr<TBOFRecord> TakeBof() { return std::move(bof_); }
  // A record kept without being looked into. A plain one (an id and its
  // bytes, with its continuations) joins one buffer as it stood in the
  // stream: millions of 4-byte records cost their bytes, not an object each.
  // A record of its own type stays an object.
  void AddFutureStorage(TRecordPtr<TBaseRecord> record);
  size_t FutureStorageCount() const { return kept_.size() + keptRawCount_; }
  // The kept records that stayed objects, in order.
  size_t KeptObjectCount() const { return kept_.size(); }
  const TBaseRecord* KeptObject(size_t i) const { return kept_.at(i).get(); }
  // The plain kept records, header and data each.
  TByteSpan KeptRawBytes() const { return keptRaw_; }
  // BOF, EOF and the kept records (writing only): XlsErr 29 without BOF or
  // EOF.
  int64_t TotalSize() const;

 private:
  TRecordPtr<TBOFRecord> bof_;
  TRecordPtr<TBaseRecord> eof_;
  std::vector<TRecordPtr<TBaseRecord>> kept_;
  TBytes keptRaw_;
  size_t keptRawCount_ = 0;
};

class TSheetList {
 public:
  TSheetList();
  TSheetList(const TSheetList&) = delete;
  TSheetList& operator=(const TSheetList&) = delete;
  ~TSheetList();

  int32_t Add(std::unique_ptr<TSheet> sheet);
  void Insert(int32_t position, std::unique_ptr<TSheet> sheet);
  int32_t Count() const { return static_cast<int32_t>(sheets_.size()); }
  // "Index out of bounds" outside 0..Count-1.
  TSheet& GetItem(int32_t position) const;
  // Each sheet takes the content of the other list's sheet at its position.
  void TakeContentFrom(TSheetList& other);

 private:
  std::vector<std::unique_ptr<TSheet>> sheets_;
};

}  // namespace kestrane
