#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kestrane {

namespace {

// Qt's Chinese catalogue lacks the file dialog's type of a folder.
class TMissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") == 0 && qstrcmp(sourceText, "Folder") == 0)
      return QStringLiteral("文件夹");
    return {};
  }
};

// The file model's size and date columns, shown in the default locale.
class TChineseFileList : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    const int column = index.column();
    if (files == nullptr || role != Qt::DisplayRole || (column != kSizeColumn && column != kDateColumn))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (column == kDateColumn) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
    return QLocale().formattedDataSize(files->size(source));
  }

 private:
  static constexpr int kSizeColumn = 1;
  static constexpr int kDateColumn = 3;
};

}  // namespace

void UseChineseFileList(QFileDialog& dialog) { dialog.setProxyModel(new TChineseFileList(&dialog)); }

QString ChosenPath(QFileDialog& dialog) {
  UseChineseFileList(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString ChooseFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, QStringLiteral("选择文件夹"), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  return ChosenPath(dialog);
}

bool InstallQtChineseTranslations(QCoreApplication& app) {
  // The program is Chinese whatever the locale, so the language is fixed;
  // Qt's own models (the file dialog's types) format in the same language.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  QCoreApplication::installTranslator(new TMissingQtTexts(&app));
  return true;
}

}  // namespace kestrane
