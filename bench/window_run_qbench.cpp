// A whole search run from the main window, offscreen, against kestrane-search
// on the same folder: the window must not make the run much slower than the
// engine alone.
//   window_run_qbench [--files N] [--dir DIR] [--search PATH-TO-kestrane-search]
// The folder gets N small text files (every 10th holds the word, every 200th
// is empty and so gives a message line); it is made once and reused. DIR
// (default /tmp/kestrane-window-bench) is the bench's own (own_folder.h): the
// bench removes there only what its stamp records it wrote, and a folder
// holding anything else is left alone (exit 1).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/config_manager.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_text.h"
#include "app/ui/result_grid.h"
#include "bench/own_folder.h"
#include "bench/window_run_common.h"
#include "platform/locale_profile.h"

using namespace kestrane;

namespace {

const char* const kWord = "kestrelneedle";

// The files are written again for another count, and only into a folder
// that holds nothing but what the bench wrote there: one of its folders
// could hold someone else's file of the same name.
bool MakeCorpus(const QString& dir, int files) {
  bench::OwnFolder own(dir.toStdString(), "window_run_qbench", "--dir");
  if (!own.Claim()) return false;
  const std::string from = std::to_string(files);
  if (own.Complete(from)) return true;
  if (const std::vector<std::string> others = own.Others(); !others.empty()) {
    own.Refuse(others);
    return false;
  }
  if (!own.Restart()) return false;
  for (int i = 0; i < files; ++i) {
    QString sub = dir + QString("/d%1").arg(i / 500);
    if (i % 500 == 0 && (!own.Record("d" + std::to_string(i / 500)) || !QDir().mkpath(sub))) return false;
    QFile f(sub + QString("/f%1.txt").arg(i));
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (i % 200 == 199) continue;  // empty: a message line
    std::string text = "line of ordinary text number " + std::to_string(i) + "\n";
    for (int k = 0; k < 8; ++k) text += "some more words to read through, nothing to find here\n";
    if (i % 10 == 0) text += std::string("the ") + kWord + " is here\n";
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  return own.MarkComplete(from);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of one window run, from the Go click until the window is idle.
double WindowRun(TsearchForm& form, int& rows, QString& candidates) {
  QElapsedTimer t;
  t.start();
  form.Gobtn->click();
  // The window's thread sleeps in its event loop as it does for a user.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!form.IsRunning()) loop.quit();
  });
  poll.start(1);
  loop.exec();
  double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
  rows = form.sg1->rowCount();
  candidates = form.Label7->text();
  return s;
}

// The run time kestrane-search reports for itself, or -1.
double SearchToolRun(const QString& tool, const QString& dir) {
  QProcess p;
  p.start(tool, {"--path", dir, "--types", ".txt", "--words", kWord});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
  QString err = QString::fromUtf8(p.readAllStandardError());
  QRegularExpressionMatch m = QRegularExpression("seconds=([0-9.]+)").match(err);
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetCurrentLocaleProfile(ZhCnProfile());
  int files = 30000;
  QString dir = "/tmp/kestrane-window-bench";
  QString tool = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/kestrane-search";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = QString::fromLocal8Bit(argv[i + 1]);
    if (std::strcmp(argv[i], "--search") == 0) tool = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (!MakeCorpus(dir, files)) {
    std::fprintf(stderr, "cannot write the corpus in %s\n", qPrintable(dir));
    return 1;
  }

  auto config = bench::WindowRunConfig({u".txt"});
  TsearchForm form(*config, dir);
  form.ShowMessage = [](const QString& m) { std::fprintf(stderr, "message: %s\n", qPrintable(m)); };
  form.show();
  form.findtxtEdit->setEditText(QString::fromLatin1(kWord));

  int rows = 0;
  QString candidates;
  WindowRun(form, rows, candidates);  // warm-up
  SearchToolRun(tool, dir);
  // Taken in turns, so that a change in the machine's load hits both alike.
  std::vector<double> window, engine;
  for (int i = 0; i < 5; ++i) {
    window.push_back(WindowRun(form, rows, candidates));
    engine.push_back(SearchToolRun(tool, dir));
  }
  double w = Median(window);
  double e = Median(engine);

  std::printf("%s files, %d hits, %zu messages; median of five warm runs\n", qPrintable(candidates), rows,
              form.ErrorList().size());
  // A run that found less (a folder not read, a word missed) would be timed
  // on less work; a peer run that failed gives no comparison.
  const int hits = (files + 9) / 10;
  if (rows != hits) {
    std::fprintf(stderr, "FAILED: the window listed %d hits of %d\n", rows, hits);
    return 1;
  }
  std::printf("window:          %.3f s  %.0f files/s\n", w, candidates.toDouble() / w);
  if (*std::min_element(engine.begin(), engine.end()) <= 0) {
    std::fprintf(stderr, "FAILED: kestrane-search did not run or gave no time (%s)\n", qPrintable(tool));
    return 1;
  }
  std::printf("kestrane-search: %.3f s  %.0f files/s\n", e, candidates.toDouble() / e);
  std::printf("ratio:           %.2fx\n", w / e);
  return 0;
}
