// TPxlRecordLoader: Pocket Excel files (.pxl), a plain stream of compact
// records (a type byte and a body whose size the type and the file's version
// fix, sometimes followed by characters or formula tokens). Each record is
// rebuilt in the layout of its BIFF8 counterpart and filed through the same
// dispatcher operations as a BIFF8 record. TPocketAttempt is the file
// object's last format attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "spreadsheet/model/format_attempt.h"
#include "spreadsheet/xls/record_loader.h"

namespace kestrane {

// The BIFF8 id a record type stands for; 0 for an unknown type.
uint16_t PxlRecordId(uint8_t type);
// The body size of a record type in a version (0 reads like 1); -1 unknown.
int32_t PxlRecordSize(uint8_t type, int32_t version);
// A Pocket Excel colour code as a palette index.
uint8_t PxlColorToIndex(uint8_t code);

class TPxlRecordLoader final : public TBinRecordLoader {
 public:
  // stream: at the file's start; it stays the caller's. xfOffset is added to
  // every XF index of a cell, ROW or COLINFO record. fileName goes into the
  // message of a protected file.
  TPxlRecordLoader(TStream& stream, TWorkbookGlobals& globals, int32_t xfOffset, std::u16string fileName = {},
                   std::function<void()> checkCancel = {});

  // Reads 5 bytes: a globals BOF of version 9, 0x010E or 0x010F.
  bool DetectFormat();

  bool IsBiff8() const override { return false; }
  uint16_t NextRecordId() const override { return RecordHeader.Id(); }
  void ReadHeader() override;
  TRecordPtr<TBOFRecord> ReadBOF() override;
  void LoadRecord(TRCX* rcx, bool isGlobals) override;
  void SkipRecordData() override { RaiseFileInvalid(); }
  bool AtEnd() const override { return position_ >= size_; }
  void SeekToSheet(int32_t) override { stream_.SetPosition(start_); }
  TRecordPtr<TxBaseRecord> LoadGenericRecord() override { RaiseXlsAdapterError(0); }
  TRecordPtr<TxBaseRecord> LoadObjectRecord() override { RaiseXlsAdapterError(0); }
  void CopySubstreamRaw(TSheet&, int32_t&) override { RaiseFileInvalid(); }

  int32_t Version() const { return version_; }
  // file XF + offset; past the 16-bit range the XF counts as 0.
  int32_t ShiftXFIndex(int32_t fileXF) const;

 private:
  TBytes ReadBody();
  TBytes ReadBytes(size_t count);
  // n characters after the body: bytes (version 1) or UTF-16LE (version 2).
  std::u16string ReadText(size_t n);
  void NextHeader();
  void ReadPxlCellAddress(TRCX& rcx, const TBytes& body) const;

  TStream& stream_;
  std::u16string fileName_;
  std::function<void()> checkCancel_;
  uint32_t sinceCheck_ = 0;
  uint64_t start_;
  int64_t size_;
  int64_t position_;
  int32_t version_ = 0;
  int32_t nextFormatId_ = 233;
  int32_t xfOffset_;
  TBytes lookAhead_;
};

class TPocketAttempt final : public IFormatAttempt {
 public:
  explicit TPocketAttempt(std::function<void()> checkCancel = {}) : checkCancel_(std::move(checkCancel)) {}
  TFormatAttemptKind Kind() const override { return TFormatAttemptKind::Pocket; }
  bool TryLoad(TXlsFile& file, TStream& stream, bool detecting) override;

 private:
  std::function<void()> checkCancel_;
};

std::shared_ptr<IFormatAttempt> MakePocketAttempt(std::function<void()> checkCancel = {});

}  // namespace kestrane
