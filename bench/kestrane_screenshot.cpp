// kestrane-screenshot FOLDER WORDS OUT.png: starts the main window on the
// folder, searches its .txt files for the words, selects the first hit and
// saves a picture of the window.
#include <QApplication>

#include "bench/shot_common.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrane-screenshot FOLDER WORDS OUT.png\n");
    return 2;
  }
  auto config = kestrane::shots::ShotConfig();
  kestrane::TsearchForm form(*config, QString::fromLocal8Bit(argv[1]));
  kestrane::shots::ReportMessages(form);
  kestrane::shots::SearchAndSelectFirst(form, argv[2]);
  QTest::qWait(500);
  return kestrane::shots::SavePicture(&form, QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
