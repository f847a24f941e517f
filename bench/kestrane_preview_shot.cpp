// kestrane-preview-shot FOLDER WORDS OUT.png: searches the folder's .txt
// files for the words with case ignored, selects the first hit, steps to its
// second match and saves a picture of the preview pane (the text with its
// highlights, the count table and the counter).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/config_manager.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_controller.h"
#include "app/ui/result_grid.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrane-preview-shot FOLDER WORDS OUT.png\n");
    return 2;
  }
  auto config = kestrane::TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".txt", true);
  config->UseRegex = false;
  config->UpperOrLower = false;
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
  QTest::qWait(200);
  form.Preview->nextAct1Execute();
  form.Preview->nextAct1Execute();
  QTest::qWait(300);
  if (!form.Preview->PreviewPane->grab().save(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "cannot save %s\n", argv[3]);
    return 1;
  }
  return 0;
}
