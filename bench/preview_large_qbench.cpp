// Preview of a very large text file: the first screen and the first preview
// with its matches counted, then "上一个" from the first match, which wraps to
// the match on the last line and loads every line up to it; the peak memory
// of each, and the memory after an 18-byte file is shown next. One setting per run, so each run's memory figures stand alone.
//   preview_large_qbench [--mb N] [--wrap 0|1] [--width PIXELS] [--dir DIR]
// The generated file (N MB, default 300; "Kestrel" on line 10, the middle
// line and the last line) is kept in DIR (default /tmp) for later runs.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QScrollBar>
#include <QSplitter>
#include <QThreadPool>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "app/ui/preview_controller.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "bench/process_memory.h"

using namespace kestrane;
using kestrane::bench::StatusMiB;

namespace {

// Starts a new peak: the high-water mark drops to the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Lines of 30 to 170 characters, Latin with some Chinese, so that with word
// wrap some lines wrap and most do not.
int64_t WriteLargeText(const std::string& path, int64_t bytes) {
  static const char* kWords[] = {"alpha",   "beta",   "gamma",  "delta", "search", "preview",
                                 "index",   "record", "value",  "text",  "文件",   "搜索",
                                 "内容",    "结果",   "数据",   "表格",  "lorem",  "ipsum"};
  // Lines first, to know the middle one.
  std::string body;
  body.reserve(static_cast<size_t>(bytes) + 4096);
  uint32_t seed = 2024;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::vector<size_t> lineEnds;
  while (static_cast<int64_t>(body.size()) < bytes) {
    const size_t start = body.size();
    const size_t target = 30 + next() % 140;
    body += "Line " + std::to_string(lineEnds.size()) + ":";
    while (body.size() - start < target) {
      body += ' ';
      body += kWords[next() % (sizeof kWords / sizeof *kWords)];
    }
    body += '\n';
    lineEnds.push_back(body.size());
  }
  const size_t lines = lineEnds.size();
  auto mark = [&](size_t line) {
    const size_t end = lineEnds[line] - 1;  // before the '\n'
    body.replace(end - 8, 8, " Kestrel");
  };
  mark(10);
  mark(lines / 2);
  mark(lines - 1);
  std::ofstream(path, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
  return static_cast<int64_t>(lines);
}

struct TView {
  QWidget window;
  TRichMemo* memo;
  TPreviewController* preview;
  explicit TView(int width) {
    window.resize(width, 800);
    auto* split = new QSplitter(&window);
    split->resize(width, 800);
    memo = new TRichMemo(split);
    split->addWidget(memo);
    preview = new TPreviewController(memo, nullptr, nullptr, nullptr, &window);
    window.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// Serves the event loop, as the window does, until the condition holds:
// the preview's reads and counts come back as queued events.
void ServeUntil(const std::function<bool()>& done) {
  // Each result is a posted event: the wait wakes for it and costs no polling.
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double Seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int64_t mb = 300;
  bool wrap = false;
  int width = 1000;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) mb = std::atoll(argv[i + 1]);
    if (!std::strcmp(argv[i], "--wrap")) wrap = std::atoi(argv[i + 1]) != 0;
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
  }
  const std::string big = dir + "/kestrane_preview_" + std::to_string(mb) + "mb.txt";
  const std::string small = dir + "/kestrane_preview_small.txt";
  if (!QFileInfo::exists(QString::fromStdString(big))) {
    const int64_t lines = WriteLargeText(big, mb << 20);
    std::printf("wrote %s (%lld lines)\n", big.c_str(), static_cast<long long>(lines));
  }
  std::ofstream(small, std::ios::binary) << "a small Kestrel.\r\n";  // 18 bytes

  TView view(width);
  view.preview->AutoWordWrapAct->setChecked(wrap);
  view.preview->AutoWordWrapActExecute();
  const TPreviewQuery query{u"Kestrel", false, false};
  const double before = StatusMiB("VmRSS");

  ResetPeak();
  QElapsedTimer t;
  t.start();
  view.preview->sg1SelectCell(FromQ(QString::fromStdString(big)), QString(), query);
  ServeUntil([&] { return !view.preview->IsLoading(); });
  view.memo->viewport()->repaint();
  const double firstScreen = Seconds(t);
  // The matches are counted after the first screen.
  (void)view.preview->Navigator();
  ServeUntil([&] { return !view.preview->IsCounting(); });
  const int matches = view.preview->Navigator().Matches().Total();
  const double first = Seconds(t);
  const double firstPeak = StatusMiB("VmHWM");

  // The first match, then "上一个" wraps to the last one.
  view.preview->nextAct1Execute();
  view.memo->viewport()->repaint();
  ResetPeak();
  t.restart();
  view.preview->prevAct1Execute();
  view.memo->viewport()->repaint();
  const double step = Seconds(t);
  const double stepPeak = StatusMiB("VmHWM");
  const bool onLast = view.preview->CurrentMatch() == matches - 1 && view.memo->SelLength() == 7;
  const int loaded = view.preview->LoadedLineCount();

  // A few pages up from there, as a reader would look around the match.
  t.restart();
  for (int i = 0; i < 5; ++i) {
    view.memo->verticalScrollBar()->setValue(view.memo->verticalScrollBar()->value() - 700);
    view.memo->viewport()->repaint();
  }
  const double around = Seconds(t);

  t.restart();
  view.preview->sg1SelectCell(FromQ(QString::fromStdString(small)), QString(), query);
  view.memo->viewport()->repaint();
  const double smallTime = Seconds(t);
  // The big text's pages are given back on a pooled thread.
  QThreadPool::globalInstance()->waitForDone();
  const double after = StatusMiB("VmRSS");

  std::printf("wrap %s, %d px: %d matches, lines loaded %d, on the last match %s\n",
              wrap ? "on " : "off", width, matches, loaded, onLast ? "yes" : "NO");
  std::printf("  first screen %.2f s, first preview counted %.2f s (peak %.0f MiB);"
              " step to the last match %.2f s (peak %.0f MiB); five pages up %.3f s\n",
              firstScreen, first, firstPeak, step, stepPeak, around);
  std::printf("  RSS before %.0f MiB, after the 18-byte file %.0f MiB (shown in %.3f s)\n", before,
              after, smallTime);
  // The file holds three matches: fewer counted, or the step not on the
  // last, and the figures are of less work than they say.
  if (matches != 3 || !onLast) {
    std::fprintf(stderr, "FAILED: %d matches of 3 counted%s\n", matches, onLast ? "" : ", the step not on the last");
    return 1;
  }
  return 0;
}
