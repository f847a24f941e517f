/*
 * Turns the records of older BIFF streams into BIFF8 form and files them through the shared
 * dispatcher. The constructor picks the 8-bit text encoding, and a CODEPAGE record can replace it
 * later. The FONT and XF converters fill two parallel lists, font character sets and XF font
 * numbers, that CharsetOfXF reads to find the charset of a cell's XF. LoadCommonRecord is the
 * switch for records that every older version lays out the same way; it returns false so the
 * caller can handle version-specific ids. Names and formulas are rebuilt byte by byte into BIFF8
 * layouts by AddNameFromParts and ConvertOlderFormula.
 */
#include "spreadsheet/xls/older_biff_loader.h"

#include <algorithm>

#include "platform/text.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/xf_record.h"
#include "spreadsheet/model/row_record.h"
#include "spreadsheet/model/sheet.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

namespace {

// The ids CopySubstreamRaw and SkipEmbeddedChart count as a BOF when tracking substream nesting.
bool IsBofId(uint16_t id) { return id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409; }

// Ids whose layout did not change from the older versions to BIFF8 and
// that carry no cell text: kept whole in the sheet or the globals.
bool IsKeptAsIs(uint16_t id) {
  // Records listed here go through Opaque unchanged, so an id belongs here only if its bytes carry
  // no 8-bit text that would need re-encoding.
  switch (id) {
    case 0x000C: case 0x000D: case 0x000F: case 0x0010: case 0x0011:  // calculation options
    case 0x0012: case 0x0013: case 0x0019:                            // protection
    case 0x001D: case 0x0041: case 0x00A0:                            // SELECTION, PANE, SCL
    case 0x0026: case 0x0027: case 0x0028: case 0x0029:              // margins
    case 0x002A: case 0x002B: case 0x0082: case 0x0083: case 0x0084:  // print options
    case 0x0040: case 0x005F: case 0x0060: case 0x0061: case 0x0063:
    case 0x0055: case 0x0099: case 0x0080: case 0x0081:
    case 0x0086: case 0x008C: case 0x008D: case 0x0092: case 0x00DA: case 0x00DD:
    case 0x00E5: case 0x01AF: case 0x01B7: case 0x01BC: case 0x0293: case 0x0892: case 0x1001:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Code pages with no direct Windows number are mapped by hand first; any other value is used as is
// if the platform knows it.
std::unique_ptr<TEncoding> EncodingOfCodePage(uint16_t codePage) {
  switch (codePage) {
    case 367: return std::make_unique<TCodePageEncoding>(20127);
    case 1200: return std::make_unique<TUnicodeEncodingNoBom>();
    case 0x8000: return std::make_unique<TCodePageEncoding>(10000);
    case 0x8001: return std::make_unique<TCodePageEncoding>(1252);
    default:
      // A code page nobody knows must not cost the file its text.
      return std::make_unique<TCodePageEncoding>(IsKnownCodePage(codePage) ? codePage : 1252);
  }
}

// Returns 0 for any charset not listed, which tells callers to fall back to the workbook encoding
// rather than a font-specific one.
int CodePageOfCharset(int32_t charset) {
  switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 238: return 1250;
    default: return 0;
  }
}

// Builds the BIFF8 formula bytes. For example, with headerSize 22, lengthOffset 20 and a token
// count of 5, the result is 22 header bytes with 5 written at offset 20, then the 5 tokens, then
// any bytes that followed the tokens in the record.
TBytes ConvertOlderFormula(TByteSpan data, size_t prefixLength, size_t countOffset, bool count16, size_t tokenOffset,
                           size_t headerSize, size_t lengthOffset, int32_t version) {
  // Both the count field and the token start must lie inside the data before either is read;
  // otherwise the file is rejected.
  if (countOffset + (count16 ? 2 : 1) > data.size() || tokenOffset > data.size()) RaiseFileInvalid();
  const size_t count = count16 ? WordAt(data, countOffset) : data[countOffset];
  // Subtracting on the right side avoids overflow in tokenOffset + count.
  if (count > data.size() - tokenOffset) RaiseFileInvalid();
  TByteSpan tokens = data.subspan(tokenOffset, count);
  // The additional data after the tokens (array constants) stays with them.
  TByteSpan extra = data.subspan(tokenOffset + count);
  TBytes converted(tokens.begin(), tokens.end());
  // A lone 4-byte pointer token gets a zero byte appended, making it 5 bytes. The length written
  // below then counts the padded size.
  if (version == 2 && tokens.size() == 4 && (tokens[0] == 0x01 || tokens[0] == 0x02)) {
    // BIFF2 pointer: an 8-bit column.
    converted = {tokens[0], tokens[1], tokens[2], tokens[3], 0};
  }
  TBytes result(headerSize, 0);
  // Copies only as much of the record's own prefix as exists and fits; the rest of the header
  // stays zero.
  std::copy_n(data.begin(), std::min(prefixLength, std::min(headerSize, data.size())), result.begin());
  PutWord(result, lengthOffset, static_cast<uint32_t>(converted.size()));
  result.insert(result.end(), converted.begin(), converted.end());
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// ---- TOlderBiffLoader --------------------------------------------------------

TOlderBiffLoader::TOlderBiffLoader(IBiffStream& stream, TWorkbookGlobals& globals, const TEncoding* forcedEncoding,
                                   std::function<void()> checkCancel)
    : TBinRecordLoader(globals, nullptr), stream_(stream), cursor_(stream, &RecordHeader) {
  // With a forced encoding, SetCodePage and DropEncoding become no-ops, so a CODEPAGE record in
  // the file cannot override the caller's choice. Otherwise Windows-1252 applies until a CODEPAGE
  // record arrives.
  cursor_.SetCancelCheck(std::move(checkCancel));
  if (forcedEncoding) {
    encoding_ = forcedEncoding;
    forced_ = true;
  } else {
    ownEncoding_ = std::make_unique<TCodePageEncoding>(1252);
    encoding_ = ownEncoding_.get();
  }
}

TOlderBiffLoader::~TOlderBiffLoader() = default;

void TOlderBiffLoader::SetCodePage(uint16_t codePage) {
  if (forced_) return;
  ownEncoding_ = EncodingOfCodePage(codePage);
  encoding_ = ownEncoding_.get();
}

void TOlderBiffLoader::DropEncoding() {
  if (forced_) return;
  ownEncoding_.reset();
  encoding_ = nullptr;
}

// Both always raise XlsAdapterError 0, so no caller can obtain a generic or object record from
// this loader.
TRecordPtr<TxBaseRecord> TOlderBiffLoader::LoadGenericRecord() { RaiseXlsAdapterError(0); }
TRecordPtr<TxBaseRecord> TOlderBiffLoader::LoadObjectRecord() { RaiseXlsAdapterError(0); }

// Consumes exactly one record per call. The caller keeps calling until depth drops back, and only
// the BOF and EOF records survive, so the nesting of the skipped section stays intact in the
// sheet.
void TOlderBiffLoader::CopySubstreamRaw(TSheet& sheet, int32_t& depth) {
  TBiffRecordData record = cursor_.ReadRecord(false);
  dispatcher_.SetLastRecordId(record.Id);
  if (record.Id == kEofRecordId) {
    --depth;
    sheet.AddFutureStorage(TEOFRecord::Create());
  } else if (IsBofId(static_cast<uint16_t>(record.Id))) {
    ++depth;
    sheet.AddFutureStorage(TBOFRecord::ConvertBiff5Bof(record.Data));
  }
}

// Fills the row of rcx from the record data before returning, so cell cases in LoadCommonRecord
// only need to add the column and XF.
TBiffRecordData TOlderBiffLoader::ReadRecordData(TRCX* rcx) {
  TBiffRecordData record = cursor_.ReadRecord(true);
  SetRecordRow(rcx, record.Data);
  return record;
}

void TOlderBiffLoader::StepToNextHeader() {
  // When the stream is exhausted, an EOF header with size 0 is made up, so loops waiting for EOF
  // still end on a truncated file.
  if (cursor_.AtEnd()) {
    RecordHeader.SetId(kEofRecordId);
    RecordHeader.SetSize(0);
    return;
  }
  cursor_.ReadHeader();
}

TRecordPtr<TBaseRecord> TOlderBiffLoader::Opaque(TBiffRecordData& record) {
  return TRecordPtr<TBaseRecord>(new TxBaseRecord(record.Id, std::move(record.Data), record.Chain));
}

// Routes a converted record to the globals or to the current sheet, depending on the section being
// read.
void TOlderBiffLoader::Keep(TRecordPtr<TBaseRecord> record, bool isGlobals) {
  if (isGlobals)
    dispatcher_.AddGlobalsRecord(std::move(record));
  else
    dispatcher_.AddSheetRecord(std::move(record));
}

int32_t TOlderBiffLoader::AddBiff5Font(TByteSpan data) {
  if (data.size() < 14) RaiseFileInvalid();
  // A name is read only if bytes follow the 14-byte fixed part; otherwise the font gets an empty
  // name.
  TFontRecord font = FontFromFields(data, data.size() > 14 ? ReadShortStringAt(false, data, 14, encoding_) : u"");
  // Charsets are stored in file order, not by the index FindOrAdd returns. Two equal fonts share
  // one list entry but still take two slots here, which keeps file font numbers usable as indexes.
  fontCharsets_.push_back(data[12]);
  return globals_.Formats().Fonts.FindOrAdd(font);
}

void TOlderBiffLoader::AddXFRecord(TRecordPtr<TXFRecord> xf, TByteSpan checksumData) {
  // The XF's font is recorded even when there is no XF map, so CharsetOfXF still works for every
  // file XF.
  xfFonts_.push_back(static_cast<uint16_t>(xf->FontIndex));
  if (globals_.XFMap()) {
    // The kept-table budget is charged before the XF is stored, so an oversized table fails before
    // it grows.
    SpendKeptTableBytes(globals_.Budget(), KeptXFBytes());
    globals_.XFMap()->AddXF(std::move(xf));
  }
  AddXFChecksum(checksumData);
}

void TOlderBiffLoader::AddBiff5XF(TByteSpan data) {
  TWorkbookFormats& formats = globals_.Formats();
  // A null encoding means a BIFF8 BOF dropped it, so the XF bytes are already in BIFF8 layout.
  TRecordPtr<TXFRecord> xf =
      encoding_ ? TXFRecord::CreateFromBiff5Data(kXFRecordId, data, formats.Borders, formats.Fills, globals_.XFMap(),
                                                 encoding_)
                : TXFRecord::CreateFromBiff8Data(kXFRecordId, data, formats.Borders, formats.Fills, globals_.XFMap());
  AddXFRecord(std::move(xf), data);
}

int32_t TOlderBiffLoader::CharsetOfXF(int32_t fileXF) const {
  // An XF index out of range, including a negative one, yields 0, the "use the workbook encoding"
  // charset.
  if (fileXF < 0 || static_cast<size_t>(fileXF) >= xfFonts_.size()) return 0;
  int32_t font = xfFonts_[static_cast<size_t>(fileXF)];
  // Font numbers skip 4.
  if (font >= 4) --font;
  if (font < 0 || static_cast<size_t>(font) >= fontCharsets_.size()) return 0;
  return fontCharsets_[static_cast<size_t>(font)];
}

void TOlderBiffLoader::SkipEmbeddedChart(TByteSpan objData) {
  // The object kind word sits at offset 4; any kind other than 5 returns at once without touching
  // the cursor.
  if (WordAt(objData, 4) != 5) return;
  // A chart OBJ must be followed directly by the chart's BOF; anything else makes the file
  // invalid.
  if (!IsBofId(cursor_.NextId())) RaiseFileInvalid();
  cursor_.SkipRecordData();
  int32_t depth = 1;
  // Depth starts at 1 for the BOF just skipped. Nested BOFs raise it and each EOF lowers it, so
  // inner charts are skipped along with the outer one. Stream end also stops the loop.
  while (depth > 0) {
    if (cursor_.AtEnd()) break;
    cursor_.ReadHeader();
    const uint16_t id = cursor_.NextId();
    cursor_.SkipRecordData();
    if (IsBofId(id)) ++depth;
    if (id == kEofRecordId) --depth;
  }
  // Leaves the cursor on the header after the chart, or on a made-up EOF if the stream ended
  // inside it.
  StepToNextHeader();
}

void AddNameFromParts(TWorkbookGlobals& globals, uint16_t options, uint8_t shortcut, std::u16string name,
                      TBytes tokens, int32_t sheetIndex, const std::vector<std::u16string>& texts) {
  // BIFF8 NAME: options, shortcut, name length, token length, 2 unused,
  // sheet (1-based, 0 for the workbook), four text lengths, then the name,
  // the tokens and the texts, each string with its option byte.
  auto piece = [](std::u16string_view text) {
    // A string is written as 16-bit little-endian units only if some character needs it. For
    // example, "Ab" becomes the three bytes 0, 'A', 'b'.
    const bool wide = NeedsWideChars(text);
    TBytes b(1 + text.size() * (wide ? 2 : 1));
    b[0] = wide ? 1 : 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (wide) {
        b[1 + 2 * i] = static_cast<uint8_t>(text[i]);
        b[2 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
      } else {
        b[1 + i] = static_cast<uint8_t>(text[i]);
      }
    }
    return b;
  };
  // The name length is a single byte, so the name is cut to 255 characters. The truncated name is
  // also the text handed to AddName.
  if (name.size() > 255) name.resize(255);
  TBytes data(14, 0);
  PutWord(data, 0, options);
  data[2] = shortcut;
  data[3] = static_cast<uint8_t>(name.size());
  PutWord(data, 4, static_cast<uint32_t>(std::min<size_t>(tokens.size(), 0xFFFF)));
  // A sheetIndex of -1 stores 0, which marks a workbook-level name; sheet 0 stores 1.
  PutWord(data, 8, static_cast<uint32_t>(sheetIndex < 0 ? 0 : sheetIndex + 1));
  // Each text length byte is capped at 255, matching the substr(0, 255) used when the text itself
  // is appended below.
  for (size_t i = 0; i < 4 && i < texts.size(); ++i) data[10 + i] = static_cast<uint8_t>(std::min<size_t>(texts[i].size(), 255));
  TBytes namePiece = piece(name);
  data.insert(data.end(), namePiece.begin(), namePiece.end());
  data.insert(data.end(), tokens.begin(), tokens.end());
  for (size_t i = 0; i < 4 && i < texts.size(); ++i) {
    TBytes p = piece(std::u16string_view(texts[i]).substr(0, 255));
    data.insert(data.end(), p.begin(), p.end());
  }
  globals.AddName(std::move(name), TRecordPtr<TBaseRecord>(new TxBaseRecord(0x0018, std::move(data))));
}

void TOlderBiffLoader::ConvertBiff5Name(TByteSpan data) {
  if (data.size() < 14) RaiseFileInvalid();
  const TEncoding* encoding = WorkbookEncoding();
  const uint16_t options = WordAt(data, 0);
  const uint8_t shortcut = data[2];
  // The declared name length is cut to the bytes actually present. For example, a 20-byte record
  // declaring a 10-byte name yields 6.
  const size_t nameLength = BytesThere(data, 14, data[3]);
  if (encoding == nullptr) {
    // BIFF8 layout: the name is a string with an option byte.
    std::u16string name = ReadStringBytesAt(false, data, 14, data[3], nullptr);
    // Without an encoding, the record is already a BIFF8 NAME and is filed verbatim; only its name
    // text is decoded.
    globals_.AddName(std::move(name), TRecordPtr<TBaseRecord>(new TxBaseRecord(0x0018, TBytes(data.begin(), data.end()))));
    return;
  }
  std::u16string name = ReadStringBytesAt(false, data, 14, static_cast<uint32_t>(nameLength), encoding);
  size_t at = 14 + nameLength;
  // Once at reaches or passes the end of the data, BytesThere returns 0, so missing tokens and
  // texts become empty instead of reading past the data.
  const size_t tokenLength = BytesThere(data, at, WordAt(data, 4));
  TBytes tokens(data.begin() + static_cast<ptrdiff_t>(std::min(at, data.size())),
                data.begin() + static_cast<ptrdiff_t>(std::min(at, data.size()) + tokenLength));
  at += tokenLength;
  // Custom menu, description, help topic and status texts, while the data lasts.
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < 4; ++i) {
    const size_t n = BytesThere(data, at, data[10 + i]);
    texts.push_back(n == 0 ? std::u16string() : ReadStringBytesAt(false, data, at, static_cast<uint32_t>(n), encoding));
    at += n;
  }
  AddNameFromParts(globals_, options, shortcut, std::move(name), std::move(tokens),
                   static_cast<int32_t>(WordAt(data, 8)) - 1, texts);
}

bool TOlderBiffLoader::LoadCommonRecord(TBiffRecordData& record, TRCX& cell, bool isGlobals) {
  const uint16_t id = static_cast<uint16_t>(record.Id);
  TBytes& data = record.Data;
  switch (id) {
    // An EOF closes either the globals or the current sheet section; the dispatcher decides what
    // follows.
    case kEofRecordId: {
      TRecordPtr<TBaseRecord> eof(new TEOFRecord(id, std::move(data), record.Chain));
      if (isGlobals)
        dispatcher_.EndGlobals(std::move(eof));
      else
        dispatcher_.EndSheetSection(std::move(eof));
      return true;
    }
    case 0x000E:  // PRECISION
      dispatcher_.SetPrecision(WordRecordValue(data));
      return true;
    case 0x0022:  // DATEMODE
      dispatcher_.SetDate1904(WordRecordValue(data));
      return true;
    case 0x0042:  // CODEPAGE
      SetCodePage(WordRecordValue(data));
      return true;
    // Both cases end by raising, so neither falls through to the next label.
    case 0x002F:  // FILEPASS: older streams are never decrypted
      RaiseXlsAdapterError(54);
    case 0x003C:  // CONTINUE with nothing before it
      RaiseFileInvalid();
    // These three return true with nothing filed, so the records are dropped rather than handed
    // back as unknown.
    case 0x0017:  // EXTERNSHEET: only the formula tokens refer to it
    case 0x007F:  // IMDATA: a picture, no text
    case 0x00AB:  // GCW: column widths
      return true;
    case 0x003D:  // WINDOW1
      if (isGlobals)
        dispatcher_.AddGlobalsWindow1(TWindow1Record::CreateFromData(std::move(data)));
      else
        dispatcher_.AddSheetWindow1(TWindow1Record::CreateFromData(std::move(data)));
      return true;
    case 0x0201:  // BLANK
      // CellAddress rejects the record in the globals and fills the column and XF; the row was
      // already set when the record was read.
      CellAddress(cell, data, isGlobals);
      dispatcher_.AddCell(cell, TBlankRecord::Shared());
      return true;
    case 0x0203:  // NUMBER
      CellAddress(cell, data, isGlobals);
      dispatcher_.AddCell(cell, TNumberRecord::Create(data).release());
      return true;
    case 0x0205:  // BOOLERR
      CellAddress(cell, data, isGlobals);
      dispatcher_.AddCell(cell, TBoolErrRecord::Create(data).release());
      return true;
    case 0x027E:  // RK
      CellAddress(cell, data, isGlobals);
      dispatcher_.AddCell(cell, TRKRecord::CreateFromData(data).release());
      return true;
    case 0x00BD:  // MULRK
      NeedSheet(isGlobals);
      // The whole MULRK or MULBLANK record is handed over; the dispatcher pulls its cells one at a
      // time, with each file XF mapped through the XF map.
      dispatcher_.AddMultipleCells(
          cell, std::make_unique<TMulRKRecord>(id, std::move(data), record.Chain, globals_.XFMap()));
      return true;
    case 0x00BE:  // MULBLANK
      NeedSheet(isGlobals);
      dispatcher_.AddMultipleCells(
          cell, std::make_unique<TMulBlankRecord>(id, std::move(data), record.Chain, globals_.XFMap()));
      return true;
    case 0x0207:  // STRING: the workbook's encoding, whatever the cell's font
      NeedSheet(isGlobals);
      dispatcher_.SetFormulaString(TStringRecord::CreateFromText(ReadShortStringAt(true, data, 0, encoding_)));
      return true;
    case 0x0208:  // ROW
      NeedSheet(isGlobals);
      dispatcher_.AddRow(cell, TRowRecord::CreateFromBiff(data, globals_.XFMap()));
      return true;
    case 0x0225:  // DEFAULTROWHEIGHT
      NeedSheet(isGlobals);
      dispatcher_.SetDefaultRowHeight(TDefaultRowHeightRecord::CreateFromData(std::move(data)));
      return true;
    case 0x0236:  // TABLE
      NeedSheet(isGlobals);
      dispatcher_.AddTable(TTableRecord::CreateFromData(data));
      return true;
    case 0x00A1:  // SETUP
      NeedSheet(isGlobals);
      dispatcher_.SetSetup(TSetupRecord::CreateFromData(std::move(data)));
      return true;
    case 0x023E: {  // WINDOW2 (BIFF3 to BIFF7): options, first row, first column
      NeedSheet(isGlobals);
      // Fewer than 6 bytes cannot hold the three words copied below, so the record is rejected.
      if (data.size() < 6) RaiseFileInvalid();
      TRecordPtr<TWindow2Record> window = TWindow2Record::CreateWithOptions(WordAt(data, 0));
      window->WriteUInt16At(2, WordAt(data, 2));
      window->WriteUInt16At(4, WordAt(data, 4));
      dispatcher_.AddWindow2(std::move(window));
      return true;
    }
    case 0x00E0:  // XF
      AddBiff5XF(data);
      return true;
    case 0x001C: {  // NOTE: a continuation of a long note has row 0xFFFF
      if (isGlobals) return true;  // a note belongs to a sheet's cell
      // A NOTE with row 0xFFFF, or with under 2 bytes, is treated as a continuation and filed as a
      // plain sheet record after the note it extends.
      const bool first = data.size() >= 2 && WordAt(data, 0) != 0xFFFF;
      if (first) {
        if (data.size() >= 4) cell.Column = WordAt(data, 2);
        dispatcher_.AddNote(cell, Opaque(record));
      } else {
        dispatcher_.AddSheetRecord(Opaque(record));
      }
      return true;
    }
    case 0x005D:  // OBJ
      SkipEmbeddedChart(data);
      return true;
    case 0x001A:
    case 0x001B: {  // page breaks: a 16-bit position each, 6 bytes in BIFF8
      NeedSheet(isGlobals);
      // The count is capped by the 16-bit entries actually present. For example, a declared 10
      // with 8 data bytes gives 3. Each BIFF8 entry keeps the position and sets its other two
      // words to 0 and 255.
      const size_t count = std::min<size_t>(WordAt(data, 0), data.size() >= 2 ? (data.size() - 2) / 2 : 0);
      TBytes converted(2 + 6 * count, 0);
      PutWord(converted, 0, static_cast<uint32_t>(count));
      for (size_t i = 0; i < count; ++i) {
        PutWord(converted, 2 + 6 * i, WordAt(data, 2 + 2 * i));
        PutWord(converted, 6 + 6 * i, 255);
      }
      dispatcher_.AddSheetRecord(TRecordPtr<TBaseRecord>(new TxBaseRecord(id, std::move(converted))));
      return true;
    }
    case 0x0014:
    case 0x0015:  // HEADER, FOOTER
      // The text is re-encoded from the workbook encoding into a BIFF8 string; FILESHARING has its
      // string at offset 4.
      Keep(TRecordPtr<TBaseRecord>(new TxBaseRecord(id, RecordStringToBiff8At(false, data, 0, encoding_))), isGlobals);
      return true;
    case 0x005B:  // FILESHARING
      Keep(TRecordPtr<TBaseRecord>(new TxBaseRecord(id, RecordStringToBiff8At(false, data, 4, encoding_))), isGlobals);
      return true;
    case 0x005C: {  // WRITEACCESS: a user name padded to 112 bytes
      std::u16string user = data.empty() ? std::u16string() : ReadShortStringAt(false, data, 0, encoding_);
      // The user name is cut to 109 narrow or 54 wide characters, and the rest of the 112 bytes
      // stay spaces.
      TExcelString s = TExcelString::CreateFromText(2, user.substr(0, 109 / (NeedsWideChars(user) ? 2 : 1)));
      TBytes converted(112, 0x20);
      s.CopyToBytes(converted, 0);
      Keep(TRecordPtr<TBaseRecord>(new TxBaseRecord(id, std::move(converted))), isGlobals);
      return true;
    }
    case 0x007D:  // COLINFO: older files leave bit 1 unset
      // Byte 8 is patched only when the record has at least 10 bytes, so a short record is kept
      // unchanged.
      if (data.size() >= 10) data[8] |= 0x02;
      Keep(Opaque(record), isGlobals);
      return true;
    default:
      // Returning false leaves an unknown id to the caller, which may handle it or reject it.
      if (!IsKeptAsIs(id)) return false;
      Keep(Opaque(record), isGlobals);
      return true;
  }
}

}  // namespace kestrane
