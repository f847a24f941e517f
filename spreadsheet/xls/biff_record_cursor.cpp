#include "spreadsheet/xls/biff_record_cursor.h"

#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xls/workbook_encryption.h"

namespace kestrane {

namespace {
// Often enough that a stop is felt at once, rarely enough to cost nothing.
constexpr uint32_t kCancelCheckInterval = 4096;
// What the heap holds for one continuation record beside its bytes: the
// object and the heap's header and rounding on it and on its data. The
// bytes are the file's; this is not, and a record of 1 byte earns it only
// 5 bytes of file. 16 MiB of it is a chain of 1.4 GB in full records,
// past any file read, so only a chain of tiny records meets the bound.
constexpr int64_t kPieceBytes = static_cast<int64_t>(sizeof(TContinueRecord)) + 16 + 32;
constexpr int64_t kMaxChainPieceBytes = int64_t{16} << 20;
}  // namespace

void TBiffRecordCursor::ReadHeader() {
  stream_.Read(header_.Bytes, 4);
  if (++sinceCheck_ >= kCancelCheckInterval) {
    sinceCheck_ = 0;
    if (cancelCheck_) cancelCheck_();
  }
}

void TBiffRecordCursor::StepToNextHeader() {
  if (AtEnd()) {
    header_.SetId(kEofRecordId);
    header_.SetSize(0);
    return;
  }
  ReadHeader();
}

TBytes TBiffRecordCursor::ReadData(uint16_t id, uint16_t size, int64_t& position) {
  TBytes data(size);
  position = stream_.Position();
  if (size > 0) stream_.Read(data.data(), size);
  TEncryptionEngine* engine = encryption_ ? encryption_->Engine.get() : nullptr;
  if (engine && size > 0 && id != kBofRecordId && id != kInterfaceHdrRecordId) {
    TBytes plain = engine->Decrypt(data, position, 0, data.size(), data.size());
    if (id == kBoundSheetRecordId)  // the sheet's position is stored in the clear
      for (size_t i = 0; i < 4 && i < plain.size(); ++i) plain[i] = data[i];
    data = std::move(plain);
  }
  return data;
}

TBiffRecordData TBiffRecordCursor::ReadRecord(bool withChain) {
  TBiffRecordData record;
  record.Id = header_.Id();
  uint16_t size = header_.GetSize();
  record.Data = ReadData(static_cast<uint16_t>(record.Id), size, record.Position);
  StepToNextHeader();
  // An EOF has nothing to continue: a CONTINUE after the last one lies past
  // the workbook, whose bytes are never read.
  if (!withChain || record.Id == kEofRecordId) return record;
  TContinueRecord* last = nullptr;
  int64_t pieceBytes = 0;
  while (IsContinueRecordId(header_.Id())) {
    uint16_t id = header_.Id();
    uint16_t continueSize = header_.GetSize();
    if (continueSize == 0) {
      // An empty one adds no bytes and every reader of a chain steps over
      // it: kept, a run of them would cost an object each for 4 bytes of
      // file.
      StepToNextHeader();
      continue;
    }
    pieceBytes += kPieceBytes;
    if (pieceBytes > kMaxChainPieceBytes) throw EDataLimitExceeded();
    int64_t position = 0;
    TBytes data = ReadData(id, continueSize, position);
    TRecordPtr<TContinueRecord> piece(new TContinueRecord(id, std::move(data)));
    TContinueRecord* raw = piece.get();
    if (last)
      last->SetContinue(std::move(piece));
    else
      record.Chain = std::move(piece);
    last = raw;
    StepToNextHeader();
  }
  return record;
}

void TBiffRecordCursor::SkipRecordData() { stream_.SkipTo(stream_.Position() + header_.GetSize()); }

}  // namespace kestrane
