/*
 * Reads binary workbook records and hands them to a RecordDispatcher. TBinRecordLoader owns the
 * encryption data and the dispatcher. It forwards section start and end to the dispatcher, and it
 * keeps the running XF count and checksum that XFCRC is checked against. TXlsRecordLoader reads
 * BIFF8 records through a cursor over the compound file stream, with the cursor given the
 * encryption data for decryption. Chart sheet records, drawing object records and embedded chart
 * substreams are copied whole into the sheet, and a depth counter tracks nested BOF/EOF pairs.
 */
#include "spreadsheet/xls/record_loader.h"

#include <array>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/xls/ole2_file.h"

namespace kestrane {

namespace {

// The CRC table of the XFCRC check: 32-bit entries from polynomial 0xAF.
const std::array<uint32_t, 256>& XFCrcTable() {
  // Each entry is built by putting the byte's value in the top 8 bits and running 8 shift rounds.
  // A round that shifts out a set top bit XORs in the polynomial.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i << 24;
      for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ 0xAFu : value << 1;
      t[i] = value;
    }
    return t;
  }();
  return table;
}

}  // namespace

// ---- TBinRecordLoader --------------------------------------------------------

TBinRecordLoader::TBinRecordLoader(TWorkbookGlobals& globals, std::unique_ptr<TEncryptionData> encryption)
    : globals_(globals),
      encryption_(encryption ? std::move(encryption) : std::make_unique<TEncryptionData>()),
      dispatcher_(globals, *this) {}

TBinRecordLoader::~TBinRecordLoader() = default;

uint32_t TBinRecordLoader::XFChecksumStep(uint32_t checksum, TByteSpan data) {
  const auto& table = XFCrcTable();
  // Each byte indexes the table with the checksum's top byte XORed with it, and the entry is XORed
  // into the checksum shifted left by 8. For example, from a checksum of 0, byte b gives table[b].
  for (uint8_t b : data) checksum = (checksum << 8) ^ table[((checksum >> 24) ^ b) & 0xFF];
  return checksum;
}

std::u16string TBinRecordLoader::OpeningPassword() const {
  // When no encryption engine is set, no password was used to open the file, and the result is
  // empty.
  return encryption_->Engine ? encryption_->Password : std::u16string();
}

// The base class reads no cell records; loaders that can read them override this.
TRecordPtr<TCellRecord> TBinRecordLoader::LoadCellRecord(TRCX&) { RaiseXlsAdapterError(0); }

void TBinRecordLoader::SetRecordRow(TRCX* rcx, const TBytes& data) {
  if (!rcx) return;
  // Only data longer than 2 bytes yields a row, taken as the little-endian value at bytes 0 and 1;
  // shorter data gives row 0.
  rcx->Row = data.size() > 2 ? (data[0] | (data[1] << 8)) : 0;
  rcx->Column = 0;
  rcx->XF = 0;
}

void TBinRecordLoader::ReadCellAddress(TRCX& rcx, const TBytes& data) const {
  if (data.size() < 6) RaiseXlsAdapterError(4);
  rcx.Column = data[2] | (data[3] << 8);
  int32_t fileXF = data[4] | (data[5] << 8);
  rcx.XF = globals_.XFMap() ? globals_.XFMap()->GetCellXF(fileXF) : fileXF;
}

void TBinRecordLoader::TakeXFCRC(const TBytes& data) {
  TWorkbookLoader* state = dispatcher_.WorkbookLoader();
  // Without a workbook loader state, the XFCRC record is ignored entirely, including its length
  // check.
  if (!state) return;
  if (data.size() < 20) RaiseXlsAdapterError(4);
  // The count is the 16-bit value at bytes 14 and 15, and the checksum the 32-bit little-endian
  // value at bytes 16 to 19.
  state->AnnouncedXFCount = data[14] | (data[15] << 8);
  state->AnnouncedXFChecksum =
      data[16] | (data[17] << 8) | (data[18] << 16) | (static_cast<uint32_t>(data[19]) << 24);
}

TFontRecord FontFromFields(TByteSpan data, std::u16string name) {
  TFontRecord font;
  if (data.size() < 14) RaiseXlsAdapterError(4);
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); };
  font.Font.Size20 = u16(0);
  uint16_t options = u16(2);
  font.Color = TExcelColor::FromBiffIndex(u16(4));
  // A weight of 700 or more sets bold. An escapement of 1 sets superscript and 2 sets subscript.
  if (u16(6) >= 700) font.Font.Set(kFontBold, true);
  if (options & 0x0002) font.Font.Set(kFontItalic, true);
  if (options & 0x0008) font.Font.Set(kFontStrikeOut, true);
  if (u16(8) == 1) font.Font.Set(kFontSuperscript, true);
  if (u16(8) == 2) font.Font.Set(kFontSubscript, true);
  switch (data[10]) {
    case 0x01: font.Font.Underline = TFontUnderline::Single; break;
    case 0x02: font.Font.Underline = TFontUnderline::Double; break;
    case 0x21: font.Font.Underline = TFontUnderline::SingleAccounting; break;
    case 0x22: font.Font.Underline = TFontUnderline::DoubleAccounting; break;
    default: break;
  }
  font.Font.Family = data[11];
  font.Font.CharSet = data[12];
  font.Font.Name = std::move(name);
  return font;
}

void TBinRecordLoader::ReadSheetRecord(TSheet& sheet) {
  if (!sheet.IsChartSheet()) {
    LoadRecord(&rcx_, false);
    return;
  }
  // A chart sheet holds no cells: its records, embedded substreams and the
  // cached series values after them included, are kept whole.
  int32_t& depth = dispatcher_.Section().RawDepth;
  // At depth 0 an EOF ends the chart sheet itself, so it goes through LoadRecord like any section
  // end. Every other record is copied whole.
  if (NextRecordId() == kEofRecordId && depth == 0) {
    LoadRecord(&rcx_, false);
    return;
  }
  CopySubstreamRaw(sheet, depth);
}

// ---- TXlsRecordLoader --------------------------------------------------------

TXlsRecordLoader::TXlsRecordLoader(TOle2File& stream, TWorkbookGlobals& globals,
                                   std::unique_ptr<TEncryptionData> encryption, std::function<void()> checkCancel)
    : TBinRecordLoader(globals, std::move(encryption)), stream_(stream), cursor_(stream, &RecordHeader) {
  cursor_.SetCancelCheck(std::move(checkCancel));
  cursor_.SetDecryption(encryption_.get());
}

void TXlsRecordLoader::ReadHeader() { cursor_.ReadHeader(); }

TBiffRecordData TXlsRecordLoader::ReadRecordData(TRCX* rcx) {
  TBiffRecordData record = cursor_.ReadRecord(true);
  SetRecordRow(rcx, record.Data);
  return record;
}

TRecordPtr<TBOFRecord> TXlsRecordLoader::ReadBOF() {
  // A section's BOF takes no continuation: a CONTINUE right after it is the
  // section's first record, which nothing can continue.
  const bool isBof = cursor_.NextId() == kBofRecordId;
  // Any record other than a BOF is read with its continuation. Its id is still recorded before
  // null is returned.
  TBiffRecordData record = cursor_.ReadRecord(!isBof);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id != kBofRecordId) return nullptr;
  return TBOFRecord::CreateFromData(record.Id, std::move(record.Data), record.Chain);
}

void TXlsRecordLoader::SetUpDecryption(TBiffRecordData& record) {
  TFilePassRecord filePass(record.Id, std::move(record.Data), record.Chain);
  encryption_->SetupFromFilePass(filePass);
}

void TXlsRecordLoader::SeekToSheet(int32_t n) {
  const TBoundSheetRecord* bound = globals_.BoundSheets().Records.GetItem(n);
  // The header is read again after the jump, so the next record read starts at the sheet's BOF.
  stream_.SkipTo(bound->GetStreamPosition());
  cursor_.ReadHeader();
}

TRecordPtr<TxBaseRecord> TXlsRecordLoader::LoadGenericRecord() {
  TBiffRecordData record = ReadRecordData(nullptr);
  dispatcher_.SetLastRecordId(record.Id);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(record.Id, std::move(record.Data), record.Chain));
}

TRecordPtr<TxBaseRecord> TXlsRecordLoader::LoadObjectRecord() {
  TBiffRecordData record = ReadRecordData(nullptr);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id != 0x005D && record.Id != 0x01B6) return nullptr;
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(record.Id, std::move(record.Data), record.Chain));
}

void TXlsRecordLoader::CopySubstreamRaw(TSheet& sheet, int32_t& depth) {
  // The record is read without continuation, so each CONTINUE after it is copied as its own
  // record.
  TBiffRecordData record = cursor_.ReadRecord(false);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id == kEofRecordId) {
    --depth;
    // A fresh EOF record is stored rather than the data that was read.
    sheet.AddFutureStorage(TEOFRecord::Create());
  } else if (record.Id == kBofRecordId) {
    ++depth;
    sheet.AddFutureStorage(TBOFRecord::CreateFromBytes(record.Id, std::move(record.Data)));
  } else {
    sheet.AddFutureStorage(TRecordPtr<TBaseRecord>(new TxBaseRecord(record.Id, std::move(record.Data))));
  }
}

void TXlsRecordLoader::ConsumeDrawingObjects(TSheet& sheet, bool lastWasObj) {
  for (;;) {
    uint16_t next = cursor_.NextId();
    // Whether the last record was an OBJ decides if a following BOF starts an embedded chart.
    if (next == 0x005D || next == 0x01B6) {
      lastWasObj = next == 0x005D;
      sheet.AddFutureStorage(LoadObjectRecord());
    } else if (next == kBofRecordId && lastWasObj) {
      // An embedded chart: its substream up to the matching EOF.
      int32_t depth = 0;
      // The loop copies until depth returns to 0 or the stream ends. For example, BOF raises depth
      // to 1, records keep it at 1, and EOF brings it back to 0 and stops the loop.
      do CopySubstreamRaw(sheet, depth);
      while (depth > 0 && !cursor_.AtEnd());
      lastWasObj = false;
    } else {
      return;
    }
  }
}

TRecordPtr<TCellRecord> TXlsRecordLoader::LoadCellRecord(TRCX& rcx) {
  TBiffRecordData record = ReadRecordData(&rcx);
  dispatcher_.SetLastRecordId(record.Id);
  switch (record.Id) {
    case 0x0201:
      ReadCellAddress(rcx, record.Data);
      // Every BLANK cell uses the same shared blank record.
      return TRecordPtr<TCellRecord>(TBlankRecord::Shared());
    case 0x0203:
      ReadCellAddress(rcx, record.Data);
      return TNumberRecord::Create(record.Data);
    case 0x0204:
      ReadCellAddress(rcx, record.Data);
      return TRecordPtr<TCellRecord>(new TLabelRecord(std::move(record.Data)));
    case 0x0205:
      ReadCellAddress(rcx, record.Data);
      return TBoolErrRecord::Create(record.Data);
    default:
      // Any other record has already been consumed, and null tells the caller it was not a cell.
      return nullptr;
  }
}

}  // namespace kestrane
