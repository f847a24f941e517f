// The program's one style book: the colour scheme loaded from a .style file.
// Its style sheet goes to the whole application, so every window, open or
// created later, takes it up; the text views paint themselves and get the
// scheme's [memo] colours or nine-slice background from ApplyMemoStyle.
#pragma once

#include <QBrush>
#include <QImage>
#include <QRect>
#include <QString>

#include "app/style_file.h"

class QPainter;
class QRectF;
class QWidget;

namespace kestrane {

class TRichMemo;

class TStyleBook {
 public:
  // Loads a scheme; on failure the book keeps what it held.
  [[nodiscard]] bool LoadFromFile(const QString& fileName, QString* message = nullptr);
  void Clear();
  bool Loaded() const { return loaded_; }
  QString FileName() const;
  const TStyleFile& Style() const { return style_; }
  // The [memo] background image cut to its source rectangle (null when none).
  const QImage& MemoImage() const { return memoImage_; }

 private:
  bool loaded_ = false;
  TStyleFile style_;
  QImage memoImage_;
};

// The process-wide style book every window uses.
TStyleBook& StyleBook1();

// The style sheet of the book to the application, then ApplyMemoStyle on
// every text view of every window.
void UpdateStyleBook();

// Colours and background of one text view from the book. Without a [memo]
// block the background turns white and the text colour stays; a foreground
// that is not a colour gives black text. The view keeps following the book
// when it is resized, so a nine-slice background always fits.
void ApplyMemoStyle(TRichMemo* memo);

// Corners keep their size, edges stretch along their length, the centre both ways.
void DrawNineSlice(QPainter& canvas, const QRectF& dest, const QImage& bitmap, int left, int top,
                   int right, int bottom);

// Loads a scheme into the book and re-styles every window with it; on
// failure nothing changes and message tells why.
[[nodiscard]] bool ApplyStyleFile(const QString& fileName, QString* message = nullptr);
// The same for a style name found in the style folders.
[[nodiscard]] bool SwitchStyle(const QString& name, QString* message = nullptr);

// The full path of a style name in the style folders, or empty.
QString StylePath(const QString& name);

}  // namespace kestrane
