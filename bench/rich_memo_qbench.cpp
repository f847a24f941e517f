// Text view benchmark: loads a 200,000-line text (CJK and Latin mixed) into
// the view offscreen, highlights 50,000 matches, then pages through the whole
// text, timing every paint.
//   rich_memo_qbench [--lines N] [--screenshot FILE.png]
// With --screenshot it only renders a sample view to FILE.png.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ui/rich_memo.h"

using kestrane::TRichMemo;

namespace {

// Process CPU time of all threads, to read the figures on a busy machine.
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Polls for at most 5 seconds, 50 ms of events at a time, until the window is exposed. If it never
// is, it goes on anyway, and one last pass runs whatever events are still pending.
void WaitExposed(QWidget& widget) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000 &&
         !(widget.windowHandle() && widget.windowHandle()->isExposed()))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents();
}

// Builds the same text on every call for a given line count. next yields 15 bits. Each line holds
// 6 to 15 words: a quarter are CJK words from the list, a quarter are two ideographs from U+4E00
// to U+4E00+2999, and half are Latin words. Each word is followed by a space two times in three
// and by a full-width comma otherwise, and the line ends with "#", the last digit of its index,
// and CRLF.
std::u16string MakeText(int lines) {
  static const char16_t* kCjk[] = {u"文件", u"搜索", u"内容", u"预览", u"结果", u"数据",
                                   u"表格", u"文档", u"查找", u"高亮", u"页面", u"字符"};
  static const char16_t* kLatin[] = {u"alpha", u"beta", u"gamma", u"delta", u"search",
                                     u"preview", u"index", u"record", u"value", u"text"};
  std::u16string text;
  text.reserve(static_cast<size_t>(lines) * 70);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < lines; ++i) {
    const int words = 6 + static_cast<int>(next() % 10);
    for (int w = 0; w < words; ++w) {
      const uint32_t kind = next() % 4;
      if (kind == 0)
        text += kCjk[next() % 12];
      else if (kind == 1)  // any of 3,000 common ideographs
        for (int c = 0; c < 2; ++c) text += static_cast<char16_t>(0x4E00 + next() % 3000);
      else
        text += kLatin[next() % 10];
      text += next() % 3 ? u" " : u"，";
    }
    // Every fourth line holds one match: 50,000 in 200,000 lines.
    if (i % 4 == 0) text += u"Kestrel ";
    text += std::u16string(u"#") + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    text += u"\r\n";
  }
  return text;
}

int Screenshot(const char* path) {
  TRichMemo memo;
  memo.resize(760, 420);
  memo.SetSelectLineHighlight(true);
  memo.SetLineHighlightColor(0xFF4682B4);
  memo.SetCaseSensitive(false);
  memo.show();
  WaitExposed(memo);
  const char16_t* lines[] = {
      u"Kestrane 预览：在文档中查找文字，匹配的词以高亮显示。",
      u"The quick brown fox jumps over the lazy dog — 敏捷的棕色狐狸跳过了懒狗。",
      u"搜索词：狐狸, fox；不区分大小写时 FOX 与 Fox 也会高亮。",
      u"",
      u"第二段：中英文混排 mixed text with numbers 12345 and 标点，符号。",
      u"选中的文字以半透明的颜色覆盖，光标所在行可以突出显示。",
      u"Lorem ipsum dolor sit amet, consectetur adipiscing elit 狐狸 fox.",
  };
  std::u16string text;
  for (const char16_t* l : lines) text += std::u16string(l) + u"\r\n";

  memo.SetText(text);
  memo.SetHighLightWords(u"狐狸,fox,Kestrane");
  // A coloured line as the error pane adds them.
  memo.Lines().Add(u"1. 错误|文件过大，超过1024MB，未读取。|/data/big.pdf", 0xFFFF0000);
  memo.Lines().Add(u"2. 提示|文件大小为0字节|/data/empty.txt", 0xFF008080);
  for (int i = 1; i <= 30; ++i)
    memo.Lines().Add(u"第" + QString::number(i).toStdU16String() + u"行 line " +
                     QString::number(i).toStdU16String() + u" fox");
  memo.setFocus();
  memo.SetSelected(memo.Lines().LineStart(1) + 4, 15);
  // Wait for the caret's "on" phase so it shows.
  QElapsedTimer wait;
  wait.start();
  // Waits at most 2 seconds, polling every 20 ms; after a timeout the grab may show no caret.
  while (!memo.Caret().Display && wait.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const QPixmap shot = memo.grab();
  if (!shot.save(QString::fromLocal8Bit(path))) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s (%dx%d)\n", path, shot.width(), shot.height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen is set only when the variable is unset or empty, so a platform the user chose is
  // kept. It must be set before QApplication is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int lines = 200000;
  for (int i = 1; i < argc; ++i) {
    // "--screenshot" returns at once, so the arguments after it are never read. "--lines" consumes
    // its value through ++i.
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) return Screenshot(argv[i + 1]);
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) lines = std::atoi(argv[++i]);
  }

  const std::u16string text = MakeText(lines);
  TRichMemo memo;
  memo.resize(1000, 700);
  memo.show();
  WaitExposed(memo);
  memo.SetCaretEnable(false);

  QElapsedTimer timer;
  timer.start();
  // clock() counts every thread of the process, so the CPU figure can exceed the wall time when
  // layout runs on several threads.
  double cpu = CpuMs();
  memo.SetText(text);
  // layoutNs covers SetText alone and loadNs adds the first repaint; their difference is the
  // first-paint figure printed below.
  const qint64 layoutNs = timer.nsecsElapsed();
  memo.viewport()->repaint();
  const qint64 loadNs = timer.nsecsElapsed();
  std::printf("lines=%d chars=%zu layout-threads=%d\n", memo.Lines().Count(), text.size(),
              memo.LastLayoutThreads());
  std::printf("load+layout: %.1f ms (text %.1f ms, of it line layout %d ms; first paint %.1f ms)"
              " cpu %.0f ms\n",
              loadNs / 1e6, layoutNs / 1e6, memo.Usetime, (loadNs - layoutNs) / 1e6, CpuMs() - cpu);

  timer.restart();
  cpu = CpuMs();
  memo.SetHighLightWords(u"Kestrel");
  memo.viewport()->repaint();
  std::printf("highlight words (%d matching lines): %.1f ms cpu %.0f ms\n", (lines + 3) / 4,
              timer.nsecsElapsed() / 1e6, CpuMs() - cpu);

  // A bold highlight font makes every line's matches part of its measure.
  QFont bold = memo.DefaultFont();
  bold.setBold(true);
  timer.restart();
  cpu = CpuMs();
  memo.SetHighLightFont(bold);
  memo.viewport()->repaint();
  std::printf("highlight words in a bold font (matches measured on every line): %.1f ms cpu %.0f ms\n",
              timer.nsecsElapsed() / 1e6, CpuMs() - cpu);
  // Puts the default font back so the paging below is measured without the bold measure.
  memo.SetHighLightFont(memo.DefaultFont());

  timer.restart();
  cpu = CpuMs();
  memo.SetCaseSensitive(false);
  memo.SetRegExStr(u"kest\\w+");
  memo.viewport()->repaint();
  std::printf("highlight regex, case ignored (case, then pattern): %.1f ms"
              " cpu %.0f ms\n",
              timer.nsecsElapsed() / 1e6, CpuMs() - cpu);

  QScrollBar* bar = memo.verticalScrollBar();
  std::vector<double> paints;
  int worstPage = 0;
  // Steps one page at a time, clamped to the maximum. The step that reaches the maximum paints the
  // last page and ends the loop, so with a maximum of 0 there is exactly one paint.
  for (int v = 0;; v += bar->pageStep()) {
    bar->setValue(std::min(v, bar->maximum()));
    timer.restart();
    memo.viewport()->repaint();
    paints.push_back(timer.nsecsElapsed() / 1e6);
    // The >= lets a tie move worstPage to the later page. The index is 0-based in paging order and
    // is taken before the sort.
    if (paints.back() >= *std::max_element(paints.begin(), paints.end()))
      worstPage = static_cast<int>(paints.size()) - 1;
    if (v >= bar->maximum()) break;
  }
  std::printf("worst page: %d\n", worstPage);
  std::sort(paints.begin(), paints.end());
  double sum = 0;
  for (double p : paints) sum += p;
  // The p99 index is min(n-1, n*99/100). For 1,000 pages that is 990; for 50 pages it is 49, the
  // worst paint itself.
  std::printf("paging: %zu pages, paint mean %.2f ms, p99 %.2f ms, worst %.2f ms\n", paints.size(),
              sum / static_cast<double>(paints.size()),
              paints[std::min(paints.size() - 1, paints.size() * 99 / 100)], paints.back());

  // Turning wrap on lays every line out again.
  timer.restart();
  // Times SetWordWrap alone, with no repaint.
  memo.SetWordWrap(true);
  std::printf("full layout with word wrap: %.1f ms\n", timer.nsecsElapsed() / 1e6);
  memo.SetWordWrap(false);

  // The preview's way: the first 1,000 lines appended one by one, then
  // 1,000 more inside a change bracket.
  {
    const std::u16string part = MakeText(2000);
    std::vector<std::u16string> parts;
    size_t from = 0;
    // Splits on CRLF. Nothing follows the last CRLF, so 2,000 lines come out.
    for (size_t at; (at = part.find(u"\r\n", from)) != std::u16string::npos; from = at + 2)
      parts.push_back(part.substr(from, at - from));
    memo.Clear();
    timer.restart();
    // Each Add here stands alone, outside any change bracket. The "first" figure below is these
    // adds plus one repaint.
    for (size_t i = 0; i < 1000; ++i) memo.Lines().Add(parts[i]);
    const double adds = timer.nsecsElapsed() / 1e6;
    memo.viewport()->repaint();
    const double first = timer.nsecsElapsed() / 1e6;
    std::printf("append 1,000 lines: adds %.1f ms\n", adds);
    timer.restart();
    // The second thousand lines are added between BeginChange and EndChange, and their timing
    // includes the repaint after it.
    memo.BeginChange();
    for (size_t i = 1000; i < parts.size(); ++i) memo.Lines().Add(parts[i]);
    memo.EndChange();
    memo.viewport()->repaint();
    std::printf("append 1,000 lines + paint: %.1f ms; 1,000 more in a bracket + paint: %.1f ms\n",
                first, timer.nsecsElapsed() / 1e6);
  }

  // 2,000 lines of about 3,000 characters each.
  {
    std::u16string wide;
    const std::u16string base = MakeText(60);
    std::u16string joined = base;
    // Removing CR and LF joins the 60 lines into one line, which is then repeated 2,000 times.
    std::erase(joined, u'\r');
    std::erase(joined, u'\n');
    for (int i = 0; i < 2000; ++i) wide += joined + u"\r\n";
    memo.SetText(wide);
    memo.viewport()->repaint();
    std::vector<double> wideTimes;
    for (int v = 0;; v += bar->pageStep()) {
      bar->setValue(std::min(v, bar->maximum()));
      timer.restart();
      memo.viewport()->repaint();
      wideTimes.push_back(timer.nsecsElapsed() / 1e6);
      if (v >= bar->maximum()) break;
    }
    std::sort(wideTimes.begin(), wideTimes.end());
    std::printf("2,000 lines of %zu chars: %zu pages, paint median %.1f ms, worst %.1f ms\n",
                joined.size(), wideTimes.size(), wideTimes[wideTimes.size() / 2], wideTimes.back());
  }

  // One line of 2,000,000 characters, as a text without line breaks gives.
  std::u16string longLine = MakeText(40000);
  std::erase(longLine, u'\r');
  std::erase(longLine, u'\n');
  // Cuts the line to 2,000,000 units when it is longer, and leaves a shorter one as it is.
  longLine.resize(std::min<size_t>(longLine.size(), 2000000));
  timer.restart();
  memo.SetText(longLine);
  memo.viewport()->repaint();
  std::printf("one line of %zu chars: load+first paint %.1f ms\n", longLine.size(),
              timer.nsecsElapsed() / 1e6);
  double worst = 0;
  QScrollBar* hbar = memo.horizontalScrollBar();
  for (int i = 1; i <= 20; ++i) {
    // Moves to i/20 of the maximum, so step 20 reaches the far end and position 0 is not timed.
    // The product is taken in 64 bits so that maximum * i cannot overflow an int.
    hbar->setValue(static_cast<int>(static_cast<int64_t>(hbar->maximum()) * i / 20));
    timer.restart();
    memo.viewport()->repaint();
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  std::printf("  sideways paint worst %.1f ms\n", worst);
  return 0;
}
