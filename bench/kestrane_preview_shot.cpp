// kestrane-preview-shot FOLDER WORDS OUT.png: searches the folder's .txt
// files for the words with case ignored, selects the first hit, steps to its
// second match and saves a picture of the preview pane (the text with its
// highlights, the count table and the counter).
#include <QApplication>

#include "app/ui/preview_controller.h"
#include "bench/shot_common.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrane-preview-shot FOLDER WORDS OUT.png\n");
    return 2;
  }
  auto config = kestrane::shots::ShotConfig();
  kestrane::TsearchForm form(*config, QString::fromLocal8Bit(argv[1]));
  kestrane::shots::ReportMessages(form);
  kestrane::shots::SearchAndSelectFirst(form, argv[2]);
  QTest::qWait(200);
  form.Preview->nextAct1Execute();
  form.Preview->nextAct1Execute();
  QTest::qWait(300);
  return kestrane::shots::SavePicture(form.Preview->PreviewPane, QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
