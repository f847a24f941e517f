// Patterns over texts longer than a window of the pattern search, each with
// the matches one whole search finds (matching case).
#pragma once

#include <string>
#include <vector>

namespace kestrane::test {

struct LongPatternText {
  std::u16string Pattern;
  std::vector<std::string> Texts;  // ASCII: as many units as bytes
  int Matches = 0;                 // in each text
};

// \c takes the character after it, even ] or \: [\c\]...] is a class of
// \x1C that ] closes, and \c\\G holds \G.
inline std::vector<LongPatternText> LongPatternTexts() {
  constexpr size_t kSize = 470'000, kFar = 462'134;
  const auto filled = [&](std::string head, size_t at, const std::string& piece) {
    head.resize(at, 'x');
    head += piece;
    head.resize(kSize, 'x');
    return head;
  };
  std::string crlf;
  for (int i = 0; i < 40; ++i) crlf += "\r\n";
  // A window that begins at an a behind \x1C holds \G there: one text of the
  // two has one wherever a window begins.
  std::string pairs;
  while (pairs.size() < kSize) pairs += "\x1C" "a";
  return {
      {u"[a-z\\c\\]\\d+]", {filled("", kFar, "a" + std::string(200, '1') + "]")}, 1},
      {u"a[\\c]\\r\\n]*b", {filled("xa\x1D" "b", kFar, "a" + crlf + "b")}, 2},
      {u"(?<=\\c\\\\G)a", {pairs, "x" + pairs.substr(0, kSize - 1)}, 0},
  };
}

}  // namespace kestrane::test
