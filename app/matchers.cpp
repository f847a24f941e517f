/*
 * Builds and runs the text tests of a search: a comma-separated word list or a compiled regular
 * expression. TMatcher::Create fixes the mode and, when case is ignored, upper-cases the words
 * once. It also builds the byte searcher from the same word list. Match then returns Found when
 * any one word occurs in the text or the pattern matches it.
 */
#include "app/matchers.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace kestrane {

std::vector<std::u16string> SplitWords(std::u16string_view text) { return SplitDelimited(text, u','); }

// a,"b,c",,d gives a, then b,c, then an empty word, then d. Empty text gives no words at all.
std::vector<std::u16string> SplitDelimited(std::u16string_view text, char16_t delimiter) {
  std::vector<std::u16string> words;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    std::u16string word;
    if (text[p] == u'"') {
      ++p;
      while (p < n) {
        if (text[p] == u'"') {
          // Inside quotes, a doubled quote stands for one quote character.
          if (p + 1 < n && text[p + 1] == u'"') {
            word.push_back(u'"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        word.push_back(text[p++]);
      }
    } else {
      size_t start = p;
      while (p < n && text[p] != delimiter) ++p;
      word.assign(text.substr(start, p - start));
    }
    words.push_back(std::move(word));
    if (p < n && text[p] == delimiter) {
      ++p;
      // When the delimiter is the last character, an empty last word follows it: "a," gives a and
      // an empty word.
      if (p == n) words.emplace_back();
    }
  }
  return words;
}

RegexOptions RunRegexOptions(bool caseSensitive) {
  RegexOptions o;
  if (caseSensitive) {
    o.NotEmpty = true;
  } else {
    o.Caseless = true;
    o.Multiline = true;
  }
  return o;
}

std::unique_ptr<TMatcher> TMatcher::Create(const std::u16string& searchText, bool useRegex,
                                           bool caseSensitive) {
  std::unique_ptr<TMatcher> m(new TMatcher());
  m->useRegex_ = useRegex;
  m->caseSensitive_ = caseSensitive;
  if (useRegex) {
    m->regex_ = TRegex::Compile(searchText, RunRegexOptions(caseSensitive));
    // A pattern that fails to compile yields no matcher at all, so callers must check for nullptr.
    if (!m->regex_) return nullptr;
  } else {
    for (auto& w : SplitWords(searchText)) {
      if (w.empty()) continue;  // an empty word is never found
      m->words_.push_back(caseSensitive ? w : UpperCase(w));
    }
    m->plainBytes_ = TPlainByteSearch::Create(m->words_, caseSensitive);
  }
  return m;
}

namespace {

bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view upperWord) {
  // upperWord is never empty here, because Create drops empty words, so reading upperWord[0] stays
  // in range.
  const size_t m = upperWord.size();
  if (m > text.size()) return false;
  const char16_t* upper = UpperTable();
  const char16_t* t = text.data();
  const char16_t first = upperWord[0];
  const size_t last = text.size() - m;
  // Every start position up to text.size() - m is tried. Each text code unit is mapped through
  // UpperTable and compared with the already upper-cased word.
  for (size_t i = 0; i <= last; ++i) {
    if (upper[t[i]] != first) continue;
    size_t k = 1;
    while (k < m && upper[t[i + k]] == upperWord[k]) ++k;
    if (k == m) return true;
  }
  return false;
}

}  // namespace

MatchOutcome TMatcher::Match(std::u16string_view text, const CancelToken& cancel) const {
  if (useRegex_) {
    RegexMatch match;
    // Any result other than Match or LimitExceeded, a cancelled search included, counts as
    // NotFound.
    switch (regex_->FindCancellable(text, 0, match, cancel)) {
      case RegexResult::Match: return MatchOutcome::Found;
      case RegexResult::LimitExceeded: return MatchOutcome::LimitExceeded;
      default: return MatchOutcome::NotFound;
    }
  }
  // The words are alternatives, and the first one present gives Found. With no words, every text
  // is NotFound.
  if (text.empty()) return MatchOutcome::NotFound;
  for (const auto& w : words_) {
    bool found;
    if (caseSensitive_) {
      found = text.find(w) != std::u16string_view::npos;
    } else {
      found = ContainsIgnoreCase(text, w);
    }
    if (found) return MatchOutcome::Found;
  }
  return MatchOutcome::NotFound;
}

bool MatchWords(std::u16string_view text, const std::u16string& searchText, bool caseSensitive) {
  auto m = TMatcher::Create(searchText, false, caseSensitive);
  return m && m->Match(text) == MatchOutcome::Found;
}

bool MatchRegex(std::u16string_view text, const std::u16string& pattern, bool caseSensitive) {
  auto m = TMatcher::Create(pattern, true, caseSensitive);
  return m && m->Match(text) == MatchOutcome::Found;
}

bool IsValidRegex(const std::u16string& pattern) {
  auto re = TRegex::Compile(pattern, RegexOptions{});
  if (!re) return false;
  RegexMatch m;
  // A pattern is valid only when this trial match ends in Match or NoMatch, so a pattern that
  // compiles but gives any other result on the sample is rejected.
  RegexResult r = re->Find(u"aaaaaaaaaa", 0, m);
  return r == RegexResult::Match || r == RegexResult::NoMatch;
}

}  // namespace kestrane
