// kestrane-style-shot FOLDER WORDS STYLE OUT.png: the main window in the
// given colour scheme after a search of the folder's .txt files, with the
// first hit previewed; OUT-help.png shows the help window in the same scheme.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/config_manager.h"
#include "app/ui/help_window.h"
#include "app/ui/main_window.h"
#include "app/ui/result_grid.h"
#include "app/ui/style_manager.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: kestrane-style-shot FOLDER WORDS STYLE OUT.png\n");
    return 2;
  }
  auto config = kestrane::TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".txt", true);
  config->UseRegex = false;
  config->UseCache = false;
  kestrane::TsearchForm form(*config, QString::fromLocal8Bit(argv[1]));
  form.ShowMessage = [](const QString& m) { std::fprintf(stderr, "%s\n", m.toUtf8().constData()); };
  const QString style = QString::fromLocal8Bit(argv[3]);
  QString message;
  if (!kestrane::ApplyStyleFile(style, &message)) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
  }
  {
    const QSignalBlocker quiet(form.styleBox);
    form.styleBox->clear();
    form.styleBox->addItem(QFileInfo(style).fileName());
  }
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "window not exposed\n");
  form.findtxtEdit->setEditText(QString::fromLocal8Bit(argv[2]));
  QTest::mouseClick(form.Gobtn, Qt::LeftButton);
  QElapsedTimer waited;
  waited.start();
  while (form.IsRunning() && waited.elapsed() < 60000) QTest::qWait(50);
  if (form.sg1->rowCount() > 0) form.sg1->selectRow(0);
  QTest::qWait(500);
  const QString out = QString::fromLocal8Bit(argv[4]);
  if (!form.grab().save(out)) {
    std::fprintf(stderr, "cannot save %s\n", argv[4]);
    return 1;
  }
  form.SpeedButton1Click();
  QTest::qWait(300);
  QString helpOut = out;
  helpOut.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
  helpOut += QStringLiteral("-help.png");
  if (!form.HelpForm || !form.HelpForm->grab().save(helpOut)) {
    std::fprintf(stderr, "cannot save %s\n", helpOut.toUtf8().constData());
    return 1;
  }
  return 0;
}
