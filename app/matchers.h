// The two tests of a text: a comma-separated word list or a regular
// expression. A matcher is built once per run and shared by its workers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plain_byte_search.h"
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
  MatchOutcome Match(std::u16string_view text) const { return Match(text, CancelToken{}); }
  // The same, a pattern looking at the token every window of text; a
  // cancelled match is NotFound.
  MatchOutcome Match(std::u16string_view text, const CancelToken& cancel) const;

  // A plain-text file's bytes tested without decoding them, when that gives
  // exactly the answer Match would give on the decoded text. Empty when it
  // cannot tell; the caller then decodes the file.
  std::optional<bool> MatchPlainBytes(std::string_view bytes) const {
    return plainBytes_ ? plainBytes_->Match(bytes) : std::nullopt;
  }
  // The same, reading the file in pieces and stopping at the first hit.
  std::optional<bool> MatchPlainFile(std::u16string_view path, uint64_t maxBytes,
                                     const CancelToken& cancel) const {
    return plainBytes_ ? plainBytes_->MatchFile(path, maxBytes, cancel) : std::nullopt;
  }
  bool CanMatchPlainBytes() const { return plainBytes_ != nullptr; }

 private:
  bool useRegex_ = false;
  bool caseSensitive_ = false;
  std::vector<std::u16string> words_;  // upper-cased when the case is ignored
  std::unique_ptr<TPlainByteSearch> plainBytes_;  // word lists only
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
