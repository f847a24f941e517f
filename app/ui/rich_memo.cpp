/*
 * Provides a read-only, scrollable view of coloured text lines, with highlighted words or a
 * regular expression, a selection, a blinking caret and a current-match fill. The text lives in
 * FLines and each line's size in FBounds. UpdateChunkLayout measures lines, on one thread or split
 * across several, exactly for the first lines of a pass and by estimate after them; an estimated
 * line is measured exactly once it is shown or jumped to, and the scroll ranges follow. Painting
 * rebuilds the visible chunks, one QTextLayout per shown line and only a window of a very long
 * line, draws them into the cached image FCatch, then draws selection, caret and line highlight
 * over it. Hit tests and caret placement use those chunks. BeginChange and EndChange defer layout,
 * and lines appended inside such a bracket are only placeholders until it ends.
 */
#include "app/ui/rich_memo.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <barrier>
#include <cmath>
#include <thread>

#include "app/ui/rich_memo_measure.h"

namespace kestrane {

// Shared by every instance. Up and Down aim at this x so the caret keeps its horizontal place
// across lines; ArrowKey takes it from the caret when a move begins.
double TRichMemo::RememberedCaretX = 0;

namespace {

// The layout width used when word wrap is off, so a line is never broken.
constexpr double kUnboundedWidth = 16777215.0;
constexpr TAlphaColor kBorderColor = 0xFFA0A0A0;
// Pixels per scroll-bar step and per autoscroll step while dragging, and also the distance from
// the edge at which a drag starts to autoscroll.
constexpr int kAutoScrollStep = 20;
// Emptying a view that held this much hands its pages back.
constexpr size_t kReleaseHeapBytes = size_t{64} << 20;

QColor ToQColor(TAlphaColor c) { return QColor::fromRgba(c); }

// Scroll positions are ints; a text can be taller or wider than that.
int ToScrollValue(double value) {
  constexpr double kMax = 2147483647.0 / 2;
  // For example, a content height of 3e9 pixels gives 1073741824 instead of overflowing the cast.
  return static_cast<int>(std::lround(std::clamp(value, -kMax, kMax)));
}

// The layout's position region of the character range [from, to): one
// rectangle per visual line it touches, in the layout's coordinates.
std::vector<QRectF> RangeRects(const QTextLayout& layout, int from, int to) {
  std::vector<QRectF> rects;
  const QPointF origin = layout.position();
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const int a = std::max(from, line.textStart());
    const int b = std::min(to, line.textStart() + line.textLength());
    if (a >= b) continue;
    const double x1 = line.cursorToX(a);
    const double x2 = line.cursorToX(b);
    rects.emplace_back(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                       line.height());
  }
  return rects;
}

// The cell of a column: the character's box, or a thin box at the line's end
// for a column past its last character.
bool CellRect(const QTextLayout& layout, int column, QRectF& rect) {
  if (layout.lineCount() == 0 || column < 0) return false;
  const int len = static_cast<int>(layout.text().size());
  if (column < len) {
    const auto rects = RangeRects(layout, column, column + 1);
    if (rects.empty()) return false;
    rect = rects.front();
    return true;
  }
  const QTextLine line = layout.lineAt(layout.lineCount() - 1);
  int cursor = len;
  const double x = line.cursorToX(&cursor);
  rect = QRectF(layout.position().x() + x, layout.position().y() + line.y(), 1, line.height());
  return true;
}

// Caret position at a point of a layout, -1 when the point is outside it.
int PositionAtPoint(const QTextLayout& layout, QPointF point) {
  const QPointF p = point - layout.position();
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (p.y() >= line.y() && p.y() < line.y() + line.height())
      return line.xToCursor(p.x(), QTextLine::CursorBetweenCharacters);
  }
  return -1;
}

// A chunk's layout may hold only a window of its line; these take and give
// columns of the whole line.
std::vector<QRectF> ChunkRangeRects(const TRichMemo::TTextChunk& chunk, int from, int to) {
  // For example, for a chunk with First 1000 and Last 1200, the range [990,1010) becomes layout
  // columns [0,10).
  return RangeRects(*chunk.Layout, std::max(from, chunk.First) - chunk.First,
                    std::min(to, chunk.Last) - chunk.First);
}

// The column just past a line's last character counts as in the chunk only when the window reaches
// the line's end, so the caret there has a cell. For a line of 500: window [300,500) holds column
// 500, window [0,300) does not hold column 300.
bool ColumnInChunk(const TRichMemo::TTextChunk& chunk, int column, int lineLength) {
  return column >= chunk.First && (column < chunk.Last || chunk.Last >= lineLength);
}

bool ChunkCellRect(const TRichMemo::TTextChunk& chunk, int column, int lineLength, QRectF& rect) {
  if (!ColumnInChunk(chunk, column, lineLength)) return false;
  return CellRect(*chunk.Layout, column - chunk.First, rect);
}

int ChunkPositionAt(const TRichMemo::TTextChunk& chunk, QPointF point) {
  const int p = PositionAtPoint(*chunk.Layout, point);
  return p < 0 ? p : p + chunk.First;
}

// Ranges of the columns [first, last), relative to first.
void ClipRanges(std::vector<THighlightRange>& ranges, int first, int last) {
  std::vector<THighlightRange> clipped;
  for (const auto& r : ranges) {
    const int a = std::max(r.Start, first);
    const int b = std::min(r.Start + r.Length, last);
    if (a < b) clipped.push_back({a - first, b - a});
  }
  ranges.swap(clipped);
}

}  // namespace

TRichMemo::TRichMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  FCaret.Enable = true;
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  ApplyScrollBarPolicies();
  verticalScrollBar()->setSingleStep(kAutoScrollStep);
  horizontalScrollBar()->setSingleStep(kAutoScrollStep);
  // Each inserted line is measured or queued as it arrives; a whole-text change re-lays everything
  // through LinesTextChanged.
  FLines.AfterInsert = [this](TColorStringList&, int index) { LineInserted(index); };
  FLines.OnTextChange = [this](TColorStringList&) { LinesTextChanged(); };
  FCaretTimer.setInterval(FCaret.Interval);
  connect(&FCaretTimer, &QTimer::timeout, this, [this] {
    FCaret.Display = !FCaret.Display;
    viewport()->update();
  });
  FCaretTimer.start();
  // The default message box can be replaced; SetRegExStr reports an invalid pattern through it.
  ShowMessage = [this](const QString& text) { QMessageBox::information(this, QString(), text); };
  UpdateBorder();
  setFocus();
}

TRichMemo::~TRichMemo() { FCaretTimer.stop(); }

// ---- text and layout -------------------------------------------------------

std::u16string TRichMemo::Text() const { return FLines.GetText(); }

void TRichMemo::SetText(std::u16string_view value) {
  // LinesTextChanged sets this flag when it has already laid out the new text, so the layout is
  // not done twice. It is cleared again afterwards so the next call starts from false.
  FTextChangeLaidOut = false;
  FLines.SetText(value);
  // The text change has just laid the same lines out.
  if (!FTextChangeLaidOut) UpdateChunkLayout();
  FTextChangeLaidOut = false;
  FCaret.Visible = true;
  FBeginResize = false;
}

void TRichMemo::SetLines(const TColorStringList& lines) {
  FTextChangeLaidOut = false;
  FLines.Assign(lines);
  // An empty list skips layout and leaves the caret as it was.
  if (TextLength() > 0) {
    if (!FTextChangeLaidOut) UpdateChunkLayout();
    FCaret.Visible = true;
    FBeginResize = false;
  }
  FTextChangeLaidOut = false;
}

void TRichMemo::Clear() {
  // A long text's blocks would stay resident as holes in the heap: each
  // hands its own pages back, with no walk over every thread's heap on the
  // window's thread. A small one's are left for the next text to reuse.
  const bool release = HeldBytes() >= kReleaseHeapBytes;
  FLines.Clear(release);
  FBounds.Clear(release);
  // No line is waiting for the end of a bracket any more.
  firstPending_ = -1;
  // No hit test may land on a line that is gone.
  FVisibleChunks.clear();
  MarkVisibleDirty();
}

void TRichMemo::Reserve(int64_t chars, int lines) {
  FLines.Reserve(chars, lines);
  // A non-positive line count reserves no geometry.
  if (lines > 0) FBounds.Reserve(static_cast<size_t>(lines));
}

size_t TRichMemo::HeldBytes() const { return FLines.HeldBytes() + FBounds.HeldBytes(); }

int TRichMemo::EstimatedLines() const {
  int n = 0;
  // Counts every line not measured exactly, both estimated and pending ones.
  for (int i = 0; i < FBounds.Count(); ++i) n += FBounds.State(i) != TLineGeometry::TState::Exact;
  return n;
}

void TRichMemo::ResetSelection() {
  // The caret goes to the text's start with nothing selected, and the view scrolls to the top
  // left.
  FSelectionStart = {0, 0};
  FSelectionEnd = {};
  FCurrentMatchStart = FCurrentMatchEnd = {};
  FIsSelecting = false;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  MarkVisibleDirty();
  viewport()->update();
}

// The calls nest: only the outermost EndChange lays out and repaints. An extra EndChange clamps
// the count at 0 rather than going negative.
void TRichMemo::BeginChange() { ++FUpdateCount; }

void TRichMemo::EndChange() {
  --FUpdateCount;
  if (FUpdateCount <= 0) {
    FUpdateCount = 0;
    UpdateChunkLayout();
    viewport()->update();
  }
}

void TRichMemo::LinesTextChanged() {
  FSelectionStart = {0, 0};
  FSelectionEnd = {};
  FCurrentMatchStart = FCurrentMatchEnd = {};
  // The rectangles are of the old lines.
  FBounds.Clear();
  firstPending_ = -1;
  // With no text there is nothing to lay out, and the next paint returns before rebuilding chunks.
  if (TextLength() == 0) {
    FVisibleChunks.clear();
    MarkVisibleDirty();
  } else {
    UpdateChunkLayout();
    FTextChangeLaidOut = true;
    FCaret.Visible = true;
    FBeginResize = false;
  }
}

double TRichMemo::LineWidth() const {
  if (!FWordWrap) return kUnboundedWidth;
  // A narrow view still lays out to a positive width.
  return std::max(1.0, static_cast<double>(viewport()->width()) - 2 * kTextInset);
}

// The lines that have both text and a geometry entry; the two lists can differ in length between a
// change and its layout.
int TRichMemo::LaidOutCount() const { return std::min(FBounds.Count(), FLines.Count()); }

const THighlighter& TRichMemo::Highlighter() {
  // Built on first use from the word list, pattern and case setting. InvalidateHighlighter drops
  // it so the next use rebuilds it.
  if (!highlighter_)
    highlighter_ = std::make_unique<THighlighter>(FHighLightWords, FRegExStr, FCaseSensitive);
  return *highlighter_;
}

void TRichMemo::InvalidateHighlighter() {
  highlighter_.reset();
  // Highlights change a line's size only in a font of their own; else the
  // lines keep their geometry and only the shown ones are drawn again.
  if (!(FHighLightFont == FDefaultFont)) BumpLayout();
  MarkVisibleDirty();
}

void TRichMemo::EnsureGlyphCaches() {
  // The caches are rebuilt only when their font changes. With equal fonts both names point to one
  // cache, so measurements are shared, and the scratch layout always uses the default font.
  if (!fontCache_ || !(fontCache_->Font() == FDefaultFont)) {
    fontCache_ = std::make_shared<TGlyphMetricsCache>(FDefaultFont);
    glyphScratch_.setFont(FDefaultFont);
  }
  if (FHighLightFont == FDefaultFont) {
    highlightFontCache_ = fontCache_;
  } else if (!highlightFontCache_ || !(highlightFontCache_->Font() == FHighLightFont)) {
    highlightFontCache_ = std::make_shared<TGlyphMetricsCache>(FHighLightFont);
  }
}

TLineMeasurer& TRichMemo::UiMeasurer(double lineWidth) {
  EnsureGlyphCaches();
  // One measurer is reused on the window's thread and is rebuilt when its caches, width or wrap
  // setting no longer match.
  if (!uiMeasurer_ || !uiMeasurer_->Uses(fontCache_, highlightFontCache_) ||
      uiMeasurerWidth_ != lineWidth || uiMeasurerWrap_ != FWordWrap) {
    uiMeasurer_ = std::make_unique<TLineMeasurer>(fontCache_, highlightFontCache_, lineWidth, FWordWrap);
    uiMeasurerWidth_ = lineWidth;
    uiMeasurerWrap_ = FWordWrap;
  }
  return *uiMeasurer_;
}

void TRichMemo::UpdateChunkLayout() {
  // Nothing happens with no lines or inside a BeginChange/EndChange bracket.
  if (FLines.Count() == 0 || FUpdateCount >= 1) return;
  FNeedUpdateVisibleChunks = true;
  const double w = LineWidth();
  FMaxLineWidth = w;
  EnsureGlyphCaches();
  // Lines measured with the same settings keep their sizes: only the lines
  // appended since are laid out.
  const bool same = measuredGeneration_ == layoutGeneration_ && measuredWidth_ == w &&
                    FBounds.Count() <= FLines.Count();
  int first = 0;
  if (same) {
    first = firstPending_ >= 0 ? std::min(firstPending_, FBounds.Count()) : FBounds.Count();
    FBounds.Truncate(first);
  } else {
    FBounds.Clear();
    FBounds.Reserve(static_cast<size_t>(FLines.Count()));
  }
  firstPending_ = -1;
  measuredGeneration_ = layoutGeneration_;
  measuredWidth_ = w;
  LayoutFrom(first, w);
  FContentWidth = FBounds.MaxWidth();
  // The extra 40 pixels of height, and 20 of width when unwrapped, leave room after the last line
  // and the longest one.
  FContentHight = FBounds.TotalHeight() + 40;
  if (!FWordWrap) FContentWidth += 20;
  RealignContent();
}

void TRichMemo::LayoutFrom(int first, double lineWidth) {
  if (FLines.Count() - first <= kSingleLayoutMaxLines)
    SinglePass(first, lineWidth);
  else
    SlicedPass(first, lineWidth);
}

namespace {

// One line's size in a layout pass: shaped when it needs it and lies among
// the pass's first lines, else estimated.
struct TPassSize {
  float Width = 0;
  float Height = 0;
  TLineGeometry::TState State = TLineGeometry::TState::Exact;
};

// Highlight ranges are computed only when the measurer needs them. A line whose quick size is
// already exact is never shaped; when shaping is asked for and the quick size is not exact, the
// line is shaped and becomes exact.
TPassSize MeasureInPass(TLineMeasurer& measurer, const THighlighter& highlighter,
                        std::u16string_view line, bool shape, std::vector<THighlightRange>& ranges) {
  ranges.clear();
  if (measurer.NeedsRanges()) highlighter.Apply(line, ranges);
  auto quick = measurer.Quick(line, ranges, !shape);
  if (!quick.Exact && shape) {
    quick.Size = measurer.MeasureShaped(line, ranges);
    quick.Exact = true;
  }
  return {static_cast<float>(quick.Size.width()), static_cast<float>(quick.Size.height()),
          quick.Exact ? TLineGeometry::TState::Exact : TLineGeometry::TState::Estimated};
}

}  // namespace

void TRichMemo::SinglePass(int first, double lineWidth) {
  QElapsedTimer timer;
  timer.start();
  TLineMeasurer& measurer = UiMeasurer(lineWidth);
  const THighlighter& highlighter = Highlighter();
  const int count = FLines.Count();
  // Only the first kShapedLayoutLines lines of the pass are shaped; later ones may stay estimated
  // until they are shown.
  for (int i = first; i < count; ++i) {
    const TPassSize size =
        MeasureInPass(measurer, highlighter, FLines.LineView(i), i - first < kShapedLayoutLines, ranges_);
    FBounds.Append(size.Width, size.Height, size.State);
  }
  // Usetime holds the pass's duration in milliseconds.
  Usetime = static_cast<int>(timer.elapsed());
  FLastLayoutThreads = 1;
}

void TRichMemo::SlicedPass(int first, double lineWidth) {
  QElapsedTimer timer;
  timer.start();
  const THighlighter& highlighter = Highlighter();
  // The slices are numbered from 0 and shifted to absolute lines; each covers First to Last
  // inclusive.
  auto slices = LayoutSlices(FLines.Count() - first);
  for (auto& slice : slices) {
    slice.First += first;
    slice.Last += first;
  }
  const size_t n = slices.size();
  std::vector<std::vector<TPassSize>> results(n);
  std::vector<std::vector<char16_t>> unknown(n);
  // Every one of the n threads must reach each wait, so each wait holds until all have collected
  // and then until all have warmed.
  std::barrier sync(static_cast<std::ptrdiff_t>(n));
  std::vector<std::thread> threads;
  threads.reserve(n);
  // Workers only read the lines, the caches' fonts and the highlighter.
  for (size_t k = 0; k < n; ++k) {
    threads.emplace_back([&, k, lineWidth] {
      TLineMeasurer measurer(fontCache_, highlightFontCache_, lineWidth, FWordWrap);
      // Characters new to the caches are measured first, each by one
      // thread, rather than by every slice that meets them.
      {
        // One flag per UTF-16 code unit, so a character is collected at most once per slice.
        std::vector<uint8_t> seen(0x10000, 0);
        for (int i = slices[k].First; i <= slices[k].Last; ++i)
          measurer.CollectUnknown(FLines.LineView(i), seen, unknown[k]);
      }
      sync.arrive_and_wait();
      for (const auto& list : unknown)
        for (char16_t c : list)
          if (c % n == k) measurer.Warm(c);
      sync.arrive_and_wait();
      std::vector<THighlightRange> ranges;
      auto& out = results[k];
      out.reserve(static_cast<size_t>(std::max(0, slices[k].Last - slices[k].First + 1)));
      for (int i = slices[k].First; i <= slices[k].Last; ++i)
        out.push_back(MeasureInPass(measurer, highlighter, FLines.LineView(i),
                                    i - first < kShapedLayoutLines, ranges));
    });
  }
  // Threads are joined in slice order and their sizes appended in that order, so FBounds lines up
  // with FLines. Each result is freed as soon as it is copied.
  for (size_t k = 0; k < slices.size(); ++k) {
    threads[k].join();
    for (const TPassSize& size : results[k]) FBounds.Append(size.Width, size.Height, size.State);
    results[k] = {};
  }
  Usetime = static_cast<int>(timer.elapsed());
  FLastLayoutThreads = static_cast<int>(slices.size());
}

// Returns true only when it measured a line. Callers use that to realign scroll ranges, since the
// content height changes by the line's height difference and the lines below move.
bool TRichMemo::MeasureExactly(int line) {
  if (line < 0 || line >= LaidOutCount() || FBounds.State(line) == TLineGeometry::TState::Exact)
    return false;
  TLineMeasurer& measurer = UiMeasurer(LineWidth());
  const std::u16string_view text = FLines.LineView(line);
  ranges_.clear();
  if (measurer.NeedsRanges()) Highlighter().Apply(text, ranges_);
  const QSizeF size = measurer.Measure(text, ranges_);
  const double oldHeight = FBounds.Height(line);
  FBounds.Set(line, size.width(), size.height(), TLineGeometry::TState::Exact);
  FContentHight += FBounds.Height(line) - oldHeight;
  FContentWidth = std::max(FContentWidth, FBounds.Width(line) + (FWordWrap ? 0 : 20));
  return true;
}

void TRichMemo::LineInserted(int index) {
  // Inside a bracket, a line appended at the end gets a zero-size Pending entry and firstPending_
  // keeps the earliest one. UpdateChunkLayout measures them when the bracket ends.
  if (FUpdateCount >= 1 && index == FBounds.Count()) {
    // The bracket's end lays the line out; until then it only holds its place.
    if (firstPending_ < 0) firstPending_ = index;
    FBounds.Append(0, 0, TLineGeometry::TState::Pending);
    FNeedUpdateVisibleChunks = true;
    return;
  }
  FMaxLineWidth = LineWidth();
  TLineMeasurer& measurer = UiMeasurer(FMaxLineWidth);
  const std::u16string_view line = FLines.LineView(index);
  ranges_.clear();
  if (measurer.NeedsRanges()) Highlighter().Apply(line, ranges_);
  const QSizeF size = measurer.Measure(line, ranges_);
  // The first line sets the content size from scratch, with the same 20 and 40 pixel margins as
  // UpdateChunkLayout.
  if (FBounds.Empty()) {
    FBounds.Append(size.width(), size.height(), TLineGeometry::TState::Exact);
    FContentWidth = FBounds.Width(0) + 20;
    FContentHight = FBounds.Height(0) + 40;
  } else {
    FBounds.Append(size.width(), size.height(), TLineGeometry::TState::Exact);
    FContentWidth = std::max(FContentWidth, FBounds.Width(index) + 20);
    FContentHight += FBounds.Height(index);
  }
  FNeedUpdateVisibleChunks = true;
  RealignContent();
}

void TRichMemo::RealignContent() {
  const QSize view = viewport()->size();
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  v->setPageStep(std::max(1, view.height()));
  h->setPageStep(std::max(1, view.width()));
  // A scroll range is the content size less the view. For example, content 1040 high in a 400 high
  // view scrolls from 0 to 640.
  v->setRange(0, std::max(0, ToScrollValue(std::ceil(FContentHight)) - view.height()));
  h->setRange(0, std::max(0, ToScrollValue(std::ceil(FContentWidth)) - view.width()));
  viewport()->update();
}

void TRichMemo::MarkVisibleDirty() {
  // The visible chunks and FCatch are rebuilt at the next paint or hit test.
  FNeedUpdateVisibleChunks = true;
  viewport()->update();
}

QPointF TRichMemo::ViewportPosition() const {
  return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// ---- properties ------------------------------------------------------------

void TRichMemo::SetHighlightColor(TAlphaColor value) {
  if (value == FHighlightColor) return;
  FHighlightColor = value;
  MarkVisibleDirty();
}

void TRichMemo::SetDefaultFontColor(TAlphaColor value) {
  if (value == FDefaultFontColor) return;
  FDefaultFontColor = value;
  MarkVisibleDirty();
}

// A font changes every line's size, so the lines are laid out again.
void TRichMemo::SetHighLightFont(const QFont& value) {
  if (value == FHighLightFont) return;
  FHighLightFont = value;
  BumpLayout();
  MarkVisibleDirty();
  UpdateChunkLayout();
}

void TRichMemo::SetDefaultFont(const QFont& value) {
  if (value == FDefaultFont) return;
  FDefaultFont = value;
  BumpLayout();
  MarkVisibleDirty();
  UpdateChunkLayout();
}

void TRichMemo::SetCaretEnable(bool value) {
  if (value == FCaret.Enable) return;
  FCaret.Enable = value;
  if (value)
    FCaretTimer.start();
  else
    FCaretTimer.stop();
  viewport()->update();
}

void TRichMemo::SetHighLightWords(std::u16string_view value) {
  SetHighLightWordList(SplitHighlightWords(value));
}

void TRichMemo::SetHighLightWordList(std::vector<std::u16string> words) {
  FHighLightWords = std::move(words);
  InvalidateHighlighter();
  UpdateChunkLayout();
}

void TRichMemo::SetRegExStr(std::u16string_view value) {
  if (value == FRegExStr) return;
  if (value.empty()) {
    FRegExStr.clear();
    InvalidateHighlighter();
    return;
  }
  if (!IsValidPattern(value, FCaseSensitive)) {
    if (ShowMessage) ShowMessage(QStringLiteral("正则表达式无效。"));
    return;
  }
  FRegExStr.assign(value);
  InvalidateHighlighter();
  UpdateChunkLayout();
}

void TRichMemo::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  InvalidateHighlighter();
  UpdateChunkLayout();
}

void TRichMemo::SetBackGround(const QBrush& value) {
  FBackGround = value;
  QImage picture = value.textureImage();
  if (picture.isNull() && !value.texture().isNull()) picture = value.texture().toImage();
  // One colour stands for the brush. A texture is smoothed down to a single pixel, and that colour
  // is what readable line colours and contrast are measured against.
  FBackGroundColor = picture.isNull()
                         ? value.color().rgba()
                         : picture.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(0, 0);
  MarkVisibleDirty();
}

void TRichMemo::SetReadableLineColors(bool value) {
  FReadableLineColors = value;
  MarkVisibleDirty();
}

TAlphaColor TRichMemo::ShownLineColor(int line) const {
  const TAlphaColor own = FLines.GetLineColor(line);
  // A line colour of 0 means the line has none of its own. The background is made opaque before
  // readability is judged.
  if (own == 0) return FDefaultFontColor;
  return FReadableLineColors ? ReadableColor(own, FBackGroundColor | 0xFF000000u) : own;
}

void TRichMemo::SetWordWrap(bool value) {
  // Lines are always laid out again here, even when the value is unchanged.
  FWordWrap = value;
  BumpLayout();
  ApplyScrollBarPolicies();
  UpdateChunkLayout();
}

void TRichMemo::SetShowVScrollBar(bool value) {
  FShowVScrollBar = value;
  ApplyScrollBarPolicies();
}

void TRichMemo::SetShowHScrollBar(bool value) {
  FShowHScrollBar = value;
  ApplyScrollBarPolicies();
}

void TRichMemo::ApplyScrollBarPolicies() {
  // Wrapping keeps the vertical bar shown, so the width lines wrap at does
  // not change when the bar would appear.
  setVerticalScrollBarPolicy(FWordWrap || FShowVScrollBar ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(FShowHScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

// ---- selection -------------------------------------------------------------

int64_t TRichMemo::PositionToOffset(TTextPos pos) const {
  return kestrane::PositionToOffset(FLines, pos);
}

TOrderedSelection TRichMemo::OrderedSelection() const {
  return kestrane::OrderedSelection(FSelectionStart, FSelectionEnd);
}

bool TRichMemo::SetSelected(int64_t start, int64_t length) {
  const int64_t total = TextLength();
  // Offsets count UTF-16 units over the whole text. The length may be negative as long as both
  // ends stay in [0, total]: with 100 units, start 90 and length -20 selects 70 to 90. A length of
  // 0 only places the caret.
  if (start < 0 || start > total || start + length < 0 || start + length > total) return false;
  const int count = LaidOutCount();
  const TTextPos first = OffsetToPosition(FLines, count, start);
  const TTextPos second = length == 0 ? TTextPos{} : OffsetToPosition(FLines, count, start + length);
  if (!first.Valid() || (length != 0 && !second.Valid())) return false;
  FSelectionStart = first;
  FSelectionEnd = second;
  JumpSelected();
  return true;
}

void TRichMemo::SelectAll() { SetSelected(0, TextLength()); }

// Returns 0 when there is no caret on an existing line.
int64_t TRichMemo::CurrentIndex() const {
  if (!FSelectionStart.Valid() || FSelectionStart.Y >= FLines.Count()) return 0;
  return PositionToOffset(FSelectionStart);
}

int64_t TRichMemo::SelLength() const {
  if (!FSelectionEnd.Valid()) return 0;
  const int64_t a = PositionToOffset(FSelectionStart);
  const int64_t b = PositionToOffset(FSelectionEnd);
  // The length is positive whichever end comes first.
  return a > b ? a - b : b - a;
}

std::u16string TRichMemo::SelectText() const {
  return SelectionText(FLines, LaidOutCount(), FSelectionStart, FSelectionEnd);
}

void TRichMemo::CopySelectedToClipboard() {
  const std::u16string text = SelectText();
  if (text.empty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdU16String(text));
}

void TRichMemo::JumpSelected() {
  // CharRectAt measures the start's line and those below it exactly first, so its top is final. A
  // line above or below the view is scrolled to the top.
  const QRectF rect = CharRectAt(FSelectionStart);
  if (!rect.isEmpty()) {
    const QPointF view = ViewportPosition();
    const QSize size = viewport()->size();
    if (rect.top() < view.y() || rect.top() > view.y() + size.height())
      verticalScrollBar()->setValue(ToScrollValue(std::floor(rect.top())));
    // The whole range on the start's line must show in the text area, not
    // just its first cell: a match cut at the right edge is scrolled too.
    double left = rect.left(), right = rect.right();
    const double textRight = view.x() + size.width() - 2 * kTextInset;
    const auto [first, second] = OrderedSelection();
    if (second.Valid() && first.Y == FSelectionStart.Y && second.Y == first.Y && second.X > first.X) {
      if (first != FSelectionStart) left = std::min(left, CharRectAt(first).left());
      // A line that ends inside the view needs no second layout.
      if (FBounds.Width(second.Y) > textRight) {
        const QRectF last = CharRectAt({second.X - 1, second.Y});
        if (!last.isEmpty()) right = std::max(right, last.right());
      }
    }
    // The view scrolls sideways so the range's left edge is the first thing shown.
    if (left < view.x() || right > textRight)
      horizontalScrollBar()->setValue(ToScrollValue(std::floor(left)));
  }
  setFocus();
  viewport()->update();
}

// ---- visible lines, hit tests ----------------------------------------------

void TRichMemo::RebuildVisibleChunks() {
  // FCatch covers the text area at the screen's pixel ratio and is reallocated only when that
  // changes. The brush origin is shifted by the inset so a textured background matches the one
  // paintEvent fills.
  const QSize view = viewport()->size();
  const QSize area(std::max(0, view.width() - 2 * kTextInset),
                   std::max(0, view.height() - 2 * kTextInset));
  const qreal dpr = devicePixelRatioF();
  if (FCatch.size() != area * dpr || FCatch.devicePixelRatio() != dpr) {
    FCatch = QImage(area * dpr, QImage::Format_ARGB32_Premultiplied);
    FCatch.setDevicePixelRatio(dpr);
  }
  FCatch.fill(Qt::transparent);
  EnsureGlyphCaches();
  QPainter painter(&FCatch);
  painter.setBrushOrigin(-kTextInset, -kTextInset);
  painter.fillRect(QRectF(0, 0, area.width(), area.height()), FBackGround);
  FVisibleChunks.clear();
  const QPointF pos = ViewportPosition();
  const double lineWidth = LineWidth();
  const double bottomLimit = pos.y() + view.height();
  const int lineCount = LaidOutCount();
  const QFont& font = FDefaultFont;
  const QColor highlight = ToQColor(FHighlightColor);
  const THighlighter& highlighter = Highlighter();
  bool measured = false;
  // The scan starts at the line at the scroll top and stops at the first line below the view. The
  // bottom test comes after measuring, because measuring can move it.
  for (int line = FBounds.LineAtOrBelow(pos.y()); line < lineCount; ++line) {
    // A line the layout only estimated is measured now; the lines below move.
    measured |= MeasureExactly(line);
    const double lineTop = FBounds.Top(line);
    if (FBounds.Bottom(line) < pos.y()) continue;
    if (lineTop > bottomLimit) break;
    TTextChunk chunk;
    chunk.index = line;
    chunk.Layout = std::make_unique<QTextLayout>();
    const std::u16string_view text = FLines.LineView(line);
    highlighter.Apply(text, ranges_);
    std::u16string_view shown = text;
    chunk.Last = static_cast<int>(text.size());
    double x0 = 0;
    const bool windowed = IsWindowedLine(text.size(), FWordWrap);
    // A very long line lays out only the columns between the view's left and right edges. x0 puts
    // that window back at its place in the line, its ranges are clipped to it, and it never wraps.
    if (windowed) {
      const TLineWindow w =
          LineWindowByX(*fontCache_, glyphScratch_, text, pos.x(), pos.x() + view.width());
      chunk.First = w.First;
      chunk.Last = w.Last;
      x0 = w.X;
      shown = shown.substr(static_cast<size_t>(w.First), static_cast<size_t>(w.Last - w.First));
      ClipRanges(ranges_, w.First, w.Last);
    }
    PrepareLineLayout(*chunk.Layout, shown, font, FHighLightFont, &highlight, ranges_, lineWidth,
                      FWordWrap && !windowed);
    const double top = lineTop - pos.y();
    chunk.Layout->setPosition(QPointF(x0 - pos.x(), top));
    // Bounds spans the full line width in the text area's coordinates, so a click right of the
    // text still hits the line.
    chunk.Bounds = QRectF(0, top, lineWidth, chunk.Layout->boundingRect().height());
    painter.setPen(ToQColor(ShownLineColor(line)));
    chunk.Layout->draw(&painter, QPointF(0, 0));
    FVisibleChunks.push_back(std::move(chunk));
  }
  FNeedUpdateVisibleChunks = false;
  // Lines measured while building may have changed the content height.
  if (measured) RealignContent();
}

void TRichMemo::EnsureVisibleChunks() {
  if (FNeedUpdateVisibleChunks && FLines.Count() > 0) RebuildVisibleChunks();
}

const TRichMemo::TTextChunk* TRichMemo::FindVisibleChunk(int line) const {
  for (const auto& chunk : FVisibleChunks)
    if (chunk.index == line) return &chunk;
  return nullptr;
}

TTextPos TRichMemo::HitTestVisible(QPointF point) const {
  for (const auto& chunk : FVisibleChunks) {
    if (!chunk.Bounds.contains(point)) continue;
    // The first chunk whose band holds the point wins, and the line's column comes from the
    // chunk's window.
    return {ChunkPositionAt(chunk, point), chunk.index};
  }
  return {};
}

TTextPos TRichMemo::GetCaretPosition(double x, double y) {
  EnsureVisibleChunks();
  // The input is in viewport coordinates; the chunks are in the text area's, which begins at the
  // inset.
  return HitTestVisible(QPointF(x - kTextInset, y - kTextInset));
}

TRichMemo::TWordHit TRichMemo::GetWordAtPosition(double x, double y) {
  TWordHit hit;
  EnsureVisibleChunks();
  const QPointF point(x - kTextInset, y - kTextInset);
  for (const auto& chunk : FVisibleChunks) {
    // Only the text's natural width counts, so a double click past a line's end selects no word.
    // The search stops at the first chunk hit, with or without a word.
    const QRectF textRect = chunk.Layout->boundingRect().translated(chunk.Layout->position());
    QRectF natural = textRect;
    double width = 0;
    for (int i = 0; i < chunk.Layout->lineCount(); ++i)
      width = std::max(width, chunk.Layout->lineAt(i).naturalTextWidth());
    natural.setWidth(width);
    if (!natural.contains(point)) continue;
    const int p = ChunkPositionAt(chunk, point);
    const std::u16string_view line = FLines.LineView(chunk.index);
    const TWordSpan span = WordBeforePosition(line, p);
    if (span.Length > 0) {
      hit.Start = {span.Start, chunk.index};
      hit.Length = span.Length;
      hit.Word = std::u16string(line.substr(static_cast<size_t>(span.Start), static_cast<size_t>(span.Length)));
    }
    break;
  }
  return hit;
}

QRectF TRichMemo::CharRectAt(TTextPos pos) {
  // Returns a rectangle in content coordinates, with no scroll offset, unlike the chunks. An empty
  // rectangle means the position has no cell.
  if (pos.X < 0 || pos.Y < 0 || pos.Y >= LaidOutCount()) return {};
  // The line's top is exact whatever lies above. It and the lines up to two
  // views below it are measured now, so that a jump puts it at the top and
  // scrolling back up from the lines below moves nothing.
  const double reach = FBounds.Top(pos.Y) + 2.0 * viewport()->height();
  bool measured = false;
  for (int line = pos.Y; line < LaidOutCount() && (line == pos.Y || FBounds.Top(line) < reach); ++line)
    measured |= MeasureExactly(line);
  if (measured) {
    MarkVisibleDirty();
    RealignContent();
  }
  const QPointF topLeft(0, FBounds.Top(pos.Y));
  const std::u16string_view text = FLines.LineView(pos.Y);
  QTextLayout layout;
  Highlighter().Apply(text, ranges_);
  std::u16string_view shown = text;
  int first = 0;
  double x0 = 0;
  const bool windowed = IsWindowedLine(text.size(), FWordWrap);
  if (windowed) {
    EnsureGlyphCaches();
    // The window is chosen around the asked column, so its cell is laid out however far along the
    // line it lies.
    const TLineWindow w = LineWindowByColumn(*fontCache_, glyphScratch_, text, pos.X);
    first = w.First;
    x0 = w.X;
    shown = shown.substr(static_cast<size_t>(w.First), static_cast<size_t>(w.Last - w.First));
    ClipRanges(ranges_, w.First, w.Last);
  }
  PrepareLineLayout(layout, shown, FDefaultFont, FHighLightFont, nullptr, ranges_, LineWidth(),
                    FWordWrap && !windowed);
  layout.setPosition(topLeft + QPointF(x0, 0));
  QRectF rect;
  if (!CellRect(layout, pos.X - first, rect)) return {};
  return rect;
}

// Uses only the shown chunks and measures nothing, so it fails for a line out of view.
bool TRichMemo::VisibleCharRect(TTextPos pos, QRectF& rect) const {
  if (FBounds.Empty()) return false;
  const TTextChunk* chunk = FindVisibleChunk(pos.Y);
  if (!chunk) return false;
  return ChunkCellRect(*chunk, pos.X, static_cast<int>(FLines.GetLineString(pos.Y).size()), rect);
}

void TRichMemo::UpdateCaret() {
  if (FBounds.Empty()) return;
  const TTextChunk* chunk = FindVisibleChunk(FSelectionStart.Y);
  // The caret is hidden while its line is out of view.
  if (!chunk) {
    FCaret.Visible = false;
    return;
  }
  QRectF rect;
  const int len = static_cast<int>(FLines.GetLineString(FSelectionStart.Y).size());
  // When the column is in the window but has no cell, the caret keeps its last place.
  if (ChunkCellRect(*chunk, FSelectionStart.X, len, rect)) {
    FCaret.Pos = rect.topLeft();
    FCaret.Size.setHeight(static_cast<int>(rect.height()));
    FCaret.Visible = true;
  } else if (!ColumnInChunk(*chunk, FSelectionStart.X, len)) {
    FCaret.Visible = false;  // scrolled sideways out of a long line's window
  }
}

// ---- painting --------------------------------------------------------------

void TRichMemo::paintEvent(QPaintEvent*) {
  // While a wrapped resize is laying lines out again, nothing is painted.
  if (FBeginResize) return;
  QPainter painter(viewport());
  const QRectF view = viewport()->rect();
  if (FRoundedCorner) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(view, 5, 5);
    painter.fillPath(path, FBackGround);
    painter.setRenderHint(QPainter::Antialiasing, false);
  } else {
    painter.fillRect(view, FBackGround);
  }
  if (FLines.Count() == 0) return;
  const QRectF area = view.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset);
  if (FNeedUpdateVisibleChunks) RebuildVisibleChunks();
  painter.translate(area.topLeft());
  painter.setClipRect(QRectF(QPointF(0, 0), area.size()));
  // Drawing order: background, cached text, selection, caret, then line highlight.
  painter.drawImage(QPointF(0, 0), FCatch);
  PaintSelection(painter);
  PaintCaret(painter);
  PaintLineHighlight(painter);
}

void TRichMemo::SetCurrentMatchColor(TAlphaColor value) {
  if (value == FCurrentMatchColor) return;
  FCurrentMatchColor = value;
  viewport()->update();
}

void TRichMemo::MarkCurrentMatch() {
  // The stored match is compared with the selection when painting, so any other selection goes
  // back to the see-through fill.
  FCurrentMatchStart = FSelectionStart;
  FCurrentMatchEnd = FSelectionEnd;
  viewport()->update();
}

void TRichMemo::PaintSelection(QPainter& painter) {
  const int count = LaidOutCount();
  if (!FSelectionStart.Valid() || FSelectionStart.Y >= count) return;
  // The caret follows the selection start even when nothing is selected.
  UpdateCaret();
  if (!FSelectionEnd.Valid() || FSelectionEnd.Y >= count) return;
  const auto [first, second] = OrderedSelection();
  // The current match is filled opaque and its text drawn again on top; a
  // see-through fill over coloured text reads poorly on a dark background.
  const bool currentMatch = FCurrentMatchColor != 0 && FSelectionStart == FCurrentMatchStart &&
                            FSelectionEnd == FCurrentMatchEnd;
  QColor color = ToQColor(currentMatch ? FCurrentMatchColor : FSelectedColor);
  painter.save();
  if (!currentMatch) painter.setOpacity(0.3);
  for (int y = first.Y; y <= second.Y; ++y) {
    const TTextChunk* chunk = FindVisibleChunk(y);
    if (!chunk) continue;
    const int len = static_cast<int>(FLines.GetLineString(y).size());
    const int c = std::min(len, y == first.Y ? first.X : 0);
    const int e = std::min(len, y == second.Y ? second.X : len);
    // The current match's text takes whichever of the line's colour, black
    // or white reads best on the fill: the highlight colour may be the fill's.
    QVector<QTextLayout::FormatRange> ink;
    if (currentMatch) {
      const TAlphaColor fill = FCurrentMatchColor | 0xFF000000u;
      TAlphaColor best = ShownLineColor(y);
      // Black or white replaces the line's colour only when it has a higher contrast ratio against
      // the opaque fill.
      for (TAlphaColor candidate : {0xFF000000u, 0xFFFFFFFFu})
        if (ContrastRatio(candidate, fill) > ContrastRatio(best, fill)) best = candidate;
      QTextLayout::FormatRange range;
      // The format range is relative to the chunk's window, not to the line.
      range.start = std::max(c, chunk->First) - chunk->First;
      range.length = std::min(e, chunk->Last) - chunk->First - range.start;
      range.format.setForeground(ToQColor(best));
      ink.push_back(range);
      painter.setPen(ToQColor(best));
    }
    for (const QRectF& r : ChunkRangeRects(*chunk, c, e)) {
      painter.fillRect(r, color);
      if (!currentMatch) continue;
      painter.save();
      // The text is drawn again only inside the filled rectangle.
      painter.setClipRect(r, Qt::IntersectClip);
      chunk->Layout->draw(&painter, QPointF(0, 0), ink);
      painter.restore();
    }
  }
  painter.restore();
}

void TRichMemo::PaintCaret(QPainter& painter) {
  if (!FCaret.Enable || !FCaret.Visible || !FCaret.Display) return;
  painter.save();
  painter.setOpacity(0.6);
  painter.fillRect(QRectF(FCaret.Pos, QSizeF(FCaret.Size)), ToQColor(FCaret.Color));
  painter.restore();
}

void TRichMemo::PaintLineHighlight(QPainter& painter) {
  if (!FSelectLineHighlight) return;
  const TTextChunk* chunk = FindVisibleChunk(FSelectionStart.Y);
  if (!chunk) return;
  painter.save();
  painter.setOpacity(0.3);
  // The band spans the full line width from Bounds, not just its text.
  painter.fillRect(chunk->Bounds, ToQColor(FLineHighlightColor));
  painter.restore();
}

void TRichMemo::UpdateBorder() {
  QPalette pal = palette();
  // A plain box frame is drawn in the palette's WindowText colour.
  pal.setColor(QPalette::WindowText, ToQColor(hasFocus() ? FSelectedColor : kBorderColor));
  setPalette(pal);
}

// ---- events ----------------------------------------------------------------

void TRichMemo::scrollContentsBy(int dx, int dy) {
  const QPointF now = ViewportPosition();
  // dx and dy say how far the contents moved, so the old position is the new one plus them. The
  // caret moves with the text until UpdateCaret places it again.
  const QPointF old = now + QPointF(dx, dy);
  FCaret.Pos += QPointF(dx, dy);
  FNeedUpdateVisibleChunks = true;
  viewport()->update();
  emit ViewportPositionChange(old, now);
  // anchoring_ stops the setValue in KeepTopLineAfterScrollUp from coming back here and anchoring
  // again.
  if (dy > 0 && dy <= viewport()->height() && !anchoring_) KeepTopLineAfterScrollUp(old.y(), now.y());
}

void TRichMemo::KeepTopLineAfterScrollUp(double oldY, double newY) {
  // Lines scrolled into view above the old top may have been estimated:
  // measured now, they would push the old top line down. The view moves
  // with them, so the scroll goes as far as it would over measured lines.
  const int anchor = FBounds.LineAtOrBelow(oldY);
  if (anchor >= LaidOutCount()) return;
  const double anchorTop = FBounds.Top(anchor);
  double y = newY;
  bool measured = false;
  for (int round = 0; round < 8; ++round) {
    bool any = false;
    for (int line = FBounds.LineAtOrBelow(y); line < anchor; ++line) any |= MeasureExactly(line);
    if (!any) break;
    measured = true;
    y = newY + FBounds.Top(anchor) - anchorTop;
  }
  if (!measured) return;
  anchoring_ = true;
  RealignContent();
  verticalScrollBar()->setValue(ToScrollValue(y));
  anchoring_ = false;
}

void TRichMemo::resizeEvent(QResizeEvent* event) {
  // Without wrap, line sizes do not depend on the width and only the shown chunks are rebuilt.
  // With wrap, every line is measured at the new width, and FBeginResize keeps paints and nested
  // resizes out meanwhile.
  if (!FWordWrap) {
    FNeedUpdateVisibleChunks = true;
  } else if (!FBeginResize) {
    FBeginResize = true;
    QElapsedTimer timer;
    timer.start();
    UpdateChunkLayout();
    FBeginResize = false;
    Usetime = static_cast<int>(timer.elapsed());
  }
  RealignContent();
  QAbstractScrollArea::resizeEvent(event);
  emit Resized();
}

void TRichMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret blinks only while the view has focus.
  if (FCaret.Enable) FCaretTimer.start();
  UpdateBorder();
  viewport()->update();
}

void TRichMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  FCaretTimer.stop();
  UpdateBorder();
  viewport()->update();
}

void TRichMemo::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) {
    const QPointF p = event->position();
    TTextPos hit = GetCaretPosition(p.x(), p.y());
    // Below the last line the caret goes to the end of the text, as in any
    // text control (a backward find then starts from there).
    const int count = LaidOutCount();
    if (!hit.Valid() && count > 0 &&
        p.y() - kTextInset + ViewportPosition().y() > FBounds.Bottom(count - 1))
      hit = {static_cast<int>(FLines.GetLineString(count - 1).size()), count - 1};
    // Shift-click moves only the end of an existing selection. A plain click clears both ends and
    // starts a drag, and it sets the start only when it lands on text.
    if (event->modifiers() == Qt::ShiftModifier && FSelectionStart.Valid()) {
      if (hit.Valid()) FSelectionEnd = hit;
    } else {
      FSelectionStart.Y = -1;
      FSelectionEnd.Y = -1;
      viewport()->update();
      FMouseDownPos = p;
      FIsSelecting = true;
      if (hit.Valid()) {
        FSelectionStart = hit;
        UpdateCaret();
      }
    }
    viewport()->update();
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void TRichMemo::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  const TTextPos hit = GetCaretPosition(p.x(), p.y());
  viewport()->setCursor(hit.Valid() ? Qt::IBeamCursor : Qt::ArrowCursor);
  // A drag ends its selection at the hit, and a drag begun off the text takes its start from its
  // first hit. Near an edge the view autoscrolls one step per mouse move.
  if (FIsSelecting) {
    if (!hit.Valid()) return;
    FSelectionEnd = hit;
    if (!FSelectionStart.Valid()) {
      FSelectionStart = hit;
      UpdateCaret();
    }
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const QSize view = viewport()->size();
    if (p.y() > view.height() - kAutoScrollStep && v->value() < v->maximum())
      v->setValue(v->value() + kAutoScrollStep);
    else if (p.y() < kAutoScrollStep && v->value() > 0)
      v->setValue(v->value() - kAutoScrollStep);
    if (p.x() > view.width() - kAutoScrollStep && h->value() < h->maximum())
      h->setValue(h->value() + kAutoScrollStep);
    else if (p.x() < kAutoScrollStep && h->value() > 0)
      h->setValue(h->value() - kAutoScrollStep);
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TRichMemo::mouseReleaseEvent(QMouseEvent* event) {
  FIsSelecting = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TRichMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  QAbstractScrollArea::mouseDoubleClickEvent(event);
  const QPointF p = event->position();
  const TWordHit hit = GetWordAtPosition(p.x(), p.y());
  // The word's line and column become an offset, so the selection goes through SetSelected.
  if (!hit.Word.empty()) SetSelected(PositionToOffset(hit.Start), hit.Length);
}

void TRichMemo::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      ArrowKey(event->key(), event->modifiers() & ~Qt::KeypadModifier);
      break;
    default:
      break;
  }
  // Every key is accepted, so none reach the parent widget.
  event->accept();
}

void TRichMemo::ArrowKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers == Qt::ShiftModifier;
  // Keys may arrive faster than paints: place the caret for this press.
  EnsureVisibleChunks();
  if (FSelectionStart.Valid() && FSelectionStart.Y < LaidOutCount()) UpdateCaret();
  TTextPos rf;
  if (shift) {
    // While an existing selection is extended, the remembered x keeps the value it had when the
    // extension began; any other press takes it from the caret.
    if (FSelectionEnd.Valid()) {
      rf = FSelectionEnd;
    } else {
      rf = FSelectionStart;
      RememberedCaretX = FCaret.Pos.x();
    }
  } else {
    FSelectionEnd = {};
    rf = FSelectionStart;
    RememberedCaretX = FCaret.Pos.x();
  }
  TTextPos& m = shift ? FSelectionEnd : FSelectionStart;
  const int count = LaidOutCount();
  QScrollBar* hbar = horizontalScrollBar();
  QScrollBar* vbar = verticalScrollBar();
  const QSize view = viewport()->size();
  auto setH = [&](double value) { hbar->setValue(ToScrollValue(value)); };
  auto setV = [&](double value) { vbar->setValue(ToScrollValue(value)); };

  switch (key) {
    case Qt::Key_Left: {
      const TTextPos next = MoveLeft(FLines, count, rf);
      if (!(next == rf)) m = next;
      const QRectF rect = CharRectAt(m);
      if (rect.isEmpty()) break;
      const double h = hbar->value(), v = vbar->value();
      // The rectangle is in content coordinates, so it is compared directly with the scroll
      // values.
      if (h > 0 && h > rect.left())
        setH(rect.left());
      else if (rect.left() > h + view.width())
        setH(rect.right() - view.width() + 20);
      if (v > 0 && v > rect.top()) setV(rect.top());
      break;
    }
    case Qt::Key_Right: {
      const TTextPos next = MoveRight(FLines, count, rf);
      if (!(next == rf)) m = next;
      const QRectF rect = CharRectAt(m);
      if (rect.isEmpty()) break;
      const double h = hbar->value(), v = vbar->value();
      if (rect.left() > h + view.width() - 10)
        setH(rect.right() - view.width() + 10);
      else if (h > rect.left())
        setH(rect.left());
      // Moving past the view's bottom scrolls down by one line's height.
      if (rect.bottom() > v + view.height() - 10) setV(v + rect.height());
      break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = key == Qt::Key_Up;
      EnsureVisibleChunks();
      QRectF v;
      // The caret's line must be in view.
      if (!FindVisibleChunk(rf.Y) || !VisibleCharRect(rf, v)) break;
      // Bring the neighbouring line into view first, then aim at it.
      const bool scroll = up ? v.top() - v.height() < 0
                             : v.bottom() + v.height() > view.height() - 2 * kTextInset;
      if (scroll) {
        setV(vbar->value() + (up ? -2 : 2) * v.height());
        EnsureVisibleChunks();
        QRectF moved;
        if (VisibleCharRect(rf, moved)) v = moved;
      }
      // A point 2 pixels beyond the line's edge at the remembered x picks the column on the
      // neighbouring line.
      const TTextPos hit = HitTestVisible(QPointF(RememberedCaretX, up ? v.top() - 2 : v.bottom() + 2));
      if (hit.Valid())
        m = hit;
      else
        m = {up ? 0 : static_cast<int>(FLines.GetLineString(rf.Y).size()), rf.Y};
      const QRectF rect = CharRectAt(m);
      if (rect.isEmpty()) break;
      if (hbar->value() > rect.left()) setH(up ? rect.left() : rect.left() - 20);
      if (!up) setFocus();
      break;
    }
    default:
      break;
  }
  viewport()->update();
}

}  // namespace kestrane
