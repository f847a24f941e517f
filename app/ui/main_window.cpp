/*
 * Runs the main search window. The constructor sets replaceable hooks for dialogs and file
 * actions, creates the options window and the cache observer, builds controls and menus, then
 * loads the settings into them. From then on most controls write their state straight back to
 * config_. goRun checks the input, builds a TSearchRequest and starts a TSearchRun whose workers
 * report into a TUiSearchObserver. A 40 ms timer and the run's final queued call drain those
 * reports through TakeRunReports into the grid, error pane and status bar, and generation_
 * discards reports of any earlier run. Cache builds report through TUiCacheObserver the same
 * queued way; the grid's rows can then be previewed, opened, deleted, copied, saved and reloaded.
 */
#include "app/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "app/config_manager.h"
#include "app/dispatcher.h"
#include "app/run_request.h"
#include "app/file_cache.h"
#include "app/file_size.h"
#include "app/file_types.h"
#include "app/result_list.h"
#include "app/run_input.h"
#include "app/ui/error_window.h"
#include "app/ui/help_window.h"
#include "app/ui/options_window.h"
#include "app/ui/qt_text.h"
#include "app/ui/qt_translations.h"
#include "app/ui/result_grid.h"
#include "app/ui/rich_memo.h"
#include "app/ui/preview_controller.h"
#include "app/ui/shell_ops.h"
#include "app/ui/style_manager.h"
#include "platform/drives.h"
#include "platform/file_facts.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrane {

// Collects the run's reports for the window, which takes them in batches on a
// timer: a worker never waits for the window to paint. The order of rows and
// messages is kept; the labels show the latest values. Reports of a run the
// window gave up are dropped.
class TUiSearchObserver : public ISearchObserver, public std::enable_shared_from_this<TUiSearchObserver> {
 public:
  // One entry in arrival order: a result row when IsRow is set, otherwise a message; keeping both
  // in one vector keeps rows and messages in the order the run sent them.
  struct TReport {
    bool IsRow = false;
    Tfileinfo File;          // a row
    std::u16string Message;  // a message
  };
  // What arrived since the last Take: a count of -1 or an empty Current means nothing new, so
  // TakeRunReports leaves that label alone.
  struct TBatch {
    int CandidateCount = -1;
    std::vector<TReport> Reports;
    std::optional<Tfileinfo> Current;
    int Done = -1;
    bool Finished = false;
  };

  // generation names the run this observer serves; the window compares it with its own counter
  // before using a batch.
  TUiSearchObserver(TsearchForm* form, uint64_t generation) : form_(form), generation_(generation) {}

  // After this, RunFinished posts nothing, and a call it already posted finds the flag set and
  // does nothing.
  void Detach() { detached_.store(true); }

  // Swaps the batch for an empty one under the lock, so every report is handed over once and
  // workers go on adding while the window works through the copy.
  TBatch Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, TBatch{});
  }

  // Only the latest candidate count and current file are kept; nothing older reaches the labels.
  void ShowCandidateCount(int count) override {
    std::lock_guard lock(mutex_);
    pending_.CandidateCount = count;
  }
  void ShowCurrentFile(const Tfileinfo& file) override {
    std::lock_guard lock(mutex_);
    pending_.Current = file;
  }
  // emplace_back returns the new report, whose Message is filled in place.
  void ReportMessage(const std::u16string& message) override {
    std::lock_guard lock(mutex_);
    pending_.Reports.emplace_back().Message = message;
  }
  void AddResultRow(const Tfileinfo& file) override {
    std::lock_guard lock(mutex_);
    TReport& report = pending_.Reports.emplace_back();
    report.IsRow = true;
    report.File = file;
  }
  // A smaller count from another worker cannot lower what is pending: 12 then 11 leaves 12. The
  // value is -1 again after each Take.
  void ShowDoneCount(int done) override {
    std::lock_guard lock(mutex_);
    pending_.Done = std::max(pending_.Done, done);
  }
  // Finished is set before anything is posted, so whichever comes first, the timer or this queued
  // call, sees it. The call is queued on the application object, which lives on the UI thread, and
  // holds a shared pointer so the observer stays alive until it has run. This needs the observer
  // to be owned by a shared_ptr, as StartRun does.
  void RunFinished(uint32_t) override {
    {
      std::lock_guard lock(mutex_);
      pending_.Finished = true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (detached_.load() || !app || QCoreApplication::closingDown()) return;
    // form_ is read on the UI thread only, where the window may have gone.
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this()] {
          // The QPointer is null once the window is destroyed, and Detach covers a window that is
          // closing.
          if (self->form_ && !self->detached_.load()) self->form_->TakeRunReports(self->generation_);
        },
        Qt::QueuedConnection);
  }

 private:
  // A QPointer, so it turns null when the window goes instead of dangling.
  QPointer<TsearchForm> form_;
  uint64_t generation_;
  std::atomic<bool> detached_{false};
  std::mutex mutex_;
  TBatch pending_;
};

// Hands the cache build's reports to the window without waiting: the cache
// waits for its build when it is destroyed, so the build never blocks on the
// window. Reports that arrive after the window went are dropped.
class TUiCacheObserver : public IFileCacheObserver, public std::enable_shared_from_this<TUiCacheObserver> {
 public:
  // Every report is forwarded through Post, so the cache's build only queues a call and returns.
  explicit TUiCacheObserver(TsearchForm* form) : form_(form) {}

  void Detach() { detached_.store(true); }

  void CacheBuildStarted() override {
    Post([](TsearchForm& f) { f.OnCacheBuildStarted(); });
  }
  void CacheStatus(const std::u16string& text) override {
    // The text is copied into the call, since the reference it arrived by does not outlive this
    // function.
    Post([text](TsearchForm& f) { f.OnCacheStatus(text); });
  }
  void CacheMessage(const std::u16string& text) override {
    Post([text](TsearchForm& f) { f.OnCacheMessage(text); });
  }
  void CacheBuildFinished(const TCacheBuildReport& report) override {
    Post([report](TsearchForm& f) { f.OnCacheBuildFinished(report); });
  }

 private:
  // Queues fn on the application object so it runs on the UI thread; the shared pointer keeps this
  // observer alive until the call has run, and nothing is queued after Detach or while the
  // application closes down.
  template <typename F>
  void Post(F fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (detached_.load() || !app || QCoreApplication::closingDown()) return;
    // form_ is read on the UI thread only, where the window may have gone.
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), fn = std::move(fn)] {
          if (self->form_ && !self->detached_.load()) fn(*self->form_);
        },
        Qt::QueuedConnection);
  }

  QPointer<TsearchForm> form_;
  std::atomic<bool> detached_{false};
};

namespace {

// One box per document type, then the custom box.
constexpr size_t kTypeBoxCount = kDocumentTypes.size() + 1;
// Built at compile time: slot i holds the caption of document type i and the last slot the custom
// box's caption, so box index, caption and TypeExtension agree.
constexpr std::array<std::u16string_view, kTypeBoxCount> kTypeCaptions = [] {
  std::array<std::u16string_view, kTypeBoxCount> a{};
  for (size_t i = 0; i < kDocumentTypes.size(); ++i) a[i] = kDocumentTypes[i].Caption;
  a[kDocumentTypes.size()] = kCustomTypeCaption;
  return a;
}();

// Ten opaque colours taken in turn for the error pane's lines; errorColorIndex_ wraps after the
// last one.
constexpr std::array<TAlphaColor, 10> kErrorColors = {
    0xFF000000, 0xFFFFD700, 0xFF0000FF, 0xFF2F4F4F, 0xFF7FFF00,
    0xFF808080, 0xFFFFA500, 0xFFFF0000, 0xFF008080, 0xFF4B0082};

// Any index from the document-type count up, which here is only the custom box, maps to the
// upper-cased custom key; LoadSettingsToUI lower-cases the result before asking the config.
std::u16string TypeExtension(int index) {
  return static_cast<size_t>(index) < kDocumentTypes.size()
             ? std::u16string(FileTypes[static_cast<size_t>(index)])
             : UpperCase(kCustomTypeKey);
}

// A frame that pops up under a control and reports when it closes.
class TPopupFrame : public QFrame {
 public:
  // As a Qt::Popup it closes when the user clicks elsewhere, and that close runs OnClose through
  // hideEvent.
  explicit TPopupFrame(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
  }
  std::function<void()> OnClose;

 protected:
  // Runs on every hide, including the one the select button causes, so the path edit is rewritten
  // each time the path popup goes.
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    if (OnClose) OnClose();
  }
};

// A splitter whose handle hides or shows the pane below on a double click.
class TPaneSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override {
    class THandle : public QSplitterHandle {
     public:
      using QSplitterHandle::QSplitterHandle;

     protected:
      // The handle toggles the splitter's last widget; in the left splitter that is the error pane
      // below the grid.
      void mouseDoubleClickEvent(QMouseEvent*) override {
        QWidget* pane = splitter()->widget(splitter()->count() - 1);
        if (pane) pane->setVisible(!pane->isVisible());
      }
    };
    return new THandle(orientation(), this);
  }
};

}  // namespace

// Delegates with a new cache of its own.
TsearchForm::TsearchForm(TConfigManager& config, const QString& argument, QWidget* parent)
    : TsearchForm(config, argument, std::make_shared<TFileCache>(), parent) {}

TsearchForm::TsearchForm(TConfigManager& config, const QString& argument, std::shared_ptr<TFileCache> cache,
                         QWidget* parent)
    : QMainWindow(parent), config_(config), cache_(std::move(cache)) {
  // A null cache argument also gets a fresh one, so cache_ is never null afterwards.
  if (!cache_) cache_ = std::make_shared<TFileCache>();
  setWindowTitle(QStringLiteral("Kestrane3.0"));
  // These hooks are the only way the window shows dialogs or opens files; replacing them changes
  // that behaviour without touching the handlers that call them.
  ShowMessage = [this](const QString& text) {
    QMessageBox::information(this, QStringLiteral("Kestrane3.0"), text);
  };
  Confirm = [this](const QString& text) {
    return QMessageBox::question(this, QStringLiteral("Kestrane3.0"), text,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  AskSaveListName = [this](const QString& proposed) {
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("TXT文本文件 (*.TXT);;CSV文件 (*.CSV)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.selectFile(proposed);
    // The file name follows the chosen type.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
      bool csv = filter.contains(QStringLiteral("CSV"));
      QStringList files = dialog.selectedFiles();
      if (!files.isEmpty())
        dialog.selectFile(ToQ(ChangeListFileExt(FromQ(QFileInfo(files.front()).fileName()), csv)));
      dialog.setDefaultSuffix(csv ? QStringLiteral("CSV") : QStringLiteral("TXT"));
    });
    return ChosenPath(dialog);
  };
  AskOpenListName = [this] {
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("TXT文本文件 (*.TXT *.txt);;CSV文件 (*.CSV *.csv)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ChosenPath(dialog);
  };
  // The folder dialog starts at the folder chosen last in this session.
  AskFolder = [this] { return ChooseFolder(this, lastSelectedDir_); };
  // Without a desktop handler nothing would happen at all: say so.
  OpenFile = [this](const QString& path) {
    if (!OpenWithAssociatedProgram(path))
      ShowMessage(QStringLiteral("无法打开文件，系统中没有与它关联的程序：\r\n") + ShownPath(path));
  };
  LocateFile = [this](const QString& path) {
    if (!ShowInFileManager(path))
      ShowMessage(QStringLiteral("无法定位文件，系统中没有可用的文件管理器：\r\n") + ShownPath(path));
  };
  // Both windows are shown modally by default.
  ShowErrorForm = [](Terrorform& form) { form.exec(); };
  ShowOptionsForm = [](TOptionsForm& form) { form.exec(); };

  // The options window comes first and lives as long as this window: its
  // filter controls are read by every run.
  OptionsForm = new TOptionsForm(config_, cache_.get(), this);
  // The observer is in place before anything in this constructor can start a build.
  cacheObserver_ = std::make_shared<TUiCacheObserver>(this);
  cache_->SetObserver(cacheObserver_);

  BuildUi();
  BuildMenus();
  // The controller needs the preview memo and status labels that BuildUi has just created, so it
  // must follow BuildUi.
  Preview = new TPreviewController(PreviewRich, namelab, sizelab, Finding, this);
  // Drives go into the path list first, and LoadSettingsToUI adds the saved path history after
  // them.
  AddDrivesToPathBox();
  LoadSettingsToUI(argument);
  // After BuildUi, so the cache's hint replaces the button's built-in tooltip.
  LoadFileCacheAtStartup();

  resize(1108, 630);
  // The starting size is also the smallest the window may take.
  setMinimumSize(1108, 630);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

TsearchForm::~TsearchForm() {
  // Detach comes before the stop request so a run finishing now posts nothing to a window being
  // destroyed.
  if (observer_) observer_->Detach();
  if (run_) run_->RequestStop();
  // The cache stops reporting to this window before the window's members go.
  cacheObserver_->Detach();
  cache_->SetObserver(nullptr);
  // The options window refers to the cache, which a detached run may keep.
  delete OptionsForm.data();
  // Focus moves while the children go (an edit then reports editingFinished):
  // no handler of this window may run once it is being destroyed.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  EndReadersRun();
}

// Builds every control and most connections; the hooks and OptionsForm already exist, while
// Preview is created only afterwards, so nothing here may call it directly.
void TsearchForm::BuildUi() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(6, 6, 6, 0);
  root->setSpacing(4);

  // First row: paths, sub-folders, name mask, cache.
  firstRowPanel = new QWidget(central);
  auto* row1 = new QHBoxLayout(firstRowPanel);
  row1->setContentsMargins(0, 0, 0, 0);
  row1->addWidget(new QLabel(QStringLiteral("搜索路径："), firstRowPanel));
  pathedit = new QLineEdit(firstRowPanel);
  pathedit->setObjectName(QStringLiteral("pathedit"));
  pathedit->setPlaceholderText(QStringLiteral("多个路径用;分隔"));
  row1->addWidget(pathedit, 3);
  DropDownEditButton1 = new QToolButton(firstRowPanel);
  DropDownEditButton1->setArrowType(Qt::DownArrow);
  DropDownEditButton1->setToolTip(QStringLiteral("驱动器和最近的路径"));
  row1->addWidget(DropDownEditButton1);
  selectdir = new QToolButton(firstRowPanel);
  selectdir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  selectdir->setToolTip(QStringLiteral("选择文件夹"));
  row1->addWidget(selectdir);
  ChildDirCheck = new QCheckBox(QStringLiteral("同时搜索子目录"), firstRowPanel);
  row1->addWidget(ChildDirCheck);
  row1->addWidget(new QLabel(QStringLiteral("文件名："), firstRowPanel));
  filenameEdit = new QLineEdit(firstRowPanel);
  filenameEdit->setClearButtonEnabled(true);
  filenameEdit->setMaximumWidth(140);
  row1->addWidget(filenameEdit, 1);
  UsecacheCheck = new QCheckBox(QStringLiteral("建立并使用文件缓存"), firstRowPanel);
  row1->addWidget(UsecacheCheck);
  CreateFilesBtn = new QToolButton(firstRowPanel);
  CreateFilesBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  CreateFilesBtn->setToolTip(QStringLiteral("新建/刷新缓存"));
  row1->addWidget(CreateFilesBtn);
  FastRadio = new QRadioButton(QStringLiteral("快速的"), firstRowPanel);
  preciseRadio = new QRadioButton(QStringLiteral("准确的"), firstRowPanel);
  FastRadio->setChecked(true);
  row1->addWidget(FastRadio);
  row1->addWidget(preciseRadio);
  root->addWidget(firstRowPanel);

  // Second row: document types.
  filterLayout = new QWidget(central);
  auto* GL = new QGridLayout(filterLayout);
  GL->setContentsMargins(0, 0, 0, 0);
  GL->setHorizontalSpacing(10);
  const int boxCount = static_cast<int>(kTypeBoxCount);
  for (int i = 0; i < boxCount; ++i) {
    auto* box = new QCheckBox(ToQ(kTypeCaptions[static_cast<size_t>(i)]), filterLayout);
    // Each box carries its index as a Tag property and passes the same index to cb1docChange, so a
    // toggle updates that type's setting at once.
    box->setProperty("Tag", i);
    typeBoxes[static_cast<size_t>(i)] = box;
    GL->addWidget(box, 0, i);
    connect(box, &QCheckBox::toggled, this, [this, i] { cb1docChange(i); });
  }
  ext_Edit = new QLineEdit(filterLayout);
  ext_Edit->setPlaceholderText(QStringLiteral("log,ini"));
  ext_Edit->setMaximumWidth(120);
  GL->addWidget(ext_Edit, 0, boxCount);
  // The stretch column after the extension edit keeps the boxes packed to the left.
  GL->setColumnStretch(boxCount + 1, 1);
  root->addWidget(filterLayout);

  // Third row: search text, Go and the list buttons.
  auto* row3 = new QHBoxLayout;
  row3->addWidget(new QLabel(QStringLiteral("查找文本："), central));
  findtxtEdit = new QComboBox(central);
  findtxtEdit->setEditable(true);
  findtxtEdit->setInsertPolicy(QComboBox::NoInsert);
  // Completing from the history would change what Enter searches for.
  findtxtEdit->setCompleter(nullptr);
  findtxtEdit->setMinimumWidth(300);
  findtxtEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The edit's standard menu is replaced by Popup_FindEdit, opened from the
  // customContextMenuRequested connection below.
  findtxtEdit->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  row3->addWidget(findtxtEdit, 1);
  up_lower = new QCheckBox(QStringLiteral("区分大小写"), central);
  ZZCheck = new QCheckBox(QStringLiteral("使用正则表达式"), central);
  usethreadcheck = new QCheckBox(QStringLiteral("多线程"), central);
  onlylist = new QCheckBox(QStringLiteral("仅搜索列表"), central);
  for (QCheckBox* b : {up_lower, ZZCheck, usethreadcheck, onlylist}) row3->addWidget(b);
  SpeedButton1 = new QToolButton(central);
  SpeedButton1->setText(QStringLiteral("?"));
  SpeedButton1->setToolTip(QStringLiteral("正则表达式说明"));
  connect(SpeedButton1, &QToolButton::clicked, this, &TsearchForm::SpeedButton1Click);
  row3->addWidget(SpeedButton1);
  Gobtn = new QPushButton(central);
  Gobtn->setObjectName(QStringLiteral("Gobtn"));
  Gobtn->setMinimumWidth(90);
  row3->addWidget(Gobtn);
  savelist = new QPushButton(QStringLiteral("保存列表"), central);
  savelist->setToolTip(QStringLiteral("保存当前搜索结果"));
  loadlist = new QPushButton(QStringLiteral("调入列表"), central);
  loadlist->setToolTip(QStringLiteral("打开曾保存过的列表"));
  SeeError = new QPushButton(QStringLiteral("错误"), central);
  SeeError->setToolTip(QStringLiteral("查看错误详情"));
  ErrorCount = new QLabel(QStringLiteral("0"), central);
  // A badge beside the error button; EndSearchUI writes the error count into it.
  ErrorCount->setStyleSheet(QStringLiteral(
      "QLabel{background:#d9342b;color:white;border-radius:8px;padding:0 5px;font-weight:bold;}"));
  optionBtn = new QPushButton(QStringLiteral("选项"), central);
  styleBox = new QComboBox(central);
  styleBox->setMinimumWidth(100);
  for (QWidget* w : std::initializer_list<QWidget*>{optionBtn, styleBox}) row3->addWidget(w);
  // Choosing another scheme applies it at once.
  connect(styleBox, &QComboBox::currentIndexChanged, this, [this] { styleBoxChange(); });
  root->addLayout(row3);

  // Shown while the file-list cache is built.
  Panel4 = new QFrame(central);
  Panel4->setFrameShape(QFrame::StyledPanel);
  auto* panelLayout = new QHBoxLayout(Panel4);
  panelLayout->setContentsMargins(6, 2, 6, 2);
  Label10 = new QLabel(ToQ(kCacheBuildingText), Panel4);
  Label17 = new QLabel(Panel4);
  panelLayout->addWidget(Label10);
  panelLayout->addWidget(Label17, 1);
  // Hidden until OnCacheBuildStarted shows it.
  Panel4->setVisible(false);
  root->addWidget(Panel4);

  // Grid and error pane on the left, preview on the right.
  auto* mainSplit = new QSplitter(Qt::Horizontal, central);
  // A TPaneSplitter, so a double click on its handle hides or shows the error pane.
  auto* left = new TPaneSplitter(Qt::Vertical, mainSplit);
  auto* gridBox = new QWidget(left);
  auto* gridLayout = new QVBoxLayout(gridBox);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  gridLayout->setSpacing(2);
  sg1 = new TResultGrid(gridBox);
  sg1->setObjectName(QStringLiteral("sg1"));
  sg1->setContextMenuPolicy(Qt::CustomContextMenu);
  gridLayout->addWidget(sg1, 1);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(new QLabel(QStringLiteral("查找表格中的文件"), gridBox));
  EditFindFilename = new QLineEdit(gridBox);
  EditFindFilename->setToolTip(QStringLiteral("文件名中的文字"));
  findRow->addWidget(EditFindFilename, 1);
  SearchEditButton1 = new QToolButton(gridBox);
  SearchEditButton1->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  findRow->addWidget(SearchEditButton1);
  findRow->addSpacing(20);
  // These buttons were created with the third row but are moved under the grid, next to the
  // file-name search.
  for (QWidget* w : std::initializer_list<QWidget*>{savelist, loadlist, SeeError, ErrorCount}) {
    w->setParent(gridBox);
    findRow->addWidget(w);
  }
  gridLayout->addLayout(findRow);
  ErrorRich = new TRichMemo(left);
  ErrorRich->setObjectName(QStringLiteral("ErrorRich"));
  ErrorRich->SetBackGround(QBrush(QColor::fromRgba(0xFFFFF5EE)));
  ErrorRich->SetWordWrap(true);
  ErrorRich->SetSelectLineHighlight(true);
  ErrorRich->SetLineHighlightColor(0xFF008080);
  ErrorRich->SetSelectedColor(0xFF008B8B);
  // The rotating colours are chosen to read on each scheme's background.
  ErrorRich->SetReadableLineColors(true);
  ErrorRich->SetShowVScrollBar(true);
  ErrorRich->setContextMenuPolicy(Qt::CustomContextMenu);
  left->addWidget(gridBox);
  left->addWidget(ErrorRich);
  left->setStretchFactor(0, 4);
  left->setStretchFactor(1, 1);
  PreviewRich = new TRichMemo(mainSplit);
  PreviewRich->setObjectName(QStringLiteral("PreviewRich"));
  PreviewRich->SetWordWrap(true);
  PreviewRich->SetShowVScrollBar(true);
  mainSplit->addWidget(left);
  mainSplit->addWidget(PreviewRich);
  mainSplit->setStretchFactor(0, 3);
  mainSplit->setStretchFactor(1, 2);
  // Starting sizes; the stretch factors above share any later change in size 3:2 across and 4:1
  // down.
  mainSplit->setSizes({740, 360});
  left->setSizes({420, 110});
  root->addWidget(mainSplit, 1);

  // Status bar.
  auto* bar = statusBar();
  // Adds a caption and a value label starting at 0, storing the value label in the referenced
  // member: Label5 found, Label7 candidates, Label9 searched.
  auto addPair = [&](const QString& caption, QLabel*& label) {
    bar->addWidget(new QLabel(caption, bar));
    label = new QLabel(QStringLiteral("0"), bar);
    label->setMinimumWidth(40);
    bar->addWidget(label);
  };
  addPair(QStringLiteral("找到："), Label5);
  addPair(QStringLiteral("共："), Label7);
  addPair(QStringLiteral("已搜索："), Label9);
  namelab = new QLabel(bar);
  namelab->setMinimumWidth(200);
  sizelab = new QLabel(bar);
  timeLabel = new QLabel(bar);
  Finding = new QProgressBar(bar);
  // A 0 to 0 range makes the bar a busy indicator with no percentage.
  Finding->setRange(0, 0);
  Finding->setMaximumWidth(80);
  Finding->setVisible(false);
  bar->addWidget(namelab, 1);
  bar->addWidget(sizelab);
  bar->addPermanentWidget(Finding);
  bar->addPermanentWidget(timeLabel);

  // Path popup.
  auto* pp = new TPopupFrame(this);
  pathPopup = pp;
  auto* ppLayout = new QVBoxLayout(pathPopup);
  pathbox = new QListWidget(pathPopup);
  // With mouse tracking, itemEntered selects every item the pointer passes, so hovering adds paths
  // to the selection and a click copies all selected ones into the edit.
  pathbox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pathbox->setMouseTracking(true);
  ppLayout->addWidget(pathbox);
  auto* ppButtons = new QHBoxLayout;
  deleteBtn = new QPushButton(QStringLiteral("删除"), pathPopup);
  selectBtn = new QPushButton(QStringLiteral("确定"), pathPopup);
  ppButtons->addStretch();
  ppButtons->addWidget(deleteBtn);
  ppButtons->addWidget(selectBtn);
  ppLayout->addLayout(ppButtons);
  // Closing the popup, by clicking outside or with the select button, copies the selected paths
  // into the edit.
  pp->OnClose = [this] { pathPopupClosePopup(); };

  // Search-text history popup.
  findPopup = new TPopupFrame(this);
  auto* fpLayout = new QVBoxLayout(findPopup);
  findbox = new QListWidget(findPopup);
  findbox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fpLayout->addWidget(findbox);
  auto* fpButtons = new QHBoxLayout;
  BtnFindhistoryClear = new QPushButton(QStringLiteral("清空"), findPopup);
  BtnFindhistoryDel = new QPushButton(QStringLiteral("删除"), findPopup);
  fpButtons->addStretch();
  fpButtons->addWidget(BtnFindhistoryClear);
  fpButtons->addWidget(BtnFindhistoryDel);
  fpLayout->addLayout(fpButtons);
  findPopup->resize(360, 260);

  // Go actions.
  Go1click = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("开始"), this);
  Go1click->setToolTip(QStringLiteral("使用单线程开始搜索"));
  // The two actions are not placed on any bar: they supply Gobtn's idle icon in SetGoIdle and are
  // disabled during cache builds.
  Go2click = new QAction(style()->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("开始"), this);
  Go2click->setToolTip(QStringLiteral("使用多线程开始搜索"));
  connect(Go1click, &QAction::triggered, this, &TsearchForm::Go1clickExecute);
  connect(Go2click, &QAction::triggered, this, &TsearchForm::Go2clickExecute);
  // Gobtn follows the multi-thread box through goIsMulti_; while a run is going both paths reach
  // goRun, which turns the click into a stop.
  connect(Gobtn, &QPushButton::clicked, this, [this] {
    if (goIsMulti_) Go2clickExecute();
    else Go1clickExecute();
  });

  // Wiring.
  connect(DropDownEditButton1, &QToolButton::clicked, this, &TsearchForm::DropDownEditButton1Click);
  connect(selectdir, &QToolButton::clicked, this, &TsearchForm::selectdirClick);
  connect(pathbox, &QListWidget::itemEntered, this, [](QListWidgetItem* item) { item->setSelected(true); });
  connect(pathbox, &QListWidget::itemClicked, this, [this] { PathBoxToEdit(); });
  connect(deleteBtn, &QPushButton::clicked, this, &TsearchForm::deleteBtnClick);
  connect(selectBtn, &QPushButton::clicked, pathPopup, &QWidget::hide);
  connect(findbox, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { findboxDblClick(findbox->row(item)); });
  connect(BtnFindhistoryDel, &QPushButton::clicked, this, &TsearchForm::BtnFindhistoryDelClick);
  connect(BtnFindhistoryClear, &QPushButton::clicked, this, &TsearchForm::BtnFindhistoryClearClick);
  // From here on each control writes its state into config_ as it changes; the two edits do so
  // when editing finishes, and closeEvent writes them again.
  connect(ext_Edit, &QLineEdit::editingFinished, this, [this] { config_.CustomExt = FromQ(ext_Edit->text()); });
  connect(filenameEdit, &QLineEdit::editingFinished, this,
          [this] { config_.CustomFilename = FromQ(filenameEdit->text()); });
  connect(ChildDirCheck, &QCheckBox::toggled, this, [this](bool on) { config_.FindChileDir = on; });
  connect(UsecacheCheck, &QCheckBox::toggled, this, [this](bool on) { config_.UseCache = on; });
  connect(CreateFilesBtn, &QToolButton::clicked, this, &TsearchForm::GetAllFilesActExecute);
  connect(optionBtn, &QPushButton::clicked, this, &TsearchForm::optionBtnClick);
  connect(FastRadio, &QRadioButton::toggled, this, [this](bool on) { config_.FastOrSure = on; });
  connect(onlylist, &QCheckBox::toggled, this, [this](bool on) { config_.OnlyList = on; });
  connect(up_lower, &QCheckBox::toggled, this, [this](bool on) { config_.UpperOrLower = on; });
  connect(ZZCheck, &QCheckBox::toggled, this, [this](bool on) { config_.UseRegex = on; });
  connect(usethreadcheck, &QCheckBox::toggled, this, [this] { usethreadcheckChange(); });
  connect(findtxtEdit->lineEdit(), &QLineEdit::customContextMenuRequested, this, [this](const QPoint& p) {
    Popup_FindEditPopup();
    Popup_FindEdit->popup(findtxtEdit->lineEdit()->mapToGlobal(p));
  });
  connect(savelist, &QPushButton::clicked, this, &TsearchForm::savelistClick);
  connect(loadlist, &QPushButton::clicked, this, &TsearchForm::loadlistClick);
  connect(SeeError, &QPushButton::clicked, this, &TsearchForm::seeErrorClick);
  connect(SearchEditButton1, &QToolButton::clicked, this, &TsearchForm::SearchEditButton1Click);
  connect(EditFindFilename, &QLineEdit::returnPressed, this, &TsearchForm::SearchEditButton1Click);
  connect(sg1, &QTableWidget::cellDoubleClicked, this, [this] { OpenActExecute(); });
  // rowShownOnChange_ remembers a row this handler has just shown so the click that follows does
  // not load it again. Outside a run, clicking row 5 shows it here, and the cellClicked handler
  // then finds 5 and skips it. During a run -1 is stored and ShowPreview does nothing. Once the
  // run is over, clicking that still-current row raises no change, so cellClicked sees -1 and
  // shows it. suppressPreview_ blocks this handler while a list loads.
  connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
    rowShownOnChange_ = -1;
    if (row == previousRow || suppressPreview_) return;
    // Set first: the click's release may come while the row's text loads.
    rowShownOnChange_ = IsRunning() ? -1 : row;
    ShowPreview(row);
  });
  // A row made current while the preview could not follow (during a run)
  // does not change again when clicked: the click itself shows it.
  connect(sg1, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (std::exchange(rowShownOnChange_, -1) != row) ShowPreview(row);
  });
  // The box has the focus and hands its keys to its edit directly, past the
  // edit's filters: Enter is caught on both.
  findtxtEdit->installEventFilter(this);
  findtxtEdit->lineEdit()->installEventFilter(this);
  // The cache button is filtered too, for its hover in eventFilter.
  CreateFilesBtn->installEventFilter(this);
}

void TsearchForm::BuildMenus() {
  // Search box menu.
  Popup_FindEdit = new QMenu(this);
  // Undo goes to the edit, and the text it replaced is kept on redoStack_ for Redo.
  UndoAct = Popup_FindEdit->addAction(QStringLiteral("撤销"), this, &TsearchForm::UndoActExecute);
  RedoAct = Popup_FindEdit->addAction(QStringLiteral("恢复"), this, &TsearchForm::RedoActExecute);
  Popup_FindEdit->addSeparator();
  CutAct = Popup_FindEdit->addAction(QStringLiteral("剪切"), this, [this] { findtxtEdit->lineEdit()->cut(); });
  CopyAct = Popup_FindEdit->addAction(QStringLiteral("复制"), this, [this] { findtxtEdit->lineEdit()->copy(); });
  PasteAct = Popup_FindEdit->addAction(QStringLiteral("粘贴"), this, [this] { findtxtEdit->lineEdit()->paste(); });
  PasteAndFindAct = Popup_FindEdit->addAction(QStringLiteral("粘贴并搜索"), this,
                                              &TsearchForm::PasteAndFindActExecute);
  SelAllAct = Popup_FindEdit->addAction(QStringLiteral("全选"), this, [this] { findtxtEdit->lineEdit()->selectAll(); });
  ClearAct = Popup_FindEdit->addAction(QStringLiteral("清空"), this, [this] { findtxtEdit->lineEdit()->clear(); });
  Popup_FindEdit->addSeparator();
  EditHistoryAct = Popup_FindEdit->addAction(QStringLiteral("编辑历史记录"), this, [this] {
    findPopupPopup();
    findPopup->move(findtxtEdit->mapToGlobal(QPoint(0, 0)));
    findPopup->show();
  });

  // Grid menu.
  Popup_Grid = new QMenu(this);
  OpenAct = Popup_Grid->addAction(QStringLiteral("打开当前文件..."), this, &TsearchForm::OpenActExecute);
  LocateAct = Popup_Grid->addAction(QStringLiteral("定位当前文件..."), this, &TsearchForm::LocateActExecute);
  Popup_Grid->addSeparator();
  DelFileAct = Popup_Grid->addAction(QStringLiteral("删除当前文件"), this, &TsearchForm::DelFileActExecute);
  DelSelectedAct = Popup_Grid->addAction(QStringLiteral("删除标记的文件"), this, &TsearchForm::DelSelectedActExecute);
  RemoveFromListAct = Popup_Grid->addAction(QStringLiteral("从列表中删除标记的文件"), this,
                                            &TsearchForm::RemoveFromListActExecute);
  RemoveFromListAct->setToolTip(QStringLiteral("仅从列表中删除"));
  Popup_Grid->addSeparator();
  // SetAllMarks takes 1 for all, 0 for none and 2 to invert.
  SelectAllRowAct = Popup_Grid->addAction(QStringLiteral("全选"), this, [this] { SetAllMarks(1); });
  CancelSeleteAct = Popup_Grid->addAction(QStringLiteral("取消选择"), this, [this] { SetAllMarks(0); });
  InvertSelectAct = Popup_Grid->addAction(QStringLiteral("反选"), this, [this] { SetAllMarks(2); });
  Popup_Grid->addSeparator();
  CopyFileAct = Popup_Grid->addAction(QStringLiteral("复制到剪贴板"), this, &TsearchForm::CopyFileActExecute);
  // The Copy shortcut fires only while the grid has the focus, which is why the action is also
  // added to the grid.
  CopyFileAct->setShortcut(QKeySequence::Copy);
  CopyFileAct->setShortcutContext(Qt::WidgetShortcut);
  sg1->addAction(CopyFileAct);
  // The grid reports the menu position in its viewport's coordinates, so the viewport maps it to
  // the screen.
  connect(sg1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { Popup_Grid->popup(sg1->viewport()->mapToGlobal(p)); });

  // Error pane menu.
  ErrorRichPopup = new QMenu(this);
  ErrorRichPopup->addAction(QStringLiteral("复制"), this, [this] { ErrorRich->CopySelectedToClipboard(); });
  ErrorRichPopup->addAction(QStringLiteral("全选"), this, [this] { ErrorRich->SelectAll(); });
  QAction* wrap = ErrorRichPopup->addAction(QStringLiteral("自动换行"));
  wrap->setCheckable(true);
  wrap->setChecked(true);
  connect(wrap, &QAction::toggled, this, [this](bool on) { ErrorRich->SetWordWrap(on); });
  ErrorRichPopup->addAction(QStringLiteral("清空"), this, [this] {
    ErrorRich->Clear();
    ErrorRich->viewport()->update();
  });
  connect(ErrorRich, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ErrorRichPopup->popup(ErrorRich->mapToGlobal(p)); });
}

bool TsearchForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the search box always starts a single-threaded run.
  if ((watched == findtxtEdit || watched == findtxtEdit->lineEdit()) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Go1clickExecute();
      // Consuming the key keeps the box from also handling Enter.
      return true;
    }
  }
  // The hover event is still passed on after the tooltip is refreshed.
  if (watched == CreateFilesBtn && event->type() == QEvent::Enter) CreateFilesBtnMouseEnter();
  return QMainWindow::eventFilter(watched, event);
}

// --- Settings -------------------------------------------------------------

void TsearchForm::AddPathBoxItem(const QString& text, bool drive) {
  // Rows are 36 pixels high, the height DropDownEditButton1Click sizes the popup by.
  auto* item = new QListWidgetItem(
      style()->standardIcon(drive ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon), text, pathbox);
  item->setSizeHint(QSize(item->sizeHint().width(), 36));
}

void TsearchForm::AddDrivesToPathBox() {
  for (const auto& d : ListDrives()) AddPathBoxItem(ToQ(d), true);
}

void TsearchForm::LoadSettingsToUI(const QString& argument) {
  for (const auto& p : config_.PathHistory()) AddPathBoxItem(ToQ(p), false);
  for (const auto& t : config_.FindHistory()) findtxtEdit->addItem(ToQ(t));
  // Setting a box emits toggled only when its state changes, and cb1docChange then writes the same
  // value back.
  for (int i = 0; i < static_cast<int>(kTypeBoxCount); ++i)
    typeBoxes[static_cast<size_t>(i)]->setChecked(config_.GetFileTypeEnabled(LowerCase(TypeExtension(i))));
  pathedit->setText(ToQ(config_.DefPath));
  ext_Edit->setText(ToQ(config_.CustomExt));
  filenameEdit->setText(ToQ(config_.CustomFilename));
  findtxtEdit->setEditText(ToQ(config_.FindText));
  onlylist->setChecked(config_.OnlyList);
  up_lower->setChecked(config_.UpperOrLower);
  ZZCheck->setChecked(config_.UseRegex);
  // setChecked emits toggled only on a change, so usethreadcheckChange is called directly to set
  // goIsMulti_ and Gobtn's idle look in every case.
  usethreadcheck->setChecked(config_.UseMultiThread);
  usethreadcheckChange();
  UsecacheCheck->setChecked(config_.UseCache);
  ChildDirCheck->setChecked(config_.FindChileDir);
  // The radios show the method the next build uses.
  (config_.FastOrSure ? FastRadio : preciseRadio)->setChecked(true);
  {
    // Signals are blocked so filling the box does not apply a scheme per item; styleBoxChange runs
    // once after the block ends.
    const QSignalBlocker quiet(styleBox);
    styleBox->clear();
    for (const auto& dir : StyleDirs()) {
      QDir d(ToQ(dir));
      if (!d.exists()) continue;
      // A name found in several style folders is listed once, from the first folder in StyleDirs'
      // order.
      for (const auto& name : d.entryList({QStringLiteral("*.style")}, QDir::Files, QDir::Name))
        if (styleBox->findText(name) < 0) styleBox->addItem(name);
    }
    // The scheme chosen last time, else the default one.
    int def = styleBox->findText(QFileInfo(ToQ(config_.Style)).fileName());
    if (def < 0) def = styleBox->findText(QStringLiteral("默认.style"));
    // An empty box keeps index -1, and styleBoxChange then returns at once.
    if (styleBox->count() > 0) styleBox->setCurrentIndex(def >= 0 ? def : 0);
  }
  styleBoxChange();
  // A non-blank command-line argument replaces the saved default path in the edit.
  if (!argument.trimmed().isEmpty()) pathedit->setText(argument);
}

void TsearchForm::styleBoxChange() {
  if (styleBox->currentIndex() < 0) return;
  QString message;
  // When switching fails, the message is shown and config_.Style keeps the previous scheme.
  if (!SwitchStyle(styleBox->currentText(), &message)) {
    if (ShowMessage) ShowMessage(message);
    return;
  }
  update();
  config_.Style = FromQ(StyleBook1().FileName());
}

void TsearchForm::SpeedButton1Click() {
  // Created on first use and reused; ShowCentred shows it without blocking this window.
  if (!HelpForm) HelpForm = new THelpForm(this);
  HelpForm->ShowCentred();
}

// --- File-list cache and options ----------------------------------------------

void TsearchForm::LoadFileCacheAtStartup() {
  std::u16string message, hint;
  // hint becomes the cache button's tooltip whatever the outcome; message is copied into the
  // deferred call so it outlives this function.
  cache_->LoadAtStartup(message, hint);
  CreateFilesBtn->setToolTip(ToQ(hint));
  if (!message.empty()) {
    // After the window is up, like the settings' own load message.
    QTimer::singleShot(0, this, [this, message] {
      if (ShowMessage) ShowMessage(ToQ(message));
    });
  }
}

void TsearchForm::GetAllFilesActExecute() {
  // Nothing starts while a build or a run is going.
  if (cacheBuilding_ || IsRunning()) return;
  PrepareCacheBuild(config_, *cache_);
  cache_->StartBuild();
  // At once, so no second click or Go slips in before the build's own report.
  OnCacheBuildStarted();
}

void TsearchForm::CreateFilesBtnMouseEnter() {
  // Checked on each hover, so the tooltip set at load is replaced while the cache holds no files.
  if (cache_->Count() == 0) CreateFilesBtn->setToolTip(QStringLiteral("缓存文件未准备好"));
}

void TsearchForm::optionBtnClick() {
  // Recreated with the same config and cache if the window has been destroyed.
  if (!OptionsForm) OptionsForm = new TOptionsForm(config_, cache_.get(), this);
  ShowOptionsForm(*OptionsForm);
}

// Called directly by GetAllFilesActExecute and again when the build reports, so running it twice
// leaves the same state.
void TsearchForm::OnCacheBuildStarted() {
  cacheBuilding_ = true;
  CreateFilesBtn->setEnabled(false);
  Go1click->setEnabled(false);
  Go2click->setEnabled(false);
  // A run that started the build can still be stopped.
  Gobtn->setEnabled(IsRunning());
  Label10->setText(ToQ(kCacheBuildingText));
  Label17->clear();
  Panel4->setVisible(true);
}

void TsearchForm::OnCacheStatus(const std::u16string& text) { Label17->setText(ToQ(text)); }

void TsearchForm::OnCacheMessage(const std::u16string& text) {
  if (ShowMessage) ShowMessage(ToQ(text));
}

void TsearchForm::OnCacheBuildFinished(const TCacheBuildReport& report) {
  cacheBuilding_ = false;
  CreateFilesBtn->setEnabled(true);
  Go1click->setEnabled(true);
  Go2click->setEnabled(true);
  Gobtn->setEnabled(true);
  Panel4->setVisible(false);
  // An empty hint or status text leaves the current tooltip or label as it is.
  if (!report.Hint.empty()) CreateFilesBtn->setToolTip(ToQ(report.Hint));
  if (!report.StatusText.empty()) namelab->setText(ToQ(report.StatusText));
}

void TsearchForm::cb1docChange(int index) {
  // The setting is stored under TypeExtension(index) with the box's new state.
  config_.SetFileTypeEnabled(TypeExtension(index), typeBoxes[static_cast<size_t>(index)]->isChecked());
}

void TsearchForm::usethreadcheckChange() {
  config_.UseMultiThread = usethreadcheck->isChecked();
  goIsMulti_ = usethreadcheck->isChecked();
  // While a run goes, Gobtn keeps its stop look; EndSearchUI shows the new mode through SetGoIdle.
  if (!IsRunning()) SetGoIdle();
}

void TsearchForm::SetGoIdle() {
  // Gobtn borrows the icon of the action for the current mode.
  QAction* a = goIsMulti_ ? Go2click : Go1click;
  Gobtn->setIcon(a->icon());
  Gobtn->setText(QStringLiteral("开始"));
  Gobtn->setToolTip(QStringLiteral("开始"));
}

// --- Histories and popups -----------------------------------------------

void TsearchForm::RememberSearchPath(const QString& path) {
  // The whole path text is one history entry, so several folders joined by ';' are remembered and
  // offered together; DefPath is set whether or not the entry was new.
  if (path.trimmed().isEmpty()) return;
  if (pathbox->findItems(path, Qt::MatchExactly).isEmpty()) AddPathBoxItem(path, false);
  std::u16string p = FromQ(path);
  if (config_.IndexOfPathHistory(p) < 0) config_.AddPathHistory(p);
  config_.DefPath = p;
}

void TsearchForm::RememberFindText(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  // FindText takes the box's current text, which goRun has just set to the normalised one.
  config_.FindText = FromQ(findtxtEdit->currentText());
  QString current = findtxtEdit->currentText();
  // The text histories ignore case.
  if (findtxtEdit->findText(text, Qt::MatchFixedString) < 0) {
    // Inserting can change the text the box shows, for example when the list was empty, so the
    // edit text is put back.
    findtxtEdit->insertItem(0, text);
    findtxtEdit->setEditText(current);
  }
  std::u16string t = FromQ(text);
  // The config keeps its own history, checked separately from the box's list.
  if (config_.IndexOfFindHistory(t) < 0) config_.AddFindHistory(t);
}

void TsearchForm::selectdirClick() {
  QString folder = AskFolder ? AskFolder() : QString();
  if (folder.isEmpty()) return;
  // The folder is appended with ';' when the edit already holds paths: A plus folder B becomes
  // A;B.
  pathedit->setText(pathedit->text().isEmpty() ? folder : pathedit->text() + QStringLiteral(";") + folder);
  lastSelectedDir_ = folder;
  RememberSearchPath(folder);
}

void TsearchForm::DropDownEditButton1Click() {
  int rowHeight = 36;
  int count = pathbox->count();
  // Two spare rows below the items up to ten items, then a fixed ten rows: 3 items give 36*5+50 =
  // 230 pixels, 12 items give 36*10+50 = 410.
  int height = rowHeight * (count >= 10 ? 10 : count + 2) + 50;
  QWidget* holder = pathedit->parentWidget();
  // As wide as the edit and its button together, but never below 300.
  pathPopup->resize(std::max(holder ? pathedit->width() + DropDownEditButton1->width() : 500, 300), height);
  pathPopup->move(pathedit->mapToGlobal(QPoint(0, pathedit->height())));
  pathPopup->show();
}

void TsearchForm::PathBoxToEdit() {
  // The edit is replaced by all selected items joined with ';'; with nothing selected it becomes
  // empty.
  QStringList parts;
  for (int i = 0; i < pathbox->count(); ++i)
    if (pathbox->item(i)->isSelected()) parts << pathbox->item(i)->text();
  pathedit->setText(parts.join(QStringLiteral(";")));
}

void TsearchForm::pathPopupClosePopup() { PathBoxToEdit(); }

void TsearchForm::deleteBtnClick() {
  // Backwards, so taking an item does not shift those still to visit. A drive item has no history
  // entry and is only taken from the list; AddDrivesToPathBox adds it again at the next start.
  for (int i = pathbox->count() - 1; i >= 0; --i) {
    if (!pathbox->item(i)->isSelected()) continue;
    int h = config_.IndexOfPathHistory(FromQ(pathbox->item(i)->text()));
    if (h >= 0) config_.RemovePathHistory(h);
    delete pathbox->takeItem(i);
  }
}

void TsearchForm::findPopupPopup() {
  findbox->clear();
  // findbox mirrors the box item for item, so row i in one is row i in the other; findboxDblClick
  // relies on that.
  for (int i = 0; i < findtxtEdit->count(); ++i) findbox->addItem(findtxtEdit->itemText(i));
}

// Removes one history entry from three places, keeping the typed text: the box by row, the config
// by text and the popup list by row.
void TsearchForm::findboxDblClick(int row) {
  if (row < 0 || row >= findbox->count()) return;
  QString text = findbox->item(row)->text();
  QString current = findtxtEdit->currentText();
  if (row < findtxtEdit->count()) findtxtEdit->removeItem(row);
  findtxtEdit->setEditText(current);
  int h = config_.IndexOfFindHistory(FromQ(text));
  if (h >= 0) config_.RemoveFindHistory(h);
  delete findbox->takeItem(row);
}

void TsearchForm::BtnFindhistoryDelClick() {
  // Backwards, because each deletion removes a row from both lists.
  for (int i = findbox->count() - 1; i >= 0; --i)
    if (findbox->item(i)->isSelected()) findboxDblClick(i);
}

void TsearchForm::BtnFindhistoryClearClick() {
  // The box is emptied but keeps the typed text; nothing happens when the popup list is already
  // empty.
  if (findbox->count() == 0) return;
  QString current = findtxtEdit->currentText();
  findtxtEdit->clear();
  findtxtEdit->setEditText(current);
  config_.ClearFindHistory();
  findbox->clear();
}

void TsearchForm::UndoActExecute() {
  QString before = findtxtEdit->currentText();
  findtxtEdit->lineEdit()->undo();
  // Only an undo that changed the text records the text it replaced.
  if (findtxtEdit->currentText() != before) redoStack_.push_back(FromQ(before));
}

void TsearchForm::RedoActExecute() {
  if (redoStack_.empty()) return;
  QString text = ToQ(redoStack_.back());
  redoStack_.pop_back();
  findtxtEdit->setEditText(text);
  // Redo puts the last undone text back with the caret at its end.
  findtxtEdit->lineEdit()->setCursorPosition(static_cast<int>(text.size()));
}

void TsearchForm::Popup_FindEditPopup() { RedoAct->setEnabled(!redoStack_.empty()); }

void TsearchForm::PasteAndFindActExecute() {
  findtxtEdit->lineEdit()->paste();
  // Always a multi-threaded run, whatever the thread box says.
  Go2clickExecute();
}

// --- Search run -------------------------------------------------------------

void TsearchForm::Go1clickExecute() { goRun(1); }

void TsearchForm::Go2clickExecute() {
  // ChooseWorkerCount gets the options' maximum thread count and the machine's ideal thread count.
  goRun(ChooseWorkerCount(true, config_.MaxThreadCount, QThread::idealThreadCount()));
}

void TsearchForm::RequestStop() {
  if (run_) run_->RequestStop();
}

void TsearchForm::goRun(int workerCount) {
  // Go while a run is going means stop; the run then ends through its own final report.
  if (IsRunning()) {
    RequestStop();
    return;
  }
  // The Go actions wait while the file-list cache is built.
  if (cacheBuilding_) return;
  TRunInput input;
  input.FindText = FromQ(findtxtEdit->currentText());
  input.UseRegex = ZZCheck->isChecked();
  input.PathText = FromQ(pathedit->text());
  for (auto* box : typeBoxes) input.AnyFileTypeChecked = input.AnyFileTypeChecked || box->isChecked();
  input.FileNameText = FromQ(filenameEdit->text());
  input.OnlyList = onlylist->isChecked();
  TRunCheck check = CheckRunInput(input);

  // This block runs once the text is normalised, before check.Ok is tested. So a run refused below
  // has still stored the case and regex choices used by the preview and saved lists, cleared the
  // error list and updated the histories.
  if (check.FindTextNormalised) {
    caseSensitive_ = up_lower->isChecked();
    useRegex_ = ZZCheck->isChecked();
    errorList_.clear();
    findtxtEdit->setEditText(ToQ(check.FindText));
    RememberSearchPath(pathedit->text());
    RememberFindText(findtxtEdit->currentText());
    searchStart_.start();
  }
  if (check.FileNameTrimmed) {
    filenameEdit->setText(ToQ(check.FileNameText));
    config_.CustomFilename = check.FileNameText;
  }
  // A refused run shows the message and puts the focus on the control it names.
  if (!check.Ok) {
    ShowMessage(ToQ(check.Message));
    if (check.Focus == TRunFocus::FindText) findtxtEdit->setFocus();
    if (check.Focus == TRunFocus::FileName) filenameEdit->setFocus();
    return;
  }

  TRunChoices choices;
  choices.UseRegex = useRegex_;
  choices.CaseSensitive = caseSensitive_;
  choices.ThreadCount = workerCount;

  // The grid's rows become the run's files, read before BeginSearchUI clears the grid. An empty
  // grid starts nothing, and a row with an unreadable date stops with a message giving its 1-based
  // number.
  if (onlylist->isChecked()) {
    if (sg1->rowCount() == 0) return;
    for (int r = 0; r < sg1->rowCount(); ++r) {
      Tfileinfo file;
      std::u16string bad;
      if (!RowToFileInfo(sg1->Row(r), file, bad)) {
        ShowMessage(QStringLiteral("列表第%1行的日期无法识别：").arg(r + 1) + ToQ(bad));
        return;
      }
      choices.ListedFiles.push_back(std::move(file));
    }
    choices.ListOnly = true;
    BeginSearchUI();
    // No candidate search runs in this mode, so the total is the number of listed files.
    Label7->setText(QString::number(choices.ListedFiles.size()));
    StartRun(BuildSearchRequest(check, config_, std::move(choices)));
    return;
  }

  namelab->setText(QStringLiteral("正在搜索符合条件的文件..."));
  if (OptionsForm) choices.Filters = OptionsForm->CaptureFilterOptions();
  if (UsecacheCheck->isChecked()) {
    choices.UseCache = true;
    choices.Cache = cache_;
    // A cache that is not ready is built with the settings' types while this run walks.
    if (!cache_->IsReady()) PrepareCacheBuild(config_, *cache_);
  }
  // The choices are moved into the request here, so they are not used afterwards.
  TSearchRequest request = BuildSearchRequest(check, config_, std::move(choices));
  BeginSearchUI();
  StartRun(std::move(request));
}

void TsearchForm::StartRun(TSearchRequest request) {
  // A new generation makes the timer and any queued call ignore the reports of an earlier run. The
  // timer is created once, and its handler reads generation_ when it fires.
  ++generation_;
  lastThreadCount_ = request.ThreadCount;
  observer_ = std::make_shared<TUiSearchObserver>(this, generation_);
  if (!reportTimer_) {
    // The window takes the run's reports a few times a second, never per file.
    reportTimer_ = new QTimer(this);
    // 40 ms lets the window take about 25 batches a second.
    reportTimer_->setInterval(40);
    connect(reportTimer_, &QTimer::timeout, this, [this] { TakeRunReports(generation_); });
  }
  reportTimer_->start();
  run_ = TSearchRun::Start(std::move(request), observer_);
}

void TsearchForm::BeginSearchUI() {
  // Before the busy indicator shows: a load cancelled here hides the one it showed.
  Preview->ClearPreview();
  Label5->setText(QStringLiteral("0"));
  Label7->setText(QStringLiteral("0"));
  Label9->setText(QStringLiteral("0"));
  sizelab->clear();
  // The path and type rows stay disabled until EndSearchUI.
  firstRowPanel->setEnabled(false);
  filterLayout->setEnabled(false);
  Gobtn->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  Gobtn->setText(QStringLiteral("停止"));
  Gobtn->setToolTip(QStringLiteral("停止"));
  Finding->setVisible(true);
  Finding->setEnabled(true);
  ErrorCount->setText(QStringLiteral("0"));
  sg1->ClearRows();
  // The text the run searches for, kept for the preview and for saving the list.
  searchText_ = FromQ(findtxtEdit->currentText());
  timeLabel->clear();
  ErrorRich->Clear();
}

void TsearchForm::EndSearchUI() {
  // Updates stay off while many labels change, so the window repaints once.
  setUpdatesEnabled(false);
  timeLabel->setText(ToQ(FormatElapsed(static_cast<uint32_t>(searchStart_.elapsed()))));
  namelab->setText(QStringLiteral("搜索完毕"));
  sizelab->clear();
  Finding->setEnabled(false);
  firstRowPanel->setEnabled(true);
  filterLayout->setEnabled(true);
  // With run_ and observer_ reset, later TakeRunReports calls find no observer and return.
  run_.reset();
  observer_.reset();
  if (reportTimer_) reportTimer_->stop();
  SetGoIdle();
  // A cache build that began during the run keeps Gobtn off until it finishes.
  Gobtn->setEnabled(!cacheBuilding_);
  Finding->setVisible(false);
  // The badge shows at most two digits: 150 errors show as 99.
  ErrorCount->setText(errorList_.size() < 100 ? QString::number(errorList_.size()) : QStringLiteral("99"));
  setUpdatesEnabled(true);
}

void TsearchForm::OnCandidateCount(uint64_t generation, int count) {
  if (generation != generation_) return;
  Label7->setText(QString::number(count));
}

void TsearchForm::OnCurrentFile(uint64_t generation, const Tfileinfo& file) {
  if (generation != generation_) return;
  namelab->setText(ToQ(PathForDisplay(file.Path)));
  sizelab->setText(ToQ(FormatFileSize(file.Size)));
}

// The message is kept for the error window and numbered in the pane from 1 by its place in
// errorList_.
void TsearchForm::ReportMessage(const std::u16string& message) {
  errorList_.push_back(message);
  // The path in it shows a name's undecodable bytes as U+FFFD, as the grid does.
  ErrorRich->Lines().Add(IntToU16(static_cast<long long>(errorList_.size())) + u". " + PathForDisplay(message),
                         kErrorColors[errorColorIndex_]);
  // The colour index wraps: after index 9 comes 0.
  errorColorIndex_ = static_cast<uint8_t>((errorColorIndex_ + 1) % kErrorColors.size());
}

// Lines added here are numbered by the pane's line count and are not stored in errorList_, so the
// error window does not list them.
void TsearchForm::AddErrorLine(const QString& text) {
  ErrorRich->Lines().Add(IntToU16(ErrorRich->Lines().Count() + 1) + u". " + FromQ(text),
                         kErrorColors[errorColorIndex_]);
  errorColorIndex_ = static_cast<uint8_t>((errorColorIndex_ + 1) % kErrorColors.size());
}

void TsearchForm::OnDoneCount(uint64_t generation, int done) {
  if (generation != generation_) return;
  // Reports of two workers may arrive out of order: show the current count.
  if (run_) done = std::max(done, run_->DoneCount());
  Label9->setText(QString::number(done));
}

void TsearchForm::TakeRunReports(uint64_t generation) {
  // The timer and the queued finish call both come here; whichever runs first empties the batch,
  // and the other gets an empty one.
  if (generation != generation_ || !observer_) return;
  TUiSearchObserver::TBatch batch = observer_->Take();
  if (batch.CandidateCount >= 0) OnCandidateCount(generation, batch.CandidateCount);
  std::vector<TResultRow> rows;
  for (const auto& report : batch.Reports) {
    // Row numbers continue the grid: with 10 rows already shown, three new rows are numbered 11,
    // 12 and 13. Messages go to the pane during the loop, so they appear before this batch's rows.
    if (report.IsRow)
      rows.push_back(MakeResultRow(report.File, sg1->rowCount() + static_cast<int>(rows.size()) + 1));
    else
      ReportMessage(report.Message);
  }
  if (!rows.empty()) {
    sg1->AppendRows(rows);
    Label5->setText(QString::number(sg1->rowCount()));
  }
  if (batch.Current) OnCurrentFile(generation, *batch.Current);
  if (batch.Done >= 0) OnDoneCount(generation, batch.Done);
  // EndSearchUI comes last, after every report of the final batch has been placed.
  if (batch.Finished) EndSearchUI();
}

void TsearchForm::closeEvent(QCloseEvent* event) {
  // closing_ keeps a second close from saving or waiting again.
  if (!closing_) {
    closing_ = true;
    // A preview still loading is dropped, not waited for: the workers get
    // their grace period after the window has gone.
    Preview->Shutdown();
    config_.CustomExt = FromQ(ext_Edit->text());
    config_.CustomFilename = FromQ(filenameEdit->text());
    // A failed save is reported and the close goes on.
    try {
      config_.SaveConfig();
    } catch (const EConfigError& e) {
      ShowMessage(ToQ(e.Message()));
    }
    if (run_) {
      run_->RequestStop();
      // Wait by serving the event loop, so the run's blocking calls go on.
      QEventLoop loop;
      QTimer poll;
      QElapsedTimer waited;
      waited.start();
      connect(&poll, &QTimer::timeout, &loop, [&] {
        // The loop ends when run_ is reset, which EndSearchUI does once the final reports arrive
        // through this loop, or after 3 seconds.
        if (!run_ || waited.elapsed() >= 3000) loop.quit();
      });
      poll.start(20);
      loop.exec();
      // A run still going after the wait is cut off from the window, so its late reports are
      // dropped.
      if (observer_) observer_->Detach();
    }
  }
  event->accept();
}

// --- Grid operations ----------------------------------------------------------

bool TsearchForm::CurrentRowFile(QString& path) {
  int row = sg1->currentRow();
  // No rows or no current row fail without a message; a missing file shows one.
  if (sg1->rowCount() == 0 || row < 0) return false;
  path = sg1->Cell(row, kColPath);
  if (!IsExistingFile(path)) {
    ShowMessage(QStringLiteral("文件不存在或没有文件被选中！"));
    return false;
  }
  return true;
}

void TsearchForm::OpenActExecute() {
  QString path;
  if (CurrentRowFile(path)) OpenFile(path);
}

void TsearchForm::LocateActExecute() {
  QString path;
  if (CurrentRowFile(path)) LocateFile(path);
}

void TsearchForm::DeleteGridRow(int row) {
  sg1->removeRow(row);
  Label5->setText(QString::number(sg1->rowCount()));
}

void TsearchForm::DelFileActExecute() {
  int row = sg1->currentRow();
  if (sg1->rowCount() == 0 || row < 0) return;
  QString path = sg1->Cell(row, kColPath);
  // The existence check comes before confirmation, so a missing file is reported without asking.
  if (!IsExistingFile(path)) {
    ShowMessage(QStringLiteral("文件不存在或没有文件被选中！"));
    AddErrorLine(QStringLiteral("文件") + ShownPath(path) + QStringLiteral("不存在。"));
    return;
  }
  if (!Confirm(QStringLiteral("删除文件后将不可恢复，你确定要删除吗？"))) return;
  if (RemoveFileAt(path)) {
    DeleteGridRow(row);
  } else {
    QString text = QStringLiteral("文件") + ShownPath(path) + QStringLiteral("删除失败,也许文件正在使用中或者其他原因。");
    ShowMessage(text);
    AddErrorLine(text);
  }
}

void TsearchForm::DelSelectedActExecute() {
  // One confirmation covers all marked rows, and it is asked even when none are marked.
  if (!Confirm(QStringLiteral("删除文件后将不可恢复，你确定要删除吗？"))) return;
  std::vector<int> deleted;
  for (int r = 0; r < sg1->rowCount(); ++r) {
    if (!sg1->IsMarked(r)) continue;
    QString path = sg1->Cell(r, kColPath);
    if (IsExistingFile(path)) {
      if (RemoveFileAt(path)) {
        deleted.push_back(r);
      } else {
        QString text = QStringLiteral("文件") + ShownPath(path) + QStringLiteral("删除失败,也许文件正在使用中或者其他原因。");
        ShowMessage(text);
        AddErrorLine(text);
      }
    } else {
      ShowMessage(QStringLiteral("文件") + ShownPath(path) + QStringLiteral("不存在。"));
      AddErrorLine(QStringLiteral("文件") + ShownPath(path) + QStringLiteral("删除失败,文件不存在。"));
    }
  }
  sg1->setUpdatesEnabled(false);
  // Rows are removed from the highest index down so earlier indices stay valid: with rows 2 and 5
  // deleted, 5 goes first. Rows whose file was missing or could not be deleted stay.
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) sg1->removeRow(*it);
  sg1->setUpdatesEnabled(true);
  Label5->setText(QString::number(sg1->rowCount()));
}

void TsearchForm::RemoveFromListActExecute() {
  sg1->setUpdatesEnabled(false);
  // Backwards, for the same index reason as deletion; no file is touched.
  for (int r = sg1->rowCount() - 1; r >= 0; --r)
    if (sg1->IsMarked(r)) sg1->removeRow(r);
  sg1->setUpdatesEnabled(true);
  Label5->setText(QString::number(sg1->rowCount()));
}

void TsearchForm::SetAllMarks(int how) {
  sg1->setUpdatesEnabled(false);
  for (int r = 0; r < sg1->rowCount(); ++r) {
    QString mark = sg1->Cell(r, kColMark);
    // Marks are the strings True and False: 1 sets all and 0 clears all. Any other value inverts,
    // leaving cells that hold something else unchanged.
    if (how == 1) mark = QStringLiteral("True");
    else if (how == 0) mark = QStringLiteral("False");
    else if (mark == QStringLiteral("True")) mark = QStringLiteral("False");
    else if (mark == QStringLiteral("False")) mark = QStringLiteral("True");
    sg1->SetCell(r, kColMark, mark);
  }
  sg1->setUpdatesEnabled(true);
}

void TsearchForm::CopyFileActExecute() {
  QStringList marked;
  for (int r = 0; r < sg1->rowCount(); ++r)
    if (sg1->IsMarked(r)) marked << sg1->Cell(r, kColPath);
  QStringList copied;
  // copied lists the paths actually placed on the clipboard; fewer than marked means a partial
  // success.
  bool ok = !marked.isEmpty() && CopyFilesToClipboard(marked, copied);
  if (ok && copied.size() == marked.size()) {
    ShowMessage(QStringLiteral("成功！\r\n所选文件已全部复制到剪贴板。"));
  } else if (ok) {
    AddErrorLine(QStringLiteral("复制文件部分成功，列表如下："));
    QString all;
    for (const auto& p : copied) all += ShownPath(p) + QStringLiteral("\r\n");
    AddErrorLine(all);
    ShowMessage(QStringLiteral("半成功！\r\n部分文件复制到剪贴板。"));
  } else {
    AddErrorLine(QStringLiteral("复制文件失败"));
    ShowMessage(QStringLiteral("复制文件失败。"));
  }
}

void TsearchForm::SearchEditButton1Click() {
  if (EditFindFilename->text().isEmpty()) return;
  // The search takes the current row as its starting point.
  int found = FindRowByPathText(sg1->Rows(), sg1->currentRow(), FromQ(EditFindFilename->text()));
  if (found < 0) return;
  sg1->setCurrentCell(found, kColPath);
  sg1->scrollToItem(sg1->item(found, kColPath));
}

void TsearchForm::ShowPreview(int row) {
  // Rows out of range are skipped, and so is any row while a run goes. The preview uses the
  // searched text and flags of the last run or loaded list, not the current box states.
  if (row < 0 || row >= sg1->rowCount() || IsRunning()) return;
  Preview->sg1SelectCell(FromQ(sg1->Cell(row, kColPath)), sg1->Cell(row, kColSize),
                         {searchText_, useRegex_, caseSensitive_});
}

// --- Saved lists --------------------------------------------------------------

void TsearchForm::savelistClick() {
  if (sg1->rowCount() == 0) {
    ShowMessage(QStringLiteral("没有可保存的列表"));
    return;
  }
  // The proposed name comes from the text now in the box.
  QString name = AskSaveListName(ToQ(ProposedListFileName(FromQ(findtxtEdit->currentText()))));
  if (!name.isEmpty()) SaveResultList(name);
}

bool TsearchForm::SaveResultList(const QString& fileName) {
  // The list saves the searched text and regex flag of the run, not the box's current contents.
  std::string bytes = SaveResultListText(searchText_, useRegex_, sg1->Rows());
  QFile file(fileName);
  // A failed open, a short write or a failed flush each report the file's error string and return
  // false.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.flush()) {
    ShowMessage(QStringLiteral("保存列表失败：") + fileName + QStringLiteral("\r\n") + file.errorString());
    return false;
  }
  return true;
}

void TsearchForm::loadlistClick() {
  QString name = AskOpenListName();
  if (!name.isEmpty() && QFileInfo(name).isFile()) {
    // While the rows load, the current-cell handler shows no preview.
    suppressPreview_ = true;
    LoadResultList(name);
    suppressPreview_ = false;
  }
  // The error pane and list are cleared whatever happened, including a cancelled dialog or a
  // failed load.
  ErrorRich->Clear();
  errorList_.clear();
}

bool TsearchForm::LoadResultList(const QString& fileName) {
  std::string bytes;
  std::string error;
  // A list is text: anything near the reading cap is not one.
  ReadStatus st = ReadWholeFile(FromQ(fileName), bytes, 256ull * 1024 * 1024, &error);
  if (st != ReadStatus::Ok) {
    ShowMessage(QStringLiteral("调入列表失败：") + fileName + QStringLiteral("\r\n") +
                (st == ReadStatus::TooLarge ? QStringLiteral("文件过大") : QString::fromStdString(error)));
    return false;
  }
  TSavedList list;
  std::u16string message;
  if (!LoadResultListText(bytes, list, message)) {
    ShowMessage(QStringLiteral("调入列表失败：") + fileName + QStringLiteral("\r\n") + ToQ(message));
    return false;
  }
  // Only the text and the regex flag come from the list; caseSensitive_ keeps its earlier value.
  // Checking ZZCheck also writes the flag to config_ when it changes the box.
  searchText_ = list.SearchText;
  findtxtEdit->setEditText(ToQ(list.SearchText));
  useRegex_ = list.UseRegex;
  ZZCheck->setChecked(list.UseRegex);
  // The loaded words apply to the next file shown, even the one shown now.
  if (Preview) Preview->ClearPreview();
  sg1->ClearRows();
  // Label5 then counts what the grid holds after SetRows.
  sg1->SetRows(list.Rows);
  Label5->setText(QString::number(sg1->rowCount()));
  return true;
}

// --- Error list ---------------------------------------------------------------

void TsearchForm::seeErrorClick() {
  // Created once and reused; it exists even when there is nothing to show.
  if (!errorForm_) errorForm_ = new Terrorform(this);
  if (errorList_.empty()) {
    ShowMessage(QStringLiteral("恭喜你，上次操作全部成功，没有失败记录"));
    return;
  }
  errorForm_->SetMessages(errorList_);
  // Centred on the main window, then shown through ShowErrorForm, modally unless the hook is
  // replaced.
  errorForm_->move(geometry().center() - errorForm_->rect().center());
  ShowErrorForm(*errorForm_);
}

}  // namespace kestrane
