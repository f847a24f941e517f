// Colour schemes: the style book, the text views' colours and nine-slice
// backgrounds, switching schemes from the main window, and the help window.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QSet>
#include <QtTest>
#include <fstream>

#include "app/config_manager.h"
#include "app/ui/find_dialog.h"
#include "app/ui/help_window.h"
#include "app/ui/main_window.h"
#include "app/ui/preview_controller.h"
#include "app/ui/qt_text.h"
#include "app/ui/rich_memo.h"
#include "app/ui/style_manager.h"
#include "platform/locale_profile.h"
#include "platform/regex.h"

using namespace kestrane;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of this statement, and the
// file is complete before any later line reads it.
void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the colour of the view's background brush as 0xAARRGGBB, so the tests can compare it with
// hex literals such as 0xFF101112u.
QRgb BrushColor(const TRichMemo* memo) { return memo->BackGround().color().rgba(); }

// 30 x 30: 10-pixel corners red, green, blue, yellow; edges grey; centre white.
QImage NineSliceSource() {
  // The whole image is filled grey first, and the corners and centre are painted over it
  // afterwards. Only the four 10-pixel edge strips keep the grey.
  QImage image(30, 30, QImage::Format_ARGB32);
  image.fill(QColor(128, 128, 128));
  QPainter p(&image);
  p.fillRect(0, 0, 10, 10, Qt::red);
  p.fillRect(20, 0, 10, 10, Qt::green);
  p.fillRect(0, 20, 10, 10, Qt::blue);
  p.fillRect(20, 20, 10, 10, Qt::yellow);
  p.fillRect(10, 10, 10, 10, Qt::white);
  return image;
}

// Samples one pixel in from each border for the corners, then points that lie only in a stretched
// edge or in the centre. For the 31 x 45 target, the top edge spans x 10..20, so both (12,1) and
// (w/2,1) = (15,1) must be grey.
void CheckNineSlice(const QImage& big) {
  const int w = big.width(), h = big.height();
  QCOMPARE(big.pixel(1, 1), QColor(Qt::red).rgba());
  QCOMPARE(big.pixel(8, 8), QColor(Qt::red).rgba());
  QCOMPARE(big.pixel(w - 2, 1), QColor(Qt::green).rgba());
  QCOMPARE(big.pixel(1, h - 2), QColor(Qt::blue).rgba());
  QCOMPARE(big.pixel(w - 2, h - 2), QColor(Qt::yellow).rgba());
  // Corners keep their 10 pixels; the edges and centre stretch.
  QCOMPARE(big.pixel(12, 1), QColor(128, 128, 128).rgba());
  QCOMPARE(big.pixel(1, 12), QColor(128, 128, 128).rgba());
  // w/2 stays inside the top edge for every target at least 21 wide, because the corners take x
  // 0..9 and x w-10..w-1.
  QCOMPARE(big.pixel(w / 2, 1), QColor(128, 128, 128).rgba());
  // For 600 x 33, h/2 = 16 falls in the centre rows 10..22, so this pixel must be white.
  QCOMPARE(big.pixel(w / 2, h / 2), QColor(Qt::white).rgba());
  QCOMPARE(big.pixel(12, 12), QColor(Qt::white).rgba());
}

}  // namespace

class StyleManagerTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before any test builds a window. The Chinese message texts checked below are
  // produced under this profile.
  void initTestCase() { SetCurrentLocaleProfile(ZhCnProfile()); }

  // Runs before each test. The style book and the application style sheet are shared global state,
  // so both are reset. Without this, memoTakesColoursOfTheScheme could not check the look with
  // nothing loaded.
  void init() {
    StyleBook1().Clear();
    qApp->setStyleSheet(QString());
  }

  void memoTakesColoursOfTheScheme() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("a.style"), "QWidget{color:#010203;}\n[memo]\nforeground=#336699\nbackground=#101112\n");
    WriteFile(dir.filePath("plain.style"), "QWidget{color:#010203;}\n");
    WriteFile(dir.filePath("odd.style"), "[memo]\nforeground=teal\n");
    TRichMemo memo;
    memo.resize(200, 100);
    memo.SetDefaultFontColor(0xFF00FF00);

    // Nothing loaded yet: the view keeps its own look.
    ApplyMemoStyle(&memo);
    QCOMPARE(memo.DefaultFontColor(), 0xFF00FF00u);

    QVERIFY(ApplyStyleFile(dir.filePath("a.style")));
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget{color:#010203;}\n"));
    // A six-digit #336699 is read as opaque, which gives the alpha byte 0xFF.
    QCOMPARE(memo.DefaultFontColor(), 0xFF336699u);
    QCOMPARE(BrushColor(&memo), 0xFF101112u);

    // No [memo] block: white background, the text colour stays.
    QVERIFY(ApplyStyleFile(dir.filePath("plain.style")));
    QCOMPARE(BrushColor(&memo), 0xFFFFFFFFu);
    QCOMPARE(memo.DefaultFontColor(), 0xFF336699u);

    // A foreground that is not a colour gives black text; no background
    // keeps the one the view has.
    QVERIFY(ApplyStyleFile(dir.filePath("odd.style")));
    QCOMPARE(memo.DefaultFontColor(), 0xFF000000u);
    QCOMPARE(BrushColor(&memo), 0xFFFFFFFFu);

    // A file that cannot be read changes nothing.
    QString message;
    // A failed load returns false and puts the reason in the optional message string.
    QVERIFY(!ApplyStyleFile(dir.filePath("gone.style"), &message));
    QVERIFY(message.contains(QStringLiteral("无法读取配色文件")));
    // The style book still names the last file that loaded, so the failed call did not replace it.
    QCOMPARE(StyleBook1().FileName(), dir.filePath("odd.style"));
    QCOMPARE(memo.DefaultFontColor(), 0xFF000000u);
  }

  // The three sizes cover a wide target, one just one pixel wider than the 30-pixel source, and a
  // very flat one.
  void drawNineSliceKeepsCorners() {
    const QImage source = NineSliceSource();
    for (QSize size : {QSize(200, 100), QSize(31, 45), QSize(600, 33)}) {
      QImage big(size, QImage::Format_ARGB32);
      big.fill(Qt::black);
      {
        QPainter p(&big);
        // The four insets of 10 match the source's 10-pixel corners.
        DrawNineSlice(p, QRectF(QPointF(0, 0), QSizeF(size)), source, 10, 10, 10, 10);
      }
      // The painter's scope has closed by this point, so painting is finished before the pixels
      // are read.
      CheckNineSlice(big);
    }
    // Nothing is drawn without a bitmap.
    QImage untouched(50, 50, QImage::Format_ARGB32);
    untouched.fill(Qt::black);
    {
      QPainter p(&untouched);
      // A null QImage is passed here, and the black fill must survive.
      DrawNineSlice(p, QRectF(0, 0, 50, 50), QImage(), 10, 10, 10, 10);
    }
    QCOMPARE(untouched.pixel(25, 25), QColor(Qt::black).rgba());
  }

  void bitmapBackgroundFollowsResize() {
    QTemporaryDir dir;
    QImage sheet(40, 40, QImage::Format_ARGB32);
    // The source is placed at (5,5) inside a magenta sheet. image-rect "5 5 30 30" selects exactly
    // that source, so any magenta in the result would show the rectangle was not applied.
    sheet.fill(Qt::magenta);  // outside the source rectangle
    {
      QPainter p(&sheet);
      p.drawImage(5, 5, NineSliceSource());
    }
    QVERIFY(sheet.save(dir.filePath("bg.png")));
    WriteFile(dir.filePath("img.style"),
              "[memo]\nforeground=#000\nbackground-image=bg.png\nimage-rect=5 5 30 30\nimage-insets=10 10 10 10\n");
    TRichMemo memo;
    memo.resize(240, 160);
    memo.show();
    // The view must be shown and exposed so its viewport has its real size before the background
    // is built.
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    QVERIFY(ApplyStyleFile(dir.filePath("img.style")));
    QImage first = memo.BackGround().textureImage();
    // The background is a texture rendered at the viewport's size, not a tiled copy of the bitmap.
    QCOMPARE(first.size(), memo.viewport()->size());
    CheckNineSlice(first);

    memo.resize(400, 300);
    // QTRY_COMPARE polls until the texture has been rebuilt for the new size, because a resize is
    // delivered through events.
    QTRY_COMPARE(memo.BackGround().textureImage().size(), memo.viewport()->size());
    CheckNineSlice(memo.BackGround().textureImage());
  }

  void switchingRestylesEveryWindowAndTextView() {
    auto config = TConfigManager::InMemory();
    TsearchForm form(*config, QString());
    QStringList messages;
    // Messages are collected here instead of being shown, so the test can check that none appear
    // and, later, that exactly one does.
    form.ShowMessage = [&](const QString& m) { messages << m; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The shipped schemes beside the program; the default one is applied.
    QVERIFY(form.styleBox->findText(QStringLiteral("深夜.style")) >= 0);
    QCOMPARE(form.styleBox->currentText(), QStringLiteral("默认.style"));
    QVERIFY(StyleBook1().FileName().endsWith(QStringLiteral("/默认.style")));
    QCOMPARE(BrushColor(form.PreviewRich), 0xFFFFFFFFu);
    QCOMPARE(form.PreviewRich->DefaultFontColor(), 0xFF1F2328u);
    const QColor lightBase = form.pathedit->palette().color(QPalette::Base);

    // Windows that exist when the scheme changes, and one made afterwards.
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    THelpForm* help = form.HelpForm;
    QVERIFY(help && help->isVisible());
    // The help window and this dialog both exist before the switch, so they must be restyled when
    // it happens.
    TFinddialog find(&form, form.PreviewRich, QString());
    find.show();

    // Changing the combo box's index alone triggers the scheme switch. No separate call is needed.
    form.styleBox->setCurrentIndex(form.styleBox->findText(QStringLiteral("深夜.style")));
    QVERIFY(messages.isEmpty());
    const QString dark = StyleBook1().FileName();
    QVERIFY(dark.endsWith(QStringLiteral("/深夜.style")));
    // The configuration stores the full path of the chosen scheme, not just the name shown in the
    // list.
    QCOMPARE(ToQ(config->Style), dark);
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#1e1f22")));
    for (TRichMemo* memo : {form.PreviewRich, form.ErrorRich}) {
      QCOMPARE(BrushColor(memo), 0xFF17181Bu);
      QCOMPARE(memo->DefaultFontColor(), 0xFFD7DAE0u);
    }
    QCOMPARE(form.pathedit->palette().color(QPalette::Base), QColor(0x2b, 0x2d, 0x31));
    QVERIFY(form.pathedit->palette().color(QPalette::Base) != lightBase);
    QCOMPARE(help->Memo2->palette().color(QPalette::Base), QColor(0x2b, 0x2d, 0x31));
    QCOMPARE(find.edit_findtxt->palette().color(QPalette::Base), QColor(0x2b, 0x2d, 0x31));
    // The help window's first text takes the text view's colours.
    QVERIFY(help->Memo1->styleSheet().contains(QStringLiteral("rgba(23,24,27,255)")));
    // This dialog is created after the switch and must still pick up the current scheme's palette.
    TFinddialog later(&form, form.PreviewRich, QString());
    later.show();
    QCOMPARE(later.edit_findtxt->palette().color(QPalette::Base), QColor(0x2b, 0x2d, 0x31));

    // A scheme that vanished after the listing: a message, nothing changes.
    form.styleBox->addItem(QStringLiteral("不存在.style"));
    form.styleBox->setCurrentIndex(form.styleBox->count() - 1);
    QCOMPARE(messages, QStringList{QStringLiteral("找不到配色文件：不存在.style")});
    QCOMPARE(StyleBook1().FileName(), dark);
    QCOMPARE(ToQ(config->Style), dark);
    QCOMPARE(BrushColor(form.ErrorRich), 0xFF17181Bu);

    form.styleBox->setCurrentIndex(form.styleBox->findText(QStringLiteral("默认.style")));
    QCOMPARE(BrushColor(form.ErrorRich), 0xFFFFFFFFu);
    QCOMPARE(form.pathedit->palette().color(QPalette::Base), QColor(Qt::white));
  }

  void chosenSchemeIsRestoredOnRestart() {
    auto config = TConfigManager::InMemory();
    {
      TsearchForm form(*config, QString());
      form.ShowMessage = [](const QString&) {};
      form.styleBox->setCurrentIndex(form.styleBox->findText(QStringLiteral("深夜.style")));
    }
    QVERIFY(ToQ(config->Style).endsWith(QStringLiteral("/深夜.style")));
    TsearchForm again(*config, QString());
    QCOMPARE(again.styleBox->currentText(), QStringLiteral("深夜.style"));
    QVERIFY(StyleBook1().FileName().endsWith(QStringLiteral("/深夜.style")));
    QCOMPARE(BrushColor(again.ErrorRich), 0xFF17181Bu);
    // A scheme that is gone: the default one.
    config->Style = u"/nowhere/旧.style";
    TsearchForm third(*config, QString());
    QCOMPARE(third.styleBox->currentText(), QStringLiteral("默认.style"));
  }

  void errorLinesReadOnEveryScheme() {
    auto config = TConfigManager::InMemory();
    TsearchForm form(*config, QString());
    form.ShowMessage = [](const QString&) {};
    // Ten error lines are added. Each scheme must show every one of them readably and in a
    // distinct colour.
    for (int i = 0; i < 10; ++i) form.AddErrorLine(QStringLiteral("错误|无法读取|/x%1.doc").arg(i));
    for (int s = 0; s < form.styleBox->count(); ++s) {
      form.styleBox->setCurrentIndex(s);
      const TRichMemo* pane = form.ErrorRich;
      // OR-ing in 0xFF000000 forces full alpha, so the contrast ratio compares opaque colours.
      const TAlphaColor background = pane->BackGroundColor() | 0xFF000000u;
      QSet<TAlphaColor> shown;
      for (int line = 0; line < 10; ++line) {
        const TAlphaColor c = pane->ShownLineColor(line);
        // 4.5:1 is the minimum ratio required between each error line's colour and the pane's
        // background.
        QVERIFY2(ContrastRatio(c, background) >= 4.5,
                 qPrintable(form.styleBox->currentText() + QString(" line %1: %2 on %3")
                                                              .arg(line)
                                                              .arg(c, 8, 16)
                                                              .arg(background, 8, 16)));
        shown.insert(c);
      }
      // Each of the ten colours stays its own.
      QCOMPARE(shown.size(), 10);
    }
  }

  void currentMatchStandsOutOnEveryScheme() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/m.txt";
    WriteFile(file, "mum and mum\n");
    auto config = TConfigManager::InMemory();
    TsearchForm form(*config, QString());
    form.ShowMessage = [](const QString&) {};
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TRichMemo* pane = form.PreviewRich;
    pane->SetCaretEnable(false);  // the caret would lie over the match's first letter
    for (int s = 0; s < form.styleBox->count(); ++s) {
      form.styleBox->setCurrentIndex(s);
      const QString scheme = form.styleBox->currentText();
      form.Preview->ClearPreview();
      form.Preview->sg1SelectCell(FromQ(file), QString(), {u"mum", false, false});
      form.Preview->nextAct1Execute();
      QCOMPARE(pane->SelectionStart(), (TTextPos{0, 0}));
      // Every highlight colour of the menu, the first (red) being the one
      // the schemes' fills were chosen against.
      for (int tag = 0; tag < 8; ++tag) {
        // Each of the eight menu colours is applied to the matches in turn before the view is
        // captured.
        form.Preview->SelectColorActExecute(tag);
        const QString pair = scheme + QString(" colour %1").arg(tag);
        const QImage shot = pane->viewport()->grab().toImage();
        const TRichMemo::TTextChunk* chunk = nullptr;
        // Only the chunk with index 0 holds the first line, where the current match lies.
        for (const auto& c : pane->VisibleChunks())
          if (c.index == 0) chunk = &c;
        QVERIFY(chunk);
        const QTextLine line = chunk->Layout->lineAt(0);
        const double x0 = chunk->Layout->position().x() + TRichMemo::kTextInset;
        // The box spans the three letters from cursor 0 to cursor 3. Rounding inward and
        // subtracting 1 keeps every sampled pixel inside the match.
        const int left = qCeil(x0 + line.cursorToX(0)), right = qFloor(x0 + line.cursorToX(3)) - 1;
        const int top = qCeil(chunk->Bounds.top() + TRichMemo::kTextInset);
        const int bottom = qFloor(chunk->Bounds.top() + line.height() + TRichMemo::kTextInset) - 1;
        // Above the letters the match's own fill shows.
        const TAlphaColor fill = shot.pixel((left + right) / 2, top + 1) | 0xFF000000u;
        const TAlphaColor background = pane->BackGroundColor() | 0xFF000000u;
        const TAlphaColor others = pane->HighlightColor() | 0xFF000000u;
        // The fill must reach 3:1 against the background. With tag 0 it must also reach 3:1
        // against the colour of the other matches.
        QVERIFY2(ContrastRatio(fill, background) >= 3 && (tag != 0 || ContrastRatio(fill, others) >= 3),
                 qPrintable(pair + QString(": %1 on %2 beside %3").arg(fill, 8, 16).arg(background, 8, 16)
                                       .arg(others, 8, 16)));
        // The match's text is drawn over the fill and reads on it, whatever
        // colour the other matches take.
        double best = 1;
        TAlphaColor ink = fill;
        for (int y = top; y <= bottom; ++y)
          for (int x = left; x <= right; ++x) {
            const TAlphaColor c = shot.pixel(x, y) | 0xFF000000u;
            if (ContrastRatio(c, fill) > best) best = ContrastRatio(c, fill), ink = c;
          }
        QVERIFY2(best >= 4.5, qPrintable(pair + QString(": text %1 on %2, %3:1")
                                                  .arg(ink, 8, 16).arg(fill, 8, 16).arg(best, 0, 'f', 2)));
      }
    }
  }

  void helpWindowIsMadeOnceAndHiddenOnClose() {
    auto config = TConfigManager::InMemory();
    TsearchForm form(*config, QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.SpeedButton1->toolTip(), QStringLiteral("正则表达式说明"));
    // The help window is not created until it is first asked for.
    QVERIFY(!form.HelpForm);
    form.SpeedButton1Click();
    QPointer<THelpForm> help = form.HelpForm;
    QVERIFY(help && help->isVisible() && !help->isModal());
    QCOMPARE(help->windowTitle(), QStringLiteral("帮助和说明"));
    QCOMPARE(help->size(), QSize(944, 565));
    QCOMPARE(help->TabControl1->count(), 4);
    QStringList tabs;
    for (int i = 0; i < 4; ++i) tabs << help->TabControl1->tabText(i);
    QCOMPARE(tabs, QStringList({"正则使用帮助", "常用正则表式", "使用说明", "关于"}));
    QVERIFY(!help->TabControl1->tabIcon(1).isNull());
    QVERIFY(help->Memo1->toPlainText().contains(QStringLiteral("正则表达式快速入门教程（仅供参考）")));
    QVERIFY(help->Memo1->toPlainText().contains(QStringLiteral("（本正则不支持\\U,\\u,\\l,\\L,\\<name>表达式）")));
    QVERIFY(help->Memo2->toPlainText().contains(QStringLiteral("<<不一定正确，仅供参考>>")));
    QVERIFY(help->Memo3->toPlainText().contains(QStringLiteral("一、简易使用教程")));
    QVERIFY(help->Memo3->toPlainText().contains(QStringLiteral("二、关于建立文件列表缓存")));
    for (QTextBrowser* memo : {help->Memo1, help->Memo2, help->Memo3}) {
      QVERIFY(memo->isReadOnly());
      QCOMPARE(memo->font().pixelSize(), 16);
    }
    help->close();
    QVERIFY(help && !help->isVisible());
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    // A second click shows the same object again instead of creating a new one.
    QCOMPARE(form.HelpForm, help.data());
    QVERIFY(help->isVisible());
  }

  void helpPatternsCompile() {
    // Every pattern of the common-pattern table compiles in the search's engine.
    QStringList patterns;
    // The lazy .*? makes each <code> element its own match, not one run from the first tag to the
    // last.
    QRegularExpression code(QStringLiteral("<code>(.*?)</code>"));
    auto it = code.globalMatch(CommonPatternsText());
    while (it.hasNext()) {
      QTextDocument doc;
      // Parsing the HTML and taking the plain text turns entities such as &lt; back into the
      // characters the engine sees.
      doc.setHtml(it.next().captured(1));
      patterns << doc.toPlainText();
    }
    // Requiring more than 25 patterns keeps the loop below from passing on an empty extraction.
    QVERIFY(patterns.size() > 25);
    for (const QString& p : patterns) {
      std::u16string error;
      // Each pattern is compiled with default options, and the engine's error text goes into the
      // failure message.
      QVERIFY2(TRegex::Compile(FromQ(p), RegexOptions{}, &error), qPrintable(p + ": " + ToQ(error)));
    }
  }
};

// QTEST_MAIN creates the QApplication that the tests reach through qApp. The .moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(StyleManagerTest)
#include "style_manager_test.moc"
