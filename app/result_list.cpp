/*
 * Turns enumerated files into grid rows of six text cells, writes and reads those rows as a list
 * file with a SEARCHTEXT and a USESREGEX header line, and sorts rows by reading each column's
 * cells as text, integer, size, date or Boolean. SaveResultListText writes no mark cell, so
 * LoadResultListText rebuilds each row with mark "False" and its record number as id. Sorting
 * reads each cell's key once into an array, sorts row indexes on those keys, and moves the rows
 * only at the end. The remaining functions serve the window on their own: finding a row by path
 * text and splitting a Kind|Reason|Path message.
 */
#include "app/result_list.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "app/date_text.h"
#include "app/file_size.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

TResultRow MakeResultRow(const Tfileinfo& file, int id, const LocaleProfile& profile) {
  // The cells follow the TResultColumn order; the mark cell starts as the text "False", which
  // SortBooleanValue reads as false.
  return {u"False",
          IntToU16(id),
          file.Path,
          FormatFileSize(file.Size, profile),
          DateTimeToText(file.LastWriteTime, profile),
          DateTimeToText(file.CreationTime, profile)};
}

// --- Saved lists ---------------------------------------------------------

std::u16string QuoteListField(std::u16string_view field) {
  // A field without a comma, quote or line break is written bare; otherwise each quote is doubled
  // inside surrounding quotes, so a"b becomes "a""b".
  if (field.find_first_of(u",\"\r\n") == std::u16string_view::npos) return std::u16string(field);
  std::u16string out = u"\"";
  for (char16_t c : field) {
    if (c == u'"') out.push_back(u'"');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

std::string SaveResultListText(const std::u16string& searchText, bool useRegex,
                               const std::vector<TResultRow>& rows) {
  // The header lines are read as lines: a line break in the text would end it.
  std::u16string header = searchText;
  for (auto& c : header)
    if (c == u'\r' || c == u'\n') c = u' ';
  std::u16string text = u"SEARCHTEXT=" + header + u"\r\n";
  // TryReadBoolean reads these back, taking any nonzero number as true.
  text += useRegex ? u"USESREGEX=-1\r\n" : u"USESREGEX=0\r\n";
  for (const auto& row : rows) {
    // The loop starts at the id column, so the mark cell is never saved and each record holds five
    // fields.
    for (int c = kColId; c < kResultColumnCount; ++c) {
      if (c != kColId) text.push_back(u',');
      // A name that is not UTF-8 is saved in its text form.
      text += QuoteListField(c == kColPath ? PathToText(row[kColPath]) : row[static_cast<size_t>(c)]);
    }
    text += u"\r\n";
  }
  return U16ToUtf8(text);
}

namespace {

// Reads one record from pos: fields split at commas, quoted fields may hold
// commas, quotes ("") and line breaks. pos ends after the record's line end.
std::vector<std::u16string> ReadRecord(std::u16string_view t, size_t& pos) {
  // Starts with one empty field, so an empty line yields a single empty field, which the loader
  // skips as too short.
  std::vector<std::u16string> fields(1);
  bool atFieldStart = true;
  while (pos < t.size()) {
    char16_t c = t[pos];
    if (c == u'\r' || c == u'\n') {
      ++pos;
      // A CR LF pair is one line end; a lone CR or a lone LF also ends the record.
      if (c == u'\r' && pos < t.size() && t[pos] == u'\n') ++pos;
      return fields;
    }
    if (c == u',') {
      fields.emplace_back();
      atFieldStart = true;
      ++pos;
      continue;
    }
    // Only a quote that opens a field starts quoting; a quote later in a field is kept as a
    // character.
    if (c == u'"' && atFieldStart) {
      ++pos;
      while (pos < t.size()) {
        if (t[pos] == u'"') {
          // A doubled quote inside quotes stands for one quote; a single quote closes the quoting,
          // and characters after it up to the next comma join the same field.
          if (pos + 1 < t.size() && t[pos + 1] == u'"') {
            fields.back().push_back(u'"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        fields.back().push_back(t[pos++]);
      }
      atFieldStart = false;
      continue;
    }
    fields.back().push_back(c);
    atFieldStart = false;
    ++pos;
  }
  // The text ended inside the record, with or without an open quote; the fields read so far are
  // returned.
  return fields;
}

std::u16string_view ReadLine(std::u16string_view t, size_t& pos, bool& found) {
  // found is false only when pos is already at the end, so a line break at the very end of the
  // text yields no extra empty line.
  found = pos < t.size();
  size_t start = pos;
  while (pos < t.size() && t[pos] != u'\r' && t[pos] != u'\n') ++pos;
  std::u16string_view line = t.substr(start, pos - start);
  if (pos < t.size()) {
    if (t[pos] == u'\r' && pos + 1 < t.size() && t[pos + 1] == u'\n') ++pos;
    ++pos;
  }
  return line;
}

}  // namespace

std::vector<std::u16string> SplitListFields(std::u16string_view line) {
  size_t pos = 0;
  return ReadRecord(line, pos);
}

bool TryReadBoolean(std::u16string_view text, bool& value) {
  std::u16string t = Trim(text);
  if (SameTextAscii(t, u"true") || SameTextAscii(t, u"yes")) {
    value = true;
    return true;
  }
  if (SameTextAscii(t, u"false") || SameTextAscii(t, u"no")) {
    value = false;
    return true;
  }
  // With at most 18 characters there are at most 18 digits, which keeps n below 10^18 and inside a
  // long long.
  if (t.empty() || t.size() > 18) return false;
  size_t i = (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
  if (i == t.size()) return false;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    n = n * 10 + (t[i] - u'0');
  }
  // Any nonzero number is true, so "-1" from a saved list and "1" both read as true, while "+0"
  // and "-0" read as false.
  value = n != 0;
  return true;
}

bool LoadResultListText(std::string_view bytes, TSavedList& result, std::u16string& message) {
  std::u16string text = DecodeOwnFile(bytes);
  std::u16string_view t = text;
  // The BOM is dropped so that the prefix check finds SEARCHTEXT= at the very start.
  if (!t.empty() && t[0] == u'\uFEFF') t.remove_prefix(1);
  size_t pos = 0;
  bool have1 = false, have2 = false;
  std::u16string_view line1 = ReadLine(t, pos, have1);
  std::u16string_view line2 = ReadLine(t, pos, have2);
  // Both header lines must exist; a text holding only "SEARCHTEXT=x" and a line end has no second
  // line.
  if (!have1 || !have2) {
    message = u"列表文件不完整：缺少SEARCHTEXT或USESREGEX行。";
    return false;
  }
  constexpr std::u16string_view kText = u"SEARCHTEXT=", kRegex = u"USESREGEX=";
  // The prefixes are compared with case.
  if (line1.substr(0, kText.size()) != kText || line2.substr(0, kRegex.size()) != kRegex) {
    message = u"列表文件格式不正确：前两行应为SEARCHTEXT=和USESREGEX=。";
    return false;
  }
  bool useRegex = false;
  if (!TryReadBoolean(line2.substr(kRegex.size()), useRegex)) {
    message = u"列表文件格式不正确：USESREGEX的值不是-1或0。";
    return false;
  }
  // The list is built aside and moved into result only at the end, so every failing return leaves
  // result as it was.
  TSavedList list;
  list.SearchText = std::u16string(line1.substr(kText.size()));
  list.UseRegex = useRegex;
  // lineNumber counts records, not physical lines: a quoted field holding a line break keeps its
  // record whole, and a skipped short record still advances the id.
  int lineNumber = 0;
  while (pos < t.size()) {
    auto fields = ReadRecord(t, pos);
    ++lineNumber;
    size_t n = fields.size();
    // Fewer than five fields cannot hold id, path, size and the two dates; such records, empty
    // lines included, are skipped.
    if (n < 5) continue;
    // Old unquoted lists split a path holding commas: the middle fields are it.
    std::u16string path = fields[1];
    // Field 0 is the saved id, which is replaced, and the last three are size and dates; with
    // seven fields, the path is fields 1 to 3 joined again by commas.
    for (size_t k = 2; k + 3 < n; ++k) path += u"," + fields[k];
    list.Rows.push_back(
        {u"False", IntToU16(lineNumber), PathFromText(path), fields[n - 3], fields[n - 2], fields[n - 1]});
  }
  result = std::move(list);
  return true;
}

std::u16string ProposedListFileName(std::u16string_view searchText) {
  std::u16string name = u"包含";
  // Commas, which separate the search words, become underscores, so "a,b" proposes 包含a_b的文件列表.TXT.
  for (char16_t c : searchText) name.push_back(c == u',' ? u'_' : c);
  // A file name cannot hold a folder separator.
  std::replace(name.begin(), name.end(), u'/', u'_');
  return name + u"的文件列表.TXT";
}

std::u16string ChangeListFileExt(std::u16string_view name, bool csv) {
  // A dot marks the extension only when it comes after the last slash: for "x.d/name" nothing is
  // cut and the result is "x.d/name.TXT".
  size_t slash = name.find_last_of(u'/');
  size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash))
    name = name.substr(0, dot);
  return std::u16string(name) + (csv ? u".CSV" : u".TXT");
}

bool RowToFileInfo(const TResultRow& row, Tfileinfo& file, std::u16string& badText,
                   const LocaleProfile& profile) {
  Tfileinfo f;
  f.Path = row[kColPath];
  // The size cell is read through the profile; only the two date cells can make the row fail.
  f.Size = ParseFileSize(row[kColSize], profile);
  // file is written only after both dates are read, so on failure it keeps its previous value.
  if (!TextToDateTime(row[kColWriteTime], f.LastWriteTime, profile)) {
    badText = row[kColWriteTime];
    return false;
  }
  if (!TextToDateTime(row[kColCreateTime], f.CreationTime, profile)) {
    badText = row[kColCreateTime];
    return false;
  }
  file = std::move(f);
  return true;
}

// --- Sorting -------------------------------------------------------------

TSortKind SortKindOfColumn(int column) {
  switch (column) {
    case kColMark: return TSortKind::Boolean;
    case kColId: return TSortKind::Integer;
    case kColSize: return TSortKind::Size;
    case kColWriteTime:
    case kColCreateTime: return TSortKind::Date;
    default: return TSortKind::Text;
  }
}

int32_t SortIntegerValue(std::u16string_view text) {
  // Cells that are empty, not a plain signed integer, or outside the int32 range all read as this
  // value and so sort together with it.
  constexpr int32_t kNotANumber = -2147483647;
  std::u16string t = Trim(text);
  if (t.empty()) return kNotANumber;
  size_t i = 0;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    negative = t[0] == u'-';
    i = 1;
  }
  if (i == t.size()) return kNotANumber;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return kNotANumber;
    n = n * 10 + (t[i] - u'0');
    // Stopping past 2147483648 keeps n small while still letting "-2147483648" through to the
    // range check after the sign.
    if (n > 2147483648LL) return kNotANumber;
  }
  if (negative) n = -n;
  if (n > 2147483647LL || n < -2147483648LL) return kNotANumber;
  return static_cast<int32_t>(n);
}

int64_t SortSizeValue(std::u16string_view text) {
  constexpr int64_t kMax = INT64_MAX;
  int64_t digits = 0;
  // Every digit of the text is taken in turn, whatever stands between the digits; once the value
  // would overflow, it stays at INT64_MAX.
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') continue;
    digits = digits > (kMax - 9) / 10 ? kMax : digits * 10 + (c - u'0');
  }
  std::u16string upper = AsciiUpperCase(text);
  int64_t factor = 1;
  // The first unit found in KB, MB, GB, TB order sets the factor, and a text without any unit is
  // taken as bytes, so "2 KB" gives 2048.
  if (upper.find(u"KB") != std::u16string::npos) factor = 1024;
  else if (upper.find(u"MB") != std::u16string::npos) factor = 1048576;
  else if (upper.find(u"GB") != std::u16string::npos) factor = 1073741824;
  else if (upper.find(u"TB") != std::u16string::npos) factor = 1099511627776;
  // The product saturates at INT64_MAX instead of overflowing.
  return digits > kMax / factor ? kMax : digits * factor;
}

bool SortBooleanValue(std::u16string_view text) {
  bool v = false;
  return TryReadBoolean(text, v) && v;
}

double SortDateValue(std::u16string_view text, const LocaleProfile& profile) {
  TDateTime v = 0;
  // An unreadable date reads as 0, so all such cells sort together.
  return TextToDateTime(text, v, profile) ? v : 0;
}

namespace {
template <typename T>
int Sign(const T& a, const T& b) {
  // Needs only operator<, so one template serves the int, int64 and double keys.
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

int CompareCells(TSortKind kind, std::u16string_view a, std::u16string_view b,
                 const LocaleProfile& profile) {
  switch (kind) {
    case TSortKind::Text: {
      int r = CompareTextLocale(a, b, false);
      // The locale comparer may return any magnitude; it is folded to -1, 0 or 1.
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case TSortKind::Integer: return Sign(SortIntegerValue(a), SortIntegerValue(b));
    case TSortKind::Date: return Sign(SortDateValue(a, profile), SortDateValue(b, profile));
    case TSortKind::Size: return Sign(SortSizeValue(a), SortSizeValue(b));
    case TSortKind::Boolean:
      return Sign(static_cast<int>(SortBooleanValue(a)), static_cast<int>(SortBooleanValue(b)));
  }
  return 0;
}

void SortResultRows(std::vector<TResultRow>& rows, int column, bool ascending,
                    const LocaleProfile& profile) {
  if (column < 0 || column >= kResultColumnCount || rows.size() < 2) return;
  TSortKind kind = SortKindOfColumn(column);
  size_t col = static_cast<size_t>(column);
  std::vector<size_t> index(rows.size());
  std::iota(index.begin(), index.end(), size_t{0});
  // Each cell is read once; text keeps the locale comparer.
  std::vector<double> keys;
  if (kind != TSortKind::Text) {
    keys.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& cell = rows[i][col];
      switch (kind) {
        case TSortKind::Integer: keys[i] = SortIntegerValue(cell); break;
        case TSortKind::Date: keys[i] = SortDateValue(cell, profile); break;
        // Sizes go into their own int64 array below, since a double cannot hold every int64
        // exactly.
        case TSortKind::Size: keys[i] = 0; break;
        case TSortKind::Boolean: keys[i] = SortBooleanValue(cell) ? 1 : 0; break;
        case TSortKind::Text: break;
      }
    }
  }
  std::vector<int64_t> sizes;
  if (kind == TSortKind::Size) {
    sizes.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) sizes[i] = SortSizeValue(rows[i][col]);
  }
  int dir = ascending ? 1 : -1;
  // stable_sort with r * dir < 0 treats equal cells as unordered in either direction, so equal
  // rows keep their input order both ascending and descending.
  std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
    int r;
    if (kind == TSortKind::Text) r = CompareCells(kind, rows[a][col], rows[b][col], profile);
    else if (kind == TSortKind::Size) r = Sign(sizes[a], sizes[b]);
    else r = Sign(keys[a], keys[b]);
    return r * dir < 0;
  });
  std::vector<TResultRow> sorted;
  sorted.reserve(rows.size());
  // Rows are moved, not copied, in the sorted index order, and the new vector then replaces the
  // old one.
  for (size_t i : index) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// --- Row operations ----------------------------------------------------

int FindRowByPathText(const std::vector<TResultRow>& rows, int current, std::u16string_view text) {
  if (text.empty()) return -1;
  // A current below -1 also starts at row 0; the search never wraps around to rows at or before
  // current.
  for (size_t r = static_cast<size_t>(std::max(current + 1, 0)); r < rows.size(); ++r) {
    const auto& path = rows[r][kColPath];
    // The first two characters of a path are never searched, so a path of two characters or fewer
    // never matches.
    if (path.size() > 2 && path.find(text, 2) != std::u16string::npos) return static_cast<int>(r);
  }
  return -1;
}

// --- Error messages ----------------------------------------------------

TMessageFields SplitResultMessage(std::u16string_view message) {
  TMessageFields f;
  size_t first = message.find(u'|');
  // With no separator, the whole message becomes the kind.
  if (first == std::u16string_view::npos) {
    f.Kind = std::u16string(message);
    return f;
  }
  f.Kind = std::u16string(message.substr(0, first));
  size_t second = message.find(u'|', first + 1);
  if (second == std::u16string_view::npos) {
    f.Reason = std::u16string(message.substr(first + 1));
    return f;
  }
  f.Reason = std::u16string(message.substr(first + 1, second - first - 1));
  f.Path = std::u16string(message.substr(second + 1));
  return f;
}

}  // namespace kestrane
