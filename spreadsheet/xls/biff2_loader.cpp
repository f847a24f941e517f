/*
 * Reads BIFF2 to BIFF4 worksheet files, and later worksheet streams with no OLE container, by
 * rewriting each older record into the BIFF5/BIFF8 layout that the shared record classes already
 * read. TRawBiffStream reads or skips the bare stream's bytes and keeps its own position.
 * DetectFormat inspects the opening BOF and finds the version, and the factory then builds the
 * loader and registers the single bound sheet. LoadRecord switches on each record id, converts
 * cells, XFs, fonts, names and window records, and passes the results to the dispatcher; every
 * other id goes to LoadCommonRecord. Between records the loader keeps lastFont_ for FONTCOLOR,
 * ixfe_ for BIFF2 cell XFs, firstBiff2XF_ for the XF offset and formatCount_ for FORMAT numbering.
 */
#include "spreadsheet/xls/biff2_loader.h"

#include <algorithm>
#include <array>

#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/bound_sheets.h"
#include "spreadsheet/model/formula_record.h"
#include "spreadsheet/model/row_record.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xls/biff5_loader.h"
#include "spreadsheet/xls/ole2_file.h"

namespace kestrane {

namespace {

// Bytes [from, from + count) of data into out at to, as far as data has them.
void CopyThere(TByteSpan data, size_t from, size_t count, TBytes& out, size_t to) {
  // BytesThere clamps count to what data holds, and min(from, size) keeps the start iterator
  // inside data. For example, with 6 bytes of data, from 4 and count 4, two bytes are copied and
  // the rest of out keeps its earlier content.
  size_t n = BytesThere(data, from, count);
  std::copy_n(data.begin() + static_cast<ptrdiff_t>(std::min(from, data.size())), n,
              out.begin() + static_cast<ptrdiff_t>(to));
}

// Colour indexes 24 and 25 of the older palettes are the system colours.
uint32_t OlderColor(uint32_t index) {
  // Example: index 24 gives 64 and 25 gives 65; any other index, 31 say, passes through unchanged.
  if (index == 24) return 64;
  if (index == 25) return 65;
  return index;
}

// The built-in names of a BIFF2 worksheet, by their code.
constexpr std::array<std::pair<std::u16string_view, char16_t>, 9> kBuiltInNames = {{
    {u"Consolidate_Area", 0}, {u"Auto_Open", 1}, {u"Auto_Close", 2}, {u"Extract", 3}, {u"Database", 4},
    {u"Criteria", 5}, {u"Print_Area", 6}, {u"Recorder", 8}, {u"Data_Form", 9},
}};

}  // namespace

// ---- TRawBiffStream ------------------------------------------------------------

TRawBiffStream::TRawBiffStream(TStream& stream)
    : stream_(stream),
      size_(static_cast<int64_t>(stream.Size())),
      position_(static_cast<int64_t>(stream.Position())) {}

// Nothing happens for a count of zero or less. A null buffer means skip: the skip is checked
// against the size taken at construction and then done by moving the stream, with nothing read.
// position_ advances by count whether the bytes are read or skipped.
void TRawBiffStream::Read(uint8_t* buffer, int64_t count) {
  if (count <= 0) return;
  if (buffer) {
    StreamReadFully(stream_, buffer, static_cast<size_t>(count));
  } else {
    // A skip past the end throws rather than moving the stream beyond it: at position 100 of 120
    // bytes, skipping 30 fails.
    if (position_ + count > size_) throw EStreamReadError(u"Stream read error");
    stream_.SetPosition(static_cast<uint64_t>(position_ + count));
  }
  position_ += count;
}

// Moves forward only: a target behind the current position makes the file invalid, and a target
// equal to it skips nothing.
void TRawBiffStream::SkipTo(int64_t target) {
  if (target < position_) RaiseFileInvalid();
  Read(nullptr, target - position_);
}

// ---- TXls2_4RecordLoader -------------------------------------------------------

bool TXls2_4RecordLoader::DetectFormat(TStream& stream, int32_t& version) {
  // The stream is always put back at its start, whether or not the data is accepted. head has 19
  // bytes, enough for the 4-byte header plus the 15-byte longest length accepted. The high byte of
  // the id picks the version: 0x00 gives 2, 0x02 gives 3, 0x04 gives 4. For 0x08 the version is
  // the first data word, so a word of 0x0500 gives 1280, and every version_ >= 5 test then holds.
  const uint64_t start = stream.Position();
  version = 0;
  if (stream.Size() < start + 8) return false;
  uint8_t head[19] = {};
  StreamReadFully(stream, head, 4);
  const size_t n = head[2] | (head[3] << 8);
  // The data length must be 4 or 6 to 15, and the stream must hold it. For example, bytes 09 04 06
  // 00 need 6 more bytes.
  bool accepted = n >= 4 && n != 5 && n <= 15 && stream.Size() >= start + 4 + n;
  if (accepted) {
    StreamReadFully(stream, head + 4, n);
    switch (head[1]) {
      case 0x00: version = 2; break;
      case 0x02: version = 3; break;
      case 0x04: version = 4; break;
      case 0x08: version = head[4] | (head[5] << 8); break;
      default: accepted = false;
    }
    // Whatever the version, the low byte of the id must be 0x09 and the word at data offset 2 must
    // be 0x0010.
    accepted = accepted && head[0] == 0x09 && (head[6] | (head[7] << 8)) == 0x0010;
  }
  stream.SetPosition(start);
  return accepted;
}

TXls2_4RecordLoader::TXls2_4RecordLoader(TStream& stream, int32_t version, TWorkbookGlobals& globals,
                                         const TEncoding* forcedEncoding, std::function<void()> checkCancel)
    : TRawBiffStreamHolder(stream), TOlderBiffLoader(Raw, globals, forcedEncoding, std::move(checkCancel)) {
  // version_ is set only in the body; the loader's other state comes from the base classes, which
  // read through Raw.
  version_ = version;
}

void TXls2_4RecordLoader::ReadHeader() {
  // The first header's id is rewritten to the BOF id, so each BOF variant the file can begin with
  // reaches the loader as one id.
  cursor_.ReadHeader();
  if (firstHeader_) {
    firstHeader_ = false;
    RecordHeader.SetId(kBofRecordId);
  }
}

TRecordPtr<TBOFRecord> TXls2_4RecordLoader::ReadBOF() {
  // When the next id is not the BOF id, ReadRecord gets true; a record that is not a BOF then
  // gives null.
  const bool isBof = cursor_.NextId() == kBofRecordId;
  TBiffRecordData record = cursor_.ReadRecord(!isBof);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id != kBofRecordId) return nullptr;
  // A BOF whose first word is 0x0600 drops the encoding. The BOF returned is always a newly built
  // worksheet BOF, never one made from the file's bytes.
  if (WordAt(record.Data, 0) == 0x0600) DropEncoding();
  return TBOFRecord::CreateWorksheetBof();
}

// The stream holds one sheet, so there is no sheet offset to seek to: any call raises adapter
// error 0.
void TXls2_4RecordLoader::SeekToSheet(int32_t) { RaiseXlsAdapterError(0); }

void TXls2_4RecordLoader::AfterLoadGlobals(TWorkbook& workbook) {
  TWorkbookGlobals& globals = workbook.Globals();
  globals.EnsureDefaultRecords(true);
  globals.MakeAllXFsUnique();
  globals.FixLegacyNames();
}

// The BIFF2 XF index is the low 6 bits of byte 4. A value of 63 stands for the last IXFE value
// when one above 0 was read. The result is shifted by 2 because AddBiff2XF files two extra XFs
// first: file XF 5 becomes workbook XF 7 before the map is applied.
void TXls2_4RecordLoader::ReadBiff2CellAddress(TRCX& rcx, const TBytes& data) const {
  if (data.size() < 5) RaiseFileInvalid();
  rcx.Column = WordAt(data, 2);
  int32_t x = data[4] & 0x3F;
  if (x == 63 && ixfe_ > 0) x = ixfe_;
  // Past the filed XFs the map gives XF 0.
  rcx.XF = globals_.XFMap() ? globals_.XFMap()->GetCellXF(x + 2) : x + 2;
}

// Builds a 16-byte BIFF5 XF from the 4-byte BIFF2 one. Byte 0 is copied, and bits 6 and 7 of byte
// 2 become the low bits of the word at 4. A style XF also gets bit 2 and the 0xFFF0 parent bits. A
// plain XF keeps neither the format index nor the bits of byte 3 above 0x07, which otherwise set
// fixed bits in bytes 10 to 14. Example: byte 3 of 0x81 gives x[6] = 0x21 and x[10] = 17.
TBytes TXls2_4RecordLoader::ConvertBiff2XF(TByteSpan data, bool style, bool plain) {
  if (data.size() < 4) RaiseFileInvalid();
  TBytes x(16, 0);
  x[0] = data[0];
  if (!plain) x[2] = data[2] & 0x3F;
  uint32_t o4 = ((data[2] >> 6) & 1) | (((data[2] >> 7) & 1) << 1) | ((style ? 1u : 0u) << 2);
  if (style) o4 |= 0xFFF0;
  PutWord(x, 4, o4);
  x[6] = static_cast<uint8_t>((data[3] & 7) | 0x20);
  x[7] = 0xB4;
  x[8] = 0xC0;
  x[9] = 0x20;
  if (!plain) {
    if (data[3] & 0x80) x[10] |= 17;
    if (data[3] & 0x40) {
      x[10] |= 0x40;
      x[11] |= 0x80;
    }
    if (data[3] & 0x20) {
      x[12] |= 0x01;
      x[13] |= 0x80;
    }
    if (data[3] & 0x08) {
      x[12] |= 0x08;
      x[14] |= 0x40;
    }
    if (data[3] & 0x10) {
      x[12] |= 0x40;
      x[14] |= 0x20;
    }
  }
  return x;
}

// BIFF4 copies the word at 2 whole into offset 4. BIFF3 keeps only its low 3 bits and takes the
// upper bits from the word at 4, while the alignment and byte-7 bits come from different source
// bytes. Fill and the four borders are then packed into two 32-bit words, and the bottom border
// shares the first word with the fill.
TBytes TXls2_4RecordLoader::ConvertBiff34XF(TByteSpan data, bool biff4) {
  if (data.size() < 12) RaiseFileInvalid();
  TBytes x(16, 0);
  x[0] = data[0];
  x[2] = data[1];
  if (biff4) {
    PutWord(x, 4, WordAt(data, 2));
    x[6] = data[4] & 0x3F;
    x[7] = static_cast<uint8_t>((data[5] & 0xFC) | (data[4] >> 6));
  } else {
    PutWord(x, 4, (data[2] & 7u) | (WordAt(data, 4) & 0xFFF0u));
    x[6] = static_cast<uint8_t>((data[4] & 0x0F) | 0x20);
    x[7] = data[3] & 0xFC;
  }
  // Pattern (bits 0-5), foreground (6-10) and background (11-15) colours.
  const uint32_t fill = WordAt(data, 6);
  // Example: a fill word of 0xC641 gives pattern 1, foreground 25 (mapped to 65) and background 24
  // (mapped to 64), so o8 = 65 | 64 << 7 | 1 << 16.
  const uint32_t o8 = OlderColor((fill >> 6) & 0x1F) | (OlderColor((fill >> 11) & 0x1F) << 7) | ((fill & 0x3F) << 16);
  // Borders: top, left, bottom, right; style in the low 3 bits, colour above.
  auto style = [&](int side) { return static_cast<uint32_t>(data[8 + side] & 7); };
  auto colour = [&](int side) { return OlderColor(data[8 + side] >> 3); };
  const uint32_t bottom = style(2) << 22 | colour(2) << 25;
  const uint32_t o12 = style(0) | style(1) << 3 | style(3) << 6 | colour(0) << 9 | colour(1) << 16 | colour(3) << 23;
  const uint32_t w8 = o8 | bottom;
  // Both packed words are written least significant byte first into bytes 8 to 11 and 12 to 15.
  for (int i = 0; i < 4; ++i) {
    x[8 + i] = static_cast<uint8_t>(w8 >> (8 * i));
    x[12 + i] = static_cast<uint8_t>(o12 >> (8 * i));
  }
  return x;
}

void TXls2_4RecordLoader::AddBiff2XF(TByteSpan data) {
  TWorkbookFormats& formats = globals_.Formats();
  // Each converted XF is built through the BIFF5 XF constructor with the shared border and fill
  // lists and the XF map, then filed together with its bytes.
  auto file = [&](const TBytes& x) {
    AddXFRecord(TXFRecord::CreateFromBiff5Data(kXFRecordId, x, formats.Borders, formats.Fills, globals_.XFMap(),
                                               WorkbookEncoding()),
                x);
  };
  if (firstBiff2XF_) {
    // The first XF also gives the style XF and a plain cell XF in front of
    // it: file XF x is workbook XF x + 2.
    firstBiff2XF_ = false;
    file(ConvertBiff2XF(data, true, true));
    file(ConvertBiff2XF(data, false, true));
  }
  file(ConvertBiff2XF(data, false, false));
}

// Bit 0x02 of byte 0 sets flags 8, or 10 when byte 1 is 1, and only then can byte 2 give a
// shortcut, which also needs to be nonzero with byte 1 not 1. Bit 0x04 adds 0x10. The name length
// is byte 3 and the token length byte 4.
void TXls2_4RecordLoader::ConvertBiff2Name(TByteSpan data) {
  if (data.size() < 5) RaiseFileInvalid();
  const uint8_t o = data[0], b = data[1];
  uint16_t flags = (o & 0x02) ? (b == 1 ? 10 : 8) : 0;
  if (o & 0x04) flags |= 0x10;
  const uint8_t shortcut = ((o & 0x02) && data[2] != 0 && b != 1) ? data[2] : 0;
  // Both lengths are clamped to the record: an 8-byte record announcing a 10-byte name gives a
  // 3-byte name and no tokens.
  const size_t nameLength = BytesThere(data, 5, data[3]);
  std::u16string name =
      nameLength ? ReadStringBytesAt(false, data, 5, static_cast<uint32_t>(nameLength), WorkbookEncoding()) : u"";
  const size_t tokenAt = 5 + nameLength;
  const size_t tokenLength = BytesThere(data, tokenAt, data[4]);
  TBytes tokens(data.begin() + static_cast<ptrdiff_t>(std::min(tokenAt, data.size())),
                data.begin() + static_cast<ptrdiff_t>(std::min(tokenAt, data.size()) + tokenLength));
  // Built-in names match exactly, case included.
  int32_t sheet = -1;
  for (const auto& [text, code] : kBuiltInNames)
    if (name == text) {
      // A matched built-in name becomes its one-character code, so Print_Area becomes the
      // character 6, with flag 0x20 and sheet 0.
      name = std::u16string(1, code);
      flags |= 0x20;
      sheet = 0;
      break;
    }
  AddNameFromParts(globals_, flags, shortcut, std::move(name), std::move(tokens), sheet, {});
}

// Same as the BIFF2 form, but here byte 0 is the flag word as is, byte 2 is the shortcut, the
// token length is the word at 4 and the name starts at 6. A 0x20 flag gives sheet 0, else -1.
void TXls2_4RecordLoader::ConvertBiff34Name(TByteSpan data) {
  if (data.size() < 6) RaiseFileInvalid();
  const uint16_t flags = data[0];
  const size_t nameLength = BytesThere(data, 6, data[3]);
  std::u16string name =
      nameLength ? ReadStringBytesAt(false, data, 6, static_cast<uint32_t>(nameLength), WorkbookEncoding()) : u"";
  const size_t tokenAt = 6 + nameLength;
  const size_t tokenLength = BytesThere(data, tokenAt, WordAt(data, 4));
  TBytes tokens(data.begin() + static_cast<ptrdiff_t>(std::min(tokenAt, data.size())),
                data.begin() + static_cast<ptrdiff_t>(std::min(tokenAt, data.size()) + tokenLength));
  AddNameFromParts(globals_, flags, data[2], std::move(name), std::move(tokens), (flags & 0x20) ? 0 : -1, {});
}

void TXls2_4RecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
  TBiffRecordData record = ReadRecordData(rcx);
  const uint16_t id = static_cast<uint16_t>(record.Id);
  TBytes& data = record.Data;
  TRCX scratch;
  // Without a caller's rcx, the address is read into a local that is dropped after the record.
  TRCX& cell = rcx ? *rcx : scratch;
  const TEncoding* encoding = WorkbookEncoding();
  auto biff2Cell = [&] {
    NeedSheet(isGlobals);
    ReadBiff2CellAddress(cell, data);
  };
  // The last FONT lasts until a record other than FONTCOLOR.
  const int32_t lastFont = lastFont_;
  // FONT (0x0031) clears lastFont_ here and sets it again at its end. FONTCOLOR therefore reads
  // the saved copy, and any record other than 0x0045 or 0x0032 in between leaves it with no font
  // to colour.
  if (id != 0x0045 && id != 0x0032) lastFont_ = -1;

  switch (id) {
    case 0x0001:  // BLANK
      biff2Cell();
      dispatcher_.AddCell(cell, TBlankRecord::Shared());
      break;
    case 0x0002: {  // INTEGER: an unsigned 16-bit value
      biff2Cell();
      if (data.size() < 9) RaiseFileInvalid();
      // The unsigned word gives 0 to 65535. It is stored as an RK cell when CanEncodeRk allows,
      // else as a NUMBER.
      const double value = WordAt(data, 7);
      if (TRKRecord::CanEncodeRk(value))
        dispatcher_.AddCell(cell, TRKRecord::CreateFromNumber(value).release());
      else
        dispatcher_.AddCell(cell, TNumberRecord::CreateFromNumber(value).release());
      break;
    }
    case 0x0003:
    case 0x0005: {  // NUMBER, BOOLERR: drop the third attribute byte
      biff2Cell();
      if (data.size() < 7) RaiseFileInvalid();
      // BIFF2 has three attribute bytes at 4 to 6 where the later layout has a 2-byte XF. Dropping
      // byte 6 turns a 15-byte NUMBER into 14 bytes: a 6-byte header and the 8-byte double.
      TBytes converted(data.begin(), data.begin() + 6);
      converted.insert(converted.end(), data.begin() + 7, data.end());
      if (id == 0x0003)
        dispatcher_.AddCell(cell, TNumberRecord::Create(converted).release());
      else
        dispatcher_.AddCell(cell, TBoolErrRecord::Create(converted).release());
      break;
    }
    case 0x0004:  // LABEL: 8-bit count at 7
      biff2Cell();
      if (data.size() < 8) RaiseFileInvalid();
      dispatcher_.AddLabel(cell, std::make_unique<TLabelRecord>(RecordStringToBiff8(false, data, 6, 7, encoding)));
      break;
    case 0x0204:  // LABEL (BIFF3/4): 16-bit count at 6
      NeedSheet(isGlobals);
      ReadCellAddress(cell, data);
      dispatcher_.AddLabel(cell, std::make_unique<TLabelRecord>(
                                     encoding ? RecordStringToBiff8At(true, data, 6, encoding) : std::move(data)));
      break;
    case 0x0006: {  // FORMULA
      if (version_ >= 5) {
        // A later worksheet without a container: the BIFF5 layout.
        NeedSheet(isGlobals);
        ReadCellAddress(cell, data);
        // With no encoding this branch keeps the record bytes as read.
        TBytes converted = encoding ? ConvertOlderFormula(data, 22, 20, true, 22, 22, 20, version_) : data;
        dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(converted));
        break;
      }
      biff2Cell();
      if (data.size() < 17) RaiseFileInvalid();
      TBytes converted = ConvertOlderFormula(data, 0, 16, false, 17, 22, 20, 2);
      // After conversion, bytes 0 to 5 and 7 to 15 of the record overwrite the first 15 converted
      // bytes, dropping attribute byte 6 as NUMBER does.
      std::copy_n(data.begin(), 6, converted.begin());
      std::copy_n(data.begin() + 7, 9, converted.begin() + 6);
      dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(converted));
      break;
    }
    case 0x0206:
    case 0x0406:  // FORMULA (BIFF3/4); 0x0406 in a later stream is the BIFF5 one
      NeedSheet(isGlobals);
      ReadCellAddress(cell, data);
      dispatcher_.AddFormula(cell, TFormulaRecord::CreateFromData(
                                       version_ >= 5 ? ConvertOlderFormula(data, 22, 20, true, 22, 22, 20, version_)
                                                     : ConvertOlderFormula(data, 16, 16, true, 18, 22, 20, version_)));
      break;
    case 0x0021:  // ARRAY (BIFF2)
      NeedSheet(isGlobals);
      dispatcher_.AddArray(TArrayRecord::CreateFromData(ConvertOlderFormula(data, 7, 7, false, 8, 14, 12, 2)));
      break;
    case 0x0221:  // ARRAY (BIFF3/4)
      NeedSheet(isGlobals);
      dispatcher_.AddArray(TArrayRecord::CreateFromData(
          version_ >= 5 ? ConvertOlderFormula(data, 14, 12, true, 14, 14, 12, version_)
                        : ConvertOlderFormula(data, 8, 8, true, 10, 14, 12, version_)));
      break;
    case 0x0007:  // STRING (BIFF2): 8-bit count
      NeedSheet(isGlobals);
      dispatcher_.SetFormulaString(TStringRecord::CreateFromText(ReadShortStringAt(false, data, 0, encoding)));
      break;
    case 0x0008: {  // ROW (BIFF2)
      NeedSheet(isGlobals);
      if (data.size() < 8) RaiseFileInvalid();
      TBytes converted(16, 0);
      std::copy_n(data.begin(), 8, converted.begin());
      // Only when byte 10 is 1 and the record has more than 17 bytes does the low 12 bits of the
      // word at 16 go to offset 14. A word of 0xF00A puts 0x000A there.
      if (data.size() > 17 && data[10] == 1) PutWord(converted, 14, WordAt(data, 16) & 0x0FFF);
      dispatcher_.AddRow(cell, TRowRecord::CreateFromBiff(converted, globals_.XFMap()));
      break;
    }
    case 0x0043:  // XF (BIFF2)
      AddBiff2XF(data);
      break;
    case 0x0243:
    case 0x0443: {  // XF (BIFF3, BIFF4)
      TBytes x = ConvertBiff34XF(data, id == 0x0443);
      TWorkbookFormats& formats = globals_.Formats();
      AddXFRecord(TXFRecord::CreateFromBiff5Data(kXFRecordId, x, formats.Borders, formats.Fills, globals_.XFMap(),
                                                 encoding),
                  x);
      break;
    }
    case 0x0044:  // IXFE
      // Kept for every later BIFF2 cell whose XF index is 63, until another IXFE replaces it.
      ixfe_ = WordAt(data, 0);
      break;
    case 0x0031: {  // FONT
      if (version_ >= 5) {
        AddBiff5Font(data);
        break;
      }
      if (data.size() < 5) RaiseFileInvalid();
      // The height and option words are copied and the word at 4 is set to 8. Option bit 0 gives
      // weight 700, else 400, and bit 2 sets byte 10. An option word of 0x0005 gives 700 and byte
      // 10 = 1. The clamped name length goes to byte 14 with the name bytes after it.
      TBytes font(15, 0);
      std::copy_n(data.begin(), 4, font.begin());
      PutWord(font, 4, 8);
      PutWord(font, 6, (WordAt(data, 2) & 0x0001) ? 700 : 400);
      font[10] = (WordAt(data, 2) & 0x0004) ? 1 : 0;
      const size_t n = BytesThere(data, 5, data[4]);
      font[14] = static_cast<uint8_t>(n);
      font.insert(font.end(), data.begin() + 5, data.begin() + 5 + static_cast<ptrdiff_t>(n));
      // The index AddBiff5Font returns is what a following FONTCOLOR changes.
      lastFont_ = AddBiff5Font(font);
      break;
    }
    case 0x0231: {  // FONT (BIFF3/4): the name moves from 6 to 14
      if (data.size() < 7) RaiseFileInvalid();
      TBytes font(15, 0);
      // The first 6 bytes, including the word at 4, are kept; the name length byte moves from 6 to
      // 14.
      std::copy_n(data.begin(), 6, font.begin());
      PutWord(font, 6, (WordAt(data, 2) & 0x0001) ? 700 : 400);
      const size_t n = BytesThere(data, 7, data[6]);
      font[14] = static_cast<uint8_t>(n);
      font.insert(font.end(), data.begin() + 7, data.begin() + 7 + static_cast<ptrdiff_t>(n));
      AddBiff5Font(font);
      break;
    }
    case 0x0045:  // FONTCOLOR: the colour of the BIFF2 FONT just read
      // A FONTCOLOR shorter than 2 bytes, or one following a record that cleared lastFont_,
      // changes nothing.
      if (lastFont >= 0 && data.size() >= 2) {
        TFontList& fonts = globals_.Formats().Fonts;
        TFontRecord font = fonts.Get(lastFont);
        font.Color = TExcelColor::FromBiffIndex(static_cast<int32_t>(OlderColor(WordAt(data, 0))));
        fonts.ChangeValue(lastFont, font);
      }
      break;
    case 0x001E:
    case 0x041E:  // FORMAT: numbered in file order
      // formatCount_ numbers each FORMAT in the order read, and the bytes the format list keeps
      // are charged to the globals' budget.
      SpendKeptTableBytes(globals_.Budget(),
                          globals_.Formats().Formats.AddFormat(TFormatRecord::CreateFromFileData(
                              id == 0x001E ? TFormatLayout::Biff2To3 : TFormatLayout::Biff4, data, formatCount_++,
                              encoding, false, {})));
      break;
    case 0x0018:  // NAME
      if (version_ >= 5)
        ConvertBiff5Name(data);
      else
        ConvertBiff2Name(data);
      break;
    case 0x0218:  // NAME (BIFF3/4)
      ConvertBiff34Name(data);
      break;
    case 0x0020: {  // COLUMNDEFAULT: an attribute triple per column from f to e - 1
      NeedSheet(isGlobals);
      const uint32_t first = WordAt(data, 0), end = WordAt(data, 2);
      TSheet& sheet = dispatcher_.Sheet();
      // The triples end with the record, whatever range it announces.
      for (uint32_t c = first; c < end && 4 + 3 * static_cast<size_t>(c - first) < data.size(); ++c) {
        const int32_t x = data[4 + 3 * static_cast<size_t>(c - first)] & 0x3F;
        // XF 0 leaves the column without an XF; any other index is shifted by 2 and mapped, as for
        // cells.
        if (x != 0) sheet.SetColumnXF(static_cast<int32_t>(c), globals_.XFMap() ? globals_.XFMap()->GetCellXF(x + 2) : x + 2, false);
      }
      break;
    }
    case 0x0024: {  // COLWIDTH as a BIFF8 COLINFO
      NeedSheet(isGlobals);
      if (data.size() < 4) RaiseFileInvalid();
      TBytes colinfo(12, 0);
      // Bytes 0 and 1 become the first and last column words and the width word follows. Option
      // word 0x0002 goes at 8, and the record is filed as id 0x007D.
      PutWord(colinfo, 0, data[0]);
      PutWord(colinfo, 2, data[1]);
      PutWord(colinfo, 4, WordAt(data, 2));
      PutWord(colinfo, 8, 0x0002);
      dispatcher_.AddSheetRecord(TRecordPtr<TBaseRecord>(new TxBaseRecord(0x007D, std::move(colinfo))));
      break;
    }
    case 0x0025:  // DEFAULTROWHEIGHT (BIFF2)
      NeedSheet(isGlobals);
      if (data.size() < 2) RaiseFileInvalid();
      // The top bit is masked off: 0x80FF becomes 0x00FF.
      dispatcher_.SetDefaultRowHeight(TDefaultRowHeightRecord::Create(0, WordAt(data, 0) & 0x7FFF));
      break;
    case 0x003D: {  // WINDOW1 (9 bytes before BIFF5): the workbook's window
      // Records of 16 or more bytes are already in the later layout. Shorter ones keep their first
      // 8 bytes, bit 0 of byte 8 with 0x38 added, and fixed words at 14 and 16.
      if (data.size() >= 16) {
        LoadCommonRecord(record, cell, isGlobals);
        break;
      }
      TBytes window(18, 0);
      CopyThere(data, 0, 8, window, 0);
      window[8] = static_cast<uint8_t>(((data.size() > 8 ? data[8] : 0) & 0x01) | 0x38);
      PutWord(window, 14, 1);
      PutWord(window, 16, 600);
      dispatcher_.AddSheetWindow1(TWindow1Record::CreateFromData(std::move(window)));
      break;
    }
    case 0x003E: {  // WINDOW2 (BIFF2): five flag bytes, first row, first column
      NeedSheet(isGlobals);
      if (data.size() < 9) RaiseFileInvalid();
      uint16_t options = 0;
      // Each nonzero byte among the first five sets bit i: bytes 1, 0, 1, 0, 0 give options 0x05.
      for (int i = 0; i < 5; ++i)
        if (data[static_cast<size_t>(i)]) options |= static_cast<uint16_t>(1u << i);
      TRecordPtr<TWindow2Record> window = TWindow2Record::CreateWithOptions(options);
      // The top row word at 5 and the left column word at 7 go to offsets 2 and 4.
      window->WriteUInt16At(2, WordAt(data, 5));
      window->WriteUInt16At(4, WordAt(data, 7));
      dispatcher_.AddWindow2(std::move(window));
      break;
    }
    case 0x00A1: {  // SETUP: the older option word keeps its low four bits
      NeedSheet(isGlobals);
      TBytes setup(34, 0);
      CopyThere(data, 0, 10, setup, 0);
      // Example: an option word of 0x00F3 keeps 0x0003.
      PutWord(setup, 10, WordAt(data, 10) & 0x000F);
      dispatcher_.SetSetup(TSetupRecord::CreateFromData(std::move(setup)));
      break;
    }
    case 0x0036:
    case 0x0037: {  // TABLE, TABLE2 (BIFF2)
      NeedSheet(isGlobals);
      if (data.size() < 8) RaiseFileInvalid();
      TBytes table(16, 0);
      std::copy_n(data.begin(), 7, table.begin());
      // TABLE sets flag 0x04 when byte 7 is nonzero and copies 4 more bytes. TABLE2 always sets
      // 0x08 and copies 8.
      if (id == 0x0036) {
        if (data[7] != 0) table[6] |= 0x04;
        CopyThere(data, 8, 4, table, 8);
      } else {
        table[6] |= 0x08;
        CopyThere(data, 8, 8, table, 8);
      }
      dispatcher_.AddTable(TTableRecord::CreateFromData(table));
      break;
    }
    default:
      // Records of the later layout; anything unknown is dropped.
      LoadCommonRecord(record, cell, isGlobals);
      break;
  }
  // Every record, converted or not, is recorded as the last id once it is handled.
  dispatcher_.SetLastRecordId(id);
}

// ---- The attempt's factory -----------------------------------------------------

std::function<std::unique_ptr<TBaseRecordLoader>(TOle2File*, TStream&, TWorkbookGlobals&)> MakeOlderBiffLoaderFactory(
    std::function<void()> checkCancel) {
  return [checkCancel](TOle2File* ole, TStream& stream,
                       TWorkbookGlobals& globals) -> std::unique_ptr<TBaseRecordLoader> {
    // With an OLE container the BIFF5 loader is used straight away, without DetectFormat.
    if (ole) return std::make_unique<TXls95RecordLoader>(*ole, globals, nullptr, checkCancel);
    int32_t version = 0;
    // A stream that is not an older BIFF worksheet gives null, and DetectFormat has put the stream
    // back at its start.
    if (!TXls2_4RecordLoader::DetectFormat(stream, version)) return nullptr;
    auto loader = std::make_unique<TXls2_4RecordLoader>(stream, version, globals, nullptr, checkCancel);
    // The worksheet is the file: its one sheet takes the file's name.
    std::u16string name = StreamBaseName(stream);
    // A stream with no base name gives the sheet the name Sheet. The name is made valid and
    // registered as bound sheet 1 before any record is read.
    if (name.empty()) name = u"Sheet";
    globals.AddBoundSheet(1, TBoundSheetRecord::CreateWithRelationship(0, TSheetNameList::MakeValidSheetName(name), u""));
    return loader;
  };
}

}  // namespace kestrane
