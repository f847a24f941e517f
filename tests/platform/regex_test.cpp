#include "platform/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace kestrane {
namespace {

TEST(Regex, FindsWithOffsetsInCodeUnits) {
  auto re = TRegex::Compile(u"b+", {});
  ASSERT_TRUE(re);
  RegexMatch m;
  ASSERT_EQ(re->Find(u"中abbc", 0, m), RegexResult::Match);
  EXPECT_EQ(m.Start, 2u);
  EXPECT_EQ(m.Length, 2u);
  EXPECT_EQ(re->Find(u"中abbc", 4, m), RegexResult::NoMatch);
}

TEST(Regex, OptionsAndErrors) {
  std::u16string error;
  EXPECT_FALSE(TRegex::Compile(u"(", {}, &error));
  EXPECT_FALSE(error.empty());
  RegexOptions multi;
  multi.Multiline = true;
  multi.Caseless = true;
  RegexMatch m;
  EXPECT_EQ(TRegex::Compile(u"^WORD", multi)->Find(u"x\r\nword", 0, m), RegexResult::Match);
  EXPECT_EQ(TRegex::Compile(u"^word", {})->Find(u"x\r\nword", 0, m), RegexResult::NoMatch);
  // $ before CR LF.
  EXPECT_EQ(TRegex::Compile(u"x$", multi)->Find(u"x\r\nword", 0, m), RegexResult::Match);
  RegexOptions notEmpty;
  notEmpty.NotEmpty = true;
  EXPECT_EQ(TRegex::Compile(u"a*", notEmpty)->Find(u"bbb", 0, m), RegexResult::NoMatch);
}

TEST(Regex, CatastrophicBacktrackingEndsWithLimit) {
  auto re = TRegex::Compile(u"(a+)+$", {});
  std::u16string subject(40, u'a');
  subject += u"b";
  RegexMatch m;
  EXPECT_EQ(re->Find(subject, 0, m), RegexResult::LimitExceeded);
}

TEST(Regex, InvalidUtf16IsNotAnError) {
  std::u16string s = u"ab";
  s.insert(s.begin() + 1, char16_t(0xDC00));
  RegexMatch m;
  EXPECT_EQ(TRegex::Compile(u"b", {})->Find(s, 0, m), RegexResult::Match);
}

// Every match of a walk over the subject (an empty match moves on one unit),
// with the result that ended it.
struct Walk {
  std::vector<std::pair<size_t, size_t>> Matches;
  RegexResult End = RegexResult::NoMatch;
  bool operator==(const Walk&) const = default;
};

void PrintTo(const Walk& w, std::ostream* os) {
  for (auto [at, length] : w.Matches) *os << at << "+" << length << " ";
  *os << "end " << static_cast<int>(w.End);
}

template <class FindFn>
Walk WalkMatches(std::u16string_view subject, size_t from, FindFn find) {
  Walk w;
  for (size_t start = from; start <= subject.size();) {
    RegexMatch m;
    w.End = find(subject, start, m);
    if (w.End != RegexResult::Match) break;
    w.Matches.emplace_back(m.Start, m.Length);
    start = m.Start + std::max<size_t>(m.Length, 1);
  }
  return w;
}

std::string Show(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    else out += "<" + std::to_string(static_cast<unsigned>(c)) + ">";
  }
  return out;
}

// The windowed search against one search over the whole text, for windows
// of every small size and a few starts.
void ExpectSameAsWhole(std::u16string_view pattern, const RegexOptions& options,
                       std::u16string_view subject) {
  auto re = TRegex::Compile(pattern, options);
  if (!re) return;
  const CancelToken live = CancelToken::Create();
  for (size_t from : {size_t{0}, size_t{1}, subject.size() / 2}) {
    if (from > subject.size()) continue;
    const Walk whole = WalkMatches(subject, from, [&](auto s, size_t at, RegexMatch& m) {
      return re->Find(s, at, m);
    });
    for (size_t window : {1, 2, 3, 4, 5, 7, 8, 13}) {
      // Half the walks keep what one call read of the subject for the next, as the preview's does.
      RegexScan scan;
      const Walk windowed = WalkMatches(subject, from, [&](auto s, size_t at, RegexMatch& m) {
        return re->FindCancellable(s, at, m, live, window, window % 2 ? &scan : nullptr);
      });
      ASSERT_EQ(windowed, whole) << "pattern " << Show(pattern) << " subject " << Show(subject)
                                 << " from " << from << " window " << window << " options "
                                 << options.Caseless << options.Multiline << options.NotEmpty
                                 << options.DotAll;
    }
  }
}

TEST(RegexWindows, GiveWhatOneSearchOfTheWholeTextGives) {
  // Each pattern reads the text at a window's edge: anchors, word edges,
  // lookaround, empty matches, line ends, pairs and the match limit.
  const std::u16string aaa(40, u'a');
  const std::u16string pair = u"\U0001F600";
  struct Case {
    std::u16string Pattern;
    std::u16string Subject;
  } cases[] = {
      {u"ab", u"xxabxxxxabx"},
      {u"a$", u"xa\r\nxxxa\r\nxa"},
      {u"x$", u"abcdefx"},
      {u"x\\z", u"xxxxxxx"},
      {u"x\\Z", u"xxxxxx\n"},
      {u"\\bword\\b", u"words word sword word"},
      {u"\\Bor\\B", u"word or words"},
      {u"a(?=bc)", u"abcabdabcab"},
      {u"a(?!bc)", u"abcabdabcab"},
      {u"(?<=ab)c", u"abcxbcabc"},
      {u"x*", u"axxbxxxc"},
      {u"", u"abc"},
      {u"^", u"a\r\nb\rc\nd\r\n"},
      {u"$", u"a\r\nb\rc\nd\r\n"},
      {u"^$", u"\r\n\r\n\n\r\r\n"},
      {u"\\R", u"a\r\nb\rc\nd\r\n"},
      {u".+", u"ab\r\ncd\ref\ngh"},
      {u"[^a]+", u"a" + pair + pair + u"ba" + pair},
      {u".", pair + u"a" + pair + pair},
      {u"\\x{1F600}+", u"a" + pair + pair + u"b" + pair},
      {u"a.*?z", u"a-----------z--a---"},
      {u"a[^z]*z", u"a------------------z"},
      {u"(a+)+$", aaa + u"b"},
      {u"(a+)+$", u"b" + aaa + u"b" + aaa},
      {u"ab\\Kc", u"xabcabc"},
      {u"\\Ga", u"aaabaa"},
      {u"\\Ga|b", u"aaabaa"},
      {u"(?:\\Ga|b)c", u"acbcxac"},
      {u"\\A.", u"abc"},
      {u"(?i)STRASSE", u"strasse Strasse"},
      {u"b{3,}", u"bbabbbbbabb"},
      // Verbs end or move one whole search, not a window.
      {u"a(*COMMIT)b", u"xa" + std::u16string(30, u'x') + u"ab"},
      {u"ba+(*SKIP)(*F)|a", u"b" + aaa + u"ca"},
      {u"a+(*PRUNE)b|a", u"aaaaaaab"},
      {u"(*NOTEMPTY_ATSTART)x*", u"aaxaaxxa"},
      // Newline conventions other than the compiled one.
      {u"(*CRLF)^", u"a\r\nb\rc\nd\r\n\r\n"},
      {u"(*CRLF)$", u"a\r\nb\rc\nd\r\n\r\n"},
      {u"(*LF)^.", u"a\r\nb\rc\nd\r\n"},
      {u"(*CR)^.", u"a\r\nb\rc\nd\r\n"},
      {u"(*ANYCRLF)^$", u"\r\n\r\n\n\r\r\n\x2028\x2028"},
      // The interpreter.
      {u"(*NO_JIT)a$", u"xa\r\nxxxa\r\nxa"},
      {u"(*NO_JIT)^$", u"\r\n\r\n\n\r\r\n"},
      // Tried at the first place only, or at line starts only.
      {u"(?s).*x", u"aaaaxaaa"},
      {u"(?:(?:.*?)++\\x{1F600}+)+", u"\n\r\n\n" + pair + u"\r\r\n" + pair},
      {u".*\\d", u"aaaaaaaa1\naaaa\naa2"},
      // Runs where no window could end before.
      {u"^$", u"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {u"\\n", u"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {u".", pair + pair + pair + pair + pair + pair + pair},
      {u"\\W", u"a\xD800\xD800\xD800\xDC00\xDC00" u"b\xDC00\xD800"},
      {u"(?<!.)", u"\r\n \r \r\n" + pair + u"\xDC00\xDC00"},
      // \c takes the character after it, even ] or \ (\c\\G holds \G).
      {u"[a-z\\c\\]\\d+]", u"xa1234567890123456]y"},
      {u"a[\\c]\\r\\n]*b", u"ab a\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\x1D\r\n\r\n\r\n\r\n\r\n\r\n\r\nb" + std::u16string(40, u'x')},
      {u"(?<=\\c\\\\G)a", u"\x1C" u"a\x1C" u"aa\x1C" u"a\x1C" u"a\x1C" u"aaa\x1C" u"a"},
      {u"\\\\G", u"\\GG\\G\\\\G"},
      // Lone surrogates far behind a later window's start, and just behind it.
      {u"\\Wa|(?<!.)b|(?<=\\W.)b", u"\xD800" + std::u16string(30, u'b') + u" a\xDC00" u"b" + std::u16string(30, u'b') + u"a"},
  };
  for (bool multiline : {false, true}) {
    for (bool notEmpty : {false, true}) {
      RegexOptions options;
      options.Multiline = multiline;
      options.NotEmpty = notEmpty;
      for (const Case& c : cases) ExpectSameAsWhole(c.Pattern, options, c.Subject);
    }
  }
}

// A pattern of one to three pieces drawn from atoms, groups nested two deep;
// repeatable says which pieces may take a quantifier (never ^ or $).
template <class Pick, class Repeatable>
std::u16string RandomPattern(Pick& pick, const std::vector<std::u16string>& atoms,
                             const std::vector<std::u16string>& quantifiers,
                             const Repeatable& repeatable, int depth = 0) {
  std::u16string p;
  const size_t pieces = 1 + pick(3);
  for (size_t i = 0; i < pieces; ++i) {
    std::u16string atom;
    if (depth < 2 && pick(4) == 0) {
      atom = u"(?:" + RandomPattern(pick, atoms, quantifiers, repeatable, depth + 1) +
             (pick(2) ? u"|" + RandomPattern(pick, atoms, quantifiers, repeatable, depth + 1)
                      : u"") +
             u")";
    } else {
      atom = atoms[pick(atoms.size())];
    }
    p += atom;
    if (repeatable(atom) && atom != u"$" && atom != u"^") p += quantifiers[pick(quantifiers.size())];
  }
  return p;
}

// A grammar of patterns and of the pieces texts are made of, with how the
// options are drawn.
struct Grammar {
  std::vector<std::u16string> Atoms;
  std::vector<std::u16string> Quantifiers;
  std::function<bool(const std::u16string&)> Repeatable;
  std::vector<std::u16string> Heads;  // put before a pattern
  std::vector<std::u16string> Pieces;
  size_t Length = 0;    // pieces a text has, fewer than this
  size_t Caseless = 0;  // one in this many patterns
};

// Weighted to the pieces a window's edge cuts: line ends, surrogates,
// anchors, lookaround; well-formed text only.
const Grammar& EdgeGrammar() {
  static const Grammar g{
      {u"a", u"b", u"ab", u".", u"\\w", u"\\W", u"\\s", u"\\R", u"\\r", u"\\n", u"$", u"^",
       u"\\b", u"\\B", u"\\z", u"\\Z", u"\\x{1F600}", u"[^a]", u"[ab\\r]", u"\\X", u"(?=a)",
       u"(?!b)", u"(?<=a)", u"(?<!\\n)", u"\\K", u"\\G", u"\\N", u"\\h", u"\\v"},
      {u"", u"", u"*", u"+", u"?", u"*?", u"+?", u"{2}", u"{1,3}", u"++"},
      // Assertions and \K take no quantifier.
      [](const std::u16string& atom) {
        return atom.size() == 1 || atom[0] == u'(' || atom[0] == u'[' ||
               (atom[0] == u'\\' && atom != u"\\b" && atom != u"\\B" && atom != u"\\z" &&
                atom != u"\\Z" && atom != u"\\K" && atom != u"\\G");
      },
      {u""},
      {u"a", u"b", u"\r", u"\n", u"\r\n", u" ", u"\U0001F600", u"\x00E9"},
      16,
      2};
  return g;
}

// The edge grammar with \c, which takes the character after it, even ] or
// \, inside classes and out, and the characters it writes.
const Grammar& EscapeGrammar() {
  static const Grammar g = [] {
    Grammar e = EdgeGrammar();
    e.Atoms.insert(e.Atoms.end(), {u"\\c]", u"\\c\\", u"\\c[", u"\\c{", u"[\\c]a]", u"[b\\c\\]", u"[^\\c[\\r]",
                                   u"[\\c{]", u"[\\c\\]\\w+]"});
    e.Pieces.insert(e.Pieces.end(), {u"\x1B", u"\x1C", u"\x1D", u";"});
    return e;
  }();
  return g;
}

// What a window's edge may not cut alike: verbs, other newline conventions,
// the interpreter, lone surrogates and runs of line breaks, CR LF and pairs.
const Grammar& RunGrammar() {
  static const std::u16string pair = u"\U0001F600";
  static const Grammar g{
      {u"a", u"b", u".", u"\\w", u"\\W", u"\\s", u"\\R", u"\\n", u"\\r", u"$", u"^", u"\\b",
       u"\\B", u"\\z", u"\\x{1F600}", u"[^a]", u"(?<=a)", u"(?<!.)", u"(?=\\n)", u"\\K", u"\\G",
       u".*", u".*?", u"(*COMMIT)", u"(*SKIP)", u"(*PRUNE)", u"(*THEN)", u"(*ACCEPT)", u"(*F)",
       u"(*SKIP)(*F)", u"(*MARK:m)"},
      {u"", u"", u"*", u"+", u"?", u"*?", u"{2}", u"++"},
      [](const std::u16string& atom) {
        return atom.size() == 1 || atom == u"\\w" || atom == u"\\W" || atom == u"\\s" ||
               atom == u"\\R" || atom == u"\\n" || atom == u"[^a]" || atom.substr(0, 3) == u"(?:";
      },
      {u"", u"", u"", u"(*CRLF)", u"(*LF)", u"(*CR)", u"(*ANYCRLF)", u"(*NUL)", u"(*NO_JIT)",
       u"(*NOTEMPTY_ATSTART)", u"(*NO_START_OPT)", u"(*CRLF)(*NO_JIT)", u"(*ANY)"},
      {u"a", u"b", u"\r", u"\n", u"\r\n", u" ", pair, u"\x00E9", u"\x2028", u"\xD800", u"\xDC00",
       u"\r\n\r\n\r\n\r\n", u"\n\n\n\n\n", pair + pair + pair + pair, u"\xD800\xD800\xD800"},
      10,
      4};
  return g;
}

template <class Pick>
std::u16string DrawPattern(Pick& pick, const Grammar& g) {
  return g.Heads[pick(g.Heads.size())] + RandomPattern(pick, g.Atoms, g.Quantifiers, g.Repeatable);
}

template <class Pick>
std::u16string DrawText(Pick& pick, const Grammar& g) {
  std::u16string text;
  const size_t length = pick(g.Length);
  for (size_t i = 0; i < length; ++i) text += g.Pieces[pick(g.Pieces.size())];
  return text;
}

template <class Pick>
RegexOptions DrawOptions(Pick& pick, const Grammar& g) {
  RegexOptions options;
  options.Multiline = pick(2);
  options.Caseless = pick(g.Caseless) == 0;
  options.NotEmpty = pick(3) == 0;
  options.DotAll = pick(3) == 0;
  return options;
}

// Rounds of a grammar's patterns, texts and options, each against one
// whole search.
void ExpectRandomSameAsWhole(const Grammar& g, unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < rounds; ++round) {
    const std::u16string pat = DrawPattern(pick, g);
    const std::u16string subject = DrawText(pick, g);
    ExpectSameAsWhole(pat, DrawOptions(pick, g), subject);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RegexWindows, RandomPatternsAndTextsMatchAsTheWholeText) {
  ExpectRandomSameAsWhole(EscapeGrammar(), 4501, 4000);
}

TEST(RegexWindows, RandomVerbsNewlinesAndRunsMatchAsTheWholeText) {
  ExpectRandomSameAsWhole(RunGrammar(), 5101, 3000);
}

// Patterns of bounded repeats in more of the syntax: quotes, classes,
// options, named and atomic groups, lookaround, \c escapes, counted repeats
// of pairs, CR LF and assertions at the end.
const Grammar& BoundedGrammar() {
  static const std::u16string pair = u"\U0001F600";
  static const Grammar g{
      {u"a", u"b", u".", u"\\w", u"\\W", u"\\s", u"\\R", u"\\n", u"$", u"^", u"\\b", u"\\B", u"\\z",
       u"\\Z", u"\\x{1F600}", u"[^a]", u"[]a]", u"\\N", u"\\p{L}", u"\\x{e9}", u"\\Qa.\\E", u"(?i:A)",
       u"(?|a|b\\r)", u"(?>ab|a)", u"(?<n>.)", u"(?#c)", u"(?=.\\b)", u"(?=.{6}$)", u"(?!\\x{1F600})", u"(?!\\x{1F600}{4}\\b)", u"(?<=a)",
       u"(?<!\\n)", u"\\K", u"(?s)", u"(?-m)", u"\\c\\", u"[\\c]\\n]", u"[\\Q\\c]\\E]", u"\\Q\\c\\E"},
      {u"", u"", u"?", u"??", u"{2}", u"{1,3}", u"{0,4}", u"{3}+", u"{6}"},
      [](const std::u16string& atom) {
        return atom.size() == 1 || atom == u"\\w" || atom == u"\\W" || atom == u"\\s" || atom == u"\\R" ||
               atom == u"\\n" || atom == u"\\x{1F600}" || atom == u"[^a]" || atom == u"[]a]" ||
               atom == u"\\N" || atom == u"\\p{L}" || atom.substr(0, 3) == u"(?:" || atom.substr(0, 3) == u"(?i" ||
               atom.substr(0, 3) == u"(?|" || atom.substr(0, 3) == u"(?>" || atom.substr(0, 3) == u"(?<" ||
               atom.substr(0, 3) == u"(?=" || atom.substr(0, 3) == u"(?!";
      },
      {u""},
      {u"a", u"b", u"\r", u"\n", u"\r\n", u" ", pair, pair + pair + pair, u"\x00E9", u"\x2028", u"\xD800",
       u"\r\n\r\n", u"\x1C", u"\x1D", u"\\c"},
      24,
      3};
  return g;
}

TEST(RegexWindows, RandomBoundedPatternsMatchAsTheWholeText) {
  ExpectRandomSameAsWhole(BoundedGrammar(), 7207, 3000);
}

// Patterns whose endless repeats stay on their line, crossing a few line
// breaks between them, over texts of short lines ended every way.
const Grammar& LineGrammar() {
  static const std::u16string pair = u"\U0001F600";
  static const Grammar g{
      {u"a", u"b", u"\\w+", u"\\d+", u"[a-z]+", u"\\S*", u"\\N+?", u".*", u"[^\\n\\r\\x{2028}]", u"\\h*",
       u"\\s", u"\\R", u"\\n", u"\\r", u"$", u"^", u"\\b", u"\\Z", u"(?=\\w+\\s)", u"(?<=\\d)",
       u"\\x{1F600}", u"[ -~]+", u"\\V{2,}", u"[\\c]\\r\\n]*", u"[^\\c\\]+", u"\\c]"},
      {u"", u"", u"?", u"{2}", u"{1,3}", u"+", u"*?"},
      [](const std::u16string& atom) {
        return atom.size() == 1 || atom == u"\\s" || atom == u"\\R" || atom == u"\\n" || atom == u"\\r" ||
               atom == u"\\x{1F600}" || atom.substr(0, 3) == u"(?:";
      },
      {u""},
      {u"ab", u"1", u"b2", u" ", u"\r\n", u"\n", u"\r", u"\x2028", u"\x0085", u"\f", pair, u"\xD800",
       u"\x00E9", u"\r\n\r\n", u"\x1D"},
      32,
      3};
  return g;
}

TEST(RegexWindows, RandomLineBoundedPatternsMatchAsTheWholeText) {
  std::mt19937 rng(8111);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const Grammar& g = LineGrammar();
  const CancelToken live = CancelToken::Create();
  for (int round = 0; round < 3000; ++round) {
    const std::u16string pat = DrawPattern(pick, g);
    RegexOptions options = DrawOptions(pick, g);
    ExpectSameAsWhole(pat, options, DrawText(pick, g));
    if (::testing::Test::HasFatalFailure()) return;
    // Windows wide enough for a walk to keep one over many lines.
    auto re = TRegex::Compile(pat, options);
    if (!re) continue;
    std::u16string text;
    for (int i = 0; i < 12; ++i) text += DrawText(pick, g);
    const Walk whole = WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) { return re->Find(s, at, m); });
    for (size_t window : {6, 12, 24, 48}) {
      RegexScan scan;
      const Walk windowed = WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) {
        return re->FindCancellable(s, at, m, live, window, &scan);
      });
      ASSERT_EQ(windowed, whole) << "pattern " << Show(pat) << " text " << Show(text) << " window " << window
                                 << " options " << options.Caseless << options.Multiline << options.NotEmpty
                                 << options.DotAll;
    }
  }
}

TEST(RegexWindows, KeptWindowsFindWhatAttemptsReadAcrossLineBreaks) {
  // A walk's call inside a kept window finds a match that begins just short
  // of the next window's end (past a window of 64, 127): the attempt reads
  // across line breaks, and an assertion past the last one.
  const size_t window = 64, from = 2 * window - 1;
  const auto text = [&](std::u16string_view after) {
    std::u16string t = u"x a";
    t.append(from - 3 - t.size(), u' ');
    t += u"xyy\n";
    t += after;
    t += u"\n" + std::u16string(300, u'q') + u"\n";
    return t;
  };
  struct Case {
    std::u16string Pattern;
    std::u16string Text;
    size_t Matches;
  } cases[] = {
      {u"x a|x\\w*\\s\\w+", text(std::u16string(40, u'z')), 2},
      {u"x a|x\\w*\\s\\w+\\s\\w+", text(u"z\n" + std::u16string(40, u'z')), 2},
      {u"x a|x\\w*\\Z", text(u""), 1},
      {u"x a|x\\w*(?=\\s\\w{20})", text(std::u16string(20, u'z')), 2},
  };
  const CancelToken live = CancelToken::Create();
  for (const Case& c : cases) {
    auto re = TRegex::Compile(c.Pattern, {});
    ASSERT_TRUE(re);
    const Walk whole = WalkMatches(c.Text, 0, [&](auto s, size_t at, RegexMatch& m) { return re->Find(s, at, m); });
    RegexScan scan;
    const Walk windowed = WalkMatches(c.Text, 0, [&](auto s, size_t at, RegexMatch& m) {
      return re->FindCancellable(s, at, m, live, window, &scan);
    });
    EXPECT_EQ(windowed, whole) << Show(c.Pattern);
    EXPECT_EQ(whole.Matches.size(), c.Matches) << Show(c.Pattern);
  }
}

TEST(RegexWindows, AttemptsAtAWindowEndAndAtTheTextEndAnswerAsTheWholeText) {
  // An attempt near a window's end may run into the match limit where the
  // text goes on. A pattern tried at line starts is tried at the text's end
  // too, a line start or not.
  const std::u16string pair = u"\U0001F600";
  struct Case {
    std::u16string Pattern;
    std::u16string Text;
    bool Caseless, Multiline, NotEmpty, DotAll;
  } cases[] = {
      {u"(?:\\N*?\\K)++\\K$", u"\x00E9 " + pair + u" a" + pair, false, true, false, true},
      {u"(?:\\N*?)++$", u"abcdefghijkl", false, true, false, false},
      {u"(?:(?<!\\n){2}(?:(?<=a){1,3}){1,3}|\\z(?!\\x{1F600}){6}\\Z){0,4}^",
       u" a" + pair + pair + pair + pair + pair + pair + u"\nabb\n\r\x00E9\r", true, true, true, true},
      {u"(?:$(?:(?<=a){6}(?s)(?<=a)?|$){1,3}){6}",
       u"\n \r\xD800" + pair + u"\r\n\n\x00E9" u"b\rb\x00E9" + pair + u"\r" + pair + u"\r\n\r\n\r  a\r\n\r\n\r\n", false,
       false, true, true},
  };
  for (const Case& c : cases) {
    RegexOptions options;
    options.Caseless = c.Caseless;
    options.Multiline = c.Multiline;
    options.NotEmpty = c.NotEmpty;
    options.DotAll = c.DotAll;
    ExpectSameAsWhole(c.Pattern, options, c.Text);
  }
}

// Long texts, where each call searches its first window to an offset limit
// and a walk's next calls keep that limit: random pieces at the start and
// around the first windows, then a long tail made of pieces too (a run of
// one kind would make many patterns read to its end at each place).
TEST(RegexWindows, RandomLongTextsMatchAsTheWholeText) {
  std::mt19937 rng(6007);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const CancelToken live = CancelToken::Create();
  for (int round = 0; round < 300; ++round) {
    const Grammar& g = round % 2 ? RunGrammar() : EdgeGrammar();
    const std::u16string pat = DrawPattern(pick, g);
    const RegexOptions options = DrawOptions(pick, g);
    auto re = TRegex::Compile(pat, options);
    if (!re) continue;
    const size_t window = 16 + pick(48);
    std::u16string text;
    while (text.size() < 2 * window) text += DrawText(pick, g);
    std::u16string period;
    while (period.size() < 200) period += g.Pieces[pick(g.Pieces.size())];
    while (text.size() < 700'000) text += period;
    for (size_t from = 0; from < window; from += 1 + pick(4)) {
      Walk whole, windowed;
      RegexScan scan;
      for (Walk* w : {&whole, &windowed}) {
        for (size_t start = from; start <= 3 * window && w->Matches.size() < 4;) {
          RegexMatch m;
          w->End = w == &whole ? re->Find(text, start, m)
                               : re->FindCancellable(text, start, m, live, window, &scan);
          if (w->End != RegexResult::Match) break;
          w->Matches.emplace_back(m.Start, m.Length);
          start = m.Start + std::max<size_t>(m.Length, 1);
        }
      }
      ASSERT_EQ(windowed, whole) << "pattern " << Show(pat) << " text " << Show(text.substr(0, 3 * window))
                                 << " from " << from << " window " << window << " options " << options.Caseless
                                 << options.Multiline << options.NotEmpty << options.DotAll;
    }
  }
}

// Where a search that stops short of the text would answer otherwise than
// one whole search: a line start at a window's end, and a text end near
// enough for one whole search to skip attempts that lack a required letter
// ahead (PCRE2 takes the lookahead's a and the a after it for two letters).
TEST(RegexWindows, WindowEndsAndTextEndsAnswerAsTheWholeText) {
  struct Case {
    std::u16string Pattern;
    std::u16string Text;
    size_t Window;
  };
  const std::u16string lines = std::u16string(13, u'x') + u"\nx\nyy";
  const Case cases[] = {
      {u"(?s)(?:.{2})?.{14}^", lines + std::u16string(400'000, u'z'), 16},
      {u"(?s)(?:.{2})?.{14}^", lines + std::u16string(200'000, u'z'), 16},
      {u"(?:..)?.{12}\\R^", std::u16string(13, u'x') + u"\r\nx\r\nyy" + std::u16string(400'000, u'z'), 16},
      {u"(?=a)\\r*a++", u"\rab\n" + std::u16string(150'000, u'b'), 16},
      {u"(?=a)\\r*a++", u"\rab\n" + std::u16string(500'000, u'b'), 16},
  };
  const CancelToken live = CancelToken::Create();
  for (const Case& c : cases) {
    RegexOptions options;
    options.Multiline = true;
    auto re = TRegex::Compile(c.Pattern, options);
    ASSERT_TRUE(re);
    const Walk whole = WalkMatches(c.Text, 0, [&](auto s, size_t at, RegexMatch& m) { return re->Find(s, at, m); });
    for (bool keep : {false, true}) {
      // A walk that keeps its scan keeps its window too.
      RegexScan scan;
      const Walk windowed = WalkMatches(c.Text, 0, [&](auto s, size_t at, RegexMatch& m) {
        return re->FindCancellable(s, at, m, live, c.Window, keep ? &scan : nullptr);
      });
      EXPECT_EQ(windowed, whole) << Show(c.Pattern) << " on " << c.Text.size() << " units, scan " << keep;
    }
  }
}

TEST(RegexWindows, LookAtTheTokenBetweenWindowsAndStayLinear) {
  // No match anywhere: each window is searched once.
  const size_t n = size_t{1} << 16;
  std::u16string text(n, u'a');
  for (size_t i = 0; i < n; i += 10) text[i] = u' ';
  auto re = TRegex::Compile(u"a{3}b", {});
  RegexWorkTally& tally = ThreadRegexWork();
  RegexMatch m;
  const CancelToken live = CancelToken::Create();
  for (size_t window : {size_t{64}, size_t{1024}}) {
    tally.Units = 0;
    EXPECT_EQ(re->FindCancellable(text, 0, m, live, window), RegexResult::NoMatch);
    // Each place passed, and each unit read once more for lone surrogates.
    EXPECT_LE(tally.Units, 2 * n + n / window * 8 + 4096);
  }
  // One attempt that needs the whole text: its windows double.
  auto far = TRegex::Compile(u"^[^z]*z", {});
  for (size_t size : {n, 4 * n}) {
    std::u16string t(size, u'a');
    t.back() = u'z';
    tally.Units = 0;
    ASSERT_EQ(far->FindCancellable(t, 0, m, live, 64), RegexResult::Match);
    EXPECT_EQ(m.Length, size);
    EXPECT_LE(tally.Units, 4 * size);
  }
  // Windows that must all begin where the search does (a \G, or a broken
  // character passed) grow by doubling: work linear in the text, at n and 4n.
  auto anchoredToo = TRegex::Compile(u"\\Gx|a{3}b", {});
  for (size_t size : {n, 4 * n}) {
    std::u16string t(size, u'a');
    for (size_t i = 0; i < size; i += 10) t[i] = u' ';
    for (bool broken : {false, true}) {
      if (broken) t[5] = u'\xD800';
      for (const TRegex* r : {re.get(), anchoredToo.get()}) {
        if (r == re.get() && !broken) continue;
        tally.Units = 0;
        EXPECT_EQ(r->FindCancellable(t, 0, m, live, 64), RegexResult::NoMatch);
        EXPECT_LE(tally.Units, 4 * size) << size << broken;
      }
    }
  }
  // A cancel set after a window is seen before the next.
  const CancelToken token = CancelToken::Create();
  tally.Units = 0;
  tally.CancelAt = 4096;
  tally.ToCancel = token;
  EXPECT_EQ(re->FindCancellable(text, 0, m, token, 1024), RegexResult::Cancelled);
  EXPECT_LE(tally.Units, 4096u + 2 * 1024u + 2);
  tally = RegexWorkTally{};
}

// Every match of a walk over each shape where no window could end or begin
// alike, or the JIT is not there: the units counted at 4n stay within four
// times those at n, and within a few units a unit of text.
TEST(RegexWindows, WalkWorkIsLinearOverRunsAndWithoutTheJit) {
  const std::u16string pair = u"\U0001F600";
  std::u16string manyGroups;
  for (int i = 0; i < 3000; ++i) manyGroups += (i ? u"|(w" : u"(w") + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"q)";
  const struct Shape {
    std::u16string Pattern;
    std::u16string Unit;  // repeated to the text's length
    bool Multiline;
  } shapes[] = {
      {u"^$", u"\n", true},
      {u"\\s", u"\n", false},
      {u"$", u"\r\n", true},
      {u"^$", u"\r\n", true},
      {u"\\n", u"\r\n", false},
      {u"\\R", u"\r\n", false},
      {u".", pair, false},
      {u"a", u"a\xD800", false},
      {u"\\W", u"\xDC00", false},
      {u"(*NO_JIT)^$", u"\n", true},
      {u"(*NO_JIT)a", u"xa", false},
      {u"(*NO_JIT)z", u"\r\n", false},
      {u"(*CRLF)^", u"\r\n", true},
      {manyGroups, u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxwaq", false},
  };
  const CancelToken live = CancelToken::Create();
  RegexWorkTally& tally = ThreadRegexWork();
  for (const Shape& shape : shapes) {
    RegexOptions options;
    options.Multiline = shape.Multiline;
    auto re = TRegex::Compile(shape.Pattern, options);
    ASSERT_TRUE(re) << Show(shape.Pattern);
    size_t units[2] = {};
    size_t matches[2] = {};
    for (int k = 0; k < 2; ++k) {
      const size_t size = (k ? 4 : 1) * (size_t{1} << 13);
      std::u16string text;
      while (text.size() < size) text += shape.Unit;
      tally.Units = 0;
      RegexScan scan;
      const Walk w = WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) {
        return re->FindCancellable(s, at, m, live, 64, &scan);
      });
      units[k] = tally.Units;
      matches[k] = w.Matches.size();
      EXPECT_LE(units[k], 8 * size + 4096) << Show(shape.Pattern) << " " << Show(shape.Unit);
    }
    EXPECT_GE(matches[1] + 4, 4 * matches[0]) << Show(shape.Pattern);
    EXPECT_LE(units[1], 4 * units[0] + 4096) << Show(shape.Pattern) << " " << Show(shape.Unit);
  }
  tally = RegexWorkTally{};
}

// The worst text a seeded climb finds for a walk's work (places passed and
// units read, windows of 64): a period of the run grammar's pieces repeated,
// changed a piece at a time while the work does not fall. On it the work at
// n and 4n stays within a few units a unit and grows with the text.
TEST(RegexWindows, WalkWorkStaysLinearOnTheWorstTextAClimbFinds) {
  const Grammar& g = RunGrammar();
  const CancelToken live = CancelToken::Create();
  RegexWorkTally& tally = ThreadRegexWork();
  std::mt19937 rng(5303);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const auto work = [&](const TRegex& re, const std::vector<size_t>& period, size_t size) {
    std::u16string text;
    while (text.size() < size)
      for (size_t piece : period) text += g.Pieces[piece];
    text.resize(size);
    tally.Units = 0;
    RegexScan scan;
    WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) {
      return re.FindCancellable(s, at, m, live, 64, &scan);
    });
    return tally.Units;
  };
  for (std::u16string_view pattern : {u"^$", u"$", u"\\s", u".", u"a", u"\\b", u"(?<=a)b", u"\\R", u"a*",
                                      u"^.", u"\\W\\z", u"(*NO_JIT)b", u"\\w+\\s\\S*"}) {
    RegexOptions options;
    options.Multiline = true;
    auto re = TRegex::Compile(pattern, options);
    ASSERT_TRUE(re) << Show(pattern);
    std::vector<size_t> best(8);
    for (size_t& piece : best) piece = pick(g.Pieces.size());
    size_t bestWork = work(*re, best, 2048);
    for (int step = 0; step < 60; ++step) {
      std::vector<size_t> next = best;
      const size_t at = pick(next.size());
      switch (pick(3)) {
        case 0: next[at] = pick(g.Pieces.size()); break;
        case 1: if (next.size() < 32) next.insert(next.begin() + at, pick(g.Pieces.size())); break;
        default: if (next.size() > 1) next.erase(next.begin() + at); break;
      }
      const size_t w = work(*re, next, 2048);
      if (w >= bestWork) {
        best = std::move(next);
        bestWork = w;
      }
    }
    const size_t n = 4096, small = work(*re, best, n), large = work(*re, best, 4 * n);
    EXPECT_LE(small, 8 * n + 4096) << Show(pattern);
    EXPECT_LE(large, 4 * small + 4096) << Show(pattern);
  }
  tally = RegexWorkTally{};
}

// A scan one pattern's walk kept (a window it found a match in) serves a
// walk of another pattern, even one searched without windows.
TEST(RegexWindows, AScanServesAnotherPattern) {
  std::u16string text;
  while (text.size() < 4000) text += u"xxab xb axb \U0001F600 ba\r\n";
  const CancelToken live = CancelToken::Create();
  RegexScan scan;
  for (std::u16string_view pattern : {u"a", u"(*NO_JIT)b", u"(?<=x)b", u"\\Gx|a", u"ab"}) {
    auto re = TRegex::Compile(pattern, {});
    ASSERT_TRUE(re);
    const Walk whole = WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) { return re->Find(s, at, m); });
    const Walk windowed = WalkMatches(text, 0, [&](auto s, size_t at, RegexMatch& m) {
      return re->FindCancellable(s, at, m, live, 64, &scan);
    });
    EXPECT_EQ(windowed, whole) << Show(pattern);
  }
}

// A search over a text made only of runs still looks at the token within a
// window or two of places.
TEST(RegexWindows, LookAtTheTokenOverRuns) {
  const std::u16string pair = u"\U0001F600";
  const struct {
    std::u16string Pattern;
    std::u16string Unit;
  } cases[] = {
      {u"z", u"\r\n"}, {u"\\n\\n", u"\r\n"}, {u"z", pair}, {u"^z", u"\n"},
      {u"(*NO_JIT)\\r\\r", u"\r\n"}, {u"(*NO_JIT)(*CRLF)\\n\\n", u"\r\n"}, {u".z", pair},
  };
  constexpr size_t kWindow = 64;
  RegexWorkTally& tally = ThreadRegexWork();
  for (const auto& c : cases) {
    RegexOptions options;
    options.Multiline = true;
    auto re = TRegex::Compile(c.Pattern, options);
    ASSERT_TRUE(re);
    std::u16string text;
    while (text.size() < (size_t{1} << 16)) text += c.Unit;
    const CancelToken token = CancelToken::Create();
    tally = RegexWorkTally{0, 4096, token};
    RegexMatch m;
    EXPECT_EQ(re->FindCancellable(text, 0, m, token, kWindow), RegexResult::Cancelled) << Show(c.Pattern);
    EXPECT_LE(tally.Units, 4096 + 4 * kWindow + 4096) << Show(c.Pattern) << " " << Show(c.Unit);
  }
  tally = RegexWorkTally{};
}

}  // namespace
}  // namespace kestrane
