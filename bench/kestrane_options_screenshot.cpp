// kestrane-options-screenshot OUT.png [TAB]: the options window with a few
// settings and cached paths of our own, on tab TAB (0-2), saved as a picture.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/config_manager.h"
#include "app/file_cache.h"
#include "app/ui/options_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kestrane-options-screenshot OUT.png [TAB]\n");
    return 2;
  }
  // The temporary directory holds the cache file and is removed when dir goes out of scope at the
  // end of main.
  QTemporaryDir dir;
  auto config = kestrane::TConfigManager::InMemory();
  config->GetExcludePathList() = {u"/proc", u"/sys", u"/home/user/.cache"};
  config->GetCacheFileExtList() = {u".doc", u".docx", u".pdf", u".txt"};
  kestrane::TFileCache::TOptions opt;
  opt.CacheFile = (dir.path() + "/CacheFiles.lst").toStdU16String();
  kestrane::TFileCache cache(opt);
  std::u16string failure, message, hint;
  // The list is saved to disk before LoadAtStartup reads it back, so the options window shows
  // these paths. The failure text is not checked.
  kestrane::SaveFileCache(std::vector<std::u16string>{u"/home/user/文档/周报.docx", u"/home/user/文档/项目计划.pdf",
                                                      u"/home/user/notes.txt", u"/srv/share/年度总结.doc"},
                          opt.CacheFile, failure);
  cache.LoadAtStartup(message, hint);
  kestrane::TOptionsForm form(*config, &cache);
  // TAB goes through atoi, so non-numeric text selects tab 0.
  form.pageTAB->setCurrentIndex(argc == 3 ? std::atoi(argv[2]) : 0);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "window not exposed\n");
  // The short wait lets pending paint events finish before the grab.
  QTest::qWait(300);
  // QPixmap::save picks the image format from the file suffix of OUT.
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
