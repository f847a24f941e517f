// kestrane-style-shot FOLDER WORDS STYLE OUT.png: the main window in the
// given colour scheme after a search of the folder's .txt files, with the
// first hit previewed; OUT-help.png shows the help window in the same scheme.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "app/ui/help_window.h"
#include "app/ui/style_manager.h"
#include "bench/shot_common.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: kestrane-style-shot FOLDER WORDS STYLE OUT.png\n");
    return 2;
  }
  auto config = kestrane::shots::ShotConfig();
  kestrane::TsearchForm form(*config, QString::fromLocal8Bit(argv[1]));
  kestrane::shots::ReportMessages(form);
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
  kestrane::shots::SearchAndSelectFirst(form, argv[2]);
  QTest::qWait(500);
  const QString out = QString::fromLocal8Bit(argv[4]);
  if (!kestrane::shots::SavePicture(&form, out)) return 1;
  form.SpeedButton1Click();
  QTest::qWait(300);
  QString helpOut = out;
  helpOut.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
  helpOut += QStringLiteral("-help.png");
  return kestrane::shots::SavePicture(form.HelpForm, helpOut) ? 0 : 1;
}
