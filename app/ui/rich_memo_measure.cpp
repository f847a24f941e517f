/*
 * Sizes the text view's lines and picks which columns of long lines get drawn. TGlyphMetricsCache
 * keeps, per font, the advance, ascent and descent of each UTF-16 unit, filled lazily by laying
 * out that unit alone. TLineMeasurer::Quick sums these for lines that need no shaping. Other
 * lines, and lines near the wrap width, fall back to a real QTextLayout through MeasureShaped. The
 * window functions turn an x range or a column into a column span by the same cached advances.
 * Each measurer owns its layouts and detached font copies, so one can work per thread while the
 * caches are shared.
 */
#include "app/ui/rich_memo_measure.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// One entry per possible char16_t value, so any unit indexes the tables directly, with no bounds
// check needed.
constexpr size_t kUnits = 0x10000;

// QChar and char16_t are both 16-bit units, so the view's data is read as QChar and copied into
// the QString.
QString ToQString(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// With wrap on, lines break at word boundaries and, when a single word is wider than the line,
// anywhere inside it.
QTextOption WrapOption(bool wordWrap) {
  QTextOption option;
  option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  return option;
}

// Shaped size of a laid-out text: widest line and the sum of line heights.
QSizeF LayoutLines(QTextLayout& layout, double lineWidth) {
  // Lines are stacked top to bottom, each placed at the running y, so y ends as the total height.
  // A huge width such as 1e6 keeps a wrapping layout from breaking.
  layout.beginLayout();
  double y = 0, width = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  return {width, y};
}

// A copy with its own private data: copies of one font share the resolved
// font engines, which Qt drops and reloads whenever another thread used them.
QFont OwnCopy(const QFont& font) {
  QFont copy = font;
  const bool kerning = copy.kerning();
  copy.setKerning(!kerning);  // a changed setting detaches
  copy.setKerning(kerning);
  return copy;
}

}  // namespace

bool IsUnshapedChar(char16_t c) {
  // Scripts drawn one glyph per unit, left to right, without marks.
  static const std::vector<uint8_t> kTable = [] {
    struct Range {
      char16_t First, Last;
    };
    static constexpr Range kRanges[] = {
        {0x0020, 0x007E}, {0x00A0, 0x02FF}, {0x0370, 0x0482}, {0x048A, 0x052F},
        {0x1E00, 0x1FFF}, {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2070, 0x20CF},
        {0x2100, 0x2BFF}, {0x2E80, 0x3029}, {0x3030, 0x3098}, {0x309B, 0x33FF},
        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF01, 0xFFEF},
    };
    // Marks every unit of each inclusive range. Units outside all ranges stay 0 and make a line
    // count as shaped.
    std::vector<uint8_t> table(kUnits, 0);
    for (const auto& r : kRanges)
      for (size_t c = r.First; c <= r.Last; ++c) table[c] = 1;
    return table;
  }();
  return kTable[c] != 0;
}

// Each of the kUnits entries starts at -1 through Entry's member initialisers, so nothing counts
// as known until it is measured.
TGlyphMetricsCache::TGlyphMetricsCache(const QFont& font)
    : font_(font), entries_(new Entry[kUnits]) {
  // The base metrics come from an empty line, so they hold the font's own ascent and descent with
  // no glyph involved; Quick starts every line from them.
  QTextLayout empty(QString(), font_);
  LayoutLines(empty, 1e6);
  base_.Ascent = static_cast<float>(empty.lineAt(0).ascent());
  base_.Descent = static_cast<float>(empty.lineAt(0).descent());
}

TGlyphMetrics TGlyphMetricsCache::Get(char16_t c, QTextLayout& scratch) {
  Entry& e = entries_[c];
  TGlyphMetrics m{e.Advance.load(std::memory_order_relaxed),
                  e.Ascent.load(std::memory_order_relaxed),
                  e.Descent.load(std::memory_order_relaxed)};
  // An entry counts as measured only when all three values are non-negative, the same test Known
  // applies; a negative value in any field sends the unit off to be measured.
  if (m.Advance >= 0 && m.Ascent >= 0 && m.Descent >= 0) return m;
  // The scratch layout must be in this cache's font and belong to the calling thread. It is
  // cleared and given the single unit, so whatever it held before is lost.
  scratch.clearLayout();
  scratch.setText(QString(QChar(c)));
  LayoutLines(scratch, 1e6);
  const QTextLine line = scratch.lineAt(0);
  // The advance is the natural width of the one-unit line, so it is what a layout gives that unit
  // alone, with no neighbours to kern against.
  m = {static_cast<float>(line.naturalTextWidth()), static_cast<float>(line.ascent()),
       static_cast<float>(line.descent())};
  e.Ascent.store(m.Ascent, std::memory_order_relaxed);
  e.Descent.store(m.Descent, std::memory_order_relaxed);
  e.Advance.store(m.Advance, std::memory_order_relaxed);
  return m;
}

TLineMeasurer::TLineMeasurer(std::shared_ptr<TGlyphMetricsCache> font,
                             std::shared_ptr<TGlyphMetricsCache> highlightFont,
                             double lineWidth, bool wordWrap)
    : font_(std::move(font)),
      highlight_(std::move(highlightFont)),
      localFont_(OwnCopy(font_->Font())),
      localHighlight_(OwnCopy(highlight_->Font())),
      lineWidth_(lineWidth),
      wordWrap_(wordWrap),
      fontsDiffer_(!(font_->Font() == highlight_->Font())) {
  // The main layout follows the view's wrap mode. Both scratch layouts never wrap, so a single
  // unit always lands on one line.
  layout_.setFont(localFont_);
  layout_.setTextOption(WrapOption(wordWrap_));
  scratch_.setFont(localFont_);
  scratch_.setTextOption(WrapOption(false));
  scratchHighlight_.setFont(localHighlight_);
  scratchHighlight_.setTextOption(WrapOption(false));
}

QSizeF TLineMeasurer::MeasureShaped(std::u16string_view line,
                                    const std::vector<THighlightRange>& ranges) {
  layout_.clearLayout();
  layout_.setText(ToQString(line));
  QList<QTextLayout::FormatRange> formats;
  // Ranges only matter for size when the highlight font differs; colour plays no part in
  // measuring.
  if (fontsDiffer_) {
    for (const auto& r : ranges) {
      QTextLayout::FormatRange f;
      f.start = r.Start;
      f.length = r.Length;
      f.format.setFont(localHighlight_);
      formats.push_back(f);
    }
  }
  // setFormats is called even with an empty list, so formats left from the previous line measured
  // by this layout do not carry over.
  layout_.setFormats(formats);
  return LayoutLines(layout_, lineWidth_);
}

void TLineMeasurer::CollectUnknown(std::u16string_view line, std::vector<uint8_t>& seen,
                                   std::vector<char16_t>& out) const {
  // seen is indexed by char16_t and must hold kUnits entries. Because it persists across calls, a
  // unit is reported at most once over a batch of lines. A unit is reported when any cache that
  // might measure it lacks it.
  for (char16_t c : line) {
    if (seen[c]) continue;
    seen[c] = 1;
    if (!font_->Known(c) || (fontsDiffer_ && !highlight_->Known(c))) out.push_back(c);
  }
}

// Fills both caches for one unit through this measurer's scratch layouts, so later lookups of that
// unit in the shared caches find it known.
void TLineMeasurer::Warm(char16_t c) {
  (void)font_->Get(c, scratch_);
  if (fontsDiffer_) (void)highlight_->Get(c, scratchHighlight_);
}

QSizeF TLineMeasurer::Measure(std::u16string_view line,
                              const std::vector<THighlightRange>& ranges) {
  // Quick without estimate reports Exact only when its sum can stand; otherwise the line is
  // shaped.
  const TQuickSize quick = Quick(line, ranges, false);
  return quick.Exact ? quick.Size : MeasureShaped(line, ranges);
}

TLineMeasurer::TQuickSize TLineMeasurer::Quick(std::u16string_view line,
                                               const std::vector<THighlightRange>& ranges,
                                               bool estimate) {
  // Windowed lines skip the script scan, so a long line is sized from advances even when it holds
  // characters that need shaping.
  const bool windowed = IsWindowedLine(line.size(), wordWrap_);
  bool shaped = false;
  if (!windowed)
    for (char16_t c : line)
      if (!IsUnshapedChar(c)) {
        shaped = true;
        break;
      }
  // Without estimate there is nothing more to compute for a shaped line, since it will be laid out
  // instead.
  if (shaped && !estimate) return {};
  if (fontsDiffer_) {
    // One flag per unit, set for each unit inside a range clipped to the line, chooses which cache
    // measures that unit. Negative starts or lengths count as 0.
    marks_.assign(line.size(), 0);
    for (const auto& r : ranges) {
      const size_t a = static_cast<size_t>(std::max(r.Start, 0));
      const size_t b = std::min(line.size(), a + static_cast<size_t>(std::max(r.Length, 0)));
      for (size_t i = a; i < b; ++i) marks_[i] = 1;
    }
  }
  double width = 0;
  // A line is as high as its tallest ascent over its deepest descent,
  // rounded up to whole pixels as the layout rounds it.
  double ascent = font_->Base().Ascent, descent = font_->Base().Descent;
  bool anyHighlight = false;
  for (size_t i = 0; i < line.size(); ++i) {
    TGlyphMetrics m;
    if (fontsDiffer_ && marks_[i]) {
      m = highlight_->Get(line[i], scratchHighlight_);
      anyHighlight = true;
    } else {
      m = font_->Get(line[i], scratch_);
    }
    width += m.Advance;
    ascent = std::max(ascent, static_cast<double>(m.Ascent));
    descent = std::max(descent, static_cast<double>(m.Descent));
  }
  // Highlighted units lay out in the highlight font, so that font's empty-line metrics also bound
  // the line. For example, ascent 11.2 and descent 3.1 give 14.3, rounded up to 15.
  if (anyHighlight) {
    ascent = std::max(ascent, static_cast<double>(highlight_->Base().Ascent));
    descent = std::max(descent, static_cast<double>(highlight_->Base().Descent));
  }
  const double height = std::ceil(ascent + descent);
  // A line that may reach the wrap width is laid out for real.
  const bool mayWrap = !windowed && wordWrap_ && width * 1.05 + 4 >= lineWidth_;
  // The 5 % margin plus 4 pixels makes a line count as possibly wrapping before its sum reaches
  // the width. For example, with width 378 against lineWidth 400: 378 × 1.05 + 4 = 400.9, so the
  // line is shaped.
  if (!shaped && !mayWrap) return {{width, height}, true};
  if (!estimate) return {};
  if (mayWrap) {
    // For example, width 900 with lineWidth 400 gives ceil(2.25) = 3 rows and a width of 400. The
    // max with 1.0 keeps a zero or negative width out of the division.
    const double rows = std::max(1.0, std::ceil(width / std::max(1.0, lineWidth_)));
    return {{std::min(width, lineWidth_), rows * height}, false};
  }
  // A shaped line that does not wrap keeps the metrics' sum as its guess, marked not exact.
  return {{width, height}, false};
}

namespace {

// Columns kept on each side beyond the span in view.
constexpr int kWindowSpare = 32;

// Keeps a window edge off the second half of a surrogate pair.
int AlignColumn(std::u16string_view line, int column) {
  // Stepping back one unit puts the edge before the pair's first half. Column 0 and the line end
  // are never moved. For example, with a pair at columns 1 and 2, column 2 becomes 1.
  if (column > 0 && static_cast<size_t>(column) < line.size() &&
      (line[static_cast<size_t>(column)] & 0xFC00) == 0xDC00)
    --column;
  return column;
}

double AdvanceSum(TGlyphMetricsCache& cache, QTextLayout& scratch, std::u16string_view line,
                  int count) {
  double x = 0;
  // Linear in count, since each unit goes through the cache.
  for (int i = 0; i < count; ++i) x += cache.Get(line[static_cast<size_t>(i)], scratch).Advance;
  return x;
}

}  // namespace

TLineWindow LineWindowByX(TGlyphMetricsCache& cache, QTextLayout& scratch,
                          std::u16string_view line, double fromX, double toX) {
  const int n = static_cast<int>(line.size());
  double x = 0;
  int i = 0;
  // Stops at the first column whose right edge reaches fromX, with x at its left edge. When none
  // does, i ends as n and x as the line's full width.
  for (; i < n; ++i) {
    const float advance = cache.Get(line[static_cast<size_t>(i)], scratch).Advance;
    if (x + advance >= fromX) break;
    x += advance;
  }
  TLineWindow w;
  // For example, with advances of 8 and fromX 100, the loop stops at column 12 with x at 96. First
  // is then max(0, 12 - 32) = 0, and X is stepped back to 0.
  w.First = AlignColumn(line, std::max(0, i - kWindowSpare));
  // x is the left edge of column i; step back to First.
  w.X = x;
  for (int j = w.First; j < i; ++j) w.X -= cache.Get(line[static_cast<size_t>(j)], scratch).Advance;
  // Continues from column i until x passes toX, so the last column counted is the one straddling
  // toX.
  for (; i < n && x <= toX; ++i) x += cache.Get(line[static_cast<size_t>(i)], scratch).Advance;
  // Last is exclusive, clamped to n, then pulled back off a low surrogate.
  w.Last = AlignColumn(line, std::min(n, i + kWindowSpare));
  return w;
}

TLineWindow LineWindowByColumn(TGlyphMetricsCache& cache, QTextLayout& scratch,
                               std::u16string_view line, int column) {
  const int n = static_cast<int>(line.size());
  TLineWindow w;
  // Clamping before aligning keeps both edges within [0, n], even for a column outside the line.
  w.First = AlignColumn(line, std::clamp(column - kWindowSpare, 0, n));
  w.Last = AlignColumn(line, std::clamp(column + kWindowSpare, 0, n));
  // X takes a walk over every column before First, so the cost grows with how far into the line
  // the column lies.
  w.X = AdvanceSum(cache, scratch, line, w.First);
  return w;
}

void PrepareLineLayout(QTextLayout& layout, std::u16string_view line, const QFont& font,
                       const QFont& highlightFont, const QColor* highlightColor,
                       const std::vector<THighlightRange>& ranges, double lineWidth,
                       bool wordWrap) {
  // The layout may be reused across lines and settings, so text, font, wrap mode and formats are
  // all set again on each call.
  layout.clearLayout();
  layout.setText(ToQString(line));
  layout.setFont(font);
  layout.setTextOption(WrapOption(wordWrap));
  QList<QTextLayout::FormatRange> formats;
  formats.reserve(static_cast<qsizetype>(ranges.size()));
  // Unlike MeasureShaped, ranges always get formats here, because the colour shows even when the
  // fonts are equal. A null highlightColor leaves the foreground as it is.
  for (const auto& r : ranges) {
    QTextLayout::FormatRange f;
    f.start = r.Start;
    f.length = r.Length;
    f.format.setFont(highlightFont);
    if (highlightColor) f.format.setForeground(*highlightColor);
    formats.push_back(f);
  }
  layout.setFormats(formats);
  // The lines are positioned here so the layout is ready to draw; the returned size is not needed.
  LayoutLines(layout, lineWidth);
}

}  // namespace kestrane
