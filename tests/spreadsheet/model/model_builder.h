// Workbooks built in tests: a scripted binary loader that files a list of
// records into the model the way a BIFF loader does, record helpers that lay
// the BIFF8 data out, and a format attempt that opens files holding a marker
// with such a script, so the file object and the getter run whole.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/model/xls_file.h"

namespace kestrane::testing {

// One scripted record. A hook runs against the globals or the current sheet
// in place of a record (formats, notes, anything without a BIFF form here).
struct TRec {
  // The record id; kHookId marks an entry that runs Hook instead of filing data.
  uint16_t Id = 0;
  // The record body, starting at the row word for cell records.
  TBytes Data;
  // Used only for kHookId entries; in the globals section the loader passes null as the sheet.
  std::function<void(TWorkbookGlobals&, TSheet*)> Hook;
};

// The id the loaders send to Hook; none of the record helpers below write it.
inline constexpr uint16_t kHookId = 0xFFFE;

// Writes little-endian, low byte first.
inline void Put16(TBytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low 16 bits first, so the whole word is little-endian.
inline void Put32(TBytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// Copies the double's bits unchanged, so NaN and -0.0 survive, then writes the low word first.
inline void PutDouble(TBytes& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  Put32(b, static_cast<uint32_t>(u));
  Put32(b, static_cast<uint32_t>(u >> 32));
}
// The 6-byte head every cell record here starts with: row, column, XF index.
inline TBytes Cell6(uint16_t row, uint16_t col, uint16_t xf) {
  TBytes b;
  Put16(b, row);
  Put16(b, col);
  Put16(b, xf);
  return b;
}
// A BIFF8 string with a 16-bit count, 16-bit characters.
inline void PutString16(TBytes& b, std::u16string_view s) {
  // The count is cut to 16 bits, and the 0x01 flag byte marks 16-bit characters.
  Put16(b, static_cast<uint16_t>(s.size()));
  b.push_back(0x01);
  for (char16_t c : s) Put16(b, c);
}

// Starts from the BOF template and writes the section type into bytes 2-3; Book passes 0x0005 for
// the globals and 0x0010 for each worksheet.
inline TRec Bof(uint16_t type) {
  TBytes b = TBOFRecord::Template();
  b[2] = static_cast<uint8_t>(type);
  b[3] = static_cast<uint8_t>(type >> 8);
  return {0x0809, b, {}};
}
inline TRec Eof() { return {0x000A, {}, {}}; }
// A zero stream position and the options, then the name with an 8-bit length cut from its size and
// the 16-bit character flag.
inline TRec BoundSheet(std::u16string_view name, uint16_t options = 0) {
  TBytes b;
  Put32(b, 0);
  Put16(b, options);
  b.push_back(static_cast<uint8_t>(name.size()));
  b.push_back(0x01);
  for (char16_t c : name) Put16(b, c);
  return {0x0085, b, {}};
}
// Writes the active tab into bytes 10-11 of an otherwise zeroed 18-byte body, apart from byte 14.
inline TRec Window1(uint16_t activeTab) {
  TBytes b(18, 0);
  b[10] = static_cast<uint8_t>(activeTab);
  b[11] = static_cast<uint8_t>(activeTab >> 8);
  b[14] = 1;
  return {0x003D, b, {}};
}
// 14 bytes, the cell head then the double, which is the size the number record reads.
inline TRec Number(uint16_t row, uint16_t col, uint16_t xf, double v) {
  TBytes b = Cell6(row, col, xf);
  PutDouble(b, v);
  return {0x0203, b, {}};
}
// 10 bytes, the cell head and the 32-bit RK word, so the RK record accepts it.
inline TRec Rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk) {
  TBytes b = Cell6(row, col, xf);
  Put32(b, rk);
  return {0x027E, b, {}};
}
inline TRec Blank(uint16_t row, uint16_t col, uint16_t xf) { return {0x0201, Cell6(row, col, xf), {}}; }
// 8 bytes; a non-zero isError makes the record read as an error.
inline TRec BoolErr(uint16_t row, uint16_t col, uint16_t xf, uint8_t value, uint8_t isError) {
  TBytes b = Cell6(row, col, xf);
  b.push_back(value);
  b.push_back(isError);
  return {0x0205, b, {}};
}
// The string index sits at byte 6, where the loader reads it.
inline TRec LabelSst(uint16_t row, uint16_t col, uint16_t xf, uint32_t index) {
  TBytes b = Cell6(row, col, xf);
  Put32(b, index);
  return {0x00FD, b, {}};
}
// The total and the unique count are both the list's size, followed by each string in 16-bit form.
inline TRec Sst(const std::vector<std::u16string>& strings) {
  TBytes b;
  Put32(b, static_cast<uint32_t>(strings.size()));
  Put32(b, static_cast<uint32_t>(strings.size()));
  for (const auto& s : strings) PutString16(b, s);
  return {0x00FC, b, {}};
}
// 16 bytes: the row, two zero column words, the height, two zero words, the flags byte, a 0x01
// byte and the XF word, 15 unless given.
inline TRec Row(uint16_t row, uint16_t height, uint8_t flags, uint16_t xfWord = 15) {
  TBytes b;
  Put16(b, row);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, height);
  Put16(b, 0);
  Put16(b, 0);
  b.push_back(flags);
  b.push_back(0x01);
  Put16(b, xfWord);
  return {0x0208, b, {}};
}
inline TRec Window2(uint16_t options) {
  TBytes b(18, 0);
  b[0] = static_cast<uint8_t>(options);
  b[1] = static_cast<uint8_t>(options >> 8);
  return {0x023E, b, {}};
}
// 34 bytes with the options word at bytes 10-11.
inline TRec Setup(uint16_t options) {
  TBytes b(34, 0);
  b[10] = static_cast<uint8_t>(options);
  b[11] = static_cast<uint8_t>(options >> 8);
  return {0x00A1, b, {}};
}
// A first word of 1 is what the loader reads as the 1904 date system.
inline TRec Date1904() { return {0x0022, {1, 0}, {}}; }
// FORMULA with a number result, or with bytes 12-13 0xFFFF and a type byte.
inline TRec FormulaNumber(uint16_t row, uint16_t col, uint16_t xf, double v, TBytes tokens = {0x1E, 0x01, 0x00}) {
  // The cell head, the 8-byte result, 2 and 4 zero bytes, then the token count cut to 16 bits and
  // the tokens.
  TBytes b = Cell6(row, col, xf);
  PutDouble(b, v);
  Put16(b, 0);
  Put32(b, 0);
  Put16(b, static_cast<uint16_t>(tokens.size()));
  b.insert(b.end(), tokens.begin(), tokens.end());
  return {0x0006, b, {}};
}
inline TRec FormulaSpecial(uint16_t row, uint16_t col, uint16_t xf, uint8_t type, uint8_t value,
                           TBytes tokens = {0x1E, 0x01, 0x00}) {
  // The type goes at byte 6 and the value at byte 8, inside the result field; everything after
  // follows the FormulaNumber layout.
  TBytes b = Cell6(row, col, xf);
  b.push_back(type);
  b.push_back(0);
  b.push_back(value);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  Put16(b, 0xFFFF);
  Put16(b, 0);
  Put32(b, 0);
  Put16(b, static_cast<uint16_t>(tokens.size()));
  b.insert(b.end(), tokens.begin(), tokens.end());
  return {0x0006, b, {}};
}
// A STRING record; the loader hands its text to the formula read just before it in the same sheet.
inline TRec StringRecord(std::u16string_view s) {
  TBytes b;
  PutString16(b, s);
  return {0x0207, b, {}};
}
// Only the hook is set; Id is kHookId and Data stays empty.
inline TRec Hook(std::function<void(TWorkbookGlobals&, TSheet*)> f) { return {kHookId, {}, std::move(f)}; }
// A cell XF with a number format, appended to the cell-XF list.
inline TRec CellXF(int32_t formatIndex) {
  // Builds a cell XF with parent 0 and the given format index and appends it to the cell-XF list.
  return Hook([formatIndex](TWorkbookGlobals& g, TSheet*) {
    TXFValues v;
    v.FormatIndex = formatIndex;
    v.Parent = 0;
    g.Formats().CellXFs.Add(TXFRecord::CreateFromValues(v));
  });
}
inline TRec Format(int32_t id, std::u16string code) {
  return Hook([id, code](TWorkbookGlobals& g, TSheet*) {
    g.Formats().Formats.AddFormat(TFormatRecord::CreateFromText(code, id, true, u""));
  });
}

// Files the script into the model as a BIFF8 loader does, for the records
// above; any other id is kept as an opaque record. The stream's end gives
// an EOF.
class ScriptedLoader final : public TBaseRecordLoader {
 public:
  explicit ScriptedLoader(std::vector<TRec> records) : records_(std::move(records)) {}

  // Keeps RecordHeader's id set to the next script record, so the base loader can see what comes
  // next before it reads it.
  void ReadHeader() override { SetHeader(); }
  // True only after every record has been taken and a read past the end has handed out the closing
  // EOF.
  bool Eof() const override { return next_ >= records_.size() && endGiven_; }
  TRecordPtr<TBOFRecord> ReadBOF() override {
    // The record is used up even when it is not a BOF, and the caller then gets null.
    TRec r = Take();
    if (r.Id != 0x0809) return nullptr;
    return TBOFRecord::CreateFromBytes(0x0809, r.Data);
  }
  void SetSectionIndex(int32_t) override {}
  void SetWorkbookLoader(TWorkbookLoader*) override {}
  // Files one record per call into the globals; ids not handled here are kept as future storage.
  void ReadGlobalsRecord(TWorkbookGlobals& g) override {
    TRec r = Take();
    switch (r.Id) {
      case 0x000A: g.SetEof(NewEofRecord()); break;
      case 0x0085: g.AddBoundSheetRecord(TBoundSheetRecord::CreateFromData(r.Data)); break;
      case 0x003D: g.AddWindow1(TWindow1Record::CreateFromData(r.Data)); break;
      // Only a first word of exactly 1 turns on 1904 dates.
      case 0x0022: g.Date1904 = BytesToUInt16(r.Data, 0) == 1; break;
      case 0x000E: g.SetPrecisionFromRecord(BytesToUInt16(r.Data, 0)); break;
      case 0x00FC: {
        g.SST().LoadFromRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x00FC, r.Data)));
        break;
      }
      case 0x013D: g.BoundSheets().LoadTabIds(r.Data); break;
      case kHookId: r.Hook(g, nullptr); break;
      default: g.AddFutureStorage(TRecordPtr<TBaseRecord>(new TxBaseRecord(r.Id, r.Data))); break;
    }
  }
  // Cleared for each sheet, so a STRING record cannot reach a formula of an earlier sheet.
  void BeginSheet(TSheet&) override { lastFormula_ = nullptr; }
  void ReadSheetRecord(TSheet& s) override {
    TRec r = Take();
    TCellList& cells = s.Cells();
    // The lambdas read the cell head only when a case calls them, so records without one, such as
    // EOF, never touch those bytes.
    auto row = [&] { return static_cast<int32_t>(BytesToUInt16(r.Data, 0)); };
    auto col = [&] { return static_cast<int32_t>(BytesToUInt16(r.Data, 2)); };
    // An XF index goes through the globals' map only when the map has filed entries; otherwise the
    // raw index is used.
    auto xf = [&] {
      TBiff8XFMap* map = s.Globals().XFMap();
      int32_t n = BytesToUInt16(r.Data, 4);
      return map != nullptr && map->FiledCount() > 0 ? map->GetCellXF(n) : n;
    };
    switch (r.Id) {
      case 0x000A: s.SetEof(NewEofRecord()); break;
      case 0x0203: cells.AddCell(TCell::Create(col(), xf(), TNumberRecord::Create(r.Data)), row()); break;
      case 0x027E: cells.AddCell(TCell::Create(col(), xf(), TRKRecord::CreateFromData(r.Data)), row()); break;
      case 0x0201: cells.AddCell(TCell::CreateBlank(col(), xf()), row()); break;
      case 0x0205: cells.AddCell(TCell::Create(col(), xf(), TBoolErrRecord::Create(r.Data)), row()); break;
      case 0x00FD:
        cells.AddCell(TCell::Create(col(), xf(), s.Globals().SST().GetEntry(BytesToUInt32(r.Data, 6))), row());
        break;
      case 0x0006: {
        auto f = TFormulaRecord::CreateFromData(r.Data);
        // The raw pointer is taken before ownership moves into the cell, so a following STRING
        // record can set the cached text.
        lastFormula_ = f.get();
        cells.AddCell(TCell::Create(col(), xf(), std::move(f)), row());
        break;
      }
      case 0x0207: {
        // A STRING record with no formula before it in this sheet makes the file invalid.
        if (lastFormula_ == nullptr) RaiseFileInvalid();
        std::u16string text;
        int64_t size = 0;
        ReadUnicodeStringAt(true, r.Data, 0, false, 0, text, size);
        lastFormula_->SetCachedText(text);
        break;
      }
      case 0x0208: {
        TBiff8XFMap* map = s.Globals().XFMap();
        // The row record gets the XF map under the same rule as the cell XFs, and null otherwise.
        cells.AddRowRecord(row(), TRowRecord::CreateFromBiff(r.Data, map != nullptr && map->FiledCount() > 0 ? map : nullptr));
        break;
      }
      case 0x023E: s.StoreWindow2(TWindow2Record::CreateFromData(r.Data)); break;
      case 0x00A1: s.SetSetup(TSetupRecord::CreateFromData(r.Data)); break;
      case 0x0225: s.SetDefaultRowHeightRecord(TDefaultRowHeightRecord::CreateFromData(r.Data)); break;
      case kHookId: r.Hook(s.Globals(), &s); break;
      default: s.AddFutureStorage(TRecordPtr<TBaseRecord>(new TxBaseRecord(r.Id, r.Data))); break;
    }
  }
  void FinishSection() override {}
  void EndSheet() override { lastFormula_ = nullptr; }
  // Every record is kept raw; depth rises on each BOF and falls on each EOF, so nested sections
  // balance out.
  void CopyRawRecord(TSheet& s, int32_t& depth) override {
    TRec r = Take();
    if (r.Id == 0x0809) ++depth;
    if (r.Id == 0x000A) --depth;
    s.AddFutureStorage(TRecordPtr<TBaseRecord>(new TxBaseRecord(r.Id, r.Data)));
  }

 private:
  // Past the end the header reports EOF, which matches what Take then hands out.
  void SetHeader() {
    if (next_ < records_.size()) {
      RecordHeader.SetId(records_[next_].Id);
    } else {
      RecordHeader.SetId(0x000A);
    }
  }
  // Copies the next record. Past the end it returns a fresh EOF and marks the end as given, which
  // is what lets Eof turn true. The header is updated after every take.
  TRec Take() {
    TRec r;
    if (next_ < records_.size())
      r = records_[next_++];
    else {
      r = ::kestrane::testing::Eof();  // the end of the stream reads as an EOF
      endGiven_ = true;
    }
    SetHeader();
    return r;
  }

  std::vector<TRec> records_;
  size_t next_ = 0;
  bool endGiven_ = false;
  TFormulaRecord* lastFormula_ = nullptr;
};

// Loads a script into a file object through its binary load path.
inline void LoadScript(TXlsFile& file, std::vector<TRec> records) {
  // The factory moves the script out of records, which it captured by reference, so a second call
  // would get the moved-from vector.
  file.RunBinaryLoad([&](TWorkbookGlobals&) { return std::make_unique<ScriptedLoader>(std::move(records)); });
}

// A globals section declaring the given sheets, then one worksheet section
// per sheet with its records.
inline std::vector<TRec> Book(const std::vector<std::pair<std::u16string, std::vector<TRec>>>& sheets,
                              std::vector<TRec> globalsExtra = {}) {
  // The globals BOF, any extra globals and one BoundSheet per sheet, then EOF; after that each
  // sheet's BOF, records and EOF, in the same sheet order.
  std::vector<TRec> r;
  r.push_back(Bof(0x0005));
  for (auto& g : globalsExtra) r.push_back(g);
  for (const auto& s : sheets) r.push_back(BoundSheet(s.first));
  r.push_back(Eof());
  for (const auto& s : sheets) {
    r.push_back(Bof(0x0010));
    for (const auto& c : s.second) r.push_back(c);
    r.push_back(Eof());
  }
  return r;
}

// A format attempt that recognises files starting with "KSTW" followed by
// a key, and loads the script registered under that key.
class ScriptAttempt final : public IFormatAttempt {
 public:
  TFormatAttemptKind Kind() const override { return TFormatAttemptKind::BiffContainer; }
  bool TryLoad(TXlsFile& file, TStream& stream, bool) override {
    // Remembers where reading started, so a stream that is not a script is rewound there.
    uint64_t start = stream.Position();
    uint8_t head[8] = {};
    size_t n = stream.Read(head, 8);
    if (n < 8 || std::memcmp(head, "KSTW", 4) != 0) {
      stream.SetPosition(start);
      return false;
    }
    // Bytes 4-7 are the key into Scripts().
    std::string key(reinterpret_cast<char*>(head + 4), 4);
    auto it = Scripts().find(key);
    // A marked file with no registered script is refused as invalid, and the stream is not
    // rewound.
    if (it == Scripts().end()) RaiseFileInvalid();
    // LoadScript takes its vector by value, so the registered script is copied and stays available
    // for later loads.
    LoadScript(file, it->second);
    return true;
  }
  static std::map<std::string, std::vector<TRec>>& Scripts() {
    // One map shared by every attempt; scripts must be registered under their key before a file
    // carrying that key is loaded.
    static std::map<std::string, std::vector<TRec>> scripts;
    return scripts;
  }
};

}  // namespace kestrane::testing
