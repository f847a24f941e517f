#include "app/ui/preview_controller.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

#include "app/dispatcher.h"
#include "app/file_types.h"
#include "app/matchers.h"
#include "app/ui/find_dialog.h"
#include "app/ui/preview_workers.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "platform/file_facts.h"
#include "platform/huge_pages.h"
#include "platform/text.h"

namespace kestrane {

struct TPreviewController::TWorkerLink {
  std::mutex Mutex;
  TPreviewController* Owner = nullptr;  // null once the controller is gone
  std::atomic<int> Running{0};

  // Hands a result to the window's thread as a queued event, f(controller);
  // dropped when the controller is gone.
  template <class F>
  void Post(F f) {
    std::lock_guard lock(Mutex);
    if (Owner)
      QMetaObject::invokeMethod(
          Owner, [owner = Owner, f = std::move(f)]() mutable { f(owner); }, Qt::QueuedConnection);
  }
};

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

// Texts from this size on are freed on a worker: giving back hundreds of
// MiB of pages is work the window need not wait for.
constexpr size_t kFreeOffThreadChars = size_t{1} << 20;

void DisposeText(std::shared_ptr<TPreviewText> text) {
  if (!text) return;
  if (text.use_count() > 1) return;  // a worker still reads it and frees it there
  if (text->Text.capacity() < kFreeOffThreadChars) {
    FreeStorage(text->Text);
    FreeStorage(text->LineStarts);
    return;
  }
  TPreviewWorkers::Shared().Start({}, [text = std::move(text)]() mutable {
    FreeStorage(text->Text);
    FreeStorage(text->LineStarts);
    text.reset();
  });
}

QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

TPreviewController::TPreviewController(TRichMemo* preview, QLabel* namelab, QLabel* sizelab,
                                       QProgressBar* finding, QWidget* parent)
    : QObject(parent),
      PreviewRich(preview),
      link_(std::make_shared<TWorkerLink>()),
      namelab_(namelab),
      sizelab_(sizelab),
      Finding_(finding),
      FPreviewLines(std::make_shared<TPreviewText>()) {
  link_->Owner = this;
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

TPreviewController::~TPreviewController() {
  CancelWorkers();
  std::lock_guard lock(link_->Mutex);
  link_->Owner = nullptr;
}

int TPreviewController::WorkersRunning() const { return link_->Running.load(); }

void TPreviewController::CancelWorkers() {
  loadCancel_.Cancel();
  TPreviewWorkers::Shared().NoteCancels();
}

void TPreviewController::StartTask(std::function<void()> work) {
  link_->Running.fetch_add(1);
  // Counted off when the task ends, or when it is dropped unrun.
  struct TRunningMark {
    explicit TRunningMark(std::shared_ptr<TWorkerLink> link) : Link(std::move(link)) {}
    TRunningMark(const TRunningMark&) = delete;
    TRunningMark& operator=(const TRunningMark&) = delete;
    ~TRunningMark() { Link->Running.fetch_sub(1); }
    std::shared_ptr<TWorkerLink> Link;
  };
  // A pooled thread: a kept thread keeps its heap warm from one file to the next.
  TPreviewWorkers::Shared().Start(loadCancel_, [mark = std::make_shared<TRunningMark>(link_),
                                                work = std::move(work)] { work(); });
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
  // The busy indicator is the run's too: the hint hides it only when it showed it.
  if (Finding_ && show != findingShown_ && (!show || Finding_->isHidden())) {
    findingShown_ = show;
    Finding_->setEnabled(show);
    Finding_->setVisible(show);
  }
  // No events are handled here: whatever asks for the preview meanwhile
  // waits its turn in the queue, so no step runs in the middle of another.
}

bool TPreviewController::ReadsHere(const std::u16string& path, const FileFacts& facts) const {
  if (facts.Size >= ReadOnWorkerFromBytes) return false;
  // Only plain text is bounded by its size: a package, a workbook or a PDF
  // can unfold into many times its bytes.
  const std::u16string ext = UpperCase(ExtractFileExt(path));
  if (ext == u".XLSM" || !IsPlainTextType(FileTypeIndex(ext))) return false;
  // A file another program holds a lease on is read once its holder lets
  // go: that wait belongs on a worker, where the next row's cancel ends it.
  return !OpenWouldWaitOnALease(path);
}

void TPreviewController::sg1SelectCell(const std::u16string& path, const QString& sizeText,
                                       const TPreviewQuery& query) {
  if (shutDown_ || path.empty() || path == FPreviewFile) return;
  FileFacts facts;
  if (!GetFileFacts(path, facts) || facts.IsDirectory) return;
  // The ticket first: a result of any older load or count is dropped from here on.
  CancelWorkers();
  const uint64_t ticket = ++loadTicket_;
  const CancelToken cancel = CancelToken::Create();
  loadCancel_ = cancel;
  counting_ = false;
  wholePending_ = false;
  loading_ = true;
  FPreviewFile = path;
  query_ = query;
  DropPendingCount();
  // A step or a double click pressed for the file before acts on no other,
  // nor does a double click on its count table, which goes until this one's count.
  pendingSteps_.clear();
  EmptyCountGrid();
  if (namelab_) namelab_->setText(ToQ(PathForDisplay(path)));
  if (sizelab_) sizelab_->setText(sizeText);
  ShowLoadingHint(true);

  // What a search run never opens is not opened here either, on no thread:
  // a pipe or a device may hold its open for good. The run's list has its hint.
  if (!NothingToReadHint(path, facts.Size, facts.IsRegular).empty()) {
    ShowLoaded(ticket, nullptr, std::make_shared<const std::u16string>(), true);
    return;
  }
  if (ReadsHere(path, facts)) {
    std::u16string text, message;
    bool noText = false;
    // The reason for a file without text is in the run's error list.
    if (GetText(path, text, message, cancel) != TextStatus::Cancelled) noText = text.empty() && !message.empty();
    ShowLoaded(ticket, nullptr, std::make_shared<const std::u16string>(std::move(text)), noText);
    return;
  }
  // Read on the worker; an outrun load frees it there, unseen. A text to be
  // counted on the worker is split whole there too, so that the count and
  // the window read one text: its first screen is handed over first. A
  // smaller text is split here as it is shown.
  StartTask([link = link_, getText = GetText, path, cancel, ticket, splitFrom = CountOnWorkerFromChars] {
    std::shared_ptr<TPreviewText> lines;
    std::shared_ptr<std::u16string> raw;
    bool noText = false;
    bool headShown = false;
    try {
      std::u16string text, message;
      if (getText(path, text, message, cancel) == TextStatus::Cancelled || cancel.IsCancelled()) return;
      noText = text.empty() && !message.empty();
      if (text.size() < splitFrom) {
        raw = std::make_shared<std::u16string>(std::move(text));
      } else {
        auto head = std::make_shared<TPreviewText>();
        const size_t headEnd = SplitPreviewLines(text, 0, kPageLines, *head, cancel);
        if (headEnd >= text.size()) {
          lines = std::move(head);
        } else {
          if (cancel.IsCancelled()) return;
          auto whole = std::make_shared<TPreviewText>();
          whole->Text.reserve(text.size() + text.size() / 32 + 2);
          whole->Text.assign(head->Text);
          whole->LineStarts = head->LineStarts;
          link->Post([ticket, head](TPreviewController* owner) mutable {
            owner->ShowLoaded(ticket, std::move(head), nullptr, false, true);
          });
          headShown = true;
          SplitPreviewLines(text, headEnd, INT_MAX, *whole, cancel);
          FreeStorage(text);
          if (cancel.IsCancelled()) return;
          link->Post([ticket, whole](TPreviewController* owner) mutable { owner->WholeArrived(ticket, std::move(whole)); });
          return;
        }
      }
    } catch (const std::bad_alloc&) {
      // No room for the whole text: the first screen stays all there is.
      if (headShown) {
        link->Post([ticket](TPreviewController* owner) { owner->WholeArrived(ticket, nullptr); });
        return;
      }
      lines = std::make_shared<TPreviewText>();
      raw.reset();
      noText = true;
    }
    if (cancel.IsCancelled()) return;
    link->Post([ticket, lines, raw, noText](TPreviewController* owner) mutable {
      owner->ShowLoaded(ticket, std::move(lines), std::move(raw), noText);
    });
  });
}

void TPreviewController::ShowLoaded(uint64_t ticket, std::shared_ptr<TPreviewText> whole,
                                    std::shared_ptr<const std::u16string> raw, bool noText, bool wholeFollows) {
  // A newer load, a clear or a cancel took over.
  if (ticket != loadTicket_ || !loading_) {
    DisposeText(std::move(whole));
    return;
  }
  // A file that gave no text is not "shown": the next click tries again.
  if (noText) FPreviewFile.clear();
  wholePending_ = wholeFollows;
  if (whole) {
    SetPreviewText(std::move(whole));
  } else {
    auto fresh = std::make_shared<TPreviewText>();
    fresh->Text.reserve(raw->size() + raw->size() / 32 + 2);
    SetPreviewText(std::move(fresh));
    if (!raw->empty()) raw_ = std::move(raw);
  }
  // The first screen needs only its own lines split and searches nothing;
  // a text it holds whole is counted with it.
  countPending_ = true;
  navigator_.Reset(TPreviewMatches{}, query_.CaseSensitive);
  EmptyCountGrid();
  SplitThrough(kPageLines);
  if (!raw_ && !wholePending_ && FPreviewLines->LineCount() <= kPageLines &&
      FPreviewLines->Text.size() < CountOnWorkerFromChars)
    CountMatches();

  PreviewRich->setUpdatesEnabled(false);
  PreviewRich->Clear();
  // Highlights follow the run's case rule, so caseless hits are marked too.
  PreviewRich->SetCaseSensitive(query_.CaseSensitive);
  if (query_.UseRegex) {
    PreviewRich->SetHighLightWords(u"");
    PreviewRich->SetRegExStr(query_.SearchText);
  } else {
    PreviewRich->SetRegExStr(u"");
    // The words as the count table splits them: a quoted word loses its
    // quotes and keeps its commas.
    PreviewRich->SetHighLightWordList(SplitWords(query_.SearchText));
  }
  FLoadedLineCount = 0;
  AppendLines(kPageLines);
  PreviewRich->ResetSelection();
  PreviewRich->setUpdatesEnabled(true);
  Label18->setText(ToQ(navigator_.CounterText()));
  loading_ = false;
  // Hiding the hint draws the first screen; the count comes after it.
  ShowLoadingHint(false);
  if (wholePending_) return;
  // The count comes whatever waits: a find request needs none, but the
  // counter and the count table do.
  ScheduleCount();
  RunPendingSteps();
}

void TPreviewController::WholeArrived(uint64_t ticket, std::shared_ptr<TPreviewText> whole) {
  if (ticket != loadTicket_ || !wholePending_) {
    DisposeText(std::move(whole));
    return;
  }
  wholePending_ = false;
  // It starts with the lines shown (none came when memory ran out).
  if (whole) SetPreviewText(std::move(whole));
  // A scroll to the end of the first screen meanwhile found no more lines.
  const QPointF at = PreviewRich->ViewportPosition();
  PreviewRichViewportPositionChange(QPointF(at.x(), at.y() - 1), at);
  CountMatches();
  RunPendingSteps();
}

void TPreviewController::CancelLoad() {
  pendingSteps_.clear();
  if (!loading_ && !counting_ && !wholePending_) return;
  CancelWorkers();
  ++loadTicket_;
  loading_ = false;
  counting_ = false;
  wholePending_ = false;
  // A text whose count was cancelled stays as it is, uncounted; a click loads it again.
  countPending_ = false;
  pendingSteps_.clear();
  FPreviewFile.clear();
  ShowLoadingHint(false);
}

void TPreviewController::Shutdown(int graceMs) {
  shutDown_ = true;
  CancelLoad();
  // The window goes at once; the process waits for the workers after it.
  TPreviewWorkers::Shared().SetExitDeadline(TPreviewWorkers::Clock::now() + std::chrono::milliseconds(graceMs));
}

void TPreviewController::SetPreviewText(std::shared_ptr<TPreviewText> text) {
  std::swap(FPreviewLines, text);
  DisposeText(std::move(text));
}

void TPreviewController::DropPendingCount() {
  ++loadSerial_;
  countPending_ = false;
  searchedChars_ = 0;
  raw_.reset();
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
  if (!raw_) return;
  unsplitFrom_ = SplitPreviewLines(*raw_, unsplitFrom_, lineCount, *FPreviewLines);
  if (unsplitFrom_ >= raw_->size()) {
    raw_.reset();
    unsplitFrom_ = 0;
  }
}

void TPreviewController::CountMatches() {
  if (!countPending_ || counting_ || wholePending_) return;
  const size_t rest = raw_ ? raw_->size() - std::min(unsplitFrom_, raw_->size()) : 0;
  if (FPreviewLines->Text.size() + rest < CountOnWorkerFromChars) {
    SplitThrough(INT_MAX);
    TPreviewMatches matches;
    if (query_.UseRegex)
      FindRegexMatches(query_.SearchText, FPreviewLines->Text, query_.CaseSensitive, matches);
    else
      matches = FindWordMatches(query_.SearchText, FPreviewLines->Text, query_.CaseSensitive);
    ApplyCount(std::move(matches));
    return;
  }
  // A large text is counted on the worker, so a close or another row need
  // not wait. It reads the whole text the window reads, or, while the window
  // still splits its own, splits the text as read into one of its own.
  counting_ = true;
  std::shared_ptr<const TPreviewText> whole;
  if (!raw_) whole = FPreviewLines;
  StartTask([link = link_, whole = std::move(whole), raw = raw_, query = query_, cancel = loadCancel_,
             ticket = loadTicket_]() mutable {
    std::shared_ptr<TPreviewText> built;
    auto matches = std::make_shared<TPreviewMatches>();
    try {
      if (!whole) {
        built = std::make_shared<TPreviewText>(SplitPreviewText(*raw, cancel));
        raw.reset();
      }
      const std::u16string& text = whole ? whole->Text : built->Text;
      if (!cancel.IsCancelled()) {
        if (query.UseRegex)
          FindRegexMatches(query.SearchText, text, query.CaseSensitive, *matches, cancel);
        else
          *matches = FindWordMatches(query.SearchText, text, query.CaseSensitive, cancel);
      }
    } catch (const std::bad_alloc&) {
      built.reset();
      *matches = TPreviewMatches{};
    }
    whole.reset();
    // A cancelled count frees what it built here.
    if (cancel.IsCancelled()) return;
    link->Post([ticket, built = std::move(built), matches](TPreviewController* owner) mutable {
      owner->CountArrived(ticket, std::move(built), *matches);
    });
  });
}

void TPreviewController::CountArrived(uint64_t ticket, std::shared_ptr<TPreviewText> built,
                                      TPreviewMatches& matches) {
  if (ticket != loadTicket_ || !counting_) {
    DisposeText(std::move(built));
    return;
  }
  counting_ = false;
  // The worker's whole text starts with the lines split here meanwhile.
  if (built && built->LineCount() >= FPreviewLines->LineCount()) {
    SetPreviewText(std::move(built));
    raw_.reset();
    unsplitFrom_ = 0;
  }
  SplitThrough(INT_MAX);
  ApplyCount(std::move(matches));
  RunPendingSteps();
}

void TPreviewController::ApplyCount(TPreviewMatches matches) {
  countPending_ = false;
  searchedChars_ = static_cast<int64_t>(FPreviewLines->Text.size());
  navigator_.Reset(std::move(matches), query_.CaseSensitive);
  FillCountGrid();
  Label18->setText(ToQ(navigator_.CounterText()));
}

void TPreviewController::ClearPreview() {
  CancelLoad();
  ++loadTicket_;
  pendingSteps_.clear();
  DropPendingCount();
  FPreviewFile.clear();
  SetPreviewText(std::make_shared<TPreviewText>());
  FLoadedLineCount = 0;
  navigator_.Reset(TPreviewMatches{}, query_.CaseSensitive);
  PreviewRich->Clear();
  PreviewRich->ResetSelection();
  EmptyCountGrid();
  Label18->setText(QStringLiteral("0/0"));
}

void TPreviewController::EmptyCountGrid() {
  countGrid->setRowCount(0);
  countGrid->horizontalHeaderItem(1)->setText(QStringLiteral("数量"));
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
  const auto& starts = FPreviewLines->LineStarts;
  const auto chars = static_cast<int64_t>(starts[static_cast<size_t>(lineCount)] -
                                          starts[static_cast<size_t>(FLoadedLineCount)]);
  PreviewRich->Reserve(PreviewRich->TextLength() + chars,
                       PreviewRich->Lines().Count() + lineCount - FLoadedLineCount);
}

void TPreviewController::AppendLines(int count) {
  SplitThrough(FLoadedLineCount + count);
  const TPreviewText& lines = *FPreviewLines;
  ReserveThrough(std::min(lines.LineCount(), FLoadedLineCount + count));
  PreviewRich->BeginChange();
  for (int added = 0; added < count && FLoadedLineCount < lines.LineCount(); ++added) {
    PreviewRich->Lines().Add(lines.Line(FLoadedLineCount), 0);
    ++FLoadedLineCount;
  }
  PreviewRich->EndChange();
}

void TPreviewController::LoadThrough(int64_t offset) {
  // While another file loads, the lines shown are about to go; while the
  // worker splits the rest, the lines beyond the first screen are not here yet.
  if (loading_ || wholePending_ || offset < PreviewRich->TextLength()) return;
  SplitThrough(INT_MAX);
  const TPreviewText& lines = *FPreviewLines;
  if (FLoadedLineCount >= lines.LineCount()) return;
  ShowLoadingHint(true);
  // Drawn at once, without handling events: the work below takes a while.
  if (Layout7->isVisibleTo(PreviewRich->window()) && PreviewRich->window()->isVisible()) Layout7->repaint();
  // The lines through the one that holds the offset.
  const auto& starts = lines.LineStarts;
  const auto after = std::upper_bound(starts.begin() + FLoadedLineCount, starts.end() - 1,
                                      static_cast<size_t>(offset));
  ReserveThrough(static_cast<int>(after - starts.begin()));
  PreviewRich->BeginChange();
  while (PreviewRich->TextLength() <= offset && FLoadedLineCount < lines.LineCount()) {
    PreviewRich->Lines().Add(lines.Line(FLoadedLineCount), 0);
    ++FLoadedLineCount;
  }
  PreviewRich->EndChange();
  ShowLoadingHint(false);
}

void TPreviewController::Reveal(int index) {
  if (index < 0) return;
  // Copied: nothing below may hold on to the match list.
  const TsearchPos& match = navigator_.Matches().Positions[static_cast<size_t>(index)];
  const int pos = match.Pos;
  const int len = match.Len;
  PreviewRich->setFocus();
  LoadThrough(pos);
  // A match that runs past the loaded text selects nothing; the counter still moves.
  PreviewRich->SetSelected(pos, len);
  PreviewRich->MarkCurrentMatch();
  UpdateMatchCounter(index);
}

bool TPreviewController::StepReady(std::function<void()> step) {
  if (!loading_ && !wholePending_) {
    CountMatches();
    if (!counting_) return true;
  }
  pendingSteps_.push_back({true, std::move(step)});
  return false;
}

void TPreviewController::RunPendingSteps() {
  while (!pendingSteps_.empty() && !loading_ && !wholePending_) {
    if (pendingSteps_.front().NeedsCount) {
      CountMatches();
      if (counting_) return;  // the count's arrival runs them
    }
    std::function<void()> step = std::move(pendingSteps_.front().Run);
    pendingSteps_.erase(pendingSteps_.begin());
    step();
  }
}

void TPreviewController::nextAct1Execute() {
  if (!StepReady([this] { nextAct1Execute(); })) return;
  if (navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  Reveal(navigator_.Next());
}

void TPreviewController::prevAct1Execute() {
  if (!StepReady([this] { prevAct1Execute(); })) return;
  if (navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  Reveal(navigator_.Prev());
}

int TPreviewController::CaretOffset() const {
  return static_cast<int>(std::min<int64_t>(PreviewRich->CurrentIndex(), INT_MAX));
}

void TPreviewController::nextAct2Execute() {
  if (!StepReady([this] { nextAct2Execute(); })) return;
  if (navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  PreviewRich->setFocus();
  Reveal(navigator_.NextFrom(CaretOffset()));
}

void TPreviewController::prevAct2Execute() {
  if (!StepReady([this] { prevAct2Execute(); })) return;
  if (navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
  PreviewRich->setFocus();
  Reveal(navigator_.PrevFrom(CaretOffset()));
}

void TPreviewController::countGridCellDblClick(int column, int row) {
  if (!StepReady([this, column, row] { countGridCellDblClick(column, row); })) return;
  if (navigator_.Matches().Total() == 0 || PreviewRich->TextLength() <= 0) return;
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
  if (FLoadedLineCount >= FPreviewLines->LineCount()) return;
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
      return FPreviewLines->Text;
    };
    FindDialog->LoadThrough = [this](int64_t end) { LoadThrough(end); };
    // While another file loads, the text shown is about to go: the request
    // waits for the new one (and for its whole text when the worker splits
    // it). During a count the text is whole and readable.
    FindDialog->Defer = [this](std::function<void()> request) {
      if (!loading_ && !wholePending_) return false;
      pendingSteps_.push_back({false, std::move(request)});
      return true;
    };
  }
  FindDialog->edit_findtxt->setEditText(text);
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
}

}  // namespace kestrane
