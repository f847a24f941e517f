// Drives the main window as a person would: inputs, Go, the grid, sorting,
// saved lists and the error list.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include "qt_temp_dir.h"
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "app/result_list.h"
#include "app/ui/error_window.h"
#include "app/ui/main_window.h"
#include "app/ui/options_window.h"
#include "app/ui/preview_controller.h"
#include "app/ui/qt_text.h"
#include "app/ui/qt_translations.h"
#include "app/ui/result_grid.h"
#include "app/ui/shell_ops.h"
#include "app/ui/rich_memo.h"
#include "platform/file_facts.h"
#include "platform/locale_profile.h"

using namespace kestrane;

namespace {

// Creates the parent folders first so that nested paths such as sub/c.txt work. The bytes are
// written in binary mode, so they land on disk exactly as given.
void WriteFile(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads one column's cell texts in display order, so the result reflects any sorting.
QStringList Column(const TResultGrid* grid, int column) {
  QStringList out;
  for (int r = 0; r < grid->rowCount(); ++r) out << grid->Cell(r, column);
  return out;
}

}  // namespace

// init and cleanup give each slot a fresh temporary folder, an in-memory config and a new window.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Set once for every test, so the expected messages are the Chinese texts.
  void initTestCase() { SetCurrentLocaleProfile(ZhCnProfile()); }

  // Fixture: a.txt and sub/c.txt contain "hello"; b.txt does not; sub/d.log contains it but .log
  // is not enabled; empty.txt is zero bytes and yields a hint line. c.txt is 2048 + 13 = 2061
  // bytes.
  void init() {
    dir_ = std::make_unique<kestrane::test::QtTempDir>();
    root_ = dir_->path();
    WriteFile(root_ + "/a.txt", "hello world\n");
    WriteFile(root_ + "/b.txt", "nothing here\n");
    WriteFile(root_ + "/sub/c.txt", std::string(2048, 'x') + " hello again\n");
    WriteFile(root_ + "/sub/d.log", "hello log\n");
    WriteFile(root_ + "/empty.txt", "");
    // Starts in plain-text mode that walks the folder, with no regex and no cache.
    config_ = TConfigManager::InMemory();
    config_->SetFileTypeEnabled(u".txt", true);
    config_->UseRegex = false;
    config_->UseCache = false;
    // The cache folder sits outside the searched tree so the cache file is never a search
    // candidate. MakeCache needs it to exist first.
    cacheDir_ = std::make_unique<kestrane::test::QtTempDir>();
    form_ = std::make_unique<TsearchForm>(*config_, root_, MakeCache());
    // Hooks replace dialogs and the desktop. Messages are collected, every confirmation answers
    // yes, and opened paths are recorded.
    form_->ShowMessage = [this](const QString& m) { messages_ << m; };
    form_->Confirm = [](const QString&) { return true; };
    form_->OpenFile = [this](const QString& p) { opened_ << p; };
    messages_.clear();
    opened_.clear();
    form_->show();
    // Waiting for exposure lets the header's geometry settle before column widths are checked.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // The window goes before the config it refers to, and both go before the folders are removed.
  void cleanup() {
    form_.reset();
    config_.reset();
    cacheDir_.reset();
    dir_.reset();
  }

  void startsWithTheArgumentAsPath() {
    QCOMPARE(form_->pathedit->text(), root_);
    // The path column takes the grid's extra width.
    QHeaderView* header = form_->sg1->horizontalHeader();
    // A header as long as the viewport shows the last section stretching to fill the grid.
    QCOMPARE(header->length(), form_->sg1->viewport()->width());
    QVERIFY(form_->sg1->columnWidth(kColPath) > 250);
    // Enabling ".txt" in init is expected to check box 11 and leave box 0 unchecked.
    QVERIFY(form_->typeBoxes[11]->isChecked());
    QVERIFY(!form_->typeBoxes[0]->isChecked());
    QCOMPARE(form_->windowTitle(), QStringLiteral("Kestrane3.0"));
    QVERIFY(form_->optionBtn->isEnabled());
    QCOMPARE(form_->CreateFilesBtn->toolTip(), QStringLiteral("文件列表缓存未准备好"));
    // The tooltip is refreshed when the pointer enters the button, and then it names the cache
    // file instead of the list.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form_->CreateFilesBtn, &enter);
    QCOMPARE(form_->CreateFilesBtn->toolTip(), QStringLiteral("缓存文件未准备好"));
  }

  void cacheBuildThenCacheModeSearch() {
    QVERIFY(config_->GetCacheFileExtList().empty());
    // Checking the box writes UseCache to the config at once.
    form_->UsecacheCheck->setChecked(true);
    QVERIFY(config_->UseCache);
    form_->preciseRadio->setChecked(true);
    form_->CreateFilesBtn->click();
    // The build starts synchronously on click, and while it runs every start button is disabled.
    QVERIFY(form_->CacheBuilding());
    QVERIFY(!form_->CreateFilesBtn->isEnabled());
    QVERIFY(!form_->Gobtn->isEnabled());
    QVERIFY(!form_->Go1click->isEnabled());
    QVERIFY(!form_->Panel4->isHidden());
    QCOMPARE(form_->Label10->text(), QStringLiteral("正在建立文件缓存，请稍候……"));
    QTRY_VERIFY_WITH_TIMEOUT(!form_->CacheBuilding(), 20000);
    QVERIFY(form_->FileCache().IsReady());
    QVERIFY(form_->CreateFilesBtn->isEnabled() && form_->Gobtn->isEnabled());
    QVERIFY(form_->Panel4->isHidden());
    QCOMPARE(form_->Label17->text(), "正在扫描 " + root_ + " 盘");
    QCOMPARE(form_->namelab->text(), QStringLiteral("扫描完毕"));
    // a.txt, b.txt, empty.txt, sub/c.txt: the 12 built-in types, stored in the settings.
    QCOMPARE(form_->CreateFilesBtn->toolTip(), "文件缓存已经更新\r\n" + root_ + "盘文件总数：4");
    QCOMPARE(config_->GetCacheFileExtList().size(), size_t{12});
    QVERIFY(QFileInfo::exists(cacheDir_->path() + "/CacheFiles.lst"));
    QVERIFY(messages_.isEmpty());

    // A file made after the build is not in the cache, so a cache-mode run misses it.
    WriteFile(root_ + "/late.txt", "hello late\n");
    Search("hello");
    QStringList paths = Column(form_->sg1, kColPath);
    paths.sort();
    QCOMPARE(paths, (QStringList{root_ + "/a.txt", root_ + "/sub/c.txt"}));
    // Label7 shows the 4 candidates taken from the cache.
    QCOMPARE(form_->Label7->text(), QStringLiteral("4"));
    form_->UsecacheCheck->setChecked(false);
    Search("hello");
    // Walking again finds late.txt as well, giving 3 rows.
    QCOMPARE(form_->sg1->rowCount(), 3);

    // The next start restores the list from the file.
    TsearchForm again(*config_, root_, MakeCache());
    QCOMPARE(again.CreateFilesBtn->toolTip(), "文件列表缓存已恢复\r\n" + root_ + "盘:4");
    QVERIFY(again.FileCache().IsReady());
  }

  void cacheModeBeforeABuildWalksAndBuilds() {
    form_->UsecacheCheck->setChecked(true);
    // Only ".log" is stored as a cache type, so the build started by Go holds just sub/d.log.
    config_->GetCacheFileExtList() = {u".log"};
    Type("hello");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    // The build's report comes last.
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning() && form_->CreateFilesBtn->toolTip().startsWith("文件缓存已经更新"),
                             20000);
    // The run itself walked the tree and found a.txt and sub/c.txt.
    QCOMPARE(form_->sg1->rowCount(), 2);  // walked: the cache was not ready
    QVERIFY(form_->FileCache().IsReady() && !form_->CacheBuilding());
    QVERIFY(form_->Gobtn->isEnabled());
    QCOMPARE(form_->CreateFilesBtn->toolTip(), "文件缓存已经更新\r\n" + root_ + "盘文件总数：1");
    // Now the cache serves the run: only the cached .log file is a candidate.
    form_->typeBoxes[12]->setChecked(true);
    config_->CustomExt = u"log";
    Search("hello");
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/sub/d.log"});
  }

  void closingDuringABuild() {
    // 300 extra files keep the build running while the window closes.
    for (int i = 0; i < 300; ++i) WriteFile(root_ + QString("/many/f%1.txt").arg(i), "x");
    QTest::mouseClick(form_->CreateFilesBtn, Qt::LeftButton);
    form_->close();
    form_.reset();  // waits for the build, whose later reports go nowhere
    // Gives any queued report from the build a chance to arrive after the window is gone.
    QTest::qWait(200);
  }

  void cacheThatCannotBeSavedStaysInMemory() {
    // With FastOrSure false, the window shows the precise method as selected.
    config_->FastOrSure = false;
    TFileCache::TOptions opt;
    // The "missing" folder does not exist, so saving the list fails while the in-memory list
    // survives.
    opt.CacheFile = FromQ(cacheDir_->path() + "/missing/CacheFiles.lst");
    QString drive = root_;
    opt.ListDrives = [drive] { return std::vector<std::u16string>{FromQ(drive)}; };
    opt.SkipFolders = [] { return std::vector<std::u16string>{}; };
    TsearchForm form(*config_, root_, std::make_shared<TFileCache>(opt));
    QVERIFY(form.preciseRadio->isChecked());  // the saved method is shown
    QStringList shown;
    form.ShowMessage = [&](const QString& m) { shown << m; };
    form.CreateFilesBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.CacheBuilding(), 20000);
    QCOMPARE(shown, QStringList{QStringLiteral("写文件列表缓存文件错误，列表未保存")});
    QVERIFY(form.FileCache().IsReady());
    QCOMPARE(form.FileCache().Count(), size_t{4});
    QCOMPARE(form.namelab->text(), QStringLiteral("扫描完毕"));
  }

  void damagedCacheFileAtStartup() {
    // These 12 bytes are not a cache file the loader can read. The load is asynchronous, hence the
    // QTRY wait for the message.
    WriteFile(cacheDir_->path() + "/CacheFiles.lst", std::string("\xff\xff\xff\x7f" "not zlib", 12));
    QStringList shown;
    TsearchForm form(*config_, root_, MakeCache());
    form.ShowMessage = [&](const QString& m) { shown << m; };
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(shown[0].startsWith(QStringLiteral("调入文件缓存失败。\n")));
    QCOMPARE(form.CreateFilesBtn->toolTip(), QStringLiteral("文件列表缓存未准备好"));
    QVERIFY(!form.FileCache().IsReady());
  }

  void optionsButtonShowsTheOneOptionsWindow() {
    // The options window exists from construction, before the button is ever clicked.
    QPointer<TOptionsForm> made = form_->OptionsForm;
    QVERIFY(made);
    bool wasModal = false;
    // The modal dialog blocks the click, so this zero timer runs inside its event loop, notes
    // whether it is modal and cancels it.
    QTimer::singleShot(0, this, [&] {
      wasModal = QApplication::activeModalWidget() == made.data();
      if (made) made->CancelBtn->click();
    });
    QTest::mouseClick(form_->optionBtn, Qt::LeftButton);
    QVERIFY(wasModal);
    QCOMPARE(made->windowTitle(), QStringLiteral("选项"));
    TOptionsForm* shown = nullptr;
    // With the ShowOptionsForm hook set, the button hands over the same instance instead of
    // showing it.
    form_->ShowOptionsForm = [&](TOptionsForm& f) { shown = &f; };
    form_->optionBtnClick();
    QCOMPARE(shown, made.data());
  }

  void optionsFiltersApplyToARun() {
    TOptionsForm& options = *form_->OptionsForm;
    // Index 0 is ">" with a bound of 1, which only c.txt passes. Label7 then counts a single
    // candidate.
    options.sizeCheck->setChecked(true);
    options.sizeBox->setCurrentIndex(0);  // ">"
    options.sizeedit1->setValue(1);
    Search("hello");
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/sub/c.txt"});
    QCOMPARE(form_->Label7->text(), QStringLiteral("1"));
    // Index 1 is "<" with the same bound, which only a.txt passes; empty.txt has no hit.
    options.sizeBox->setCurrentIndex(1);  // "<"
    options.sizeedit2->setValue(1);
    Search("hello");
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/a.txt"});
    options.sizeCheck->setChecked(false);
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 2);
  }

  void searchFillsTheGridAndTheErrorList() {
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 2);
    QStringList paths = Column(form_->sg1, kColPath);
    paths.sort();
    QCOMPARE(paths, (QStringList{root_ + "/a.txt", root_ + "/sub/c.txt"}));
    // Label5 shows the 2 hits; Label7 and Label9 both show 4.
    QCOMPARE(form_->Label5->text(), QStringLiteral("2"));
    QCOMPARE(form_->Label7->text(), QStringLiteral("4"));
    QCOMPARE(form_->Label9->text(), QStringLiteral("4"));
    int c = Column(form_->sg1, kColPath).indexOf(root_ + "/sub/c.txt");
    // 2061 bytes / 1024 = 2.0127, shown as "2.01KB".
    QCOMPARE(form_->sg1->Cell(c, kColSize), QStringLiteral("2.01KB"));
    QCOMPARE(form_->sg1->Cell(c, kColMark), QStringLiteral("False"));
    QVERIFY(form_->sg1->Cell(c, kColWriteTime).contains('/'));
    QCOMPARE(form_->ErrorList().size(), size_t{1});
    // Error entries are "kind|message|path"; the zero-byte file gives a hint, not a failure.
    QCOMPARE(ToQ(form_->ErrorList()[0]), "提示|文件大小为0字节|" + root_ + "/empty.txt");
    QCOMPARE(form_->ErrorCount->text(), QStringLiteral("1"));
    QCOMPARE(form_->ErrorRich->Lines().Count(), 1);
    // The pane prefixes each line with its number, here "1. ".
    QVERIFY(ToQ(form_->ErrorRich->Lines().GetLineString(0)).startsWith("1. 提示|"));
    QCOMPARE(form_->Gobtn->text(), QStringLiteral("开始"));
    QVERIFY(form_->firstRowPanel->isEnabled());
    // The custom type adds .log files.
    form_->typeBoxes[12]->setChecked(true);
    form_->ext_Edit->setText("log");
    // Tab moves the focus out of the edit, and CustomExt is also set directly for the run.
    QTest::keyClick(form_->ext_Edit, Qt::Key_Tab);
    config_->CustomExt = u"log";
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 3);
  }

  void errorLinesNumberPerRunAndColoursContinue() {
    // Two zero-byte files give two pane lines in different colours.
    WriteFile(root_ + "/empty2.txt", "");
    Search("hello");
    const TColorStringList& lines = form_->ErrorRich->Lines();
    QCOMPARE(lines.Count(), 2);
    TAlphaColor first = lines.GetLineColor(0), second = lines.GetLineColor(1);
    QVERIFY(first != second);
    // A new run renumbers from 1, so the pane holds only its own 2 lines.
    Search("hello");
    QCOMPARE(lines.Count(), 2);
    QVERIFY(ToQ(lines.GetLineString(0)).startsWith("1. "));
    // The colour goes on from where the last run stopped.
    QVERIFY(lines.GetLineColor(0) != first);
    QCOMPARE(form_->ErrorCount->text(), QStringLiteral("2"));
    // AddErrorLine continues the pane's numbering at 3 but leaves ErrorList at 2.
    form_->AddErrorLine("note");
    QCOMPARE(ToQ(lines.GetLineString(2)), QStringLiteral("3. note"));
    QCOMPARE(form_->ErrorList().size(), size_t{2});
  }

  void inputChecksShowTheirMessages() {
    // Spaces alone count as no text. messages_.value returns an empty string when a message is
    // missing, so the compare fails instead of crashing.
    Type("   ");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QCOMPARE(messages_.value(0), QStringLiteral("没有输入要查找的文本！"));
    form_->ZZCheck->setChecked(true);
    Type("(unclosed");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QCOMPARE(messages_.value(1), QStringLiteral("正则表达式输入错误！请检查"));
    form_->ZZCheck->setChecked(false);
    // A path list ending in ';' is rejected with the folder-missing message.
    form_->pathedit->setText(root_ + ";");
    Type("hello");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QCOMPARE(messages_.value(2), QStringLiteral("目录不存在！\r\n"));
    form_->pathedit->setText(root_);
    // The file-name field is trimmed even when its '|' rejects the run.
    form_->filenameEdit->setText("  a|b ");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QCOMPARE(messages_.value(3), QStringLiteral("文件名中不能包含“ \\:\"<>| ”等字符"));
    QCOMPARE(form_->filenameEdit->text(), QStringLiteral("a|b"));
    QVERIFY(!form_->IsRunning());
  }

  void fullWidthCommasAndHistories() {
    // The full-width comma becomes ",", splitting two terms. a.txt, which has "hello" but not
    // "again", is still listed, so any one term is enough.
    Search("hello，again");
    QCOMPARE(form_->findtxtEdit->currentText(), QStringLiteral("hello,again"));
    QCOMPARE(form_->sg1->rowCount(), 2);
    // The history keeps one entry regardless of case, and the box shows the latest spelling.
    Search("HELLO,again");
    // Stored once in the history and listed once in the box (case ignored).
    QCOMPARE(config_->GetFindHistoryCount(), 1);
    QCOMPARE(form_->findtxtEdit->count(), 1);
    QCOMPARE(form_->findtxtEdit->currentText(), QStringLiteral("HELLO,again"));
    QCOMPARE(config_->DefPath, FromQ(root_));
    // Typing the start of a remembered text searches for what was typed.
    Search("hell");
    QCOMPARE(form_->findtxtEdit->currentText(), QStringLiteral("hell"));
  }

  void regexSearchAndEnterIsSingleThreaded() {
    form_->ZZCheck->setChecked(true);
    // Only "hello world" has spaces followed by 'w' after "hello"; c.txt has "hello again".
    Type("hel+o\\s+w");
    // Keys reach the box (the focus widget), which hands them to its edit.
    QTest::keyClick(form_->findtxtEdit, Qt::Key_Return);
    QVERIFY(form_->IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning(), 20000);
    // Enter starts a single-threaded run even though the multi-thread box is checked.
    QCOMPARE(form_->LastThreadCount(), 1);
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/a.txt"});
    QCOMPARE(form_->findtxtEdit->itemText(0), QStringLiteral("hel+o\\s+w"));
    // The keypad's Enter, typed into the edit itself, does the same.
    form_->ZZCheck->setChecked(false);
    Type("nothing");
    QTest::keyClick(form_->findtxtEdit->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(form_->IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning(), 20000);
    // "nothing" occurs only in b.txt.
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/b.txt"});
    QCOMPARE(form_->findtxtEdit->itemText(0), QStringLiteral("nothing"));
    QCOMPARE(form_->LastThreadCount(), 1);
    // The Go button follows the multi-thread box.
    form_->usethreadcheck->setChecked(false);
    Search("hello");
    QCOMPARE(form_->LastThreadCount(), 1);
    QVERIFY(!config_->UseMultiThread);
    form_->usethreadcheck->setChecked(true);
    config_->MaxThreadCount = 3;
    Search("hello");
    QCOMPARE(form_->LastThreadCount(), 3);
  }

  void closeSavesTheSettings() {
    // This test uses a real file-backed config inside the temporary folder.
    QString ini = root_ + "/settings.ini";
    {
      TConfigManager config(FromQ(ini));
      TsearchForm form(config, root_);
      form.ShowMessage = [](const QString&) {};
      form.findtxtEdit->setEditText("remember me");
      form.up_lower->setChecked(true);
      form.ext_Edit->setText("log,md");
      // Go1clickExecute starts a run directly, without a button click.
      form.Go1clickExecute();
      QTRY_VERIFY_WITH_TIMEOUT(!form.IsRunning(), 20000);
      // Closing inside the scope ends the window before the config; a new config then reads back
      // what was saved.
      form.close();
    }
    TConfigManager again(FromQ(ini));
    QCOMPARE(ToQ(again.FindText), QStringLiteral("remember me"));
    QVERIFY(again.UpperOrLower);
    QCOMPARE(ToQ(again.CustomExt), QStringLiteral("log,md"));
    QCOMPARE(again.IndexOfPathHistory(FromQ(root_)), 0);
    // An empty path argument makes the window take the path from the saved history.
    TsearchForm form(again, QString());
    QCOMPARE(form.pathedit->text(), root_);
    QCOMPARE(form.findtxtEdit->itemText(0), QStringLiteral("remember me"));
  }

  void headerClicksSortAndAlternate() {
    // Adds five more files of 105, 805, 1505, 2205 and 2905 bytes, giving 7 rows with a.txt and
    // sub/c.txt.
    for (int i = 0; i < 5; ++i) WriteFile(root_ + QString("/s%1.txt").arg(i), std::string(100 + 700 * i, 'h') + "hello");
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 7);
    auto* header = form_->sg1->horizontalHeader();
    auto click = [&](int column) {
      // Clicks 5 px inside the section at mid-height, so the click always lands on the intended
      // header.
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(kColPath);
    QStringList asc = Column(form_->sg1, kColPath);
    QStringList sorted = asc;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(asc, sorted);
    // A second click on the same column reverses the order.
    click(kColPath);
    QStringList desc = Column(form_->sg1, kColPath);
    std::reverse(desc.begin(), desc.end());
    QCOMPARE(desc, asc);
    click(kColSize);
    // SortSizeValue turns size texts back into numbers, so the order is checked numerically rather
    // than as text.
    QVERIFY(form_->sg1->SortAscending());
    QStringList sizes = Column(form_->sg1, kColSize);
    for (int r = 1; r < sizes.size(); ++r)
      QVERIFY(SortSizeValue(FromQ(sizes[r - 1])) <= SortSizeValue(FromQ(sizes[r])));
    // Row numbers stay with their rows.
    QStringList paths = Column(form_->sg1, kColPath);
    QStringList ids = Column(form_->sg1, kColId);
    // Sorting by Id restores 1..n, and the row with Id 1 still carries its own path.
    click(kColId);
    for (int r = 0; r < form_->sg1->rowCount(); ++r)
      QCOMPARE(form_->sg1->Cell(r, kColId), QString::number(r + 1));
    QCOMPARE(form_->sg1->Cell(0, kColPath), paths[ids.indexOf("1")]);
  }

  void saveAndLoadTheListBack() {
    // The comma in a file name exercises quoting in the saved list.
    WriteFile(root_ + "/with,comma.txt", "hello comma");
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 3);
    std::vector<TResultRow> before = form_->sg1->Rows();
    QString proposed;
    QString listFile = root_ + "/saved.TXT";
    form_->AskSaveListName = [&](const QString& p) {
      proposed = p;
      return listFile;
    };
    QTest::mouseClick(form_->savelist, Qt::LeftButton);
    // The proposed name is built from the search text, with a ".TXT" extension.
    QCOMPARE(proposed, QStringLiteral("包含hello的文件列表.TXT"));
    QVERIFY(QFileInfo(listFile).size() > 0);

    form_->findtxtEdit->setEditText("other");
    form_->ZZCheck->setChecked(true);
    // Changing the text and the regex box shows that loading restores both from the list.
    form_->sg1->ClearRows();
    form_->AskOpenListName = [&] { return listFile; };
    QTest::mouseClick(form_->loadlist, Qt::LeftButton);
    QCOMPARE(form_->sg1->rowCount(), 3);
    QCOMPARE(form_->findtxtEdit->currentText(), QStringLiteral("hello"));
    QVERIFY(!form_->ZZCheck->isChecked());
    // Loading clears the error list and the pane.
    QVERIFY(form_->ErrorList().empty());
    QCOMPARE(form_->ErrorRich->Lines().Count(), 0);
    // Columns from kColPath onward must match exactly; Id and Mark are not compared.
    for (int r = 0; r < 3; ++r)
      for (int c = kColPath; c < kResultColumnCount; ++c)
        QCOMPARE(form_->sg1->Row(r)[c], before[r][c]);

    // The listed files are searched again, whatever the path says.
    form_->onlylist->setChecked(true);
    form_->pathedit->setText("/nonexistent");
    WriteFile(root_ + "/a.txt", "changed\n");
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 2);
    QVERIFY(!Column(form_->sg1, kColPath).contains(root_ + "/a.txt"));

    // A damaged list keeps the grid and says why.
    WriteFile(root_ + "/bad.TXT", "SEARCHTEXT=x\r\n");
    listFile = root_ + "/bad.TXT";
    QTest::mouseClick(form_->loadlist, Qt::LeftButton);
    QCOMPARE(form_->sg1->rowCount(), 2);
    QVERIFY(messages_.last().startsWith(QStringLiteral("调入列表失败")));

    form_->sg1->ClearRows();
    messages_.clear();
    QTest::mouseClick(form_->savelist, Qt::LeftButton);
    // With an empty grid, save refuses and only shows a message.
    QCOMPARE(messages_.value(0), QStringLiteral("没有可保存的列表"));
  }

  void namesThatAreNotUtf8AreListedShownAndOpened() {
    // A Latin-1 name: the byte E9 is not UTF-8.
    const std::string native = root_.toStdString() + "/caf\xE9.txt";
    std::ofstream(native, std::ios::binary) << "hello caf\xC3\xA9\n";
    // FromNativePath gives the internal form that keeps the original bytes; the grid shows a
    // U+FFFD version instead.
    const QString real = ToQ(FromNativePath(native));
    const std::string emptyNative = root_.toStdString() + "/vide\xE9.txt";  // a message line names it
    // A zero-byte file with a non-UTF-8 name, so its message line must carry the name too.
    std::ofstream(emptyNative, std::ios::binary).flush();
    Search("hello");
    // Two entries, empty.txt and the new file, in either order.
    QCOMPARE(form_->ErrorList().size(), size_t{2});
    const QString emptyReal = ToQ(FromNativePath(emptyNative));
    QVERIFY(ToQ(form_->ErrorList()[1]).endsWith(emptyReal) || ToQ(form_->ErrorList()[0]).endsWith(emptyReal));
    bool paneShowsIt = false;
    for (int i = 0; i < form_->ErrorRich->Lines().Count(); ++i)
      paneShowsIt |= ToQ(form_->ErrorRich->Lines().GetLineString(i)).endsWith(root_ + QStringLiteral("/vide\uFFFD.txt"));
    QVERIFY(paneShowsIt);
    // A standalone error window: double-clicking the row shown with U+FFFD must open the internal
    // path.
    Terrorform errors;
    errors.SetMessages(form_->ErrorList());
    QString openedFromErrors;
    errors.OpenFile = [&](const QString& p) { openedFromErrors = p; };
    for (int r = 0; r < errors.Grid()->rowCount(); ++r) {
      if (errors.Grid()->item(r, 2)->text() != root_ + QStringLiteral("/vide\uFFFD.txt")) continue;
      errors.sgCellDblClick(r);
    }
    QCOMPARE(openedFromErrors, emptyReal);
    // The third row is the café file.
    QCOMPARE(form_->sg1->rowCount(), 3);
    const int row = Column(form_->sg1, kColPath).indexOf(real);
    QVERIFY(row >= 0);
    // Shown with U+FFFD, kept whole for every operation.
    QCOMPARE(form_->sg1->item(row, kColPath)->text(), root_ + QStringLiteral("/caf\uFFFD.txt"));
    form_->sg1->setCurrentCell(row, kColPath);
    // Making the row current previews the exact file, with one hit in the count grid.
    QCOMPARE(ToQ(form_->Preview->PreviewFile()), real);
    QCOMPARE(form_->Preview->countGrid->rowCount(), 1);
    QCOMPARE(form_->namelab->text(), root_ + QStringLiteral("/caf\uFFFD.txt"));
    form_->OpenActExecute();
    QCOMPARE(opened_, QStringList{real});
    // The desktop is handed the name's own bytes.
    QCOMPARE(LocalFileUrl(real).toEncoded(), "file://" + QUrl::toPercentEncoding(root_, "/") + "/caf%E9.txt");
    // Through a saved list and back.
    const QString listFile = root_ + "/saved.TXT";
    QVERIFY(form_->SaveResultList(listFile));
    form_->sg1->ClearRows();
    QVERIFY(form_->LoadResultList(listFile));
    QVERIFY(Column(form_->sg1, kColPath).contains(real));
    const int loaded = Column(form_->sg1, kColPath).indexOf(real);
    // Deleting removes that very file.
    form_->sg1->setCurrentCell(loaded, kColPath);
    // The delete acts on the internal path, so the file with the native name is removed.
    form_->DelFileActExecute();
    QCOMPARE(form_->sg1->rowCount(), 2);
    QVERIFY(!std::filesystem::exists(native));
  }

  void errorWindowListsTheMessages() {
    messages_.clear();
    QTest::mouseClick(form_->SeeError, Qt::LeftButton);
    // With no recorded errors the button shows a message instead of the window.
    QCOMPARE(messages_.value(0), QStringLiteral("恭喜你，上次操作全部成功，没有失败记录"));
    // '|' in a name is also the separator in error entries, so the window must keep the path
    // whole.
    WriteFile(root_ + "/pipe|name.txt", "");
    Search("hello");
    QCOMPARE(form_->ErrorList().size(), size_t{2});
    QStringList shown;
    // The hook inspects the error window instead of showing it.
    form_->ShowErrorForm = [&](Terrorform& f) {
      QTableWidget* sg = f.Grid();
      QCOMPARE(f.windowTitle(), QStringLiteral("错误记录"));
      QCOMPARE(sg->columnCount(), 4);
      QCOMPARE(sg->horizontalHeaderItem(2)->text(), QStringLiteral("失败的文件（双击打开）"));
      for (int r = 0; r < sg->rowCount(); ++r)
        shown << sg->item(r, 0)->text() + "/" + sg->item(r, 1)->text() + "/" + sg->item(r, 2)->text() + "/" +
                     sg->item(r, 3)->text();
      QString opened;
      f.OpenFile = [&](const QString& p) { opened = p; };
      // The double-click on the pipe file's row must pass its full path, '|' included.
      int pipeRow = shown.indexOf(QRegularExpression(".*pipe.*"));
      f.sgCellDblClick(pipeRow);
      QCOMPARE(opened, root_ + "/pipe|name.txt");
      // The kind column shows its texts and its header whole.
      f.SetMessages({u"错误。|读取失败|/x.doc"});
      QVERIFY(sg->columnWidth(1) > QFontMetrics(sg->font()).horizontalAdvance(QStringLiteral("错误。")) + 6);
      QVERIFY(sg->columnWidth(1) >= sg->horizontalHeader()->sectionSizeHint(1));
    };
    // Clearing the pane keeps the list behind the error window.
    for (QAction* a : form_->ErrorRichPopup->actions())
      if (a->text() == QStringLiteral("清空")) a->trigger();
    QCOMPARE(form_->ErrorRich->Lines().Count(), 0);
    QTest::mouseClick(form_->SeeError, Qt::LeftButton);
    // Clearing the pane left ErrorList intact, so the window still lists 2 rows. Each row reads
    // id/kind/path/message, and the id is 1 or 2 because the order is not fixed.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.contains("1/提示/" + root_ + "/empty.txt/文件大小为0字节") ||
            shown.contains("2/提示/" + root_ + "/empty.txt/文件大小为0字节"));
  }

  void gridOperations() {
    // Two more files follow the first run, so the second run finds a.txt, m0, m1 and sub/c.
    Search("hello");
    for (int i = 0; i < 2; ++i) WriteFile(root_ + QString("/m%1.txt").arg(i), "hello");
    Search("hello");
    QCOMPARE(form_->sg1->rowCount(), 4);
    form_->sg1->HeaderClick(kColPath);  // a.txt, m0, m1, sub/c
    QCOMPARE(form_->sg1->Cell(1, kColPath), root_ + "/m0.txt");
    // Mark rows 1 and 3 and remove them from the list only.
    form_->sg1->item(0, kColMark)->setCheckState(Qt::Checked);
    form_->sg1->item(2, kColMark)->setCheckState(Qt::Checked);
    QCOMPARE(form_->sg1->Cell(0, kColMark), QStringLiteral("True"));
    form_->RemoveFromListAct->trigger();
    QCOMPARE(Column(form_->sg1, kColPath), (QStringList{root_ + "/m0.txt", root_ + "/sub/c.txt"}));
    QVERIFY(QFileInfo::exists(root_ + "/a.txt"));
    // Inverting marks both remaining rows; cancelling clears both.
    form_->InvertSelectAct->trigger();
    QCOMPARE(Column(form_->sg1, kColMark), (QStringList{"True", "True"}));
    form_->CancelSeleteAct->trigger();
    QCOMPARE(Column(form_->sg1, kColMark), (QStringList{"False", "False"}));
    // Copy with no mark (Ctrl+C in the grid), then with a mark whose file
    // went away meanwhile.
    form_->sg1->setFocus();
    // With nothing marked, the copy fails with a message and a pane line.
    QTest::keySequence(form_->sg1, QKeySequence::Copy);
    QCOMPARE(messages_.last(), QStringLiteral("复制文件失败。"));
    QVERIFY(ToQ(form_->ErrorRich->Lines().GetLineString(form_->ErrorRich->Lines().Count() - 1))
                .endsWith(QStringLiteral("复制文件失败")));
    // Select all marks both rows, and removing m0.txt then makes the copy only partly succeed. The
    // second-to-last pane line heads the list of copied files.
    form_->SelectAllRowAct->trigger();
    QFile::remove(root_ + "/m0.txt");
    form_->CopyFileAct->trigger();
    QCOMPARE(messages_.last(), QStringLiteral("半成功！\r\n部分文件复制到剪贴板。"));
    QVERIFY(ToQ(form_->ErrorRich->Lines().GetLineString(form_->ErrorRich->Lines().Count() - 2))
                .endsWith(QStringLiteral("复制文件部分成功，列表如下：")));
    // Delete the marked rows: the missing file stays marked, the other goes.
    form_->DelSelectedAct->trigger();
    QCOMPARE(Column(form_->sg1, kColPath), QStringList{root_ + "/m0.txt"});
    QVERIFY(!QFileInfo::exists(root_ + "/sub/c.txt"));
    QVERIFY(messages_.last().endsWith(QStringLiteral("不存在。")));
    // Find a row by text and open it.
    Search("hello");
    form_->EditFindFilename->setText("m1");
    QTest::keyClick(form_->EditFindFilename, Qt::Key_Return);
    QCOMPARE(form_->sg1->Cell(form_->sg1->currentRow(), kColPath), root_ + "/m1.txt");
    form_->OpenAct->trigger();
    QCOMPARE(opened_, QStringList{root_ + "/m1.txt"});
    // DelFileAct deletes the current row's file and drops its row.
    form_->DelFileAct->trigger();
    QVERIFY(!QFileInfo::exists(root_ + "/m1.txt"));
    QVERIFY(!Column(form_->sg1, kColPath).contains(root_ + "/m1.txt"));
  }

  void openAndLocateWithoutADesktopHandlerSaySo() {
    // The offscreen platform has no desktop services, like a bare X server.
    TsearchForm bare(*config_, root_, MakeCache());
    QStringList said;
    bare.ShowMessage = [&](const QString& m) { said << m; };
    bare.OpenFile(root_ + "/a.txt");
    QCOMPARE(said, QStringList{"无法打开文件，系统中没有与它关联的程序：\r\n" + root_ + "/a.txt"});
    bare.LocateFile(root_ + "/a.txt");
    QCOMPARE(said.value(1), "无法定位文件，系统中没有可用的文件管理器：\r\n" + root_ + "/a.txt");
  }

  void qtDialogsSpeakChinese() {
    // The translations are installed into the running application, so they affect every dialog
    // that follows.
    QVERIFY(InstallQtChineseTranslations(*qApp));
    QMessageBox box(QMessageBox::Question, "Kestrane3.0", "?", QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // These labels are looked up by the object names used in Qt's non-native dialog.
    auto* lookIn = dialog.findChild<QLabel*>("lookInLabel");
    auto* fileName = dialog.findChild<QLabel*>("fileNameLabel");
    QVERIFY(lookIn && fileName);
    QCOMPARE(lookIn->text(), QStringLiteral("查找范围："));
    QCOMPARE(fileName->text(), QStringLiteral("文件名称(&N)："));
    // The dialog's list names the types of files and folders in Chinese.
    QCOMPARE(QLocale().language(), QLocale::Chinese);
    QFileSystemModel model;
    const QModelIndex folder = model.setRootPath(root_);
    // The root holds a.txt, b.txt, empty.txt and sub; the model fills in asynchronously.
    QTRY_COMPARE(model.rowCount(folder), 4);
    auto typeOf = [&](const QString& name) { return model.index(root_ + "/" + name, 2).data().toString(); };
    QCOMPARE(typeOf("sub"), QStringLiteral("文件夹"));
    QCOMPARE(typeOf("a.txt"), QStringLiteral("纯文本文档"));
    // Sizes and dates too, whatever the system's own locale says.
    QFileDialog listing;
    listing.setOption(QFileDialog::DontUseNativeDialog);
    // UseChineseFileList makes the listing format sizes and dates with a Chinese locale.
    UseChineseFileList(listing);
    listing.setDirectory(root_);
    auto* proxy = listing.proxyModel();
    QVERIFY(proxy != nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    QVERIFY(files != nullptr);
    const QModelIndex a = files->index(root_ + "/a.txt");
    // The model fetches file details asynchronously, so the test waits for a non-zero size.
    QTRY_VERIFY(files->size(a) > 0);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    auto shown = [&](int column) { return proxy->mapFromSource(a.siblingAtColumn(column)).data().toString(); };
    QCOMPARE(shown(1), chinese.formattedDataSize(files->size(a)));
    QCOMPARE(shown(3), chinese.toString(files->lastModified(a), QLocale::ShortFormat));
    // A folder's size column passes through the proxy unchanged.
    QCOMPARE(proxy->mapFromSource(files->index(root_ + "/sub", 1)).data().toString(),
             files->index(root_ + "/sub", 1).data().toString());
  }

  void undoAndRedoInTheSearchBox() {
    Type("abc");
    // Undo takes back the keystrokes typed after "abc", so the text is no longer "abcdef".
    QTest::keyClicks(form_->findtxtEdit->lineEdit(), "def");
    form_->UndoActExecute();
    QVERIFY(form_->findtxtEdit->currentText() != QStringLiteral("abcdef"));
    // Opening the popup refreshes the enabled state of Redo.
    form_->Popup_FindEditPopup();
    QVERIFY(form_->RedoAct->isEnabled());
    form_->RedoActExecute();
    QCOMPARE(form_->findtxtEdit->currentText(), QStringLiteral("abcdef"));
    // Redo restores all six characters and leaves the cursor at the end.
    QCOMPARE(form_->findtxtEdit->lineEdit()->cursorPosition(), 6);
  }

  void pathPopupAndHistories() {
    // Two runs add two history entries, both listed in the popup.
    Search("hello");
    form_->findtxtEdit->setEditText("second");
    Search("second");
    form_->findPopupPopup();
    QCOMPARE(form_->findbox->count(), 2);
    // After the double-click, one entry remains in the history and in the box.
    form_->findboxDblClick(0);
    QCOMPARE(config_->GetFindHistoryCount(), 1);
    QCOMPARE(form_->findtxtEdit->count(), 1);
    form_->BtnFindhistoryClearClick();
    QCOMPARE(config_->GetFindHistoryCount(), 0);

    auto items = form_->pathbox->findItems(root_, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    // The drop-down button opens the list; closing it takes the selection.
    QTest::mouseClick(form_->DropDownEditButton1, Qt::LeftButton);
    QVERIFY(form_->pathPopup->isVisible());
    form_->pathbox->clearSelection();
    items.front()->setSelected(true);
    QTest::mouseClick(form_->selectBtn, Qt::LeftButton);
    QVERIFY(!form_->pathPopup->isVisible());
    QCOMPARE(form_->pathedit->text(), root_);
    form_->pathbox->clearSelection();
    // Closing with nothing selected empties the path edit.
    form_->pathPopupClosePopup();
    QCOMPARE(form_->pathedit->text(), QString());
    items.front()->setSelected(true);
    form_->PathBoxToEdit();
    QCOMPARE(form_->pathedit->text(), root_);
    // deleteBtn removes the selected path from the box and from the config's history.
    form_->deleteBtnClick();
    QVERIFY(form_->pathbox->findItems(root_, Qt::MatchExactly).isEmpty());
    QCOMPARE(config_->IndexOfPathHistory(FromQ(root_)), -1);
  }

  void rowClickedDuringARunPreviewsAfterIt() {
    // The first rows a run shows are made current at once, while it still runs.
    bool clickedWhileRunning = false;
    QMetaObject::Connection first;
    // The connection disconnects itself on the first insert, so only the first batch of rows
    // triggers it.
    first = connect(form_->sg1->model(), &QAbstractItemModel::rowsInserted, this, [&] {
      disconnect(first);
      clickedWhileRunning = form_->IsRunning();
      form_->sg1->setCurrentCell(0, kColPath);
    });
    Search("hello");
    QVERIFY(clickedWhileRunning);
    QCOMPARE(form_->sg1->currentRow(), 0);
    // A row made current during the run is not previewed.
    QVERIFY(form_->Preview->PreviewFile().empty());
    // A click on that same row after the run shows it.
    const QRect cell = form_->sg1->visualItemRect(form_->sg1->item(0, kColPath));
    // A click on the same row after the run does show it.
    QTest::mouseClick(form_->sg1->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(ToQ(form_->Preview->PreviewFile()), form_->sg1->Cell(0, kColPath));
    QCOMPARE(form_->Preview->countGrid->rowCount(), 1);
  }

  // Clicks and arrow keys on other rows while files load on the worker: the
  // row the grid highlights and makes current is always the file shown.
  void theGridHighlightsTheRowShownAfterChangesDuringALoad() {
    for (int i = 0; i < 6; ++i) WriteFile(root_ + QString("/more%1.txt").arg(i), "hello more\n");
    Search("hello");
    TResultGrid* grid = form_->sg1;
    QVERIFY(grid->rowCount() >= 8);
    TPreviewController* preview = form_->Preview;
    // A threshold of 0 bytes sends every file read to the worker.
    preview->ReadOnWorkerFromBytes = 0;
    // Row 1's read ends only when it is cancelled.
    const std::u16string stuck = FromQ(grid->Cell(1, kColPath));
    // The stub blocks on row 1 until its read is cancelled; every other path is read normally.
    preview->GetText = [stuck](const std::u16string& p, std::u16string& t, std::u16string& m,
                               const CancelToken& c) {
      if (p != stuck) return GetFileText(p, t, m, c);
      while (!c.IsCancelled()) QThread::msleep(1);
      return TextStatus::Cancelled;
    };
    auto click = [grid](int row) {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, kColPath)).center());
    };
    auto selectedRows = [grid] {
      QList<int> rows;
      for (const QModelIndex& i : grid->selectionModel()->selectedRows()) rows << i.row();
      return rows;
    };
    bool clickedDuringTheLoad = false;
    // Queued before click(1), this timer fires while row 1's read is stuck and clicks row 2. That
    // cancels the stuck load.
    QTimer::singleShot(0, this, [&] {
      clickedDuringTheLoad = preview->IsLoading();
      click(2);
    });
    click(1);
    QTRY_VERIFY(clickedDuringTheLoad);
    QTRY_VERIFY(!preview->IsLoading());
    QCOMPARE(ToQ(preview->PreviewFile()), grid->Cell(2, kColPath));
    QCOMPARE(grid->currentRow(), 2);
    // Only row 2 stays selected, matching the shown file and namelab.
    QCOMPARE(selectedRows(), QList<int>{2});
    QCOMPARE(form_->namelab->text(), grid->item(2, kColPath)->text());

    // Arrow keys posted one after another, each row read on the worker.
    for (int i = 0; i < 5; ++i) {
      // Posted rather than sent, the keys are handled one at a time from the event loop while
      // reads run; 2 + 5 = row 7.
      QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
      QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
    }
    QTRY_COMPARE(grid->currentRow(), 7);
    QTRY_VERIFY(!preview->IsLoading());
    // Every worker must have finished, cancelled or not.
    QTRY_COMPARE(preview->WorkersRunning(), 0);
    QCOMPARE(ToQ(preview->PreviewFile()), grid->Cell(7, kColPath));
    QCOMPARE(selectedRows(), QList<int>{7});
    QCOMPARE(preview->Label18->text(), QString("0/1"));
  }

  // 开始 during a preview load: the load is cancelled, and the run's busy
  // indicator shows for the whole run.
  void startDuringAPreviewLoadKeepsTheBusyIndicator() {
    Search("hello");
    TResultGrid* grid = form_->sg1;
    TPreviewController* preview = form_->Preview;
    preview->ReadOnWorkerFromBytes = 0;
    const std::u16string stuck = FromQ(grid->Cell(0, kColPath));
    preview->GetText = [stuck](const std::u16string& p, std::u16string& t, std::u16string& m,
                               const CancelToken& c) {
      if (p != stuck) return GetFileText(p, t, m, c);
      while (!c.IsCancelled()) QThread::msleep(1);
      return TextStatus::Cancelled;
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, kColPath)).center());
    // The click starts the stuck load on row 0, and the busy indicator shows.
    QVERIFY(preview->IsLoading());
    QVERIFY(!form_->Finding->isHidden());
    // Go cancels the load at once but keeps the indicator for the run.
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QVERIFY(form_->IsRunning());
    QVERIFY(!preview->IsLoading());
    QVERIFY(!form_->Finding->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning(), 20000);
    // The indicator hides only when the run ends.
    QVERIFY(form_->Finding->isHidden());
    QTRY_COMPARE(preview->WorkersRunning(), 0);
  }

  void stopAndCloseDuringARun() {
    // 400 files of 20005 bytes on a single thread keep the run going long enough to stop it.
    for (int i = 0; i < 400; ++i) WriteFile(root_ + QString("/many/f%1.txt").arg(i), std::string(20000, 'a') + "hello");
    form_->usethreadcheck->setChecked(false);
    Type("hello");
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QVERIFY(form_->IsRunning());
    QCOMPARE(form_->Gobtn->text(), QStringLiteral("停止"));
    // While running, the same button stops the run and is relabelled.
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);  // Stop
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning(), 20000);
    QCOMPARE(form_->namelab->text(), QStringLiteral("搜索完毕"));
    QCOMPARE(form_->Gobtn->text(), QStringLiteral("开始"));

    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QVERIFY(form_->IsRunning());
    QElapsedTimer t;
    t.start();
    form_->close();
    // Closing mid-run must return in under 5 s.
    QVERIFY(t.elapsed() < 5000);
    form_.reset();  // no call may reach the destroyed window
    QTest::qWait(300);
  }

 private:
  // Focuses and clears the search edit before typing.
  void Type(const QString& text) {
    form_->findtxtEdit->lineEdit()->setFocus();
    form_->findtxtEdit->lineEdit()->clear();
    // Key events carry Latin-1 only, so any other text is inserted directly.
    bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Key events carry Latin-1 only; other text is typed as an input method would.
    if (latin1) QTest::keyClicks(form_->findtxtEdit->lineEdit(), text);
    else form_->findtxtEdit->lineEdit()->insert(text);
  }

  // The cache file sits in cacheDir_, root_ is the only drive, and no folders are skipped.
  std::shared_ptr<TFileCache> MakeCache() {
    TFileCache::TOptions opt;
    opt.CacheFile = FromQ(cacheDir_->path() + "/CacheFiles.lst");
    QString drive = root_;
    opt.ListDrives = [drive] { return std::vector<std::u16string>{FromQ(drive)}; };
    opt.SkipFolders = [] { return std::vector<std::u16string>{}; };
    return std::make_shared<TFileCache>(opt);
  }

  void Search(const QString& text) {
    Type(text);
    QTest::mouseClick(form_->Gobtn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->IsRunning(), 20000);
    // Each run must end with the finished status text in namelab.
    QCOMPARE(form_->namelab->text(), QStringLiteral("搜索完毕"));
  }

  std::unique_ptr<kestrane::test::QtTempDir> dir_;
  std::unique_ptr<kestrane::test::QtTempDir> cacheDir_;
  QString root_;
  std::unique_ptr<TConfigManager> config_;
  // Declared after config_, so it is destroyed first even without cleanup.
  std::unique_ptr<TsearchForm> form_;
  QStringList messages_;
  QStringList opened_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
