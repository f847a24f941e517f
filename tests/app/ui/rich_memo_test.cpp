/*
 * Exercises the rich memo view and the helpers behind it: the coloured line list, offset and
 * position conversion, selection ordering and text, the highlighter, line measuring, layout
 * slicing, caret moves, word lookup and the line geometry store. Pure helpers are checked through
 * case tables. The widget is checked through ShownMemo, which gives it a fixed size and DejaVu
 * Sans fonts, shows it and collects its messages. Many tests grab the viewport first, because
 * painting is what lays out the visible lines and fills VisibleChunks, which PointAt and the
 * highlight checks read. Offsets count two characters for every line end, so a line of n
 * characters spans n + 2 offsets.
 */
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <set>

#include "app/ui/rich_memo.h"
#include "app/ui/rich_memo_measure.h"
#include "app/ui/rich_memo_model.h"
#include "platform/regex.h"

using namespace kestrane;

namespace {

// Converts through QString so non-ASCII test text can be written as UTF-8 literals; "中文x" becomes
// three UTF-16 units.
std::u16string U(const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); }

// Each line goes through Add with its default colour, in order, so index i of lines becomes line i
// of the list.
void FillLines(TColorStringList& list, const std::vector<std::u16string>& lines) {
  for (const auto& l : lines) list.Add(l);
}

// A shown view of a fixed size with a known font.
struct ShownMemo {
  // The widget under test; it is a member, so it lives exactly as long as the fixture.
  TRichMemo memo;
  // Default and highlight fonts are the same, so highlighted runs measure like plain text unless a
  // test sets another highlight font.
  explicit ShownMemo(QSize size = {400, 200}) {
    memo.SetDefaultFont(QFont("DejaVu Sans", 10));
    memo.SetHighLightFont(QFont("DejaVu Sans", 10));
    // Messages meant for the user are collected here instead of being shown, so tests such as
    // RegExStrSetter can compare them.
    memo.ShowMessage = [this](const QString& text) { messages.push_back(text); };
    memo.resize(size);
    memo.show();
    // Waits until the window is mapped, so grabs, key clicks and mouse events reach a shown
    // widget; the result is kept in exposed.
    exposed = QTest::qWaitForWindowExposed(&memo);
  }
  QStringList messages;
  bool exposed = false;
  // Renders the viewport now, so the visible lines are laid out.
  void Paint() { (void)memo.viewport()->grab(); }
};

// Viewport point inside the cell of a column of a visible line.
QPointF PointAt(TRichMemo& memo, int line, int column, bool rightHalf = false) {
  (void)memo.viewport()->grab();
  // Chunks exist only for painted lines, and a chunk of a long line covers only columns First
  // onward, so the column is made relative to First before cursorToX.
  for (const auto& chunk : memo.VisibleChunks()) {
    if (chunk.index != line) continue;
    const QTextLine l = chunk.Layout->lineAt(0);
    const int c = column - chunk.First;
    // x1 and x2 are the left and right edges of the cell; with edges 10 and 18 the point is at 12,
    // or at 16 when rightHalf is set.
    const double x1 = l.cursorToX(c), x2 = l.cursorToX(c + 1);
    const double x = rightHalf ? x2 - (x2 - x1) / 4 : x1 + (x2 - x1) / 4;
    // Layout x and chunk top are in text-area coordinates, so kTextInset is added on both axes; y
    // is the middle of the line's first row.
    return QPointF(x + chunk.Layout->position().x() + TRichMemo::kTextInset,
                   chunk.Bounds.top() + l.height() / 2 + TRichMemo::kTextInset);
  }
  // A line that is not visible gives a point outside the viewport, so a hit test on it finds no
  // text.
  return {-100, -100};
}

}  // namespace

// Each private slot is a test case that QTEST_MAIN runs in declaration order, with the _data slot
// feeding its matching test.
class RichMemoTest : public QObject {
  Q_OBJECT

 private slots:
  void LineListSplitsAndCounts();
  void OffsetsRoundTrip();
  void SetSelectedAndSelectText();
  void OrderedSelectionSwaps();
  void HighlightRanges();
  void HighlightsEqualTheMatches();
  void RegExStrSetter();
  void LayoutPassesAgree();
  void MeasurerMatchesShapedLayout();
  void ClearThenAppend();
  void KeyboardAtLineEnds();
  void KeyboardUpDown();
  void CopyToClipboard();
  void WordAtPosition();
  void HitTestsUseTextInset();
  void PaintBackgroundAndHighlight();
  void ScrollMovesCaret();
  void FocusStopsBlink();
  void NarrowWrapAndMissingLines();
  void VeryLongLine();
  void SetSelectedShowsTheWholeRange();
  void LazyLayoutLandsAsFullLayout_data();
  void LazyLayoutLandsAsFullLayout();
  void ClearGivesMemoryBack();
  void HighlightChangeInTheSameFontKeepsTheLayout();
  void LineGeometryFindsLines();
};

// Checks line splitting, the line list's text, length and change callbacks, and the
// comma-separated highlight word format.
void RichMemoTest::LineListSplitsAndCounts() {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  // CR LF, a lone CR and a lone LF each end a line; a trailing break adds no empty line, a lone
  // "\r\n" gives one empty line, and "\r\r\n" counts as two breaks.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"\r\n", {u""}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
  };
  for (const auto& c : cases) QCOMPARE(SplitLines(c.text), c.lines);

  TColorStringList list;
  int changes = 0;
  list.OnTextChange = [&](TColorStringList&) { ++changes; };
  // Any line ends are stored as CR LF after every line, so "ab\ncd" has length 2+2 + 2+2 = 8.
  list.SetText(u"ab\ncd");
  QCOMPARE(changes, 1);
  QCOMPARE(list.TextLength(), 8);
  QVERIFY(list.GetText() == u"ab\r\ncd\r\n");
  list.SetText(u"ab\r\ncd\r\n");  // the same text: no change
  QCOMPARE(changes, 1);
  // Out-of-range indexes give colour 0 and an empty string instead of failing.
  QCOMPARE(list.GetLineColor(5), TAlphaColor{0});
  QVERIFY(list.GetLineString(-1).empty());
  int inserted = -1;
  list.AfterInsert = [&](TColorStringList&, int i) { inserted = i; };
  // Add returns the new index and passes it to AfterInsert; the new line starts at offset 8 and
  // adds 3 + 2, making 13.
  QCOMPARE(list.Add(u"xyz", 0xFF00FF00), 2);
  QCOMPARE(inserted, 2);
  QCOMPARE(list.GetLineColor(2), TAlphaColor{0xFF00FF00});
  QCOMPARE(list.LineStart(2), 8);
  QCOMPARE(list.TextLength(), 13);
  // Empty words between commas are kept, so joining the split words gives back the same text.
  QCOMPARE(SplitHighlightWords(u"a,,b"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  QVERIFY(SplitHighlightWords(u"").empty());
  QVERIFY(JoinHighlightWords(SplitHighlightWords(u"a,,b")) == u"a,,b");
}

// Every offset from 0 to the end must map to a position and back to itself.
void RichMemoTest::OffsetsRoundTrip() {
  TColorStringList list;
  FillLines(list, {u"ab", u"", U("中文x"), u"end"});
  const int n = list.Count();
  const int64_t total = list.TextLength();
  // Line lengths 2, 0, 3 and 3, each plus two for its line end, give 16; "中文x" is three UTF-16
  // units.
  QCOMPARE(total, 4 + 2 + 5 + 5);
  for (int64_t o = 0; o <= total; ++o) {
    const TTextPos p = OffsetToPosition(list, n, o);
    QVERIFY2(p.Valid(), qPrintable(QString::number(o)));
    QCOMPARE(PositionToOffset(list, p), o);
  }
  // A line's first offset lies on that line, not past the end of the one above.
  for (int y = 0; y < n; ++y) QCOMPARE(OffsetToPosition(list, n, list.LineStart(y)), (TTextPos{0, y}));
  QCOMPARE(OffsetToPosition(list, n, total), (TTextPos{5, 3}));
  QVERIFY(!OffsetToPosition(list, n, total + 1).Valid());
  QVERIFY(!OffsetToPosition(list, n, -1).Valid());
  // The second argument is the number of lines considered; with none, no offset has a place.
  QVERIFY(!OffsetToPosition(list, 0, 0).Valid());
  // Only laid-out lines place offsets.
  QVERIFY(!OffsetToPosition(list, 2, list.LineStart(3)).Valid());
  // A position on a line past the list gives offset 0.
  QCOMPARE(PositionToOffset(list, TTextPos{1, 9}), 0);
}

// Checks selection by offset and length, the rejected ranges, the caret-only case and the text a
// selection returns.
void RichMemoTest::SetSelectedAndSelectText() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"hello\r\nworld\r\n\r\nlast");
  // Four lines of 5, 5, 0 and 4 characters, each plus two, give 22.
  QCOMPARE(m.TextLength(), 7 + 7 + 2 + 6);
  QCOMPARE(m.SelLength(), 0);
  QVERIFY(m.SelectText().empty());

  QVERIFY(m.SetSelected(0, m.TextLength()));
  QVERIFY(m.SelectText() == u"hello\r\nworld\r\n\r\nlast");
  // The last line's two line-end characters count in TextLength but SelectText ends without a
  // break, so lengths 22 and 21 give the same text.
  QVERIFY(m.SetSelected(0, m.TextLength() - 1));
  QVERIFY(m.SelectText() == u"hello\r\nworld\r\n\r\nlast");
  QCOMPARE(m.SelLength(), m.TextLength() - 1);

  QVERIFY(m.SetSelected(3, 6));  // "lo\r\nwo"
  QVERIFY(m.SelectText() == u"lo\r\nwo");
  QCOMPARE(m.SelectionStart(), (TTextPos{3, 0}));
  QCOMPARE(m.SelectionEnd(), (TTextPos{2, 1}));
  QCOMPARE(m.CurrentIndex(), 3);

  QVERIFY(m.SetSelected(7, 5));  // a whole line from its first offset
  QVERIFY(m.SelectText() == u"world");
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 1}));

  // Rejected ranges leave the selection as it was.
  QVERIFY(!m.SetSelected(m.TextLength() + 1, 0));
  // A negative start, and a range of 22 from offset 2 that ends past 22, are both refused.
  QVERIFY(!m.SetSelected(-1, 2));
  QVERIFY(!m.SetSelected(2, m.TextLength()));
  QVERIFY(m.SelectText() == u"world");

  // The caret alone may go to offset 0.
  QVERIFY(m.SetSelected(0, 0));
  QCOMPARE(m.CurrentIndex(), 0);
  QCOMPARE(m.SelLength(), 0);
  m.SetCurrentIndex(16);
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 3}));
  m.SelectAll();
  QCOMPARE(m.SelLength(), m.TextLength());

  // Other line ends still count two characters each.
  m.SetText(u"a\nbc\rd");
  // "a", "bc" and "d" count 1+2, 2+2 and 1+2, whichever break characters the input used.
  QCOMPARE(m.TextLength(), 3 + 4 + 3);
  m.SelectAll();
  QVERIFY(m.SelectText() == u"a\r\nbc\r\nd");
}

// Checks that selection ends are put in text order and that selection text is cut to the line
// range given.
void RichMemoTest::OrderedSelectionSwaps() {
  struct Case {
    TTextPos start, end, first, second;
  };
  // Ends are ordered by line first, then by column, whichever end was the start.
  const Case cases[] = {
      {{1, 0}, {3, 2}, {1, 0}, {3, 2}},
      {{3, 2}, {1, 0}, {1, 0}, {3, 2}},
      {{5, 1}, {2, 1}, {2, 1}, {5, 1}},
      {{2, 1}, {5, 1}, {2, 1}, {5, 1}},
  };
  for (const auto& c : cases) {
    const auto o = OrderedSelection(c.start, c.end);
    QCOMPARE(o.First, c.first);
    QCOMPARE(o.Second, c.second);
  }
  TColorStringList list;
  FillLines(list, {u"abcdef", u"ghij"});
  QVERIFY(SelectionText(list, 2, {4, 1}, {2, 0}) == u"cdef\r\nghij");
  QVERIFY(SelectionText(list, 2, {1, 0}, {9, 0}) == u"bcdef");
  QVERIFY(SelectionText(list, 1, {1, 0}, {2, 1}) == u"bcdef");
}

// Runs a highlighter per case and compares the ranges in the order they are produced.
void RichMemoTest::HighlightRanges() {
  using R = std::vector<THighlightRange>;
  struct Case {
    const char* name;
    std::vector<std::u16string> words;
    std::u16string pattern;
    bool caseSensitive;
    std::u16string line;
    R ranges;
  };
  // Word ranges come first, all of one word before the next; a word does not match over itself,
  // empty words match nothing, and regex matches follow the word ones.
  const Case cases[] = {
      {"words overlap", {u"ab", u"b"}, u"", true, u"abab", R{{0, 2}, {2, 2}, {1, 1}, {3, 1}}},
      {"no self overlap", {u"aa"}, u"", true, u"aaaa a", R{{0, 2}, {2, 2}}},
      {"empty word", {u"", u"x"}, u"", true, u"xx", R{{0, 1}, {1, 1}}},
      {"case kept", {u"Ab"}, u"", true, u"ab AB Ab", R{{6, 2}}},
      {"case ignored", {u"Ab"}, u"", false, u"ab AB Ab", R{{0, 2}, {3, 2}, {6, 2}}},
      {"regex", {u"zz"}, u"[0-9]+", true, u"a12b3", R{{1, 2}, {4, 1}}},
      {"regex anchors per line", {}, u"^x|y$", true, u"xaxy", R{{0, 1}, {3, 1}}},
      {"regex case ignored", {}, u"abc", false, u"ABC abc", R{{0, 3}, {4, 3}}},
      {"empty matches skipped", {}, u"x*", true, u"axxbx", R{{1, 2}, {4, 1}}},
      {"invalid pattern", {}, u"(", true, u"((", R{}},
  };
  for (const auto& c : cases) {
    THighlighter h(c.words, c.pattern, c.caseSensitive);
    R out;
    h.Apply(c.line, out);
    QVERIFY2(out == c.ranges, c.name);
  }
  // A highlighter with only an empty word and no pattern reports itself empty.
  QVERIFY(THighlighter({u""}, u"", true).Empty());

  // A pattern that exhausts the match limit stops highlighting altogether.
  THighlighter slow({}, u"(a+)+$", true);
  R out;
  slow.Apply(std::u16string(40, u'a') + u"b", out);
  QVERIFY(slow.LimitHit());
  // After the limit is hit, even a short line that would match leaves out empty.
  slow.Apply(u"aaa", out);
  QVERIFY(out.empty());
  QVERIFY(!IsValidPattern(u"(", true));
  QVERIFY(IsValidPattern(u"a|b", true));
}

// Builds the expected set with TRegex over the whole text and compares it with the formats of the
// painted lines.
void RichMemoTest::HighlightsEqualTheMatches() {
  // Every match of the pattern in the text that lies within a line is
  // highlighted, and nothing else is.
  ShownMemo s({500, 400});
  TRichMemo& m = s.memo;
  std::u16string text;
  // Each line holds three case variants of "foo" and one "数据", so every line has four caseless
  // matches.
  for (int i = 0; i < 12; ++i)
    text += U("第") + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
            U("行 Foo foo fOO 数据 bar") + u"\r\n";
  m.SetCaseSensitive(false);
  m.SetText(text);
  m.SetRegExStr(u"foo|数据");
  m.SetHighlightColor(0xFF11FF11);
  s.Paint();

  RegexOptions options;
  options.Caseless = true;
  options.Multiline = true;
  auto regex = TRegex::Compile(u"foo|数据", options);
  QVERIFY(regex);
  std::set<std::pair<int64_t, int64_t>> expected;
  RegexMatch match;
  // Each search starts past the previous match, and at least one unit further, so an empty match
  // cannot repeat forever.
  for (size_t from = 0; regex->Find(text, from, match) == RegexResult::Match;
       from = match.Start + std::max<size_t>(match.Length, 1))
    expected.insert({static_cast<int64_t>(match.Start), static_cast<int64_t>(match.Length)});

  std::set<std::pair<int64_t, int64_t>> shown;
  QVERIFY(!m.VisibleChunks().empty());
  for (const auto& chunk : m.VisibleChunks()) {
    for (const auto& f : chunk.Layout->formats()) {
      QCOMPARE(f.format.foreground().color(), QColor::fromRgba(0xFF11FF11));
      // Format starts are relative to the line, so the line's start offset turns them into text
      // offsets comparable with the regex matches.
      shown.insert({m.Lines().LineStart(chunk.index) + f.start, f.length});
    }
  }
  // Only the visible lines are laid out; compare over them.
  const int64_t end = m.Lines().LineStart(m.VisibleChunks().back().index + 1);
  std::erase_if(expected, [&](const auto& e) { return e.first >= end; });
  QCOMPARE(shown, expected);
  // Four matches on each visible line, as the text was built.
  QCOMPARE(static_cast<int>(expected.size()), 4 * static_cast<int>(m.VisibleChunks().size()));
}

// Checks that an invalid pattern is refused with a message and leaves the previous one in place.
void RichMemoTest::RegExStrSetter() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"abc\r\ndef");
  m.SetRegExStr(u"b");
  QVERIFY(m.RegExStr() == u"b");
  m.SetRegExStr(u"(");
  QCOMPARE(s.messages, QStringList{QString::fromUtf8("正则表达式无效。")});
  QVERIFY(m.RegExStr() == u"b");
  // Removing the pattern keeps the number of line rectangles.
  const auto bounds = m.Bounds().size();
  m.SetRegExStr(u"");
  QVERIFY(m.RegExStr().empty());
  QCOMPARE(m.Bounds().size(), bounds);
  m.SetHighLightWords(u"a,,c");
  QVERIFY(m.HighLightWords() == u"a,,c");
}

// Lays the same text out on one thread and on several and requires the same line geometry.
void RichMemoTest::LayoutPassesAgree() {
  // The slice size is n / 6 rounded, half to even, and slice k starts at k times it: 10001 gives
  // 1667, slices at 0, 1667, ... 8335, with 1666 lines left for the last.
  const auto slices = LayoutSlices(10001);
  QCOMPARE(static_cast<int>(slices.size()), 6);
  QCOMPARE(slices[0].Last, 1666);
  QCOMPARE(slices[5].First, 5 * 1667);
  QCOMPARE(slices[5].Last - slices[5].First + 1, 1666);
  // 10003 / 6 is 1667.17, so the size is 1667; 9 / 6 is 1.5, which rounds to 2.
  QCOMPARE(LayoutSlices(10003)[1].First, 1667);  // 1667.17 rounds down
  QCOMPARE(LayoutSlices(9)[1].First, 2);          // 1.5 goes to the even 2

  std::u16string text;
  // Every 7th line mixes CJK text and lengths vary by i % 13, so lines differ in width and height.
  for (int i = 0; i < 10001; ++i) {
    text += i % 7 == 0 ? U("混合 CJK 文本 line ") : u"plain latin line ";
    text += std::u16string(static_cast<size_t>(i % 13), u'x');
    if (i % 500 == 0) text += u"\tصورة";  // shaped text takes the slow path
    text += u"\r\n";
  }
  ShownMemo single;
  // Cuts just after the second-to-last CR LF, keeping 10000 lines; the test expects that count on
  // one thread and 10001 on six.
  const size_t cut = text.rfind(u"\r\n", text.size() - 3) + 2;
  single.memo.SetText(std::u16string_view(text).substr(0, cut));
  QCOMPARE(single.memo.Lines().Count(), 10000);
  QCOMPARE(single.memo.LastLayoutThreads(), 1);
  ShownMemo sliced;
  sliced.memo.SetText(text);
  QCOMPARE(sliced.memo.LastLayoutThreads(), 6);

  const auto& a = single.memo.Bounds();
  const auto& b = sliced.memo.Bounds();
  QCOMPARE(b.size(), size_t{10001});
  double widest = 0, sum = 0;
  // Widths and heights must match exactly; tops only within 1e-3, since they are sums built in
  // different slices.
  for (size_t i = 0; i < a.size(); ++i) {
    QCOMPARE(b[i].index, static_cast<int>(i));
    QCOMPARE(a[i].Bounds.width(), b[i].Bounds.width());
    QCOMPARE(a[i].Bounds.height(), b[i].Bounds.height());
    QVERIFY(std::abs(a[i].Bounds.top() - b[i].Bounds.top()) < 1e-3);
    widest = std::max(widest, a[i].Bounds.width());
    sum += a[i].Bounds.height();
  }
  // These asserts fix the content extents: the widest line plus 20, and the sum of heights plus
  // 40.
  QCOMPARE(single.memo.ContentWidth(), widest + 20);
  QVERIFY(std::abs(single.memo.ContentHight() - (sum + 40)) < 1e-3);
  const double width = sliced.memo.ContentWidth();
  // Laying the chunks out again must not change the width or the line count.
  sliced.memo.UpdateChunkLayout();
  QCOMPARE(sliced.memo.ContentWidth(), width);
  QCOMPARE(sliced.memo.Bounds().size(), size_t{10001});

  // A new font lays the lines out again.
  const double height = single.memo.Bounds()[1].Bounds.height();
  single.memo.SetDefaultFont(QFont("DejaVu Sans", 20));
  QVERIFY(single.memo.Bounds()[1].Bounds.height() > 1.5 * height);
}

// Compares the fast per-glyph measure with full shaping over several fonts and scripts.
void RichMemoTest::MeasurerMatchesShapedLayout() {
  const std::vector<std::u16string> lines = {
      u"", u"plain text", U("中文和English混排，标点。"), U("한국어 テキスト"), U("Ωμέγα Кириллица"),
      U("→ ≠ ∑ ①②"),
  };
  for (const QFont& f : {QFont("DejaVu Sans", 10), QFont("DejaVu Sans Mono", 17),
                         QFont("DejaVu Serif", 7)}) {
    auto c = std::make_shared<TGlyphMetricsCache>(f);
    TLineMeasurer m(c, c, 16777215.0, false);
    for (const auto& line : lines) {
      const QSizeF fast = m.Measure(line, {});
      const QSizeF shaped = m.MeasureShaped(line, {});
      const QString what = f.family() + ": " + QString::fromStdU16String(line);
      QVERIFY2(fast.height() == shaped.height(), qPrintable(what));
      // Heights must be equal; widths may differ by 3% of the shaped width plus one pixel.
      QVERIFY2(std::abs(fast.width() - shaped.width()) <= 0.03 * shaped.width() + 1, qPrintable(what));
    }
  }
  const QFont font("DejaVu Sans", 10);
  auto cache = std::make_shared<TGlyphMetricsCache>(font);
  TLineMeasurer measurer(cache, cache, 16777215.0, false);
  // Tab, a combining mark and a surrogate need shaping; a CJK ideograph does not.
  QVERIFY(!IsUnshapedChar(u'\t'));
  QVERIFY(!IsUnshapedChar(0x0301));  // combining mark
  QVERIFY(!IsUnshapedChar(0xD83D));  // surrogate
  QVERIFY(IsUnshapedChar(0x4E2D));

  // A bold highlight font widens the highlighted run.
  QFont bold = font;
  bold.setBold(true);
  auto boldCache = std::make_shared<TGlyphMetricsCache>(bold);
  TLineMeasurer withBold(cache, boldCache, 16777215.0, false);
  QVERIFY(withBold.NeedsRanges());
  const std::vector<THighlightRange> all{{0, 10}};
  QVERIFY(withBold.Measure(u"mmmmmmmmmm", all).width() > measurer.Measure(u"mmmmmmmmmm", {}).width());
}

// Checks that Clear, SetText and SetLines reset the geometry and that appended lines are placed
// right away.
void RichMemoTest::ClearThenAppend() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"one\r\ntwo\r\nthree");
  m.Clear();
  QCOMPARE(m.TextLength(), 0);
  QVERIFY(m.Bounds().empty());
  s.Paint();  // a selection on lines that no longer exist paints nothing
  // Adding after Clear lays each line out at once, stacked with no gap.
  m.Lines().Add(u"ab");
  m.Lines().Add(U("中"));
  QCOMPARE(m.TextLength(), 4 + 3);
  QCOMPARE(m.Bounds().size(), size_t{2});
  QCOMPARE(m.Bounds()[1].Bounds.top(), m.Bounds()[0].Bounds.bottom());
  m.SelectAll();
  QVERIFY(m.SelectText() == U("ab\r\n中"));

  // Emptying through the text drops the old rectangles as well.
  m.SetText(u"");
  QVERIFY(m.Bounds().empty());
  m.Lines().Add(u"x");
  QCOMPARE(m.Bounds().size(), size_t{1});
  QCOMPARE(m.Bounds()[0].Bounds.top(), 0.0);

  // Appending inside a change bracket gives each line its place; the
  // bracket's end lays the new lines out.
  m.BeginChange();
  for (int i = 0; i < 5; ++i) m.Lines().Add(u"more");
  QCOMPARE(m.Bounds().size(), size_t{6});
  m.EndChange();
  QCOMPARE(m.Bounds().size(), size_t{6});
  // "x" plus five "more" lines, each with two line-end characters: 3 + 5 × 6.
  QCOMPARE(m.TextLength(), 3 + 5 * 6);

  // Assigning a line list keeps its colours and lays it out.
  TColorStringList source;
  source.Add(u"red", 0xFFFF0000);
  source.Add(u"plain");
  m.SetLines(source);
  QCOMPARE(m.Lines().Count(), 2);
  QCOMPARE(m.Lines().GetLineColor(0), TAlphaColor{0xFFFF0000});
  QCOMPARE(m.Bounds().size(), size_t{2});
  QCOMPARE(m.TextLength(), 5 + 7);
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 0}));
  const QImage image = m.viewport()->grab().toImage();
  // A reddish pixel in the top-left corner shows the first line was painted in its own colour.
  bool red = false;
  for (int x = 0; x < 60 && !red; ++x)
    for (int y = 0; y < 20 && !red; ++y) {
      const QColor c = image.pixelColor(x, y);
      red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
    }
  QVERIFY(red);
}

// Checks caret moves across line ends, first on the list helpers, then through key clicks.
void RichMemoTest::KeyboardAtLineEnds() {
  TColorStringList list;
  FillLines(list, {u"abc", u"", u"de"});
  struct Case {
    TTextPos from;
    bool left;
    TTextPos to;
  };
  // Left from a line start goes to the end of the line above, Right from a line end to the next
  // line's start, and the text's ends stay put; {9, 0} is first held to column 3, then moved to 2.
  const Case cases[] = {
      {{0, 2}, true, {0, 1}},  {{0, 1}, true, {3, 0}}, {{2, 0}, true, {1, 0}},
      {{0, 0}, true, {0, 0}},  {{3, 0}, false, {0, 1}}, {{0, 1}, false, {0, 2}},
      {{1, 2}, false, {2, 2}}, {{2, 2}, false, {2, 2}}, {{9, 0}, true, {2, 0}},
  };
  for (const auto& c : cases) {
    const TTextPos got = c.left ? MoveLeft(list, 3, c.from) : MoveRight(list, 3, c.from);
    QCOMPARE(got, c.to);
  }

  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"abc\r\n\r\nde");
  s.Paint();
  QVERIFY(m.SetSelected(5, 0));  // line 1, column 0
  QTest::keyClick(&m, Qt::Key_Left);
  QCOMPARE(m.SelectionStart(), (TTextPos{3, 0}));
  QTest::keyClick(&m, Qt::Key_Right);
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 1}));
  QTest::keyClick(&m, Qt::Key_Right);
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 2}));

  // Shift extends from the caret; a plain arrow drops the selection.
  QVERIFY(m.SetSelected(1, 0));
  QTest::keyClick(&m, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&m, Qt::Key_Right, Qt::ShiftModifier);
  QCOMPARE(m.SelectionEnd(), (TTextPos{3, 0}));
  QVERIFY(m.SelectText() == u"bc");
  QTest::keyClick(&m, Qt::Key_Right, Qt::ShiftModifier);
  QVERIFY(m.SelectText() == u"bc\r\n");
  // A plain Left moves from the selection's start, {1, 0} to {0, 0}, and ends the selection.
  QTest::keyClick(&m, Qt::Key_Left);
  QVERIFY(!m.SelectionEnd().Valid());
  QVERIFY(m.SelectText().empty());
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 0}));
  QTest::keyClick(&m, Qt::Key_Left);  // the very start stays put
  QCOMPARE(m.SelectionStart(), (TTextPos{0, 0}));
}

// Checks that Up and Down keep the column and scroll when the caret leaves the view.
void RichMemoTest::KeyboardUpDown() {
  ShownMemo s({300, 150});
  TRichMemo& m = s.memo;
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
  m.SetText(text);
  s.Paint();
  // Each line is "line " plus one letter, so column 3 exists on every line.
  QVERIFY(m.SetSelected(m.Lines().LineStart(2) + 3, 0));
  s.Paint();
  QTest::keyClick(&m, Qt::Key_Down);
  QCOMPARE(m.SelectionStart(), (TTextPos{3, 3}));
  QTest::keyClick(&m, Qt::Key_Up);
  QTest::keyClick(&m, Qt::Key_Up);
  QCOMPARE(m.SelectionStart(), (TTextPos{3, 1}));

  // Up from the first visible line scrolls the line above into view and
  // moves onto it.
  QVERIFY(m.SetSelected(m.Lines().LineStart(40) + 2, 0));
  s.Paint();
  QCOMPARE(m.ViewportPosition().y(), m.Bounds()[40].Bounds.top());
  QTest::keyClick(&m, Qt::Key_Up);
  QCOMPARE(m.SelectionStart(), (TTextPos{2, 39}));
  QVERIFY(m.ViewportPosition().y() < m.Bounds()[40].Bounds.top());

  // Down on the last line goes to its end.
  QVERIFY(m.SetSelected(m.Lines().LineStart(59) + 1, 0));
  s.Paint();
  QTest::keyClick(&m, Qt::Key_Down);
  // "line x" has six characters, so its end is column 6.
  QCOMPARE(m.SelectionStart(), (TTextPos{6, 59}));
}

// Checks that an empty selection leaves the clipboard alone and that a selection is copied with CR
// LF.
void RichMemoTest::CopyToClipboard() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(U("第一行\r\nsecond"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("untouched");
  m.SetCurrentIndex(2);
  m.CopySelectedToClipboard();
  QCOMPARE(clipboard->text(), QString("untouched"));
  QVERIFY(m.SetSelected(1, 7));
  m.CopySelectedToClipboard();
  // Seven characters from offset 1: two CJK characters, the CR LF and "sec".
  QCOMPARE(clipboard->text(), QString::fromUtf8("一行\r\nsec"));
}

// Checks the word before a position, then double-click selection of it.
void RichMemoTest::WordAtPosition() {
  struct Case {
    const char* line;
    int p;
    int start, length;
  };
  // The word is the run holding the character before p: letters and digits form separate runs,
  // while a comma or a CJK character stands alone; p = 0 or past the end finds nothing.
  const Case cases[] = {
      {"abc123 x", 2, 0, 3}, {"abc123 x", 5, 3, 3}, {"abc123 x", 3, 0, 3},
      {"abc123 x", 0, 0, 0}, {"ab,cd", 3, 2, 1},    {"中文ab", 1, 0, 1},
      {"中文ab", 2, 1, 1},   {"abc", 9, 0, 0},
  };
  for (const auto& c : cases) {
    const TWordSpan w = WordBeforePosition(U(c.line), c.p);
    QCOMPARE(w.Length, c.length);
    if (c.length) QCOMPARE(w.Start, c.start);
  }

  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(U("abc123 中文"));
  // Clicking the right part of a cell puts the position after it, so the word found is the clicked
  // character's.
  QTest::mouseDClick(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 1, true).toPoint());
  QVERIFY(m.SelectText() == u"abc");
  QTest::mouseDClick(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 4, true).toPoint());
  QVERIFY(m.SelectText() == u"123");
  QTest::mouseDClick(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 7, true).toPoint());
  QVERIFY(m.SelectText() == U("中"));
}

// Checks hit tests, click, Shift+click, drag and drag-scroll against points placed with the text
// inset.
void RichMemoTest::HitTestsUseTextInset() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"abcdef\r\nghijkl");
  s.Paint();
  // The left quarter of a cell places the caret before it.
  for (int col = 0; col < 6; ++col) {
    const QPointF p = PointAt(m, 1, col);
    QCOMPARE(m.GetCaretPosition(p.x(), p.y()), (TTextPos{col, 1}));
  }
  QVERIFY(!m.GetCaretPosition(2, 2).Valid());  // inside the inset, above the text
  // Click, then Shift+click, selects between the two points.
  QTest::mouseClick(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 1).toPoint());
  QTest::mouseClick(m.viewport(), Qt::LeftButton, Qt::ShiftModifier, PointAt(m, 1, 2).toPoint());
  QVERIFY(m.SelectText() == u"bcdef\r\ngh");
  // A click below the last line puts the caret at the end of the text.
  QTest::mouseClick(m.viewport(), Qt::LeftButton, {}, QPoint(PointAt(m, 0, 2).toPoint().x(), m.viewport()->height() - 5));
  QCOMPARE(m.SelectionStart(), (TTextPos{6, 1}));
  // Dragging selects too.
  QTest::mousePress(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 4).toPoint());
  // QTest has no move with a button held, so the move event is sent by hand with the left button
  // in its buttons.
  QMouseEvent move(QEvent::MouseMove, PointAt(m, 1, 1), m.viewport()->mapToGlobal(PointAt(m, 1, 1)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m.viewport(), &move);
  QTest::mouseRelease(m.viewport(), Qt::LeftButton, {}, PointAt(m, 1, 1).toPoint());
  QVERIFY(m.SelectText() == u"ef\r\ng");

  // Dragging onto the bottom edge scrolls down by one step.
  std::u16string text;
  for (int i = 0; i < 50; ++i) text += u"drag line\r\n";
  m.SetText(text);
  s.Paint();
  QTest::mousePress(m.viewport(), Qt::LeftButton, {}, PointAt(m, 0, 1).toPoint());
  // A point 10 pixels above the viewport's bottom is still on a line, yet a drag onto it scrolls.
  const QPointF edge(PointAt(m, 0, 3).x(), m.viewport()->height() - 10);
  QVERIFY(m.GetCaretPosition(edge.x(), edge.y()).Valid());
  QMouseEvent drag(QEvent::MouseMove, edge, m.viewport()->mapToGlobal(edge), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m.viewport(), &drag);
  // The test fixes the scroll step at 20.
  QCOMPARE(m.verticalScrollBar()->value(), 20);
  QVERIFY(m.SelectionEnd().Y > 0);
  QTest::mouseRelease(m.viewport(), Qt::LeftButton, {}, edge.toPoint());
}

// Checks background fill, rounded corners, highlight painting and the caret line tint in grabbed
// images.
void RichMemoTest::PaintBackgroundAndHighlight() {
  {
    ShownMemo s;
    s.memo.SetBackGround(QBrush(QColor(255, 0, 0)));
    const QImage empty = s.memo.viewport()->grab().toImage();
    QCOMPARE(empty.pixelColor(50, 50), QColor(255, 0, 0));
    s.memo.SetRoundedCorner(true);
    const QImage rounded = s.memo.viewport()->grab().toImage();
    // The rounded corner leaves the corner pixel unpainted by the background while the inside
    // stays filled.
    QVERIFY(rounded.pixelColor(0, 0) != QColor(255, 0, 0));
    QCOMPARE(rounded.pixelColor(50, 50), QColor(255, 0, 0));
  }
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"plain WORD plain");
  m.SetHighLightWords(u"WORD");
  // The caret is turned off so it leaves no pixels in the grab.
  m.SetCaretEnable(false);
  const QImage image = m.viewport()->grab().toImage();
  const QPointF a = PointAt(m, 0, 6), b = PointAt(m, 0, 9, true);
  int red = 0, redOutside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
        // Red is allowed only between the left edge of column 6 and the right part of column 9,
        // three pixels slack each side.
        if (x >= a.x() - 3 && x <= b.x() + 3)
          ++red;
        else
          ++redOutside;
      }
    }
  QVERIFY(red > 20);
  QCOMPARE(redOutside, 0);

  // The caret line is tinted across the whole row.
  m.SetLineHighlightColor(0xFF0000FF);
  m.SetSelectLineHighlight(true);
  const QImage tinted = m.viewport()->grab().toImage();
  // A pixel near the right edge on the caret's row must be tinted, while the empty area below
  // stays white.
  const QColor far = tinted.pixelColor(tinted.width() - 20, static_cast<int>(a.y()));
  QVERIFY(far.blue() > far.red() + 40);
  QCOMPARE(tinted.pixelColor(tinted.width() - 20, tinted.height() - 20), QColor(255, 255, 255));
}

// Checks that scrolling emits the old and new positions and moves or hides the caret.
void RichMemoTest::ScrollMovesCaret() {
  ShownMemo s({300, 150});
  TRichMemo& m = s.memo;
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"row\r\n";
  m.SetText(text);
  QSignalSpy spy(&m, &TRichMemo::ViewportPositionChange);
  QVERIFY(m.SetSelected(m.Lines().LineStart(3) + 1, 0));
  s.Paint();
  const double y0 = m.Caret().Pos.y();
  m.verticalScrollBar()->setValue(10);
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy[0][0].toPointF(), QPointF(0, 0));
  QCOMPARE(spy[0][1].toPointF(), QPointF(0, 10));
  s.Paint();
  // After a 10-pixel scroll the caret is drawn 10 pixels higher.
  QVERIFY(std::abs(m.Caret().Pos.y() - (y0 - 10)) < 0.5);
  m.verticalScrollBar()->setValue(m.verticalScrollBar()->maximum());
  s.Paint();
  QVERIFY(!m.Caret().Visible);
}

// Checks the focus colours and that the caret blinks only while focused.
void RichMemoTest::FocusStopsBlink() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.SetText(u"text");
  m.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&m));
  m.setFocus();
  QVERIFY(m.hasFocus());
  QCOMPARE(m.palette().color(QPalette::WindowText), QColor::fromRgba(m.SelectedColor()));
  QSet<bool> phases;
  // Twelve samples 100 ms apart must see both caret phases.
  for (int i = 0; i < 12; ++i) {
    phases.insert(m.Caret().Display);
    QTest::qWait(100);
  }
  QCOMPARE(phases.size(), 2);  // the caret blinks while focused
  m.clearFocus();
  QCOMPARE(m.palette().color(QPalette::WindowText), QColor::fromRgba(0xFFA0A0A0));
  const bool display = m.Caret().Display;
  // Without focus the caret phase must hold longer than one blink interval.
  QTest::qWait(m.Caret().Interval + 200);
  QCOMPARE(m.Caret().Display, display);
}

// Checks wrapping in a too-narrow view and that stale positions after Clear break nothing.
void RichMemoTest::NarrowWrapAndMissingLines() {
  ShownMemo s({12, 200});
  TRichMemo& m = s.memo;
  m.SetWordWrap(true);
  m.SetText(u"a line that has to wrap somewhere\r\n" + U("中文中文中文中文"));
  for (const auto& b : m.Bounds()) {
    QVERIFY(b.Bounds.width() >= 0);
    QVERIFY(b.Bounds.height() > 0);
  }
  s.Paint();
  // Positions on lines that are gone are harmless.
  QVERIFY(m.SetSelected(0, m.TextLength()));
  m.Clear();
  s.Paint();
  QVERIFY(m.SelectText().empty());
  QCOMPARE(m.CurrentIndex(), 0);
  // With no lines, hit tests, key moves and word lookups must come back empty.
  QVERIFY(!m.GetCaretPosition(20, 12).Valid());
  QTest::keyClick(&m, Qt::Key_Left);
  QTest::keyClick(&m, Qt::Key_Down);
  QVERIFY(!m.GetWordAtPosition(10, 10).Length);

  // Wrapping at a usable width gives a line several rows high; a resize
  // wraps it again.
  ShownMemo wide({200, 200});
  wide.memo.SetWordWrap(true);
  wide.memo.SetText(std::u16string(200, u'w'));
  const double tall = wide.memo.Bounds()[0].Bounds.height();
  // 200 w's in a 200-pixel view wrap to more than three rows, within the viewport width less 10.
  QVERIFY(tall > 3 * QFontMetricsF(wide.memo.DefaultFont()).height());
  QVERIFY(wide.memo.Bounds()[0].Bounds.width() <= wide.memo.viewport()->width() - 10);
  QSignalSpy resized(&wide.memo, &TRichMemo::Resized);
  // A wider view must emit Resized and wrap the line into fewer rows.
  wide.memo.resize(400, 200);
  QVERIFY(resized.count() >= 1);
  QVERIFY(wide.memo.Bounds()[0].Bounds.height() < tall);
}

// Checks that a very long line is painted as a window of columns around the view while columns
// stay whole-line.
void RichMemoTest::VeryLongLine() {
  // A line of 300,000 characters is painted through the columns in view.
  ShownMemo s({400, 120});
  TRichMemo& m = s.memo;
  std::u16string line;
  for (int i = 0; i < 30000; ++i) line += i % 3 ? u"abcdefghi " : U("中文字符测试文本一二。");
  const int target = 150003;
  // A six-character word replaces text at offset 150003, deep inside the line.
  line.replace(static_cast<size_t>(target), 6, u"NEEDLE");
  m.SetText(u"short line\r\n" + line + u"\r\nlast");
  m.SetHighLightWords(u"NEEDLE");
  QVERIFY(m.ContentWidth() > 1e6);
  QVERIFY(m.SetSelected(m.Lines().LineStart(1) + target, 6));
  s.Paint();
  // Selecting the word scrolls sideways past a million pixels.
  QVERIFY(m.ViewportPosition().x() > 1e6);
  const TRichMemo::TTextChunk* chunk = nullptr;
  for (const auto& c : m.VisibleChunks())
    if (c.index == 1) chunk = &c;
  QVERIFY(chunk);
  // The chunk starts after column 0 yet at or before the target, and spans fewer than 2000
  // columns.
  QVERIFY(chunk->First > 0 && chunk->First <= target);
  QVERIFY(chunk->Last - chunk->First < 2000);
  QVERIFY(m.Caret().Pos.x() >= 0 && m.Caret().Pos.x() < 400);
  QCOMPARE(chunk->Layout->formats().size(), 1);
  // Format starts are relative to First, like the columns PointAt works with.
  QCOMPARE(chunk->Layout->formats()[0].start, target - chunk->First);
  // Hit tests and moves give columns of the whole line.
  const QPointF p = PointAt(m, 1, target + 2);
  QCOMPARE(m.GetCaretPosition(p.x(), p.y()), (TTextPos{target + 2, 1}));
  QTest::mouseClick(m.viewport(), Qt::LeftButton, {}, PointAt(m, 1, target).toPoint());
  QTest::mouseClick(m.viewport(), Qt::LeftButton, Qt::ShiftModifier, PointAt(m, 1, target + 6).toPoint());
  QVERIFY(m.SelectText() == u"NEEDLE");
  QTest::keyClick(&m, Qt::Key_Right);
  // Right after a selection moves from its start: target goes to target + 1.
  QCOMPARE(m.SelectionStart(), (TTextPos{target + 1, 1}));
  // Scrolled sideways away from the caret, the caret is hidden.
  m.horizontalScrollBar()->setValue(0);
  s.Paint();
  QVERIFY(!m.Caret().Visible);

  // Word wrap shapes lines up to a cap; a longer one stays on one row.
  m.SetWordWrap(true);
  m.Lines().Add(line.substr(0, 10000));
  QVERIFY(m.Bounds()[3].Bounds.height() > 20 * m.Bounds()[0].Bounds.height());
  QVERIFY(m.Bounds()[1].Bounds.height() < 2 * m.Bounds()[0].Bounds.height());
  QVERIFY(m.SetSelected(m.Lines().LineStart(1) + target, 6));
  s.Paint();
  for (const auto& c : m.VisibleChunks())
    if (c.index == 1) QVERIFY(c.First > 0);
}

// Checks that SetSelected scrolls sideways only when the match is not wholly in view, and then
// shows all of it.
void RichMemoTest::SetSelectedShowsTheWholeRange() {
  ShownMemo s({400, 120});
  TRichMemo& m = s.memo;
  m.SetCaretEnable(false);
  // A line laid out whole, and one painted through the columns in view.
  for (int repeat : {40, 20000}) {
    std::u16string line;
    for (int i = 0; i < repeat; ++i) line += U("lorem ipsum 中文 ");
    const int target = static_cast<int>(line.size()) / 2;
    line.replace(static_cast<size_t>(target), 6, u"NEEDLE");
    m.SetText(line + u"\r\nshort");
    const double textWidth = m.viewport()->width() - 2 * TRichMemo::kTextInset;
    // The match's edges in the text area, from the painted line.
    auto edges = [&]() -> std::pair<double, double> {
      s.Paint();
      for (const auto& c : m.VisibleChunks()) {
        if (c.index != 0 || target < c.First || target + 6 > c.Last) continue;
        const QTextLine l = c.Layout->lineAt(0);
        const double x = c.Layout->position().x();
        return {x + l.cursorToX(target - c.First), x + l.cursorToX(target + 6 - c.First)};
      }
      return {-1e9, -1e9};
    };
    QVERIFY(m.SetSelected(target, 0));
    // The scroll value plus the left edge gives the match's place in the content, which must lie
    // well past the first screen.
    const double at = m.horizontalScrollBar()->value() + edges().first;  // left edge in the content
    QVERIFY(at > textWidth + 200);
    struct Case {
      const char* name;
      double leftInView;  // where the match's left edge stands before the step
      bool scrolls;
    };
    const Case cases[] = {
        {"wholly in view", 20, false},
        {"last characters cut at the right", textWidth - 30, true},
        {"first character cut at the right", textWidth - 3, true},
        {"behind the right inset", textWidth + 3, true},
        {"wholly off to the right", textWidth + 200, true},
        {"cut at the left", -3, true},
        {"wholly off to the left", -200, true},
    };
    for (const Case& c : cases) {
      const QString name = QString("%1 (line of %2): ").arg(c.name).arg(line.size());
      // Scrolls so the match's left edge stands leftInView pixels into the text area before
      // SetSelected runs.
      m.horizontalScrollBar()->setValue(static_cast<int>(std::lround(at - c.leftInView)));
      const int before = m.horizontalScrollBar()->value();
      QVERIFY(m.SetSelected(target, 6));
      const auto [left, right] = edges();
      // After each case the whole match must be inside the text area, and only the wholly-in-view
      // case may leave the scroll bar alone.
      QVERIFY2(left >= 0 && right <= textWidth,
               qPrintable(name + QString("%1 .. %2 in %3").arg(left).arg(right).arg(textWidth)));
      QVERIFY2((m.horizontalScrollBar()->value() != before) == c.scrolls, qPrintable(name));
    }
  }
}

namespace {

// Plain, Chinese, shaped (Arabic) and long lines that wrap in a narrow view.
std::vector<std::u16string> MixedLines(int count) {
  std::vector<std::u16string> lines;
  for (int i = 0; i < count; ++i) {
    std::u16string n = QString::number(i).toStdU16String();
    if (i % 97 == 0)
      lines.push_back(U("صورة و نص 😀 e\u0301 ") + n);
    else if (i % 13 == 0)  // long words leave room at the end of each row
      lines.push_back(u"a long line " + n + u" with overlongwordsoverlongwordsoverlong "
                      u"moreoverlongwordsmoreoverlongmoreoverlong stilloverlongwordsthereoverlong "
                      u"untilitendsuntilitendsuntilitendsuntil " + n);
    else if (i % 7 == 0)
      lines.push_back(U("中文的一行 ") + n);
    else
      lines.push_back(u"plain line " + n);
  }
  return lines;
}

// Line stays -1 when no chunk is painted; equality compares both fields.
struct FirstShown {
  int Line = -1;
  double Top = 0;
  bool operator==(const FirstShown&) const = default;
};

// Paints first, since only painting fills VisibleChunks.
FirstShown FirstVisible(ShownMemo& s) {
  s.Paint();
  const auto& chunks = s.memo.VisibleChunks();
  if (chunks.empty()) return {};
  return {chunks.front().index, chunks.front().Bounds.top()};
}

}  // namespace

// Runs the lazy-layout test with word wrap off and on.
void RichMemoTest::LazyLayoutLandsAsFullLayout_data() {
  QTest::addColumn<bool>("wrap");
  QTest::newRow("no wrap") << false;
  QTest::newRow("wrap") << true;
}

// Lines a layout only estimated are measured when shown or placed; a jump,
// scrolling and paging then show what a layout of every line shows.
void RichMemoTest::LazyLayoutLandsAsFullLayout() {
  QFETCH(bool, wrap);
  const auto lines = MixedLines(3 * TRichMemo::kShapedLayoutLines);
  ShownMemo full({400, 300}), lazy({400, 300});
  for (ShownMemo* s : {&full, &lazy}) {
    s->memo.SetWordWrap(wrap);
    s->memo.SetCaretEnable(false);
  }
  // Brackets small enough that every line is laid out whole.
  for (size_t i = 0; i < lines.size(); i += 5000) {
    full.memo.BeginChange();
    for (size_t j = i; j < std::min(lines.size(), i + 5000); ++j) full.memo.Lines().Add(lines[j]);
    full.memo.EndChange();
  }
  // One bracket for all lines leaves more than a hundred lines only estimated.
  lazy.memo.BeginChange();
  for (const auto& line : lines) lazy.memo.Lines().Add(line);
  lazy.memo.EndChange();
  QCOMPARE(full.memo.EstimatedLines(), 0);
  QVERIFY(lazy.memo.EstimatedLines() > 100);
  QCOMPARE(lazy.memo.TextLength(), full.memo.TextLength());

  // Compares the first shown line, its top and the pixels of both viewports.
  auto sameView = [&](const char* what) {
    const FirstShown a = FirstVisible(full), b = FirstVisible(lazy);
    QVERIFY2(a == b, qPrintable(QString("%1: line %2 at %3, lazily line %4 at %5")
                                    .arg(what).arg(a.Line).arg(a.Top).arg(b.Line).arg(b.Top)));
    QVERIFY2(full.memo.viewport()->grab().toImage() == lazy.memo.viewport()->grab().toImage(), what);
  };
  sameView("top");
  // A match near the end: its line goes to the top of the view.
  const int target = static_cast<int>(lines.size()) - 40;
  for (ShownMemo* s : {&full, &lazy}) {
    QVERIFY(s->memo.SetSelected(s->memo.Lines().LineStart(target) + 2, 3));
    // The jump puts the target's top, rounded down, at the top of the view.
    QCOMPARE(s->memo.ViewportPosition().y(), std::floor(s->memo.Bounds()[static_cast<size_t>(target)].Bounds.top()));
  }
  sameView("jump");
  // Up over lines laid out only now, by small steps and by a page.
  for (int step : {20, 60, 20, 280}) {
    for (ShownMemo* s : {&full, &lazy}) {
      QScrollBar* bar = s->memo.verticalScrollBar();
      bar->setValue(bar->value() - step);
    }
    sameView("scroll up");
  }
  // Back down to the end: the last lines show as a full layout shows them.
  for (ShownMemo* s : {&full, &lazy}) {
    QVERIFY(s->memo.SetSelected(s->memo.TextLength() - 3, 1));
    s->memo.verticalScrollBar()->setValue(s->memo.verticalScrollBar()->maximum());
    s->Paint();
    s->memo.verticalScrollBar()->setValue(s->memo.verticalScrollBar()->maximum());
  }
  sameView("end");
  // The space below the last line must match, so content height less the last bottom is equal in
  // both views.
  QCOMPARE(lazy.memo.ContentHight(), full.memo.ContentHight() - full.memo.Bounds().back().Bounds.bottom() +
                                         lazy.memo.Bounds().back().Bounds.bottom());
}

// Highlights drawn in the text's font change no line's size: new words keep
// the lines measured so far (none is laid out again) and show as a view that
// had them from the start shows them. In a font of their own the lines are
// laid out again.
void RichMemoTest::HighlightChangeInTheSameFontKeepsTheLayout() {
  // Checks that highlight changes drawn in the text's font keep every estimate, while a bold
  // highlight font lays lines out again.
  const auto lines = MixedLines(2 * TRichMemo::kShapedLayoutLines);
  ShownMemo later({400, 300}), first({400, 300});
  first.memo.SetHighLightWords(u"line,中文");
  for (ShownMemo* s : {&later, &first}) {
    s->memo.SetWordWrap(true);
    s->memo.SetCaretEnable(false);
    s->memo.BeginChange();
    for (const auto& line : lines) s->memo.Lines().Add(line);
    s->memo.EndChange();
    s->memo.verticalScrollBar()->setValue(s->memo.verticalScrollBar()->maximum());
    s->Paint();
  }
  const int estimated = later.memo.EstimatedLines();
  QVERIFY(estimated > 100);
  // Words set before the text is added must leave as many lines estimated as no words at all.
  QCOMPARE(first.memo.EstimatedLines(), estimated);
  later.memo.SetHighLightWords(u"line,中文");
  QCOMPARE(later.memo.EstimatedLines(), estimated);
  QCOMPARE(later.memo.ContentHight(), first.memo.ContentHight());
  QVERIFY(later.memo.viewport()->grab().toImage() == first.memo.viewport()->grab().toImage());
  bool highlighted = false;
  // At least one painted chunk must carry a highlight format.
  for (const auto& chunk : later.memo.VisibleChunks()) highlighted |= !chunk.Layout->formats().isEmpty();
  QVERIFY(highlighted);
  later.memo.SetCaseSensitive(false);
  later.memo.SetRegExStr(u"l\\w+");
  QCOMPARE(later.memo.EstimatedLines(), estimated);

  QFont bold = later.memo.DefaultFont();
  bold.setBold(true);
  later.memo.SetHighLightFont(bold);
  // A bold highlight font changes line sizes, so more lines end up estimated.
  QVERIFY(later.memo.EstimatedLines() > estimated);
}

// Checks that Clear and emptying the text give back the memory held for the lines.
void RichMemoTest::ClearGivesMemoryBack() {
  ShownMemo s;
  TRichMemo& m = s.memo;
  m.BeginChange();
  for (int i = 0; i < 50000; ++i) m.Lines().Add(u"a line of the text that is cleared again");
  m.EndChange();
  // The text and a few bytes a line for its offset, colour and geometry.
  QVERIFY(m.HeldBytes() >= 50000u * (2 * 42));
  QVERIFY(m.HeldBytes() < 50000u * (2 * 42 + 64));
  m.Clear();
  QVERIFY2(m.HeldBytes() < 256, qPrintable(QString::number(m.HeldBytes())));
  m.SetText(u"x\r\ny");
  m.SetText(u"");
  QVERIFY(m.HeldBytes() < 256);
}

// Checks tops, bottoms and the line search of the geometry store, then Set, Truncate, Append and
// Clear.
void RichMemoTest::LineGeometryFindsLines() {
  TLineGeometry g;
  const double heights[] = {10, 0, 12.5, 7, 20, 3.25, 10};
  for (double h : heights) g.Append(5, h, TLineGeometry::TState::Estimated);
  double top = 0;
  for (int i = 0; i < g.Count(); ++i) {
    QCOMPARE(g.Top(i), top);
    QCOMPARE(g.Height(i), heights[i]);
    top += heights[i];
  }
  QCOMPARE(g.TotalHeight(), top);
  // The first line whose bottom is at or below y, as a search over the bottoms finds it.
  for (double y : {-1.0, 0.0, 5.0, 10.0, 10.5, 22.5, 22.6, 62.75, 62.76, 1000.0}) {
    int expected = 0;
    while (expected < g.Count() && g.Bottom(expected) < y) ++expected;
    QCOMPARE(g.LineAtOrBelow(y), expected);
  }
  g.Set(2, 9, 2.5, TLineGeometry::TState::Exact);
  QCOMPARE(g.Top(3), 12.5);
  QCOMPARE(g.TotalHeight(), top - 10);
  QCOMPARE(g.MaxWidth(), 9.0);
  g.Truncate(3);
  QCOMPARE(g.Count(), 3);
  QCOMPARE(g.TotalHeight(), 12.5);
  // Appending after Truncate continues from the kept total, so the new line spans 12.5 to 16.5.
  g.Append(1, 4, TLineGeometry::TState::Exact);
  QCOMPARE(g.Top(3), 12.5);
  QCOMPARE(g.Bottom(3), 16.5);
  g.Clear();
  QCOMPARE(g.Count(), 0);
  QCOMPARE(g.LineAtOrBelow(3), 0);
}

// Creates the application and runs every test slot; the moc include supplies the Q_OBJECT code for
// a class defined in this file.
QTEST_MAIN(RichMemoTest)
#include "rich_memo_test.moc"
