// What the loaders of the older BIFF streams (BIFF5/7 in a compound file,
// raw BIFF2-4 worksheets) share: the record cursor, the 8-bit text encoding
// chosen by CODEPAGE, and the records whose layout is the BIFF5 or BIFF8 one
// in every older version. Each record is turned into its BIFF8 form and filed
// through the same dispatcher as a BIFF8 record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/sheet_format_values.h"
#include "spreadsheet/xls/record_loader.h"

namespace kestrane {

// Field helpers of the converters: a 16-bit value (0 where the data ends),
// a 16-bit write, and how many of count bytes from offset the data holds.
inline uint16_t WordAt(TByteSpan data, size_t at) {
  return at + 2 <= data.size() ? static_cast<uint16_t>(data[at] | (data[at + 1] << 8)) : 0;
}
inline void PutWord(TBytes& data, size_t at, uint32_t value) {
  data[at] = static_cast<uint8_t>(value);
  data[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline size_t BytesThere(TByteSpan data, size_t offset, size_t count) {
  return offset >= data.size() ? 0 : std::min(count, data.size() - offset);
}

// The encoding a CODEPAGE value names: 367 US-ASCII, 1200 UTF-16LE, 0x8000
// Mac Roman, 0x8001 Windows-1252, else that Windows code page; a code page
// the platform does not know reads as Windows-1252, so the file still loads.
std::unique_ptr<TEncoding> EncodingOfCodePage(uint16_t codePage);
// The code page a font character set implies; 0 when it implies none (the
// workbook's encoding applies).
int CodePageOfCharset(int32_t charset);

// Formula tokens of an older file in a record: count (8-bit or 16-bit) at
// countOffset, tokens from tokenOffset. The result is the record's first
// headerSize bytes (zero-filled to that size), the BIFF8 token length at
// lengthOffset and the tokens from headerSize. A lone array or table pointer
// is rewritten in its BIFF8 form so that shared, array and table formulas
// attach; other tokens are kept as the file gives them (nothing in the
// reading path evaluates them). Counts beyond the record: XlsErr 4.
TBytes ConvertOlderFormula(TByteSpan data, size_t prefixLength, size_t countOffset, bool count16,
                           size_t tokenOffset, size_t headerSize, size_t lengthOffset, int32_t version);

// A defined name filed in the globals: its text and a BIFF8 NAME record
// built from its parts (sheetIndex 0-based, -1 for the workbook).
void AddNameFromParts(TWorkbookGlobals& globals, uint16_t options, uint8_t shortcut, std::u16string name,
                      TBytes tokens, int32_t sheetIndex, const std::vector<std::u16string>& texts);

class TOlderBiffLoader : public TBinRecordLoader {
 public:
  TOlderBiffLoader(IBiffStream& stream, TWorkbookGlobals& globals, const TEncoding* forcedEncoding,
                   std::function<void()> checkCancel);
  ~TOlderBiffLoader() override;

  bool IsBiff8() const override { return false; }
  uint16_t NextRecordId() const override { return cursor_.NextId(); }
  void ReadHeader() override { cursor_.ReadHeader(); }
  void SkipRecordData() override { cursor_.SkipRecordData(); }
  bool AtEnd() const override { return cursor_.AtEnd(); }
  TRecordPtr<TxBaseRecord> LoadGenericRecord() override;
  TRecordPtr<TxBaseRecord> LoadObjectRecord() override;
  // An unsupported section's records: BOF and EOF kept (in BIFF8 form) for
  // the nesting, the rest dropped.
  void CopySubstreamRaw(TSheet& sheet, int32_t& depth) override;

  // The encoding of 8-bit text not tied to a cell; null once a BIFF8 BOF
  // dropped it (strings are then BIFF8 strings).
  const TEncoding* WorkbookEncoding() const { return encoding_; }
  void SetCodePage(uint16_t codePage);

 protected:
  TBiffRecordData ReadRecordData(TRCX* rcx);
  // A record only a sheet holds, met in the globals: XlsErr 4.
  static void NeedSheet(bool isGlobals) {
    if (isGlobals) RecordDispatcher::RejectInGlobals();
  }
  // A BIFF3-and-later cell's column and XF, in a sheet.
  void CellAddress(TRCX& rcx, const TBytes& data, bool isGlobals) const {
    NeedSheet(isGlobals);
    ReadCellAddress(rcx, data);
  }
  void DropEncoding();

  // Files the records whose layout is the same in BIFF3 to BIFF7 (and
  // BIFF8 where it has not changed). False for an id it does not know.
  bool LoadCommonRecord(TBiffRecordData& record, TRCX& cell, bool isGlobals);
  // A FONT in the BIFF5 layout (name: 8-bit count at 14, or a BIFF8 string
  // without an encoding); its character set is remembered for the cells.
  // Its position in the font list.
  int32_t AddBiff5Font(TByteSpan data);
  // An XF in the BIFF5 layout (16 bytes), or BIFF8 without an encoding.
  void AddBiff5XF(TByteSpan data);
  void AddXFRecord(TRecordPtr<TXFRecord> xf, TByteSpan checksumData);
  // The character set of the font of file XF n; 0 when unknown.
  int32_t CharsetOfXF(int32_t fileXF) const;
  // An embedded chart's BOF..EOF substream after an OBJ of kind 5 is
  // skipped whole; any other object is left alone.
  void SkipEmbeddedChart(TByteSpan objData);
  // The made-up EOF header when the stream has ended, else the next header.
  void StepToNextHeader();

  // A BIFF5/7 NAME (options, shortcut, lengths, sheet, the name at 14, the
  // tokens and four texts after it, each cut to the data that exists).
  void ConvertBiff5Name(TByteSpan data);

  TRecordPtr<TBaseRecord> Opaque(TBiffRecordData& record);
  void Keep(TRecordPtr<TBaseRecord> record, bool isGlobals);

  IBiffStream& stream_;
  TBiffRecordCursor cursor_;
  int32_t version_ = 5;  // 2, 3, 4, 5 (BIFF5/7) or the BOF's version word

 private:
  std::unique_ptr<TEncoding> ownEncoding_;
  const TEncoding* encoding_ = nullptr;
  bool forced_ = false;
  std::vector<uint8_t> fontCharsets_;  // file font order (no font number 4)
  std::vector<uint16_t> xfFonts_;      // file XF order
};

}  // namespace kestrane
