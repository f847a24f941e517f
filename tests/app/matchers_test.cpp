/*
 * Exercises the text matchers: splitting a word list, finding any listed word, running a pattern,
 * and checking that a pattern compiles. The letter-case flag also picks the line mode of a
 * pattern. A pattern search reports LimitExceeded when it backtracks too far. A stopped search
 * must end soon after the stop, as measured by the per-thread work tally.
 */
#include "app/matchers.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "app/dispatcher.h"

namespace kestrane {
namespace {

TEST(SplitWords, StrictDelimiting) {
  using V = std::vector<std::u16string>;
  // Only commas split and nothing is trimmed, so the space stays at the front of " b"; quotes keep
  // a comma inside one word, and a trailing comma adds an empty word.
  EXPECT_EQ(SplitWords(u"a, b"), (V{u"a", u" b"}));
  EXPECT_EQ(SplitWords(u"a,,b"), (V{u"a", u"", u"b"}));
  EXPECT_EQ(SplitWords(u"\"x,y\",z"), (V{u"x,y", u"z"}));
  EXPECT_EQ(SplitWords(u"a,"), (V{u"a", u""}));
  EXPECT_EQ(SplitWords(u""), V{});
}

struct WordCase {
  const char16_t* text;
  const char16_t* words;
  bool caseSensitive;
  bool found;
};

TEST(MatchWords, Table) {
  const WordCase cases[] = {
      {u"Hello World", u"world", false, true},
      {u"Hello World", u"world", true, false},
      {u"Hello World", u"zzz,World", true, true},
      {u"abc second", u"x, second", false, true},
      {u"abcsecond", u"x, second", false, false},  // the space belongs to the word
      {u"abc", u"x,,y", false, false},              // an empty word never matches
      {u"y", u"x,,y", false, true},
      {u"", u"a", false, false},
      {u"中文内容", u"文内", false, true},
      {u"STRASSE ÄÖÜ", u"äöü", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWords(c.text, c.words, c.caseSensitive), c.found) << U16ToUtf8(c.text) << " | " << U16ToUtf8(c.words);
}

TEST(MatchRegex, CaseChoosesLineMode) {
  const std::u16string text = u"first line\r\nsecond line";
  // Case-sensitive runs in single-line mode, so ^ matches only at the start of the text; caseless
  // runs multi-line, so ^ also matches after the CR LF.
  EXPECT_FALSE(MatchRegex(text, u"^second", true));  // single line
  EXPECT_TRUE(MatchRegex(text, u"^SECOND", false));  // multi-line, caseless
  EXPECT_FALSE(MatchRegex(u"abc", u"x*", true));     // an empty match does not count
  // In caseless mode the same empty match of x* does count as found.
  EXPECT_TRUE(MatchRegex(u"abc", u"x*", false));
}

TEST(Matcher, LimitIsReported) {
  // Nested + over 40 a's followed by b backtracks exponentially before failing, so the limit is
  // hit instead of NotFound being returned.
  auto m = TMatcher::Create(u"(a+)+$", true, true);
  std::u16string subject(40, u'a');
  subject += u"b";
  EXPECT_EQ(m->Match(subject), MatchOutcome::LimitExceeded);
}

// A run stopped while a pattern searches one large text: the search stops
// within a MiB and a window of the stop, in either case mode.
TEST(Matcher, StoppedPatternSearchEndsWithinAMibOfWork) {
  constexpr size_t kMib = size_t{1} << 20;
  std::u16string text;
  while (text.size() < 6 * kMib) text += u"abcdefgh12345678 ijklmnop87654321\r\n";
  for (bool caseSensitive : {false, true}) {
    auto m = TMatcher::Create(u"\\d{9}", true, caseSensitive);
    ASSERT_TRUE(m);
    // The lines hold runs of only eight digits, so \d{9} never matches and an unstopped search has
    // to walk all 6 MiB.
    EXPECT_EQ(m->Match(text, CancelToken::Create()), MatchOutcome::NotFound);
    const CancelToken token = CancelToken::Create();
    RegexWorkTally& tally = ThreadRegexWork();
    // The tally counts from zero and cancels the token once kMib units are counted, yet the
    // outcome still reads NotFound.
    tally = RegexWorkTally{0, kMib, token};
    EXPECT_EQ(m->Match(text, token), MatchOutcome::NotFound);
    // A MiB before the stop plus at most a MiB and one window after it; a full walk of the 6 MiB
    // text would exceed this.
    EXPECT_LE(tally.Units, 2 * kMib + TRegex::kWindowUnits);
    // The tally is per-thread state: resetting it keeps it from stopping or counting later
    // searches on this thread.
    tally = RegexWorkTally{};
  }
}

TEST(IsValidRegexTest, CompilesAndProbes) {
  EXPECT_TRUE(IsValidRegex(u"a+b"));
  EXPECT_FALSE(IsValidRegex(u"a(b"));
  EXPECT_FALSE(IsValidRegex(u"[z-a]"));
}

}  // namespace
}  // namespace kestrane
