// Finding text inside the preview: the find dialog's buffer search, its
// count, and its history list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct TSearchBufOptions {
  bool Down = true;
  bool MatchCase = false;
  bool WholeWord = false;
};

// Downwards from start + selLength, upwards backwards from start (an
// occurrence must begin before start). npos when not found.
size_t SearchBuf(std::u16string_view buffer, size_t start, size_t selLength,
                 std::u16string_view what, const TSearchBufOptions& options);

// Occurrences may overlap ("aa" in "aaa" counts 2); whole word is not applied.
int CountOccurrences(std::u16string_view buffer, std::u16string_view what, bool matchCase);

// Mode 0 inserts at the front, 1 appends, other modes add nothing; with
// removeDuplicate an existing equal entry is removed first. Returns the index.
int AddHistoryItem(std::vector<std::u16string>* items, const std::u16string& text, int mode,
                   bool removeDuplicate);

}  // namespace kestrane
