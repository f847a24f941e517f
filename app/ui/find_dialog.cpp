/*
 * Builds and drives a frameless find window over a TRichMemo. A content widget with an opacity
 * effect holds the search panel and a bottom bar with the hint, the opacity slider and the close
 * button. Btn_nextClick and Btn_totalClick first offer themselves to Defer. They then read the
 * options and take the text from Buffer: the FullText hook if set, else the memo's own text. They
 * call SearchBuf or CountOccurrences, and a hit goes through SelectFound. Activation changes
 * switch the content between full opacity and the shared InactiveOpacity, and the panels' event
 * filter drags the window.
 */
#include "app/ui/find_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWindow>

#include "app/text_search.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"

namespace kestrane {

// Shared by every find window and kept while one is hidden; its start value equals the slider's
// initial 70 divided by 100 in BarOpacityChange.
float InactiveOpacity = 0.7f;

// Without a frame there is no title bar to drag, which is why eventFilter moves the window itself.
TFinddialog::TFinddialog(QWidget* owner, TRichMemo* memo, const QString& text)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), FMemo(memo) {
  setObjectName(QStringLiteral("Finddialog"));
  setWindowTitle(QStringLiteral("查找"));
  resize(521, 188);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Layout1 = new QWidget(this);
  // The effect sits on the content widget, not on the window, so ContentOpacity and
  // SetContentOpacity fade the controls through it.
  Layout1->setGraphicsEffect(new QGraphicsOpacityEffect(Layout1));
  outer->addWidget(Layout1);
  auto* client = new QVBoxLayout(Layout1);
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);

  Panel1 = new QFrame(Layout1);
  Panel1->setAutoFillBackground(true);
  static_cast<QFrame*>(Panel1)->setFrameStyle(QFrame::StyledPanel);
  client->addWidget(Panel1, 1);
  auto* grid = new QGridLayout(Panel1);
  Label1 = new QLabel(QStringLiteral("查找内容"), Panel1);
  edit_findtxt = new QComboBox(Panel1);
  edit_findtxt->setEditable(true);
  // Typed texts are not added by the box itself; Btn_nextClick rebuilds the list from history_.
  edit_findtxt->setInsertPolicy(QComboBox::NoInsert);
  // The history is offered in the list only: completing what is typed would
  // search for text the user never typed.
  edit_findtxt->setCompleter(nullptr);
  edit_findtxt->setEditText(text);
  Btn_next = new QPushButton(QStringLiteral("下一个"), Panel1);
  Btn_prior = new QPushButton(QStringLiteral("上一个"), Panel1);
  Btn_total = new QPushButton(QStringLiteral("统计"), Panel1);
  Btn_next->setDefault(true);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(edit_findtxt, 0, 1);
  grid->addWidget(Btn_next, 0, 2);

  GroupBox1 = new QGroupBox(QStringLiteral("设置"), Panel1);
  auto* box = new QGridLayout(GroupBox1);
  Check_case_sensitive = new QCheckBox(QStringLiteral("区分大小写"), GroupBox1);
  Check_Loop = new QCheckBox(QStringLiteral("循环"), GroupBox1);
  Check_WholeWord = new QCheckBox(QStringLiteral("完整单词"), GroupBox1);
  Radio_head = new QRadioButton(QStringLiteral("从头（尾）开始"), GroupBox1);
  Radio_Cur = new QRadioButton(QStringLiteral("从当前位置开始"), GroupBox1);
  // Radio_CurChange is not connected yet at this point, so the constructor calls it at the end to
  // set the loop box's enabled state.
  Radio_Cur->setChecked(true);
  box->addWidget(Check_case_sensitive, 0, 0);
  box->addWidget(Check_WholeWord, 0, 1);
  box->addWidget(Check_Loop, 0, 2);
  box->addWidget(Radio_head, 1, 0);
  box->addWidget(Radio_Cur, 1, 1);
  grid->addWidget(GroupBox1, 1, 0, 2, 2);
  grid->addWidget(Btn_prior, 1, 2);
  grid->addWidget(Btn_total, 2, 2);
  grid->setColumnStretch(1, 1);

  Panel2 = new QFrame(Layout1);
  Panel2->setAutoFillBackground(true);
  Panel2->setFixedHeight(32);
  client->addWidget(Panel2);
  auto* bottom = new QHBoxLayout(Panel2);
  bottom->setContentsMargins(8, 0, 8, 0);
  HintLabel = new QLabel(Panel2);
  QFont hintFont = HintLabel->font();
  hintFont.setPointSize(14);
  HintLabel->setFont(hintFont);
  HintLabel->setStyleSheet(QStringLiteral("color:#DC143C;"));
  BarOpacity = new QSlider(Qt::Horizontal, Panel2);
  // Values 10 to 100 become opacities 0.1 to 1.0, so inactive content never fades out completely.
  BarOpacity->setRange(10, 100);
  BarOpacity->setValue(70);
  BarOpacity->setMaximumWidth(120);
  Btn_Close = new QPushButton(QStringLiteral("关闭"), Panel2);
  bottom->addWidget(HintLabel, 1);
  bottom->addWidget(new QLabel(QStringLiteral("离开后的透明度"), Panel2));
  bottom->addWidget(BarOpacity);
  bottom->addWidget(Btn_Close);

  // Both buttons share one handler; the sender passed along picks the direction.
  connect(Btn_next, &QPushButton::clicked, this, [this] { Btn_nextClick(Btn_next); });
  connect(Btn_prior, &QPushButton::clicked, this, [this] { Btn_nextClick(Btn_prior); });
  connect(Btn_total, &QPushButton::clicked, this, &TFinddialog::Btn_totalClick);
  connect(Btn_Close, &QPushButton::clicked, this, &TFinddialog::Btn_CloseClick);
  connect(BarOpacity, &QSlider::valueChanged, this, &TFinddialog::BarOpacityChange);
  connect(Radio_Cur, &QRadioButton::toggled, this, &TFinddialog::Radio_CurChange);
  // Filtered on the panels and the group box only, so a press on their background drags the window
  // while presses on the controls work as usual.
  for (QWidget* w : {Panel1, Panel2, static_cast<QWidget*>(GroupBox1)}) w->installEventFilter(this);
  Radio_CurChange();
  if (owner) move(owner->geometry().center() - rect().center());
}

double TFinddialog::ContentOpacity() const {
  auto* effect = static_cast<QGraphicsOpacityEffect*>(Layout1->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

void TFinddialog::SetContentOpacity(double value) {
  if (auto* effect = static_cast<QGraphicsOpacityEffect*>(Layout1->graphicsEffect()))
    effect->setOpacity(value);
}

// The memo's text is copied into the caller's holder so the returned view stays valid; the caller
// must keep holder alive while it uses the view.
std::u16string_view TFinddialog::Buffer(std::u16string& holder) const {
  if (FullText) return FullText();
  holder = FMemo->Text();
  return holder;
}

// offset + length is the end of the match: a hit at 1000 of length 5 asks LoadThrough for 1005
// before the memo selects it.
void TFinddialog::SelectFound(size_t offset, size_t length) {
  // The document may extend past the lines the memo holds so far.
  if (LoadThrough) LoadThrough(static_cast<int64_t>(offset + length));
  FMemo->SetSelected(static_cast<int64_t>(offset), static_cast<int64_t>(length));
  HintLabel->setText(QStringLiteral("找到了"));
}

void TFinddialog::Btn_nextClick(QPushButton* sender) {
  // When Defer takes the request it replays this click later with the same sender, so the
  // direction is kept.
  if (Defer && Defer([this, sender] { Btn_nextClick(sender); })) return;
  if (FMemo->TextLength() <= 0) return;
  const std::u16string text = FromQ(edit_findtxt->currentText());
  AddHistoryItem(&history_, text, 0, true);
  {
    // Signals are blocked while the list is rebuilt from history_; setting index 0 shows the first
    // history item, so the typed text is put back in the edit afterwards.
    const QSignalBlocker block(edit_findtxt);
    edit_findtxt->clear();
    for (const auto& item : history_) edit_findtxt->addItem(ToQ(item));
    edit_findtxt->setCurrentIndex(0);
    edit_findtxt->setEditText(ToQ(text));
  }
  const bool down = sender == Btn_next;
  TSearchBufOptions options;
  options.Down = down;
  options.MatchCase = Check_case_sensitive->isChecked();
  options.WholeWord = Check_WholeWord->isChecked();
  std::u16string holder;
  const std::u16string_view buffer = Buffer(holder);
  size_t start = 0;
  size_t selLength = 0;
  // From the head, a forward search starts at 0 and a backward one at the buffer's end; otherwise
  // the memo's caret and selection length, negative values clamped to 0, are passed on.
  if (Radio_head->isChecked()) {
    start = down ? 0 : buffer.size();
  } else {
    start = static_cast<size_t>(std::max<int64_t>(0, FMemo->CurrentIndex()));
    selLength = static_cast<size_t>(std::max<int64_t>(0, FMemo->SelLength()));
  }
  size_t found = SearchBuf(buffer, start, selLength, text, options);
  // Wrap-around tries once more from the far end with no selection, and only when searching from
  // the current position.
  if (found == std::u16string_view::npos && Check_Loop->isChecked() && Radio_Cur->isChecked())
    found = SearchBuf(buffer, down ? 0 : buffer.size(), 0, text, options);
  if (found == std::u16string_view::npos) {
    HintLabel->setText(QStringLiteral("没找到"));
    return;
  }
  SelectFound(found, text.size());
  // After a hit from the head, the next click continues from the new selection instead of finding
  // the same first match again; the toggle also re-enables the loop box.
  if (Radio_head->isChecked()) Radio_Cur->setChecked(true);
}

void TFinddialog::Btn_totalClick() {
  if (Defer && Defer([this] { Btn_totalClick(); })) return;
  if (FMemo->TextLength() <= 0) return;
  const std::u16string text = FromQ(edit_findtxt->currentText());
  if (text.empty()) return;
  std::u16string holder;
  // The count uses the case box only; the whole-word box plays no part in it.
  const int count = CountOccurrences(Buffer(holder), text, Check_case_sensitive->isChecked());
  HintLabel->setText(QStringLiteral("统计：") + QString::number(count));
}

void TFinddialog::Btn_CloseClick() { hide(); }

void TFinddialog::FormActivate() {
  SetContentOpacity(1.0);
  edit_findtxt->setFocus();
}

// raise puts the faded window back on top when another window takes the focus.
void TFinddialog::FormDeactivate() {
  SetContentOpacity(InactiveOpacity);
  raise();
}

void TFinddialog::BarOpacityChange() { InactiveOpacity = static_cast<float>(BarOpacity->value()) / 100.0f; }

void TFinddialog::Radio_CurChange() { Check_Loop->setEnabled(Radio_Cur->isChecked()); }

void TFinddialog::changeEvent(QEvent* event) {
  // Deactivation counts only while visible, so hiding the window does not fade or raise it.
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      FormActivate();
    else if (isVisible())
      FormDeactivate();
  }
  QWidget::changeEvent(event);
}

bool TFinddialog::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (type) {
    case QEvent::MouseButtonPress:
      if (mouse->button() == Qt::LeftButton) {
        // The platform's own move is used where it is offered; otherwise the offset from the
        // frame's corner is kept: a press at (500,300) with the frame at (400,250) stores
        // (100,50), and a move to (600,320) places the window at (500,270).
        if (windowHandle() && windowHandle()->startSystemMove()) return true;
        dragging_ = true;
        dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (dragging_) {
        move(mouse->globalPosition().toPoint() - dragOffset_);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      // The release ends a manual drag but is still passed on to the base filter.
      dragging_ = false;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrane
