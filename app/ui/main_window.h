// The program's main window: the search inputs, Go/Stop, the result grid
// with its file operations and saved lists, the preview and the error pane.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/enumeration.h"
#include "app/file_types.h"
#include "app/search_run.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QWidget;

namespace kestrane {

class TConfigManager;
class TFileCache;
class THelpForm;
class TOptionsForm;
class TUiCacheObserver;
struct TCacheBuildReport;
class TResultGrid;
class TRichMemo;
class Terrorform;
class TPreviewController;
class TUiSearchObserver;

class TsearchForm : public QMainWindow {
  Q_OBJECT

 public:
  // argument: the first command-line argument (a search path), or empty.
  TsearchForm(TConfigManager& config, const QString& argument, QWidget* parent = nullptr);
  // cache: the file-list cache to use (tests point one at their own folders).
  TsearchForm(TConfigManager& config, const QString& argument, std::shared_ptr<TFileCache> cache,
              QWidget* parent = nullptr);
  ~TsearchForm() override;

  // Dialog hooks; tests replace them.
  std::function<void(const QString&)> ShowMessage;
  std::function<bool(const QString&)> Confirm;
  std::function<QString(const QString& proposed)> AskSaveListName;
  std::function<QString()> AskOpenListName;
  std::function<QString()> AskFolder;
  std::function<void(const QString&)> OpenFile;
  std::function<void(const QString&)> LocateFile;
  // Shows the error window modally; tests may replace it.
  std::function<void(Terrorform&)> ShowErrorForm;
  // Shows the options window modally; tests may replace it.
  std::function<void(TOptionsForm&)> ShowOptionsForm;

  // Controls (named as the handlers refer to them).
  std::array<QCheckBox*, kDocumentTypes.size() + 1> typeBoxes{};  // cb1doc .. cb51txt, cb52custom
  QLineEdit* ext_Edit = nullptr;
  QLineEdit* pathedit = nullptr;
  QToolButton* DropDownEditButton1 = nullptr;
  QCheckBox* ChildDirCheck = nullptr;
  QToolButton* selectdir = nullptr;
  QLineEdit* filenameEdit = nullptr;
  QCheckBox* UsecacheCheck = nullptr;
  QToolButton* CreateFilesBtn = nullptr;
  QRadioButton* FastRadio = nullptr;
  QRadioButton* preciseRadio = nullptr;
  QCheckBox* onlylist = nullptr;
  QCheckBox* up_lower = nullptr;
  QCheckBox* ZZCheck = nullptr;
  QCheckBox* usethreadcheck = nullptr;
  QComboBox* findtxtEdit = nullptr;
  QPushButton* Gobtn = nullptr;
  QPushButton* optionBtn = nullptr;
  QComboBox* styleBox = nullptr;
  QPushButton* savelist = nullptr;
  QPushButton* loadlist = nullptr;
  QPushButton* SeeError = nullptr;
  QLabel* ErrorCount = nullptr;
  TResultGrid* sg1 = nullptr;
  QLineEdit* EditFindFilename = nullptr;
  QToolButton* SearchEditButton1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // regular-expression help
  QPointer<TOptionsForm> OptionsForm;    // made at start-up, kept until the end
  QFrame* Panel4 = nullptr;              // shown while the file-list cache is built
  QLabel* Label10 = nullptr;
  QLabel* Label17 = nullptr;             // the drive being scanned
  QPointer<THelpForm> HelpForm;          // made on first use
  TRichMemo* PreviewRich = nullptr;
  TRichMemo* ErrorRich = nullptr;
  TPreviewController* Preview = nullptr;  // the preview pane beside the grid
  QLabel* Label5 = nullptr;  // found
  QLabel* Label7 = nullptr;  // candidates
  QLabel* Label9 = nullptr;  // searched
  QLabel* namelab = nullptr;
  QLabel* sizelab = nullptr;
  QLabel* timeLabel = nullptr;
  QProgressBar* Finding = nullptr;
  QWidget* firstRowPanel = nullptr;  // inputs disabled during a run
  QWidget* filterLayout = nullptr;
  QFrame* pathPopup = nullptr;
  QListWidget* pathbox = nullptr;
  QPushButton* deleteBtn = nullptr;
  QPushButton* selectBtn = nullptr;
  QFrame* findPopup = nullptr;
  QListWidget* findbox = nullptr;
  QPushButton* BtnFindhistoryClear = nullptr;
  QPushButton* BtnFindhistoryDel = nullptr;
  QMenu* Popup_FindEdit = nullptr;
  QMenu* Popup_Grid = nullptr;
  QMenu* ErrorRichPopup = nullptr;
  QAction* Go1click = nullptr;
  QAction* Go2click = nullptr;
  QAction* UndoAct = nullptr;
  QAction* RedoAct = nullptr;
  QAction *CutAct = nullptr, *CopyAct = nullptr, *PasteAct = nullptr, *PasteAndFindAct = nullptr,
          *SelAllAct = nullptr, *ClearAct = nullptr, *EditHistoryAct = nullptr;
  QAction *OpenAct = nullptr, *LocateAct = nullptr, *DelFileAct = nullptr, *DelSelectedAct = nullptr,
          *RemoveFromListAct = nullptr, *SelectAllRowAct = nullptr, *CancelSeleteAct = nullptr,
          *InvertSelectAct = nullptr, *CopyFileAct = nullptr;

  // State.
  bool IsRunning() const { return static_cast<bool>(run_); }
  const std::vector<std::u16string>& ErrorList() const { return errorList_; }
  const std::u16string& SearchText() const { return searchText_; }
  bool UseRegex() const { return useRegex_; }
  bool CaseSensitive() const { return caseSensitive_; }
  int LastThreadCount() const { return lastThreadCount_; }
  const std::vector<std::u16string>& RedoStack() const { return redoStack_; }
  TFileCache& FileCache() const { return *cache_; }
  bool CacheBuilding() const { return cacheBuilding_; }

  // Handlers.
  void goRun(int workerCount);
  void Go1clickExecute();
  void Go2clickExecute();
  void RequestStop();
  void cb1docChange(int index);
  void usethreadcheckChange();
  void selectdirClick();
  void DropDownEditButton1Click();
  void PathBoxToEdit();
  void pathPopupClosePopup();
  void deleteBtnClick();
  void findPopupPopup();
  void findboxDblClick(int row);
  void BtnFindhistoryDelClick();
  void BtnFindhistoryClearClick();
  void UndoActExecute();
  void RedoActExecute();
  void PasteAndFindActExecute();
  void Popup_FindEditPopup();
  void RememberSearchPath(const QString& path);
  void RememberFindText(const QString& text);

  void OpenActExecute();
  void LocateActExecute();
  void DelFileActExecute();
  void DelSelectedActExecute();
  void RemoveFromListActExecute();
  void SetAllMarks(int how);  // 0 unmark, 1 mark, 2 invert
  void CopyFileActExecute();
  void SearchEditButton1Click();
  void savelistClick();
  void loadlistClick();
  bool SaveResultList(const QString& fileName);
  bool LoadResultList(const QString& fileName);
  void seeErrorClick();
  void AddErrorLine(const QString& text);
  void ReportMessage(const std::u16string& message);
  void ShowPreview(int row);
  void styleBoxChange();
  void SpeedButton1Click();
  void GetAllFilesActExecute();
  void CreateFilesBtnMouseEnter();
  void optionBtnClick();

  // Cache build reports, on the UI thread.
  void OnCacheBuildStarted();
  void OnCacheStatus(const std::u16string& text);
  void OnCacheMessage(const std::u16string& text);
  void OnCacheBuildFinished(const TCacheBuildReport& report);

  // Run callbacks, on the UI thread.
  void OnCandidateCount(uint64_t generation, int count);
  void OnCurrentFile(uint64_t generation, const Tfileinfo& file);
  void OnDoneCount(uint64_t generation, int done);
  // Applies the run's reports collected since the last call; ends the run
  // after its last report.
  void TakeRunReports(uint64_t generation);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildUi();
  void BuildMenus();
  void LoadSettingsToUI(const QString& argument);
  void AddDrivesToPathBox();
  void AddPathBoxItem(const QString& text, bool drive);
  void BeginSearchUI();
  void EndSearchUI();
  void SetGoIdle();
  void StartRun(TSearchRequest request);
  bool CurrentRowFile(QString& path);
  void DeleteGridRow(int row);

  void LoadFileCacheAtStartup();

  TConfigManager& config_;
  std::shared_ptr<TFileCache> cache_;
  std::shared_ptr<TUiCacheObserver> cacheObserver_;
  bool cacheBuilding_ = false;
  std::shared_ptr<TSearchRun> run_;
  std::shared_ptr<TUiSearchObserver> observer_;
  uint64_t generation_ = 0;
  std::vector<std::u16string> errorList_;
  uint8_t errorColorIndex_ = 0;
  std::u16string searchText_;
  bool useRegex_ = false;
  bool caseSensitive_ = false;
  int lastThreadCount_ = 0;
  QElapsedTimer searchStart_;
  std::vector<std::u16string> redoStack_;
  QString lastSelectedDir_;
  bool goIsMulti_ = true;
  bool suppressPreview_ = false;
  // The row the last change of current row showed (or tried to): the click
  // that made the change need not read that file again.
  int rowShownOnChange_ = -1;
  bool closing_ = false;
  QTimer* reportTimer_ = nullptr;
  QPointer<Terrorform> errorForm_;
};

}  // namespace kestrane
