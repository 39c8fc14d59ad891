// Pictures of the dialogs with the program's own skin art, saved in the build folder for people
// to look at: the game-folder dialog, the about box, the folder picker, the update dialog (after
// a run in a folder that is no game folder) and a result box. Each dialog's picture shows what
// the screen shows: outside the window's shape it is transparent. With Qt's Chinese texts
// loaded as the program loads them, the picker and the box speak Chinese ("确定", "取消").
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "AboutDlg.h"
#include "CxSkinButton.h"
#include "DlgUpdate.h"
#include "FrameworkTranslation.h"
#include "PatchNotify.h"
#include "TesselDlg.h"
#include "TesselTestSupport.h"
#include "UsageReport.h"
#include "support/HttpServer.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

namespace {

// The texts of the visible push buttons of `widget`, without their shortcut marks.
QStringList buttonTexts(QWidget* widget) {
  QStringList texts;
  for (QPushButton* button : widget->findChildren<QPushButton*>()) {
    if (button->isVisible()) texts << button->text().remove(QLatin1Char('&'));
  }
  return texts;
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogs() {
    const FrameworkTranslation frameworkTexts;
    QVERIFY(frameworkTexts.isLoaded());
    testsupport::ScratchDir scratch("screenshot");
    testsupport::ScopedTempFolder temp(scratch / "tmp");
    testsupport::ScopedCurrentDir here(scratch.path());
    apptest::AppResources resources;
    QVERIFY(resources.addSkinArt(TESSEL_RESOURCES_MANIFEST, TESSEL_SKIN_DIR));
    resources.add("msg", 187, QByteArray("HLD4_手动补丁_0.01.0000_0.01.0001:e"));
    testsupport::HttpServer server;
    detail::SetReportHostForTesting(server.host());
    CDlgUpdate::SetMessageBoxHook([](QWidget*, const QString&) {});

    QImage main, about, picker, update, box;
    QStringList pickerButtons, boxButtons;
    CTesselDlg dlg;
    CDlgUpdate* dialog = nullptr;
    int phase = 0;
    apptest::Driver driver(
        [&]() -> bool {
          switch (phase) {
            case 0: {
              if (!dlg.isVisible()) return false;
              main = apptest::maskedShot(&dlg);
              CAboutDlg aboutBox(&dlg);
              aboutBox.show();
              about = aboutBox.grab().toImage();
              aboutBox.hide();
              auto* browse = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_BROWSE));
              QTimer::singleShot(0, browse, &QPushButton::click);
              phase = 1;
              return false;
            }
            case 1: {
              auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              if (chooser == nullptr) return false;
              picker = chooser->grab().toImage();
              pickerButtons = buttonTexts(chooser);
              chooser->reject();
              phase = 2;
              return false;
            }
            case 2: {
              if (QApplication::activeModalWidget() != nullptr) return false;
              auto* start = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_START));
              QTimer::singleShot(0, start, &QPushButton::click);
              phase = 3;
              return false;
            }
            case 3: {
              dialog = dlg.findChild<CDlgUpdate*>();
              if (dialog == nullptr || dialog->isWorkerRunning() ||
                  !dialog->okButton()->isEnabled())
                return false;
              update = apptest::maskedShot(dialog);
              // A result box, as the engine's result brings it up.
              CDlgUpdate::SetMessageBoxHook({});
              const HWND wnd = dialog->GetSafeHwnd();
              QTimer::singleShot(0, [wnd] { SendMessageA(wnd, UM_UPDATE_RESULT, 0, PATCH_OK); });
              phase = 4;
              return false;
            }
            case 4: {
              auto* resultBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              if (resultBox == nullptr) return false;
              box = resultBox->grab().toImage();
              boxButtons = buttonTexts(resultBox);
              resultBox->button(QMessageBox::Ok)->click();
              phase = 5;
              return false;
            }
            default:
              if (QApplication::activeModalWidget() != dialog) return false;
              QTimer::singleShot(0, dialog->okButton(), &QPushButton::click);
              return true;
          }
        },
        60000, [&dlg] { dlg.reject(); });
    dlg.DoModal();
    CDlgUpdate::SetMessageBoxHook({});
    detail::SetReportHostForTesting("");
    QVERIFY(!driver.timedOut());

    QCOMPARE(main.size(), QSize(457, 247));
    QVERIFY(main.save(TESSEL_SHOT_DIR "/tessel_dialog.png"));
    QVERIFY(about.save(TESSEL_SHOT_DIR "/about_dialog.png"));
    QVERIFY(picker.save(TESSEL_SHOT_DIR "/folder_picker.png"));
    QVERIFY(update.save(TESSEL_SHOT_DIR "/update_dialog.png"));
    QVERIFY(box.save(TESSEL_SHOT_DIR "/message_box.png"));
    // The skin's corners lie outside both windows' shapes.
    QCOMPARE(qAlpha(main.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(update.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(main.pixel(main.width() / 2, main.height() / 2)), 255);
    // The framework's own texts are Chinese.
    QCOMPARE(boxButtons, QStringList{"确定"});
    QVERIFY2(pickerButtons.contains("取消"), qPrintable(pickerButtons.join('|')));
    for (const QString& text : pickerButtons) {
      QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; }),
               qPrintable(text));
    }
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
