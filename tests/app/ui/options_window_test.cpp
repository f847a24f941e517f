// The options window driven through its controls: the "确定" rules for the
// cache types, the type and folder tools, the thread-count range and the
// context-menu entry written into a temporary home.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QDateEdit>
#include <QtTest>
#include <filesystem>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "app/options_rules.h"
#include "app/ui/options_window.h"
#include "app/ui/qt_text.h"
#include "platform/text.h"

using namespace kestrane;

namespace {

// Collects each row's text in order, so a whole list can be compared with one QStringList.
QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

}  // namespace

// Qt Test calls init before and cleanup after every slot, so each test starts with a fresh
// temporary directory, in-memory configuration, loaded cache and form.
class OptionsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    cacheFile_ = FromQ(dir_->path() + "/CacheFiles.lst");
    config_ = TConfigManager::InMemory();
    // The tests below rely on exactly these two stored types, with ".DOC" in upper case.
    config_->GetCacheFileExtList() = {u".DOC", u".pdf"};
    config_->GetExcludePathList() = {u"/old"};
    config_->MaxThreadCount = 4;
    TFileCache::TOptions opt;
    opt.CacheFile = cacheFile_;
    opt.ListDrives = [] { return std::vector<std::u16string>{u"/"}; };
    cache_ = std::make_unique<TFileCache>(opt);
    std::u16string failure, message, hint;
    // Writes a cache of two paths that do not exist, so the grid has rows while a double click
    // finds no file behind them.
    QVERIFY(SaveFileCache(std::vector<std::u16string>{u"/gone/a.doc", u"/gone/b.pdf"}, cacheFile_, failure));
    cache_->LoadAtStartup(message, hint);
    QVERIFY(cache_->IsReady());
    // The form reads the configuration and the cache when it is built, so both must be ready
    // before this line.
    form_ = std::make_unique<TOptionsForm>(*config_, cache_.get());
    // Messages are collected instead of shown, so a test can compare their texts.
    form_->ShowMessage = [this](const QString& m) { messages_ << m; };
    // Home lies in the temporary directory, so the context-menu files are written and removed
    // there.
    form_->Home = dir_->path() + "/home";
    // Cleared after construction, so only messages the test itself causes are compared.
    messages_.clear();
  }
  void cleanup() {
    // The form goes first, then the cache it points to, then the directory that holds the cache
    // file.
    form_.reset();
    cache_.reset();
    dir_.reset();
  }

  void showsTheSettingsAndTheCachedPaths() {
    QCOMPARE(Items(form_->pathListbox), QStringList{"/old"});
    QCOMPARE(Items(form_->Typelistbox), (QStringList{".DOC", ".pdf"}));
    QCOMPARE(form_->EdtMaxThreadCount->value(), 4);
    form_->show();
    auto* model = form_->cachefilesGrid->model();
    QCOMPARE(model->rowCount(), 2);
    // Column 0 numbers the rows from 1, so the second row shows 2.
    QCOMPARE(model->data(model->index(1, 0)).toInt(), 2);
    QCOMPARE(model->data(model->index(1, 1)).toString(), QString("/gone/b.pdf"));
    // Row 0 names "/gone/a.doc", which does not exist.
    form_->cachefilesGridCellDblClick(0);
    QCOMPARE(messages_, QStringList{"文件不存在或没有文件被选中！"});
  }

  void sameTypesInAnotherOrderKeepTheCache() {
    form_->Typelistbox->clear();
    // ".pdf" and ".doc" equal the stored types once case and order are ignored, so the cache stays
    // and the stored list keeps its old spelling.
    form_->Typelistbox->addItems({".pdf", ".doc"});
    form_->closeBtn->click();
    QCOMPARE(form_->result(), int(QDialog::Accepted));
    QVERIFY(cache_->IsReady());
    QVERIFY(std::filesystem::exists(U16ToUtf8(cacheFile_)));
    QCOMPARE(config_->GetCacheFileExtList(), (std::vector<std::u16string>{u".DOC", u".pdf"}));
  }

  void changedTypesDeleteTheCache() {
    form_->Typelistbox->clear();
    // Two ".doc" entries and no ".pdf" no longer equal the stored set, so the cache file is
    // deleted. The list is stored as entered, duplicate included.
    form_->Typelistbox->addItems({".doc", ".doc"});
    form_->closeBtn->click();
    QVERIFY(!cache_->IsReady());
    QVERIFY(!std::filesystem::exists(U16ToUtf8(cacheFile_)));
    QCOMPARE(config_->GetCacheFileExtList(), (std::vector<std::u16string>{u".doc", u".doc"}));
  }

  void anEmptyTypeListStoresTheBuiltInTypes() {
    form_->delAllType->click();
    form_->NoHideFile_check->setChecked(false);
    form_->pathListbox->clear();
    form_->closeBtn->click();
    // A type list left empty is replaced by 12 built-in types, both in the configuration and in
    // the list box.
    QCOMPARE(config_->GetCacheFileExtList().size(), size_t(12));
    QCOMPARE(form_->Typelistbox->count(), 12);
    QVERIFY(!config_->NotUseHideFile);
    QVERIFY(config_->GetExcludePathList().empty());
  }

  void cancelWritesNothing() {
    form_->delAllType->click();
    form_->AllDelBtn->click();
    // Cancel discards the removals of all types and folders, so the configuration and the cache
    // stay as they were.
    form_->CancelBtn->click();
    QCOMPARE(form_->result(), int(QDialog::Rejected));
    QCOMPARE(config_->GetCacheFileExtList().size(), size_t(2));
    QCOMPARE(config_->GetExcludePathList().size(), size_t(1));
    QVERIFY(cache_->IsReady());
  }

  void addingTypes() {
    // Each comma-separated answer gains a leading dot: "log, ini" adds ".log" and ".ini".
    QString answer = "log, ini";
    form_->AskTypes = [&](QString& a) {
      a = answer;
      return true;
    };
    form_->addType->click();
    QCOMPARE(Items(form_->Typelistbox), (QStringList{".DOC", ".pdf", ".log", ".ini"}));
    // ".LOG" equals the ".log" already listed once case is ignored, so the count stays 4.
    answer = ".LOG";
    form_->addType->click();
    QCOMPARE(form_->Typelistbox->count(), 4);
    form_->addMainType->click();
    QCOMPARE(form_->Typelistbox->count(), 14);  // .doc and .pdf were there
    form_->Typelistbox->setCurrentRow(13);
    // Deleting the last row, 13, moves the selection to the new last row, 12.
    form_->delType->click();
    QCOMPARE(form_->Typelistbox->count(), 13);
    QCOMPARE(form_->Typelistbox->currentRow(), 12);
  }

  void excludedFolders() {
    form_->AskFolder = [](const QString&) { return QString("/old"); };
    // Adding "/old" again leaves one entry, while "/Old" is added as a second one, so folder paths
    // are compared with case.
    form_->addpathbtn->click();
    QCOMPARE(form_->pathListbox->count(), 1);
    form_->AskFolder = [](const QString&) { return QString("/Old"); };
    form_->addpathbtn->click();
    QCOMPARE(Items(form_->pathListbox), (QStringList{"/old", "/Old"}));
    form_->addsystembtn->click();
    QVERIFY(Items(form_->pathListbox).contains("/proc"));
    int before = form_->pathListbox->count();
    // A second click on the system folders adds nothing, since every one is already listed.
    form_->addsystembtn->click();
    QCOMPARE(form_->pathListbox->count(), before);
    QDir().mkpath(dir_->path() + "/drive/.Trash");
    // Only a drive holding a ".Trash" folder adds an entry; "nodrive" has none.
    form_->Drives = {FromQ(dir_->path() + "/drive"), FromQ(dir_->path() + "/nodrive")};
    form_->addrecycleBtn->click();
    QVERIFY(Items(form_->pathListbox).contains(dir_->path() + "/drive/.Trash"));
    QVERIFY(!Items(form_->pathListbox).contains(dir_->path() + "/nodrive/.Trash"));
  }

  void threadCountRange() {
    // 65 lies outside 0–64: a message is shown and the stored count stays 4. 0 is accepted with no
    // further message.
    form_->EdtMaxThreadCount->setValue(65);
    QCOMPARE(messages_, QStringList{"设置超出范围（0——64）"});
    QCOMPARE(int(config_->MaxThreadCount), 4);
    form_->EdtMaxThreadCount->setValue(0);
    QCOMPARE(int(config_->MaxThreadCount), 0);
    QCOMPARE(messages_.size(), 1);
  }

  void rangeBoxesShowTheirValues() {
    form_->show();
    // Index 0 shows only the first edit, 1 only the second, and 2 both.
    form_->sizeBox->setCurrentIndex(0);
    QVERIFY(form_->sizeedit1->isVisible() && !form_->sizeedit2->isVisible());
    form_->sizeBox->setCurrentIndex(1);
    QVERIFY(!form_->sizeedit1->isVisible() && form_->sizeedit2->isVisible());
    form_->sizeBox->setCurrentIndex(2);
    QVERIFY(form_->sizeedit1->isVisible() && form_->sizeedit2->isVisible());
    form_->sizeCheck->setChecked(true);
    form_->sizeedit1->setValue(20);
    TFilterOptions f = form_->CaptureFilterOptions();
    QVERIFY(f.SizeFilterOn);
    // The edit is in kilobytes: 20 becomes 20 * 1024 = 20480 bytes. The kind is 2 because index 2
    // is still selected from the steps above.
    QCOMPARE(f.MinSizeBytes, int64_t(20 * 1024));
    QCOMPARE(int(f.SizeFilterKind), 2);
  }

  void contextMenuEntry() {
    form_->ProgramPath = "/opt/kestrane/kestrane";
    // Adding writes every file ContextMenuFiles lists under Home, and removing deletes each of
    // them again.
    form_->intoMouseRight->click();
    QCOMPARE(messages_.last(), QString("添加到右键菜单成功。"));
    for (const auto& f : ContextMenuFiles(FromQ(form_->Home))) QVERIFY(std::filesystem::exists(U16ToUtf8(f)));
    form_->outMouseRight->click();
    QCOMPARE(messages_.last(), QString("解除成功。"));
    for (const auto& f : ContextMenuFiles(FromQ(form_->Home))) QVERIFY(!std::filesystem::exists(U16ToUtf8(f)));
  }

 private:
  // dir_ owns the temporary directory that holds both the cache file and Home.
  std::unique_ptr<QTemporaryDir> dir_;
  std::u16string cacheFile_;
  std::unique_ptr<TConfigManager> config_;
  std::unique_ptr<TFileCache> cache_;
  std::unique_ptr<TOptionsForm> form_;
  QStringList messages_;
};

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(OptionsWindowTest)
#include "options_window_test.moc"
