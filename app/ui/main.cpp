// Start-up: settings, then the main window with the first argument as path.
#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/config_manager.h"
#include "app/dispatcher.h"
#include "app/search_run.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_workers.h"
#include "app/ui/qt_text.h"
#include "app/ui/qt_translations.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kestrane::InstallQtChineseTranslations(app);
  kestrane::StartUpReaders();
  std::u16string loadMessage;
  auto config = kestrane::TConfigManager::OpenForStartup(kestrane::SettingsFilePath(), loadMessage);
  QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  int code = 0;
  {
    kestrane::TsearchForm form(*config, argument);
    form.show();
    if (!loadMessage.empty()) {
      QTimer::singleShot(0, &form, [&] {
        QMessageBox::warning(&form, QStringLiteral("Kestrane3.0"), kestrane::ToQ(loadMessage));
      });
    }
    code = app.exec();
  }
  // A run that outlived the close waits in a worker: it ends with the
  // process rather than racing the teardown of the program. So does a
  // preview read still going when the close's grace period is over, which
  // the thread pool's teardown would otherwise wait for. The window is gone
  // by now, and the preview's workers wait for nothing on this thread.
  if (kestrane::IsSearching() || !kestrane::TPreviewWorkers::Shared().WaitForExit() ||
      QThreadPool::globalInstance()->activeThreadCount() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
