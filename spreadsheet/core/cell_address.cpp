/*
 * Holds the process-wide sheet limits and compression settings in relaxed atomics, and implements
 * cell references: column letters, row digits, sheet-name quoting, and reading and writing
 * TCellAddress in A1 and R1C1 forms. Parsing goes from TryParse or TryParseStyled into
 * TryParseStyledEx. That function splits off the sheet with SplitSheetAndCell, then reads the cell
 * with ParseA1 (ParseColumnLetters plus ParseRowDigits) or with two ReadR1C1Part calls. Writing
 * runs the other way, through SheetPrefix, QuoteSheetName, ColumnToLetters and R1C1Text. Every
 * limit is read at call time, so changing the compatibility value changes the ranges that later
 * parses accept. LooksLikeCellReference reuses the parsers to decide when a sheet name must be
 * quoted.
 */
#include "spreadsheet/core/cell_address.h"

#include <atomic>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

namespace {

// Compatibility selector read by every SheetConsts limit: 0 selects the larger limits and any
// nonzero value the older ones. Relaxed ordering is used because each value is read and written on
// its own, with no other data ordered against it.
std::atomic<int32_t> gCompatibility{0};
// Compression choices are only stored and read back through the accessors below; nothing in this
// file interprets them.
std::atomic<int32_t> gCompression{0};
std::atomic<int32_t> gPackageCompression{0};

// True for any nonzero value. MaxXFIndex alone tests for exactly 1, so a value of 2 gets the older
// row and column limits but still allows 65535 formats.
bool Older() { return gCompatibility.load(std::memory_order_relaxed) != 0; }

}  // namespace

namespace SheetConsts {
// Recomputed on every call rather than cached, so a SetCompatibilityLimits call affects all later
// parses and range checks at once.
int32_t MaxRow() { return Older() ? 65535 : 1048575; }
int32_t RowCount() { return MaxRow() + 1; }
int32_t MaxColumn() { return Older() ? 255 : 16383; }
int32_t ColumnCount() { return MaxColumn() + 1; }
// Bounds the letter run in ParseColumnLetters: three letters reach "XFD" (16384), two reach "IV"
// (256).
int32_t MaxColumnLetters() { return Older() ? 2 : 3; }
int32_t MaxFormulaLength() { return Older() ? 1024 : 8192; }
int32_t MaxXFIndex() { return gCompatibility.load(std::memory_order_relaxed) == 1 ? 4050 : 65535; }
int32_t CompatibilityLimits() { return gCompatibility.load(std::memory_order_relaxed); }
void SetCompatibilityLimits(int32_t value) { gCompatibility.store(value, std::memory_order_relaxed); }
}  // namespace SheetConsts

int32_t CompressionLevelSetting() { return gCompression.load(std::memory_order_relaxed); }
void SetCompressionLevelSetting(int32_t value) { gCompression.store(value, std::memory_order_relaxed); }
int32_t PackageCompressionLevelSetting() { return gPackageCompression.load(std::memory_order_relaxed); }
void SetPackageCompressionLevelSetting(int32_t value) { gPackageCompression.store(value, std::memory_order_relaxed); }

// --- Column letters and row digits ------------------------------------------------

int ParseColumnLetters(std::u16string_view text, int start, bool allowDollar, int32_t& column) {
  // Reset first, so callers see 0 on every failure path.
  column = 0;
  if (start < 0) return -1;
  const int maxLetters = SheetConsts::MaxColumnLetters();
  bool read = false;
  int i = start;
  const int n = static_cast<int>(text.size());
  while (i < n) {
    char16_t c = text[static_cast<size_t>(i)];
    // A "$" is skipped anywhere in the run only when allowDollar is set. It still counts toward i
    // - start in the length test below.
    if (c == u'$' && allowDollar) {
      ++i;
      continue;
    }
    // Lower case is folded by subtracting 32, so "xfd" parses like "XFD".
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c < u'A' || c > u'Z') break;
    // The test runs before the letter is added, so the run is cut off at offset maxLetters + 1.
    // Anything longer that gets through is caught by the column bound below.
    if (i - start > maxLetters) return -1;
    // Bijective base 26 with A = 1: "AB" gives 1*26+2 = 28, and "XFD" gives (24*26+6)*26+4 =
    // 16384.
    column = column * 26 + (c - 64);
    read = true;
    ++i;
  }
  // Accepts columns 1..ColumnCount. On success it returns the index just after the letters, which
  // ParseA1 uses as the start of the row.
  if (!read || column > SheetConsts::ColumnCount()) return -1;
  return i;
}

int ParseRowDigits(std::u16string_view text, int start, int32_t& row) {
  row = 0;
  if (start < 0) return -1;
  const int32_t limit = SheetConsts::RowCount();
  for (size_t i = static_cast<size_t>(start); i < text.size(); ++i) {
    char16_t c = text[i];
    // Any non-digit after start fails, so the row must run to the end of the text; "A1:B2" or a
    // trailing blank is rejected here.
    if (c < u'0' || c > u'9') return -1;
    row = row * 10 + (c - u'0');
    // Checked after each digit, so a long digit string stops at the first value past RowCount
    // instead of overflowing int32.
    if (row > limit) return -1;
  }
  // Rejects row 0 and an empty digit run, as in "A0" or "A".
  if (row <= 0) return -1;
  return static_cast<int>(text.size());
}

std::u16string ColumnToLetters(int32_t column) {
  std::u16string r;
  while (column > 0) {
    // Subtracting 1 first makes 26 map to "Z" rather than a zero digit. For 28: d = 1 ("B"),
    // column 1; then d = 0 ("A"), column 0; result "AB". A column of 0 or less yields empty text.
    const int32_t d = (column - 1) % 26;
    column = (column - 1) / 26;
    // Digits come out least significant first, so each one is inserted at the front.
    r.insert(r.begin(), static_cast<char16_t>(u'A' + d));
  }
  return r;
}

// --- Sheet names ---------------------------------------------------------------------

bool UnquoteSheetName(std::u16string_view text, std::u16string& name, int& end) {
  name.clear();
  end = 0;
  if (text.empty()) return false;
  // An unquoted name runs up to the last "!": "A!B!C1" gives name "A!B" and end 3.
  if (text[0] != u'\'') {
    size_t bang = text.rfind(u'!');
    if (bang == std::u16string_view::npos) {
      name.assign(text);
      end = static_cast<int>(text.size());
    } else {
      name.assign(text.substr(0, bang));
      end = static_cast<int>(bang);
    }
    return true;
  }
  // A lone quote leaves no room for a name and its closing quote.
  if (text.size() == 1) return false;
  size_t i = 1;
  const size_t last = text.size() - 1;  // taken as the closing quote unexamined
  while (i < last) {
    char16_t c = text[i];
    if (c == u'\'') {
      // A doubled quote inside the name stands for one quote, so "'It''s'" yields "It's". The i +
      // 1 < last test keeps the final character out of this pairing.
      if (i + 1 < last && text[i + 1] == u'\'') {
        name += u'\'';
        i += 2;
        continue;
      }
      // end is one past the closing quote; for "'My sheet'!A1" that is 10, the index of "!".
      end = static_cast<int>(i) + 1;
      return true;
    }
    name += c;
    ++i;
  }
  // No inner quote closed the name, so everything after the opening quote becomes the name.
  end = static_cast<int>(last) + 1;
  return true;
}

bool SplitSheetAndCell(std::u16string_view text, std::u16string& sheet, std::u16string& cell) {
  sheet.clear();
  cell.clear();
  // Splits at the first "!". Without one, the whole text is the cell part and the sheet stays
  // empty.
  size_t bang = text.find(u'!');
  if (bang == std::u16string_view::npos) {
    cell.assign(text);
    return true;
  }
  std::u16string_view sheetPart = text.substr(0, bang);
  cell.assign(text.substr(bang + 1));
  // Only sheet parts longer than two characters go through UnquoteSheetName. Shorter ones are
  // copied unchanged, quotes included.
  if (sheetPart.size() > 2) {
    int end = 0;
    return UnquoteSheetName(sheetPart, sheet, end);
  }
  sheet.assign(sheetPart);
  return true;
}

std::u16string QuoteSheetName(std::u16string_view name) {
  auto plainLetter = [](char16_t c) {
    // Letters, "_" and "\" may appear anywhere without quoting.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'\\';
  };
  bool needs = false;
  bool bookOpen = false;
  bool bookClosed = false;
  for (size_t i = 0; i < name.size() && !needs; ++i) {
    const char16_t c = name[i];
    if (plainLetter(c)) continue;
    // Digits, "?" and "." are allowed only after the first character, so "Q1.2" needs no quotes
    // from this loop but "1Q" does.
    if (i > 0 && ((c >= u'0' && c <= u'9') || c == u'?' || c == u'.')) continue;
    // A leading "[" opens a workbook part that a single "]" may close. The character after that
    // "]" must be a letter, "_" or "\", or quoting is needed.
    if (i == 0 && c == u'[') {
      bookOpen = true;
      continue;
    }
    if (c == u']' && bookOpen && !bookClosed) {
      bookOpen = false;
      bookClosed = true;
      if (i + 1 < name.size() && !plainLetter(name[i + 1])) needs = true;
      continue;
    }
    needs = true;
  }
  // An unclosed "[" forces quoting. So does a name the reference parser accepts, such as "AB12",
  // "R1C1", "R" or "true", so that it is not read as a reference.
  if (bookOpen || LooksLikeCellReference(name)) needs = true;
  if (!needs) return std::u16string(name);
  std::u16string r = u"'";
  // Quotes inside are doubled: "It's" becomes "'It''s'".
  for (char16_t c : name) {
    r += c;
    if (c == u'\'') r += c;
  }
  r += u'\'';
  return r;
}

bool LooksLikeCellReference(std::u16string_view text) {
  return LooksLikeCellReferenceStyled(text, false, TReferenceStyle::A1);
}

bool LooksLikeCellReferenceStyled(std::u16string_view text, bool oneStyle, TReferenceStyle style) {
  // With oneStyle false both styles are tried; otherwise only the given style is tried.
  if (!oneStyle || style == TReferenceStyle::A1) {
    TCellAddress a;
    if (a.TryParseStyled(text, TReferenceStyle::A1)) return true;
  }
  if (!oneStyle || style == TReferenceStyle::R1C1) {
    TCellAddress a;
    bool onlyRow = false, onlyColumn = false, restEmpty = false;
    // A base of -1 makes a bare "R" or "C" resolve to -1, so "RC" parses with Row and Column -1
    // and restEmpty true, which the next line catches. Trailing text is allowed here, so "R5xyz"
    // still passes the row range test below.
    if (a.TryParseStyledEx(text, TReferenceStyle::R1C1, -1, -1, true, onlyRow, onlyColumn, restEmpty)) {
      if (restEmpty && a.Row == -1 && a.Column == -1) return true;
      if (!onlyColumn) {
        // The parser does not range-check absolute numbers, so the range is tested here; "R0" and
        // "R2000000" do not count.
        if (a.Row >= 1 && a.Row <= SheetConsts::RowCount()) return true;
      } else if (a.Column >= 1 && a.Column <= SheetConsts::ColumnCount()) {
        return true;
      }
    }
    // A single "R" or "C" parses with value -1 and fails the range tests above, so it is matched
    // directly.
    if (text == u"R" || text == u"r" || text == u"C" || text == u"c") return true;
  }
  // The words true and false also count, compared through StrEquals in mode 1.
  return StrEquals(text, u"true", 1) || StrEquals(text, u"false", 1);
}

std::u16string R1C1Text(int32_t row, int32_t column, int32_t baseRow, int32_t baseColumn, bool rowAbsolute,
                        bool columnAbsolute) {
  // An absolute part is the plain number. A relative part is the offset value - base - 1 between
  // tokens 37 and 38, and is left out when zero. Row 5 with base 3 gives offset 1; with base 4
  // only token 35 is written for the row.
  auto part = [](int32_t value, int32_t base, bool absolute) -> std::u16string {
    if (absolute) return IntToText(value);
    // int64 keeps the subtraction from overflowing at extreme inputs.
    const int64_t offset = static_cast<int64_t>(value) - base - 1;
    if (offset == 0) return {};
    return FormulaTokenText(37) + Int64ToText(offset) + FormulaTokenText(38);
  };
  return FormulaTokenText(35) + part(row, baseRow, rowAbsolute) + FormulaTokenText(36) +
         part(column, baseColumn, columnAbsolute);
}

// --- TCellAddress --------------------------------------------------------------------

TCellAddress TCellAddress::Create(int32_t row, int32_t column) { return CreateAbs(row, column, false, false); }

TCellAddress TCellAddress::CreateAbs(int32_t row, int32_t column, bool rowAbsolute, bool columnAbsolute) {
  // CreateOnSheet sets the mark "N", so every created address reports HasValue.
  return CreateOnSheet(u"", row, column, rowAbsolute, columnAbsolute);
}

TCellAddress TCellAddress::CreateOnSheet(std::u16string sheet, int32_t row, int32_t column, bool rowAbsolute,
                                         bool columnAbsolute) {
  TCellAddress a;
  a.Sheet = std::move(sheet);
  a.Row = row;
  a.Column = column;
  a.RowAbsolute = rowAbsolute;
  a.ColumnAbsolute = columnAbsolute;
  a.SetMark = u"N";
  return a;
}

TCellAddress TCellAddress::CreateFromText(std::u16string_view text) {
  TCellAddress a;
  a.ParseOrRaise(text);
  return a;
}

// Resets everything, including the mark, so IsEmpty becomes true.
void TCellAddress::Clear() { *this = TCellAddress{}; }

bool TCellAddress::Equals(const TCellAddress& o) const {
  return Row == o.Row && Column == o.Column && RowAbsolute == o.RowAbsolute && ColumnAbsolute == o.ColumnAbsolute &&
         Sheet == o.Sheet;
}

// Covers exactly the fields Equals compares and leaves out the mark, so equal addresses hash
// alike.
size_t TCellAddress::GetHashCode() const {
  // Keyed: sheet names and cell numbers come from files.
  TSipHasher h;
  h.Add(reinterpret_cast<const uint8_t*>(Sheet.data()), Sheet.size() * sizeof(char16_t));
  // Row and column share one 64-bit word, with the row in the high 32 bits. The sheet length
  // separates the name bytes from the numbers that follow.
  const uint64_t fields[] = {Sheet.size(), static_cast<uint64_t>(static_cast<uint32_t>(Row)) << 32 |
                                               static_cast<uint32_t>(Column),
                             (RowAbsolute ? 1u : 0u) | (ColumnAbsolute ? 2u : 0u)};
  h.Add(reinterpret_cast<const uint8_t*>(fields), sizeof fields);
  return static_cast<size_t>(h.Finish());
}

void TCellAddress::SetRow(int32_t row) {
  // Both 0 and RowCount itself are accepted.
  if (row < 0 || row > SheetConsts::RowCount()) RaiseSheetError(3, {row});
  Row = row;
}

void TCellAddress::SetColumn(int32_t column) {
  if (column < 0 || column > SheetConsts::ColumnCount()) RaiseSheetError(4, {column});
  Column = column;
}

std::u16string TCellAddress::SheetPrefix() const {
  if (Sheet.empty()) return {};
  return QuoteSheetName(Sheet) + FormulaTokenText(18);
}

std::u16string TCellAddress::ToA1Text() const {
  std::u16string r = SheetPrefix();
  // Token 15 goes before each absolute part; column 2 and row 7, both absolute, give the token,
  // "B", the token, "7".
  if (ColumnAbsolute) r += FormulaTokenText(15);
  r += ColumnToLetters(Column);
  if (RowAbsolute) r += FormulaTokenText(15);
  r += IntToText(Row);
  return r;
}

std::u16string TCellAddress::ToR1C1Text(int32_t baseRow, int32_t baseColumn) const {
  // baseRow and baseColumn go straight to R1C1Text as its bases.
  return SheetPrefix() + R1C1Text(Row, Column, baseRow, baseColumn, RowAbsolute, ColumnAbsolute);
}

bool TCellAddress::ParseA1(std::u16string_view cell) {
  // A leading "$" marks the column absolute. Letters are read with allowDollar false, so no "$"
  // may appear inside them.
  ColumnAbsolute = !cell.empty() && cell[0] == u'$';
  int32_t column = 0;
  int p = ParseColumnLetters(cell, ColumnAbsolute ? 1 : 0, false, column);
  if (p < 0) return false;
  // Cannot raise here, because ParseColumnLetters already limited the column to 1..ColumnCount.
  SetColumn(column);
  // A "$" right after the letters marks the row absolute, as in "B$7".
  if (static_cast<size_t>(p) < cell.size() && cell[static_cast<size_t>(p)] == u'$') {
    RowAbsolute = true;
    ++p;
  }
  int32_t row = 0;
  if (ParseRowDigits(cell, p, row) < 0) return false;
  SetRow(row);
  return true;
}

namespace {

// present records whether the letter was seen; value stays -1 and absolute false for an absent
// part.
struct R1C1Part {
  bool present = false;
  bool absolute = false;
  int32_t value = -1;
};

// Reads "R", "R7", "R[-1]" (or the "C" forms) at p. False when a relative
// part lacks its closing bracket.
bool ReadR1C1Part(std::u16string_view text, size_t& p, char16_t letter, int32_t count, int32_t base, R1C1Part& part,
                  std::u16string_view wholeText) {
  // p indexes the cell part. advance raises SheetErr 10 with the whole text once p reaches the
  // formula length limit.
  const size_t maxLength = static_cast<size_t>(SheetConsts::MaxFormulaLength());
  auto advance = [&] {
    ++p;
    if (p >= maxLength) RaiseSheetError(10, {std::u16string(wholeText)});
  };
  // A missing letter is not an error: the part stays absent and the caller decides.
  if (p >= text.size() || CharToUpper(text[p]) != letter) return true;
  part.present = true;
  advance();
  bool absolute = true, negative = false;
  // "[" makes the part relative, and only a relative part may carry "-".
  if (p < text.size() && text[p] == u'[') {
    absolute = false;
    advance();
    if (p < text.size() && text[p] == u'-') {
      negative = true;
      advance();
    }
  }
  int64_t v = 0;
  int digits = 0;
  const int32_t rowCount = SheetConsts::RowCount();
  // Stops reading digits once v passes RowCount, a bound used for columns too; any remaining
  // digits are left as trailing text.
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9' && v <= rowCount) {
    v = v * 10 + (text[p] - u'0');
    ++digits;
    advance();
  }
  if (!absolute) {
    if (p >= text.size() || text[p] != u']') return false;
    advance();
  }
  // No digits ("R" or "R[]") means offset 0, the cell's own row or column: base + 1.
  if (digits == 0) {
    part.absolute = false;
    part.value = base + 1;
    return true;
  }
  part.absolute = absolute;
  // Absolute values are stored exactly as read, without a range check.
  if (absolute) {
    part.value = static_cast<int32_t>(v);
    return true;
  }
  // Relative: base + 1 + offset, then wrapped. With count 1048576 and base 4, "R[-10]" gives r =
  // -5, wrapped to 1048571.
  int64_t r = static_cast<int64_t>(base) + 1 + (negative ? -v : v);
  r = ((r - 1) % count + count) % count + 1;  // wrapped into 1..count
  part.value = static_cast<int32_t>(r);
  return true;
}

}  // namespace

// Starts from a fresh address at row 1, column 1 with the set mark. A failed parse therefore keeps
// no earlier fields and still reports HasValue.
bool TCellAddress::TryParseStyledEx(std::u16string_view text, TReferenceStyle style, int32_t baseRow,
                                    int32_t baseColumn, bool allowTrailing, bool& onlyRow, bool& onlyColumn,
                                    bool& restEmpty) {
  *this = CreateOnSheet(u"", 1, 1, false, false);
  onlyRow = onlyColumn = restEmpty = false;
  std::u16string sheet, cell;
  if (!SplitSheetAndCell(text, sheet, cell)) return false;
  Sheet = std::move(sheet);
  // A1 ignores the bases and allowTrailing; ParseA1 itself rejects any text after the row.
  if (style == TReferenceStyle::A1) return ParseA1(cell);

  size_t p = 0;
  R1C1Part row, column;
  // The bases passed are baseRow - 1 and baseColumn - 1, so a bare "R" resolves to baseRow: with
  // baseRow 5, "R" gives 5 and "R[-1]" gives 4.
  if (!ReadR1C1Part(cell, p, u'R', SheetConsts::RowCount(), baseRow - 1, row, text)) return false;
  if (!ReadR1C1Part(cell, p, u'C', SheetConsts::ColumnCount(), baseColumn - 1, column, text)) return false;
  // At least one of R or C must appear. "R7" alone is a row-only reference with onlyRow set.
  if (!row.present && !column.present) return false;
  onlyRow = !column.present;
  onlyColumn = !row.present;
  Row = row.value;
  Column = column.value;
  RowAbsolute = row.absolute;
  ColumnAbsolute = column.absolute;
  // StrTrim lets blanks follow the reference. Without allowTrailing, any other leftover text makes
  // the parse fail.
  restEmpty = StrTrim(std::u16string_view(cell).substr(p)).empty();
  return allowTrailing || restEmpty;
}

bool TCellAddress::TryParseStyled(std::u16string_view text, TReferenceStyle style, int32_t baseRow,
                                  int32_t baseColumn) {
  bool onlyRow = false, onlyColumn = false, restEmpty = false;
  return TryParseStyledEx(text, style, baseRow, baseColumn, false, onlyRow, onlyColumn, restEmpty);
}

bool TCellAddress::TryParse(std::u16string_view text) { return TryParseStyled(text, TReferenceStyle::A1); }

void TCellAddress::ParseOrRaise(std::u16string_view text) {
  // On failure the address keeps the reset state from TryParseStyledEx before SheetErr 26 is
  // raised.
  if (!TryParse(text)) RaiseSheetError(26, {std::u16string(text)});
}

}  // namespace kestrane
