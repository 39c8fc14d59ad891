// The update dialog: its bridged platform windows, shape and layout, the worker's failure exits,
// the handling of the engine's messages, and closing only after the worker has returned.
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "CxSkinButton.h"
#include "MessageBridge.h"
#include "PatchNotify.h"
#include "ProgressCtrlST.h"
#include "UpdateTestSupport.h"
#include "patchkit/InfoFileWriter.h"

using apptest::UpdateEnv;

namespace {

// A table of one record that no installed version in these tests matches.
QByteArray unrelatedTable() {
  return apptest::infoRecord(189, "9.99", "9.99.1", "AutoPatch_x\\p.zip");
}

}  // namespace

class UpdateDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void bridgeRunsSendsAndPostsOnTheUiThread() {
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<UINT> seen;
    bool onUiThread = true;
    auto bridge = std::make_unique<MessageBridge>([&](HWND h, UINT m, WPARAM w, LPARAM l) {
      onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
      seen.push_back(m);
      return m == WM_USER ? static_cast<LRESULT>(w * 2) : DefWindowProcA(h, m, w, l);
    });
    const HWND wnd = bridge->hwnd();
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
      PostMessageA(wnd, WM_USER + 1, 0, 0);
      PostMessageA(wnd, WM_USER + 2, 0, 0);
      result = SendMessageA(wnd, WM_USER, 21, 0);
    });
    QTRY_COMPARE(result.load(), LRESULT{42});
    sender.join();
    QTRY_COMPARE(seen.size(), std::size_t{3});
    QVERIFY(onUiThread);
    // Posts keep their order. Whether the send overtakes them depends on whether the UI thread
    // pumped between the posts and the send; the platform's own tests pin that rule.
    std::vector<UINT> posted;
    for (UINT m : seen) {
      if (m != WM_USER) posted.push_back(m);
    }
    QCOMPARE(posted, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));

    bridge.reset();
    std::thread late([&] { result = SendMessageA(wnd, WM_USER, 5, 0); });
    late.join();
    QCOMPARE(result.load(), LRESULT{0});
  }

  void shapeLayoutAndDrag() {
    UpdateEnv env;
    QDialog owner;
    owner.setGeometry(120, 70, 457, 247);
    CDlgUpdate dialog(env.scratch().str(), "HLD4_title", &owner);
    UpdateEnv::runToEnd(dialog);

    QCOMPARE(dialog.pos(), QPoint(120, 70));
    QCOMPARE(dialog.size(), QSize(457, 248));
    QVERIFY(!dialog.mask().contains(QPoint(0, 0)));
    QVERIFY(!dialog.mask().contains(QPoint(456, 247)));
    QVERIFY(dialog.mask().contains(QPoint(1, 0)));

    QCOMPARE(dialog.closeButton()->geometry(), QRect(423, 0, 33, 33));
    QCOMPARE(dialog.titleLabel()->geometry(), QRect(40, 8, 460, 20));
    QCOMPARE(dialog.okButton()->geometry(), QRect(255, 190, 112, 29));
    QCOMPARE(dialog.listInfo()->geometry(), QRect(36, 55, 379, 78));
    QCOMPARE(dialog.progress()->geometry(), QRect(32, 144, 387, 15));
    QCOMPARE(dialog.titleLabel()->text(), QString("HLD4_title"));
    for (QWidget* text : {static_cast<QWidget*>(dialog.listInfo()),
                          static_cast<QWidget*>(dialog.titleLabel())}) {
      QCOMPARE(text->font().family(), QString("Arial"));
      const int cell = QFontMetrics(text->font()).height();  // a cell of 14 pixels, not an em
      QVERIFY2(cell >= 12 && cell <= 14, qPrintable(QString::number(cell)));
    }
    QCOMPARE(dialog.listInfo()->palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(dialog.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(dialog.progress()->tileSize(), QSize(387, 15));

    // Any background point drags the window.
    const QPoint grab(300, 30);
    QMouseEvent press(QEvent::MouseButtonPress, grab, dialog.mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    const QPoint to = grab + QPoint(25, 15);
    QMouseEvent move(QEvent::MouseMove, to, dialog.mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QCOMPARE(dialog.pos(), QPoint(145, 85));

    dialog.reject();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(owner.result(), int(QDialog::Rejected));
  }

  void workerFailures_data() {
    QTest::addColumn<bool>("hasTable");
    QTest::addColumn<QString>("gameInfo");  // "none", "plain", "broken"
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("payload table missing")
        << false << "plain" << QStringList{"ErrorCode = 1813", "更新包错误，..."};
    QTest::newRow("no GameInfo.ini")
        << true << "none" << QStringList{"游戏信息文件不存在,请重新检查服务器路径..."};
    QTest::newRow("GameInfo.ini cannot be made plain")
        << true << "broken" << QStringList{"游戏信息文件解析失败..."};
  }
  void workerFailures() {
    QFETCH(bool, hasTable);
    QFETCH(QString, gameInfo);
    QFETCH(QStringList, lines);
    UpdateEnv env;
    if (hasTable) env.resources.add("InFo", 188, unrelatedTable());
    std::string game = (env.scratch() / "game").string();
    if (gameInfo == "plain") game = env.makeGame("0.01.0000");
    if (gameInfo == "broken") {
      // A scrambled file whose body no longer matches the CRC-32 in its header.
      std::string bytes = patchkit::InfoFileBytes("[Version]\r\nVersion=0.01.0000\r\n",
                                                     patchkit::InfoForm::kScrambled);
      bytes.back() = static_cast<char>(bytes.back() ^ 0x55);
      testsupport::WriteFileBytes(env.scratch() / "game" / "GameInfo.ini", bytes);
    }
    CDlgUpdate dialog(game, "title");
    UpdateEnv::runToEnd(dialog);
    QCOMPARE(apptest::listLines(dialog), lines);
    QVERIFY(dialog.okButton()->isEnabled());
    QVERIFY(dialog.closeButton()->isEnabled());
    QVERIFY(env.boxes.isEmpty());
    const std::vector<apptest::Report> reports = apptest::receivedReports(env.server());
    QCOMPARE(reports.size(), std::size_t{1});
    QCOMPARE(reports[0].param, 25);
    QCOMPARE(reports[0].version, QString("0.00.0001"));
  }

  void engineMessages() {
    UpdateEnv env;
    CDlgUpdate dialog(env.scratch().str(), "title");
    UpdateEnv::runToEnd(dialog);  // no table: the worker ends at once
    const int before = dialog.listInfo()->count();
    const HWND wnd = dialog.GetSafeHwnd();

    SendMessageA(wnd, UM_UPDATE_BEGIN, 0, 0);
    SendMessageA(wnd, UM_UPDATE_SCANNING, 0, 0);
    for (WPARAM kind : {0, 1, 2, 3}) {
      const std::string name = "name" + std::to_string(kind);
      SendMessageA(wnd, UM_UPDATE_TEXT, kind, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // The progress family that the dialog leaves to the default procedure.
    for (UINT message = UM_PATCH_PERCENT; message <= UM_PATCH_PHASE_END; ++message) {
      QCOMPARE(SendMessageA(wnd, message, 50, 0), LRESULT{0});
    }
    QCOMPARE(apptest::listLines(dialog).mid(before),
             (QStringList{"文件更新开始，请等待...", "文件扫描中..", "name0", "name1", "name2"}));

    PatchCounts counts{7, 3, 3, 1};
    SendMessageA(wnd, UM_UPDATE_RANGE, 0, reinterpret_cast<LPARAM>(&counts));
    QCOMPARE(dialog.progress()->upperEnd(), 12);
    QCOMPARE(dialog.progress()->position(), 5);
    PatchProgress progress{7, 3};
    SendMessageA(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
    QCOMPARE(dialog.progress()->position(), 8);

    // Each result: its list line, then its box; other values change nothing.
    const struct {
      LPARAM code;
      const char* line;
      const char* box;
    } results[] = {
        {0, "更新成功..", "更新成功.."},
        {1, "更新失败,版本不匹配..", "更新失败,版本不匹配.."},
        {2, "更新失败，请检查版本路径设置..", "更新失败，请检查版本路径设置.."},
        {3, "更新失败,文件无法移动..", "更新失败,文件无法移动.."},
        {4, "更新失败,无法读取更新列表文件..", "更新失败,无法读取更新列表文件..."},
        {5, "更新失败,无法游戏列表文件..", "更新失败,无法游戏列表文件.."},
        {6, "更新失败,检查文件MD5码失败..", "更新失败,检查文件MD5码失败..."},
        {7, "更新失败,文件不匹配..", "更新失败,文件不匹配.."},
        {8, "更新失败,文件解压失败..", "更新失败,文件解压失败..."},
        {9, "更新失败,文件解析失败..", "更新失败,文件解析失败..."},
        {10, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto& result : results) {
      const int lines = dialog.listInfo()->count();
      int linesAtBox = -1;
      env.onBox = [&](QWidget* owner, const QString&) {
        QCOMPARE(owner, &dialog);
        linesAtBox = dialog.listInfo()->count();
      };
      env.boxes.clear();
      SendMessageA(wnd, UM_UPDATE_RESULT, 0, result.code);
      if (result.line == nullptr) {
        QCOMPARE(dialog.listInfo()->count(), lines);
        QVERIFY(env.boxes.isEmpty());
        continue;
      }
      QCOMPARE(dialog.listInfo()->item(lines)->text(), QString::fromUtf8(result.line));
      QCOMPARE(env.boxes, QStringList{QString::fromUtf8(result.box)});
      QCOMPARE(linesAtBox, lines + 1);
    }

    // Posted events go to the usage report with their text; an empty text sends nothing. The
    // gate is opened as every engine construction opens it.
    std::memset(eventGate, 1, sizeof(eventGate));
    PostStepEvent(wnd, GAME_PATCH_START_UPDATE, "");
    PostStepEvent(wnd, GAME_PATCH_CHECK_OK, "0.01.0000");
    platform::PumpPendingMessages();
    const std::vector<apptest::Report> reports = apptest::receivedReports(env.server());
    QCOMPARE(reports.size(), std::size_t{2});  // the worker's 25, then the event
    QCOMPARE(reports[1].param, int(GAME_PATCH_CHECK_OK));
    QCOMPARE(reports[1].msg, QString("0.01.0000"));
  }

  // The real box: owned by the dialog, the application's name as caption, the text and OK.
  void messageBoxOfTheApplication() {
    UpdateEnv env;
    CDlgUpdate dialog(env.scratch().str(), "title");
    UpdateEnv::runToEnd(dialog);
    apptest::RealMessageBox box;
    SendMessageA(dialog.GetSafeHwnd(), UM_UPDATE_RESULT, 0, PATCH_PATH_ERROR);
    QCOMPARE(box.caption, QString("Tessel"));
    QCOMPARE(box.text, QString("更新失败，请检查版本路径设置.."));
    QCOMPARE(box.owner, &dialog);
    QCOMPARE(box.buttons, 1);
  }

  // While the worker runs, neither Esc, a close request nor a button ends the dialog; a click
  // once the buttons are enabled again ends it when the worker returns. The report host never
  // answers: neither the window nor the worker waits for it.
  void closesOnlyAfterTheWorkerReturned() {
    UpdateEnv env;
    env.server().SetAnswer(testsupport::HttpServer::Answer::Never);
    env.resources.add("InFo", 188, unrelatedTable());
    QDialog owner;
    owner.show();
    CDlgUpdate dialog(env.makeGame("0.01.0000"), "title", &owner);
    bool stayedOpen = false;
    env.onBox = [&](QWidget*, const QString&) {
      // The worker waits inside the walk for this box.
      QTest::keyClick(&dialog, Qt::Key_Escape);
      dialog.close();
      dialog.reject();
      stayedOpen = dialog.isVisible() && owner.isVisible() && dialog.isWorkerRunning() &&
                   !dialog.okButton()->isEnabled();
    };
    // The click comes as the worker enables the confirm button: the worker waits in that send
    // until the click has been handled.
    bool workerRanAtClick = false, openAfterClick = false;
    apptest::OnEvent onEnabled(dialog.okButton(), QEvent::EnabledChange, [&] {
      if (!dialog.okButton()->isEnabled() || workerRanAtClick) return;
      workerRanAtClick = dialog.isWorkerRunning();
      dialog.okButton()->click();
      openAfterClick = dialog.isVisible();
    });
    dialog.show();
    // The worker's pace depends on the machine's load: wait as long as runToEnd would.
    QTRY_COMPARE_WITH_TIMEOUT(env.boxes, QStringList{"更新失败，客户端版本不匹配"}, 120000);
    QVERIFY(stayedOpen);

    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 120000);
    QVERIFY(workerRanAtClick);
    QVERIFY(openAfterClick);
    QCOMPARE(apptest::listLines(dialog).size(), 3);
    QVERIFY(!dialog.isWorkerRunning());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!owner.isVisible());
    QVERIFY(env.server().RequestLines().size() <= 1);  // nothing has been answered

    env.server().SetAnswer(testsupport::HttpServer::Answer::Now);
    QCOMPARE(apptest::reportParams(env.server()), std::vector<int>{REPORT_EVENT_FAILED});
  }

  // The title lies over the close button's rows 8 to 27: a click there (through the window, as
  // the window system delivers it) presses the button.
  void clickOnTheCloseButtonUnderTheTitle() {
    UpdateEnv env;
    QDialog owner;
    owner.show();
    CDlgUpdate dialog(env.scratch().str(), "title", &owner);
    UpdateEnv::runToEnd(dialog);
    const QPoint overClose(440, 15);
    QVERIFY(dialog.titleLabel()->geometry().contains(overClose));
    QVERIFY(dialog.closeButton()->geometry().contains(overClose));
    QTest::mouseMove(dialog.windowHandle(), overClose);
    QVERIFY(dialog.closeButton()->isHovering());
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, overClose);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!owner.isVisible());
  }

  // Enter runs OnOK and Esc OnCancel once the worker has ended, wherever the focus is; while it
  // runs, both are refused.
  void defaultKeys_data() {
    QTest::addColumn<bool>("workerRunning");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("focusOnClose");
    QTest::addColumn<int>("result");  // -1: the dialog stays open
    const int enter = Qt::Key_Return, keypad = Qt::Key_Enter, esc = Qt::Key_Escape;
    const int none = Qt::NoModifier, onKeypad = Qt::KeypadModifier;
    QTest::newRow("running, Enter") << true << enter << none << false << -1;
    QTest::newRow("running, Esc") << true << esc << none << false << -1;
    QTest::newRow("ended, Enter") << false << enter << none << false << int(QDialog::Accepted);
    QTest::newRow("ended, keypad Enter")
        << false << keypad << onKeypad << false << int(QDialog::Accepted);
    QTest::newRow("ended, Esc") << false << esc << none << false << int(QDialog::Rejected);
    QTest::newRow("ended, Enter on the close button")
        << false << enter << none << true << int(QDialog::Accepted);
  }
  void defaultKeys() {
    QFETCH(bool, workerRunning);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, focusOnClose);
    QFETCH(int, result);
    UpdateEnv env;
    env.resources.add("InFo", 188, unrelatedTable());
    QDialog owner;
    owner.show();
    CDlgUpdate dialog(env.makeGame("0.01.0000"), "title", &owner);
    auto press = [&] {
      if (focusOnClose) dialog.closeButton()->setFocus();
      QTest::keyClick(dialog.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    bool pressedWhileRunning = false;
    if (workerRunning) {
      env.onBox = [&](QWidget*, const QString&) {
        // The worker waits inside the walk for this box.
        pressedWhileRunning = dialog.isWorkerRunning();
        press();
      };
    }
    UpdateEnv::runToEnd(dialog);
    QCOMPARE(env.boxes, QStringList{"更新失败，客户端版本不匹配"});
    if (workerRunning) {
      QVERIFY(pressedWhileRunning);
    } else {
      press();
    }
    QCOMPARE(dialog.isVisible(), result == -1);
    QCOMPARE(owner.isVisible(), result == -1);
    if (result != -1) QCOMPARE(dialog.result(), result);
    dialog.reject();
  }

  // A line longer than the list is cut at the list's edge: the whole text is drawn and clipped,
  // never shortened to an ellipsis, also once the scroll bar narrows the list.
  void longLinesAreCutWithoutEllipsis() {
    UpdateEnv env;
    CDlgUpdate dialog(env.scratch().str(), "title");
    UpdateEnv::runToEnd(dialog);
    for (int k = 0; k < 8; ++k) dialog.AddListLine("line " + std::to_string(k));
    const std::string longLine =
        "C:\\Games\\Harrowdeep\\Data\\Textures\\Landscape\\Mountains\\north_ridge_"
        "cliffs_high_detail_variant_0042.dds";
    dialog.AddListLine(longLine);
    QVERIFY(dialog.listInfo()->verticalScrollBar()->isVisible());
    QVERIFY(QFontMetrics(dialog.listInfo()->font())
                .horizontalAdvance(QString::fromStdString(longLine)) >
            dialog.listInfo()->viewport()->width());

    apptest::TextRecorder drawn(dialog.listInfo()->viewport()->size());
    dialog.listInfo()->viewport()->render(&drawn);
    const QString texts = drawn.texts.join('|');
    QVERIFY2(texts.contains(QString::fromStdString(longLine)), qPrintable(texts));
    QVERIFY2(!texts.contains(QChar(0x2026)), qPrintable(texts));
  }

  // A dialog destroyed while its worker waits in its first send (no event is handled in
  // between): the worker is released, runs its failure exit against windows that are gone and
  // still sends its report.
  void destroyedWhileTheWorkerRuns() {
    UpdateEnv env;
    for (int round = 0; round < 5; ++round) {
      auto dialog = std::make_unique<CDlgUpdate>(env.scratch().str(), "title");
      dialog->show();
      dialog.reset();
    }
    QCOMPARE(apptest::reportParams(env.server()), (std::vector<int>(5, 25)));
  }
};

QTEST_MAIN(UpdateDialogTest)
#include "updatedialog_test.moc"
