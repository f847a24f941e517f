#include "app/ui/preview_controller.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <future>
#include <memory>

#include "app/dispatcher.h"
#include "app/matchers.h"
#include "app/ui/find_dialog.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "platform/file_facts.h"
#include "platform/huge_pages.h"

namespace kestrane {

namespace {

struct THighlightChoice {
  const char16_t* Text;
  TAlphaColor Color;
};

constexpr std::array<THighlightChoice, 8> kHighlightChoices{{
    {u"中国红", 0xFFFF1111},
    {u"青草绿", 0xFF11FF11},
    {u"海天蓝", 0xFF1111FE},
    {u"极光灰", 0xFFEAEAEF},
    {u"杏仁黄", 0xFFFF9A00},
    {u"葛巾紫", 0xFF590D82},
    {u"黑黑的", 0xFF000000},
    {u"白白的", 0xFFFFFFFF},
}};

// Runs work on a pooled thread while the event loop serves the window; a
// kept thread keeps its read buffers and heap warm from one file to the
// next. Returns once the work is done; a quitting program cancels it first.
void RunOffUiThread(const std::function<void()>& work, const CancelToken& cancel) {
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> ended = finished->get_future();
  QThreadPool::globalInstance()->start([&, finished] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    finished->set_value();
  });
  loop.exec();
  // The loop also ends when the program quits: the work stops there.
  if (!done.load()) cancel.Cancel();
  ended.wait();
  if (failure) std::rethrow_exception(failure);
}

QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

TPreviewController::TPreviewController(TRichMemo* preview, QLabel* namelab, QLabel* sizelab,
                                       QProgressBar* finding, QWidget* parent)
    : QObject(parent), PreviewRich(preview), namelab_(namelab), sizelab_(sizelab), Finding_(finding) {
  GetText = [](const std::u16string& path, std::u16string& text, std::u16string& message,
               const CancelToken& cancel) { return GetFileText(path, text, message, cancel); };
  PreviewRich->SetHighlightColor(0xFFFF0000);
  PreviewRich->SetDefaultFontColor(0xFF000000);
  PreviewRich->SetCaretEnable(true);
  PreviewRich->SetLineHighlightColor(0xFF4682B4);
  PreviewRich->SetSelectLineHighlight(false);
  PreviewRich->SetWordWrap(false);
  PreviewRich->SetRoundedCorner(false);
  BuildPane(parent);
  BuildMenu();
  connect(PreviewRich, &TRichMemo::ViewportPositionChange, this,
          &TPreviewController::PreviewRichViewportPositionChange);
}

void TPreviewController::BuildPane(QWidget* parent) {
  auto* host = qobject_cast<QSplitter*>(PreviewRich->parentWidget());
  const int at = host ? host->indexOf(PreviewRich) : -1;
  auto* pane = new QSplitter(Qt::Vertical, host && at >= 0 ? nullptr : parent);
  PreviewPane = pane;
  PreviewPane->setObjectName(QStringLiteral("PreviewPane"));
  if (host && at >= 0) host->replaceWidget(at, pane);
  pane->addWidget(PreviewRich);

  auto* results = new QWidget(pane);
  auto* column = new QVBoxLayout(results);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(2);
  column->addWidget(new QLabel(QStringLiteral("查找结果"), results));
  countGrid = new QTableWidget(0, 3, results);
  countGrid->setObjectName(QStringLiteral("countGrid"));
  countGrid->setHorizontalHeaderLabels(
      {QStringLiteral("文本"), QStringLiteral("数量"), QStringLiteral("当前")});
  countGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  countGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  countGrid->verticalHeader()->setVisible(false);
  countGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  column->addWidget(countGrid, 1);

  auto* bar = new QHBoxLayout;
  auto makeStep = [&](QAction*& action, QToolButton*& button, const QString& hint, QStyle::StandardPixmap icon,
                      void (TPreviewController::*handler)()) {
    action = new QAction(results->style()->standardIcon(icon), hint, this);
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this, handler);
    button = new QToolButton(results);
    button->setDefaultAction(action);
    bar->addWidget(button);
  };
  makeStep(prevAct1, prev1btn, QStringLiteral("上一个"), QStyle::SP_ArrowUp, &TPreviewController::prevAct1Execute);
  makeStep(nextAct1, next1btn, QStringLiteral("下一个"), QStyle::SP_ArrowDown, &TPreviewController::nextAct1Execute);
  makeStep(prevAct2, prev2btn, QStringLiteral("当前位置的上一个"), QStyle::SP_ArrowBack,
           &TPreviewController::prevAct2Execute);
  makeStep(nextAct2, next2btn, QStringLiteral("当前位置的下一个"), QStyle::SP_ArrowForward,
           &TPreviewController::nextAct2Execute);
  Label18 = new QLabel(QStringLiteral("0/0"), results);
  bar->addWidget(Label18, 1);
  column->addLayout(bar);
  pane->addWidget(results);
  pane->setStretchFactor(0, 4);
  pane->setStretchFactor(1, 1);
  connect(countGrid, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int col) { countGridCellDblClick(col, row); });

  // The loading hint floats over the view.
  Layout7 = new QWidget(PreviewRich);
  Layout7->setVisible(false);
  auto* hintLayout = new QVBoxLayout(Layout7);
  hintLayout->setContentsMargins(0, 0, 0, 0);
  hintPanel = new QFrame(Layout7);
  hintPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
  hintPanel->setStyleSheet(QStringLiteral("QFrame{background:#FFFFE1;border:1px solid #808080;border-radius:6px;}"));
  auto* inner = new QVBoxLayout(hintPanel);
  Label15 = new QLabel(QStringLiteral("正在载入文本，请稍候……"), hintPanel);
  inner->addWidget(Label15);
  hintLayout->addWidget(hintPanel);
  hintPanel->setVisible(false);
}

void TPreviewController::BuildMenu() {
  Rich_Menu = new QMenu(PreviewRich);
  CopytoAct = Rich_Menu->addAction(QStringLiteral("复制"), this, &TPreviewController::CopytoActExecute);
  CopytoAct->setShortcut(QKeySequence::Copy);
  FindAct = Rich_Menu->addAction(QStringLiteral("查找..."), this, &TPreviewController::FindActExecute);
  FindAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  for (QAction* a : {CopytoAct, FindAct}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    PreviewRich->addAction(a);
  }
  SelectAllAct = Rich_Menu->addAction(QStringLiteral("全选"), this, &TPreviewController::SelectAllActExecute);
  Rich_Menu->addSeparator();
  AutoWordWrapAct = Rich_Menu->addAction(QStringLiteral("自动换行"));
  AutoWordWrapAct->setCheckable(true);
  connect(AutoWordWrapAct, &QAction::triggered, this, &TPreviewController::AutoWordWrapActExecute);
  LineHighlightAct = Rich_Menu->addAction(QStringLiteral("突出显示段落"));
  LineHighlightAct->setCheckable(true);
  connect(LineHighlightAct, &QAction::triggered, this, &TPreviewController::LineHighlightActExecute);
  QMenu* colours = Rich_Menu->addMenu(QStringLiteral("Kestrane高亮->"));
  for (size_t tag = 0; tag < kHighlightChoices.size(); ++tag) {
    QAction* a = colours->addAction(ToQ(kHighlightChoices[tag].Text));
    a->setData(static_cast<int>(tag));
    connect(a, &QAction::triggered, this, [this, a] { SelectColorActExecute(a->data().toInt()); });
    ColorActs[tag] = a;
  }
  PreviewRich->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(PreviewRich, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { Rich_Menu->popup(PreviewRich->mapToGlobal(p)); });
}

void TPreviewController::ShowLoadingHint(bool show) {
  if (show) {
    const QSize size(280, 44);
    Layout7->setGeometry(QRect(QPoint((PreviewRich->width() - size.width()) / 2,
                                      (PreviewRich->height() - size.height()) / 2),
                               size));
    Layout7->raise();
  }
  Layout7->setVisible(show);
  hintPanel->setVisible(show);
  if (Finding_) {
    Finding_->setEnabled(show);
    Finding_->setVisible(show);
  }
  // Draws the hint before the work starts; input waits, so no other step
  // runs in the middle of a load.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TPreviewController::sg1SelectCell(const std::u16string& path, const QString& sizeText,
                                       const TPreviewQuery& query) {
  if (path.empty() || path == FPreviewFile) return;
  if (!FileExists(path)) return;
  CancelLoad();
  FPreviewFile = path;
  query_ = query;
  DropPendingCount();
  const uint64_t ticket = ++loadTicket_;
  const CancelToken cancel = CancelToken::Create();
  loadCancel_ = cancel;
  loading_ = true;
  if (namelab_) namelab_->setText(ToQ(PathForDisplay(path)));
  if (sizelab_) sizelab_->setText(sizeText);
  ShowLoadingHint(true);
  // Drawing the hint let other events run: one may have taken over.
  if (ticket != loadTicket_) return;

  // A large file is read on the worker; an outrun load frees it here, unseen.
  // A small one is read here: handing it over costs more than it takes.
  std::u16string text;
  bool noText = false;
  auto read = [&] {
    std::u16string message;
    // The reason for a file without text is in the run's error list.
    if (GetText(path, text, message, cancel) == TextStatus::Cancelled) return;
    noText = text.empty() && !message.empty();
  };
  FileFacts facts;
  if (GetFileFacts(path, facts) && facts.Size < ReadOnWorkerFromBytes)
    read();
  else
    RunOffUiThread(read, cancel);
  // A newer load or a clear took over, and put the hint right.
  if (ticket != loadTicket_) return;
  if (cancel.IsCancelled()) {
    FPreviewFile.clear();
    loading_ = false;
    ShowLoadingHint(false);
    return;
  }
  // A file that gave no text is not "shown": the next click tries again.
  if (noText) FPreviewFile.clear();
  {
    TPreviewText fresh;
    fresh.Text.reserve(text.size() + text.size() / 32 + 2);
    SetPreviewText(std::move(fresh));
    unsplit_ = std::move(text);
  }
  // The first screen needs only its own lines split and searches nothing;
  // a text it holds whole is counted with it.
  countPending_ = true;
  navigator_.Reset(TPreviewMatches{}, query.CaseSensitive);
  countGrid->setRowCount(0);
  countGrid->horizontalHeaderItem(1)->setText(QStringLiteral("数量"));
  SplitThrough(kPageLines);
  if (unsplit_.empty() && FPreviewLines.Text.size() < CountOnWorkerFromChars) CountMatches();

  PreviewRich->setUpdatesEnabled(false);
  PreviewRich->Clear();
  // Highlights follow the run's case rule, so caseless hits are marked too.
  PreviewRich->SetCaseSensitive(query.CaseSensitive);
  if (query.UseRegex) {
    PreviewRich->SetHighLightWords(u"");
    PreviewRich->SetRegExStr(query.SearchText);
  } else {
    PreviewRich->SetRegExStr(u"");
    // The words as the count table splits them: a quoted word loses its
    // quotes and keeps its commas.
    PreviewRich->SetHighLightWordList(SplitWords(query.SearchText));
  }
  FLoadedLineCount = 0;
  AppendLines(kPageLines);
  PreviewRich->ResetSelection();
  PreviewRich->setUpdatesEnabled(true);
  Label18->setText(ToQ(navigator_.CounterText()));
  loading_ = false;
  // Hiding the hint draws the first screen; the count comes after it.
  ShowLoadingHint(false);
  ScheduleCount();
}

void TPreviewController::CancelLoad() {
  if (!loading_ && !counting_) return;
  loadCancel_.Cancel();
  ++loadTicket_;
  loading_ = false;
  FPreviewFile.clear();
  ShowLoadingHint(false);
}

void TPreviewController::SetPreviewText(TPreviewText text) {
  // Moving an empty text into a full one would keep the full one's buffer.
  std::swap(FPreviewLines, text);
  FreeStorage(text.Text);
  FreeStorage(text.LineStarts);
}

void TPreviewController::DropPendingCount() {
  ++loadSerial_;
  countPending_ = false;
  searchedChars_ = 0;
  std::u16string().swap(unsplit_);
  unsplitFrom_ = 0;
}

void TPreviewController::ScheduleCount() {
  if (!countPending_) return;
  // After the events already queued; a newer file or a cleared preview drops it.
  QMetaObject::invokeMethod(
      this, [this, serial = loadSerial_] { if (serial == loadSerial_) CountMatches(); },
      Qt::QueuedConnection);
}

void TPreviewController::SplitThrough(int lineCount) {
  if (unsplit_.empty()) return;
  unsplitFrom_ = SplitPreviewLines(unsplit_, unsplitFrom_, lineCount, FPreviewLines);
  if (unsplitFrom_ >= unsplit_.size()) {
    std::u16string().swap(unsplit_);
    unsplitFrom_ = 0;
  }
}

void TPreviewController::CountMatches() {
  if (!countPending_ || counting_) return;
  const uint64_t ticket = loadTicket_;
  const CancelToken cancel = loadCancel_;
  const TPreviewQuery query = query_;
  // The count owns the text while it runs, so nothing else reads it meanwhile.
  TPreviewText lines;
  std::swap(lines, FPreviewLines);
  std::u16string rest;
  std::swap(rest, unsplit_);
  const size_t from = unsplitFrom_;
  unsplitFrom_ = 0;
  const size_t chars = lines.Text.size() + (rest.size() - std::min(from, rest.size()));
  TPreviewMatches matches;
  auto count = [&] {
    if (!rest.empty()) SplitPreviewLines(rest, from, INT_MAX, lines, cancel);
    std::u16string().swap(rest);
    if (query.UseRegex)
      FindRegexMatches(query.SearchText, lines.Text, query.CaseSensitive, matches, cancel);
    else
      matches = FindWordMatches(query.SearchText, lines.Text, query.CaseSensitive, cancel);
  };
  // A large text is counted on the worker, so a close or another row need not wait.
  if (chars < CountOnWorkerFromChars) {
    count();
  } else {
    counting_ = true;
    RunOffUiThread(count, cancel);
    counting_ = false;
  }
  // A newer load, a clear or a quitting program took over.
  if (ticket != loadTicket_ || cancel.IsCancelled()) return;
  countPending_ = false;
  std::swap(FPreviewLines, lines);
  searchedChars_ = static_cast<int64_t>(FPreviewLines.Text.size());
  navigator_.Reset(std::move(matches), query.CaseSensitive);
  FillCountGrid();
  Label18->setText(ToQ(navigator_.CounterText()));
}

void TPreviewController::ClearPreview() {
  CancelLoad();
  DropPendingCount();
  FPreviewFile.clear();
  SetPreviewText({});
  FLoadedLineCount = 0;
  navigator_.Reset(TPreviewMatches{}, query_.CaseSensitive);
  PreviewRich->Clear();
  PreviewRich->ResetSelection();
  countGrid->setRowCount(0);
  countGrid->horizontalHeaderItem(1)->setText(QStringLiteral("数量"));
  Label18->setText(QStringLiteral("0/0"));
}

void TPreviewController::FillCountGrid() {
  const auto& rows = navigator_.Matches().Rows;
  countGrid->setUpdatesEnabled(false);
  countGrid->setRowCount(0);
  countGrid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TCountRow& row = rows[static_cast<size_t>(r)];
    countGrid->setItem(r, 0, ReadOnlyItem(ToQ(row.Text)));
    countGrid->setItem(r, 1, ReadOnlyItem(QString::number(row.Count)));
    countGrid->setItem(r, 2, ReadOnlyItem(QStringLiteral("0")));
  }
  countGrid->horizontalHeaderItem(1)->setText(ToQ(navigator_.Matches().CountHeader()));
  countGrid->setUpdatesEnabled(true);
}

void TPreviewController::ReserveThrough(int lineCount) {
  const auto& starts = FPreviewLines.LineStarts;
  const auto chars = static_cast<int64_t>(starts[static_cast<size_t>(lineCount)] -
                                          starts[static_cast<size_t>(FLoadedLineCount)]);
  PreviewRich->Reserve(PreviewRich->TextLength() + chars,
                       PreviewRich->Lines().Count() + lineCount - FLoadedLineCount);
}

void TPreviewController::AppendLines(int count) {
  SplitThrough(FLoadedLineCount + count);
  ReserveThrough(std::min(FPreviewLines.LineCount(), FLoadedLineCount + count));
  PreviewRich->BeginChange();
  for (int added = 0; added < count && FLoadedLineCount < FPreviewLines.LineCount(); ++added) {
    PreviewRich->Lines().Add(FPreviewLines.Line(FLoadedLineCount), 0);
    ++FLoadedLineCount;
  }
  PreviewRich->EndChange();
}

void TPreviewController::LoadThrough(int64_t offset) {
  // While another file loads or is counted, the lines shown are about to go.
  if (loading_ || counting_ || offset < PreviewRich->TextLength()) return;
  SplitThrough(INT_MAX);
  if (FLoadedLineCount >= FPreviewLines.LineCount()) return;
  const bool shown = PreviewRich->window()->isVisible();
  ShowLoadingHint(true);
  // The hint let pending events run: a window closed meanwhile loads nothing.
  if (shown && !PreviewRich->window()->isVisible()) {
    ShowLoadingHint(false);
    return;
  }
  // The lines through the one that holds the offset.
  const auto& starts = FPreviewLines.LineStarts;
  const auto after = std::upper_bound(starts.begin() + FLoadedLineCount, starts.end() - 1,
                                      static_cast<size_t>(offset));
  ReserveThrough(static_cast<int>(after - starts.begin()));
  PreviewRich->BeginChange();
  while (PreviewRich->TextLength() <= offset && FLoadedLineCount < FPreviewLines.LineCount()) {
    PreviewRich->Lines().Add(FPreviewLines.Line(FLoadedLineCount), 0);
    ++FLoadedLineCount;
  }
  PreviewRich->EndChange();
  ShowLoadingHint(false);
}

void TPreviewController::Reveal(int index) {
  if (index < 0) return;
  const TsearchPos& p = navigator_.Matches().Positions[static_cast<size_t>(index)];
  PreviewRich->setFocus();
  LoadThrough(p.Pos);
  // A match that runs past the loaded text selects nothing; the counter still moves.
  PreviewRich->SetSelected(p.Pos, p.Len);
  PreviewRich->MarkCurrentMatch();
  UpdateMatchCounter(index);
}

void TPreviewController::nextAct1Execute() {
  if (loading_) return;
  CountMatches();
  if (counting_ || navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  Reveal(navigator_.Next());
}

void TPreviewController::prevAct1Execute() {
  if (loading_) return;
  CountMatches();
  if (counting_ || navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  Reveal(navigator_.Prev());
}

int TPreviewController::CaretOffset() const {
  return static_cast<int>(std::min<int64_t>(PreviewRich->CurrentIndex(), INT_MAX));
}

void TPreviewController::nextAct2Execute() {
  if (loading_) return;
  CountMatches();
  if (counting_ || navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  PreviewRich->setFocus();
  Reveal(navigator_.NextFrom(CaretOffset()));
}

void TPreviewController::prevAct2Execute() {
  if (loading_) return;
  CountMatches();
  if (counting_ || navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  PreviewRich->setFocus();
  Reveal(navigator_.PrevFrom(CaretOffset()));
}

void TPreviewController::countGridCellDblClick(int column, int row) {
  if (loading_) return;
  CountMatches();
  if (counting_ || navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  Reveal(navigator_.CountRowDoubleClick(row, column));
}

void TPreviewController::UpdateMatchCounter(int index) {
  Label18->setText(ToQ(navigator_.CounterText()));
  const auto& rows = navigator_.Matches().Rows;
  for (int r : navigator_.RowsOfMatch(index))
    if (QTableWidgetItem* item = countGrid->item(r, 2))
      item->setText(QString::number(rows[static_cast<size_t>(r)].Current));
}

void TPreviewController::PreviewRichViewportPositionChange(QPointF oldPosition, QPointF newPosition) {
  if (loading_ || paging_) return;
  const double bottom = newPosition.y() + PreviewRich->viewport()->height() + 100;
  if (bottom <= PreviewRich->ContentHight() || newPosition.y() <= oldPosition.y()) return;
  SplitThrough(FLoadedLineCount + kPageLines);
  if (FLoadedLineCount >= FPreviewLines.LineCount()) return;
  paging_ = true;
  ShowLoadingHint(true);
  PreviewRich->setUpdatesEnabled(false);
  AppendLines(kPageLines);
  PreviewRich->setUpdatesEnabled(true);
  ShowLoadingHint(false);
  paging_ = false;
}

void TPreviewController::SelectColorActExecute(int tag) {
  if (tag < 0 || tag >= static_cast<int>(kHighlightChoices.size())) return;
  PreviewRich->SetHighlightColor(kHighlightChoices[static_cast<size_t>(tag)].Color);
}

void TPreviewController::AutoWordWrapActExecute() { PreviewRich->SetWordWrap(AutoWordWrapAct->isChecked()); }

void TPreviewController::LineHighlightActExecute() {
  PreviewRich->SetSelectLineHighlight(LineHighlightAct->isChecked());
  PreviewRich->viewport()->update();
}

void TPreviewController::CopytoActExecute() { PreviewRich->CopySelectedToClipboard(); }

void TPreviewController::SelectAllActExecute() { PreviewRich->SetSelected(0, PreviewRich->TextLength() - 1); }

void TPreviewController::FindActExecute() { ShowFindDialog(ToQ(PreviewRich->SelectText())); }

void TPreviewController::ShowFindDialog(const QString& text) {
  if (!FindDialog) {
    FindDialog = new TFinddialog(PreviewRich->window(), PreviewRich, text);
    FindDialog->FullText = [this]() -> std::u16string_view {
      SplitThrough(INT_MAX);
      return FPreviewLines.Text;
    };
    FindDialog->LoadThrough = [this](int64_t end) { LoadThrough(end); };
  }
  FindDialog->edit_findtxt->setEditText(text);
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
}

}  // namespace kestrane
