// The two tests of a text: a comma-separated word list or a regular
// expression. A matcher is built once per run and shared by its workers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/regex.h"

namespace kestrane {

// Splits at "," with strict delimiting: words are not trimmed, a quoted word
// may hold commas, consecutive commas give an empty word.
std::vector<std::u16string> SplitWords(std::u16string_view text);
// The same strict splitting at any delimiter.
std::vector<std::u16string> SplitDelimited(std::u16string_view text, char16_t delimiter);

enum class MatchOutcome { Found, NotFound, LimitExceeded };

class TMatcher {
 public:
  // Returns nullptr when the pattern of a regex matcher does not compile.
  static std::unique_ptr<TMatcher> Create(const std::u16string& searchText, bool useRegex,
                                          bool caseSensitive);
  MatchOutcome Match(std::u16string_view text) const;

  // Plain-text bytes tested without decoding them, when that gives exactly
  // the answer Match would give on the decoded text: ASCII words over a
  // file that decodes as UTF-8. Empty when it cannot tell; the caller then
  // decodes the file.
  std::optional<bool> MatchPlainBytes(std::string_view bytes) const;
  bool CanMatchPlainBytes() const { return asciiWords_; }

 private:
  bool useRegex_ = false;
  bool caseSensitive_ = false;
  bool asciiWords_ = false;  // every word ASCII without CR or LF
  bool foldsFromNonAscii_ = false;  // a word holds I or S, which ı and ſ fold to
  std::vector<std::u16string> words_;  // upper-cased when the case is ignored
  std::vector<std::string> byteWords_;  // the words as bytes (upper-cased likewise)
  std::unique_ptr<TRegex> regex_;
};

// One-shot forms of the two matchers.
bool MatchWords(std::u16string_view text, const std::u16string& searchText, bool caseSensitive);
bool MatchRegex(std::u16string_view text, const std::u16string& pattern, bool caseSensitive);

// Regex options for a run: case-sensitive means "not empty" and single-line;
// case-ignoring means caseless and multi-line.
RegexOptions RunRegexOptions(bool caseSensitive);

// Compiles the pattern and matches it once against "aaaaaaaaaa".
bool IsValidRegex(const std::u16string& pattern);

}  // namespace kestrane
