// kestrane-screenshot FOLDER WORDS OUT.png: starts the main window on the
// folder, searches its .txt files for the words, selects the first hit and
// saves a picture of the window.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/config_manager.h"
#include "app/ui/main_window.h"
#include "app/ui/result_grid.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrane-screenshot FOLDER WORDS OUT.png\n");
    return 2;
  }
  auto config = kestrane::TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".txt", true);
  config->UseRegex = false;
  config->UseCache = false;
  kestrane::TsearchForm form(*config, QString::fromLocal8Bit(argv[1]));
  form.ShowMessage = [](const QString& m) { std::fprintf(stderr, "%s\n", m.toUtf8().constData()); };
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "window not exposed\n");
  form.findtxtEdit->setEditText(QString::fromLocal8Bit(argv[2]));
  QTest::mouseClick(form.Gobtn, Qt::LeftButton);
  QElapsedTimer waited;
  waited.start();
  while (form.IsRunning() && waited.elapsed() < 60000) QTest::qWait(50);
  if (form.sg1->rowCount() > 0) form.sg1->selectRow(0);
  QTest::qWait(500);
  if (!form.grab().save(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "cannot save %s\n", argv[3]);
    return 1;
  }
  return 0;
}
