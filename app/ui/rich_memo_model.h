// The text view's model without any toolkit: the coloured line list, the
// offset model (every line counts its length + 2 for its CR LF), selections,
// highlight ranges, word boundaries and caret moves along a line.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class TRegex;

using TAlphaColor = uint32_t;  // AARRGGBB

// (column, line), both 0-based; (-1, -1) is none.
struct TTextPos {
  int X = -1;
  int Y = -1;
  bool Valid() const { return X >= 0 && Y >= 0; }
  bool operator==(const TTextPos&) const = default;
};

// Room for at least n items; a container grown step by step (a view paged
// in) at least doubles, so its copies stay linear. Room not yet written to
// takes no memory.
template <typename Container>
void GrowCapacity(Container& c, size_t n) {
  if (n > c.capacity()) c.reserve(std::max(n, 2 * c.capacity()));
}

// The lines are kept as one text, each followed by its CR LF, with the offset
// of every line: a long text costs its characters and a few bytes a line.
class TColorStringList {
 public:
  using InsertHandler = std::function<void(TColorStringList&, int index)>;
  using TextChangeHandler = std::function<void(TColorStringList&)>;

  TColorStringList() = default;
  TColorStringList(const TColorStringList&) = delete;
  TColorStringList& operator=(const TColorStringList&) = delete;

  int Add(std::u16string_view text, TAlphaColor color = 0);
  // Takes the source's lines and colours; raises the text change.
  void Assign(const TColorStringList& source);
  // Empties the list and gives its memory back; with releasePages its large
  // blocks' pages go straight back to the kernel.
  void Clear(bool releasePages = false);
  // Room for this many characters (CR LF included) and lines in all.
  void Reserve(int64_t chars, int lines);
  int Count() const { return static_cast<int>(colors_.size()); }
  // A missing line reads as empty, a missing colour as 0.
  std::u16string_view GetLineString(int index) const { return LineView(index); }
  std::u16string_view LineView(int index) const;
  TAlphaColor GetLineColor(int index) const;
  // Every line followed by CR LF.
  const std::u16string& GetText() const { return text_; }
  // Splits at CR LF, CR or LF; a final line break adds no empty line.
  void SetText(std::u16string_view value);

  // Sum of (line length + 2).
  int64_t TextLength() const { return starts_.back(); }
  // Offset of the first character of the line; lines 0 .. Count() allowed.
  int64_t LineStart(int index) const { return starts_[static_cast<size_t>(index)]; }
  // Bytes the list has allocated.
  size_t HeldBytes() const;

  TAlphaColor DefaultColor() const { return defaultColor_; }

  InsertHandler AfterInsert;
  InsertHandler AfterDelete;  // never raised by the list itself
  TextChangeHandler OnTextChange;

 private:
  std::u16string text_;
  std::vector<TAlphaColor> colors_;
  std::vector<int64_t> starts_{0};
  TAlphaColor defaultColor_ = 0xFF000000;
};

std::vector<std::u16string> SplitLines(std::u16string_view value);

// Offset of a position: the lengths (+ 2) of the lines above plus the column;
// 0 when the line does not exist.
int64_t PositionToOffset(const TColorStringList& lines, TTextPos pos);
// Places an offset on one of the first lineCount lines: the line whose range
// [start, start + length + 2) holds it; the text length itself lies on the
// last line. Invalid when it cannot be placed.
TTextPos OffsetToPosition(const TColorStringList& lines, int lineCount, int64_t offset);

struct TOrderedSelection {
  TTextPos First;
  TTextPos Second;
};
TOrderedSelection OrderedSelection(TTextPos start, TTextPos end);

// The selected characters, lines joined by CR LF; columns past a line's end
// stop at its end; lines beyond lineCount are left out.
std::u16string SelectionText(const TColorStringList& lines, int lineCount, TTextPos start,
                             TTextPos end);

struct THighlightRange {
  int Start = 0;
  int Length = 0;
  bool operator==(const THighlightRange&) const = default;
};

// Ranges of one line to show in the highlight style: every match of the
// pattern when there is one, else every occurrence of each word (one word's
// occurrences do not overlap). Immutable once built, so layout threads share it.
class THighlighter {
 public:
  THighlighter() = default;
  // An invalid pattern highlights nothing.
  THighlighter(std::vector<std::u16string> words, std::u16string_view pattern,
               bool caseSensitive);
  ~THighlighter();
  THighlighter(THighlighter&&) noexcept;
  THighlighter& operator=(THighlighter&&) noexcept;

  void Apply(std::u16string_view line, std::vector<THighlightRange>& out) const;
  bool Empty() const;
  // A pattern that hit the engine's match limit on one line highlights no
  // further lines, so a pathological pattern cannot stall every paint.
  bool LimitHit() const { return limitHit_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::u16string> words_;
  std::unique_ptr<TRegex> regex_;
  mutable std::atomic<bool> limitHit_{false};
  bool usesPattern_ = false;
  bool caseSensitive_ = true;
};

// True when the pattern compiles.
bool IsValidPattern(std::u16string_view pattern, bool caseSensitive);

// Splits at every ","; no quoting, no trimming; "" gives no words.
std::vector<std::u16string> SplitHighlightWords(std::u16string_view value);
std::u16string JoinHighlightWords(const std::vector<std::u16string>& words);

struct TWordSpan {
  int Start = 0;
  int Length = 0;  // 0: no word
};
// The word before caret position p of a line: a run of ASCII letters or of
// digits around p, else the one character before p.
TWordSpan WordBeforePosition(std::u16string_view line, int p);

// Caret moves along the text: Left from column 0 goes to the end of the
// previous line, Right from a line end to column 0 of the next line.
TTextPos MoveLeft(const TColorStringList& lines, int lineCount, TTextPos from);
TTextPos MoveRight(const TColorStringList& lines, int lineCount, TTextPos from);

struct TLineSlice {
  int First = 0;
  int Last = -1;
};
// The six slices of a long text laid out in parallel.
std::vector<TLineSlice> LayoutSlices(int lineCount, int sliceCount = 6);

// Contrast of two opaque colours as the web accessibility guidelines measure
// it: 1 (same luminance) to 21 (black on white).
double ContrastRatio(TAlphaColor a, TAlphaColor b);
// A line colour that reads on the background: the colour itself when it has
// the contrast, else the same hue made lighter on a dark background or darker
// on a light one, its lightness first mirrored when it lies on the
// background's side, so that black and grey, say, stay apart.
TAlphaColor ReadableColor(TAlphaColor colour, TAlphaColor background, double minRatio = 4.5);

}  // namespace kestrane
