// The BIFF8 record factory: what the loader makes of each record id while a
// section loads, and which dispatcher operation files it.
#include <algorithm>

#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/xf_record.h"
#include "spreadsheet/model/row_record.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/xls/record_loader.h"

namespace kestrane {

namespace {

// Ids whose data and continuation records are dropped without a trace.
bool IsIgnoredId(int32_t id) {
  switch (id) {
    case 0x0059:  // XCT
    case 0x005A:  // CRN
    case 0x00D7:  // DBCELL
    case 0x00ED:  // MSODRAWINGSELECTION
    case 0x00EF:  // PHONETICINFO
    case 0x00FF:  // EXTSST
    case 0x0161:  // DSF
    case 0x01C2:  // ENTEXU2
    case 0x020B:  // INDEX
    case 0x1060:  // FBI
    case 0x1068:  // FBI2
      return true;
    default:
      return false;
  }
}

// A FONT record as the font list keeps it.
TFontRecord FontFromBiff8(const TBytes& data) {
  if (data.size() < 14) RaiseXlsAdapterError(4);
  return FontFromFields(data, ReadShortStringAt(false, data, 14, nullptr));
}

// A NAME record's name: 8-bit count at offset 3, the string at offset 14.
std::u16string NameOfNameRecord(const TBytes& data) {
  if (data.size() < 15) return {};
  uint32_t count = data[3];
  std::u16string text;
  int64_t size = 0;
  ReadUnicodeStringAt(false, data, 14, true, count, text, size);
  return text;
}

TRecordPtr<TBaseRecord> Opaque(TBiffRecordData& record) {
  return TRecordPtr<TBaseRecord>(new TxBaseRecord(record.Id, std::move(record.Data), record.Chain));
}

}  // namespace

void TXlsRecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
  TBiffRecordData record = ReadRecordData(rcx);
  const int32_t id = record.Id;
  TRCX scratch;
  TRCX& cell = rcx ? *rcx : scratch;
  auto needSheet = [&] {
    if (isGlobals) RecordDispatcher::RejectInGlobals();
  };
  auto cellAddress = [&] {
    needSheet();
    ReadCellAddress(cell, record.Data);
  };

  switch (id) {
    case 0x0006:
    case 0x0406:  // FORMULA
      cellAddress();
      if (!dispatcher_.KeepsFormulaTexts()) {
        bool points = false;
        const TSingleFormulaValue result = TFormulaRecord::CachedResultOfData(record.Data, record.Chain.get(), points);
        dispatcher_.AddFormulaResult(cell, result, points);
        break;
      }
      dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(record.Data, record.Chain.get()));
      break;
    case kEofRecordId: {
      TRecordPtr<TBaseRecord> eof(new TEOFRecord(id, std::move(record.Data), record.Chain));
      if (isGlobals)
        dispatcher_.EndGlobals(std::move(eof));
      else
        dispatcher_.EndSheetSection(std::move(eof));
      break;
    }
    case 0x000E:  // PRECISION
      dispatcher_.SetPrecision(WordRecordValue(record.Data));
      break;
    case 0x0018:  // NAME
      globals_.AddName(NameOfNameRecord(record.Data), Opaque(record));
      break;
    case 0x0021:
    case 0x0221:  // ARRAY
      needSheet();
      dispatcher_.AddArray(TArrayRecord::CreateFromData(record.Data, record.Chain.get()));
      break;
    case 0x0022:  // DATE1904
      dispatcher_.SetDate1904(WordRecordValue(record.Data));
      break;
    case kFilePassRecordId:
      SetUpDecryption(record);
      break;
    case 0x0031:  // FONT
      globals_.Formats().Fonts.FindOrAdd(FontFromBiff8(record.Data));
      break;
    case 0x003D:  // WINDOW1
      if (isGlobals)
        dispatcher_.AddGlobalsWindow1(TWindow1Record::CreateFromData(std::move(record.Data)));
      else
        dispatcher_.AddSheetWindow1(TWindow1Record::CreateFromData(std::move(record.Data)));
      break;
    case 0x0042:  // CODEPAGE
      dispatcher_.SetCodePage(TRecordPtr<TCodePageRecord>(new TCodePageRecord(id, std::move(record.Data), record.Chain)));
      break;
    case 0x007D:  // COLINFO
      needSheet();
      dispatcher_.AddColInfo(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(record.Data), record.Chain)),
                             globals_.XFMap());
      break;
    case 0x0085:  // BOUNDSHEET
      globals_.AddBoundSheetRecord(TBoundSheetRecord::CreateFromData(record.Data));
      break;
    case 0x00BD:  // MULRK
      needSheet();
      dispatcher_.AddMultipleCells(cell, std::make_unique<TMulRKRecord>(id, std::move(record.Data), record.Chain,
                                                                        globals_.XFMap()));
      break;
    case 0x00BE:  // MULBLANK
      needSheet();
      dispatcher_.AddMultipleCells(cell, std::make_unique<TMulBlankRecord>(id, std::move(record.Data), record.Chain,
                                                                           globals_.XFMap()));
      break;
    case 0x00D6:  // RSTRING
      cellAddress();
      dispatcher_.AddRString(cell, std::make_unique<TRStringRecord>(std::move(record.Data)));
      break;
    case 0x00E0: {  // XF
      TWorkbookFormats& formats = globals_.Formats();
      TRecordPtr<TXFRecord> xf =
          TXFRecord::CreateFromBiff8Data(id, record.Data, formats.Borders, formats.Fills, globals_.XFMap());
      if (globals_.XFMap()) {
        // 20 bytes of the file make a record of some 500.
        SpendKeptTableBytes(globals_.Budget(), KeptXFBytes());
        globals_.XFMap()->AddXF(std::move(xf));
      }
      AddXFChecksum(record.Data);
      break;
    }
    case 0x00FC:  // SST
      dispatcher_.LoadSST(TRecordPtr<TSSTRecord>(new TSSTRecord(id, std::move(record.Data), record.Chain)));
      break;
    case 0x00FD: {  // LABELSST
      cellAddress();
      if (record.Data.size() < 10) RaiseXlsAdapterError(4);
      uint32_t index = record.Data[6] | (record.Data[7] << 8) | (record.Data[8] << 16) |
                       (static_cast<uint32_t>(record.Data[9]) << 24);
      // A position past every string present shows nothing: the cell is
      // left empty and the rest of the workbook read.
      dispatcher_.AddCell(cell, globals_.SST().CellRecordAt(index));
      break;
    }
    case 0x0201:  // BLANK
      cellAddress();
      dispatcher_.AddCell(cell, TBlankRecord::Shared());
      break;
    case 0x0203:  // NUMBER
      cellAddress();
      dispatcher_.AddCell(cell, TNumberRecord::Create(record.Data).release());
      break;
    case 0x0204:  // LABEL
      cellAddress();
      dispatcher_.AddLabel(cell, std::make_unique<TLabelRecord>(std::move(record.Data)));
      break;
    case 0x0205:  // BOOLERR
      cellAddress();
      dispatcher_.AddCell(cell, TBoolErrRecord::Create(record.Data).release());
      break;
    case 0x0207:  // STRING
      needSheet();
      dispatcher_.SetFormulaString(TRecordPtr<TStringRecord>(new TStringRecord(id, std::move(record.Data), record.Chain)));
      break;
    case 0x0208:  // ROW
      needSheet();
      dispatcher_.AddRow(cell, TRowRecord::CreateFromBiff(record.Data, globals_.XFMap()));
      break;
    case 0x0225:  // DEFAULTROWHEIGHT
      needSheet();
      dispatcher_.SetDefaultRowHeight(TDefaultRowHeightRecord::CreateFromData(std::move(record.Data)));
      break;
    case 0x0236:  // TABLE
      needSheet();
      dispatcher_.AddTable(TTableRecord::CreateFromData(record.Data));
      break;
    case 0x023E:  // WINDOW2
      needSheet();
      dispatcher_.AddWindow2(TWindow2Record::CreateFromData(std::move(record.Data)));
      break;
    case 0x027E: {  // RK
      cellAddress();
      dispatcher_.AddCell(cell, TRKRecord::CreateFromData(record.Data).release());
      break;
    }
    case 0x041E:  // FORMAT
      SpendKeptTableBytes(globals_.Budget(),
                          globals_.Formats().Formats.AddFormat(TFormatRecord::CreateFromData(record.Data)));
      break;
    case 0x04BC:  // SHRFMLA
      needSheet();
      dispatcher_.AddSharedFormula(cell, record.Data, record.Chain.get());
      break;
    case 0x087C:  // XFCRC
      TakeXFCRC(record.Data);
      break;
    case 0x087D:  // XFEXT
      if (TWorkbookLoader* state = dispatcher_.WorkbookLoader()) state->XFExtRecords.push_back(std::move(record.Data));
      break;
    case 0x00A1:  // SETUP
      needSheet();
      dispatcher_.SetSetup(TSetupRecord::CreateFromData(std::move(record.Data)));
      break;
    case 0x013D:  // TABID
      globals_.BoundSheets().LoadTabIds(record.Data);
      break;
    case 0x001C:  // NOTE
      needSheet();
      dispatcher_.AddNote(cell, Opaque(record));
      break;
    case 0x00EC:  // MSODRAWING
      if (isGlobals) {
        dispatcher_.AddGlobalsRecord(Opaque(record));
        break;
      }
      dispatcher_.Section().HasDrawing = true;
      [[fallthrough]];
    case 0x003C:  // CONTINUE with nothing before it to continue
    case 0x005D:  // OBJ and TXO come only after a drawing record
    case 0x01B6: {
      // The drawing data that did not fit before an embedded chart goes on
      // after the chart's EOF as CONTINUE, and more objects follow it.
      if (isGlobals || !dispatcher_.Section().HasDrawing) RaiseXlsAdapterError(4);
      TSheet& sheet = dispatcher_.Sheet();
      dispatcher_.AddSheetRecord(Opaque(record));
      dispatcher_.SetLastRecordId(id);
      ConsumeDrawingObjects(sheet, id == 0x005D);
      break;
    }
    default:
      if (IsIgnoredId(id)) break;
      if (isGlobals)
        dispatcher_.AddGlobalsRecord(Opaque(record));
      else
        dispatcher_.AddSheetRecord(Opaque(record));
      break;
  }
  dispatcher_.SetLastRecordId(id);
}

}  // namespace kestrane
