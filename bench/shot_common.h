// What the picture tools share: a window over in-memory settings that
// searches a folder's .txt files and shows the first hit.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "app/config_manager.h"
#include "app/ui/main_window.h"
#include "app/ui/result_grid.h"

namespace kestrane::shots {

inline std::unique_ptr<TConfigManager> ShotConfig() {
  auto config = TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".txt", true);
  config->UseRegex = false;
  config->UpperOrLower = false;
  config->UseCache = false;
  return config;
}

inline void ReportMessages(TsearchForm& form) {
  form.ShowMessage = [](const QString& m) { std::fprintf(stderr, "%s\n", m.toUtf8().constData()); };
}

// Shows the window, searches for the words and selects the first hit.
inline void SearchAndSelectFirst(TsearchForm& form, const char* words) {
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "window not exposed\n");
  form.findtxtEdit->setEditText(QString::fromLocal8Bit(words));
  QTest::mouseClick(form.Gobtn, Qt::LeftButton);
  QElapsedTimer waited;
  waited.start();
  while (form.IsRunning() && waited.elapsed() < 60000) QTest::qWait(50);
  if (form.sg1->rowCount() > 0) form.sg1->selectRow(0);
}

inline bool SavePicture(QWidget* widget, const QString& path) {
  if (widget && widget->grab().save(path)) return true;
  std::fprintf(stderr, "cannot save %s\n", path.toUtf8().constData());
  return false;
}

}  // namespace kestrane::shots
