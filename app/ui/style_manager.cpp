/*
 * Holds the process-wide colour scheme and pushes it into the widgets. LoadFromFile parses a style
 * file and cuts the [memo] background image to its source rectangle, and replaces the book's
 * contents only when loading succeeds. UpdateStyleBook then sets the application style sheet. It
 * restyles every text view through ApplyMemoStyle and every widget tagged "memostyle" through
 * ApplyMemoLookup. ApplyMemoStyle rebuilds an image background at the viewport's size with
 * DrawNineSlice, and it hooks itself to the view's resize signal once, guarded by a dynamic
 * property.
 */
#include "app/ui/style_manager.h"

#include <QApplication>
#include <QPainter>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "platform/paths.h"

namespace kestrane {

namespace {

// Dynamic property that marks a view already connected to its Resized signal.
constexpr const char* kFollowsBook = "kestraneFollowsStyleBook";
// Property that a plain widget sets to "memostyle" to take the text view's colours.
constexpr const char* kStyleLookup = "styleLookup";
// The image is drawn at the view's size; beyond this the view is left plain.
constexpr int kMaxMemoImageSide = 8192;

// The channels come out of the AARRGGBB value; e.g. 0x80FF0000 gives rgba(255,0,0,128).
QString ColorText(uint32_t argb) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(argb >> 16 & 0xFF)
      .arg(argb >> 8 & 0xFF)
      .arg(argb & 0xFF)
      .arg(argb >> 24 & 0xFF);
}

// Plain text controls that ask for the text view's look ("memostyle").
void ApplyMemoLookup(QWidget* widget, const TStyleBook& book) {
  // The sheet stays empty when no scheme or no [memo] block is loaded, which clears any look set
  // earlier.
  QString sheet;
  const TMemoStyle& m = book.Style().Memo;
  if (book.Loaded() && m.Present) {
    sheet = QStringLiteral("color: %1;").arg(ColorText(m.Foreground.value_or(0xFF000000)));
    if (m.BackKind == TMemoBackKind::Color)
      sheet += QStringLiteral(" background-color: %1;").arg(ColorText(m.BackColor));
  }
  // Comparing first avoids setting the sheet again when nothing changed.
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

}  // namespace

bool TStyleBook::LoadFromFile(const QString& fileName, QString* message) {
  TStyleFile style;
  std::u16string text;
  // On failure text holds the loader's message, and style_ and memoImage_ are left as they were.
  if (!LoadStyleFile(FromQ(fileName), style, text)) {
    if (message) *message = ToQ(text);
    return false;
  }
  QImage image;
  const TMemoStyle& m = style.Memo;
  if (m.BackKind == TMemoBackKind::Image) {
    QImage whole(ToQ(m.BackImage));
    if (!whole.isNull()) {
      // The rectangle is clipped to the image: on a 100x100 image, (80,80,50,50) becomes
      // (80,80,20,20). One lying wholly outside leaves image null, and ApplyMemoStyle then draws
      // no image.
      QRect source = m.HasImageRect ? QRect(m.ImageX, m.ImageY, m.ImageW, m.ImageH) : whole.rect();
      source = source.intersected(whole.rect());
      if (!source.isEmpty()) image = whole.copy(source);
    }
  }
  // State is replaced only here, after every step that can fail.
  style_ = std::move(style);
  memoImage_ = std::move(image);
  loaded_ = true;
  if (message) message->clear();
  return true;
}

void TStyleBook::Clear() {
  loaded_ = false;
  style_ = TStyleFile{};
  memoImage_ = QImage();
}

QString TStyleBook::FileName() const { return ToQ(style_.FileName); }

TStyleBook& StyleBook1() {
  // Built on first use and shared by every caller.
  static TStyleBook book;
  return book;
}

void UpdateStyleBook() {
  const TStyleBook& book = StyleBook1();
  // With no scheme loaded, nothing is touched and windows keep their current look.
  if (!book.Loaded()) return;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  const QString sheet = ToQ(book.Style().Sheet);
  if (app->styleSheet() != sheet) app->setStyleSheet(sheet);
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* memo = qobject_cast<TRichMemo*>(widget))
      ApplyMemoStyle(memo);
    else if (widget->property(kStyleLookup).toString() == QLatin1String("memostyle"))
      ApplyMemoLookup(widget, book);
  }
}

void ApplyMemoStyle(TRichMemo* memo) {
  if (!memo) return;
  // The property makes the connect happen once per view, however often the view is restyled.
  if (!memo->property(kFollowsBook).toBool()) {
    memo->setProperty(kFollowsBook, true);
    // Only this view is redrawn on a resize: restyling every window from
    // there could resize the view again, without end.
    QObject::connect(memo, &TRichMemo::Resized, memo, [memo] {
      // Only an image background depends on the size, so colour backgrounds skip the rebuild.
      if (StyleBook1().Style().Memo.BackKind == TMemoBackKind::Image) ApplyMemoStyle(memo);
    });
  }
  const TStyleBook& book = StyleBook1();
  if (!book.Loaded()) return;
  const TMemoStyle& m = book.Style().Memo;
  // 0 is passed when there is no [memo] block or it gives no current-match colour.
  memo->SetCurrentMatchColor(m.Present ? m.CurrentMatch.value_or(0) : 0);
  if (!m.Present) {
    memo->SetBackGround(QBrush(QColor::fromRgba(0xFFFFFFFF)));
    return;
  }
  memo->SetDefaultFontColor(m.Foreground.value_or(0xFF000000));
  switch (m.BackKind) {
    case TMemoBackKind::None:
      break;
    case TMemoBackKind::Color:
      memo->SetBackGround(QBrush(QColor::fromRgba(m.BackColor)));
      break;
    case TMemoBackKind::Image: {
      const QImage& small = book.MemoImage();
      const QSize size = memo->viewport()->size();
      // A null image, an empty viewport or one wider or taller than the limit keeps the previous
      // background.
      if (small.isNull() || size.isEmpty() || size.width() > kMaxMemoImageSide ||
          size.height() > kMaxMemoImageSide)
        break;
      QImage big(size, QImage::Format_ARGB32_Premultiplied);
      // The transparent fill shows wherever the slices leave gaps, e.g. when the insets together
      // exceed the view.
      big.fill(Qt::transparent);
      {
        QPainter painter(&big);
        DrawNineSlice(painter, QRectF(QPointF(0, 0), QSizeF(size)), small, m.InsetLeft, m.InsetTop,
                      m.InsetRight, m.InsetBottom);
      }
      memo->SetBackGround(QBrush(big));
      break;
    }
  }
  // Repaints with the new colours and background.
  memo->viewport()->update();
}

void DrawNineSlice(QPainter& canvas, const QRectF& dest, const QImage& bitmap, int left, int top,
                   int right, int bottom) {
  if (bitmap.isNull()) return;
  const double w = bitmap.width(), h = bitmap.height();
  const double l = left, t = top, r = right, b = bottom;
  const QRectF& d = dest;
  // save and restore keep the caller's opacity and render hints unchanged after the slices are
  // drawn.
  canvas.save();
  canvas.setOpacity(1);
  canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Empty rectangles are skipped, so a zero inset draws no corner or edge on that side.
  auto part = [&](QRectF src, QRectF dst) {
    if (src.width() > 0 && src.height() > 0 && dst.width() > 0 && dst.height() > 0)
      canvas.drawImage(dst, bitmap, src);
  };
  // The destination minus the insets; e.g. a 300x200 destination with insets of 10 all round gives
  // a 280x180 centre.
  const QRectF centre(QPointF(d.left() + l, d.top() + t), QPointF(d.right() - r, d.bottom() - b));
  // When the insets meet or cross in one direction, that direction's edge strips and the centre
  // are skipped and only the corners are drawn.
  const bool wide = centre.width() > 0, tall = centre.height() > 0;
  part(QRectF(QPointF(0, 0), QPointF(l, t)), QRectF(QPointF(d.left(), d.top()), QPointF(d.left() + l, d.top() + t)));
  part(QRectF(QPointF(w - r, 0), QPointF(w, t)),
       QRectF(QPointF(d.right() - r, d.top()), QPointF(d.right(), d.top() + t)));
  if (wide)
    part(QRectF(QPointF(l, 0), QPointF(w - r, t)),
         QRectF(QPointF(d.left() + l, d.top()), QPointF(d.right() - r, d.top() + t)));
  part(QRectF(QPointF(0, h - b), QPointF(l, h)),
       QRectF(QPointF(d.left(), d.bottom() - b), QPointF(d.left() + l, d.bottom())));
  part(QRectF(QPointF(w - r, h - b), QPointF(w, h)),
       QRectF(QPointF(d.right() - r, d.bottom() - b), QPointF(d.right(), d.bottom())));
  if (wide)
    part(QRectF(QPointF(l, h - b), QPointF(w - r, h)),
         QRectF(QPointF(d.left() + l, d.bottom() - b), QPointF(d.right() - r, d.bottom())));
  if (tall)
    part(QRectF(QPointF(0, t), QPointF(l, h - b)),
         QRectF(QPointF(d.left(), d.top() + t), QPointF(d.left() + l, d.bottom() - b)));
  if (tall)
    part(QRectF(QPointF(w - r, t), QPointF(w, h - b)),
         QRectF(QPointF(d.right() - r, d.top() + t), QPointF(d.right(), d.bottom() - b)));
  if (wide && tall) part(QRectF(QPointF(l, t), QPointF(w - r, h - b)), centre);
  canvas.restore();
}

bool ApplyStyleFile(const QString& fileName, QString* message) {
  if (!StyleBook1().LoadFromFile(fileName, message)) return false;
  UpdateStyleBook();
  return true;
}

bool SwitchStyle(const QString& name, QString* message) {
  const QString path = StylePath(name);
  if (path.isEmpty()) {
    // The message names the style that was not found.
    if (message) *message = QStringLiteral("找不到配色文件：") + name;
    return false;
  }
  return ApplyStyleFile(path, message);
}

QString StylePath(const QString& name) { return ToQ(FindStyleFile(StyleDirs(), FromQ(name))); }

}  // namespace kestrane
