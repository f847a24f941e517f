// The options window: run filters and excluded folders, the file-list
// cache's types and paths, and the maximum number of worker threads.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/enumeration.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolButton;

namespace kestrane {

class TConfigManager;
class TFileCache;
class TCachedPathsModel;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // cache may be null (no cache in this program run).
  TOptionsForm(TConfigManager& config, TFileCache* cache, QWidget* parent = nullptr);
  ~TOptionsForm() override;

  // Dialog and shell hooks; tests replace them.
  std::function<void(const QString&)> ShowMessage;
  std::function<QString(const QString& start)> AskFolder;
  std::function<bool(QString& answer)> AskTypes;
  std::function<void(const QString&)> OpenFile;
  QString Home;         // where the context-menu files go
  QString ProgramPath;  // what the context-menu entry starts
  std::vector<std::u16string> Drives;  // for the trash folders

  // The run's filters as the controls show them now (the hidden-file option
  // comes from the settings).
  TFilterOptions CaptureFilterOptions() const;

  QTabWidget* pageTAB = nullptr;
  QPushButton* closeBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QCheckBox* sizeCheck = nullptr;
  QComboBox* sizeBox = nullptr;
  QSpinBox* sizeedit1 = nullptr;
  QSpinBox* sizeedit2 = nullptr;
  QCheckBox* DateCheck = nullptr;
  QComboBox* DateBox = nullptr;
  QDateEdit* DateEdit1 = nullptr;
  QDateEdit* DateEdit2 = nullptr;
  QCheckBox* createdatecheck = nullptr;
  QComboBox* createdateBox = nullptr;
  QDateEdit* createDateEdit1 = nullptr;
  QDateEdit* createDateEdit2 = nullptr;
  QCheckBox* NoHideFile_check = nullptr;
  QPushButton* outMouseRight = nullptr;
  QPushButton* intoMouseRight = nullptr;
  QToolButton* addpathbtn = nullptr;
  QToolButton* addsystembtn = nullptr;
  QToolButton* addrecycleBtn = nullptr;
  QToolButton* delPathbtn = nullptr;
  QToolButton* AllDelBtn = nullptr;
  QListWidget* pathListbox = nullptr;
  QToolButton* addType = nullptr;
  QToolButton* addMainType = nullptr;
  QToolButton* delType = nullptr;
  QToolButton* delAllType = nullptr;
  QListWidget* Typelistbox = nullptr;
  QTableView* cachefilesGrid = nullptr;
  QPushButton* seecachefilesBtn = nullptr;
  QSpinBox* EdtMaxThreadCount = nullptr;

  // Handlers.
  void FormShow();
  void closeBtnClick();
  void addpathbtnClick();
  void addsystembtnClick();
  void addrecycleBtnClick();
  void delPathbtnClick();
  void AllDelBtnClick();
  void addTypeClick();
  void addMainTypeClick();
  void delTypeClick();
  void delAllTypeClick();
  void cachefilesGridCellDblClick(int row);
  void seecachefilesBtnClick();
  void sizeBoxChange();
  void DateBoxChange();
  void createdateBoxChange();
  void EdtMaxThreadCountChange();
  void intoMouseRightClick();
  void outMouseRightClick();
  void AddExcludedFolder(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildUi();
  std::vector<std::u16string> ListItems(const QListWidget* list) const;
  void SetListItems(QListWidget* list, const std::vector<std::u16string>& items);

  TConfigManager& config_;
  TFileCache* cache_;
  TCachedPathsModel* cacheModel_ = nullptr;
  QString lastExcludeFolder_;
};

}  // namespace kestrane
