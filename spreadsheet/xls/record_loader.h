// The binary record loaders: TBinRecordLoader, the base every binary loader
// (BIFF8, BIFF5/7, BIFF2-4, Pocket Excel) derives from, with its dispatcher
// and the operations the workbook and the dispatcher drive; and
// TXlsRecordLoader, the BIFF8 loader over a compound file's workbook stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "spreadsheet/model/record_loader.h"
#include "spreadsheet/xls/biff_record_cursor.h"
#include "spreadsheet/xls/loading_records.h"
#include "spreadsheet/xls/record_dispatcher.h"
#include "spreadsheet/xls/workbook_encryption.h"

namespace kestrane {

class TOle2File;

// A font from the 14 leading bytes every binary FONT layout shares (height,
// options, colour index, weight, escapement, underline, family, character
// set) and its name. Shorter data: XlsErr 4.
TFontRecord FontFromFields(TByteSpan data, std::u16string name);

class TBinRecordLoader : public TBaseRecordLoader, public IDispatchingLoader {
 public:
  TBinRecordLoader(TWorkbookGlobals& globals, std::unique_ptr<TEncryptionData> encryption);
  ~TBinRecordLoader() override;

  // --- what each loader reads its own way ---
  // Reads the record in the header buffer, builds its object and hands it to
  // the dispatcher; the next header is left in the buffer. rcx is given
  // while a sheet loads.
  virtual void LoadRecord(TRCX* rcx, bool isGlobals) = 0;
  virtual void SkipRecordData() = 0;
  // Fewer than 4 bytes of the stream left.
  virtual bool AtEnd() const = 0;
  // Moves forward to the BOF of declared sheet n.
  virtual void SeekToSheet(int32_t n) = 0;
  // The current record as a cell record (BLANK, NUMBER, LABEL, BOOLERR),
  // its address in rcx; any other record is consumed and gives null.
  virtual TRecordPtr<TCellRecord> LoadCellRecord(TRCX& rcx);
  // OBJ or TXO right after a drawing record; any other record is consumed
  // and gives null.
  virtual TRecordPtr<TxBaseRecord> LoadObjectRecord() = 0;
  // The current record unparsed into the sheet's kept records; a BOF adds 1
  // to depth, an EOF takes 1.
  virtual void CopySubstreamRaw(TSheet& sheet, int32_t& depth) = 0;

  void ReadRecordNoRcx(bool isGlobals) override { LoadRecord(nullptr, isGlobals); }
  bool KeepsFormulaTexts() const override { return KeepFormulaTexts; }

  // --- TBaseRecordLoader ---
  bool Eof() const override { return AtEnd(); }
  void SetSectionIndex(int32_t index) override { sectionIndex_ = index; }
  void SetWorkbookLoader(TWorkbookLoader* state) override { dispatcher_.SetWorkbookLoader(state); }
  void ReadGlobalsRecord(TWorkbookGlobals&) override { LoadRecord(nullptr, true); }
  void BeginSheet(TSheet& sheet) override { dispatcher_.PushSheet(sheet); }
  void ReadSheetRecord(TSheet& sheet) override;
  void FinishSection() override { dispatcher_.FinishSection(); }
  void EndSheet() override { dispatcher_.PopSheet(); }
  void CopyRawRecord(TSheet& sheet, int32_t& depth) override { CopySubstreamRaw(sheet, depth); }
  int32_t XFRecordCount() const override { return xfCount_; }
  uint32_t XFChecksum() const override { return xfChecksum_; }
  std::u16string OpeningPassword() const override;

  RecordDispatcher& Dispatcher() { return dispatcher_; }
  TEncryptionData* Encryption() const { return encryption_.get(); }
  int32_t SectionIndex() const { return sectionIndex_; }

  // The CRC the XFCRC record checks the XF records against.
  static uint32_t XFChecksumStep(uint32_t checksum, TByteSpan data);

 protected:
  // The row of the record just read (its first 16-bit value); column and
  // XF cleared.
  static void SetRecordRow(TRCX* rcx, const TBytes& data);
  // Column and XF at data offsets 2 and 4, the XF through the XF map.
  void ReadCellAddress(TRCX& rcx, const TBytes& data) const;
  // XFCRC: the XF count and checksum the globals pass checks.
  void TakeXFCRC(const TBytes& data);
  void AddXFChecksum(TByteSpan data) {
    xfChecksum_ = XFChecksumStep(xfChecksum_, data);
    ++xfCount_;
  }

  TWorkbookGlobals& globals_;
  std::unique_ptr<TEncryptionData> encryption_;
  RecordDispatcher dispatcher_;
  TRCX rcx_;

 private:
  int32_t sectionIndex_ = -1;
  uint32_t xfChecksum_ = 0;
  int32_t xfCount_ = 0;
};

class TXlsRecordLoader final : public TBinRecordLoader {
 public:
  // stream: positioned on the workbook stream; it stays the caller's.
  // checkCancel runs every few thousand records and throws to stop.
  TXlsRecordLoader(TOle2File& stream, TWorkbookGlobals& globals, std::unique_ptr<TEncryptionData> encryption,
                   std::function<void()> checkCancel = {});

  bool IsBiff8() const override { return true; }
  uint16_t NextRecordId() const override { return cursor_.NextId(); }

  void ReadHeader() override;
  TRecordPtr<TBOFRecord> ReadBOF() override;
  void LoadRecord(TRCX* rcx, bool isGlobals) override;
  void SkipRecordData() override { cursor_.SkipRecordData(); }
  bool AtEnd() const override { return cursor_.AtEnd(); }
  void SeekToSheet(int32_t n) override;
  TRecordPtr<TxBaseRecord> LoadGenericRecord() override;
  TRecordPtr<TxBaseRecord> LoadObjectRecord() override;
  void CopySubstreamRaw(TSheet& sheet, int32_t& depth) override;
  TRecordPtr<TCellRecord> LoadCellRecord(TRCX& rcx) override;

 private:
  TBiffRecordData ReadRecordData(TRCX* rcx);
  void SetUpDecryption(TBiffRecordData& record);
  // A drawing's OBJ and TXO records, and an embedded chart's substream after
  // its OBJ, kept whole with the sheet.
  void ConsumeDrawingObjects(TSheet& sheet, bool lastWasObj);
  void LoadChartSheetRecord(TSheet& sheet);

  TOle2File& stream_;
  TBiffRecordCursor cursor_;
};

}  // namespace kestrane
