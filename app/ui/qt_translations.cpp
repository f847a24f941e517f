#include "app/ui/qt_translations.h"

#include <QCoreApplication>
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

}  // namespace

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
