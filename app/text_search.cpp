/*
 * Searches a preview buffer for a string forwards or backwards, with optional case folding through
 * UpperTable and a whole-word test. It counts overlapping hits by repeated forward searches and
 * adds entries to a history list.
 */
#include "app/text_search.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "platform/text.h"

namespace kestrane {

namespace {

bool IsWordChar(char16_t c) {
  // UTF-16 surrogates count as word characters, so a match next to a character outside the BMP is
  // not a whole word.
  return c == u'_' || u_isalnum(c) || (c >= 0xD800 && c <= 0xDFFF);
}

bool MatchesAt(std::u16string_view buffer, size_t at, std::u16string_view what, bool matchCase) {
  if (matchCase) return buffer.compare(at, what.size(), what) == 0;
  const char16_t* upper = UpperTable();
  for (size_t k = 0; k < what.size(); ++k)
    if (upper[buffer[at + k]] != upper[what[k]]) return false;
  return true;
}

bool WholeWordAt(std::u16string_view buffer, size_t at, size_t len) {
  bool before = at == 0 || !IsWordChar(buffer[at - 1]);
  bool after = at + len >= buffer.size() || !IsWordChar(buffer[at + len]);
  return before && after;
}

}  // namespace

size_t SearchBuf(std::u16string_view buffer, size_t start, size_t selLength,
                 std::u16string_view what, const TSearchBufOptions& options) {
  const size_t m = what.size();
  // An empty pattern, or one longer than the buffer, never matches; otherwise last is the final
  // index where a match can start.
  if (m == 0 || m > buffer.size()) return std::u16string_view::npos;
  const size_t last = buffer.size() - m;
  auto hit = [&](size_t i) {
    return MatchesAt(buffer, i, what, options.MatchCase) &&
           (!options.WholeWord || WholeWordAt(buffer, i, m));
  };
  if (options.Down) {
    for (size_t i = std::min(start + selLength, buffer.size()); i <= last; ++i)
      if (hit(i)) return i;
  } else {
    size_t from = std::min(start, buffer.size());
    if (from == 0) return std::u16string_view::npos;
    // Starts at the last start index below from that still fits: for "bc" in "abcabc" with start
    // 4, i runs 3, 2, 1 and the search returns 1.
    for (size_t i = std::min(from - 1, last) + 1; i-- > 0;)
      if (hit(i)) return i;
  }
  return std::u16string_view::npos;
}

int CountOccurrences(std::u16string_view buffer, std::u16string_view what, bool matchCase) {
  if (what.empty()) return 0;
  int count = 0;
  TSearchBufOptions o;
  o.MatchCase = matchCase;
  for (size_t p = SearchBuf(buffer, 0, 0, what, o); p != std::u16string_view::npos;
       p = SearchBuf(buffer, p + 1, 0, what, o))
    ++count;
  return count;
}

int AddHistoryItem(std::vector<std::u16string>* items, const std::u16string& text, int mode,
                   bool removeDuplicate) {
  if (!items) return 0;
  if (removeDuplicate) {
    auto it = std::find(items->begin(), items->end(), text);
    if (it != items->end()) items->erase(it);
  }
  if (mode == 0) {
    items->insert(items->begin(), text);
    return 0;
  }
  if (mode == 1) {
    items->push_back(text);
    // This is the appended entry's index, counted after any duplicate was removed.
    return static_cast<int>(items->size()) - 1;
  }
  return 0;
}

}  // namespace kestrane
