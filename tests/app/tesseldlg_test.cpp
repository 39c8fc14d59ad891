// The game-folder dialog: the start report, title cuts, default folder, window shape and
// place, layout, drag, the about item, the plain text of the dialogs' labels, browse, the ways it
// ends, and the hand-over to the update dialog whose end ends it.
#include "TesselDlg.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "AboutDlg.h"
#include "CxSkinButton.h"
#include "DlgUpdate.h"
#include "ReportSender.h"
#include "SkinTestSupport.h"
#include "TesselTestSupport.h"
#include "UsageReport.h"
#include "support/HttpServer.h"
#include "support/ScratchDir.h"

namespace {

// The fill of the test background. The screenshot check compares it with only the low 24 bits of a
// pixel, so only its RGB part matters there.
constexpr QRgb kBackColour = 0x284060;

// A background of the real size: one white corner pixel, one near-white pixel inside, one white
// pixel inside.
QImage background() {
  // The dialog takes its size from this bitmap: shapeAndPlaceFromBackground expects exactly 457 by
  // 247.
  QImage image = apptest::solid(QSize(457, 247), kBackColour);
  // The white top-left pixel is expected to fall out of the mask, while its neighbour (1, 0) stays
  // in.
  image.setPixel(0, 0, 0xFFFFFFFF);
  // This pixel is one step away from white in green only. It is expected to stay inside the
  // window, so the cut goes by exact colour, not by nearness to white.
  image.setPixel(100, 100, 0xFFFEFFFF);
  // An exact-white pixel inside the image is expected to become a hole in the window shape.
  image.setPixel(200, 100, 0xFFFFFFFF);
  return image;
}

// The id must name a QLabel child of the dialog. The cast is not checked.
QString label(CTesselDlg& dlg, int id) { return static_cast<QLabel*>(dlg.GetDlgItem(id))->text(); }

// Runs the dialog; `step` is called from its loop until it returns true (it ends the dialog).
int runDialog(CTesselDlg& dlg, std::function<bool()> step, int limitMs = 60000) {
  // The driver calls `step` again and again while the modal loop runs. If `limitMs` passes before
  // `step` returns true, the last lambda warns and rejects the dialog, so DoModal still returns
  // instead of hanging.
  apptest::Driver driver(std::move(step), limitMs, [&dlg] {
    QWARN("the dialog did not end in time");
    dlg.reject();
  });
  // DoModal blocks in its own loop, and `step` runs from inside that loop.
  const int result = dlg.DoModal();
  // A timeout is recorded as a failure only after the loop has ended, because the timeout handler
  // has already rejected the dialog.
  if (driver.timedOut()) QTest::qFail("timed out", __FILE__, __LINE__);
  return result;
}

// Opens the dialog, calls `inspect` once it shows, and cancels it.
void openAndInspect(CTesselDlg& dlg, const std::function<void()>& inspect) {
  // `step` keeps returning false until the dialog is shown, so `inspect` sees a laid-out, visible
  // dialog.
  runDialog(dlg, [&] {
    if (!dlg.isVisible()) return false;
    inspect();
    // Rejecting ends DoModal, and returning true stops the driver. Both are needed for runDialog
    // to return.
    dlg.reject();
    return true;
  });
}

// The match needs the `&` on both sides. For param 1, "&param=1&" is not found in
// "...&param=12&...", so a longer number never counts. A parameter at the very end of the query is
// never matched.
bool hasParam(const std::string& requestLine, int param) {
  return requestLine.find("&param=" + std::to_string(param) + "&") != std::string::npos;
}

}  // namespace

// Every slot gets a fresh report server, scratch folder, current directory and resource set from
// init, and cleanup removes them again.
class TesselDlgTest : public QObject {
  Q_OBJECT

 private:
  // This server receives the usage reports that the dialogs send over HTTP.
  std::unique_ptr<testsupport::HttpServer> server_;
  std::unique_ptr<testsupport::ScratchDir> scratch_;
  // This makes the scratch folder the current directory, which is where defaultFolder places
  // GameInfo.ini.
  std::unique_ptr<testsupport::ScopedCurrentDir> cwd_;
  // This holds the application resources that the dialogs read: the background bitmap and, when
  // added, the title text.
  std::unique_ptr<apptest::AppResources> resources_;

  // The raw bytes are stored as the resource that the dialog cuts its title from. Without this
  // call the resource is absent, which is the case missingTitleResource covers.
  void addTitle(const QByteArray& text) { resources_->add("msg", 187, text); }

 private slots:
  void init() {
    server_ = std::make_unique<testsupport::HttpServer>();
    // The report host is set before any dialog exists, so the start report already goes to the
    // local server.
    detail::SetReportHostForTesting(server_->host());
    scratch_ = std::make_unique<testsupport::ScratchDir>("tesseldlg");
    cwd_ = std::make_unique<testsupport::ScopedCurrentDir>(scratch_->path());
    resources_ = std::make_unique<apptest::AppResources>();
    // Every test installs the background, so every dialog gets its size and shape from it.
    resources_->addInt(2, 215, apptest::bmpBytes(background()));
  }
  // Teardown runs in reverse order of init. The test hooks are cleared first, so the next test
  // starts with the default picker and message box.
  void cleanup() {
    CTesselDlg::SetFolderPickerForTesting({});
    CDlgUpdate::SetMessageBoxHook({});
    resources_.reset();
    // The previous directory is restored before the scratch folder it points into is removed.
    cwd_.reset();
    scratch_.reset();
    // The report host is cleared before its server is destroyed.
    detail::SetReportHostForTesting("");
    server_.reset();
  }

  void opensWithStartReportAndTitle_data() {
    QTest::addColumn<QByteArray>("resource");
    QTest::addColumn<QString>("title");
    // The title is the text before ":e", with non-ASCII text kept as it is.
    QTest::newRow("payload title") << QByteArray("HLD4_手动补丁_0.01.0000_0.01.0001:e")
                                   << QString("HLD4_手动补丁_0.01.0000_0.01.0001");
    // Only the first ":e" cuts: "A:eB:e" gives "A".
    QTest::newRow("cut at the first of two") << QByteArray("A:eB:e") << QString("A");
    // Without ":e" the title is empty, not the whole text.
    QTest::newRow("no marker") << QByteArray("HLD4_title") << QString();
    // A marker at position 0 gives an empty title.
    QTest::newRow("marker first") << QByteArray(":etitle") << QString();
    // A colon alone does not cut. In "a:b:e" the cut is at the ":e", so the title is "a:b".
    QTest::newRow("colon without e") << QByteArray("a:b:e") << QString("a:b");
    // These five bytes have ":e" after a NUL. The text stops at "ab", which holds no marker, so
    // the title is empty.
    QTest::newRow("text ends at its NUL") << QByteArray("ab\0:e", 5) << QString();
  }
  // The title() accessor and the title label must agree. With a title present, the info list stays
  // empty.
  void opensWithStartReportAndTitle() {
    QFETCH(QByteArray, resource);
    QFETCH(QString, title);
    addTitle(resource);
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      QCOMPARE(dlg.title(), title);
      QCOMPARE(label(dlg, IDC_STATIC_TITLE), title);
      QCOMPARE(static_cast<QListWidget*>(dlg.GetDlgItem(IDC_LIST_INFO))->count(), 0);
    });
    // The start report, and nothing else.
    QVERIFY(TheReportSender().WaitUntilIdle(std::chrono::minutes(1)));
    // The sender is idle before the server's log is read, so no report can still be on its way.
    const std::vector<std::string> lines = server_->RequestLines();
    QCOMPARE(lines.size(), std::size_t{1});
    QVERIFY(hasParam(lines[0], REPORT_EVENT_START));
    // The version is matched with its trailing `&`, so a longer version string with the same start
    // would not pass.
    QVERIFY(lines[0].find("version=0.00.0001&") != std::string::npos);
  }

  // No title resource is added here. The dialog still opens, with an empty title and one error
  // line.
  void missingTitleResource() {
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      QCOMPARE(dlg.title(), QString());
      QCOMPARE(label(dlg, IDC_STATIC_TITLE), QString());
      auto* list = static_cast<QListWidget*>(dlg.GetDlgItem(IDC_LIST_INFO));
      QCOMPARE(list->count(), 1);
      QCOMPARE(list->item(0)->text(), QString("补丁包受损，重新下载补丁包 ErrorCode = 1813"));
      // The error line is added to the list even though the list itself is hidden.
      QVERIFY(!list->isVisible());
      QVERIFY(dlg.isVisible());
    });
  }

  void defaultFolder_data() {
    QTest::addColumn<bool>("gameInfoHere");
    QTest::newRow("game folder") << true;
    QTest::newRow("elsewhere") << false;
  }
  void defaultFolder() {
    QFETCH(bool, gameInfoHere);
    // The file only has to exist in the current directory for the dialog to pick that directory.
    if (gameInfoHere) testsupport::WriteFileBytes(scratch_->path() / "GameInfo.ini", "x");
    const QString expected =
        gameInfoHere ? QString::fromStdString(scratch_->str()) : QString("D:\\Harrowdeep");
    CTesselDlg dlg;
    openAndInspect(dlg, [&] { QCOMPARE(label(dlg, IDC_STATIC_PATH), expected); });
  }

  void shapeAndPlaceFromBackground() {
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      QCOMPARE(dlg.size(), QSize(457, 247));
      QCOMPARE(dlg.pos(), QPoint(0, 0));
      const QRegion shape = dlg.mask();
      // The near-white pixel drawn by background() must stay inside the shape.
      QVERIFY(shape.contains(QPoint(100, 100)));   // 0xFEFFFF belongs to the window
      QVERIFY(!shape.contains(QPoint(200, 100)));  // 0xFFFFFF does not
      QVERIFY(!shape.contains(QPoint(0, 0)));
      QVERIFY(shape.contains(QPoint(1, 0)));
      // The bottom-right pixel is the bitmap's last one and is not white, so it belongs to the
      // window.
      QVERIFY(shape.contains(QPoint(456, 246)));
      // What the screen shows: the white pixel is a hole, the rest is the background.
      const QImage shot = apptest::maskedShot(&dlg);
      QCOMPARE(qAlpha(shot.pixel(200, 100)), 0);
      // (300, 60) is plain background. The alpha byte is dropped before the comparison.
      QCOMPARE(shot.pixel(300, 60) & 0xFFFFFF, kBackColour);
    });
  }

  void layout() {
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      struct Row {
        int id;
        QRect rect;
        bool visible;
      };
      // Hidden controls must exist but have no geometry checked. Only visible ones are compared to
      // their rectangles.
      const Row rows[] = {
          {IDC_STATIC_TITLE, {40, 8, 460, 20}, true},
          {IDC_STATIC_LABEL, {41, 107, 400, 20}, true},
          {IDC_BTN_CLOSE, {423, 0, 33, 33}, true},
          {IDC_STATIC_PATH, {41, 142, 360, 20}, true},
          {IDC_BTN_BROWSE, {350, 138, 80, 28}, true},
          {IDC_BTN_START, {70, 190, 112, 29}, true},
          {IDC_BTN_CANCEL, {255, 190, 112, 29}, true},
          {IDC_LIST_INFO, {}, false},
          {IDC_BTN_DONE, {}, false},
          {IDC_PROGRESS, {}, false},
          {IDC_BTN_SPARE, {}, false},
      };
      for (const Row& row : rows) {
        QWidget* control = dlg.GetDlgItem(row.id);
        // The failure message names the missing id.
        QVERIFY2(control != nullptr, qPrintable(QString::number(row.id)));
        QCOMPARE(control->isVisible(), row.visible);
        if (row.visible) QCOMPARE(control->geometry(), row.rect);
      }
      QCOMPARE(label(dlg, IDC_STATIC_LABEL), QString("请选择游戏安装路径"));
      for (int id : {IDC_STATIC_TITLE, IDC_STATIC_LABEL, IDC_STATIC_PATH}) {
        QWidget* text = dlg.GetDlgItem(id);
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(text->font().family(), QString("Arial"));
        // The texts use a small font, at most 14 pixels high per line.
        QVERIFY(QFontMetrics(text->font()).height() <= 14);
        // The texts are drawn over the background bitmap instead of filling their own rectangles.
        QVERIFY(!text->autoFillBackground());
      }
    });
  }

  void dragByBackgroundOnly() {
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      // Each drag presses, moves 30 by 20 pixels with the left button held, and releases. The move
      // is sent directly, with its global position computed before the window moves.
      auto drag = [&](QWidget* target, QPoint at) {
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 20),
                         target->mapToGlobal(at + QPoint(30, 20)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 20));
      };
      drag(&dlg, QPoint(300, 60));  // plain background
      // Starting at (0, 0), one drag by (30, 20) gives (30, 20).
      QCOMPARE(dlg.pos(), QPoint(30, 20));
      drag(dlg.GetDlgItem(IDC_STATIC_LABEL), QPoint(5, 5));  // a text is background too
      // A press on a text label also drags, adding another (30, 20).
      QCOMPARE(dlg.pos(), QPoint(60, 40));
      drag(dlg.GetDlgItem(IDC_BTN_BROWSE), QPoint(40, 14));  // a button is not
      // The button takes the press, so the window stays where it was.
      QCOMPARE(dlg.pos(), QPoint(60, 40));
      QVERIFY(dlg.isVisible());
    });
  }

  // Where the path text lies over the browse button and the title over the close button, a
  // click (through the window, as the window system delivers it) presses the button and the
  // mouse shows its hover picture; elsewhere on a text a press still drags the window.
  void clicksReachButtonsUnderTexts() {
    // The picker counts its calls and returns an empty string, which the dialog treats as
    // cancelled, so the path label does not change.
    int picks = 0;
    CTesselDlg::SetFolderPickerForTesting([&](QWidget*, const QString&) {
      ++picks;
      return QString();
    });
    CTesselDlg dlg;
    bool overlapping = false, browseHovered = false, closeHovered = false, dragged = false,
         closedByClick = false;
    int picksAfterBrowseClick = 0;
    const int result = runDialog(dlg, [&] {
      if (!dlg.isVisible()) return false;
      QWindow* window = dlg.windowHandle();
      auto* browse = static_cast<CxSkinButton*>(dlg.GetDlgItem(IDC_BTN_BROWSE));
      auto* close = static_cast<CxSkinButton*>(dlg.GetDlgItem(IDC_BTN_CLOSE));
      const QPoint overBrowse(370, 150), overClose(440, 15);
      // This guards the test itself: if the controls stopped overlapping at these points, the
      // clicks below would prove nothing.
      overlapping = dlg.GetDlgItem(IDC_STATIC_PATH)->geometry().contains(overBrowse) &&
                    browse->geometry().contains(overBrowse) &&
                    dlg.GetDlgItem(IDC_STATIC_TITLE)->geometry().contains(overClose) &&
                    close->geometry().contains(overClose);

      QTest::mouseMove(window, overBrowse);
      browseHovered = browse->isHovering();
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, overBrowse);
      // This is read right after the click, so the picker must have run synchronously inside it.
      picksAfterBrowseClick = picks;

      // A press on the path text away from the button drags the window by the background.
      // The release comes where the cursor stays, in the moved window's coordinates.
      const QPoint onText(100, 150);
      // The end point is fixed in global coordinates before the press, because the window moves
      // under the cursor during the drag.
      const QPoint end = window->mapToGlobal(onText + QPoint(30, 20));
      QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, onText);
      QTest::mouseMove(window, onText + QPoint(30, 20));
      // The release is mapped back through the moved window, so it lands where the cursor stays.
      QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(end));
      dragged = dlg.pos() == QPoint(30, 20);

      QTest::mouseMove(window, overClose);
      closeHovered = close->isHovering();
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, overClose);
      closedByClick = !dlg.isVisible();
      // This rejects the dialog whether or not the close click ended it, so DoModal always
      // returns.
      dlg.reject();  // ends it in any case
      return true;
    });
    QVERIFY(overlapping);
    QVERIFY(browseHovered);
    QCOMPARE(picksAfterBrowseClick, 1);
    QVERIFY(dragged);
    QVERIFY(closeHovered);
    QVERIFY(closedByClick);
    // The close button ends the dialog with IDCANCEL.
    QCOMPARE(result, IDCANCEL);
    QVERIFY(!dlg.isVisible());
  }

  // Enter runs OnOK and Esc OnCancel, also while a button has the keyboard focus (Enter does not
  // press the focused button).
  void defaultKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("focused");  // control id with the focus, 0: as the dialog opens
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0 << int(IDOK);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0
                                  << int(IDOK);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0 << int(IDCANCEL);
    // With the browse button focused, Enter still gives IDOK. The check that `picks` is zero shows
    // the button was not pressed.
    QTest::newRow("Enter on the browse button")
        << int(Qt::Key_Return) << int(Qt::NoModifier) << int(IDC_BTN_BROWSE) << int(IDOK);
    QTest::newRow("Esc on the start button")
        << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(IDC_BTN_START) << int(IDCANCEL);
  }
  void defaultKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, focused);
    QFETCH(int, result);
    int picks = 0;
    CTesselDlg::SetFolderPickerForTesting([&](QWidget*, const QString&) {
      ++picks;
      return QString();
    });
    CTesselDlg dlg;
    bool endedByKey = false;
    const int got = runDialog(dlg, [&] {
      if (!dlg.isVisible()) return false;
      // The focus is set before the key, so the key goes through normal focus routing.
      if (focused != 0) dlg.GetDlgItem(focused)->setFocus();
      // The key goes to the window handle, as the window system would deliver it.
      QTest::keyClick(dlg.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
      endedByKey = !dlg.isVisible();
      dlg.reject();  // ends it in any case
      return true;
    });
    QVERIFY(endedByKey);
    QCOMPARE(got, result);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(picks, 0);
    // Ending with OnOK through a key does not create an update dialog as a child.
    QVERIFY(dlg.findChild<CDlgUpdate*>() == nullptr);
  }

  void aboutItemOpensAboutBox() {
    CTesselDlg dlg;
    QStringList menuTexts;
    bool lastIsItemAfterSeparator = false, menuShown = false, backUnchanged = false;
    QString aboutTitle, aboutText, okText;
    // Each call of `step` advances at most one phase. Returning false keeps the dialog's loop
    // running, so the menu and the about box can run their own loops.
    int phase = 0;
    const int result = runDialog(dlg, [&]() -> bool {
      if (!dlg.isVisible()) return false;
      switch (phase) {
        case 0: {
          const QList<QAction*> actions = dlg.systemMenu()->actions();
          // Two or more actions are needed, and the one before the last must be a separator.
          lastIsItemAfterSeparator =
              actions.size() >= 2 && actions[actions.size() - 2]->isSeparator();
          for (QAction* action : actions) menuTexts << action->text();
          // A right click on the background opens that menu.
          QApplication::postEvent(&dlg,
                                  new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(300, 60),
                                                        dlg.mapToGlobal(QPoint(300, 60))));
          phase = 1;
          return false;
        }
        case 1:
          // This waits until the system menu is the active popup.
          if (QApplication::activePopupWidget() != dlg.systemMenu()) return false;
          menuShown = true;
          dlg.systemMenu()->close();
          // The trigger is queued, so the about box's modal loop runs from the event loop and not
          // inside `step`.
          QTimer::singleShot(0, dlg.systemMenu()->actions().last(), &QAction::trigger);
          phase = 2;
          return false;
        case 2: {
          auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
          if (about == nullptr) return false;
          aboutTitle = about->windowTitle();
          aboutText = about->findChild<QLabel*>("version")->text();
          auto* ok = about->findChild<QPushButton*>("1");
          okText = ok->text();
          // The OK click is queued for the same reason as the trigger.
          QTimer::singleShot(0, ok, &QPushButton::click);
          phase = 3;
          return false;
        }
        default:
          // Once no modal widget remains, the about box has closed.
          if (QApplication::activeModalWidget() != nullptr) return false;
          // Back to the game-folder dialog, unchanged.
          backUnchanged = dlg.isVisible() && dlg.pos() == QPoint(0, 0);
          dlg.reject();
          return true;
      }
    });
    QVERIFY(lastIsItemAfterSeparator);
    QCOMPARE(menuTexts.last(), QString("关于 Tessel(&A)..."));
    QVERIFY(menuShown);
    QCOMPARE(aboutTitle, QString("关于 Tessel"));
    QCOMPARE(aboutText, QString("Tessel，1.0 版"));
    QCOMPARE(okText, QString("确定"));
    QVERIFY(backUnchanged);
    QCOMPARE(result, IDCANCEL);
  }

  // No label of the program's dialogs reads its text as markup: a title, a folder or a name
  // from outside is shown as written.
  void everyLabelShowsPlainText() {
    CTesselDlg main;
    CAboutDlg about;
    // The update dialog gets a markup-looking title. A label that read markup would render it
    // instead of showing it as written.
    CDlgUpdate update(scratch_->str(), "<h1>title</h1>");
    for (QWidget* dialog : std::initializer_list<QWidget*>{&main, &about, &update}) {
      const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
      // A dialog without labels would pass the check below without testing anything.
      QVERIFY(!labels.isEmpty());
      for (const QLabel* shown : labels) {
        QVERIFY2(shown->textFormat() == Qt::PlainText,
                 qPrintable(QString(dialog->metaObject()->className()) + " " + shown->text()));
      }
    }
  }

  void browse() {
    QStringList answers = {"/games/Harrowdeep 2", ""};
    QStringList titles;
    CTesselDlg::SetFolderPickerForTesting([&](QWidget* owner, const QString& title) {
      titles << title;
      // A null owner returns a text that would appear in the label and fail the comparison.
      return owner != nullptr ? answers.takeFirst() : QString("no owner");
    });
    CTesselDlg dlg;
    openAndInspect(dlg, [&] {
      auto* browse = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_BROWSE));
      browse->click();
      QCOMPARE(label(dlg, IDC_STATIC_PATH), QString("/games/Harrowdeep 2"));
      // The second answer is empty, so this click counts as cancelled.
      browse->click();  // cancelled: nothing changes
      QCOMPARE(label(dlg, IDC_STATIC_PATH), QString("/games/Harrowdeep 2"));
    });
    // The picker is called once per click, each time with the same title.
    QCOMPARE(titles, QStringList({"选择一个游戏根目录", "选择一个游戏根目录"}));
  }

  void endings_data() {
    // `how` is a control id to click, Qt::Key_Escape for a key press, or 0 for a close request.
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("cancel button") << int(IDC_BTN_CANCEL) << int(IDCANCEL);
    QTest::newRow("close button") << int(IDC_BTN_CLOSE) << int(IDCANCEL);
    // The done button is clicked in code even though it is hidden, and ends the dialog with IDOK.
    QTest::newRow("hidden done button") << int(IDC_BTN_DONE) << int(IDOK);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(IDCANCEL);
    QTest::newRow("close request") << 0 << int(IDCANCEL);
  }
  void endings() {
    QFETCH(int, how);
    QFETCH(int, result);
    CTesselDlg dlg;
    const int got = runDialog(dlg, [&] {
      if (!dlg.isVisible()) return false;
      if (how == Qt::Key_Escape) {
        QTest::keyClick(&dlg, Qt::Key_Escape);
      } else if (how == 0) {
        dlg.close();
      } else {
        static_cast<QPushButton*>(dlg.GetDlgItem(how))->click();
      }
      // `step` returns true at once: each way must end the dialog by itself, otherwise the
      // driver's timeout fails the test.
      return true;
    });
    QCOMPARE(got, result);
    QVERIFY(!dlg.isVisible());
  }

  // Start hands the folder text over unchanged and hides the dialog; the update dialog's end
  // ends the game-folder dialog.
  void startRunsUpdateDialogAndItsEndEndsThisOne() {
    // The update dialog should receive the title cut before ":e".
    addTitle("T_0.01.0000_0.01.0001:e");
    // This folder is never created under the fresh scratch folder, so the update's worker fails.
    const QString folder = QString::fromStdString((scratch_->path() / "no game 游戏").string());
    CTesselDlg::SetFolderPickerForTesting([&](QWidget*, const QString&) { return folder; });
    QStringList boxes;
    // Message boxes are recorded instead of shown. The list must stay empty for this failure.
    CDlgUpdate::SetMessageBoxHook([&](QWidget*, const QString& text) { boxes << text; });
    CTesselDlg dlg;
    std::string handedFolder, handedTitle;
    bool hiddenMeanwhile = false;
    int phase = 0;
    const int result = runDialog(dlg, [&] {
      if (phase == 0) {
        if (!dlg.isVisible()) return false;
        static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_BROWSE))->click();
        // The start click is queued, so the update dialog's modal loop runs from the event loop
        // and not inside `step`.
        QTimer::singleShot(0, static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_START)),
                           &QPushButton::click);
        phase = 1;
        return false;
      }
      auto* update = dlg.findChild<CDlgUpdate*>();
      // This waits until the update dialog is shown, its worker has returned and OK is enabled
      // again.
      if (update == nullptr || !update->isVisible() || update->isWorkerRunning() ||
          !update->okButton()->isEnabled()) {
        return false;
      }
      handedFolder = update->m_strGamePath;
      handedTitle = update->m_strTitle;
      // The game-folder dialog must be hidden while the update dialog runs.
      hiddenMeanwhile = !dlg.isVisible();
      // Clicking the update dialog's OK ends it, and that ends this dialog too, with IDCANCEL.
      QTimer::singleShot(0, update->okButton(), &QPushButton::click);
      return true;
    });
    QCOMPARE(result, IDCANCEL);
    QCOMPARE(QString::fromStdString(handedFolder), folder);
    QCOMPARE(handedTitle, std::string("T_0.01.0000_0.01.0001"));
    QVERIFY(hiddenMeanwhile);
    QVERIFY(boxes.isEmpty());
    QVERIFY(TheReportSender().WaitUntilIdle(std::chrono::minutes(1)));
    const std::vector<std::string> lines = server_->RequestLines();
    // Exactly two reports arrive: the start report, then the failure report from the worker.
    QCOMPARE(lines.size(), std::size_t{2});
    QVERIFY(hasParam(lines[0], REPORT_EVENT_START));
    QVERIFY(hasParam(lines[1], REPORT_EVENT_FAILED));
  }
};

QTEST_MAIN(TesselDlgTest)
#include "tesseldlg_test.moc"
