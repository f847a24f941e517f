// The preview's find window: next or previous occurrence with match case,
// whole word, a starting point and wrap-around, a count, and the history of
// the texts searched since the program started. Created once, then shown
// and hidden.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace kestrane {

class TRichMemo;

// Opacity of the window's content while it does not have the focus.
extern float InactiveOpacity;

class TFinddialog : public QWidget {
  Q_OBJECT

 public:
  TFinddialog(QWidget* owner, TRichMemo* memo, const QString& text);

  // The whole text of the memo's document (the memo may hold only its first
  // lines) and a request to hand the memo every line up to an offset. Unset,
  // the memo's own text is searched.
  std::function<std::u16string_view()> FullText;
  std::function<void(int64_t end)> LoadThrough;
  // Takes a request for later while the memo's document is being replaced
  // (true), so it runs against the new one; false runs it now.
  std::function<bool(std::function<void()> request)> Defer;

  QWidget* Layout1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* edit_findtxt = nullptr;
  QPushButton* Btn_next = nullptr;
  QPushButton* Btn_prior = nullptr;
  QPushButton* Btn_total = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* Check_case_sensitive = nullptr;
  QCheckBox* Check_Loop = nullptr;
  QCheckBox* Check_WholeWord = nullptr;
  QRadioButton* Radio_head = nullptr;
  QRadioButton* Radio_Cur = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* HintLabel = nullptr;
  QSlider* BarOpacity = nullptr;
  QPushButton* Btn_Close = nullptr;

  const std::vector<std::u16string>& History() const { return history_; }
  double ContentOpacity() const;

  void Btn_nextClick(QPushButton* sender);
  void Btn_totalClick();
  void Btn_CloseClick();
  void FormActivate();
  void FormDeactivate();
  void BarOpacityChange();
  void Radio_CurChange();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::u16string_view Buffer(std::u16string& holder) const;
  void SelectFound(size_t offset, size_t length);
  void SetContentOpacity(double value);

  TRichMemo* FMemo;
  std::vector<std::u16string> history_;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace kestrane
