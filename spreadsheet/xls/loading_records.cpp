/*
 * Gives loaded cell and string records their values. LABEL, RSTRING and STRING text is decoded
 * from BIFF8 data each time it is asked for. MULRK and MULBLANK records hand out one cell per
 * NextCell call, moving one column each time. TNotStorableRecord raises a sheet error on every
 * copy, save and size query.
 */
#include "spreadsheet/xls/loading_records.h"

#include "spreadsheet/core/rich_string.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/workbook_services.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

uint16_t WordRecordValue(TByteSpan data) {
  // Data shorter than 2 bytes reads as 0.
  return data.size() >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
}

// Every copy and save path raises sheet error 0, so these records cannot be duplicated or written.
TBaseRecord* TNotStorableRecord::Duplicate(const TSheetContext*) const { RaiseSheetError(0); }
TBaseRecord* TNotStorableRecord::ShallowCopy() const { RaiseSheetError(0); }
void TNotStorableRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }
int64_t TNotStorableRecord::TotalSize(const TSaveContext*) const { RaiseSheetError(0); }
int64_t TNotStorableRecord::DataSize(const TSaveContext*) const { RaiseSheetError(0); }

namespace {

// The string at offset 6 of a LABEL or RSTRING, read from the record's own
// data; position ends right after the characters.
TExcelString ReadCellString(const TBytes& data, int32_t id, size_t& position) {
  TExcelString s;
  // An 8-byte record whose count is 0 has no option byte.
  if (data.size() == 8 && data[6] == 0 && data[7] == 0) {
    position = 8;
    return s;
  }
  // The data is wrapped in a temporary record so that LoadFromRecord can read it. No continuation
  // records are attached.
  TxBaseRecord record(id, data);
  TxBaseRecord* current = &record;
  position = 6;
  s.LoadFromRecord(2, current, position, false);
  return s;
}

}  // namespace

std::u16string TLabelRecord::Text() const {
  size_t position = 0;
  return ReadCellString(Data, 0x0204, position).Data;
}

void TLabelRecord::GetValue(TCellValue& value, const ICellList*, const TFormulaTextOptions&) const {
  value = TCellValue::FromText(Text());
}

TExcelString TRStringRecord::ReadString() const {
  size_t position = 0;
  TExcelString s = ReadCellString(Data, 0x00D6, position);
  // Two bytes for the run count must follow the characters.
  if (Data.size() < position + 2) RaiseXlsAdapterError(14);
  size_t runs = static_cast<size_t>(Data[position] | (Data[position + 1] << 8));
  position += 2;
  // Dividing instead of multiplying avoids overflow. For example, 10 bytes left with 3 runs gives
  // 10 / 4 = 2 < 3, which raises XlsErr 14.
  if ((Data.size() - position) / 4 < runs) RaiseXlsAdapterError(14);
  s.SetRunBytes(TBytes(Data.begin() + static_cast<ptrdiff_t>(position),
                       Data.begin() + static_cast<ptrdiff_t>(position + 4 * runs)));
  if (runs > 0) s.OptionFlags |= kStrOptionRichRuns;
  return s;
}

void TRStringRecord::GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions&) const {
  TExcelString s = ReadString();
  std::vector<TRTFRun> runs;
  const IWorkbookServices* services = nullptr;
  if (list && list->GetWorkbookGlobals()) services = list->GetWorkbookGlobals()->Owner();
  const TBytes& runBytes = s.RunBytes();
  // Each run is a 16-bit first character and a 16-bit font index, and a trailing partial run is
  // skipped.
  for (size_t i = 0; i + 4 <= runBytes.size(); i += 4) {
    TRTFRun run;
    run.FFirstChar = runBytes[i] | (runBytes[i + 1] << 8);
    int32_t font = runBytes[i + 2] | (runBytes[i + 3] << 8);
    // Without workbook services the run keeps its default font.
    if (services) run.FFont = services->GetFont(font);
    runs.push_back(run);
  }
  value = TCellValue::FromRichString(TRichString::CreateWithRuns(std::move(s.Data), runs));
}

TCell TMultipleValueRecord::NextCell() {
  size_t item = static_cast<size_t>(handedOut_);
  // The first column is the word at offset 2. Call k gives column first + k, and item k indexes
  // the record's entries.
  int32_t column = (DataLength() >= 4 ? ReadUInt16At(2) : 0) + handedOut_;
  ++handedOut_;
  return MakeCell(column, item);
}

TCell TMulRKRecord::MakeCell(int32_t column, size_t item) {
  // MULRK entries are 6 bytes from offset 4: the XF word, then the 32-bit RK value. Item 2 starts
  // at 16.
  size_t at = 4 + 6 * item;
  return TCell::CreateInlineNumber(column, MapXF(ReadUInt16At(at)), ReadUInt32At(at + 2));
}

TCell TMulBlankRecord::MakeCell(int32_t column, size_t item) {
  // MULBLANK entries are just a 2-byte XF each, from offset 4.
  return TCell::CreateBlank(column, MapXF(ReadUInt16At(4 + 2 * item)));
}

TRecordPtr<TStringRecord> TStringRecord::CreateFromText(std::u16string_view text) {
  TExcelString s = TExcelString::CreateFromText(2, std::u16string(text));
  // The buffer is sized to the string's full serialized length, which GetText reads back with the
  // same first argument.
  TBytes data(static_cast<size_t>(s.TotalSize()));
  s.CopyToBytes(data, 0);
  return TRecordPtr<TStringRecord>(new TStringRecord(0x0207, std::move(data)));
}

std::u16string TStringRecord::GetText() const {
  TExcelString s;
  TxBaseRecord* current = const_cast<TStringRecord*>(this);
  size_t position = 0;
  s.LoadFromRecord(2, current, position, false);
  return s.Data;
}

}  // namespace kestrane
