/*
 * A settings dialog with three tabs: search filters, cache file types with the cached path list,
 * and a thread limit. The constructor fills the dialog hooks, builds the widgets, and loads the
 * hidden-file flag, thread count, excluded folders and cache types from the config manager. Each
 * time the dialog is shown, the table is pointed at the cache's current path list, which is
 * decoded only as rows are drawn. The size and date filters stay in the widgets and are read
 * through CaptureFilterOptions. The thread count goes into config_ on each accepted change, and
 * the remaining lists go in through ApplyOptions when OK is pressed.
 */
#include "app/ui/options_window.h"

#include <QAbstractTableModel>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "app/options_rules.h"
#include "app/ui/qt_text.h"
#include "app/ui/qt_translations.h"
#include "platform/drives.h"
#include "platform/file_facts.h"

namespace kestrane {

// The cached paths, decoded only for the rows on screen.
class TCachedPathsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The swap sits between beginResetModel and endResetModel so attached views drop every row they
  // held before. A null list leaves an empty table.
  void SetPaths(std::shared_ptr<const TCompactPathList> paths) {
    beginResetModel();
    paths_ = std::move(paths);
    endResetModel();
  }
  // Returns an empty string when there is no list or the row is out of range.
  // cachefilesGridCellDblClick treats that as nothing selected.
  QString Path(int row) const {
    if (!paths_ || row < 0 || static_cast<size_t>(row) >= paths_->size()) return {};
    return QString::fromStdString(paths_->At(static_cast<size_t>(row)));
  }
  // Qt counts rows as int, so a larger list is capped: 3,000,000,000 paths would show as
  // 2147483647 rows. A valid parent gives 0 so the model stays a flat table.
  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid() || !paths_) return 0;
    return static_cast<int>(std::min<size_t>(paths_->size(), static_cast<size_t>(INT32_MAX)));
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  // Column 0 is a 1-based ordinal, so row 0 shows 1. Column 1 decodes the path on each request, so
  // only rows asked for by the view are decoded.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    if (index.column() == 0) return index.row() + 1;
    return Path(index.row());
  }
  // Only the horizontal header has text; the vertical one returns nothing and is hidden in BuildUi
  // as well.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return {};
    return section == 0 ? QStringLiteral("序号") : QStringLiteral("文件名");
  }

 private:
  std::shared_ptr<const TCompactPathList> paths_;
};

namespace {

// The button is given a parent, so Qt deletes it with that parent.
QToolButton* ToolButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(hint);
  return b;
}

// Item order 0 ">", 1 "<", 2 "><" is what ShowRangeValues and the filter kinds in
// CaptureFilterOptions read as indices. The default, 2, uses both values.
QComboBox* RangeBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("><")});
  box->setCurrentIndex(2);
  box->setFixedWidth(56);
  box->setToolTip(QStringLiteral("选择>或<时仅一个值起作用，选择><则两个值均起作用"));
  return box;
}

// Starts at today's date; only the second edit of each pair passes mondayFirst.
QDateEdit* DateBoxEdit(QWidget* parent, bool mondayFirst) {
  auto* e = new QDateEdit(QDate::currentDate(), parent);
  e->setCalendarPopup(true);
  e->setDisplayFormat(QStringLiteral("yyyy/M/d"));
  if (mondayFirst) e->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
  return e;
}

// Item 0 shows only the first value, item 1 only the second, item 2 both.
void ShowRangeValues(const QComboBox* box, QWidget* first, QWidget* second) {
  // Index 0 (">") hides the second value, index 1 ("<") hides the first, and index 2 shows both.
  int i = box->currentIndex();
  first->setVisible(i != 1);
  second->setVisible(i != 0);
}

// Counts whole days from 1899-12-30, so 1900-01-01 gives 2 and the time of day is always zero.
TDateTime ToDateTime(const QDate& d) { return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(d)); }

}  // namespace

// The hooks are set before anything can call them, and tests may replace them afterwards. cache
// may be null; FormShow and seecachefilesBtnClick both check for that.
TOptionsForm::TOptionsForm(TConfigManager& config, TFileCache* cache, QWidget* parent)
    : QDialog(parent), config_(config), cache_(cache) {
  ShowMessage = [this](const QString& m) { QMessageBox::information(this, windowTitle(), m); };
  AskFolder = [this](const QString& start) { return ChooseFolder(this, start); };
  AskTypes = [this](QString& answer) {
    bool ok = false;
    answer = QInputDialog::getText(this, QStringLiteral("添加类型"),
                                   QStringLiteral("输入文件类型扩展名(如.pas)多个类型用逗号分隔"), QLineEdit::Normal,
                                   QString(), &ok);
    return ok;
  };
  OpenFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  Home = QDir::homePath();
  ProgramPath = QCoreApplication::applicationFilePath();
  Drives = ListDrives();
  BuildUi();

  // What the window shows when it is created.
  NoHideFile_check->setChecked(config_.NotUseHideFile);
  // BuildUi has already connected valueChanged, so a stored value other than the spin box's
  // starting 0 runs EdtMaxThreadCountChange here. That handler checks the value and writes it back
  // to config_.
  EdtMaxThreadCount->setValue(config_.MaxThreadCount);
  SetListItems(pathListbox, config_.GetExcludePathList());
  SetListItems(Typelistbox, config_.GetCacheFileExtList());
}

TOptionsForm::~TOptionsForm() = default;

// Every widget must exist before the connections at the end are made, and before the constructor
// writes the initial values.
void TOptionsForm::BuildUi() {
  setWindowTitle(QStringLiteral("选项"));
  setFixedSize(633, 366);
  auto* root = new QVBoxLayout(this);
  pageTAB = new QTabWidget(this);
  root->addWidget(pageTAB);

  // Filters.
  auto* filterTab = new QWidget;
  pageTAB->addTab(filterTab, QStringLiteral("过滤选项"));
  auto* filterLayout = new QHBoxLayout(filterTab);
  auto* group1 = new QGroupBox(QStringLiteral("搜索文件过滤"), filterTab);
  auto* g1 = new QVBoxLayout(group1);
  auto* ranges = new QGridLayout;
  g1->addLayout(ranges);
  // Each range takes two grid rows: the checkbox across three columns, then the range box and its
  // two value widgets beneath it. rowCount places each new pair below the previous one.
  auto rangeRow = [&](QCheckBox* check, QComboBox* box, QWidget* a, QWidget* b) {
    int row = ranges->rowCount();
    ranges->addWidget(check, row, 0, 1, 3);
    ranges->addWidget(box, row + 1, 0);
    ranges->addWidget(a, row + 1, 1);
    ranges->addWidget(b, row + 1, 2);
  };
  sizeCheck = new QCheckBox(QStringLiteral("文件大小（单位 KB）"), group1);
  sizeBox = RangeBox(group1);
  // Sizes are entered in KB; CaptureFilterOptions multiplies them by 1024.
  sizeedit1 = new QSpinBox(group1);
  sizeedit1->setRange(0, 300000);
  sizeedit1->setValue(10);
  sizeedit2 = new QSpinBox(group1);
  sizeedit2->setRange(0, 3000000);
  sizeedit2->setValue(1000);
  rangeRow(sizeCheck, sizeBox, sizeedit1, sizeedit2);
  DateCheck = new QCheckBox(QStringLiteral("最后修改时间"), group1);
  DateBox = RangeBox(group1);
  DateEdit1 = DateBoxEdit(group1, false);
  DateEdit2 = DateBoxEdit(group1, true);
  rangeRow(DateCheck, DateBox, DateEdit1, DateEdit2);
  createdatecheck = new QCheckBox(QStringLiteral("创建时间"), group1);
  createdateBox = RangeBox(group1);
  createDateEdit1 = DateBoxEdit(group1, false);
  createDateEdit2 = DateBoxEdit(group1, true);
  rangeRow(createdatecheck, createdateBox, createDateEdit1, createDateEdit2);
  NoHideFile_check = new QCheckBox(QStringLiteral("不搜索隐藏文件"), group1);
  g1->addWidget(NoHideFile_check);
  auto* menuRow = new QHBoxLayout;
  outMouseRight = new QPushButton(QStringLiteral("解除右键菜单"), group1);
  intoMouseRight = new QPushButton(QStringLiteral("集成到右键菜单"), group1);
  menuRow->addWidget(outMouseRight);
  menuRow->addWidget(intoMouseRight);
  menuRow->addStretch();
  g1->addLayout(menuRow);
  g1->addStretch();
  filterLayout->addWidget(group1, 4);

  auto* group2 = new QGroupBox(QStringLiteral("不搜索以下目录"), filterTab);
  auto* g2 = new QVBoxLayout(group2);
  auto* tools = new QHBoxLayout;
  addpathbtn = ToolButton(QStringLiteral("+"), QStringLiteral("添加目录"), group2);
  addsystembtn = ToolButton(QStringLiteral("系统"), QStringLiteral("添加常用系统目录"), group2);
  addrecycleBtn = ToolButton(QStringLiteral("回收站"), QStringLiteral("添加回收站"), group2);
  delPathbtn = ToolButton(QStringLiteral("−"), QStringLiteral("删除目录"), group2);
  AllDelBtn = ToolButton(QStringLiteral("清空"), QStringLiteral("全部删除"), group2);
  for (QToolButton* b : {addpathbtn, addsystembtn, addrecycleBtn, delPathbtn, AllDelBtn}) tools->addWidget(b);
  tools->addStretch();
  g2->addLayout(tools);
  pathListbox = new QListWidget(group2);
  pathListbox->setToolTip(QStringLiteral("搜索文件时在此内的目录将被排除，不被搜索"));
  g2->addWidget(pathListbox);
  filterLayout->addWidget(group2, 3);

  // Cache.
  auto* cacheTab = new QWidget;
  pageTAB->addTab(cacheTab, QStringLiteral("缓存选项"));
  auto* cacheLayout = new QHBoxLayout(cacheTab);
  auto* group3 = new QGroupBox(QStringLiteral("缓存文件类型"), cacheTab);
  group3->setToolTip(QStringLiteral("留空则为主界面固定类型"));
  auto* g3 = new QVBoxLayout(group3);
  auto* typeTools = new QHBoxLayout;
  addType = ToolButton(QStringLiteral("添加文件类型"), QStringLiteral("添加文件类型"), group3);
  addMainType = ToolButton(QStringLiteral("添加主界面固定的文件类型"), QStringLiteral("添加主界面固定的文件类型"), group3);
  delType = ToolButton(QStringLiteral("−"), QStringLiteral("删除选中类型"), group3);
  delAllType = ToolButton(QStringLiteral("清空"), QStringLiteral("全部删除"), group3);
  auto* typeButtons = new QVBoxLayout;
  typeButtons->addWidget(addType);
  typeButtons->addWidget(addMainType);
  typeTools->addWidget(delType);
  typeTools->addWidget(delAllType);
  typeTools->addStretch();
  g3->addLayout(typeButtons);
  g3->addLayout(typeTools);
  Typelistbox = new QListWidget(group3);
  Typelistbox->setToolTip(QStringLiteral("留空则默认主界面显示的类型"));
  g3->addWidget(Typelistbox);
  cacheLayout->addWidget(group3, 1);
  auto* group4 = new QGroupBox(QStringLiteral("已缓存的文件列表"), cacheTab);
  auto* g4 = new QVBoxLayout(group4);
  cachefilesGrid = new QTableView(group4);
  // The model is parented to the view, so it is deleted with the view.
  cacheModel_ = new TCachedPathsModel(cachefilesGrid);
  cachefilesGrid->setModel(cacheModel_);
  cachefilesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cachefilesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  cachefilesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  cachefilesGrid->verticalHeader()->hide();
  cachefilesGrid->verticalHeader()->setDefaultSectionSize(22);
  cachefilesGrid->horizontalHeader()->setDefaultSectionSize(370);
  cachefilesGrid->setColumnWidth(0, 40);
  cachefilesGrid->setColumnWidth(1, 370);
  g4->addWidget(cachefilesGrid);
  seecachefilesBtn = new QPushButton(QStringLiteral("用外部程序查看列表"), group4);
  g4->addWidget(seecachefilesBtn);
  cacheLayout->addWidget(group4, 2);

  // Other.
  auto* systemTab = new QWidget;
  pageTAB->addTab(systemTab, QStringLiteral("其他"));
  auto* systemLayout = new QVBoxLayout(systemTab);
  auto* threadRow = new QHBoxLayout;
  threadRow->addWidget(new QLabel(QStringLiteral("最大线程数："), systemTab));
  EdtMaxThreadCount = new QSpinBox(systemTab);
  // Wider than the valid range, so an entry beyond it can be refused with
  // the range message.
  EdtMaxThreadCount->setRange(-999, 999);
  EdtMaxThreadCount->setSingleStep(1);
  threadRow->addWidget(EdtMaxThreadCount);
  threadRow->addWidget(new QLabel(QStringLiteral("(0-64)不要设置太大。0为Cpu最大线程数。"), systemTab));
  threadRow->addStretch();
  systemLayout->addLayout(threadRow);
  systemLayout->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  closeBtn = new QPushButton(QStringLiteral("确定"), this);
  CancelBtn = new QPushButton(QStringLiteral("取消"), this);
  bottom->addWidget(closeBtn);
  bottom->addWidget(CancelBtn);
  root->addLayout(bottom);

  // OK goes through closeBtnClick, which applies the lists. Cancel only rejects, but a thread
  // count already accepted in config_ stays there.
  connect(closeBtn, &QPushButton::clicked, this, [this] { closeBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(sizeBox, &QComboBox::currentIndexChanged, this, [this] { sizeBoxChange(); });
  connect(DateBox, &QComboBox::currentIndexChanged, this, [this] { DateBoxChange(); });
  connect(createdateBox, &QComboBox::currentIndexChanged, this, [this] { createdateBoxChange(); });
  connect(addpathbtn, &QToolButton::clicked, this, [this] { addpathbtnClick(); });
  connect(addsystembtn, &QToolButton::clicked, this, [this] { addsystembtnClick(); });
  connect(addrecycleBtn, &QToolButton::clicked, this, [this] { addrecycleBtnClick(); });
  connect(delPathbtn, &QToolButton::clicked, this, [this] { delPathbtnClick(); });
  connect(AllDelBtn, &QToolButton::clicked, this, [this] { AllDelBtnClick(); });
  connect(addType, &QToolButton::clicked, this, [this] { addTypeClick(); });
  connect(addMainType, &QToolButton::clicked, this, [this] { addMainTypeClick(); });
  connect(delType, &QToolButton::clicked, this, [this] { delTypeClick(); });
  connect(delAllType, &QToolButton::clicked, this, [this] { delAllTypeClick(); });
  connect(cachefilesGrid, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { cachefilesGridCellDblClick(i.row()); });
  connect(seecachefilesBtn, &QPushButton::clicked, this, [this] { seecachefilesBtnClick(); });
  connect(EdtMaxThreadCount, &QSpinBox::valueChanged, this, [this] { EdtMaxThreadCountChange(); });
  connect(intoMouseRight, &QPushButton::clicked, this, [this] { intoMouseRightClick(); });
  connect(outMouseRight, &QPushButton::clicked, this, [this] { outMouseRightClick(); });
}

// The path list is reloaded on every show, so a cache rebuilt while the dialog was closed appears
// when it is opened again.
void TOptionsForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TOptionsForm::FormShow() {
  // With no cache, a null list is passed and the table is empty.
  cacheModel_->SetPaths(cache_ ? cache_->Paths() : nullptr);
}

// Copies the item texts in display order.
std::vector<std::u16string> TOptionsForm::ListItems(const QListWidget* list) const {
  std::vector<std::u16string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(FromQ(list->item(i)->text()));
  return out;
}

// Replaces the whole content of the list widget.
void TOptionsForm::SetListItems(QListWidget* list, const std::vector<std::u16string>& items) {
  list->clear();
  for (const auto& s : items) list->addItem(ToQ(s));
}

// The values are read from the widgets at call time. SkipHiddenFiles comes from config_, not from
// NoHideFile_check, so it shows the stored flag. The cast to int64_t comes before the multiply:
// 3000000 KB × 1024 = 3,072,000,000, which is larger than an int can hold.
TFilterOptions TOptionsForm::CaptureFilterOptions() const {
  TFilterOptions f;
  f.SkipHiddenFiles = config_.NotUseHideFile;
  f.SizeFilterOn = sizeCheck->isChecked();
  f.SizeFilterKind = static_cast<uint8_t>(sizeBox->currentIndex());
  f.MinSizeBytes = static_cast<int64_t>(sizeedit1->value()) * 1024;
  f.MaxSizeBytes = static_cast<int64_t>(sizeedit2->value()) * 1024;
  f.WriteDateFilterOn = DateCheck->isChecked();
  f.WriteDateFilterKind = static_cast<uint8_t>(DateBox->currentIndex());
  f.WriteDateFrom = ToDateTime(DateEdit1->date());
  f.WriteDateTo = ToDateTime(DateEdit2->date());
  f.CreateDateFilterOn = createdatecheck->isChecked();
  f.CreateDateFilterKind = static_cast<uint8_t>(createdateBox->currentIndex());
  f.CreateDateFrom = ToDateTime(createDateEdit1->date());
  f.CreateDateTo = ToDateTime(createDateEdit2->date());
  return f;
}

void TOptionsForm::sizeBoxChange() { ShowRangeValues(sizeBox, sizeedit1, sizeedit2); }
void TOptionsForm::DateBoxChange() { ShowRangeValues(DateBox, DateEdit1, DateEdit2); }
void TOptionsForm::createdateBoxChange() { ShowRangeValues(createdateBox, createDateEdit1, createDateEdit2); }

// The qualified name calls the free rule function, which the member function's own name would
// otherwise hide. The function works on a copy of the items, and the widget receives the path only
// when the function returns true.
void TOptionsForm::AddExcludedFolder(const QString& path) {
  std::vector<std::u16string> items = ListItems(pathListbox);
  if (kestrane::AddExcludedFolder(items, FromQ(path))) pathListbox->addItem(path);
}

void TOptionsForm::addpathbtnClick() {
  // An empty answer (a cancelled dialog) returns early, so the remembered start folder is kept. An
  // accepted folder becomes the start folder for the next request.
  QString folder = AskFolder(lastExcludeFolder_);
  if (folder.isEmpty()) return;
  lastExcludeFolder_ = folder;
  AddExcludedFolder(folder);
}

void TOptionsForm::addsystembtnClick() {
  // Each folder goes through the same rule check as a hand-picked one.
  for (const auto& f : SystemFolders()) AddExcludedFolder(ToQ(f));
}

void TOptionsForm::addrecycleBtnClick() {
  // The trash folders are derived from the drive list taken in the constructor.
  for (const auto& f : TrashFolders(Drives)) AddExcludedFolder(ToQ(f));
}

namespace {

// Does nothing unless the current item is selected. After removal, the item that moved into the
// slot becomes current, or the new last one: with 3 items, deleting row 2 makes row 1 current.
// takeItem hands over ownership, so the item is deleted here.
void DeleteSelected(QListWidget* list) {
  int row = list->currentRow();
  if (list->count() == 0 || row < 0 || !list->currentItem() || !list->currentItem()->isSelected()) return;
  delete list->takeItem(row);
  if (list->count() > 0) list->setCurrentRow(std::min(row, list->count() - 1));
}

}  // namespace

void TOptionsForm::delPathbtnClick() { DeleteSelected(pathListbox); }
void TOptionsForm::AllDelBtnClick() { pathListbox->clear(); }
void TOptionsForm::delTypeClick() { DeleteSelected(Typelistbox); }
void TOptionsForm::delAllTypeClick() { Typelistbox->clear(); }

void TOptionsForm::addTypeClick() {
  QString answer;
  // A cancelled or empty answer changes nothing.
  if (!AskTypes(answer) || answer.isEmpty()) return;
  std::vector<std::u16string> items = ListItems(Typelistbox);
  size_t before = items.size();
  AddTypes(items, ParseTypeAnswer(FromQ(answer)));
  // Only entries past the old size, the ones AddTypes appended to the copy, are added to the
  // widget.
  for (size_t i = before; i < items.size(); ++i) Typelistbox->addItem(ToQ(items[i]));
}

void TOptionsForm::addMainTypeClick() {
  std::vector<std::u16string> items = ListItems(Typelistbox);
  size_t before = items.size();
  AddMainTypes(items);
  // Same pattern as addTypeClick: only the newly appended main-window types reach the widget.
  for (size_t i = before; i < items.size(); ++i) Typelistbox->addItem(ToQ(items[i]));
}

void TOptionsForm::cachefilesGridCellDblClick(int row) {
  // An empty path covers a row out of range as well as a missing cache list.
  QString path = cacheModel_->Path(row);
  if (!path.isEmpty() && FileExists(FromQ(path))) {
    OpenFile(path);
    return;
  }
  ShowMessage(QStringLiteral("文件不存在或没有文件被选中！"));
}

void TOptionsForm::seecachefilesBtnClick() {
  if (!cache_) return;
  std::u16string path, failure;
  // SaveForViewing fills either the path to open or the failure text to show.
  if (cache_->SaveForViewing(path, failure)) OpenFile(ToQ(path));
  else ShowMessage(ToQ(failure));
}

void TOptionsForm::EdtMaxThreadCountChange() {
  int n = 0;
  // A refused value stays in the box with focus returned to it, while config_ keeps its previous
  // thread count. An accepted n is stored as uint8_t.
  if (!ThreadCountInRange(EdtMaxThreadCount->value(), n)) {
    ShowMessage(ToQ(kThreadCountRangeMessage));
    EdtMaxThreadCount->setFocus();
    return;
  }
  config_.MaxThreadCount = static_cast<uint8_t>(n);
}

void TOptionsForm::intoMouseRightClick() {
  std::u16string message;
  // The message is shown whatever the outcome; the install step is given the home folder and this
  // program's path.
  InstallContextMenu(FromQ(Home), FromQ(ProgramPath), message);
  ShowMessage(ToQ(message));
}

void TOptionsForm::outMouseRightClick() {
  std::u16string message;
  RemoveContextMenu(FromQ(Home), message);
  ShowMessage(ToQ(message));
}

void TOptionsForm::closeBtnClick() {
  // An empty type list is first filled with the main-window types, so ApplyOptions gets those
  // types instead of an empty list.
  if (Typelistbox->count() == 0) addMainTypeClick();
  std::vector<std::u16string> types = ListItems(Typelistbox);
  std::u16string error;
  if (!ApplyOptions(config_, NoHideFile_check->isChecked(), ListItems(pathListbox), types, cache_, error))
    ShowMessage(ToQ(error));
  // The dialog is accepted even after ApplyOptions fails; the error message is shown first.
  accept();
}

}  // namespace kestrane
