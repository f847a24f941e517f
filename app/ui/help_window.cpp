/*
 * Builds the help window: four read-only text browsers, each filled with one of the HTML texts,
 * placed as tabs in a fixed-size window that paints its own gradient background. ShowCentred
 * centres the window on its owner's top-level window only when it is not already showing, then
 * raises and activates it.
 */
#include "app/ui/help_window.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kestrane {

namespace {

QTextBrowser* MakeMemo(QWidget* parent, const QString& name, const QString& html) {
  auto* memo = new QTextBrowser(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  // Links in the texts are not followed, so a click never replaces the page.
  memo->setOpenLinks(false);
  memo->setLineWrapMode(QTextEdit::WidgetWidth);
  QFont font = memo->font();
  font.setPixelSize(16);
  memo->setFont(font);
  // The default style sheet must be in place before setHtml for the tables and code in the text to
  // take it.
  memo->document()->setDefaultStyleSheet(QStringLiteral(
      "table { border-collapse: collapse; } td, th { padding: 3px 8px; } "
      "th { text-align: left; } code { font-family: monospace; }"));
  memo->setHtml(html);
  return memo;
}

}  // namespace

THelpForm::THelpForm(QWidget* owner) : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("帮助和说明"));
  setFixedSize(944, 565);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  TabControl1 = new QTabWidget(this);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  layout->addWidget(TabControl1);
  Memo1 = MakeMemo(TabControl1, QStringLiteral("Memo1"), RegexHelpText());
  // Takes the text view's colours from the scheme.
  Memo1->setProperty("styleLookup", QStringLiteral("memostyle"));
  Memo2 = MakeMemo(TabControl1, QStringLiteral("Memo2"), CommonPatternsText());
  Memo3 = MakeMemo(TabControl1, QStringLiteral("Memo3"), UsageGuideText());
  Memo4 = MakeMemo(TabControl1, QStringLiteral("Memo4"), AboutText());
  TabControl1->addTab(Memo1, QStringLiteral("正则使用帮助"));
  TabControl1->addTab(Memo2, style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                      QStringLiteral("常用正则表式"));
  TabControl1->addTab(Memo3, QStringLiteral("使用说明"));
  TabControl1->addTab(Memo4, QStringLiteral("关于"));
}

void THelpForm::ShowCentred() {
  // A window already on screen keeps the place the user moved it to.
  if (!isVisible() && parentWidget()) {
    QWidget* owner = parentWidget()->window();
    move(owner->geometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

void THelpForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A vertical gradient over the full height, from the first colour at the top to the second at
  // the bottom.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor::fromRgba(0xFFFFFFFF));
  gradient.setColorAt(1, QColor::fromRgba(0xFF1F1919));
  painter.fillRect(rect(), gradient);
}

}  // namespace kestrane
