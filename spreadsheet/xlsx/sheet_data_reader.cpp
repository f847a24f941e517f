// The sheetData element of a sheet part: rows, cells of every type, and
// formulas (shared, array, data table) with their cached values. Formula
// text is kept as written; the display shows the cached value.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xlsx/xlsx_record_loader.h"

namespace kestrane {

namespace {

thread_local uint64_t tBlockCellsLaid = 0;

// A formula record and its heap header (its cache links are in it).
constexpr int64_t kFormulaRecordBytes = static_cast<int64_t>(sizeof(TFormulaRecord) + 16);
// A formula text's shared part beside its characters: the counted holder
// with its heap header.
constexpr int64_t kFormulaTextBytes = 96;
// A block's own records with their heap headers (a table's 16 bytes of
// options and input cells in a block of their own).
constexpr int64_t kArrayRecordBytes = static_cast<int64_t>(sizeof(TArrayRecord) + 16);
constexpr int64_t kTableRecordBytes = static_cast<int64_t>(sizeof(TTableRecord) + 16 + 32);

constexpr int32_t kMaxRows = 1048576;
constexpr int32_t kMaxColumns = 16384;

bool IsBlankText(std::u16string_view s) {
  for (char16_t c : s)
    if (c > u' ') return false;
  return true;
}

// Straight to the invariant settings: the per-call lookup by mode costs
// more than the parse on a sheet of numbers.
bool ParseNumberText(std::u16string_view text, double& value) {
  // Whole numbers of up to 15 digits are exact as doubles: no parse needed.
  if (!text.empty() && text.size() <= 15) {
    size_t i = text[0] == u'-' ? 1 : 0;
    int64_t n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10 + (text[i] - u'0');
    if (i == text.size() && text.size() > (text[0] == u'-' ? 1u : 0u)) {
      value = text[0] == u'-' ? -static_cast<double>(n) : static_cast<double>(n);
      return true;
    }
  }
  // A plain decimal of up to 15 digits: the digits and the power of ten are
  // both exact doubles, so their quotient is the correctly rounded value, as
  // the full parse gives it.
  if (!text.empty() && text.size() <= 17) {
    static constexpr double kPow10[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = text[0] == u'-';
    size_t i = negative ? 1 : 0;
    const size_t start = i;
    int64_t n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10 + (text[i] - u'0');
    const size_t whole = i - start;
    if (whole > 0 && i + 1 < text.size() && text[i] == u'.') {
      const size_t point = ++i;
      for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10 + (text[i] - u'0');
      const size_t decimals = i - point;
      if (i == text.size() && decimals > 0 && whole + decimals <= 15) {
        const double x = static_cast<double>(n) / kPow10[decimals];
        value = negative ? -x : x;
        return true;
      }
    }
  }
  static const TFormatSettings& invariant = TSheetFormatSettings::Invariant().Settings();
  return TryTextToFloat(text, value, invariant);
}

double ParseNumberOrRaise(const std::u16string& text) {
  double v;
  if (!ParseNumberText(text, v)) return ParseDouble(text, 0);  // raises the conversion error
  return v;
}

// The shared-string position a t="s" value names: its integer, or the
// same whole number in another spelling (" 1", "\t1", "1.0", "1e0"), as
// other readers take it. Any other text names no string (-1), so the cell
// shows nothing and the rest of the workbook is read.
int64_t SharedStringIndex(std::u16string_view text) {
  const auto xmlSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && xmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && xmlSpace(text.back())) text.remove_suffix(1);
  int64_t index;
  if (TryParseInt64(text, index)) return index;
  double x;
  if (ParseNumberText(text, x) && x == std::trunc(x) && std::fabs(x) < 0x1p63) return static_cast<int64_t>(x);
  return -1;
}

// An ISO 8601 duration as exporters write elapsed times in t="d" cells
// (PT24H0M0.000S): P[nD][T[nH][nM][n[.n]S]], each part at most once and in
// that order, at least one, and T only before a time part. Years, months
// and weeks have no fixed length in days, so such texts are not durations.
bool TryDurationDays(std::u16string_view text, double& days) {
  static constexpr std::u16string_view kUnits = u"DHMS";
  static constexpr double kSecondsPerUnit[] = {86400, 3600, 60, 1};
  if (text.size() < 3 || text[0] != u'P') return false;
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  double seconds = 0;
  size_t nextUnit = 0;
  bool inTime = false, timePartSeen = false;
  std::string number;
  for (size_t i = 1; i < text.size();) {
    if (text[i] == u'T') {
      if (inTime) return false;
      inTime = true;
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == start) return false;
    bool fraction = false;
    if (i < text.size() && text[i] == u'.') {
      const size_t digits = ++i;
      while (i < text.size() && isDigit(text[i])) ++i;
      if (i == digits) return false;
      fraction = true;
    }
    if (i == text.size()) return false;
    const size_t unit = kUnits.find(text[i]);
    if (unit == std::u16string_view::npos || unit < nextUnit || (unit == 0) == inTime) return false;
    if (fraction && text[i] != u'S') return false;
    number.assign(text.begin() + static_cast<ptrdiff_t>(start), text.begin() + static_cast<ptrdiff_t>(i));
    double x = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), x);
    if (error != std::errc() || end != number.data() + number.size()) return false;
    seconds += x * kSecondsPerUnit[unit];
    nextUnit = unit + 1;
    timePartSeen = timePartSeen || inTime;
    ++i;
  }
  // "P" alone, or a T with no time part after it.
  if (nextUnit == 0 || inTime != timePartSeen || !std::isfinite(seconds)) return false;
  days = seconds / 86400;
  return true;
}

// A t="d" value: a date-time or a duration, else the caller keeps the text
// as written; so does a date before the year 100, which no serial holds.
bool TryDateSerial(const std::u16string& text, bool date1904, double& serial) {
  if (TryDurationDays(text, serial)) return true;
  constexpr int32_t kDateOutOfRange = 5;
  try {
    serial = SheetDateTime::SerialFromText(text, date1904);
    return true;
  } catch (const EConvertError&) {
    return false;
  } catch (const ESheetCoreException& e) {
    if (e.ErrorCode() != kDateOutOfRange) throw;
    return false;
  }
}

TCell NumberCell(int32_t column, int32_t xf, double x) {
  uint32_t rk;
  if (TRKRecord::TryEncodeRk(x, rk)) return TCell::CreateInlineNumber(column, xf, rk);
  return TCell::Create(column, xf, TNumberRecord::CreateFromNumber(x));
}

// The column a cell's r names, else the one after the previous cell's.
int32_t CellColumn(std::u16string_view ref, int32_t previous) {
  int32_t letters = 0;
  const int32_t column =
      !IsBlankText(ref) && ParseColumnLetters(ref, 0, true, letters) > 0 && letters >= 1 && letters <= kMaxColumns
          ? letters - 1
          : previous + 1;
  // Cells without r past the last column would wrap in the cell's 14 bits.
  if (column >= kMaxColumns) RaiseXlsAdapterError(38, {column + 1});
  return column;
}

// A cell's own text as a table entry. One no cell can hold is refused
// before it is copied (the entry would refuse it the same way). Out of line:
// the value-cell path it sits on stays small enough for the plain cell's.
[[gnu::noinline]] TSSTEntry* AddCellText(TSST& sst, const std::u16string& text) {
  if (text.size() > kMaxStringChars) RaiseStringTooLong();
  return sst.AddText(text);
}

void PutUInt16(TBytes& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void TXlsxRecordLoader::LoadSheetData(TSheet& sheet) {
  if (sst_ == nullptr) sst_ = &globals_.SST();
  TSheetDataState state;
  date1904_ = file_.Uses1904Dates();
  ForEachChild([&] {
    if (reader_.OwnName() == u"row") {
      // Between rows, so a cancelled search never waits for a huge sheet.
      if (checkCancel_) checkCancel_();
      ReadRow(sheet, state);
    } else {
      reader_.SkipElement();
    }
  });
  ReachRow(sheet, state, SheetConsts::MaxRow());
}

void TXlsxRecordLoader::ReadRow(TSheet& sheet, TSheetDataState& state) {
  // 64-bit, so neither the default nor a large r overflows before the check.
  const std::u16string& rText = reader_.GetAttribute(u"r");
  int64_t r = static_cast<int64_t>(state.CurrentRow) + 2;
  if (!rText.empty()) r = file_.RecoveryMode ? reader_.GetAttributeAsInteger(u"r", state.CurrentRow + 2) : ParseInt64(rText);
  if (r <= 0) throw EArgumentOutOfRangeError(u"Index out of bounds");
  if (r > kMaxRows) RaiseXlsAdapterError(37, {r});
  const int32_t row = static_cast<int32_t>(r - 1);
  state.CurrentRow = row;
  ReachRow(sheet, state, row);

  const int32_t xf = reader_.GetAttributeAsInteger(u"s", 0);
  const bool customFormat = reader_.GetAttributeAsBool(u"customFormat", false);
  const double defaultPoints = sheet.DefaultRowHeight() / 20.0;
  // A height never changes the text: one that is no number keeps the default.
  double ht = defaultPoints;
  const std::u16string& htText = reader_.GetAttribute(u"ht");
  if (!htText.empty() && !TryParseDouble(htText, 0, ht)) ht = defaultPoints;
  if (std::isnan(ht)) ht = defaultPoints;
  const double twips = std::trunc(ht * 20);
  // The ROW record clamps the height; keep the conversion itself defined.
  const int32_t height = twips < -1e6 ? -1000000 : twips > 1e6 ? 1000000 : static_cast<int32_t>(twips);
  const bool customHeight = reader_.GetAttributeAsBool(u"customHeight", false);
  const bool collapsed = reader_.GetAttributeAsBool(u"collapsed", false);
  const bool hidden = reader_.GetAttributeAsBool(u"hidden", false);
  const int32_t outline = reader_.GetAttributeAsInteger(u"outlineLevel", 0);
  const bool phonetic = reader_.GetAttributeAsBool(u"ph", false);
  const bool thickTop = reader_.GetAttributeAsBool(u"thickTop", false);
  const bool thickBottom = reader_.GetAttributeAsBool(u"thickBot", false);
  TCellList& cells = sheet.Cells();
  cells.AddRowRecord(row, TRowRecord::CreateFromXlsx(xf, customFormat, height, customHeight, collapsed, hidden, outline,
                                                     phonetic, thickTop, thickBottom));

  // The row's cells as ForEachChild would visit them, the plain ones read
  // straight from the buffer until the first that is not.
  const std::u16string rowName = reader_.GetQualifiedName();
  if (reader_.IsEmptyElement()) {
    (void)reader_.NextTag();
    return;
  }
  int32_t column = -1;
  TXmlReader& xml = *reader_.Xml();
  // A few cells at a time, so the shared strings they show are fetched
  // toward the cache together instead of one miss after another.
  std::array<TPlainCell, 16> batch;
  for (bool more = true; more;) {
    size_t n = 0;
    while (n < batch.size() && (n == 0 || xml.HasBufferedChars()) && (more = xml.TryReadPlainCell(batch[n]))) ++n;
    PrefetchSharedStrings(std::span(batch.data(), n));
    for (size_t i = 0; i < n; ++i) cells.AddCellFull(MakePlainCell(batch[i], column), row, state.Merge, sst_);
  }
  if (!reader_.NextTag()) RaiseXlsAdapterError(4);
  while (!reader_.AtEndOf(rowName)) {
    if (reader_.SingleCharName() != u'c') {
      reader_.SkipElement();
      continue;
    }
    TRangeData ranges;
    TCell cell = ReadCell(cells, row, column, state, ranges);
    const TXlsCellRange& range = ranges.Array.IsSet ? ranges.Array : ranges.Table;
    if (!range.IsSet) {
      cells.AddCellFull(cell, row, state.Merge, sst_);
      continue;
    }
    // What the block copies is taken before the store owns the cell: a cell
    // merged into a formula already there is released by the store. Where
    // no formula texts are kept, the master is its result alone.
    TArrayCopy copy{TFormulaTokens(), 0, false, cell.XF()};
    if (file_.KeepFormulaTexts) {
      const TFormulaRecord* master = cell.FormulaRecord();
      if (!master) {
        cell.FreeRecord();
        RaiseSheetError(0);
      }
      copy = TArrayCopy{master->CopyTokens(), master->OptionWord(), master->AssignsValueToName(), cell.XF()};
    }
    cells.AddCellFull(cell, row, state.Merge, sst_);
    ExpandArrayFormula(sheet, state, range, copy);
  }
}

void TXlsxRecordLoader::PrefetchSharedStrings(std::span<const TPlainCell> cells) const {
  int64_t index[16];
  size_t n = 0;
  for (const TPlainCell& c : cells) {
    if (c.T.size() != 1 || c.T[0] != u's' || c.Value.empty() || c.Value.size() > 9 || n == std::size(index)) continue;
    int64_t i = 0;
    bool digits = true;
    for (char16_t d : c.Value) {
      digits = digits && d >= u'0' && d <= u'9';
      i = i * 10 + (d - u'0');
    }
    if (digits) index[n++] = i;
  }
  for (int stage = 0; stage < 3; ++stage)
    for (size_t k = 0; k < n; ++k) sst_->Prefetch(index[k], stage);
}

TCell TXlsxRecordLoader::MakePlainCell(const TPlainCell& plain, int32_t& column) {
  column = CellColumn(plain.R, column);
  const int32_t xf = reader_.AttributeTextAsInteger(plain.S, 0);
  if (plain.Empty) return TCell::CreateBlank(column, xf);
  static const std::u16string noText;
  valueBuffer_.assign(plain.Value);
  typeBuffer_.assign(plain.T);
  return MakeValueCell(column, xf, valueBuffer_, plain.ValuePresent, noText, typeBuffer_);
}

TCell TXlsxRecordLoader::ReadCell(TCellList& cells, int32_t row, int32_t& column, TSheetDataState& state,
                                  TRangeData& ranges) {
  column = CellColumn(reader_.GetAttribute(u"r"), column);
  const int32_t xf = reader_.GetAttributeAsInteger(u"s", 0);
  const std::u16string type = reader_.GetAttribute(u"t");

  if (reader_.IsEmptyElement()) {
    (void)reader_.NextTag();
    return TCell::CreateBlank(column, xf);
  }
  std::u16string& v = valueBuffer_;
  v.clear();
  bool vPresent = false;
  static const std::u16string noText;
  const std::u16string* inlineText = &noText;
  TRecordPtr<TFormulaRecord> formula;
  bool resultAlone = false;
  ForEachChild([&] {
    const char16_t c = reader_.SingleCharName();
    if (c == u'f') {
      formula = ReadFormula(row, column, state, ranges, resultAlone);
    } else if (c == u'v') {
      reader_.ReadValue(v);
      vPresent = true;
    } else if (reader_.OwnName() == u"is") {
      ReadRichText(richText_, nullptr);
      inlineText = &richText_;
    } else {
      reader_.SkipElement();
    }
  });
  if (formula) {
    SetCachedResult(*formula, v, vPresent, type);
    return FormulaCell(cells, row, column, xf, std::move(formula), state, ranges);
  }
  if (resultAlone) return ResultCell(row, column, xf, v, vPresent, type);
  return MakeValueCell(column, xf, v, vPresent, *inlineText, type);
}

TCell TXlsxRecordLoader::ResultCell(int32_t row, int32_t column, int32_t xf, const std::u16string& v, bool vPresent,
                                    const std::u16string& type) {
  TSingleFormulaValue result;  // none
  const std::u16string* text = nullptr;
  if (ReadCachedResult(v, vPresent, type, result, text) && text != nullptr) {
    if (text->size() <= kMaxStringChars) return TCell::Create(column, xf, AddCellText(*sst_, *text));
    // Longer than a cell's own text may be: the formula's record keeps it.
    result = TSingleFormulaValue::CreateText(*text);
  }
  TCell cell;
  if (TCell::TryCreateInlineFormula(column, xf, result, cell)) return cell;
  auto formula = TFormulaRecord::CreateFromTokens(row, column, TFormulaTokens(), nullptr, TSingleFormulaValue(), 0, false);
  formula->SetCachedResult(result);
  SpendTableBytes(globals_.Budget(), kFormulaRecordBytes + formula->ExtraBytes());
  return TCell::Create(column, xf, std::move(formula));
}

TCell TXlsxRecordLoader::FormulaCell(TCellList& cells, int32_t row, int32_t column, int32_t xf,
                                     TRecordPtr<TFormulaRecord> formula, TSheetDataState& state,
                                     const TRangeData& ranges) {
  const std::u16string* text = formula->Tokens().Text();
  TSharedFormula* shared = nullptr;
  if (ranges.Shared >= 0) {
    auto it = state.SharedFormulas.find(ranges.Shared);
    if (it != state.SharedFormulas.end()) shared = &it->second;
  }
  const TSingleFormulaValue result = formula->GetCachedValue();
  bool repeats = false;
  if (ranges.Follower && shared != nullptr) {
    repeats = shared->HasLastResult && shared->LastKind == static_cast<uint8_t>(result.Kind()) &&
              std::memcmp(&shared->LastNumber, &result.FNumber, sizeof(double)) == 0 && result.FText.empty();
    shared->HasLastResult = true;
    shared->LastKind = static_cast<uint8_t>(result.Kind());
    shared->LastNumber = result.FNumber;
  }
  TWorkbookBudget* budget = globals_.Budget();
  // The query gives each formula cell its text, also where the cells share
  // one copy: counted before anything kept is weighed against the promise.
  if (budget != nullptr && text != nullptr) budget->AddFormulaTextUnits(static_cast<int64_t>(text->size()));
  TCell cell;
  // A formula of its own cell alone (no block, no option the entry has no
  // room for) keeps only its result in the entry and its text in the
  // sheet's list: a record and its text would take some 200 bytes.
  if (!repeats && text != nullptr && !ranges.Array.IsSet && !ranges.Table.IsSet && formula->OptionWord() == 0 &&
      !formula->AssignsValueToName() && !text->empty() && TCell::TryCreateInlineFormula(column, xf, result, cell)) {
    const std::u16string_view own = std::u16string_view(*text).substr(1);  // without the "="
    TFormulaTexts::THandle handle;
    if (shared != nullptr && shared->TextKept) {
      handle = shared->Text;
    } else {
      handle = cells.KeepFormulaText(own);
      if (shared != nullptr) {
        shared->TextKept = true;
        shared->Text = handle;
      }
    }
    cells.PlaceFormulaText(row, column, handle);
    return cell;
  }
  if (ranges.Follower) {
    // A follower shares its master's text; its record is still a formula
    // record's size for the few bytes of its element, unless the record of
    // the cell beside it or above holds it (the store then frees this one).
    if (formula->ExtraBytes() != 0 || !cells.NeighbourWouldHold(*formula, row, column))
      SpendTableBytes(budget, kFormulaRecordBytes + formula->ExtraBytes());
  } else if (text != nullptr) {
    SpendKeptTableBytes(budget, kFormulaRecordBytes + kFormulaTextBytes + formula->ExtraBytes() +
                                    static_cast<int64_t>(text->capacity() * sizeof(char16_t)));
  } else if (const TArrayRecord* array = formula->ArrayRecord()) {
    // A block's master: its record pointing at the block, the array record
    // with the formula's text, and its result.
    const std::u16string* own = array->Tokens.Text();
    const int64_t units = own != nullptr ? static_cast<int64_t>(own->size()) : 0;
    if (budget != nullptr) budget->AddFormulaTextUnits(units);
    SpendKeptTableBytes(budget, kFormulaRecordBytes + 2 * kFormulaTextBytes + kArrayRecordBytes + formula->ExtraBytes() +
                                    (own != nullptr ? static_cast<int64_t>(own->capacity() * sizeof(char16_t)) : 0));
  } else if (formula->TableRecord() != nullptr) {
    SpendKeptTableBytes(budget, kFormulaRecordBytes + kFormulaTextBytes + kTableRecordBytes + formula->ExtraBytes());
  }
  return TCell::Create(column, xf, std::move(formula));
}

TCell TXlsxRecordLoader::EmptyValueCell(int32_t column, int32_t xf, bool vPresent, const std::u16string& type) const {
  // An empty text is a result, where a blank is none. Where only results
  // are kept, its cell holds no value at all: the store puts it in place of
  // a block's 0 instead of merging into it, and it shows nothing, as a blank
  // does.
  if (vPresent && !file_.KeepFormulaTexts && type == u"str") return TCell::Create(column, xf, nullptr);
  return TCell::CreateBlank(column, xf);
}

TCell TXlsxRecordLoader::MakeValueCell(int32_t column, int32_t xf, const std::u16string& v, bool vPresent,
                                       const std::u16string& inlineText, const std::u16string& type) {
  if (type == u"inlineStr") return TCell::Create(column, xf, AddCellText(*sst_, inlineText));
  if (!vPresent || v.empty()) return EmptyValueCell(column, xf, vPresent, type);
  if (type.empty()) {
    double x;
    if (ParseNumberText(v, x) && std::isfinite(x)) return NumberCell(column, xf, x);
    return TCell::Create(column, xf, TBoolErrRecord::CreateError(SheetError::Null));
  }
  // A position no string of the table has shows nothing: the cell is left
  // empty and the rest of the workbook read.
  if (type == u"s") return TCell::Create(column, xf, sst_->CellRecordAt(SharedStringIndex(v)));
  if (type == u"str") return TCell::Create(column, xf, AddCellText(*sst_, v));
  if (type == u"b") return TCell::Create(column, xf, TBoolErrRecord::CreateBoolean(ParseXmlBoolean(v)));
  if (type == u"e") return TCell::Create(column, xf, TBoolErrRecord::CreateError(TextToErrorCode(v, true)));
  if (type == u"d") {
    double serial;
    if (TryDateSerial(v, date1904_, serial)) return NumberCell(column, xf, serial);
    return TCell::Create(column, xf, AddCellText(*sst_, v));
  }
  return NumberCell(column, xf, ParseNumberOrRaise(v));
}

void TXlsxRecordLoader::SetCachedResult(TFormulaRecord& formula, const std::u16string& v, bool vPresent,
                                        const std::u16string& type) {
  TSingleFormulaValue result;
  const std::u16string* text = nullptr;
  if (!ReadCachedResult(v, vPresent, type, result, text)) {
    formula.ClearCachedResult();
    return;
  }
  if (text != nullptr) {
    // A shared string: the file holds it once, each formula a copy of its own.
    if (text != &v) SpendTableBytes(globals_.Budget(), static_cast<int64_t>(text->size() * sizeof(char16_t)));
    result = TSingleFormulaValue::CreateText(*text);
  }
  formula.SetCachedResult(result);
}

bool TXlsxRecordLoader::ReadCachedResult(const std::u16string& v, bool vPresent, const std::u16string& type,
                                         TSingleFormulaValue& result, const std::u16string*& text) {
  text = nullptr;
  if (!vPresent) return false;
  if (type == u"b") {
    result = TSingleFormulaValue::CreateBoolean(ParseXmlBoolean(v));
  } else if (type == u"d") {
    double serial;
    if (TryDateSerial(v, date1904_, serial))
      result = TSingleFormulaValue::CreateNumber(serial);
    else
      text = &v;
  } else if (type == u"e") {
    result = TSingleFormulaValue::CreateError(TextToErrorCode(v, true));
  } else if (type == u"str") {
    text = &v;
  } else if (type == u"s") {
    // A shared string, read as a value cell reads it; where the table has
    // none, the formula shows nothing.
    const TExcelString* shared = sst_->StringAt(SharedStringIndex(v));
    if (shared == nullptr) return false;
    text = &shared->Data;
  } else if (type == u"inlineStr") {
    RaiseXlsAdapterError(4);
  } else if (v.empty()) {
    result = TSingleFormulaValue::CreateInteger(0);
  } else {
    result = TSingleFormulaValue::CreateNumber(ParseNumberOrRaise(v));
  }
  return true;
}

bool TXlsxRecordLoader::TSharedNumbers::Contains(int32_t si) const {
  auto after = runs_.upper_bound(si);
  return after != runs_.begin() && std::prev(after)->second >= si;
}

int64_t TXlsxRecordLoader::TSharedNumbers::Add(int32_t si) {
  // A run's node in the tree with its heap header.
  constexpr int64_t kRunBytes = 64;
  auto after = runs_.upper_bound(si);
  if (after != runs_.begin()) {
    auto run = std::prev(after);
    if (run->second >= si) return 0;
    if (run->second == si - 1) {
      run->second = si;
      // The run now reaches the next one: the two become one.
      if (after != runs_.end() && after->first == si + 1) {
        run->second = after->second;
        runs_.erase(after);
      }
      return 0;
    }
  }
  if (after != runs_.end() && after->first == si + 1) {
    const int32_t last = after->second;
    runs_.erase(after);
    runs_.emplace(si, last);
    return 0;
  }
  runs_.emplace(si, si);
  return kRunBytes;
}

TXlsCellRange TXlsxRecordLoader::ReadRangeRef() {
  const std::u16string& ref = reader_.GetAttribute(u"ref");
  if (ref.find(u'!') != std::u16string::npos) RaiseXlsAdapterError(4);
  TXlsCellRange range = ParseRangeTextOrRaise(ref).ToZeroBased();
  // Ends outside the sheet are refused before anything is laid over them.
  if (range.FirstRow < 0 || range.LastRow >= kMaxRows || range.FirstCol < 0 || range.LastCol >= kMaxColumns)
    RaiseSheetError(26, {ref});
  return range;
}

TRecordPtr<TFormulaRecord> TXlsxRecordLoader::ReadFormula(int32_t row, int32_t column, TSheetDataState& state,
                                                          TRangeData& ranges, bool& resultAlone) {
  resultAlone = false;
  // Looked at only before the reader moves on.
  const std::u16string& t = reader_.GetAttribute(u"t");
  const int32_t si = reader_.GetAttributeAsInteger(u"si", -1);
  const bool ca = reader_.GetAttributeAsBool(u"ca", false);
  const bool aca = reader_.GetAttributeAsBool(u"aca", false);
  const bool bx = reader_.GetAttributeAsBool(u"bx", false);
  ranges = TRangeData{};
  const uint16_t options = ca ? 0x0001 : 0x0000;
  bool master = false;
  if (t == u"array") {
    ranges.Array = ReadRangeRef();
  } else if (t == u"dataTable") {
    ranges.Table = ReadRangeRef();
    const bool dtr = reader_.GetAttributeAsBool(u"dtr", false);
    const bool dt2D = reader_.GetAttributeAsBool(u"dt2D", false);
    const bool del1 = reader_.GetAttributeAsBool(u"del1", false);
    const bool del2 = reader_.GetAttributeAsBool(u"del2", false);
    auto address = [&](std::u16string_view name, bool deleted, int32_t& r, int32_t& c) {
      const std::u16string& text = reader_.GetAttribute(name);
      r = -1;
      c = -1;
      if (text.empty()) return;
      TCellAddress a;
      if (deleted) {
        if (!a.TryParse(text)) return;
      } else {
        a.ParseOrRaise(text);
      }
      r = a.Row - 1;
      c = a.Column - 1;
    };
    int32_t r1, c1, r2, c2;
    address(u"r1", del1, r1, c1);
    address(u"r2", del2, r2, c2);
    if (!file_.KeepFormulaTexts) {
      reader_.EnterElement();
      resultAlone = true;
      return nullptr;
    }
    const TXlsCellRange& tr = ranges.Table;
    TBytes data(16, 0);
    PutUInt16(data, 0, tr.FirstRow);
    PutUInt16(data, 2, tr.LastRow);
    data[4] = static_cast<uint8_t>(tr.FirstCol);
    data[5] = static_cast<uint8_t>(tr.LastCol);
    PutUInt16(data, 6, (ca ? 0x01 : 0) | (dtr ? 0x04 : 0) | (dt2D ? 0x08 : 0) | (del1 ? 0x10 : 0) | (del2 ? 0x20 : 0));
    PutUInt16(data, 8, r1);
    PutUInt16(data, 10, c1);
    PutUInt16(data, 12, r2);
    PutUInt16(data, 14, c2);
    auto formula = TFormulaRecord::CreateFromTokens(
        row, column, TFormulaTokens::Pointer(TFormulaPointer::Table, tr.FirstRow, tr.FirstCol), nullptr,
        TSingleFormulaValue(), options, bx);
    formula->SetTableRecord(TRecordPtr<TTableRecord>(new TTableRecord(tr, std::move(data))));
    reader_.EnterElement();
    return formula;
  } else if (t == u"shared" && si >= 0) {
    ranges.Shared = si;
    if (!file_.KeepFormulaTexts && state.GivenShared.Contains(si)) {
      ranges.Follower = true;
      reader_.EnterElement();
      resultAlone = true;
      return nullptr;
    }
    auto it = state.SharedFormulas.find(si);
    if (it != state.SharedFormulas.end()) {
      ranges.Follower = true;
      auto formula =
          TFormulaRecord::CreateFromTokens(row, column, it->second.Tokens, nullptr, TSingleFormulaValue(), options, bx);
      reader_.EnterElement();
      return formula;
    }
    master = true;
  }
  reader_.ReadValue(formulaBuffer_);
  if (formulaBuffer_.empty()) {
    // An array of no formula ends the load wherever it is read.
    if (ranges.Array.IsSet && !file_.KeepFormulaTexts) RaiseSheetError(0);
    return nullptr;
  }
  if (!file_.KeepFormulaTexts) {
    // Its followers need only know that it was given.
    if (master) SpendTableBytes(globals_.Budget(), state.GivenShared.Add(si));
    resultAlone = true;
    return nullptr;
  }
  // The text is kept as written behind one "=", built at its final size:
  // it is never parsed, only the pointer forms above are looked at.
  const size_t sign = formulaBuffer_[0] == u'=' ? 1 : 0;
  std::u16string text;
  text.reserve(formulaBuffer_.size() + 1 - sign);
  text.push_back(u'=');
  text.append(formulaBuffer_, sign);
  TFormulaTokens tokens = TFormulaTokens::FromText(std::move(text));
  if (master) state.SharedFormulas[si] = TSharedFormula{row, column, tokens};
  TRecordPtr<TArrayRecord> array;
  if (ranges.Array.IsSet) {
    array = TRecordPtr<TArrayRecord>(new TArrayRecord(ranges.Array, aca ? 0x0001 : 0x0000, tokens));
    tokens = TFormulaTokens::Pointer(TFormulaPointer::Exp, ranges.Array.FirstRow, ranges.Array.FirstCol);
  }
  return TFormulaRecord::CreateFromTokens(row, column, std::move(tokens), std::move(array), TSingleFormulaValue(),
                                          options, bx);
}

void TXlsxRecordLoader::ExpandArrayFormula(TSheet& sheet, TSheetDataState& state, const TXlsCellRange& range,
                                           const TArrayCopy& master) {
  if (range.RowCount() > 1 || range.ColCount() > 1) state.Merge = true;
  // The whole block must fit the workbook's budget before one cell of it is
  // made: a ref over a million rows would otherwise fill memory first.
  TWorkbookBudget* budget = file_.Workbook().Budget();
  if (budget != nullptr) {
    const int64_t room = budget->Limits().Cells - budget->Cells();
    if (range.CellCount() - 1 > room) throw EDataLimitExceeded();
    // Each cell a block lays is work whether or not a cell stands there
    // already: blocks laid over one another add no cells, so only this
    // bounds what a few bytes of refs over the same rows can ask.
    budget->AddBlockCells(range.CellCount() - 1);
  }
  if (range.CellCount() <= 1) return;
  TCellList& cells = sheet.Cells();
  if (!file_.KeepFormulaTexts) {
    // Each other cell shows the block's 0 from its entry alone; the value
    // the file gives it takes its place (the store's merge), so a spilled
    // block holds what its values alone would. The rows the load has come
    // to are laid now, each later one when the load comes to it, before
    // its own cells: the cells of blocks laid down columns then reach each
    // row with the row's own, not a column at a time. What stands in the
    // sheet is the same as with the whole block laid now: every row is
    // laid before a cell of the file lands in it, the blocks in the order
    // they came.
    const TPendingBlock block{range, range.FirstRow, master.XF, state.BlocksMade++};
    const int32_t now = std::min(range.LastRow, std::max(state.LaidThrough, state.CurrentRow));
    LayBlockRows(cells, block, range.FirstRow, now);
    if (now < range.LastRow) {
      // Its place in the list it waits in, with the room the list doubles
      // into; a block that waits for its first row pays again when it
      // joins the active ones.
      SpendTableBytes(budget, 2 * static_cast<int64_t>(sizeof(TPendingBlock)));
      TPendingBlock rest = block;
      rest.NextRow = std::max(range.FirstRow, now + 1);
      // The newest block comes last in the order they came.
      if (rest.NextRow == state.LaidThrough + 1)
        state.Active.push_back(rest);
      else
        state.Later.push(rest);
    }
    return;
  }
  // The block's other cells hold one formula record together: each costs its
  // cell entry, and a cell the file later gives a value of its own takes a
  // copy of the record then (the store's merge).
  SpendTableBytes(budget, kFormulaRecordBytes);
  constexpr uint32_t kMaxHolders = 1u << 30;
  TFormulaRecord* shared = nullptr;
  for (int32_t r = range.FirstRow; r <= range.LastRow; ++r) {
    for (int32_t c = range.FirstCol; c <= range.LastCol; ++c) {
      if (r == range.FirstRow && c == range.FirstCol) continue;
      ++tBlockCellsLaid;
      if (shared != nullptr && shared->Holders() < kMaxHolders) {
        shared->AddHolder();
        cells.AddCell(TCell::Create(c, master.XF, shared), r);
        continue;
      }
      auto formula = TFormulaRecord::CreateFromTokens(r, c, master.Tokens, nullptr, TSingleFormulaValue(),
                                                      master.Options, master.AssignsValueToName);
      shared = formula.get();
      cells.AddCell(TCell::Create(c, master.XF, std::move(formula)), r);
    }
  }
}

}  // namespace kestrane

namespace kestrane {

uint64_t BlockCellsLaid() { return tBlockCellsLaid; }

void TXlsxRecordLoader::LayBlockRows(TCellList& cells, const TPendingBlock& block, int32_t first, int32_t last) {
  const TXlsCellRange& range = block.Range;
  if (last >= first) tBlockCellsLaid += static_cast<uint64_t>(last - first + 1) * static_cast<uint64_t>(range.ColCount());
  for (int32_t r = first; r <= last; ++r)
    for (int32_t c = range.FirstCol; c <= range.LastCol; ++c)
      if (r != range.FirstRow || c != range.FirstCol) cells.AddCell(TCell::CreateBlockCell(c, block.XF), r);
}

void TXlsxRecordLoader::LayWaitingBlocks(TSheet& sheet, TSheetDataState& state, int32_t through) {
  // A row at a time, each block's row in the order the blocks came, so
  // that the last block over a cell is the one it shows, as when each
  // block is laid whole when it comes. Every active block lays at least a
  // cell in each row it is taken for, so the steps stay within the cells
  // laid, which the blocks paid for when they came.
  constexpr int64_t kCellsBetweenCancelChecks = 1 << 16;
  TCellList& cells = sheet.Cells();
  auto& active = state.Active;
  auto& later = state.Later;
  const auto bySeq = [](const TPendingBlock& a, const TPendingBlock& b) { return a.Seq < b.Seq; };
  for (int32_t r = state.LaidThrough + 1; r <= through;) {
    if (!later.empty() && later.top().NextRow <= r) {
      // Blocks whose ref starts below the row their master was in join
      // the others at their first row, in the order they came.
      const size_t joined = active.size();
      while (!later.empty() && later.top().NextRow <= r) {
        TPendingBlock block = later.top();
        later.pop();
        SpendTableBytes(file_.Workbook().Budget(), 2 * static_cast<int64_t>(sizeof(TPendingBlock)));
        active.push_back(block);
      }
      std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(joined), active.end(), bySeq);
    }
    if (active.empty()) {
      // Nothing to lay until the next waiting block's first row.
      r = later.empty() ? through + 1 : std::min(later.top().NextRow, through + 1);
      continue;
    }
    size_t kept = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      const TPendingBlock& block = active[i];
      LayBlockRows(cells, block, r, r);
      if (block.Range.LastRow > r) active[kept++] = block;
      // The rows past the sheet's last are laid after its rows' loop, and
      // one row may hold many blocks: the cancel must reach them here too.
      // A cancel abandons the load, so the list left half kept is never
      // read.
      state.LaidSinceCancelCheck += block.Range.ColCount();
      if (state.LaidSinceCancelCheck >= kCellsBetweenCancelChecks) {
        state.LaidSinceCancelCheck = 0;
        if (checkCancel_) checkCancel_();
      }
    }
    active.resize(kept);
    state.LaidThrough = r;
    ++r;
  }
  state.LaidThrough = std::max(state.LaidThrough, through);
}

}  // namespace kestrane
