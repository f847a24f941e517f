// Rows passed in the preview while reads left behind still run, then a
// small document: the time from its click to its text shown, and the peak
// memory when it is shown and, for rows of a package, once every read ended.
//   preview_rows_qbench --case fifo|held|rows --small PATH [--rows N] [--gap MS[,MS]]
//                       [--package PATH] [--writer-after S] [--give-up S] [--exts .A,.B]
// fifo:  rows of pipes named .docx .doc .rtf .xlsx (or --exts) that no one
//        writes to (until --writer-after seconds, default 10);
// held:  rows of regular files whose reads the bench's getter holds until
//        the end, as a share that stopped answering would;
// rows:  rows of one package (--package, e.g. one written by
//        make_preview_packages.py) under other names.
// Gaps alternate between the values given (default 50; 1200 passes a row
// about every second, each read started before its row is left). The
// longest click is the longest the window's thread spent in one row's
// selection; threads_max the most threads the process had at once.
// A bench that read nothing fails (exit 1): the small document not shown in
// --give-up seconds (default 30), or a row of the package that could not be
// read or was never read.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "app/ui/preview_controller.h"
#include "app/ui/preview_workers.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "bench/process_memory.h"

using namespace kestrane;
using kestrane::bench::StatusMiB;
using kestrane::bench::StatusValue;

namespace {

// Serves events, as the window does, for ms or until done.
bool ServeFor(int ms, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer t;
  t.start();
  QTimer tick;
  tick.start(2);
  while (t.elapsed() < ms) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string kind = "held", small, package;
  int rows = 4, writerAfter = 10, giveUp = 30;
  std::vector<int> gaps{50};
  std::vector<std::string> exts{".docx", ".doc", ".rtf", ".xlsx"};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--case") kind = v;
    if (a == "--small") small = v;
    if (a == "--package") package = v;
    if (a == "--rows") rows = std::atoi(v.c_str());
    if (a == "--writer-after") writerAfter = std::atoi(v.c_str());
    if (a == "--give-up") giveUp = std::atoi(v.c_str());
    if (a == "--exts") {
      exts.clear();
      for (size_t at = 0; at < v.size();) {
        const size_t comma = v.find(',', at);
        const size_t end = comma == std::string::npos ? v.size() : comma;
        exts.push_back(v.substr(at, end - at));
        at = end + 1;
      }
    }
    if (a == "--gap") {
      gaps.clear();
      for (size_t at = 0; at < v.size();) {
        gaps.push_back(std::atoi(v.c_str() + at));
        const size_t comma = v.find(',', at);
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
    }
  }
  if (small.empty()) {
    std::fprintf(stderr, "--small PATH needed\n");
    return 2;
  }
  // The rows link to the package from a folder of their own.
  std::error_code ec;
  if (kind == "rows") package = std::filesystem::absolute(package, ec).string();
  for (const std::string* given : {&small, &package}) {
    if ((given == &package && kind != "rows") || std::filesystem::is_regular_file(*given, ec)) continue;
    std::fprintf(stderr, "no such file: %s\n", given->c_str());
    return 2;
  }
  char tmpl[] = "/tmp/kestrane-rows-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::vector<std::string> paths;
  for (int i = 0; i < rows; ++i) {
    std::string p = dir + "/row" + std::to_string(i);
    if (kind == "fifo") {
      p += exts[static_cast<size_t>(i) % exts.size()];
      mkfifo(p.c_str(), 0600);
    } else if (kind == "held") {
      p += "-held.docx";
      std::filesystem::copy_file(small, p);
    } else {
      p += ".docx";
      std::filesystem::create_symlink(package, p);
    }
    paths.push_back(p);
  }

  QWidget window;
  window.resize(1000, 800);
  auto* split = new QSplitter(&window);
  split->resize(1000, 800);
  auto* memo = new TRichMemo(split);
  split->addWidget(memo);
  auto* preview = new TPreviewController(memo, nullptr, nullptr, nullptr, &window);
  window.show();
  ServeFor(50);

  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  if (kind == "held")
    preview->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      if (p.find(u"-held") != std::u16string::npos) {
        ++held;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return GetFileText(p, t, m, c);
    };
  // Reads of the package's rows that began, and those that ended with a
  // message (the bench would measure no read).
  std::atomic<int> rowReads{0}, rowFailures{0};
  if (kind == "rows")
    preview->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      const bool row = p.find(u"/row") != std::u16string::npos;
      if (row) ++rowReads;
      const TextStatus status = GetFileText(p, t, m, c);
      if (row && status == TextStatus::Done && !m.empty()) ++rowFailures;
      return status;
    };
  std::atomic<bool> sampling{true};
  std::atomic<int> threadsMax{0};
  std::thread sampler([&] {
    while (sampling) {
      threadsMax = std::max(threadsMax.load(), static_cast<int>(StatusValue("Threads")));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // A writer comes to the pipes after a while: the reads waiting on them end.
  std::thread writer;
  if (kind == "fifo")
    writer = std::thread([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(writerAfter);
      while (!release && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (int round = 0; round < 400 && !release; ++round) {
        for (const auto& p : paths) {
          const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

  const TPreviewQuery query{u"hit", false, false};
  QElapsedTimer all;
  all.start();
  double longestClick = 0;
  for (int i = 0; i < rows; ++i) {
    QElapsedTimer click;
    click.start();
    preview->sg1SelectCell(FromQ(QString::fromStdString(paths[static_cast<size_t>(i)])), QString(), query);
    longestClick = std::max(longestClick, static_cast<double>(click.nsecsElapsed()) / 1e6);
    ServeFor(gaps[static_cast<size_t>(i) % gaps.size()]);
  }
  const std::u16string smallPath = FromQ(QString::fromStdString(small));
  QElapsedTimer t;
  t.start();
  preview->sg1SelectCell(smallPath, QString(), query);
  const bool shown = ServeFor(giveUp * 1000, [&] {
    return !preview->IsLoading() && preview->PreviewFile() == smallPath && memo->TextLength() > 0;
  });
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  const double peakShown = StatusMiB("VmHWM");
  // The rows' reads of a package end by themselves: the peak until they all did.
  if (kind == "rows")
    (void)TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(300));
  sampling = false;
  sampler.join();
  std::printf("%s rows=%d gap=%d shown=%s ms=%.1f peak_rss_mib=%.0f rows_ms=%lld longest_click_ms=%.1f "
              "all_ended_s=%.1f peak_all_mib=%.0f threads_max=%d",
              kind.c_str(), rows, gaps[0], shown ? "yes" : "no", ms, peakShown,
              static_cast<long long>(all.elapsed() - t.elapsed()), longestClick,
              static_cast<double>(all.elapsed()) / 1000.0, StatusMiB("VmHWM"), threadsMax.load());
  if (kind == "rows") std::printf(" row_reads=%d row_failures=%d", rowReads.load(), rowFailures.load());
  std::printf("\n");
  std::fflush(stdout);
  bool measured = shown;
  if (!shown) std::fprintf(stderr, "the small document was not shown\n");
  if (kind == "rows" && (rowReads == 0 || rowFailures > 0)) {
    std::fprintf(stderr, "the package's rows were not read (%d reads, %d failed)\n", rowReads.load(),
                 rowFailures.load());
    measured = false;
  }
  release = true;
  if (writer.joinable()) writer.join();
  // The reads still held are left to the process's end, as the program's exit leaves them.
  std::filesystem::remove_all(dir, ec);
  std::_Exit(measured ? 0 : 1);
}
