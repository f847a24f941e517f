/*
 * Finds occurrences in a text, either of each word of a search text or of a regular expression,
 * and splits a text into lines that all end in CR LF. Both finders fill a TPreviewMatches:
 * Positions in text order, each holding an offset, a length and the matched text, and Rows
 * counting occurrences per word or per distinct regex value. TMatchNavigator::Reset takes such a
 * result and builds index tables that the stepping and row-click methods read, so it must run
 * before any of them. The long loops look at the cancel token every kCancelStride units and give
 * up with an empty result once it is set.
 */
#include "app/preview_matches.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "app/matchers.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Units of text between two looks at a cancel token.
constexpr size_t kCancelStride = size_t{1} << 20;

// Occurrence offsets are ints: a text beyond their range is searched only as far as they reach.
std::u16string_view Reachable(std::u16string_view text) {
  // Cutting at INT_MAX keeps every static_cast<int> of an offset or length below in range.
  return text.substr(0, std::min<size_t>(text.size(), INT_MAX));
}

}  // namespace

std::u16string TPreviewMatches::CountHeader() const {
  return u"数量(" + IntToU16(Total()) + u")";
}

// Occurrences do not overlap: after a hit at p the search resumes at p plus the word's length, so
// "AA" in "AAAA" counts 2. Every word from SplitWords gets a row, and an empty word keeps a count
// of 0.
TPreviewMatches FindWordMatches(const std::u16string& searchText, std::u16string_view text,
                                bool caseSensitive, const CancelToken& cancel) {
  TPreviewMatches m;
  text = Reachable(text);
  std::u16string upperText;
  std::u16string_view hay = text;
  if (!caseSensitive) {
    // Case maps unit by unit, so a piece at a time maps the same.
    upperText.reserve(text.size());
    for (size_t at = 0; at < text.size(); at += kCancelStride) {
      if (cancel.IsCancelled()) return {};
      upperText += UpperCase(text.substr(at, kCancelStride));
    }
    hay = upperText;
  }
  for (const auto& raw : SplitWords(searchText)) {
    std::u16string word = caseSensitive ? raw : UpperCase(raw);
    // The next occurrence from p on, looked for a stride of starts at a time.
    auto findFrom = [&](size_t p) {
      for (; p < hay.size(); p += kCancelStride) {
        if (cancel.IsCancelled()) return std::u16string_view::npos;
        // The view is cut so that only starts before p + kCancelStride can match: for a 3-unit
        // word and p = 0 the window is 1048578 units, whose last possible start is 1048575, and
        // the next pass begins at 1048576.
        const size_t at = hay.substr(0, p + kCancelStride + word.size() - 1).find(word, p);
        if (at != std::u16string_view::npos) return at;
      }
      return std::u16string_view::npos;
    };
    int count = 0;
    if (!word.empty()) {
      for (size_t p = findFrom(0); p != std::u16string_view::npos; p = findFrom(p + word.size())) {
        m.Positions.push_back(TsearchPos{static_cast<int>(p), static_cast<int>(word.size()), word});
        ++count;
      }
    }
    // A cancel inside findFrom ends it like a miss, so it is caught here and the partial result is
    // dropped.
    if (cancel.IsCancelled()) return {};
    m.Rows.push_back(TCountRow{word, count, 0});
  }
  // One word's occurrences come in order already.
  const auto byPos = [](const TsearchPos& a, const TsearchPos& b) { return a.Pos < b.Pos; };
  // With several words the lists interleave, so they are sorted by offset; the stable sort keeps
  // equal offsets in word order.
  if (!std::is_sorted(m.Positions.begin(), m.Positions.end(), byPos))
    std::stable_sort(m.Positions.begin(), m.Positions.end(), byPos);
  return m;
}

bool FindRegexMatches(const std::u16string& pattern, std::u16string_view text,
                      bool caseSensitive, TPreviewMatches& out, const CancelToken& cancel) {
  out = TPreviewMatches{};
  text = Reachable(text);
  RegexOptions options;
  options.Multiline = true;
  options.Caseless = !caseSensitive;
  auto re = TRegex::Compile(pattern, options);
  if (!re) return false;
  // Rows are keyed by the exact matched text, in order of first appearance; a caseless pattern
  // that matches "ab" and "AB" gives two rows.
  std::unordered_map<std::u16string, size_t, TKeyedTextHash> rowOf;
  size_t lastRow = 0;
  size_t start = 0;
  RegexScan scan;  // what the searches have read of the text, for the next
  while (start <= text.size()) {
    RegexMatch match;
    // A search that finds nothing for long still looks at the token.
    RegexResult r = re->FindCancellable(text, start, match, cancel, TRegex::kWindowUnits, &scan);
    if (r == RegexResult::NoMatch) break;
    // Any other result, or a cancel noticed after a match, leaves out empty and returns false, as
    // does a pattern that fails to compile.
    if (r != RegexResult::Match || cancel.IsCancelled()) {
      out = TPreviewMatches{};
      return false;
    }
    std::u16string value(text.substr(match.Start, match.Length));
    // A value like the one before needs no look-up.
    size_t row;
    if (!out.Positions.empty() && value == out.Positions.back().Text) {
      row = lastRow;
    } else {
      auto [it, added] = rowOf.emplace(value, out.Rows.size());
      if (added) out.Rows.push_back(TCountRow{value, 0, 0});
      row = it->second;
    }
    lastRow = row;
    ++out.Rows[row].Count;
    out.Positions.push_back(
        TsearchPos{static_cast<int>(match.Start), static_cast<int>(match.Length), std::move(value)});
    // An empty match moves on one character, so the walk always ends; a CR
    // LF is one place (^ and $ would match again between its halves), and so
    // is a pair.
    start = match.Start + std::max<size_t>(match.Length, 1);
    // An empty match at a CR followed by LF moves start past both halves, from 10 to 12 for a CR
    // at 10.
    if (match.Length == 0 && start < text.size()) {
      const char16_t a = text[match.Start], b = text[start];
      if ((a == u'\r' && b == u'\n') || ((a & 0xFC00) == 0xD800 && (b & 0xFC00) == 0xDC00)) ++start;
    }
  }
  return true;
}

TPreviewText SplitPreviewText(std::u16string_view text, const CancelToken& cancel) {
  TPreviewText out;
  // Each line gains a CR LF where its own break was a single unit or missing, hence the margin
  // beyond the text's size.
  out.Text.reserve(text.size() + text.size() / 32 + 2);
  SplitPreviewLines(text, 0, INT_MAX, out, cancel);
  if (cancel.IsCancelled()) return {};
  return out;
}

// Copies lines from source, starting at from, until out holds lineCount lines or the source ends.
// Returns where a later call should resume, never past source's size; after a cancel, it returns
// the place reached.
size_t SplitPreviewLines(std::u16string_view source, size_t from, int lineCount, TPreviewText& out,
                         const CancelToken& cancel) {
  size_t i = from;
  const size_t n = source.size();
  size_t nextCheck = i;
  while (i < n && out.LineCount() < lineCount) {
    if (i >= nextCheck) {
      if (cancel.IsCancelled()) return i;
      nextCheck = i + kCancelStride;
    }
    size_t j = i;
    while (j < n && source[j] != u'\r' && source[j] != u'\n') ++j;
    out.Text.append(source.substr(i, j - i));
    out.Text.append(u"\r\n");
    out.LineStarts.push_back(out.Text.size());
    // A CR LF is one break, and a lone CR or LF is one too, so "a\r\rb" yields "a", an empty line
    // and "b"; a final break adds no empty line.
    if (j < n && source[j] == u'\r' && j + 1 < n && source[j + 1] == u'\n') ++j;
    i = j + 1;
  }
  return std::min(i, n);
}

// The other methods index the tables built here by match index, so Reset must come first.
void TMatchNavigator::Reset(TPreviewMatches matches, bool caseSensitive) {
  matches_ = std::move(matches);
  caseSensitive_ = caseSensitive;
  current_ = -1;
  keyIds_.clear();
  keyPositions_.clear();
  groupRows_.clear();
  const size_t n = matches_.Positions.size();
  // Fresh tables: a smaller text does not keep a larger one's room.
  ordinal_ = std::vector<int>(n, 0);
  textGroup_ = std::vector<int>(n, -1);
  std::unordered_map<std::u16string, int, TKeyedTextHash> groupOf;
  // Rows with exactly equal text share one group; textGroup_ maps each match to the group whose
  // text equals its own, or to -1.
  for (size_t r = 0; r < matches_.Rows.size(); ++r) {
    auto [it, added] = groupOf.emplace(matches_.Rows[r].Text, static_cast<int>(groupRows_.size()));
    if (added) groupRows_.emplace_back();
    groupRows_[static_cast<size_t>(it->second)].push_back(static_cast<int>(r));
  }
  std::unordered_map<std::u16string, int, TKeyedTextHash> keyOfText;  // case mapping once per distinct value
  int key = -1;
  for (size_t i = 0; i < n; ++i) {
    const std::u16string& text = matches_.Positions[i].Text;
    // An occurrence of the same text as the one before needs no look-up.
    if (i == 0 || text != matches_.Positions[i - 1].Text) {
      auto known = keyOfText.find(text);
      if (known == keyOfText.end()) {
        // Texts that are equal under Key share one keyPositions_ list, so with case ignored "ab"
        // and "AB" are counted together; ordinal_[i] is i's 1-based rank in its list.
        auto [it, added] = keyIds_.emplace(Key(text), static_cast<int>(keyPositions_.size()));
        if (added) keyPositions_.emplace_back();
        known = keyOfText.emplace(text, it->second).first;
      }
      key = known->second;
      auto g = groupOf.find(text);
      textGroup_[i] = g != groupOf.end() ? g->second : -1;
    } else {
      textGroup_[i] = textGroup_[i - 1];
    }
    auto& list = keyPositions_[static_cast<size_t>(key)];
    list.push_back(static_cast<int>(i));
    ordinal_[i] = static_cast<int>(list.size());
  }
}

std::u16string TMatchNavigator::Key(const std::u16string& text) const {
  return caseSensitive_ ? text : UpperCase(text);
}

// index must lie in 0..Total()-1. Each row whose text equals the match's text shows the match's
// ordinal as its Current.
int TMatchNavigator::Select(int index) {
  current_ = index;
  const size_t i = static_cast<size_t>(index);
  if (textGroup_[i] >= 0)
    for (int r : groupRows_[static_cast<size_t>(textGroup_[i])])
      matches_.Rows[static_cast<size_t>(r)].Current = ordinal_[i];
  return index;
}

int TMatchNavigator::Next() {
  if (matches_.Positions.empty()) return -1;
  int i = current_ + 1;
  if (i >= matches_.Total()) i = 0;
  return Select(i);
}

int TMatchNavigator::Prev() {
  if (matches_.Positions.empty()) return -1;
  // With nothing selected (current_ is -1), Prev goes to the last match and Next to the first;
  // with 5 matches, Next from 4 wraps to 0.
  int i = current_ <= 0 ? matches_.Total() - 1 : current_ - 1;
  return Select(i);
}

// Selects the first match that starts strictly after caret, and PrevFrom the last that starts
// strictly before it; with none, -1 and the selection unchanged. Both depend on Positions being
// sorted by Pos, as the finders leave them.
int TMatchNavigator::NextFrom(int caret) {
  const auto& p = matches_.Positions;
  auto it = std::upper_bound(p.begin(), p.end(), caret,
                             [](int c, const TsearchPos& e) { return c < e.Pos; });
  return it == p.end() ? -1 : Select(static_cast<int>(it - p.begin()));
}

int TMatchNavigator::PrevFrom(int caret) {
  const auto& p = matches_.Positions;
  auto it = std::lower_bound(p.begin(), p.end(), caret,
                             [](const TsearchPos& e, int c) { return e.Pos < c; });
  return it == p.begin() ? -1 : Select(static_cast<int>(it - p.begin()) - 1);
}

// Column 2 steps to the row's next occurrence and wraps, so Count 3 with Current 3 gives k = 1;
// any other column selects the first. Occurrences come from the key's list, so with case ignored
// they include other case forms.
int TMatchNavigator::CountRowDoubleClick(int row, int column) {
  if (row < 0 || row >= static_cast<int>(matches_.Rows.size())) return -1;
  TCountRow& r = matches_.Rows[static_cast<size_t>(row)];
  if (r.Count == 0) return -1;
  auto key = keyIds_.find(Key(r.Text));
  if (key == keyIds_.end()) return -1;
  const auto& list = keyPositions_[static_cast<size_t>(key->second)];
  int k = 1;
  if (column == 2) {
    k = r.Current + 1;
    if (k > r.Count) k = 1;
  }
  if (k > static_cast<int>(list.size())) return -1;
  const int target = Select(list[static_cast<size_t>(k - 1)]);
  // Set after Select, which may already have written a match ordinal into this row.
  r.Current = k;
  return target;
}

const std::vector<int>& TMatchNavigator::RowsOfMatch(int index) const {
  static const std::vector<int> kNone;
  if (index < 0 || index >= matches_.Total() || textGroup_[static_cast<size_t>(index)] < 0) return kNone;
  return groupRows_[static_cast<size_t>(textGroup_[static_cast<size_t>(index)])];
}

std::u16string TMatchNavigator::CounterText() const {
  if (matches_.Positions.empty()) return u"0/0";
  // Before any selection current_ is -1, so the counter reads 0/N.
  return IntToU16(current_ + 1) + u"/" + IntToU16(matches_.Total());
}

}  // namespace kestrane
