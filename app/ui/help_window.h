// The help window: regular-expression notes, common patterns, a usage guide
// and an about page. Created once on first use and hidden when closed.
#pragma once

#include <QWidget>

class QTabWidget;
class QTextBrowser;

namespace kestrane {

class THelpForm : public QWidget {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* owner = nullptr);

  QTabWidget* TabControl1 = nullptr;
  QTextBrowser* Memo1 = nullptr;  // regular-expression notes
  QTextBrowser* Memo2 = nullptr;  // common patterns
  QTextBrowser* Memo3 = nullptr;  // usage guide
  QTextBrowser* Memo4 = nullptr;  // about

  // Shows the window centred on its owner (not modal).
  void ShowCentred();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The texts of the four tabs (HTML).
QString RegexHelpText();
QString CommonPatternsText();
QString UsageGuideText();
QString AboutText();

}  // namespace kestrane
