// Line measurement for the text view's full layout. A shaped layout of every
// line of a long text is too slow to stay interactive, so lines made only of
// characters that need no shaping (Latin, Greek, Cyrillic, CJK, symbols) are
// measured from cached per-character metrics; any other line,
// and any line that may wrap, gets a real QTextLayout.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QTextLayout>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/rich_memo_model.h"

namespace kestrane {

struct TGlyphMetrics {
  float Advance = 0;
  float Ascent = 0;
  float Descent = 0;
};

// Advance, ascent and descent per UTF-16 unit for one font, as a laid-out
// line of that one unit has them; filled on demand. Threads share it: every
// entry is written with the same measured values.
class TGlyphMetricsCache {
 public:
  explicit TGlyphMetricsCache(const QFont& font);
  const QFont& Font() const { return font_; }
  // The metrics of an empty line, the least any line has.
  const TGlyphMetrics& Base() const { return base_; }
  // Measures the unit with the scratch layout (the calling thread's, in the
  // cache's font) when not known yet.
  TGlyphMetrics Get(char16_t c, QTextLayout& scratch);
  bool Known(char16_t c) const {
    const Entry& e = entries_[c];
    return e.Advance.load(std::memory_order_relaxed) >= 0 &&
           e.Ascent.load(std::memory_order_relaxed) >= 0 &&
           e.Descent.load(std::memory_order_relaxed) >= 0;
  }

 private:
  struct Entry {  // -1: not measured yet
    std::atomic<float> Advance{-1.0f};
    std::atomic<float> Ascent{-1.0f};
    std::atomic<float> Descent{-1.0f};
  };
  QFont font_;
  TGlyphMetrics base_;
  std::unique_ptr<Entry[]> entries_;
};

bool IsUnshapedChar(char16_t c);

// Lines longer than this are, without word wrap, measured from per-character
// advances whatever they hold, and painted through a window of the columns
// in view: shaping a line of millions of characters takes seconds, and a
// page of long lines shaped whole would miss the frame.
inline constexpr size_t kLongLineUnits = 1024;
// With word wrap a line is shaped whole up to this length; a longer one is
// shown unwrapped, through the window, so no paint has to shape all of it.
inline constexpr size_t kWrapLineCapUnits = 20000;
inline bool IsWindowedLine(size_t length, bool wordWrap) {
  return length > kLongLineUnits && (!wordWrap || length > kWrapLineCapUnits);
}

// Columns [First, Last) of a line and the x of First's left edge, by the
// per-character advances of the cache's font.
struct TLineWindow {
  int First = 0;
  int Last = 0;
  double X = 0;
};
// The columns covering x from fromX to toX, with some columns to spare.
TLineWindow LineWindowByX(TGlyphMetricsCache& cache, QTextLayout& scratch,
                          std::u16string_view line, double fromX, double toX);
// The columns around one column.
TLineWindow LineWindowByColumn(TGlyphMetricsCache& cache, QTextLayout& scratch,
                               std::u16string_view line, int column);

// One measurer per thread; the caches may be shared.
class TLineMeasurer {
 public:
  TLineMeasurer(std::shared_ptr<TGlyphMetricsCache> font,
                std::shared_ptr<TGlyphMetricsCache> highlightFont, double lineWidth,
                bool wordWrap);
  // True when highlight ranges change a line's size (the fonts differ).
  bool NeedsRanges() const { return fontsDiffer_; }
  bool Uses(const std::shared_ptr<TGlyphMetricsCache>& font,
            const std::shared_ptr<TGlyphMetricsCache>& highlightFont) const {
    return font == font_ && highlightFont == highlight_;
  }
  // (text width, height) of the laid-out line.
  QSizeF Measure(std::u16string_view line, const std::vector<THighlightRange>& ranges);
  struct TQuickSize {
    QSizeF Size;
    bool Exact = false;  // false: the line needs a shaped layout for its size
  };
  // The size from per-character metrics alone. A line that needs shaping
  // (a script with marks or joins, or wrapping near the width) is not exact:
  // with estimate, Size then holds the metrics' guess (the rows a wrapped
  // line would need at least), else nothing.
  TQuickSize Quick(std::u16string_view line, const std::vector<THighlightRange>& ranges,
                   bool estimate);
  // The same through a shaped layout, whatever the line holds.
  QSizeF MeasureShaped(std::u16string_view line, const std::vector<THighlightRange>& ranges);
  // Characters of the line that a cache does not know yet, each added once.
  void CollectUnknown(std::u16string_view line, std::vector<uint8_t>& seen,
                      std::vector<char16_t>& out) const;
  // Measures a character into the caches.
  void Warm(char16_t c);

 private:
  std::shared_ptr<TGlyphMetricsCache> font_;
  std::shared_ptr<TGlyphMetricsCache> highlight_;
  QFont localFont_;
  QFont localHighlight_;
  double lineWidth_;
  bool wordWrap_;
  bool fontsDiffer_;
  QTextLayout layout_;
  QTextLayout scratch_;
  QTextLayout scratchHighlight_;
  std::vector<uint8_t> marks_;
};

// Lays out one line with the view's rules: font, wrap mode, width, and the
// highlight ranges in the highlight font and colour.
void PrepareLineLayout(QTextLayout& layout, std::u16string_view line, const QFont& font,
                       const QFont& highlightFont, const QColor* highlightColor,
                       const std::vector<THighlightRange>& ranges, double lineWidth,
                       bool wordWrap);

}  // namespace kestrane
