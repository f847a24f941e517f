// The preview of a found file and its find window, driven as a person would:
// select a file, page, step through the matches, use the count table and
// the find window.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include "qt_temp_dir.h"
#include <QtTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app/config_manager.h"
#include "app/dispatcher.h"
#include "app/result_list.h"
#include "app/ui/find_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/result_grid.h"
#include "app/ui/preview_controller.h"
#include "app/ui/preview_workers.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "lease_holder.h"
#include "platform/file_facts.h"
#include "platform/huge_pages.h"
#include "platform/locale_profile.h"
#include "platform/text.h"
#include "spreadsheet/model/xls_file.h"

using namespace kestrane;

namespace {

std::u16string WriteText(const kestrane::test::QtTempDir& dir, const QString& name, const std::string& utf8) {
  const QString path = dir.filePath(name);
  std::ofstream(path.toStdString(), std::ios::binary).write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
  return FromQ(path);
}

// 2,500 lines; "hit" on lines 10, 500, 1500 and 2400, "Hit" on line 20.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 2500; ++i) {
    text += "line " + std::to_string(i);
    if (i == 10 || i == 500 || i == 1500 || i == 2400) text += " hit";
    if (i == 20) text += " Hit";
    text += "\n";
  }
  return text;
}

// Lines of words with one "hit" each, a large text made cheap.
std::string ManyHits(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "abcdefgh12345678 hit ijklmnop87654321\n";
  return text;
}

// A getter that holds the load until it is cancelled, then hands over a
// text anyway, as a reader that looks at the token late would.
struct TStuckGetter {
  std::u16string StuckPath;
  std::atomic<bool> Started{false};
  bool SawCancel = false;
  TextStatus operator()(const std::u16string& path, std::u16string& text, std::u16string& message,
                        const CancelToken& cancel) {
    if (path != StuckPath) return GetFileText(path, text, message, cancel);
    Started = true;
    QElapsedTimer waited;
    waited.start();
    while (!cancel.IsCancelled() && waited.elapsed() < 20000) QThread::msleep(1);
    SawCancel = cancel.IsCancelled();
    text = u"stuck hit stuck\r\n";
    return TextStatus::Done;
  }
};

// A getter that holds every read of a "deaf" file, ignoring its token, until
// released (all at once, or the first reads started), as a reader that never
// looks at it would; each millisecond it holds is a unit of work. A read that
// reaches its units gives up, unless it is held for good (a share that
// stopped answering): then only the release at the end of the test ends it.
// It notes how many reads it held at once and on how many threads.
struct TDeafGetter {
  static constexpr int kGiveUpUnits = 20000;
  bool HoldForGood = false;
  std::atomic<bool> Release{false};
  std::atomic<int> ReleasedReads{0};
  std::atomic<int> Started{0};
  std::atomic<int> Work{0};
  std::atomic<int> GaveUp{0};
  std::atomic<int> Held{0};
  std::atomic<int> MostHeld{0};
  std::mutex Mutex;
  std::set<QThread*> Threads;
  // No read outlives the getter, however a test ends.
  ~TDeafGetter() {
    Release = true;
    (void)TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60));
  }
  TextStatus operator()(const std::u16string& path, std::u16string& text, std::u16string& message,
                        const CancelToken& cancel) {
    if (path.find(u"deaf") == std::u16string::npos) return GetFileText(path, text, message, cancel);
    {
      std::lock_guard lock(Mutex);
      Threads.insert(QThread::currentThread());
    }
    const int ordinal = Started++;
    const int held = ++Held;
    for (int most = MostHeld; held > most && !MostHeld.compare_exchange_weak(most, held);) {
    }
    int units = 0;
    while (!Release && ordinal >= ReleasedReads) {
      if (++units > kGiveUpUnits && !HoldForGood) {
        ++GaveUp;
        break;
      }
      ++Work;
      QThread::msleep(1);
    }
    --Held;
    text = u"deaf hit\r\n";
    return TextStatus::Done;
  }
  size_t ThreadCount() {
    std::lock_guard lock(Mutex);
    return Threads.size();
  }
};

// Holds the preview's live worker threads with tasks of its own until it
// is released, so that what the preview starts meanwhile waits in the queue.
struct TWorkerBlock {
  std::atomic<bool> Release{false};
  std::atomic<int> Held{0};
  TWorkerBlock() {
    for (int i = 0; i < TPreviewWorkers::kLiveThreads; ++i)
      TPreviewWorkers::Shared().Start({}, [this] {
        ++Held;
        while (!Release) QThread::msleep(1);
      });
  }
  ~TWorkerBlock() {
    Release = true;
    (void)TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60));
  }
};

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetCurrentLocaleProfile(ZhCnProfile()); }

  void init() {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    auto* split = new QSplitter(window_.get());
    split->resize(800, 600);
    memo_ = new TRichMemo(split);
    split->addWidget(memo_);
    name_ = new QLabel(window_.get());
    size_ = new QLabel(window_.get());
    preview_ = new TPreviewController(memo_, name_, size_, nullptr, window_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() { window_.reset(); }

  void countsEqualHighlightedSpans_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("caseSensitive");
    QTest::newRow("words ignoring case") << "alpha,Beta" << false << false;
    QTest::newRow("words with case") << "alpha,Beta" << false << true;
    QTest::newRow("quoted word") << "\"alpha\",gamma" << false << false;
    QTest::newRow("quoted word with a comma") << "\"ta a,b\",gamma" << false << false;
    QTest::newRow("pattern ignoring case") << "be+ta|gam\\w" << true << false;
  }
  void countsEqualHighlightedSpans() {
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(bool, caseSensitive);
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "a.txt",
                                "Alpha beta ALPHA\nbeeta gamma alpha\nBETA Gamx alphaalpha\n中文 beta a,b\n");
    preview_->sg1SelectCell(path, "1 KB", {FromQ(search), regex, caseSensitive});
    QCOMPARE(name_->text(), ToQ(path));
    QCOMPARE(size_->text(), QString("1 KB"));

    // What the view highlights, grouped by the text as the count table keys it.
    THighlighter highlighter(memo_->HighLightWordList(), memo_->RegExStr(), memo_->CaseSensitive());
    std::map<std::u16string, int> spans;
    int allSpans = 0;
    for (int i = 0; i < memo_->Lines().Count(); ++i) {
      std::vector<THighlightRange> ranges;
      const auto& line = memo_->Lines().GetLineString(i);
      highlighter.Apply(line, ranges);
      for (const auto& r : ranges) {
        std::u16string value(line.substr(static_cast<size_t>(r.Start), static_cast<size_t>(r.Length)));
        ++spans[regex || caseSensitive ? value : UpperCase(value)];
        ++allSpans;
      }
    }
    const auto& m = preview_->Navigator().Matches();
    QVERIFY(m.Total() > 0);
    QCOMPARE(allSpans, m.Total());
    QCOMPARE(preview_->countGrid->rowCount(), static_cast<int>(m.Rows.size()));
    for (int r = 0; r < preview_->countGrid->rowCount(); ++r) {
      const std::u16string word = FromQ(preview_->countGrid->item(r, 0)->text());
      QCOMPARE(preview_->countGrid->item(r, 1)->text().toInt(), spans[word]);
      QCOMPARE(preview_->countGrid->item(r, 2)->text(), QString("0"));
    }
    QCOMPARE(preview_->countGrid->horizontalHeaderItem(1)->text(), QString("数量(%1)").arg(m.Total()));
    QCOMPARE(preview_->Label18->text(), QString("0/%1").arg(m.Total()));
  }

  void pagingAddsThousandLinesNearTheEnd() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "long.txt", LongText());
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    QCOMPARE(preview_->PreviewText().LineCount(), 2500);
    QCOMPARE(preview_->LoadedLineCount(), 1000);
    QCOMPARE(memo_->Lines().Count(), 1000);
    QScrollBar* bar = memo_->verticalScrollBar();
    for (int expected : {2000, 2500, 2500}) {
      bar->setValue(bar->maximum());
      QCOMPARE(preview_->LoadedLineCount(), expected);
    }
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(2499)), std::u16string(u"line 2499"));
    // Scrolling up loads nothing.
    preview_->ClearPreview();
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    bar->setValue(bar->maximum() / 2);
    bar->setValue(0);
    QCOMPARE(preview_->LoadedLineCount(), 1000);
  }

  void nextAndPreviousWalkEveryMatchAndWrap() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "long.txt", LongText());
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    const auto positions = preview_->Navigator().Matches().Positions;
    QCOMPARE(positions.size(), size_t{5});  // "Hit" counts when case is ignored
    // Right after loading, "上一个" goes to the last match, which lies beyond
    // the first 1,000 lines: lines are loaded until it is inside (and the
    // jump near the end pages in the rest).
    preview_->prevAct1Execute();
    QCOMPARE(preview_->CurrentMatch(), 4);
    QVERIFY(preview_->LoadedLineCount() > 2400);
    QCOMPARE(memo_->CurrentIndex(), int64_t{positions[4].Pos});
    QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
    QCOMPARE(preview_->Label18->text(), QString("5/5"));
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 5; ++i) {  // from the last, "下一个" wraps to the first
        preview_->nextAct1Execute();
        QCOMPARE(preview_->CurrentMatch(), i);
        QCOMPARE(memo_->CurrentIndex(), int64_t{positions[static_cast<size_t>(i)].Pos});
        QCOMPARE(memo_->SelLength(), int64_t{3});
        QCOMPARE(preview_->Label18->text(), QString("%1/5").arg(i + 1));
      }
    }
    for (int i = 3; i >= -5; --i) {
      preview_->prevAct1Execute();
      const int expected = (i + 5) % 5;
      QCOMPARE(preview_->CurrentMatch(), expected);
      QCOMPARE(memo_->CurrentIndex(), int64_t{positions[static_cast<size_t>(expected)].Pos});
    }
  }

  void stepsFromTheCaret() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "long.txt", LongText());
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    const auto& positions = preview_->Navigator().Matches().Positions;
    memo_->SetSelected(positions[1].Pos + 1, 0);
    preview_->nextAct2Execute();
    QCOMPARE(preview_->CurrentMatch(), 2);
    QCOMPARE(memo_->CurrentIndex(), int64_t{positions[2].Pos});
    preview_->prevAct2Execute();
    QCOMPARE(preview_->CurrentMatch(), 1);
    // The next match beyond the loaded lines is loaded and selected.
    preview_->nextAct2Execute();
    preview_->nextAct2Execute();
    QCOMPARE(preview_->CurrentMatch(), 3);
    QCOMPARE(memo_->CurrentIndex(), int64_t{positions[3].Pos});
    QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
    preview_->nextAct2Execute();
    preview_->nextAct2Execute();  // none after the last: nothing, no wrap
    QCOMPARE(preview_->CurrentMatch(), 4);
    memo_->SetSelected(0, 0);
    preview_->prevAct2Execute();
    QCOMPARE(preview_->CurrentMatch(), 4);
  }

  void anotherFileStartsWithoutTheOldSelection() {
    kestrane::test::QtTempDir dir;
    const auto longPath = WriteText(dir, "long.txt", LongText());
    const auto shortPath = WriteText(dir, "short.txt", "one hit\ntwo\n");
    preview_->sg1SelectCell(longPath, "", {u"hit", false, false});
    preview_->prevAct1Execute();  // the last match, far down
    QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
    QVERIFY(memo_->verticalScrollBar()->value() > 0);
    auto expectFresh = [this] {
      QCOMPARE(memo_->SelectionStart(), (TTextPos{0, 0}));
      QVERIFY(!memo_->SelectionEnd().Valid());
      QCOMPARE(memo_->SelLength(), int64_t{0});
      QVERIFY(memo_->SelectText().empty());
      QCOMPARE(memo_->CurrentIndex(), int64_t{0});
      QCOMPARE(memo_->verticalScrollBar()->value(), 0);
      QCOMPARE(memo_->horizontalScrollBar()->value(), 0);
    };
    // Another row: nothing selected the user did not select, the caret and
    // the view at the start.
    preview_->sg1SelectCell(shortPath, "", {u"hit", false, false});
    expectFresh();
    // A new run empties the view the same way.
    preview_->sg1SelectCell(longPath, "", {u"hit", false, false});
    preview_->prevAct1Execute();
    preview_->ClearPreview();
    expectFresh();
  }

  void countTableDoubleClickCycles() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "a.txt", "ab x AB\nab\nzz\n");
    preview_->sg1SelectCell(path, "", {u"Ab,zz,none", false, false});
    QTableWidget* grid = preview_->countGrid;
    QCOMPARE(grid->item(0, 0)->text(), QString("AB"));
    QCOMPARE(grid->item(0, 1)->text(), QString("3"));
    QCOMPARE(grid->item(2, 1)->text(), QString("0"));
    const auto& positions = preview_->Navigator().Matches().Positions;
    for (int k : {1, 2, 3, 1}) {
      preview_->countGridCellDblClick(2, 0);
      QCOMPARE(grid->item(0, 2)->text(), QString::number(k));
      QCOMPARE(memo_->CurrentIndex(), int64_t{positions[static_cast<size_t>(k - 1)].Pos});
    }
    preview_->countGridCellDblClick(0, 1);
    QCOMPARE(grid->item(1, 2)->text(), QString("1"));
    QCOMPARE(memo_->SelectText(), std::u16string(u"zz"));
    QCOMPARE(grid->item(0, 2)->text(), QString("1"));  // other rows keep their ordinal
    preview_->countGridCellDblClick(2, 2);  // a row counting 0 does nothing
    QCOMPARE(preview_->CurrentMatch(), 3);
    preview_->prevAct1Execute();
    QCOMPARE(grid->item(0, 2)->text(), QString("3"));
  }

  void patternSpanningLinesIsCountedAndSteppedTo() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "a.txt", "xa\nb a\nb\n");
    preview_->sg1SelectCell(path, "", {u"a\\r\\nb", true, true});
    QCOMPARE(preview_->Navigator().Matches().Total(), 2);
    QCOMPARE(preview_->countGrid->rowCount(), 1);
    preview_->nextAct1Execute();
    QCOMPARE(memo_->CurrentIndex(), int64_t{1});
    QCOMPARE(memo_->SelLength(), int64_t{4});
  }

  // Far more lines than a layout shapes at once, with word wrap: "上一个" from
  // the first match loads every line and lands on the last match, laid out
  // only where it is shown; the view holds little more than the text, and
  // gives it back when another file is shown.
  void farStepLoadsEveryLineAndGivesMemoryBack() {
    std::string text;
    const int lines = 3 * TRichMemo::kShapedLayoutLines;
    for (int i = 0; i < lines; ++i) {
      text += "line " + std::to_string(i);
      if (i % 13 == 0)
        text += " with words enough to wrap in the view, and then more words, and more words, "
                "and still more words until the line is long enough to wrap";
      if (i == 10 || i == lines - 1) text += " hit";
      text += "\n";
    }
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "many.txt", text);
    const auto smallPath = WriteText(dir, "small.txt", "a small hit\n");
    preview_->AutoWordWrapAct->setChecked(true);
    preview_->AutoWordWrapActExecute();
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    preview_->nextAct1Execute();
    preview_->prevAct1Execute();
    QCOMPARE(preview_->CurrentMatch(), 1);
    QCOMPARE(preview_->LoadedLineCount(), lines);
    QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
    QVERIFY(memo_->EstimatedLines() > 0);
    (void)memo_->viewport()->grab();
    bool shown = false;
    for (const auto& chunk : memo_->VisibleChunks()) shown |= chunk.index == lines - 1;
    QVERIFY(shown);
    // Two bytes a character and a few bytes a line.
    const size_t chars = static_cast<size_t>(memo_->TextLength());
    QVERIFY(memo_->HeldBytes() >= 2 * chars);
    QVERIFY2(memo_->HeldBytes() < 2 * chars + 40 * static_cast<size_t>(lines),
             qPrintable(QString::number(memo_->HeldBytes())));
    preview_->sg1SelectCell(smallPath, "", {u"hit", false, false});
    QVERIFY2(memo_->HeldBytes() < 1024, qPrintable(QString::number(memo_->HeldBytes())));
    QVERIFY(preview_->PreviewText().Text.capacity() < 1024);
  }

  // The first screen splits only its own lines and searches nothing, at n
  // lines as at 4n; the count follows once events run, whole. A step taken
  // before it counts first, and a newer file drops the older count.
  void firstScreenSplitsOnlyItsLinesAndCountsAfter() {
    kestrane::test::QtTempDir dir;
    auto write = [&](const QString& name, int lines, int every) {
      std::string text;
      for (int i = 0; i < lines; ++i) text += "row " + std::to_string(i) + (i % every ? "\n" : " hit\n");
      return WriteText(dir, name, text);
    };
    const int page = TPreviewController::kPageLines;
    // The last is counted on the worker.
    for (int lines : {5 * page, 20 * page, 100 * page}) {
      preview_->CountOnWorkerFromChars = lines == 100 * page ? 1 << 20 : size_t{8} << 20;
      preview_->sg1SelectCell(write(QString("n%1.txt").arg(lines), lines, 1), "", {u"hit", false, false});
      QCOMPARE(preview_->SplitLineCount(), page);
      QCOMPARE(preview_->SearchedChars(), int64_t{0});
      QCOMPARE(preview_->LoadedLineCount(), page);
      QCOMPARE(preview_->Label18->text(), QString("0/0"));
      QCOMPARE(preview_->countGrid->rowCount(), 0);
      QTRY_COMPARE(preview_->Label18->text(), QString("0/%1").arg(lines));
      QCOMPARE(preview_->SplitLineCount(), lines);
      QCOMPARE(preview_->SearchedChars(), static_cast<int64_t>(preview_->PreviewText().Text.size()));
      QCOMPARE(preview_->countGrid->item(0, 1)->text(), QString::number(lines));
      QCOMPARE(preview_->countGrid->horizontalHeaderItem(1)->text(), QString("数量(%1)").arg(lines));
      QCOMPARE(preview_->LoadedLineCount(), page);
    }

    for (int lines : {3 * page, 100 * page}) {
      preview_->CountOnWorkerFromChars = lines == 100 * page ? 1 << 20 : size_t{8} << 20;
      preview_->sg1SelectCell(write(QString("step%1.txt").arg(lines), lines, 7), "", {u"hit", false, false});
      // Counted on the worker, the step waits for the count and is carried out then.
      preview_->prevAct1Execute();
      const int hits = (lines + 6) / 7;
      QTRY_COMPARE(preview_->CurrentMatch(), hits - 1);
      QCOMPARE(preview_->Label18->text(), QString("%1/%1").arg(hits));
      QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
      QCOMPARE(memo_->CurrentIndex(), static_cast<int64_t>(preview_->Navigator().Matches().Positions.back().Pos));
    }

    preview_->CountOnWorkerFromChars = size_t{8} << 20;
    preview_->sg1SelectCell(write("a.txt", 4 * page, 1), "", {u"hit", false, false});
    preview_->sg1SelectCell(write("b.txt", 4 * page, 2), "", {u"hit", false, false});
    QTRY_VERIFY(preview_->SearchedChars() > 0);
    QTest::qWait(20);
    QCOMPARE(preview_->Label18->text(), QString("0/%1").arg(2 * page));
    QCOMPARE(preview_->countGrid->item(0, 1)->text(), QString::number(2 * page));
    // A text of a few characters after it keeps none of its buffer.
    preview_->sg1SelectCell(WriteText(dir, "tiny.txt", "hit"), "", {u"hit", false, false});
    QCOMPARE(preview_->Label18->text(), QString("0/1"));
    QVERIFY2(preview_->PreviewText().Text.capacity() < 64,
             qPrintable(QString::number(preview_->PreviewText().Text.capacity())));
  }

  // Every way the preview is emptied gives the text's memory back, not only
  // its length: a new run, a loaded list (both clear), and a file that gives
  // no text.
  void emptyingThePreviewGivesItsTextBack() {
    kestrane::test::QtTempDir dir;
    std::string big;
    while (big.size() < (2u << 20)) big += "a line of the big file, with a hit\n";
    const auto bigPath = WriteText(dir, "big.txt", big);
    const auto emptyPath = WriteText(dir, "empty.txt", "");
    const auto emptyCapacity = std::u16string().capacity();
    for (int way = 0; way < 2; ++way) {
      preview_->ClearPreview();
      preview_->sg1SelectCell(bigPath, "", {u"hit", false, false});
      QVERIFY(preview_->PreviewText().Text.size() > big.size());
      if (way == 0)
        preview_->ClearPreview();
      else
        preview_->sg1SelectCell(emptyPath, "", {u"hit", false, false});
      QCOMPARE(preview_->PreviewText().Text.size(), size_t{0});
      QCOMPARE(preview_->PreviewText().Text.capacity(), emptyCapacity);
      QVERIFY(preview_->PreviewText().LineStarts.capacity() < 16);
      QVERIFY2(memo_->HeldBytes() < 1024, qPrintable(QString::number(memo_->HeldBytes())));
    }
  }

  // While a file loads, another row, a clear or a close goes ahead at once:
  // the load is cancelled, frees what it built, and its text is never shown.
  void aLoadUnderWayIsCancelledNotWaitedFor() {
    kestrane::test::QtTempDir dir;
    const auto stuck = WriteText(dir, "stuck.txt", "stuck hit\n");
    const auto other = WriteText(dir, "other.txt", "other hit hit\n");
    // These small files stand for large ones: read on the worker too.
    preview_->ReadOnWorkerFromBytes = 0;
    for (const char* what : {"another row", "clear", "close"}) {
      const std::string way = what;
      TStuckGetter getter;
      ReadWith(getter, stuck);
      preview_->ClearPreview();
      bool ranDuringTheLoad = false;
      bool acted = false;
      // Once the worker reads the file, the window goes on and acts.
      QTimer poll;
      connect(&poll, &QTimer::timeout, preview_, [&] {
        if (!getter.Started) return;
        poll.stop();
        ranDuringTheLoad = preview_->IsLoading();
        if (way == "another row")
          preview_->sg1SelectCell(other, "", {u"hit", false, false});
        else if (way == "clear")
          preview_->ClearPreview();
        else
          preview_->CancelLoad();
        acted = true;
      });
      poll.start(1);
      preview_->sg1SelectCell(stuck, "", {u"hit", false, false});
      QTRY_VERIFY(acted);
      QVERIFY2(ranDuringTheLoad, what);
      QTRY_COMPARE(preview_->WorkersRunning(), 0);
      QVERIFY2(getter.SawCancel, what);
      QTRY_VERIFY(!preview_->IsLoading());
      QVERIFY(!preview_->Layout7->isVisible());
      if (way == "another row") {
        QCOMPARE(preview_->PreviewFile(), other);
        QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"other hit hit"));
        QCOMPARE(preview_->Label18->text(), QString("0/2"));
        QCOMPARE(name_->text(), ToQ(other));
      } else {
        QVERIFY(preview_->PreviewFile().empty());
        QCOMPARE(memo_->TextLength(), int64_t{0});
        QCOMPARE(preview_->Label18->text(), QString("0/0"));
      }
      QVERIFY(preview_->PreviewText().Text.find(u"stuck") == std::u16string::npos);
      // The cancelled file is not taken for shown: a click loads it again.
      preview_->GetText = GetFileText;
      preview_->sg1SelectCell(stuck, "", {u"hit", false, false});
      QTRY_VERIFY(!preview_->IsLoading());
      QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"stuck hit"));
    }
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // The exit cancels what the workers do and returns at once, serving no
  // event (the window goes meanwhile); the process then waits for the
  // workers, and nothing loads after it. It holds whatever the getter's
  // timing: started or not, seeing the cancel at once or late, ending
  // before the exit or after it.
  void theExitCancelsThenWaitsForTheWorker() {
    kestrane::test::QtTempDir dir;
    const auto stuck = WriteText(dir, "stuck.txt", "stuck hit\n");
    const auto other = WriteText(dir, "other.txt", "other hit\n");
    for (int round = 0; round < 100; ++round) {
      cleanup();
      init();
      preview_->ReadOnWorkerFromBytes = 0;
      const int timing = round % 4;
      std::atomic<bool> started{false}, sawCancel{false};
      preview_->GetText = [&, timing](const std::u16string&, std::u16string& text, std::u16string&,
                                      const CancelToken& cancel) {
        started = true;
        // 0: ends at once; 1: waits for the cancel; 2: then lingers;
        // 3: looks at the token only after some work.
        if (timing == 3) QThread::usleep(static_cast<unsigned long>(100 * (round % 7)));
        while (timing != 0 && !cancel.IsCancelled()) QThread::msleep(1);
        sawCancel = cancel.IsCancelled();
        if (timing == 2) QThread::msleep(static_cast<unsigned long>(round % 5));
        text = u"stuck hit stuck\r\n";
        return TextStatus::Done;
      };
      preview_->sg1SelectCell(stuck, "", {u"hit", false, false});
      if (round % 2 == 0) QTRY_VERIFY(started);
      bool served = false;
      QMetaObject::invokeMethod(preview_, [&] { served = true; }, Qt::QueuedConnection);
      preview_->Shutdown(60000);
      const int64_t shownAtTheExit = memo_->TextLength();
      const std::u16string fileAtTheExit = preview_->PreviewFile();
      QVERIFY(!served);
      QVERIFY(!preview_->IsLoading());
      QVERIFY(TPreviewWorkers::Shared().WaitForExit());
      QCOMPARE(preview_->WorkersRunning(), 0);
      if (started && timing != 0) QVERIFY(sawCancel);
      // A text the getter handed over after the exit is never shown.
      QCoreApplication::processEvents();
      QVERIFY(served);
      QCOMPARE(memo_->TextLength(), shownAtTheExit);
      preview_->sg1SelectCell(other, "", {u"hit", false, false});
      QCOMPARE(preview_->PreviewFile(), fileAtTheExit);
      QVERIFY(!preview_->IsLoading());
      QCOMPARE(preview_->WorkersRunning(), 0);
    }
  }

  // A preview destroyed while its worker reads cancels the read, and the
  // late result goes nowhere.
  void destroyingThePreviewDuringALoad() {
    kestrane::test::QtTempDir dir;
    const auto stuck = WriteText(dir, "stuck.txt", "stuck hit\n");
    preview_->ReadOnWorkerFromBytes = 0;
    TStuckGetter getter;
    ReadWith(getter, stuck);
    preview_->sg1SelectCell(stuck, "", {u"hit", false, false});
    QTRY_VERIFY(getter.Started);
    window_.reset();
    QVERIFY(TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60)));
    QVERIFY(getter.SawCancel);
    QCoreApplication::processEvents();
  }

  // A step in progress finishes before anything else: a row change or a
  // close posted meanwhile comes after it, and the match it reveals is
  // read whole (under the sanitizer build a freed match list would show).
  void aStepFinishesBeforeARowChangeOrClose() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "long.txt", LongText());
    const auto small = WriteText(dir, "small.txt", "small hit\n");
    for (const char* what : {"another row", "close"}) {
      const std::string way = what;
      window_->show();
      QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
      preview_->ClearPreview();
      preview_->sg1SelectCell(path, "", {u"hit", false, false});
      QCOMPARE(preview_->LoadedLineCount(), 1000);
      std::u16string selectedThen;
      int matchThen = -2;
      bool ran = false;
      QMetaObject::invokeMethod(
          preview_,
          [&] {
            ran = true;
            selectedThen = memo_->SelectText();
            matchThen = preview_->CurrentMatch();
            if (way == "close")
              window_->close();
            else
              preview_->sg1SelectCell(small, "", {u"hit", false, false});
          },
          Qt::QueuedConnection);
      // "上一个" wraps to the last match, beyond the loaded lines.
      preview_->prevAct1Execute();
      QTRY_VERIFY(ran);
      QCOMPARE(matchThen, 4);
      QCOMPARE(selectedThen, std::u16string(u"hit"));
      if (way == "close") {
        QVERIFY(!window_->isVisible());
        QVERIFY(preview_->LoadedLineCount() > 2400);
      } else {
        QCOMPARE(preview_->PreviewFile(), small);
        QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"small hit"));
        QCOMPARE(preview_->Label18->text(), QString("0/1"));
      }
    }
  }

  // A row selected while a large text is counted on the worker gets its
  // own count at once; the outrun count is dropped when it ends.
  void aRowSelectedDuringACountGetsItsOwnCount_data() {
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("splitFirst");
    QTest::newRow("words") << false << false;
    QTest::newRow("pattern") << true << false;
    QTest::newRow("words, the text split whole first") << false << true;
  }
  void aRowSelectedDuringACountGetsItsOwnCount() {
    QFETCH(bool, regex);
    QFETCH(bool, splitFirst);
    kestrane::test::QtTempDir dir;
    const auto big = WriteText(dir, "big.txt", ManyHits(20000));
    const auto small = WriteText(dir, "small.txt", "hit\nand hit\nhit again\n");
    preview_->CountOnWorkerFromChars = 1000;
    const TPreviewQuery query{u"hit", regex, false};
    preview_->sg1SelectCell(big, "", query);
    if (splitFirst) preview_->LoadThrough(INT64_MAX - 1);
    bool countedBefore = true;
    QMetaObject::invokeMethod(
        preview_,
        [&] {
          countedBefore = preview_->SearchedChars() > 0;
          preview_->sg1SelectCell(small, "", query);
        },
        Qt::QueuedConnection);
    // Starts the big text's count; the row change above comes during it.
    (void)preview_->Navigator();
    QTRY_COMPARE(preview_->PreviewFile(), small);
    QVERIFY(!countedBefore);
    QTRY_COMPARE(preview_->Label18->text(), QString("0/3"));
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(preview_->Label18->text(), QString("0/3"));
    QCOMPARE(preview_->countGrid->rowCount(), 1);
    QCOMPARE(preview_->countGrid->horizontalHeaderItem(1)->text(), QString("数量(3)"));
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"hit"));
    preview_->nextAct1Execute();
    QCOMPARE(preview_->Label18->text(), QString("1/3"));
    preview_->CountOnWorkerFromChars = size_t{8} << 20;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // While the worker counts, the window reads the same whole text: the
  // find window counts and finds all of it, scrolling loads more lines,
  // and its answers equal those after the count.
  void theTextStaysReadableDuringACount_data() {
    QTest::addColumn<bool>("splitFirst");
    QTest::newRow("split here meanwhile") << false;
    QTest::newRow("split whole first") << true;
  }
  void theTextStaysReadableDuringACount() {
    QFETCH(bool, splitFirst);
    kestrane::test::QtTempDir dir;
    const int lines = 20000;
    const auto big = WriteText(dir, "big.txt", ManyHits(lines) + "the end\n");
    preview_->CountOnWorkerFromChars = 1000;
    preview_->sg1SelectCell(big, "", {u"hit", false, false});
    preview_->ShowFindDialog("hit");
    TFinddialog* d = preview_->FindDialog;
    // The find window's reading splits the text whole, loading no lines.
    if (splitFirst) (void)d->FullText();
    auto ask = [&] {
      QStringList answers;
      d->edit_findtxt->setEditText("hit");
      d->Btn_total->click();
      answers << d->HintLabel->text();
      d->edit_findtxt->setEditText("the end");
      d->Radio_head->setChecked(true);
      d->Btn_next->click();
      answers << d->HintLabel->text() << QString::number(memo_->CurrentIndex())
              << QString::number(preview_->LoadedLineCount());
      return answers;
    };
    QStringList during;
    bool counted = true;
    int pagedDuring = 0;
    QMetaObject::invokeMethod(
        preview_,
        [&] {
          counted = preview_->SearchedChars() > 0;
          // Scrolling to the end of the lines shown loads the next thousand.
          const int shown = preview_->LoadedLineCount();
          memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
          pagedDuring = preview_->LoadedLineCount() - shown;
          during = ask();
        },
        Qt::QueuedConnection);
    (void)preview_->Navigator();
    QTRY_VERIFY(!during.isEmpty());
    QVERIFY(!counted);
    QCOMPARE(pagedDuring, 1000);
    QTRY_COMPARE(preview_->Label18->text(), QString("0/%1").arg(lines));
    const QStringList after = ask();
    QCOMPARE(during, after);
    QCOMPARE(after[0], QString("统计：%1").arg(lines));
    QCOMPARE(after[1], QString("找到了"));
    QCOMPARE(after[3], QString::number(lines + 1));
    d->hide();
    preview_->CountOnWorkerFromChars = size_t{8} << 20;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // A large text read on the worker shows its first screen before the rest
  // is split; a find request, a step and a scroll made right after it are
  // carried out against the whole text.
  void aLargeTextShowsItsFirstScreenBeforeItIsSplitWhole() {
    kestrane::test::QtTempDir dir;
    const int lines = 100000;
    const auto big = WriteText(dir, "big.txt", ManyHits(lines));
    preview_->ReadOnWorkerFromBytes = 0;
    preview_->CountOnWorkerFromChars = 1000;
    preview_->ShowFindDialog("hit");
    TFinddialog* d = preview_->FindDialog;
    d->HintLabel->clear();
    int splitAtTheFirstScreen = -1;
    int loadedAtTheFirstScreen = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, preview_, [&] {
      if (preview_->IsLoading()) return;
      poll.stop();
      splitAtTheFirstScreen = preview_->SplitLineCount();
      loadedAtTheFirstScreen = preview_->LoadedLineCount();
      // To the end of the first screen: the next lines come, now or with the whole text.
      memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
      d->Btn_total->click();
      preview_->nextAct1Execute();
    });
    poll.start(0);
    preview_->sg1SelectCell(big, "", {u"hit", false, false});
    QTRY_COMPARE(d->HintLabel->text(), QString("统计：%1").arg(lines));
    QTRY_COMPARE(preview_->Label18->text(), QString("1/%1").arg(lines));
    QCOMPARE(loadedAtTheFirstScreen, 1000);
    QVERIFY2(splitAtTheFirstScreen == 1000 || splitAtTheFirstScreen == lines,
             qPrintable(QString::number(splitAtTheFirstScreen)));
    QCOMPARE(preview_->SplitLineCount(), lines);
    QCOMPARE(preview_->LoadedLineCount(), 2000);
    QCOMPARE(preview_->CurrentMatch(), 0);
    QCOMPARE(memo_->SelectText(), std::u16string(u"hit"));
    d->hide();
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
    preview_->CountOnWorkerFromChars = size_t{8} << 20;
  }

  // The newest selection wins: a row change delivered while an older one
  // cancels the load or count under way is not shown over.
  void aRowChangeDuringACancelIsNotOverridden() {
    kestrane::test::QtTempDir dir;
    const auto a = WriteText(dir, "a.txt", ManyHits(20000));
    const auto b = WriteText(dir, "b.txt", "bee hit\n");
    const auto c = WriteText(dir, "c.txt", "sea hit hit\n");
    preview_->CountOnWorkerFromChars = 1000;
    preview_->sg1SelectCell(a, "", {u"hit", false, false});
    QMetaObject::invokeMethod(
        preview_,
        [&] {
          QMetaObject::invokeMethod(
              preview_, [&] { preview_->sg1SelectCell(c, "", {u"hit", false, false}); }, Qt::QueuedConnection);
          preview_->sg1SelectCell(b, "", {u"hit", false, false});
        },
        Qt::QueuedConnection);
    (void)preview_->Navigator();
    QTRY_COMPARE(preview_->PreviewFile(), c);
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(preview_->PreviewFile(), c);
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"sea hit hit"));
    QCOMPARE(preview_->Label18->text(), QString("0/2"));
    QCOMPARE(name_->text(), ToQ(c));
    preview_->CountOnWorkerFromChars = size_t{8} << 20;
  }

  // Thousands of row changes while files load on the worker: each returns
  // at once, so the stack under them stays as deep as under the first.
  void rowChangesDuringLoadsDoNotDeepenTheStack() {
    kestrane::test::QtTempDir dir;
    const std::u16string files[2] = {WriteText(dir, "a.txt", "aye hit\n"), WriteText(dir, "b.txt", "bee hit hit\n")};
    preview_->ReadOnWorkerFromBytes = 0;
    const int changes = 3000;
    uintptr_t lowest = UINTPTR_MAX, highest = 0;
    int done = 0;
    for (int i = 0; i < changes; ++i)
      QMetaObject::invokeMethod(
          preview_,
          [&, i] {
            const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            lowest = std::min(lowest, frame);
            highest = std::max(highest, frame);
            preview_->sg1SelectCell(files[i % 2], "", {u"hit", false, false});
            ++done;
          },
          Qt::QueuedConnection);
    QTRY_COMPARE(done, changes);
    QTRY_VERIFY(!preview_->IsLoading());
    QVERIFY2(highest - lowest < 16 * 1024, qPrintable(QString::number(highest - lowest)));
    QCOMPARE(preview_->PreviewFile(), files[1]);
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"bee hit hit"));
    QCOMPARE(preview_->Label18->text(), QString("0/2"));
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // A step pressed while a text loads on the worker (or is counted there)
  // is carried out once it is shown and counted, against that text; so is
  // a find-window request.
  void aStepDuringALoadIsCarriedOutAfterIt_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("match");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("selected");
    QTest::newRow("next") << "next" << 0 << "1/5" << "hit";
    QTest::newRow("previous") << "prev" << 4 << "5/5" << "hit";
    QTest::newRow("next from the caret") << "next2" << 0 << "1/5" << "hit";
    QTest::newRow("count table, column 2") << "table" << 0 << "1/5" << "hit";
    QTest::newRow("two steps in order") << "next,next" << 1 << "2/5" << "Hit";
  }
  void aStepDuringALoadIsCarriedOutAfterIt() {
    QFETCH(QString, step);
    QFETCH(int, match);
    QFETCH(QString, counter);
    QFETCH(QString, selected);
    kestrane::test::QtTempDir dir;
    const auto old = WriteText(dir, "old.txt", "old hit\n");
    const auto path = WriteText(dir, "long.txt", LongText());
    for (bool countOnWorker : {false, true}) {
      preview_->ClearPreview();
      preview_->sg1SelectCell(old, "", {u"hit", false, false});
      preview_->ReadOnWorkerFromBytes = 0;
      preview_->CountOnWorkerFromChars = countOnWorker ? 1000 : size_t{8} << 20;
      // Posted first: they come while the file is read on the worker.
      bool duringTheLoad = true;
      for (const QString& s : step.split(','))
        QMetaObject::invokeMethod(
            preview_,
            [&, s] {
              duringTheLoad &= preview_->IsLoading();
              if (s == "next") preview_->nextAct1Execute();
              if (s == "prev") preview_->prevAct1Execute();
              if (s == "next2") preview_->nextAct2Execute();
              if (s == "table") preview_->countGridCellDblClick(2, 0);
            },
            Qt::QueuedConnection);
      preview_->sg1SelectCell(path, "", {u"hit", false, false});
      QTRY_COMPARE(preview_->CurrentMatch(), match);
      QVERIFY(duringTheLoad);
      QCOMPARE(preview_->PreviewFile(), path);
      QCOMPARE(preview_->Label18->text(), counter);
      QCOMPARE(ToQ(memo_->SelectText()), selected);
      QCOMPARE(preview_->PendingSteps(), size_t{0});
    }
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
    preview_->CountOnWorkerFromChars = size_t{8} << 20;
  }
  // A find-window request made while a file loads on the worker searches
  // the new text, and the file's own count runs all the same: a text of
  // more than 1,000 lines is counted after its first screen.
  void aFindRequestDuringALoadSearchesTheNewText_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("button");
    QTest::newRow("three lines, 统计") << 3 << "total";
    QTest::newRow("3,000 lines, 统计") << 3000 << "total";
    QTest::newRow("3,000 lines, 下一个") << 3000 << "next";
  }
  void aFindRequestDuringALoadSearchesTheNewText() {
    QFETCH(int, lines);
    QFETCH(QString, button);
    kestrane::test::QtTempDir dir;
    const auto old = WriteText(dir, "old.txt", "cat cat cat cat cat\n");
    std::string text;
    for (int i = 0; i < lines; ++i) text += i % 3 == 2 ? "cat cat cat\n" : "cat cat\n";
    const int total = lines / 3 * 7;
    const auto path = WriteText(dir, "new.txt", text);
    preview_->sg1SelectCell(old, "", {u"cat", false, false});
    preview_->ShowFindDialog("cat");
    TFinddialog* d = preview_->FindDialog;
    d->Radio_head->setChecked(true);
    d->HintLabel->clear();
    preview_->ReadOnWorkerFromBytes = 0;
    bool duringTheLoad = false;
    QMetaObject::invokeMethod(
        preview_,
        [&] {
          duringTheLoad = preview_->IsLoading();
          (button == "total" ? d->Btn_total : d->Btn_next)->click();
        },
        Qt::QueuedConnection);
    preview_->sg1SelectCell(path, "", {u"cat", false, false});
    if (button == "total")
      QTRY_COMPARE(d->HintLabel->text(), QString("统计：%1").arg(total));
    else
      QTRY_COMPARE(memo_->SelectText(), std::u16string(u"cat"));
    QVERIFY(duringTheLoad);
    QTRY_COMPARE(preview_->Label18->text(), QString("0/%1").arg(total));
    QCOMPARE(preview_->countGrid->rowCount(), 1);
    QCOMPARE(preview_->countGrid->item(0, 1)->text(), QString::number(total));
    QCOMPARE(preview_->PendingSteps(), size_t{0});
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
    d->hide();
  }

  // A step or a count-table double click pressed while one file loads is
  // for that file alone: another row selected meanwhile opens at its first
  // screen with nothing selected.
  void aStepForOneFileIsNotCarriedToAnother_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("上一个") << "prev";
    QTest::newRow("下一个") << "next";
    QTest::newRow("当前位置的下一个") << "next2";
    QTest::newRow("count table, column 2") << "table2";
    QTest::newRow("count table, column 0") << "table0";
    QTest::newRow("a find request") << "find";
  }
  void aStepForOneFileIsNotCarriedToAnother() {
    QFETCH(QString, step);
    kestrane::test::QtTempDir dir;
    const auto stuck = WriteText(dir, "stuck.txt", "stuck hit\n");
    const auto path = WriteText(dir, "long.txt", LongText());
    preview_->ReadOnWorkerFromBytes = 0;
    preview_->ShowFindDialog("hit");
    TFinddialog* d = preview_->FindDialog;
    d->Radio_head->setChecked(true);
    d->HintLabel->clear();
    TStuckGetter getter;
    ReadWith(getter, stuck);
    preview_->sg1SelectCell(stuck, "", {u"hit", false, false});
    QVERIFY(preview_->IsLoading());
    if (step == "prev") preview_->prevAct1Execute();
    if (step == "next") preview_->nextAct1Execute();
    if (step == "next2") preview_->nextAct2Execute();
    if (step == "table2") preview_->countGridCellDblClick(2, 0);
    if (step == "table0") preview_->countGridCellDblClick(0, 0);
    if (step == "find") d->Btn_next->click();
    const size_t waiting = preview_->PendingSteps();
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    const size_t waitingAfter = preview_->PendingSteps();
    // Nothing may read the getter once the test is left.
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    QTRY_VERIFY(!preview_->IsCounting() && !preview_->IsLoading());
    QCoreApplication::processEvents();
    QCOMPARE(preview_->Label18->text(), QString("0/5"));
    QCOMPARE(preview_->PreviewFile(), path);
    QCOMPARE(preview_->CurrentMatch(), -1);
    QCOMPARE(preview_->LoadedLineCount(), 1000);
    QCOMPARE(memo_->SelectText(), std::u16string());
    QCOMPARE(d->HintLabel->text(), QString());
    for (int r = 0; r < preview_->countGrid->rowCount(); ++r)
      QCOMPARE(preview_->countGrid->item(r, 2)->text(), QString("0"));
    QCOMPARE(waiting, size_t{1});
    QCOMPARE(waitingAfter, size_t{0});
    d->hide();
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // The count table is the counted file's: once another row is selected,
  // a double click where the outgoing file's rows stood selects nothing in
  // the new one, during its load or after it.
  void aDoubleClickOnTheLeftFilesCountTableSelectsNothing() {
    kestrane::test::QtTempDir dir;
    const auto first = WriteText(dir, "a.txt", "alpha omega8 omega8\n");
    const auto second = WriteText(dir, "b.txt", "x alpha y omega8 z\n");
    preview_->sg1SelectCell(first, "", {u"alpha,omega8", false, false});
    QTableWidget* grid = preview_->countGrid;
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->item(1, 0)->text(), QString("OMEGA8"));
    const QPoint omega = grid->visualItemRect(grid->item(1, 0)).center();
    preview_->ReadOnWorkerFromBytes = 0;
    preview_->sg1SelectCell(second, "", {u"alpha,omega8", false, false});
    QVERIFY(preview_->IsLoading());
    DoubleClick(grid, omega);
    QCOMPARE(preview_->PendingSteps(), size_t{0});
    QTRY_VERIFY(!preview_->IsLoading() && !preview_->IsCounting());
    QCoreApplication::processEvents();
    QCOMPARE(preview_->PreviewFile(), second);
    QCOMPARE(preview_->Label18->text(), QString("0/2"));
    QCOMPARE(preview_->CurrentMatch(), -1);
    QCOMPARE(memo_->SelectText(), std::u16string());
    // The new file's own table is double-clicked as ever.
    DoubleClick(grid, grid->visualItemRect(grid->item(1, 0)).center());
    QCOMPARE(memo_->SelectText(), std::u16string(u"omega8"));
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // The busy indicator is a run's as well: a load shows it when it is
  // hidden and hides only what it showed, so a run's indicator stays
  // through a load that ends or is cancelled.
  void theLoadingHintLeavesARunsBusyIndicatorShown() {
    kestrane::test::QtTempDir dir;
    const auto a = WriteText(dir, "a.txt", "a hit\n");
    const auto b = WriteText(dir, "b.txt", "b hit\n");
    const auto c = WriteText(dir, "c.txt", "c hit\n");
    auto* split = new QSplitter(window_.get());
    auto* memo = new TRichMemo(split);
    split->addWidget(memo);
    auto* busy = new QProgressBar(window_.get());
    busy->setVisible(false);
    TPreviewController preview(memo, nullptr, nullptr, busy, window_.get());
    preview.ReadOnWorkerFromBytes = 0;
    // No run: the load shows the indicator, and its end hides it.
    preview.sg1SelectCell(a, "", {u"hit", false, false});
    QVERIFY(!busy->isHidden());
    QTRY_VERIFY(!preview.IsLoading());
    QVERIFY(busy->isHidden());
    // A run shows it: a load that ends and one that is cancelled leave it.
    busy->setVisible(true);
    preview.sg1SelectCell(b, "", {u"hit", false, false});
    QTRY_VERIFY(!preview.IsLoading());
    QVERIFY(!busy->isHidden());
    preview.sg1SelectCell(c, "", {u"hit", false, false});
    QVERIFY(preview.IsLoading());
    preview.ClearPreview();
    QVERIFY(!busy->isHidden());
    QTRY_COMPARE(preview.WorkersRunning(), 0);
  }

  // A task whose file was left before a worker took it up never reads it:
  // its getter is not called. The preview's live threads are held meanwhile,
  // so the tasks wait in the queue.
  void aTaskCancelledBeforeItStartsReadsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("rows passed") << "rows";
    QTest::newRow("clear") << "clear";
    QTest::newRow("cancel") << "cancel";
  }
  void aTaskCancelledBeforeItStartsReadsNothing() {
    QFETCH(QString, how);
    kestrane::test::QtTempDir dir;
    std::vector<std::u16string> files;
    for (int i = 0; i < 5; ++i) files.push_back(WriteText(dir, QString("f%1.txt").arg(i), "a hit\n"));
    std::mutex mutex;
    std::vector<std::u16string> read;
    preview_->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      {
        std::lock_guard lock(mutex);
        read.push_back(p);
      }
      return GetFileText(p, t, m, c);
    };
    preview_->ReadOnWorkerFromBytes = 0;
    {
      TWorkerBlock block;
      QTRY_COMPARE(block.Held.load(), TPreviewWorkers::kLiveThreads);
      for (const auto& f : files) preview_->sg1SelectCell(f, "", {u"hit", false, false});
      if (how == "clear") preview_->ClearPreview();
      if (how == "cancel") preview_->CancelLoad();
      QCOMPARE(preview_->WorkersRunning(), static_cast<int>(files.size()));
    }
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    QCoreApplication::processEvents();
    std::lock_guard lock(mutex);
    if (how == "rows") {
      QCOMPARE(read, std::vector<std::u16string>{files.back()});
      QCOMPARE(preview_->PreviewFile(), files.back());
      QCOMPARE(preview_->Label18->text(), QString("0/1"));
    } else {
      QVERIFY(read.empty());
      QVERIFY(preview_->PreviewFile().empty());
    }
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // Reads that never look at their token, left behind by rows passed, hold
  // threads of the preview's own: the window goes on painting and serving
  // events, and a new row waits only for its own read. The gaps between
  // the window's events are counted in the held reads' work, and none of
  // them runs out its work (which would let a window stuck behind them go).
  void cancelledReadsThatIgnoreTheTokenHoldNoPainting() {
    kestrane::test::QtTempDir dir;
    const int reads = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), TPreviewWorkers::kLiveThreads,
                                 TPreviewWorkers::kMaxAbandoned);
    std::vector<std::u16string> deaf;
    for (int i = 0; i < reads; ++i) deaf.push_back(WriteText(dir, QString("deaf%1.txt").arg(i), "deaf\n"));
    const auto small = WriteText(dir, "small.txt", "small hit hit\n");
    TDeafGetter getter;
    preview_->GetText = [&getter](const std::u16string& p, std::u16string& t, std::u16string& m,
                                  const CancelToken& c) { return getter(p, t, m, c); };
    preview_->ReadOnWorkerFromBytes = 0;
    for (int i = 0; i < reads; ++i) {
      preview_->sg1SelectCell(deaf[static_cast<size_t>(i)], "", {u"hit", false, false});
      QTRY_COMPARE(getter.Started.load(), i + 1);
    }
    preview_->CancelLoad();
    // The window paints its whole area, with a translucent fill over it as
    // the view's highlights draw (Qt splits such a fill over its global
    // pool), and serves a chain of events.
    int longestGap = 0;
    int last = getter.Work;
    int served = 0;
    std::function<void()> next = [&] {
      QPixmap shot = window_->grab();
      QPainter painter(&shot);
      painter.fillRect(shot.rect(), QColor(70, 130, 180, 128));
      painter.end();
      const int now = getter.Work;
      longestGap = std::max(longestGap, now - last);
      last = now;
      if (++served < 20) QMetaObject::invokeMethod(preview_, next, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(preview_, next, Qt::QueuedConnection);
    QTRY_COMPARE(served, 20);
    QCOMPARE(getter.GaveUp.load(), 0);
    QVERIFY2(longestGap < TDeafGetter::kGiveUpUnits, qPrintable(QString::number(longestGap)));
    preview_->sg1SelectCell(small, "", {u"hit", false, false});
    QTRY_COMPARE(preview_->Label18->text(), QString("0/2"));
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"small hit hit"));
    QCOMPARE(getter.GaveUp.load(), 0);
    getter.Release = true;
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    QCOMPARE(preview_->PreviewFile(), small);
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // Rows of reads that ignore their token, passed one after another: past
  // the live threads, at most kMaxAbandoned such reads run, each holding a
  // document's read, and the rows passed after them are never read, however
  // long they wait. The next row waits behind the held reads about a second,
  // never for good: then it gets a thread of its own, while the window goes on.
  // The held reads never end before the row is shown.
  void aRowWaitsBehindLeftReadsOnlyAboutASecond_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gapMs");  // 0: each row stays until its read started
    QTest::addColumn<bool>("forGood");
    QTest::newRow("four reads that never return") << 4 << 0 << true;
    QTest::newRow("six rows 50 ms apart") << 6 << 50 << false;
    QTest::newRow("forty rows 30-50 ms apart") << 40 << 30 << false;
  }
  void aRowWaitsBehindLeftReadsOnlyAboutASecond() {
    QFETCH(int, rows);
    QFETCH(int, gapMs);
    QFETCH(bool, forGood);
    kestrane::test::QtTempDir dir;
    // The two live threads and two cancelled reads beyond them.
    constexpr int kHeld = TPreviewWorkers::kLiveThreads + TPreviewWorkers::kMaxAbandoned;
    std::vector<std::u16string> deaf;
    for (int i = 0; i < rows; ++i) deaf.push_back(WriteText(dir, QString("deaf%1.txt").arg(i), "deaf\n"));
    const auto small = WriteText(dir, "small.txt", "small hit hit\n");
    const auto last = WriteText(dir, "deaf-last.txt", "deaf\n");
    TDeafGetter getter;
    getter.HoldForGood = forGood;
    preview_->GetText = [&getter](const std::u16string& p, std::u16string& t, std::u16string& m,
                                  const CancelToken& c) { return getter(p, t, m, c); };
    preview_->ReadOnWorkerFromBytes = 0;
    const int ownBefore = TPreviewWorkers::Shared().OwnThreadsStarted();
    for (int i = 0; i < rows; ++i) {
      preview_->sg1SelectCell(deaf[static_cast<size_t>(i)], "", {u"hit", false, false});
      if (gapMs == 0)
        QTRY_COMPARE(getter.Started.load(), i + 1);
      else
        QTest::qWait(gapMs + 20 * (i % 2));
    }
    QTRY_COMPARE(getter.Started.load(), kHeld);
    preview_->sg1SelectCell(small, "", {u"hit", false, false});
    int served = 0;
    std::function<void()> next = [&] {
      (void)window_->grab();
      if (++served < 20) QMetaObject::invokeMethod(preview_, next, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(preview_, next, Qt::QueuedConnection);
    QTRY_COMPARE(served, 20);
    QTRY_COMPARE_WITH_TIMEOUT(preview_->Label18->text(), QString("0/2"),
                              static_cast<int>(TPreviewWorkers::kOwnThreadAfter.count()) + 2000);
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"small hit hit"));
    QCOMPARE(preview_->PreviewFile(), small);
    // Shown with every held read still held, on a thread of its own; no row
    // passed was read, nor got a thread, however long it waited.
    QCOMPARE(getter.Held.load(), kHeld);
    QCOMPARE(getter.Started.load(), kHeld);
    QCOMPARE(getter.MostHeld.load(), kHeld);
    QCOMPARE(getter.ThreadCount(), static_cast<size_t>(kHeld));
    QCOMPARE(TPreviewWorkers::Shared().OwnThreadsStarted(), ownBefore + 1);
    QCOMPARE(getter.GaveUp.load(), 0);
    // A live row whose read is held too gets its own thread, and the exit
    // waits for it with the others.
    preview_->sg1SelectCell(last, "", {u"hit", false, false});
    QTRY_COMPARE(getter.Started.load(), kHeld + 1);
    QCOMPARE(TPreviewWorkers::Shared().OwnThreadsStarted(), ownBefore + 2);
    QCOMPARE(TPreviewWorkers::Shared().Pending(), kHeld + 1);
    TPreviewWorkers::Shared().SetExitDeadline(TPreviewWorkers::Clock::now() + std::chrono::milliseconds(50));
    QVERIFY(!TPreviewWorkers::Shared().WaitForExit());
    getter.Release = true;
    QTRY_COMPARE(preview_->Label18->text(), QString("0/1"));
    QVERIFY(TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60)));
    QCOMPARE(TPreviewWorkers::Shared().Pending(), 0);
    QCOMPARE(preview_->WorkersRunning(), 0);
    QCOMPARE(preview_->PreviewFile(), last);
    QCOMPARE(getter.Started.load(), kHeld + 1);
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // A file a search run reads nothing from (a pipe, a socket, a device) is
  // opened on no thread: the window never waits for a writer that may never
  // come, nor does a worker.
  void aFileThatIsNoRegularFileIsNeverOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("pipe .txt") << "pipe" << "pipe.txt";
    QTest::newRow("pipe .docx") << "pipe" << "pipe.docx";
    QTest::newRow("pipe .xlsx") << "pipe" << "pipe.xlsx";
    QTest::newRow("socket .txt") << "socket" << "socket.txt";
    QTest::newRow("device .rtf") << "device" << "device.rtf";
  }
  void aFileThatIsNoRegularFileIsNeverOpened() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    kestrane::test::QtTempDir dir;
    const QString path = dir.filePath(name);
    const std::string native = path.toStdString();
    int sock = -1;
    if (kind == "pipe") {
      QCOMPARE(::mkfifo(native.c_str(), 0600), 0);
    } else if (kind == "socket") {
      sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      QVERIFY(sock >= 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      QVERIFY(native.size() < sizeof(addr.sun_path));
      std::copy(native.begin(), native.end(), addr.sun_path);
      QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    } else {
      QCOMPARE(::symlink("/dev/zero", native.c_str()), 0);
    }
    const auto shown = WriteText(dir, "shown.txt", "shown hit\n");
    std::atomic<int> reads{0};
    preview_->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      if (p == shown) return GetFileText(p, t, m, c);
      ++reads;
      return TextStatus::Done;
    };
    for (int64_t hereBelow : {int64_t{4} << 20, int64_t{0}}) {
      preview_->ReadOnWorkerFromBytes = hereBelow;
      preview_->sg1SelectCell(shown, "", {u"hit", false, false});
      QTRY_COMPARE(preview_->Label18->text(), QString("0/1"));
      preview_->sg1SelectCell(FromQ(path), "", {u"hit", false, false});
      // Done at once, as an empty file is: no text, no load, no worker.
      QVERIFY(!preview_->IsLoading());
      QCOMPARE(preview_->WorkersRunning(), 0);
      QCOMPARE(memo_->TextLength(), 0);
      QCOMPARE(preview_->Label18->text(), QString("0/0"));
      // Not taken as shown: the next click looks at the file again.
      QVERIFY(preview_->PreviewFile().empty());
      QCoreApplication::processEvents();
      QCOMPARE(reads.load(), 0);
    }
    if (sock >= 0) ::close(sock);
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  // Only small plain text is read on the window's thread: a package, a
  // workbook or a PDF of any size can unfold into far more text.
  void onlySmallPlainTextIsReadHere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("here");
    QTest::newRow("txt") << "a.txt" << true;
    QTest::newRow("custom type") << "a.log" << true;
    for (const char* name : {"a.xlsx", "a.xls", "a.XLSM", "a.docx", "a.doc", "a.pptx", "a.ppt", "a.epub",
                             "a.pdf", "a.rtf", "a.html", "a.wps"})
      QTest::newRow(name) << name << false;
  }
  void onlySmallPlainTextIsReadHere() {
    QFETCH(QString, name);
    QFETCH(bool, here);
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, name, "PK tiny");
    bool onWindowThread = false;
    preview_->GetText = [&](const std::u16string&, std::u16string& text, std::u16string&, const CancelToken&) {
      onWindowThread = QThread::currentThread() == qApp->thread();
      text = u"a hit\r\n";
      return TextStatus::Done;
    };
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    QTRY_VERIFY(!preview_->IsLoading());
    QCOMPARE(onWindowThread, here);
    QCOMPARE(preview_->Label18->text(), QString("0/1"));
    preview_->GetText = GetFileText;
  }

  // Previews that follow one another each reuse the heap the one before
  // freed: what a large workbook freed goes back only once the tasks have
  // been idle a while, and on no task's thread nor the window's.
  void theHeapALargeWorkbookFreedGoesBackOnceThePreviewsAreIdle() {
    ReleaseNotedFreeHeapPages();  // whatever an earlier test left noted
    const uint64_t before = FreeHeapReleases();
    TPreviewWorkers workers;
    for (int i = 0; i < 4; ++i) {
      workers.Start({}, [] {
        TXlsFile book;
        book.Budget().AddTableBytes(TXlsFile::kReleaseHeapAfterBytes);
      });
      QVERIFY(workers.WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60)));
    }
    QCOMPARE(FreeHeapReleases(), before);
    QTRY_COMPARE_WITH_TIMEOUT(FreeHeapReleases(), before + 1, 60000);
    QVERIFY(!LargeHeapFreeNoted());
  }

  // A small plain text another program holds a write lease on waits for
  // the holder to let go: on a worker, not on the window's thread, so the
  // next row ends the wait. This holder never lets go (the kernel would
  // break its lease after fs.lease-break-time).
  void aLeasedSmallTextWaitsOnAWorker() {
    kestrane::test::QtTempDir dir;
    const auto held = WriteText(dir, "held.txt", "held hit\n");
    const auto other = WriteText(dir, "other.txt", "other hit\n");
    kestrane::test::LeaseHolder holder(ToNativePath(held), kestrane::test::LeaseHolder::OnBreak::Hold);
    if (!holder.Held()) QSKIP("no write lease on this file system");
    std::atomic<bool> started{false};
    std::atomic<int> cancelled{0};
    preview_->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      if (p == held) started = true;
      const TextStatus status = GetFileText(p, t, m, c);
      if (status == TextStatus::Cancelled) ++cancelled;
      return status;
    };
    preview_->sg1SelectCell(held, "", {u"hit", false, false});
    QVERIFY(preview_->IsLoading());
    QVERIFY(holder.WaitUntilAsked());
    // The read has begun: the holder keeps it waiting.
    QTRY_VERIFY(started);
    preview_->sg1SelectCell(other, "", {u"hit", false, false});
    QVERIFY(!preview_->IsLoading());
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"other hit"));
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.load(), 1, 60000);
    QCOMPARE(preview_->PreviewFile(), other);
    preview_->GetText = GetFileText;
  }

  // A modal dialog opened while a text loads does not hold the preview: the
  // text is shown from the dialog's own event loop.
  void aModalDialogDoesNotHoldTheLoad() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "a.txt", "modal hit\n");
    preview_->ReadOnWorkerFromBytes = 0;
    // The read ends only once the dialog is open.
    std::atomic<bool> release{false};
    preview_->GetText = [&](const std::u16string& p, std::u16string& t, std::u16string& m, const CancelToken& c) {
      while (!release && !c.IsCancelled()) QThread::msleep(1);
      return GetFileText(p, t, m, c);
    };
    bool shownUnderTheDialog = false;
    QTimer::singleShot(0, window_.get(), [&] {
      QDialog dialog(window_.get());
      QTimer poll;
      int polls = 0;
      connect(&poll, &QTimer::timeout, &dialog, [&] {
        release = true;
        shownUnderTheDialog = !preview_->IsLoading() && memo_->TextLength() > 0;
        if (shownUnderTheDialog || ++polls > 5000) dialog.reject();
      });
      poll.start(1);
      dialog.exec();
    });
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    QTRY_VERIFY(shownUnderTheDialog);
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"modal hit"));
    release = true;
    QTRY_COMPARE(preview_->WorkersRunning(), 0);
    preview_->GetText = GetFileText;
    preview_->ReadOnWorkerFromBytes = int64_t{4} << 20;
  }

  void sameOrMissingFileKeepsThePreview() {
    kestrane::test::QtTempDir dir;
    const auto path = WriteText(dir, "a.txt", "first hit\n");
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    WriteText(dir, "a.txt", "second\n");
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"first hit"));
    preview_->sg1SelectCell(FromQ(dir.filePath("gone.txt")), "", {u"hit", false, false});
    QCOMPARE(preview_->PreviewFile(), path);
    // A new run empties the preview; the same file then loads again.
    preview_->ClearPreview();
    QCOMPARE(preview_->Label18->text(), QString("0/0"));
    QCOMPARE(preview_->countGrid->rowCount(), 0);
    preview_->sg1SelectCell(path, "", {u"hit", false, false});
    QCOMPARE(std::u16string(memo_->Lines().GetLineString(0)), std::u16string(u"second"));
    QCOMPARE(preview_->Label18->text(), QString("0/0"));
    QCOMPARE(preview_->countGrid->item(0, 1)->text(), QString("0"));
    preview_->nextAct1Execute();  // no occurrences: nothing
    QCOMPARE(preview_->CurrentMatch(), -1);
    const auto empty = WriteText(dir, "empty.txt", "");
    preview_->sg1SelectCell(empty, "", {u"hit", false, false});
    QCOMPARE(memo_->TextLength(), int64_t{0});
    QCOMPARE(preview_->Label18->text(), QString("0/0"));
  }

  void menuActions() {
    kestrane::test::QtTempDir dir;
    preview_->sg1SelectCell(WriteText(dir, "a.txt", "one\ntwo\n"), "", {u"one", false, false});
    QCOMPARE(memo_->HighlightColor(), TAlphaColor{0xFFFF0000});
    QCOMPARE(memo_->WordWrap(), false);
    preview_->ColorActs[2]->trigger();
    QCOMPARE(memo_->HighlightColor(), TAlphaColor{0xFF1111FE});
    preview_->SelectColorActExecute(8);
    QCOMPARE(memo_->HighlightColor(), TAlphaColor{0xFF1111FE});
    preview_->AutoWordWrapAct->trigger();
    QCOMPARE(memo_->WordWrap(), true);
    preview_->LineHighlightAct->trigger();
    QCOMPARE(memo_->SelectLineHighlight(), true);
    preview_->SelectAllAct->trigger();
    QCOMPARE(memo_->SelectText(), std::u16string(u"one\r\ntwo"));
    QCOMPARE(preview_->Rich_Menu->actions().size(), 7);
  }

  void findShortcutOpensTheWindowWithTheSelection() {
    kestrane::test::QtTempDir dir;
    preview_->sg1SelectCell(WriteText(dir, "a.txt", "alpha beta\n"), "", {u"beta", false, false});
    memo_->setFocus();
    memo_->SetSelected(6, 4);
    QTest::keyClick(memo_, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(preview_->FindDialog);
    QVERIFY(preview_->FindDialog->isVisible());
    QCOMPARE(preview_->FindDialog->edit_findtxt->currentText(), QString("beta"));
    preview_->FindDialog->hide();
  }

  void mainWindowShowsTheSelectedHit() {
    kestrane::test::QtTempDir dir;
    WriteText(dir, "a.txt", "Hello world\nhello again, HELLO\n");
    WriteText(dir, "b.txt", "say hello\n");
    auto config = TConfigManager::InMemory();
    config->SetFileTypeEnabled(u".txt", true);
    config->UseRegex = false;
    config->UseCache = false;
    config->UpperOrLower = false;
    TsearchForm form(*config, dir.path());
    form.ShowMessage = [](const QString&) {};
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto search = [&](const QString& text) {
      form.findtxtEdit->setEditText(text);
      QTest::mouseClick(form.Gobtn, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!form.IsRunning(), 20000);
    };
    search("hello");
    QCOMPARE(form.sg1->rowCount(), 2);
    int rowA = form.sg1->Cell(0, kColPath).endsWith("a.txt") ? 0 : 1;
    form.sg1->setCurrentCell(rowA, kColPath);
    QCOMPARE(form.Preview->PreviewFile(), FromQ(dir.filePath("a.txt")));
    QCOMPARE(form.Preview->Label18->text(), QString("0/3"));
    QVERIFY(form.PreviewRich->CaseSensitive() == false);
    QCOMPARE(form.sizelab->text(), form.sg1->Cell(rowA, kColSize));
    form.Preview->nextAct1Execute();
    QCOMPARE(form.PreviewRich->SelectText(), std::u16string(u"Hello"));
    // A new run empties the preview; the same file shows the new words.
    search("again");
    QCOMPARE(form.Preview->Label18->text(), QString("0/0"));
    QCOMPARE(form.PreviewRich->TextLength(), int64_t{0});
    QCOMPARE(form.sg1->rowCount(), 1);
    form.sg1->setCurrentCell(-1, -1);
    form.sg1->setCurrentCell(0, kColPath);
    QCOMPARE(form.Preview->Label18->text(), QString("0/1"));
    QCOMPARE(form.Preview->countGrid->item(0, 0)->text(), QString("AGAIN"));
    // A loaded list brings its own words: the same file shows them.
    const QString list = dir.filePath("hits.txt");
    {
      std::ofstream out(list.toStdString(), std::ios::binary);
      out << "SEARCHTEXT=world\r\nUSESREGEX=0\r\n"
          << "1," << dir.filePath("a.txt").toStdString() << ",34B,2024/1/2 3:04:05,2024/1/2 3:04:05\r\n";
    }
    QVERIFY(form.LoadResultList(list));
    form.sg1->setCurrentCell(-1, -1);
    form.sg1->setCurrentCell(0, kColPath);
    QCOMPARE(form.Preview->Label18->text(), QString("0/1"));
    QCOMPARE(form.Preview->countGrid->item(0, 0)->text(), QString("WORLD"));
  }

  // A close goes at once, however many reads that ignore their token are
  // under way: it serves no event while it cancels them, and leaves the
  // waiting, bounded by the grace period, to the process after the window.
  void aCloseDuringReadsThatIgnoreTheTokenGoesAtOnce() {
    kestrane::test::QtTempDir dir;
    std::vector<std::u16string> deaf;
    for (int i = 0; i < 3; ++i) deaf.push_back(WriteText(dir, QString("deaf%1.txt").arg(i), "deaf\n"));
    auto config = TConfigManager::InMemory();
    TsearchForm form(*config, dir.path());
    form.ShowMessage = [](const QString&) {};
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TDeafGetter getter;
    form.Preview->GetText = [&getter](const std::u16string& p, std::u16string& t, std::u16string& m,
                                      const CancelToken& c) { return getter(p, t, m, c); };
    form.Preview->ReadOnWorkerFromBytes = 0;
    for (size_t i = 0; i < deaf.size(); ++i) {
      form.Preview->sg1SelectCell(deaf[i], "", {u"hit", false, false});
      QTRY_COMPARE(getter.Started.load(), static_cast<int>(i) + 1);
    }
    bool served = false;
    QMetaObject::invokeMethod(&form, [&] { served = true; }, Qt::QueuedConnection);
    form.close();
    QVERIFY(!form.isVisible());
    QVERIFY(!served);
    QVERIFY(!form.Preview->IsLoading());
    QCOMPARE(form.Preview->WorkersRunning(), static_cast<int>(deaf.size()));
    // The process waits out the grace period for reads that do not stop.
    QVERIFY(!TPreviewWorkers::Shared().WaitForExit());
    QCOMPARE(getter.GaveUp.load(), 0);
    getter.Release = true;
    QVERIFY(TPreviewWorkers::Shared().WaitUntil(TPreviewWorkers::Clock::now() + std::chrono::seconds(60)));
    QCOMPARE(form.Preview->WorkersRunning(), 0);
  }

  void findDialogOptions() {
    kestrane::test::QtTempDir dir;
    std::string text = "cat concat Cat\n";
    for (int i = 0; i < 1500; ++i) text += "filler\n";
    text += "cat end\n";
    const auto path = WriteText(dir, "a.txt", text);
    preview_->sg1SelectCell(path, "", {u"cat", false, false});
    memo_->SetSelected(0, 0);
    preview_->ShowFindDialog("cat");
    TFinddialog* d = preview_->FindDialog;
    QVERIFY(d);
    QVERIFY(d->Radio_Cur->isChecked());
    const int lastCat = static_cast<int>(preview_->PreviewText().LineStarts[1501]);

    // From the caret twice: two successive occurrences.
    d->Btn_next->click();
    QCOMPARE(d->HintLabel->text(), QString("找到了"));
    QCOMPARE(memo_->CurrentIndex(), int64_t{0});
    d->Btn_next->click();
    QCOMPARE(memo_->CurrentIndex(), int64_t{7});
    // Whole word and match case: only the last line's "cat" is left, beyond
    // the loaded lines; it is found and paged in.
    d->Check_WholeWord->setChecked(true);
    d->Check_case_sensitive->setChecked(true);
    d->Btn_next->click();
    QCOMPARE(memo_->CurrentIndex(), int64_t{lastCat});
    QCOMPARE(memo_->SelectText(), std::u16string(u"cat"));
    QCOMPARE(preview_->LoadedLineCount(), 1502);
    // Without wrap-around nothing further; with it the first again.
    d->Btn_next->click();
    QCOMPARE(d->HintLabel->text(), QString("没找到"));
    QCOMPARE(memo_->CurrentIndex(), int64_t{lastCat});
    d->Check_Loop->setChecked(true);
    d->Btn_next->click();
    QCOMPARE(d->HintLabel->text(), QString("找到了"));
    QCOMPARE(memo_->CurrentIndex(), int64_t{0});

    // Upwards from the end: the last occurrence, then continue from it.
    d->Check_WholeWord->setChecked(false);
    d->Check_case_sensitive->setChecked(false);
    d->Radio_head->setChecked(true);
    QVERIFY(!d->Check_Loop->isEnabled());
    d->Btn_prior->click();
    QCOMPARE(memo_->CurrentIndex(), int64_t{lastCat});
    QVERIFY(d->Radio_Cur->isChecked());
    QVERIFY(d->Check_Loop->isEnabled());
    d->Btn_prior->click();
    QCOMPARE(memo_->CurrentIndex(), int64_t{11});  // "Cat"

    // Counting: the whole text, overlaps, case, never whole word.
    d->Check_WholeWord->setChecked(true);
    d->Btn_total->click();
    QCOMPARE(d->HintLabel->text(), QString("统计：4"));
    d->Check_case_sensitive->setChecked(true);
    d->Btn_total->click();
    QCOMPARE(d->HintLabel->text(), QString("统计：3"));
    d->edit_findtxt->setEditText("ll");
    d->Btn_total->click();
    QCOMPARE(d->HintLabel->text(), QString("统计：1500"));

    // History: most recent first, never twice.
    for (const char* t : {"a1", "a2", "a3", "a1"}) {
      d->edit_findtxt->setEditText(t);
      d->Btn_next->click();
    }
    QCOMPARE(d->History().front(), std::u16string(u"a1"));
    QCOMPARE(std::count(d->History().begin(), d->History().end(), u"a1"), 1);
    QCOMPARE(d->edit_findtxt->count(), static_cast<int>(d->History().size()));
    QCOMPARE(d->edit_findtxt->currentText(), QString("a1"));
    // Typing the start of a remembered text leaves it as typed.
    d->edit_findtxt->lineEdit()->clear();
    QTest::keyClicks(d->edit_findtxt->lineEdit(), "a");
    QCOMPARE(d->edit_findtxt->currentText(), QString("a"));
    QVERIFY(!d->edit_findtxt->lineEdit()->hasSelectedText());
    d->edit_findtxt->setEditText("");
    d->Btn_next->click();
    QCOMPARE(d->HintLabel->text(), QString("没找到"));

    // Opacity follows the focus; closing hides and keeps the settings.
    d->FormDeactivate();
    QVERIFY(std::abs(d->ContentOpacity() - 0.7) < 1e-6);
    d->BarOpacity->setValue(40);
    d->FormDeactivate();
    QVERIFY(std::abs(d->ContentOpacity() - 0.4) < 1e-6);
    d->FormActivate();
    QCOMPARE(d->ContentOpacity(), 1.0);
    d->Btn_Close->click();
    QVERIFY(!d->isVisible());
    preview_->ShowFindDialog("again");
    QCOMPARE(preview_->FindDialog, d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->edit_findtxt->currentText(), QString("again"));
    QVERIFY(d->Check_case_sensitive->isChecked());
    InactiveOpacity = 0.7f;
  }

 private:
  // The preview reads through the getter, which holds `stuck` until cancelled.
  // As a mouse gives it: the first click's press and release, then the second's.
  static void DoubleClick(QAbstractItemView* view, QPoint at) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  }
  void ReadWith(TStuckGetter& getter, const std::u16string& stuck) {
    getter.StuckPath = stuck;
    preview_->GetText = [&getter](const std::u16string& p, std::u16string& t, std::u16string& m,
                                  const CancelToken& c) { return getter(p, t, m, c); };
  }
  std::unique_ptr<QWidget> window_;
  TRichMemo* memo_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* size_ = nullptr;
  TPreviewController* preview_ = nullptr;
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
