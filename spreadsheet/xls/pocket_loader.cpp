/*
 * Loads Pocket Excel files by turning each compact record into the BIFF8 form the shared
 * dispatcher expects. DetectFormat reads the first 5 bytes into lookAhead_. ReadHeader and
 * ReadBody take those bytes first before reading from the stream, and the first BOF fixes the
 * version used for every later size and text decision. LoadRecord reads the body and any
 * characters or tokens that follow it, rebuilds the BIFF8 layout and files the result, then moves
 * to the next header. Since position_ counts the bytes this loader reads, AtEnd never asks the
 * stream where it is.
 */
#include "spreadsheet/xls/pocket_loader.h"

#include <cstring>

#include "platform/text.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/xf_record.h"
#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/row_record.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xls/older_biff_loader.h"

namespace kestrane {

namespace {

// Version 1 column widths are in pixels of the default font; a character of
// it is 7 pixels wide and BIFF8 counts 1/256 of a character.
constexpr double kPixelWidthScale = 256.0 / 7.0;

// The cancel callback runs once per this many type bytes read, not once per record filed.
constexpr int32_t kCancelCheckInterval = 4096;

}  // namespace

// Every type listed here also has a size in PxlRecordSize, and ReadHeader stops on an unknown size
// first, so the 0 here is never used as a record id.
uint16_t PxlRecordId(uint8_t type) {
  switch (type) {
    case 1: return 0x0201;
    case 3: return 0x0203;
    case 4: return 0x0204;
    case 5: return 0x0205;
    case 6: return 0x0006;
    case 7: return 0x0207;
    case 8: return 0x0208;
    case 9: return 0x0809;
    case 10: return 0x000A;
    case 24: return 0x0018;
    case 29: return 0x001D;
    case 30: return 0x041E;
    case 37: return 0x0225;
    case 47: return 0x002F;
    case 49: return 0x0031;
    case 61: return 0x003D;
    case 62: return 0x023E;
    case 65: return 0x0041;
    case 66: return 0x0042;
    case 85: return 0x0055;
    case 125: return 0x007D;
    case 133: return 0x0085;
    case 140: return 0x008C;
    case 224: return 0x00E0;
    default: return 0;
  }
}

// Only types 24, 62 and 125 differ between versions; version 0, before any BOF has been read,
// takes the version 1 sizes.
int32_t PxlRecordSize(uint8_t type, int32_t version) {
  const bool v2 = version == 2;
  switch (type) {
    case 1: return 5;
    case 3: return 13;
    case 4: return 7;
    case 5: return 7;
    case 6: return 16;
    case 7: return 2;
    case 8: return 8;
    case 9: return 4;
    case 10: return 0;
    case 24: return v2 ? 7 : 5;
    case 29: return 9;
    case 30: return 1;
    case 37: return 4;
    case 47: return 14;
    case 49: return 15;
    case 61: return 4;
    case 62: return v2 ? 5 : 3;
    case 65: return 9;
    case 66: return 2;
    case 85: return 6;
    case 125: return v2 ? 9 : 6;
    case 133: return 2;
    case 140: return 4;
    case 224: return 22;
    default: return -1;
  }
}

// A code with the high bit set maps to 64. Otherwise the code is shifted by 8 within 7 bits: 3
// gives 11, and 120 wraps to 0.
uint8_t PxlColorToIndex(uint8_t code) { return (code & 0x80) ? 64 : static_cast<uint8_t>((code + 8) & 0x7F); }

// ---- TPxlRecordLoader ----------------------------------------------------------

TPxlRecordLoader::TPxlRecordLoader(TStream& stream, TWorkbookGlobals& globals, int32_t xfOffset,
                                   std::u16string fileName, std::function<void()> checkCancel)
    : TBinRecordLoader(globals, nullptr),
      stream_(stream),
      fileName_(std::move(fileName)),
      checkCancel_(std::move(checkCancel)),
      start_(stream.Position()),
      size_(static_cast<int64_t>(stream.Size())),
      position_(static_cast<int64_t>(stream.Position())),
      xfOffset_(xfOffset) {}

// The five bytes stay consumed even when detection fails; lookAhead_ holds them so that the first
// ReadHeader and ReadBody use them instead of reading again.
bool TPxlRecordLoader::DetectFormat() {
  if (size_ - position_ < 5) return false;
  lookAhead_ = ReadBytes(5);
  const uint16_t version = WordAt(lookAhead_, 1);
  return lookAhead_[0] == 9 && (version == 9 || version == 0x010E || version == 0x010F) && WordAt(lookAhead_, 3) == 5;
}

// For example, file XF 10 with offset 21 gives 31, while 65530 + 10 goes past 0xFFFF and falls
// back to 0, as do negative sums.
int32_t TPxlRecordLoader::ShiftXFIndex(int32_t fileXF) const {
  const int64_t shifted = static_cast<int64_t>(fileXF) + xfOffset_;
  return shifted < 0 || shifted > 0xFFFF ? 0 : static_cast<int32_t>(shifted);
}

// position_ is advanced by the requested count and is never read back from the stream.
TBytes TPxlRecordLoader::ReadBytes(size_t count) {
  TBytes bytes(count);
  if (count > 0) StreamReadFully(stream_, bytes.data(), count);
  position_ += static_cast<int64_t>(count);
  return bytes;
}

// Version 2 pairs bytes low first: 0x41 0x00 gives 'A'. Versions 0 and 1 go through code page
// 20127, one character per byte.
std::u16string TPxlRecordLoader::ReadText(size_t n) {
  if (version_ == 2) {
    TBytes bytes = ReadBytes(2 * n);
    std::u16string text(n, u'\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
  }
  TBytes bytes = ReadBytes(n);
  return DecodeCodePage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 20127);
}

// When lookAhead_ is filled, the type byte of the first BOF has already been read, so nothing is
// read and no cancel check runs.
void TPxlRecordLoader::ReadHeader() {
  uint8_t type = 0;
  if (!lookAhead_.empty()) {
    type = lookAhead_[0];
  } else {
    type = ReadBytes(1)[0];
    if (++sinceCheck_ >= kCancelCheckInterval) {
      sinceCheck_ = 0;
      if (checkCancel_) checkCancel_();
    }
  }
  // An unknown type raises an error before any id is set, since the body size cannot be known and
  // the rest of the stream could not be split into records.
  const int32_t size = PxlRecordSize(type, version_);
  if (size < 0) RaiseXlsAdapterError(61, {TFormatArg(static_cast<long long>(type))});
  RecordHeader.SetId(PxlRecordId(type));
  RecordHeader.SetSize(static_cast<uint16_t>(size));
}

// Once the stream is used up, an EOF header is made up, so a file without a final EOF still closes
// its open section.
void TPxlRecordLoader::NextHeader() {
  if (AtEnd()) {
    RecordHeader.SetId(kEofRecordId);
    RecordHeader.SetSize(0);
  } else {
    ReadHeader();
  }
  dispatcher_.SetLastRecordId(RecordHeader.Id());
}

// The look-ahead holds the type byte and then at most 4 body bytes. Any bytes the header size asks
// for beyond those come from the stream.
TBytes TPxlRecordLoader::ReadBody() {
  const size_t size = RecordHeader.GetSize();
  if (!lookAhead_.empty()) {
    TBytes body(lookAhead_.begin() + 1, lookAhead_.begin() + 1 + static_cast<ptrdiff_t>(std::min<size_t>(size, 4)));
    lookAhead_.clear();
    // Only the BOF lives in the look-ahead; its body is 4 bytes.
    if (body.size() < size) {
      TBytes rest = ReadBytes(size - body.size());
      body.insert(body.end(), rest.begin(), rest.end());
    }
    return body;
  }
  return ReadBytes(size);
}

// A cell body holds the row word at 0, the column byte at 2 and the XF word at 3; value data
// starts at 5.
void TPxlRecordLoader::ReadPxlCellAddress(TRCX& rcx, const TBytes& body) const {
  rcx.Column = body[2];
  rcx.XF = ShiftXFIndex(WordAt(body, 3));
}

// Only the first BOF sets the version; later BOFs keep it even when their version word differs.
TRecordPtr<TBOFRecord> TPxlRecordLoader::ReadBOF() {
  const uint16_t id = RecordHeader.Id();
  TRecordPtr<TBOFRecord> bof;
  if (id == kBofRecordId) {
    TBytes body = ReadBody();
    if (version_ == 0) {
      const uint16_t word = WordAt(body, 0);
      if (word == 9)
        version_ = 1;
      else if (word == 0x010E || word == 0x010F)
        version_ = 2;
      else
        RaiseXlsAdapterError(60);
    }
    // Only body bytes 2 and 3 come from the file; every other byte of the BIFF8 BOF is fixed.
    const uint8_t data[16] = {0x00, 0x06, body[2], body[3], 0xD3, 0x18, 0xCD, 0x07,
                              0,    0,    0,       0,       0x06, 0x03, 0x00, 0x00};
    bof = TBOFRecord::CreateFromBytes(kBofRecordId, TBytes(std::begin(data), std::end(data)));
  } else {
    // Its variable data, if any, stays unread: the next record is garbage
    // and ends the load there.
    ReadBody();
  }
  NextHeader();
  return bof;
}

// Every record has its body read before the switch, and the header after it is read at the end.
// Cases that read further characters or tokens therefore leave the stream at the next type byte.
void TPxlRecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
  const uint16_t id = RecordHeader.Id();
  TBytes body = ReadBody();
  TRCX scratch;
  TRCX& cell = rcx ? *rcx : scratch;
  // The row word is taken only from bodies longer than 2 bytes; shorter bodies have no row, so it
  // stays 0.
  cell.Row = body.size() > 2 ? WordAt(body, 0) : 0;
  cell.Column = 0;
  cell.XF = 0;
  // Records that only belong in a sheet call this first, so meeting one inside the globals section
  // is rejected.
  auto needSheet = [&] {
    if (isGlobals) RecordDispatcher::RejectInGlobals();
  };
  auto cellAddress = [&] {
    needSheet();
    ReadPxlCellAddress(cell, body);
  };
  // Records with no dedicated dispatcher operation are kept as raw BIFF8 records in the current
  // section.
  auto keep = [&](TBytes data) {
    TRecordPtr<TBaseRecord> record(new TxBaseRecord(id, std::move(data)));
    if (isGlobals)
      dispatcher_.AddGlobalsRecord(std::move(record));
    else
      dispatcher_.AddSheetRecord(std::move(record));
  };
  TWorkbookFormats& formats = globals_.Formats();

  switch (id) {
    case 0x0201:  // BLANK
      cellAddress();
      dispatcher_.AddCell(cell, TBlankRecord::Shared());
      break;
    case 0x0203: {  // NUMBER
      cellAddress();
      double value = 0;
      // The 13-byte NUMBER body ends with the 8-byte double at offset 5.
      std::memcpy(&value, body.data() + 5, 8);
      dispatcher_.AddCell(cell, TNumberRecord::CreateFromNumber(value).release());
      break;
    }
    case 0x0204: {  // LABEL: a shared string
      cellAddress();
      // The character count is the word at 5; the characters follow the body. The rebuilt string
      // starts at offset 6, after 6 zero bytes.
      std::u16string text = ReadText(WordAt(body, 5));
      TExcelString s = TExcelString::CreateFromText(2, std::move(text));
      TBytes data(6 + static_cast<size_t>(s.TotalSize()), 0);
      s.CopyToBytes(data, 6);
      dispatcher_.AddLabel(cell, std::make_unique<TLabelRecord>(std::move(data)));
      break;
    }
    case 0x0205:  // BOOLERR
      cellAddress();
      dispatcher_.AddCell(cell, TBoolErrRecord::CreateWithValue(body[5], body[6]).release());
      break;
    case 0x0006: {  // FORMULA: the tokens follow the body
      cellAddress();
      // The token count is the word at 14 of the 16-byte body, and the tokens come right after it.
      TBytes tokens = ReadBytes(WordAt(body, 14));
      TBytes data(22, 0);
      // Bytes 0–2 carry the row word and the column byte; the file's XF word is replaced by the
      // shifted XF at 4.
      std::copy_n(body.begin(), 3, data.begin());
      PutWord(data, 4, static_cast<uint32_t>(cell.XF));
      // The 8-byte result at body offset 5 goes to offset 6. The option byte at 13 keeps only the
      // bits in 0x5B, and the token length goes at 20.
      std::copy_n(body.begin() + 5, 8, data.begin() + 6);
      data[14] = body[13] & 0x5B;
      PutWord(data, 20, static_cast<uint32_t>(tokens.size()));
      data.insert(data.end(), tokens.begin(), tokens.end());
      dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(data));
      break;
    }
    case 0x0207: {  // STRING
      needSheet();
      // The count is a word in version 2 and a byte otherwise; the STRING body is 2 bytes in both
      // versions.
      const size_t count = version_ == 2 ? WordAt(body, 0) : body[0];
      dispatcher_.SetFormulaString(TStringRecord::CreateFromText(ReadText(count)));
      break;
    }
    case 0x0208: {  // ROW
      needSheet();
      TBytes data(20, 0);
      PutWord(data, 0, WordAt(body, 0));
      // Version 1 heights are multiplied by 15, so 20 becomes 300; version 2 heights are copied as
      // they are.
      PutWord(data, 6, version_ == 2 ? WordAt(body, 2) : static_cast<uint32_t>(WordAt(body, 2)) * 15);
      data[12] = (body[4] & 1) ? 0xE0 : 0xC0;
      PutWord(data, 14, static_cast<uint32_t>(ShiftXFIndex(WordAt(body, 6))));
      dispatcher_.AddRow(cell, TRowRecord::CreateFromBiff(data, nullptr));
      break;
    }
    case kEofRecordId: {
      TRecordPtr<TBaseRecord> eof(new TEOFRecord(kEofRecordId, TBytes{}));
      if (isGlobals)
        dispatcher_.EndGlobals(std::move(eof));
      else
        dispatcher_.EndSheetSection(std::move(eof));
      break;
    }
    case 0x0018: {  // NAME
      // In version 2 the name's length sits at byte 2, after an options byte; in version 1 it sits
      // at byte 0. The later offsets move with it.
      const size_t k = version_ == 2 ? 2 : 0;
      const size_t n = body[k];
      // The characters come before the tokens in the stream, so they must be read first. Version 1
      // characters are widened byte by byte, without a code page.
      TBytes nameBytes = ReadBytes(version_ == 2 ? 2 * n : n);
      std::u16string name(n, u'\0');
      for (size_t i = 0; i < n; ++i)
        name[i] = version_ == 2 ? static_cast<char16_t>(nameBytes[2 * i] | (nameBytes[2 * i + 1] << 8))
                                : static_cast<char16_t>(nameBytes[i]);
      TBytes tokens = ReadBytes(WordAt(body, k + 1));
      const uint16_t sheet = WordAt(body, k + 3);
      const uint16_t options = version_ == 2 ? (body[0] & 1) : 0;
      // A sheet word of 0xFFFF becomes -1.
      AddNameFromParts(globals_, options, 0, std::move(name), std::move(tokens), sheet == 0xFFFF ? -1 : sheet, {});
      break;
    }
    case 0x001D: {  // SELECTION
      needSheet();
      TBytes data(15, 0);
      data[0] = 3;
      PutWord(data, 1, WordAt(body, 6));
      PutWord(data, 3, body[8]);
      PutWord(data, 7, 1);
      PutWord(data, 9, WordAt(body, 0));
      PutWord(data, 11, WordAt(body, 3));
      data[13] = body[2];
      data[14] = body[5];
      keep(std::move(data));
      break;
    }
    // For example, the first FORMAT record gets id 233 and the second gets 234. The kept bytes are
    // charged to the workbook's budget.
    case 0x041E:  // FORMAT: numbered from 233 in file order
      SpendKeptTableBytes(globals_.Budget(), formats.Formats.AddFormat(TFormatRecord::CreateFromText(
                                             ReadText(body[0]), nextFormatId_++, false, fileName_)));
      break;
    case 0x0225:  // DEFAULTROWHEIGHT
      needSheet();
      // Bit 0 of the first byte picks option 2 or 0; the height is the word at 2.
      dispatcher_.SetDefaultRowHeight(TDefaultRowHeightRecord::Create((body[0] & 1) ? 2 : 0, WordAt(body, 2)));
      break;
    case 0x002F:  // FILEPASS: Pocket Excel files are never decrypted
      RaiseXlsAdapterError(5, {TFormatArg(fileName_)});
    case 0x0031: {  // FONT
      TBytes data(body.begin(), body.end());
      // The colour word at 4 is replaced by its palette index; the font name's characters follow
      // the 15-byte body.
      PutWord(data, 4, PxlColorToIndex(body[4]));
      formats.Fonts.FindOrAdd(FontFromFields(data, ReadText(body[14])));
      break;
    }
    case 0x003D: {  // WINDOW1
      // Only the word at 2 of the body is carried over; every other field of the BIFF8 record is
      // fixed.
      TBytes data(18, 0);
      data[8] = 0x38;
      PutWord(data, 10, WordAt(body, 2));
      PutWord(data, 16, 600);
      if (isGlobals)
        dispatcher_.AddGlobalsWindow1(TWindow1Record::CreateFromData(std::move(data)));
      else
        dispatcher_.AddSheetWindow1(TWindow1Record::CreateFromData(std::move(data)));
      break;
    }
    case 0x023E: {  // WINDOW2: zeros always shown
      needSheet();
      TBytes data(18, 0);
      data[0] = 0xB6;
      if (version_ == 2 && (body[3] & 0x08)) data[0] |= 0x08;
      if (version_ == 2 && (body[4] & 0x01)) data[1] = 0x01;
      PutWord(data, 2, WordAt(body, 0));
      data[4] = body[2];
      data[6] = 0x40;
      dispatcher_.AddWindow2(TWindow2Record::CreateFromData(std::move(data)));
      break;
    }
    case 0x0041:  // PANE
      needSheet();
      // One zero byte is added, so the 9-byte body becomes a 10-byte BIFF8 PANE.
      body.push_back(0);
      keep(std::move(body));
      break;
    case 0x0042:  // CODEPAGE
    case 0x008C:  // COUNTRY
      keep(std::move(body));
      break;
    case 0x0055: {  // DEFCOLWIDTH
      needSheet();
      TBytes data(2, 0);
      // Only byte 3 of the body is kept, as the low byte of the width.
      data[0] = body[3];
      keep(std::move(data));
      break;
    }
    case 0x007D: {  // COLINFO
      needSheet();
      TBytes data(12, 0);
      if (version_ == 2) {
        // A version 2 body already has the BIFF8 column range and width, so only its XF and the
        // bit 0 flag are rebuilt.
        std::copy_n(body.begin(), 6, data.begin());
        PutWord(data, 6, static_cast<uint32_t>(ShiftXFIndex(WordAt(body, 6))));
        data[8] = body[8] & 1;
      } else {
        // A version 1 record covers one column, so the same word serves as both the first and the
        // last column.
        PutWord(data, 0, WordAt(body, 0));
        PutWord(data, 2, WordAt(body, 0));
        // Bits 0–13 hold the width in pixels: 70 px × 256/7 = 2560.00001, which becomes 2560. The
        // small addend keeps values like this from truncating to 2559, and the result is capped at
        // 65535. Bit 14 becomes the flag at byte 8.
        const double width = (WordAt(body, 2) & 0x3FFF) * kPixelWidthScale + 0.00001;
        PutWord(data, 4, static_cast<uint32_t>(std::min(width, 65535.0)));
        PutWord(data, 6, static_cast<uint32_t>(ShiftXFIndex(WordAt(body, 4))));
        data[8] = (WordAt(body, 2) >> 14) & 1;
      }
      keep(std::move(data));
      break;
    }
    case 0x0085: {  // BOUNDSHEET: every sheet at position 0
      // A BOUNDSHEET met outside the globals section makes the file invalid.
      if (!isGlobals) RaiseFileInvalid();
      globals_.AddBoundSheetRecord(TBoundSheetRecord::CreateWithPosition(0, 0, ReadText(body[1])));
      break;
    }
    case 0x00E0: {  // XF: every one a cell XF
      // Version 1 fields sit 2 bytes later than version 2 fields, apart from bytes 0, 1 and 14.
      const size_t k = version_ == 2 ? 0 : 2;
      TBytes data(20, 0);
      data[0] = body[0];
      data[1] = body[1];
      PutWord(data, 2, WordAt(body, k + 2));
      data[4] = 1;
      const uint8_t a = body[k + 10];
      // The low nibble is kept and the high nibble h becomes (h+3)%4: 0x12 gives 0x02, and 0x21
      // gives 0x11.
      data[6] = static_cast<uint8_t>((a & 0x0F) + ((((a >> 4) + 3) % 4) << 4));
      data[9] = 0xFC;
      const uint8_t f = body[k + 11];
      if (f & 0x02) data[10] = 0x01;
      if (f & 0x08) data[10] |= 0x10;
      if (f & 0x01) data[11] = 0x01;
      if (f & 0x04) data[11] |= 0x10;
      if (version_ == 2) {
        PutWord(data, 12, PxlColorToIndex(body[19]) * 128u + PxlColorToIndex(body[17]));
        PutWord(data, 14, PxlColorToIndex(body[18]) * 128u + PxlColorToIndex(body[16]));
      } else {
        PutWord(data, 12, 0x2040);
        PutWord(data, 14, 0x2040);
      }
      if (body[14] == 0xFF) {
        data[18] = 0xC0;
      } else {
        data[17] = 0x04;
        data[18] = static_cast<uint8_t>(PxlColorToIndex(body[14]) | 0x80);
      }
      data[19] = 0x20;
      TRecordPtr<TXFRecord> xf = TXFRecord::CreateFromBiff8Data(kXFRecordId, data, formats.Borders, formats.Fills, nullptr);
      // The XF is added only when the globals have an XF map, but its checksum is recorded in
      // every case.
      if (globals_.XFMap()) {
        SpendKeptTableBytes(globals_.Budget(), KeptXFBytes());
        globals_.XFMap()->AddXF(std::move(xf));
      }
      AddXFChecksum(data);
      break;
    }
    default:  // a BOF inside a section
      RaiseXlsAdapterError(60);
  }
  NextHeader();
}

// ---- TPocketAttempt ------------------------------------------------------------

bool TPocketAttempt::TryLoad(TXlsFile& file, TStream& stream, bool) {
  // The file name is known only when the stream is a TFileStream; for any other stream it is
  // empty.
  const auto* fileStream = dynamic_cast<const TFileStream*>(&stream);
  std::u16string fileName = fileStream ? fileStream->FileName() : std::u16string();
  // The cell XF count passed in is used as the XF offset. A failed detection gives a null loader
  // in place of one.
  return file.RunPocketLoad([&](TWorkbookGlobals& globals, int32_t cellXFCount) -> std::unique_ptr<TBaseRecordLoader> {
    auto loader = std::make_unique<TPxlRecordLoader>(stream, globals, cellXFCount, fileName, checkCancel_);
    if (!loader->DetectFormat()) return nullptr;
    return loader;
  });
}

std::shared_ptr<IFormatAttempt> MakePocketAttempt(std::function<void()> checkCancel) {
  return std::make_shared<TPocketAttempt>(std::move(checkCancel));
}

}  // namespace kestrane
