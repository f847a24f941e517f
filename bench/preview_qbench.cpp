// Preview of a found file whose text holds 100,000 matches: time from the
// selection to the first highlighted screen and to the matches counted, and
// of a step to the next or previous match (inside the loaded lines, and one
// that pages lines in).
// preview_qbench [LINES] (default 20,000 lines of five matches each)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSplitter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/preview_controller.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"

using namespace kestrane;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Serves the event loop, as the window does, until the condition holds: a
// file read or counted on the worker comes back as a queued event.
void ServeUntil(const std::function<bool()>& done) {
  // Each result is a posted event: the wait wakes for it and costs no polling.
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct TView {
  QWidget window;
  TRichMemo* memo;
  TPreviewController* preview;
  TView() {
    window.resize(1000, 800);
    auto* split = new QSplitter(&window);
    split->resize(1000, 800);
    memo = new TRichMemo(split);
    split->addWidget(memo);
    preview = new TPreviewController(memo, nullptr, nullptr, nullptr, &window);
    window.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  double Paint() {
    QElapsedTimer t;
    t.start();
    memo->viewport()->repaint();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  }
};

// False when the preview counted other than `expected` matches: a file not
// read would be timed as a fast one.
bool Run(const std::u16string& path, const TPreviewQuery& query, const char* label, int expected) {
  std::vector<double> firstScreen, counted, nextJump, prevJump, pagingJump;
  int total = 0;
  int loaded = 0;
  for (int rep = 0; rep < 5; ++rep) {
    TView view;
    QElapsedTimer t;
    t.start();
    view.preview->sg1SelectCell(path, QString(), query);
    ServeUntil([&] { return !view.preview->IsLoading(); });
    view.memo->viewport()->repaint();
    firstScreen.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    (void)view.preview->Navigator();
    ServeUntil([&] { return !view.preview->IsCounting(); });
    total = view.preview->Navigator().Matches().Total();
    counted.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    for (int i = 0; i < 200; ++i) {
      t.restart();
      view.preview->nextAct1Execute();
      view.memo->viewport()->repaint();
      nextJump.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < 200; ++i) {
      t.restart();
      view.preview->prevAct1Execute();
      view.memo->viewport()->repaint();
      prevJump.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    // From the first match, "上一个" wraps to the last one, beyond the loaded lines.
    view.preview->countGridCellDblClick(0, 0);
    t.restart();
    view.preview->prevAct1Execute();
    view.memo->viewport()->repaint();
    pagingJump.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    loaded = view.preview->LoadedLineCount();
  }
  std::printf("%-22s matches=%d first_screen_ms=%.1f counted_ms=%.1f next_ms=%.2f prev_ms=%.2f wrap_to_last_ms=%.1f"
              " (lines loaded %d)\n",
              label, total, Median(firstScreen), Median(counted), Median(nextJump), Median(prevJump),
              Median(pagingJump), loaded);
  if (total == expected) return true;
  std::fprintf(stderr, "FAILED: %s: %d matches counted of %d\n", label, total, expected);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("many.txt"));
  {
    std::ofstream out(file.toStdString(), std::ios::binary);
    for (int i = 0; i < lines; ++i)
      out << "Line " << i << ": a match, the match; one match (match) and match.\r\n";
  }
  const std::u16string path = FromQ(file);
  const int matches = 5 * lines;
  bool ok = Run(path, {u"match", false, true}, "words, case", matches);
  ok = Run(path, {u"match", false, false}, "words, ignoring case", matches) && ok;
  ok = Run(path, {u"m[a-z]tch", true, true}, "pattern, case", matches) && ok;
  return ok ? 0 : 1;
}
