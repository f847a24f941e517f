#include "app/matchers.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace kestrane {

std::vector<std::u16string> SplitWords(std::u16string_view text) { return SplitDelimited(text, u','); }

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
    if (!m->regex_) return nullptr;
  } else {
    for (auto& w : SplitWords(searchText)) {
      if (w.empty()) continue;  // an empty word is never found
      m->words_.push_back(caseSensitive ? w : UpperCase(w));
    }
    m->asciiWords_ = !m->words_.empty();
    for (const auto& w : m->words_) {
      std::string bytes;
      for (char16_t c : w) {
        if (c >= 0x80 || c == u'\r' || c == u'\n' || c == 0) m->asciiWords_ = false;
        if (c == u'I' || c == u'S') m->foldsFromNonAscii_ = true;
        bytes.push_back(static_cast<char>(c));
      }
      m->byteWords_.push_back(std::move(bytes));
    }
  }
  return m;
}

namespace {

bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view upperWord) {
  const size_t m = upperWord.size();
  if (m > text.size()) return false;
  const char16_t* upper = UpperTable();
  const char16_t* t = text.data();
  const char16_t first = upperWord[0];
  const size_t last = text.size() - m;
  for (size_t i = 0; i <= last; ++i) {
    if (upper[t[i]] != first) continue;
    size_t k = 1;
    while (k < m && upper[t[i + k]] == upperWord[k]) ++k;
    if (k == m) return true;
  }
  return false;
}

}  // namespace

MatchOutcome TMatcher::Match(std::u16string_view text) const {
  if (useRegex_) {
    RegexMatch match;
    switch (regex_->Find(text, 0, match)) {
      case RegexResult::Match: return MatchOutcome::Found;
      case RegexResult::LimitExceeded: return MatchOutcome::LimitExceeded;
      default: return MatchOutcome::NotFound;
    }
  }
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

namespace {

constexpr size_t kUtf8SampleBytes = 524288;

bool ContainsAsciiFolded(std::string_view bytes, std::string_view upperWord) {
  const size_t m = upperWord.size();
  if (m > bytes.size()) return false;
  const unsigned char first = static_cast<unsigned char>(upperWord[0]);
  const bool letter = first >= 'A' && first <= 'Z';
  const char a = static_cast<char>(first), b = static_cast<char>(letter ? first + 32 : first);
  auto upper = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
  const char* p = bytes.data();
  const char* end = p + bytes.size() - m + 1;
  // The next place of each case of the first byte, found again only once
  // passed, so every byte is scanned once per case.
  auto find = [&](const char* from, char c) {
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
  };
  const char* nextA = find(p, a);
  const char* nextB = a == b ? nextA : find(p, b);
  while (true) {
    const char* q = nextA && nextB ? std::min(nextA, nextB) : (nextA ? nextA : nextB);
    if (!q) return false;
    size_t k = 1;
    while (k < m && upper(static_cast<unsigned char>(q[k])) == static_cast<unsigned char>(upperWord[k])) ++k;
    if (k == m) return true;
    p = q + 1;
    if (p >= end) return false;
    if (nextA == q) nextA = find(p, a);
    if (nextB == q) nextB = a == b ? nextA : find(p, b);
  }
}

}  // namespace

std::optional<bool> TMatcher::MatchPlainBytes(std::string_view bytes) const {
  if (!asciiWords_) return std::nullopt;
  std::string_view body = bytes;
  if (body.size() >= 2) {
    auto b0 = static_cast<unsigned char>(body[0]), b1 = static_cast<unsigned char>(body[1]);
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return std::nullopt;
    if (b0 == 0xEF && b1 == 0xBB) {
      // Read as UTF-8 whatever follows; a full mark is not part of the text.
      body.remove_prefix(body.size() >= 3 && static_cast<unsigned char>(body[2]) == 0xBF ? 3 : 2);
      if (body.empty()) return std::nullopt;
    } else {
      std::string_view sample = body.substr(0, std::min(body.size(), kUtf8SampleBytes));
      if (!IsValidUtf8(sample, sample.size() < body.size())) return std::nullopt;
    }
  }
  if (body.empty()) return std::nullopt;
  // ı and ſ fold to I and S: a file holding them is decoded instead.
  if (!caseSensitive_ && foldsFromNonAscii_ &&
      (body.find("\xC4\xB1") != std::string_view::npos || body.find("\xC5\xBF") != std::string_view::npos))
    return std::nullopt;
  for (const auto& w : byteWords_) {
    bool found = caseSensitive_ ? body.find(w) != std::string_view::npos : ContainsAsciiFolded(body, w);
    if (found) return true;
  }
  return false;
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
  RegexResult r = re->Find(u"aaaaaaaaaa", 0, m);
  return r == RegexResult::Match || r == RegexResult::NoMatch;
}

}  // namespace kestrane
