#include "app/preview_matches.h"

#include <algorithm>
#include <unordered_map>

#include "app/matchers.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace kestrane {

std::u16string TPreviewMatches::CountHeader() const {
  return u"数量(" + IntToU16(Total()) + u")";
}

TPreviewMatches FindWordMatches(const std::u16string& searchText, std::u16string_view text,
                                bool caseSensitive) {
  TPreviewMatches m;
  std::u16string upperText;
  std::u16string_view hay = text;
  if (!caseSensitive) {
    upperText = UpperCase(text);
    hay = upperText;
  }
  for (const auto& raw : SplitWords(searchText)) {
    std::u16string word = caseSensitive ? raw : UpperCase(raw);
    int count = 0;
    if (!word.empty()) {
      for (size_t p = hay.find(word); p != std::u16string_view::npos;
           p = hay.find(word, p + word.size())) {
        m.Positions.push_back(TsearchPos{static_cast<int>(p), static_cast<int>(word.size()), word});
        ++count;
      }
    }
    m.Rows.push_back(TCountRow{word, count, 0});
  }
  std::stable_sort(m.Positions.begin(), m.Positions.end(),
                   [](const TsearchPos& a, const TsearchPos& b) { return a.Pos < b.Pos; });
  return m;
}

bool FindRegexMatches(const std::u16string& pattern, std::u16string_view text,
                      bool caseSensitive, TPreviewMatches& out) {
  out = TPreviewMatches{};
  RegexOptions options;
  options.Multiline = true;
  options.Caseless = !caseSensitive;
  auto re = TRegex::Compile(pattern, options);
  if (!re) return false;
  std::unordered_map<std::u16string, size_t> rowOf;
  size_t start = 0;
  while (start <= text.size()) {
    RegexMatch match;
    RegexResult r = re->Find(text, start, match);
    if (r == RegexResult::NoMatch) break;
    if (r != RegexResult::Match) {
      out = TPreviewMatches{};
      return false;
    }
    std::u16string value(text.substr(match.Start, match.Length));
    auto [it, added] = rowOf.emplace(value, out.Rows.size());
    if (added) out.Rows.push_back(TCountRow{value, 0, 0});
    ++out.Rows[it->second].Count;
    out.Positions.push_back(
        TsearchPos{static_cast<int>(match.Start), static_cast<int>(match.Length), std::move(value)});
    // An empty match moves on one character, so the walk always ends.
    start = match.Start + std::max<size_t>(match.Length, 1);
  }
  return true;
}

void TMatchNavigator::Reset(TPreviewMatches matches, bool caseSensitive) {
  matches_ = std::move(matches);
  caseSensitive_ = caseSensitive;
  current_ = -1;
}

std::u16string TMatchNavigator::Key(const std::u16string& text) const {
  return caseSensitive_ ? text : UpperCase(text);
}

int TMatchNavigator::Select(int index) {
  current_ = index;
  const std::u16string w = Key(matches_.Positions[index].Text);
  int k = 0;
  for (int i = 0; i <= index; ++i)
    if (Key(matches_.Positions[i].Text) == w) ++k;
  for (auto& row : matches_.Rows)
    if (row.Text == matches_.Positions[index].Text) row.Current = k;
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
  int i = current_ <= 0 ? matches_.Total() - 1 : current_ - 1;
  return Select(i);
}

int TMatchNavigator::NextFrom(int caret) {
  for (int i = 0; i < matches_.Total(); ++i)
    if (matches_.Positions[i].Pos > caret) return Select(i);
  return -1;
}

int TMatchNavigator::PrevFrom(int caret) {
  for (int i = matches_.Total() - 1; i >= 0; --i)
    if (matches_.Positions[i].Pos < caret) return Select(i);
  return -1;
}

int TMatchNavigator::CountRowDoubleClick(int row, int column) {
  if (row < 0 || row >= static_cast<int>(matches_.Rows.size())) return -1;
  TCountRow& r = matches_.Rows[row];
  if (r.Count == 0) return -1;
  const std::u16string w = Key(r.Text);
  int k = 1;
  if (column == 2) {
    k = r.Current + 1;
    if (k > r.Count) k = 1;
  }
  int seen = 0;
  for (int i = 0; i < matches_.Total(); ++i) {
    if (Key(matches_.Positions[i].Text) != w) continue;
    if (++seen == k) {
      int target = Select(i);
      r.Current = k;
      return target;
    }
  }
  return -1;
}

std::u16string TMatchNavigator::CounterText() const {
  if (matches_.Positions.empty()) return u"0/0";
  return IntToU16(current_ + 1) + u"/" + IntToU16(matches_.Total());
}

}  // namespace kestrane
