// Pictures of the dialogs with the program's own skin art, saved in the build folder for people
// to look at: the game-folder dialog, the about box and the update dialog (after a run in a
// folder that is no game folder). Each picture shows what the screen shows: outside the
// window's shape it is transparent.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "AboutDlg.h"
#include "CxSkinButton.h"
#include "DlgUpdate.h"
#include "TesselDlg.h"
#include "TesselTestSupport.h"
#include "UsageReport.h"
#include "support/HttpServer.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogs() {
    testsupport::ScratchDir scratch("screenshot");
    testsupport::ScopedTempFolder temp(scratch / "tmp");
    testsupport::ScopedCurrentDir here(scratch.path());
    apptest::AppResources resources;
    QVERIFY(resources.addSkinArt(TESSEL_RESOURCES_MANIFEST, TESSEL_SKIN_DIR));
    resources.add("msg", 187, QByteArray("HLD4_手动补丁_0.01.0000_0.01.0001:e"));
    testsupport::HttpServer server;
    detail::SetReportHostForTesting(server.host());
    CDlgUpdate::SetMessageBoxHook([](QWidget*, const QString&) {});

    QImage main, about, update;
    CTesselDlg dlg;
    int phase = 0;
    apptest::Driver driver(
        [&]() -> bool {
          if (phase == 0) {
            if (!dlg.isVisible()) return false;
            main = apptest::maskedShot(&dlg);
            CAboutDlg box(&dlg);
            box.show();
            about = box.grab().toImage();
            box.hide();
            auto* start = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_START));
            QTimer::singleShot(0, start, &QPushButton::click);
            phase = 1;
            return false;
          }
          auto* dialog = dlg.findChild<CDlgUpdate*>();
          if (dialog == nullptr || dialog->isWorkerRunning() || !dialog->okButton()->isEnabled())
            return false;
          update = apptest::maskedShot(dialog);
          QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
          return true;
        },
        60000, [&dlg] { dlg.reject(); });
    dlg.DoModal();
    CDlgUpdate::SetMessageBoxHook({});
    detail::SetReportHostForTesting("");
    QVERIFY(!driver.timedOut());

    QCOMPARE(main.size(), QSize(457, 247));
    QVERIFY(main.save(TESSEL_SHOT_DIR "/tessel_dialog.png"));
    QVERIFY(about.save(TESSEL_SHOT_DIR "/about_dialog.png"));
    QVERIFY(update.save(TESSEL_SHOT_DIR "/update_dialog.png"));
    // The skin's corners lie outside both windows' shapes.
    QCOMPARE(qAlpha(main.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(update.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(main.pixel(main.width() / 2, main.height() / 2)), 255);
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
