// The occurrences of a run's words or pattern in a previewed text, the
// count table beside the preview, and stepping from one occurrence to the
// next. Plain data: the window applies the results to its controls.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/sync.h"

namespace kestrane {

struct TsearchPos {
  int Pos = 0;  // offset in the text whose lines all end in CR LF
  int Len = 0;
  std::u16string Text;  // the word (upper-cased when case is ignored) or the matched value
};

struct TCountRow {
  std::u16string Text;
  int Count = 0;
  int Current = 0;  // ordinal of the last visited occurrence of this row
};

struct TPreviewMatches {
  std::vector<TsearchPos> Positions;  // ascending Pos
  std::vector<TCountRow> Rows;
  int Total() const { return static_cast<int>(Positions.size()); }
  // "数量(N)", the header of the count column.
  std::u16string CountHeader() const;
};

// A cancelled search (the token is looked at every MiB of text, words or
// pattern, and between pattern matches) gives no matches.
// Words split at "," (quotes group); occurrences of one word do not overlap.
TPreviewMatches FindWordMatches(const std::u16string& searchText, std::u16string_view text,
                                bool caseSensitive, const CancelToken& cancel = {});
// Every match of the pattern (multi-line; caseless when the case is
// ignored); an empty match moves on by one character (a CR LF counts as
// one). Returns false (and no matches) when the pattern does not compile or
// a match hits the limit.
bool FindRegexMatches(const std::u16string& pattern, std::u16string_view text,
                      bool caseSensitive, TPreviewMatches& out, const CancelToken& cancel = {});

// A previewed text split into lines (CR LF, CR or LF; a final break adds no
// empty line) and joined again with CR LF after every line, the counting of
// the text view.
struct TPreviewText {
  std::u16string Text;
  std::vector<size_t> LineStarts{0};  // one more entry than there are lines
  int LineCount() const { return static_cast<int>(LineStarts.size()) - 1; }
  std::u16string_view Line(int index) const {
    const size_t a = LineStarts[static_cast<size_t>(index)];
    return std::u16string_view(Text).substr(a, LineStarts[static_cast<size_t>(index) + 1] - a - 2);
  }
};
// A cancelled split (the token is looked at every MiB) gives an empty text.
TPreviewText SplitPreviewText(std::u16string_view text, const CancelToken& cancel = {});
// Splits on from offset `from` of the source until out holds `lineCount`
// lines or the source ends; returns the offset of the first line not split.
// Split in parts, a text gives what SplitPreviewText gives. A cancel stops it
// early, leaving out part-split.
size_t SplitPreviewLines(std::u16string_view source, size_t from, int lineCount, TPreviewText& out,
                         const CancelToken& cancel = {});

// Stepping through the occurrences. Each step names the occurrence to
// select; the window loads lines until it starts inside the loaded text.
class TMatchNavigator {
 public:
  void Reset(TPreviewMatches matches, bool caseSensitive);
  const TPreviewMatches& Matches() const { return matches_; }
  int CurrentMatch() const { return current_; }

  // "下一个": the next occurrence, wrapping; -1 when there is none.
  int Next();
  // "上一个": the previous occurrence, wrapping (the last when none is current).
  int Prev();
  // "当前位置的下一个"/"当前位置的上一个": relative to the caret offset; -1 when
  // there is none (no wrap).
  int NextFrom(int caret);
  int PrevFrom(int caret);
  // Double click in the count table: column 2 cycles through the row's
  // occurrences, columns 0 and 1 go to its first. -1 when the row counts 0.
  int CountRowDoubleClick(int row, int column);

  // The count rows whose ordinal the last step to this occurrence set.
  const std::vector<int>& RowsOfMatch(int index) const;

  // "i/N" (or "0/N" before the first step; "0/0" without occurrences).
  std::u16string CounterText() const;

 private:
  int Select(int index);  // sets current and the rows' ordinals
  std::u16string Key(const std::u16string& text) const;

  TPreviewMatches matches_;
  bool caseSensitive_ = false;
  int current_ = -1;
  // Built once per text so that a step costs no walk over all occurrences.
  std::unordered_map<std::u16string, int, TKeyedTextHash> keyIds_;
  std::vector<std::vector<int>> keyPositions_;  // per key: occurrence indexes in order
  std::vector<int> ordinal_;                    // per occurrence: 1-based rank within its key
  std::vector<int> textGroup_;                  // per occurrence: index into groupRows_
  std::vector<std::vector<int>> groupRows_;     // rows whose text equals the occurrence's exactly
};

}  // namespace kestrane
