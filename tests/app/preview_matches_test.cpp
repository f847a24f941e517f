#include "app/preview_matches.h"

#include <gtest/gtest.h>

#include "app/text_search.h"
#include "long_pattern_texts.h"
#include "platform/regex.h"

namespace kestrane {
namespace {

TEST(PreviewMatches, WordsIgnoringCaseListEachOccurrencePerWord) {
  auto m = FindWordMatches(u"Ab,ab", u"xAB ab\r\nAb\r\n", false);
  ASSERT_EQ(m.Rows.size(), 2u);
  EXPECT_EQ(m.Rows[0].Text, u"AB");
  EXPECT_EQ(m.Rows[0].Count, 3);
  EXPECT_EQ(m.Rows[1].Count, 3);
  EXPECT_EQ(m.Total(), 6);
  EXPECT_EQ(m.CountHeader(), u"数量(6)");
  for (int i = 1; i < m.Total(); ++i) EXPECT_LE(m.Positions[i - 1].Pos, m.Positions[i].Pos);
}

TEST(PreviewMatches, WordsDoNotOverlapAndEmptyWordsCountZero) {
  auto m = FindWordMatches(u"aa,,b", u"aaaa b", true);
  ASSERT_EQ(m.Rows.size(), 3u);
  EXPECT_EQ(m.Rows[0].Count, 2);
  EXPECT_EQ(m.Rows[1].Count, 0);
  EXPECT_EQ(m.Rows[2].Count, 1);
}

TEST(PreviewMatches, RegexCountsDistinctValuesAndSpansLines) {
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"a\\r\\nb|c\\d", u"a\r\nb c1 c2 c1", true, m));
  EXPECT_EQ(m.Total(), 4);
  EXPECT_EQ(m.Positions[0].Len, 4);
  ASSERT_EQ(m.Rows.size(), 3u);
  EXPECT_EQ(m.Rows[1].Text, u"c1");
  EXPECT_EQ(m.Rows[1].Count, 2);
}

TEST(PreviewMatches, EmptyRegexMatchesEnd) {
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"x*", u"abc", true, m));
  EXPECT_EQ(m.Total(), 4);  // one empty match at each position, then the end
  EXPECT_FALSE(FindRegexMatches(u"(", u"abc", true, m));
}

// An empty match steps over a CR LF or a pair as one place: ^ and $ match
// once per place, not again between CR and LF.
TEST(PreviewMatches, EmptyMatchesCountOncePerPlace) {
  const std::u16string pair = u"\U0001F600";
  std::u16string blankLines;
  for (int i = 0; i < 1000; ++i) blankLines += u"\r\n";
  const struct {
    std::u16string Pattern;
    std::u16string Text;
    std::vector<int> Positions;
  } cases[] = {
      {u"$", u"a\r\n\r\n\r\nb\r\n", {1, 3, 5, 8, 10}},
      {u"^", u"a\r\n\r\n\r\nb\r\n", {0, 3, 5, 7}},
      {u"^$", u"a\r\n\r\n\r\nb\r\n", {3, 5}},
      {u"x*", pair + u"a", {0, 2, 3}},
      {u"$", u"a\n\rb\r", {1, 2, 4, 5}},
  };
  for (const auto& c : cases) {
    TPreviewMatches m;
    ASSERT_TRUE(FindRegexMatches(c.Pattern, c.Text, true, m, CancelToken::Create()));
    std::vector<int> at;
    for (const auto& p : m.Positions) at.push_back(p.Pos);
    EXPECT_EQ(at, c.Positions) << m.Total();
  }
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"^$", blankLines, true, m, CancelToken::Create()));
  EXPECT_EQ(m.Total(), 1000);
}

// The count over texts made of runs (blank lines, CR LF, pairs): the work
// at four times the text stays within four times the work, once per match.
TEST(PreviewMatches, PatternCountOverRunsIsLinear) {
  const std::u16string pair = u"\U0001F600";
  const struct {
    std::u16string Pattern;
    std::u16string Unit;
  } cases[] = {{u"^$", u"\r\n"}, {u"^$", u"\n"}, {u"\\n", u"\r\n"}, {u".", pair}};
  RegexWorkTally& tally = ThreadRegexWork();
  for (const auto& c : cases) {
    size_t units[2] = {};
    size_t sizes[2] = {};
    for (int k = 0; k < 2; ++k) {
      const size_t size = sizes[k] = (k ? 4 : 1) * (TRegex::kWindowUnits + TRegex::kWindowUnits / 4);
      std::u16string text;
      while (text.size() < size) text += c.Unit;
      tally.Units = 0;
      TPreviewMatches m;
      ASSERT_TRUE(FindRegexMatches(c.Pattern, text, true, m, CancelToken::Create()));
      EXPECT_GE(m.Total(), static_cast<int>(size / 2 - 1));
      units[k] = tally.Units;
      EXPECT_LE(units[k], 4 * size) << k;
    }
    // The last window is one search whatever the walk: the work for each
    // unit before it must not grow with the text.
    const size_t w = TRegex::kWindowUnits;
    EXPECT_LE(units[1] * (sizes[0] - w), (units[0] + 8192) * (sizes[1] - w));
  }
  tally = RegexWorkTally{};
}

// Past a window the count gives one whole search's matches, whatever the
// pattern's syntax.
TEST(PreviewMatches, PatternCountPastAWindowIsOneSearchs) {
  for (const test::LongPatternText& c : test::LongPatternTexts()) {
    for (const std::string& bytes : c.Texts) {
      const std::u16string text(bytes.begin(), bytes.end());
      ASSERT_GT(text.size(), TRegex::kWindowUnits);
      TPreviewMatches m;
      ASSERT_TRUE(FindRegexMatches(c.Pattern, text, true, m, CancelToken::Create()));
      EXPECT_EQ(m.Total(), c.Matches) << std::string(c.Pattern.begin(), c.Pattern.end());
    }
  }
}

TEST(Navigator, NextPrevWrapAndCaretSteps) {
  TMatchNavigator nav;
  nav.Reset(FindWordMatches(u"w", u"w w w", true), true);
  EXPECT_EQ(nav.CounterText(), u"0/3");
  EXPECT_EQ(nav.Prev(), 2);  // right after loading: the last
  EXPECT_EQ(nav.Next(), 0);  // wraps
  EXPECT_EQ(nav.Next(), 1);
  EXPECT_EQ(nav.CounterText(), u"2/3");
  EXPECT_EQ(nav.NextFrom(2), 2);
  EXPECT_EQ(nav.NextFrom(4), -1);  // no wrap
  EXPECT_EQ(nav.PrevFrom(0), -1);
  EXPECT_EQ(nav.PrevFrom(3), 1);
  TMatchNavigator empty;
  EXPECT_EQ(empty.Next(), -1);
  EXPECT_EQ(empty.CounterText(), u"0/0");
}

TEST(Navigator, CountTableDoubleClickCyclesAndCounterOrdinals) {
  TMatchNavigator nav;
  nav.Reset(FindWordMatches(u"a,b", u"a b a a", false), false);
  EXPECT_EQ(nav.CountRowDoubleClick(0, 2), 0);
  EXPECT_EQ(nav.Matches().Rows[0].Current, 1);
  EXPECT_EQ(nav.CountRowDoubleClick(0, 2), 2);
  EXPECT_EQ(nav.CountRowDoubleClick(0, 2), 3);
  EXPECT_EQ(nav.CountRowDoubleClick(0, 2), 0);  // 1, 2, 3, 1
  EXPECT_EQ(nav.CountRowDoubleClick(1, 0), 1);
  EXPECT_EQ(nav.Matches().Rows[1].Current, 1);
  EXPECT_EQ(nav.Next(), 2);
  EXPECT_EQ(nav.Matches().Rows[0].Current, 2);
}

TEST(FindDialogSearch, DirectionsWholeWordAndCount) {
  const std::u16string text = u"cat concat Cat cat";
  TSearchBufOptions down;
  EXPECT_EQ(SearchBuf(text, 0, 0, u"cat", down), 0u);
  EXPECT_EQ(SearchBuf(text, 0, 3, u"cat", down), 7u);  // after the selection
  down.WholeWord = true;
  EXPECT_EQ(SearchBuf(text, 0, 3, u"cat", down), 11u);
  down.MatchCase = true;
  EXPECT_EQ(SearchBuf(text, 0, 3, u"cat", down), 15u);
  TSearchBufOptions up;
  up.Down = false;
  EXPECT_EQ(SearchBuf(text, text.size(), 0, u"cat", up), 15u);
  EXPECT_EQ(SearchBuf(text, 15, 0, u"cat", up), 11u);
  EXPECT_EQ(SearchBuf(text, 0, 0, u"cat", up), std::u16string::npos);
  EXPECT_EQ(CountOccurrences(u"aaa", u"aa", true), 2);
  EXPECT_EQ(CountOccurrences(text, u"CAT", false), 4);
}

TEST(FindDialogSearch, HistoryMovesToFront) {
  std::vector<std::u16string> h{u"a", u"b", u"c"};
  EXPECT_EQ(AddHistoryItem(&h, u"c", 0, true), 0);
  EXPECT_EQ(h, (std::vector<std::u16string>{u"c", u"a", u"b"}));
  EXPECT_EQ(AddHistoryItem(&h, u"d", 1, false), 3);
  EXPECT_EQ(AddHistoryItem(nullptr, u"x", 0, true), 0);
}

// The text is looked through a MiB at a time (and case-mapped so): matches
// across those steps are all found; a cancelled search or split gives nothing.
TEST(PreviewMatches, LongTextsAreSearchedInStepsAndCanBeCancelled) {
  constexpr size_t kStep = size_t{1} << 20;
  std::u16string text(2 * kStep + 100, u'x');
  const size_t at[] = {0, kStep - 2, kStep + 1, 2 * kStep - 1, 2 * kStep + 97};
  for (size_t p : at) text.replace(p, 3, u"hIt");
  for (bool caseSensitive : {false, true}) {
    const auto m = FindWordMatches(caseSensitive ? u"hIt" : u"HIT", text, caseSensitive);
    ASSERT_EQ(m.Total(), 5) << caseSensitive;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(m.Positions[i].Pos, static_cast<int>(at[i]));
  }
  const CancelToken cancelled = CancelToken::Create();
  cancelled.Cancel();
  for (bool caseSensitive : {false, true}) {
    const auto m = FindWordMatches(u"hit", text, caseSensitive, cancelled);
    EXPECT_EQ(m.Total(), 0);
    EXPECT_TRUE(m.Rows.empty());
  }
  TPreviewMatches m;
  EXPECT_FALSE(FindRegexMatches(u"h.t", text, false, m, cancelled));
  EXPECT_EQ(m.Total(), 0);
  const TPreviewText split = SplitPreviewText(text, cancelled);
  EXPECT_EQ(split.LineCount(), 0);
  EXPECT_EQ(split.Text.capacity(), std::u16string().capacity());
  EXPECT_EQ(SplitPreviewText(text, CancelToken::Create()).LineCount(), 1);
}

// A close during a pattern count over a large text: the units the pattern
// is run over after the cancel stay within a MiB and a window, whatever the
// pattern finds (nothing, rare matches, many), and the count gives nothing.
TEST(PreviewMatches, CancelledPatternCountStopsWithinAMibOfWork) {
  constexpr size_t kMib = size_t{1} << 20;
  std::u16string text;
  while (text.size() < 8 * kMib) text += u"abcdefgh12345678 ijklmnop87654321\r\n";
  text.replace(5 * kMib, 6, u"needle");
  for (const char16_t* pattern : {u"\\d{9}", u"needle", u"[a-h]+\\d+(?=\\s+z)", u"\\bijk"}) {
    const CancelToken token = CancelToken::Create();
    RegexWorkTally& tally = ThreadRegexWork();
    tally = RegexWorkTally{0, kMib, token};
    TPreviewMatches m;
    EXPECT_FALSE(FindRegexMatches(pattern, text, true, m, token));
    EXPECT_EQ(m.Total(), 0);
    EXPECT_TRUE(token.IsCancelled());
    EXPECT_LE(tally.Units, 2 * kMib + TRegex::kWindowUnits);
    tally = RegexWorkTally{};
  }
  // Not cancelled, the same count as a single search.
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"need\\w+", text, true, m, CancelToken::Create()));
  ASSERT_EQ(m.Total(), 1);
  EXPECT_EQ(m.Positions[0].Pos, static_cast<int>(5 * kMib));
}

TEST(PreviewText, SplitsAtEveryLineBreakAndJoinsWithCrLf) {
  const struct {
    std::u16string in;
    std::u16string joined;
    int lines;
  } cases[] = {
      {u"", u"", 0},
      {u"a", u"a\r\n", 1},
      {u"a\r\nb\rc\nd\n", u"a\r\nb\r\nc\r\nd\r\n", 4},
      {u"\n\n", u"\r\n\r\n", 2},
      {u"x\r", u"x\r\n", 1},
  };
  for (const auto& c : cases) {
    const TPreviewText t = SplitPreviewText(c.in);
    EXPECT_EQ(t.Text, c.joined);
    ASSERT_EQ(t.LineCount(), c.lines);
    if (c.lines > 0) {
      EXPECT_EQ(t.Line(0), c.in.substr(0, c.in.find_first_of(u"\r\n")));
    }
    EXPECT_EQ(t.LineStarts.back(), t.Text.size());
    // Split a line at a time, the text comes out the same.
    TPreviewText parts;
    size_t from = 0;
    for (int k = 1; k <= c.lines + 1; ++k) from = SplitPreviewLines(c.in, from, k, parts);
    EXPECT_EQ(from, c.in.size());
    EXPECT_EQ(parts.Text, t.Text);
    EXPECT_EQ(parts.LineStarts, t.LineStarts);
  }
  const std::u16string text = u"a\r\n\r\nb\rc\n\nd";
  TPreviewText two;
  EXPECT_EQ(SplitPreviewLines(text, 0, 2, two), 5u);  // stops after the second break, CR LF whole
  EXPECT_EQ(two.Text, u"a\r\n\r\n");
  EXPECT_EQ(SplitPreviewLines(text, 5, 2, two), 5u);  // holds two lines already
  EXPECT_EQ(SplitPreviewLines(text, 5, 100, two), text.size());
  EXPECT_EQ(two.Text, SplitPreviewText(text).Text);
}

TEST(Navigator, CaselessPatternValuesShareOrdinalsAcrossRows) {
  // "ab" and "AB" are two rows of a pattern, one key when case is ignored.
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"ab", u"ab AB ab", false, m));
  TMatchNavigator nav;
  nav.Reset(m, false);
  ASSERT_EQ(nav.Matches().Rows.size(), 2u);
  EXPECT_EQ(nav.Next(), 0);
  EXPECT_EQ(nav.Next(), 1);  // "AB": second of the key
  const int upperRow = nav.Matches().Rows[0].Text == u"AB" ? 0 : 1;
  EXPECT_EQ(nav.Matches().Rows[upperRow].Current, 2);
  EXPECT_EQ(nav.RowsOfMatch(1), std::vector<int>{upperRow});
  // Row "ab" counts 2 and was last at ordinal 1: its double clicks visit the
  // key's first two occurrences, whatever their letter case.
  EXPECT_EQ(nav.CountRowDoubleClick(1 - upperRow, 2), 1);
  EXPECT_EQ(nav.CountRowDoubleClick(1 - upperRow, 2), 0);
  EXPECT_EQ(nav.CountRowDoubleClick(1 - upperRow, 2), 1);
  EXPECT_TRUE(nav.RowsOfMatch(7).empty());
}

TEST(Navigator, RunsOfOneValueCountAndStepLikeSingleOnes) {
  TPreviewMatches m;
  ASSERT_TRUE(FindRegexMatches(u"a\\w", u"ab ab AB AB ab ac", false, m));
  ASSERT_EQ(m.Rows.size(), 3u);
  EXPECT_EQ(m.Rows[0].Text, u"ab");
  EXPECT_EQ(m.Rows[0].Count, 3);
  EXPECT_EQ(m.Rows[1].Text, u"AB");
  EXPECT_EQ(m.Rows[1].Count, 2);
  EXPECT_EQ(m.Rows[2].Count, 1);
  TMatchNavigator nav;
  nav.Reset(m, false);
  // One key for "ab" and "AB": ordinals 1 to 5 across both rows.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nav.Next(), i);
  EXPECT_EQ(nav.RowsOfMatch(3), std::vector<int>{1});
  EXPECT_EQ(nav.Matches().Rows[1].Current, 4);
  EXPECT_EQ(nav.Next(), 4);
  EXPECT_EQ(nav.RowsOfMatch(4), std::vector<int>{0});
  EXPECT_EQ(nav.Matches().Rows[0].Current, 5);
  EXPECT_EQ(nav.Next(), 5);
  EXPECT_EQ(nav.Matches().Rows[2].Current, 1);
  EXPECT_EQ(nav.CountRowDoubleClick(1, 2), 0);  // "AB" past its count: the key's first
  // Words: each one's occurrences in order, merged by position.
  nav.Reset(FindWordMatches(u"x,y", u"x x y y x", true), true);
  for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(nav.Next(), i);
  EXPECT_EQ(nav.Matches().Rows[0].Current, 3);
  EXPECT_EQ(nav.Matches().Rows[1].Current, 2);
  EXPECT_EQ(nav.Matches().Positions[4].Pos, 8);
}

TEST(Navigator, CaretStepsOnManyMatchesUseTheOrder) {
  std::u16string text;
  for (int i = 0; i < 1000; ++i) text += u"w ";
  TMatchNavigator nav;
  nav.Reset(FindWordMatches(u"w", text, true), true);
  EXPECT_EQ(nav.NextFrom(-1), 0);
  EXPECT_EQ(nav.NextFrom(1), 1);
  EXPECT_EQ(nav.NextFrom(1998), -1);
  EXPECT_EQ(nav.PrevFrom(1999), 999);
  EXPECT_EQ(nav.PrevFrom(2), 0);
  EXPECT_EQ(nav.CounterText(), u"1/1000");
}

}  // namespace
}  // namespace kestrane
