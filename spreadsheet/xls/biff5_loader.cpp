/*
 * Reads the BIFF5/7 workbook stream of a compound file record by record and hands each record to
 * the dispatcher in BIFF8 form. 8-bit text and older formula layouts are rewritten on the way.
 * Each rewriting branch tests WorkbookEncoding(); when there is none, the record's data is passed
 * on as read. ReadBOF may call DropEncoding on a BIFF8 globals BOF. SeekToSheet uses the stream
 * positions that the BOUNDSHEET branch stored. Any id not handled here goes to LoadCommonRecord.
 */
#include "spreadsheet/xls/biff5_loader.h"

#include <algorithm>

#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/xls/ole2_file.h"

namespace kestrane {

TXls95RecordLoader::TXls95RecordLoader(TOle2File& stream, TWorkbookGlobals& globals, const TEncoding* forcedEncoding,
                                       std::function<void()> checkCancel, bool tolerantFormats)
    : TOlderBiffLoader(stream, globals, forcedEncoding, std::move(checkCancel)),
      ole_(stream),
      tolerantFormats_(tolerantFormats) {
  // The ConvertOlderFormula calls below receive version_, so BIFF5 and BIFF7 records are converted
  // alike.
  version_ = 5;
}

TRecordPtr<TBOFRecord> TXls95RecordLoader::ReadBOF() {
  // A BOF is read without gathering the CONTINUE records after it, while any other record keeps
  // its chain. A non-BOF is still consumed and its id recorded before null is returned.
  const bool isBof = cursor_.NextId() == kBofRecordId;
  TBiffRecordData record = cursor_.ReadRecord(!isBof);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id != kBofRecordId) return nullptr;
  TRecordPtr<TBOFRecord> bof = TBOFRecord::ConvertBiff5Bof(record.Data);
  // A BIFF8 globals section holds BIFF8 strings.
  if (WordAt(record.Data, 0) == 0x0600 && WordAt(record.Data, 2) == 0x0005) DropEncoding();
  return bof;
}

void TXls95RecordLoader::SeekToSheet(int32_t n) {
  // Jumps to the position stored by this sheet's BOUNDSHEET, then reads the header there so the
  // cursor's look-ahead is the sheet's first record.
  const TBoundSheetRecord* bound = globals_.BoundSheets().Records.GetItem(n);
  ole_.SkipTo(bound->GetStreamPosition());
  cursor_.ReadHeader();
}

const TEncoding* TXls95RecordLoader::CellEncoding(TByteSpan data, size_t xfOffset) {
  // When the record is too short to hold the 16-bit XF index at xfOffset, the workbook's encoding
  // is used.
  if (data.size() < xfOffset + 2) return WorkbookEncoding();
  const int codePage = CodePageOfCharset(CharsetOfXF(WordAt(data, xfOffset)));
  // A character set with no code page (0) also falls back to the workbook's encoding.
  if (codePage == 0) return WorkbookEncoding();
  // Only one encoding is cached: a run of cells in code page 1251 builds it once, and a cell in
  // 1253 replaces it.
  if (codePage != cachedCodePage_) {
    cachedEncoding_ = std::make_unique<TCodePageEncoding>(codePage);
    cachedCodePage_ = codePage;
  }
  return cachedEncoding_.get();
}

TBytes TXls95RecordLoader::ConvertRString(TByteSpan data, const TEncoding* encoding) const {
  // With no encoding, or without the 8-byte cell header, the bytes are kept as read.
  if (encoding == nullptr || data.size() < 8) return TBytes(data.begin(), data.end());
  const size_t count = WordAt(data, 6);
  // The 16-bit character count at offset 6 must fit in the bytes after offset 8, else the file is
  // invalid.
  if (count > data.size() - 8) RaiseFileInvalid();
  TBytes result = RecordStringToBiff8At(true, data, 6, encoding);
  // Runs: an 8-bit count after the characters, then (first character, font)
  // byte pairs; the positions stay byte positions of the file's text.
  const size_t runAt = 8 + count;
  size_t runs = runAt < data.size() ? data[runAt] : 0;
  // The run count is clipped to the whole byte pairs that BytesThere reports after the count byte.
  // For example, with 5 runs declared but 2 bytes left, 1 run is kept.
  runs = std::min(runs, BytesThere(data, runAt + 1, 2 * runs) / 2);
  result.push_back(static_cast<uint8_t>(runs));
  result.push_back(static_cast<uint8_t>(runs >> 8));
  for (size_t i = 0; i < runs; ++i) {
    // Each 8-bit pair widens to a 4-byte BIFF8 run: pair (5, 2) becomes 05 00 02 00.
    result.insert(result.end(), {data[runAt + 1 + 2 * i], 0, data[runAt + 2 + 2 * i], 0});
  }
  return result;
}

void TXls95RecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
  TBiffRecordData record = ReadRecordData(rcx);
  const int32_t id = record.Id;
  TBytes& data = record.Data;
  TRCX scratch;
  // Without a caller RCX, cell addresses are written to a local scratch one.
  TRCX& cell = rcx ? *rcx : scratch;

  switch (id) {
    case 0x0006:
    case 0x0406: {  // FORMULA: the BIFF5 and BIFF8 prefixes agree
      CellAddress(cell, data, isGlobals);
      // With no workbook encoding, the FORMULA data is filed unchanged.
      TBytes converted = WorkbookEncoding() ? ConvertOlderFormula(data, 22, 20, true, 22, 22, 20, version_) : data;
      dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(converted));
      break;
    }
    case 0x04BC:  // SHRFMLA
      NeedSheet(isGlobals);
      dispatcher_.AddSharedFormula(cell, ConvertOlderFormula(data, 10, 8, true, 10, 10, 8, version_));
      break;
    case 0x0021:
    case 0x0221:  // ARRAY
      NeedSheet(isGlobals);
      dispatcher_.AddArray(TArrayRecord::CreateFromData(ConvertOlderFormula(data, 14, 12, true, 14, 14, 12, version_)));
      break;
    case 0x0204: {  // LABEL
      CellAddress(cell, data, isGlobals);
      const TEncoding* encoding = CellEncoding(data, 4);
      // The XF index lies at offset 4 and the string at 6. Without an encoding the data moves out
      // of the record unchanged.
      TBytes converted = encoding ? RecordStringToBiff8At(true, data, 6, encoding) : std::move(data);
      dispatcher_.AddLabel(cell, std::make_unique<TLabelRecord>(std::move(converted)));
      break;
    }
    case 0x00D6:  // RSTRING
      CellAddress(cell, data, isGlobals);
      dispatcher_.AddRString(cell, std::make_unique<TRStringRecord>(ConvertRString(data, CellEncoding(data, 4))));
      break;
    case 0x0085: {  // BOUNDSHEET: position, options, 8-bit name
      // BOUNDSHEET is accepted only in globals and needs at least 7 bytes.
      if (!isGlobals) RaiseFileInvalid();
      if (data.size() < 7) RaiseFileInvalid();
      // Little-endian 32-bit stream position of the sheet's BOF, read later by SeekToSheet.
      const uint32_t position = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
      // With an encoding, the name is a short 8-bit string at offset 6. Without one, data[6] is
      // the count and the characters start at 7.
      std::u16string name = WorkbookEncoding()
                                ? ReadShortStringAt(false, data, 6, WorkbookEncoding())
                                : ReadStringBytesAt(false, data, 7, data[6], nullptr);
      globals_.AddBoundSheetRecord(TBoundSheetRecord::CreateWithPosition(position, WordAt(data, 4), std::move(name)));
      break;
    }
    case 0x0031:  // FONT
      AddBiff5Font(data);
      break;
    case 0x041E:  // FORMAT
      // The layout follows the encoding, and the bytes the format list keeps are charged to the
      // workbook budget.
      SpendKeptTableBytes(globals_.Budget(), globals_.Formats().Formats.AddFormat(TFormatRecord::CreateFromFileData(
                                             WorkbookEncoding() ? TFormatLayout::Biff5To7 : TFormatLayout::Biff8,
                                             data, 0, WorkbookEncoding(), tolerantFormats_, {})));
      break;
    case 0x0018:  // NAME
      ConvertBiff5Name(data);
      break;
    case 0x087C:  // XFCRC
      TakeXFCRC(data);
      break;
    case 0x087D:  // XFEXT
      // XFEXT data is kept only while the dispatcher has a workbook loader; otherwise it is
      // dropped.
      if (TWorkbookLoader* state = dispatcher_.WorkbookLoader()) state->XFExtRecords.push_back(std::move(data));
      break;
    default:
      // Anything else the older stream holds is dropped.
      LoadCommonRecord(record, cell, isGlobals);
      break;
  }
  // Recorded after every branch, so the next record sees this one's id as the one before it.
  dispatcher_.SetLastRecordId(id);
}

}  // namespace kestrane
