// The rows of the result grid as plain data: the saved-list file format, the
// sort comparers, and the row operations that need no window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/enumeration.h"
#include "platform/locale_profile.h"

namespace kestrane {

// The six text cells of one grid row.
enum TResultColumn { kColMark = 0, kColId, kColPath, kColSize, kColWriteTime, kColCreateTime };
inline constexpr int kResultColumnCount = 6;
using TResultRow = std::array<std::u16string, kResultColumnCount>;

// The row a run adds for a hit; id is the row number.
TResultRow MakeResultRow(const Tfileinfo& file, int id,
                         const LocaleProfile& profile = CurrentLocaleProfile());

// --- Saved lists ---------------------------------------------------------

struct TSavedList {
  std::u16string SearchText;
  bool UseRegex = false;
  std::vector<TResultRow> Rows;  // mark "False", id = list line number
};

// The file's bytes: UTF-8 without BOM, CR LF line ends, fields with a comma,
// a quote or a line break in CSV quoting; a path that is not UTF-8 in the
// text form of PathToText.
std::string SaveResultListText(const std::u16string& searchText, bool useRegex,
                               const std::vector<TResultRow>& rows);
// Reads a list file's bytes. False with a message when the file is too short
// or its header lines are damaged; result is left untouched then.
bool LoadResultListText(std::string_view bytes, TSavedList& result, std::u16string& message);

// Splits one list record at commas, double quotes grouping (exposed for tests).
std::vector<std::u16string> SplitListFields(std::u16string_view line);
// Quotes a field when it holds a comma, a quote or a line break.
std::u16string QuoteListField(std::u16string_view field);
// "-1", "1", "true" ... read as a Boolean; false when not readable.
bool TryReadBoolean(std::u16string_view text, bool& value);

// The proposed name of a saved list for a search text.
std::u16string ProposedListFileName(std::u16string_view searchText);
// The name with its extension replaced by ".CSV" or ".TXT" (the save
// dialog's file types); a name without extension gets one.
std::u16string ChangeListFileExt(std::u16string_view name, bool csv);

// A grid row as a run candidate: path, size and the two dates. False with the
// offending text when a date cell cannot be read.
bool RowToFileInfo(const TResultRow& row, Tfileinfo& file, std::u16string& badText,
                   const LocaleProfile& profile = CurrentLocaleProfile());

// --- Sorting -------------------------------------------------------------

enum class TSortKind { Text, Integer, Date, Size, Boolean };

// The comparer kind of each grid column.
TSortKind SortKindOfColumn(int column);
// Readings of a cell for the comparers.
int32_t SortIntegerValue(std::u16string_view text);
int64_t SortSizeValue(std::u16string_view text);
bool SortBooleanValue(std::u16string_view text);
double SortDateValue(std::u16string_view text, const LocaleProfile& profile = CurrentLocaleProfile());
// 1, 0 or -1 for ascending order of two cells of one kind.
int CompareCells(TSortKind kind, std::u16string_view a, std::u16string_view b,
                 const LocaleProfile& profile = CurrentLocaleProfile());
// Stable sort of the rows by one column; equal rows keep their order in both
// directions.
void SortResultRows(std::vector<TResultRow>& rows, int column, bool ascending,
                    const LocaleProfile& profile = CurrentLocaleProfile());

// --- Row operations ----------------------------------------------------

// The next row after `current` (-1: from the top) whose path holds text at
// its third character or later, compared with case; -1 when none.
int FindRowByPathText(const std::vector<TResultRow>& rows, int current, std::u16string_view text);

// --- Error messages ----------------------------------------------------

// Kind|Reason|Path: the path is everything after the second "|", so a "|" in
// a file name stays in the path. Missing fields are empty.
struct TMessageFields {
  std::u16string Kind, Reason, Path;
};
TMessageFields SplitResultMessage(std::u16string_view message);

}  // namespace kestrane
