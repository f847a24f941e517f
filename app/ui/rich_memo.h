// The program's own read-only text view: coloured lines, highlighted words or
// pattern matches, a selection, a blinking caret and an optional caret-line
// highlight. A full layout sizes every line from per-character metrics and
// shapes only what it must near the start; a line it could only estimate is
// shaped when it is first shown or placed. Painting lays out and renders only
// the visible lines, into a cache reused until something changes. Positions
// are (column, line); offsets count every line as its length + 2.
#pragma once

#include <QAbstractScrollArea>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QTextLayout>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/rich_memo_geometry.h"
#include "app/ui/rich_memo_model.h"

namespace kestrane {

class TGlyphMetricsCache;
class TLineMeasurer;

class TRichMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct TTextBound {
    int index = 0;
    QRectF Bounds;  // content coordinates
  };
  // The laid-out lines' rectangles, read from the line geometry.
  class TBoundsView {
   public:
    TBoundsView(const TLineGeometry& geometry, int count) : geometry_(&geometry), count_(count) {}
    size_t size() const { return static_cast<size_t>(count_); }
    bool empty() const { return count_ == 0; }
    TTextBound operator[](size_t i) const {
      const int line = static_cast<int>(i);
      return {line, QRectF(QPointF(0, geometry_->Top(line)),
                           QPointF(geometry_->Width(line), geometry_->Bottom(line)))};
    }
    TTextBound back() const { return (*this)[size() - 1]; }
    class iterator {
     public:
      iterator(const TBoundsView* view, size_t i) : view_(view), i_(i) {}
      TTextBound operator*() const { return (*view_)[i_]; }
      iterator& operator++() {
        ++i_;
        return *this;
      }
      bool operator!=(const iterator& other) const { return i_ != other.i_; }

     private:
      const TBoundsView* view_;
      size_t i_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

   private:
    const TLineGeometry* geometry_;
    int count_;
  };
  struct TTextChunk {
    int index = 0;
    std::unique_ptr<QTextLayout> Layout;
    QRectF Bounds;  // visible-area coordinates
    // The columns [First, Last) the layout holds: the whole line, or the part
    // in view of a very long line.
    int First = 0;
    int Last = 0;
  };
  struct TMyCaret {
    TAlphaColor Color = 0xFF000000;
    int Width = 0;
    QPointF Pos;
    QSize Size{2, 20};
    bool Enable = true;
    bool Visible = false;
    bool Display = false;
    int Interval = 500;
  };
  struct TWordHit {
    std::u16string Word;
    TTextPos Start;
    int Length = 0;
  };

  // Space between the viewport's edge and the text.
  static constexpr int kTextInset = 5;
  // Longer texts are laid out in six slices on worker threads.
  static constexpr int kSingleLayoutMaxLines = 10000;
  // A layout shapes lines that need it among the first this many lines it
  // lays out; further ones are estimated until they are shown or placed.
  static constexpr int kShapedLayoutLines = 10000;

  explicit TRichMemo(QWidget* parent = nullptr);
  ~TRichMemo() override;

  std::u16string Text() const;
  void SetText(std::u16string_view value);
  TColorStringList& Lines() { return FLines; }
  const TColorStringList& Lines() const { return FLines; }
  void SetLines(const TColorStringList& lines);
  // Empties the lines and gives their memory back.
  void Clear();
  // Room for lines about to be appended: characters (CR LF included) and
  // lines in all.
  void Reserve(int64_t chars, int lines);
  // Bytes the lines and their geometry hold.
  size_t HeldBytes() const;
  // No selection, the caret at the start and the view at the top: for a new
  // text, which must not take over the old one's positions.
  void ResetSelection();
  void BeginChange();
  void EndChange();
  void UpdateChunkLayout();

  TAlphaColor HighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(TAlphaColor value);
  const QFont& HighLightFont() const { return FHighLightFont; }
  void SetHighLightFont(const QFont& value);
  const QFont& DefaultFont() const { return FDefaultFont; }
  void SetDefaultFont(const QFont& value);
  TAlphaColor DefaultFontColor() const { return FDefaultFontColor; }
  void SetDefaultFontColor(TAlphaColor value);
  bool CaretEnable() const { return FCaret.Enable; }
  void SetCaretEnable(bool value);
  std::u16string HighLightWords() const { return JoinHighlightWords(FHighLightWords); }
  void SetHighLightWords(std::u16string_view value);
  // The words one by one, so that a word may hold a comma.
  const std::vector<std::u16string>& HighLightWordList() const { return FHighLightWords; }
  void SetHighLightWordList(std::vector<std::u16string> words);
  const std::u16string& RegExStr() const { return FRegExStr; }
  void SetRegExStr(std::u16string_view value);
  // Highlights follow the search's case rule (true: exact case).
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  const QBrush& BackGround() const { return FBackGround; }
  void SetBackGround(const QBrush& value);
  // The background's colour, a picture's average colour for a picture.
  TAlphaColor BackGroundColor() const { return FBackGroundColor; }
  // Lines' own colours drawn changed where needed so that each reads on the
  // background (the error pane's rotating colours under any scheme).
  void SetReadableLineColors(bool value);
  // The colour a line is drawn in.
  TAlphaColor ShownLineColor(int line) const;
  TAlphaColor SelectedColor() const { return FSelectedColor; }
  void SetSelectedColor(TAlphaColor value) { FSelectedColor = value; }
  // The current match (the selection the preview made by stepping to a
  // match) is filled with this colour under its text, so it stands out from
  // the other highlighted matches; 0 draws it as any selection.
  TAlphaColor CurrentMatchColor() const { return FCurrentMatchColor; }
  void SetCurrentMatchColor(TAlphaColor value);
  // The selection as it is now is the current match.
  void MarkCurrentMatch();
  TAlphaColor LineHighlightColor() const { return FLineHighlightColor; }
  void SetLineHighlightColor(TAlphaColor value) { FLineHighlightColor = value; }
  bool SelectLineHighlight() const { return FSelectLineHighlight; }
  void SetSelectLineHighlight(bool value) { FSelectLineHighlight = value; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);
  bool RoundedCorner() const { return FRoundedCorner; }
  void SetRoundedCorner(bool value) { FRoundedCorner = value; }
  bool ShowVScrollBar() const { return FShowVScrollBar; }
  void SetShowVScrollBar(bool value);
  bool ShowHScrollBar() const { return FShowHScrollBar; }
  void SetShowHScrollBar(bool value);

  std::u16string SelectText() const;
  int64_t TextLength() const { return FLines.TextLength(); }
  int64_t CurrentIndex() const;
  void SetCurrentIndex(int64_t value) { SetSelected(value, 0); }
  int64_t SelLength() const;
  bool SetSelected(int64_t start, int64_t length);
  void SelectAll();
  int64_t PositionToOffset(TTextPos pos) const;
  kestrane::TOrderedSelection OrderedSelection() const;
  TTextPos SelectionStart() const { return FSelectionStart; }
  TTextPos SelectionEnd() const { return FSelectionEnd; }

  void JumpSelected();
  void CopySelectedToClipboard();
  // Hit tests; the point is in viewport coordinates.
  TTextPos GetCaretPosition(double x, double y);
  TWordHit GetWordAtPosition(double x, double y);

  TBoundsView Bounds() const { return {FBounds, LaidOutCount()}; }
  // Lines whose size a layout only estimated so far.
  int EstimatedLines() const;
  double ContentWidth() const { return FContentWidth; }
  double ContentHight() const { return FContentHight; }
  const TMyCaret& Caret() const { return FCaret; }
  const std::vector<TTextChunk>& VisibleChunks() const { return FVisibleChunks; }
  // 1 or 6: the threads the last full layout used.
  int LastLayoutThreads() const { return FLastLayoutThreads; }
  QPointF ViewportPosition() const;

  int Usetime = 0;  // milliseconds of the last full layout
  // The horizontal caret coordinate Up and Down aim at, shared by all views.
  static double RememberedCaretX;
  // Shows an information message; tests replace it.
  std::function<void(const QString&)> ShowMessage;

 signals:
  void ViewportPositionChange(QPointF oldPosition, QPointF newPosition);
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void LineInserted(int index);
  void LinesTextChanged();
  double LineWidth() const;
  int LaidOutCount() const;
  void LayoutFrom(int first, double lineWidth);
  bool MeasureExactly(int line);
  void BumpLayout() { ++layoutGeneration_; }
  const THighlighter& Highlighter();
  void InvalidateHighlighter();
  void EnsureGlyphCaches();
  void SinglePass(int first, double lineWidth);
  void SlicedPass(int first, double lineWidth);
  void RealignContent();
  void MarkVisibleDirty();
  void RebuildVisibleChunks();
  void EnsureVisibleChunks();
  const TTextChunk* FindVisibleChunk(int line) const;
  TTextPos HitTestVisible(QPointF point) const;
  QRectF CharRectAt(TTextPos pos);
  bool VisibleCharRect(TTextPos pos, QRectF& rect) const;
  void UpdateCaret();
  void PaintSelection(QPainter& painter);
  void PaintCaret(QPainter& painter);
  void PaintLineHighlight(QPainter& painter);
  void UpdateBorder();
  void ArrowKey(int key, Qt::KeyboardModifiers modifiers);
  void ApplyScrollBarPolicies();
  void KeepTopLineAfterScrollUp(double oldY, double newY);

  TColorStringList FLines;
  TLineGeometry FBounds;
  std::vector<TTextChunk> FVisibleChunks;
  std::vector<std::u16string> FHighLightWords;
  QImage FCatch;
  std::u16string FRegExStr;
  bool FCaseSensitive = true;
  TAlphaColor FHighlightColor = 0xFFFF0000;
  QFont FHighLightFont;
  QFont FDefaultFont;
  TAlphaColor FDefaultFontColor = 0xFF000000;
  QBrush FBackGround{QColor::fromRgba(0xFFFFFFFF)};
  TAlphaColor FBackGroundColor = 0xFFFFFFFF;
  bool FReadableLineColors = false;
  TAlphaColor FSelectedColor = 0xFF0000FF;
  TAlphaColor FCurrentMatchColor = 0;
  TTextPos FCurrentMatchStart, FCurrentMatchEnd;
  bool FSelectLineHighlight = false;
  TAlphaColor FLineHighlightColor = 0;
  TTextPos FSelectionStart{0, 0};
  TTextPos FSelectionEnd;
  QPointF FMouseDownPos;
  bool FIsSelecting = false;
  double FContentHight = 0;
  double FContentWidth = 0;
  double FMaxLineWidth = 0;
  TMyCaret FCaret;
  QTimer FCaretTimer;
  bool FBeginResize = false;
  bool FWordWrap = false;
  bool FNeedUpdateVisibleChunks = true;
  bool FRoundedCorner = false;
  int FUpdateCount = 0;
  bool FShowVScrollBar = false;
  bool FShowHScrollBar = false;
  int FLastLayoutThreads = 0;
  bool FTextChangeLaidOut = false;
  // What the geometry was measured with; a change lays every line out again.
  uint64_t layoutGeneration_ = 0;
  uint64_t measuredGeneration_ = 0;
  double measuredWidth_ = -1;
  // Lines from here on were appended in a change bracket and wait for its end.
  int firstPending_ = -1;
  bool anchoring_ = false;

  TLineMeasurer& UiMeasurer(double lineWidth);

  std::unique_ptr<THighlighter> highlighter_;
  std::unique_ptr<TLineMeasurer> uiMeasurer_;  // appended lines, single pass
  double uiMeasurerWidth_ = 0;
  bool uiMeasurerWrap_ = false;
  std::shared_ptr<TGlyphMetricsCache> fontCache_;
  std::shared_ptr<TGlyphMetricsCache> highlightFontCache_;
  std::vector<THighlightRange> ranges_;
  QTextLayout glyphScratch_;  // measures characters missing from fontCache_
};

}  // namespace kestrane
