// Result grid benchmark: appends N rows one by one as a run does, sorts by
// each kind of column, and saves and loads the list.
//   result_grid_qbench [--rows N]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/result_list.h"
#include "app/ui/result_grid.h"
#include "platform/locale_profile.h"
#include "platform/text.h"

using namespace kestrane;

// Builds a fixed list of files, then times five steps on one grid in order: appending every row,
// sorting by five kinds of column, saving the rows as list text, loading that text back, and
// refilling the grid from it. Each step after the first starts from the grid the step before left.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetCurrentLocaleProfile(ZhCnProfile());
  int rows = 50000;
  // The value after "--rows" must follow it, so a trailing "--rows" is ignored; atoi turns a
  // non-number into 0 rows.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atoi(argv[i + 1]);
  std::vector<Tfileinfo> files;
  uint32_t seed = 7;
  // A linear congruential step modulo 2^32 from the fixed seed 7, so every run builds the same
  // paths, sizes and times.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < rows; ++i) {
    Tfileinfo f;
    f.Path = u"/home/user/文档/项目" + IntToU16(next() % 500) + u"/报告_" + IntToU16(next() % 100000) + u".txt";
    f.Size = static_cast<int64_t>(next() % 50000000);
    // The whole part falls from 40000 to 48999 and the fraction is a time of day, e.g. 43200 %
    // 86400 gives .5.
    f.LastWriteTime = 40000 + (next() % 9000) + (next() % 86400) / 86400.0;
    f.CreationTime = f.LastWriteTime - 1;
    files.push_back(f);
  }
  TResultGrid grid;
  grid.resize(1000, 600);
  grid.show();
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < rows; ++i) grid.AppendRow(MakeResultRow(files[static_cast<size_t>(i)], i + 1));
  // Runs the events the appends left queued, so their work counts in the append time.
  QCoreApplication::processEvents();
  std::printf("append %d rows: %lld ms\n", rows, static_cast<long long>(t.elapsed()));
  const struct {
    int column;
    const char* name;
  } sorts[] = {{kColPath, "path (text)"}, {kColSize, "size"}, {kColWriteTime, "date"}, {kColId, "integer"}, {kColMark, "mark"}};
  for (const auto& s : sorts) {
    t.restart();
    grid.HeaderClick(s.column);
    QCoreApplication::processEvents();
    std::printf("sort by %s: %lld ms\n", s.name, static_cast<long long>(t.elapsed()));
  }
  t.restart();
  std::string bytes = SaveResultListText(u"报告", false, grid.Rows());
  std::printf("save list text (%zu bytes): %lld ms\n", bytes.size(), static_cast<long long>(t.elapsed()));
  t.restart();
  TSavedList list;
  std::u16string message;
  // On failure the program ends with 1 and the message is not printed.
  if (!LoadResultListText(bytes, list, message)) return 1;
  std::printf("load list text: %lld ms\n", static_cast<long long>(t.elapsed()));
  t.restart();
  grid.SetRows(list.Rows);
  QCoreApplication::processEvents();
  std::printf("fill grid from list: %lld ms\n", static_cast<long long>(t.elapsed()));
  return 0;
}
