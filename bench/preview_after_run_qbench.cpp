// A search run from the main window, offscreen, over a folder of workbooks,
// then the preview of each file it found, one after another: the memory the
// run leaves behind, and the preview's peak and what it leaves, read from
// the process itself. A workbook that held much frees its heap while the
// window lives on, so what a run leaves comes under every later read.
//   preview_after_run_qbench --dir DIR --word WORD  (its .xlsx and .xls files)
// DIR is only read. Fails (exit 1) when the run lists no file or a preview
// shows no text.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "app/result_list.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_controller.h"
#include "app/ui/qt_text.h"
#include "app/ui/result_grid.h"
#include "app/ui/rich_memo.h"
#include "bench/process_memory.h"
#include "bench/window_run_common.h"
#include "platform/locale_profile.h"

using namespace kestrane;
using kestrane::bench::StatusMiB;

namespace {

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void ServeUntil(const std::function<bool()>& done) {
  QTimer poll;
  QEventLoop loop;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  if (!done()) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetCurrentLocaleProfile(ZhCnProfile());
  QString dir, word;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--dir")) dir = QString::fromLocal8Bit(argv[i + 1]);
    if (!std::strcmp(argv[i], "--word")) word = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (dir.isEmpty() || word.isEmpty()) {
    std::fprintf(stderr, "usage: preview_after_run_qbench --dir DIR --word WORD\n");
    return 1;
  }

  auto config = bench::WindowRunConfig({u".xlsx", u".xls"});
  TsearchForm form(*config, dir);
  form.ShowMessage = [](const QString& m) { std::fprintf(stderr, "message: %s\n", qPrintable(m)); };
  form.show();
  form.findtxtEdit->setEditText(word);

  const double start = StatusMiB("VmRSS");
  form.Gobtn->click();
  ServeUntil([&] { return !form.IsRunning(); });
  const double runPeak = StatusMiB("VmHWM");
  const double afterRun = StatusMiB("VmRSS");
  const int rows = form.sg1->rowCount();
  std::printf("run over %s: %d files listed; RSS %.1f MiB before, peak %.1f, after %.1f MiB\n", qPrintable(dir),
              rows, start, runPeak, afterRun);
  if (rows == 0) {
    std::fprintf(stderr, "FAILED: the run listed no file\n");
    return 1;
  }
  bool ok = true;
  const TPreviewQuery query{FromQ(word), false, false};
  for (int row = 0; row < rows; ++row) {
    const QString path = form.sg1->Cell(row, kColPath);
    ResetPeak();
    form.Preview->sg1SelectCell(FromQ(path), form.sg1->Cell(row, kColSize), query);
    ServeUntil([&] { return !form.Preview->IsLoading(); });
    const double peak = StatusMiB("VmHWM");
    const int64_t shown = form.PreviewRich->TextLength();
    std::printf("preview of %s: %lld characters, peak %.1f MiB, after %.1f MiB\n", qPrintable(path),
                static_cast<long long>(shown), peak, StatusMiB("VmRSS"));
    if (shown == 0) {
      std::fprintf(stderr, "FAILED: the preview of %s shows no text\n", qPrintable(path));
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
