// The whole patcher from the application object to its end, on a small generated game: the
// game-folder dialog opens in the game folder, start runs the update, the success box is
// accepted, the update dialog's confirm button ends both dialogs and InitInstance returns; the
// game is then at the new version byte for byte and the reports arrived in order.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <string>
#include <vector>

#include "CxSkinButton.h"
#include "DlgUpdate.h"
#include "ReportSender.h"
#include "TesselApp.h"
#include "TesselDlg.h"
#include "TesselTestSupport.h"
#include "UsageReport.h"
#include "support/HttpServer.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFrom = "0.01.0000";
constexpr const char* kTo = "0.01.0001";
constexpr const char* kPayloadFolder = "AutoPatch_0.01.0000_0.01.0001";

QByteArray fileBytes(const fs::path& file) {
  const std::string bytes = testsupport::ReadFileBytes(file);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One payload record: little-endian id, then NUL-padded from, to and path.
QByteArray record(quint32 id, const std::string& path) {
  QByteArray bytes(392, '\0');
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((id >> (8 * k)) & 0xFF);
  std::copy_n(kFrom, std::strlen(kFrom), bytes.data() + 4);
  std::copy_n(kTo, std::strlen(kTo), bytes.data() + 68);
  std::copy(path.begin(), path.end(), bytes.data() + 132);
  return bytes;
}

// The param value of a report's request line, or -1.
int paramOf(const std::string& line) {
  const std::size_t at = line.find("&param=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 7);
}

}  // namespace

class TesselE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void updateFromStartToExit() {
    testsupport::ScratchDir scratch("tessel_e2e");
    testsupport::ScopedTempFolder temp(scratch / "tmp");
    const fs::path oldTree = scratch / "old", newTree = scratch / "new", game = scratch / "game",
                   payload = scratch / "payload";

    // Old and new game: a delta-coded change, a whole LZMA-wrapped and tagged change, an
    // unchanged file, a deleted one and a new LZMA-wrapped one.
    patchkit::WriteGeneratedFile(oldTree / "Data" / "a.bin", 300000, 1);
    patchkit::WriteGeneratedFile(oldTree / "Data" / "b.txt", 10000, 2);
    patchkit::WriteGeneratedFile(oldTree / "Bin" / "c.dat", 50000, 3);
    patchkit::WriteGeneratedFile(oldTree / "readme.txt", 1000, 4);
    fs::create_directories(newTree / "Data");
    patchkit::WriteChangedFile(oldTree / "Data" / "a.bin", newTree / "Data" / "a.bin", 11, 1000);
    fs::copy_file(oldTree / "Data" / "b.txt", newTree / "Data" / "b.txt");
    patchkit::WriteChangedFile(oldTree / "readme.txt", newTree / "readme.txt", 12);
    patchkit::WriteGeneratedFile(newTree / "Data" / "new.dat", 80000, 5);

    patchkit::PatchBuildOptions options;
    options.versionOld = kFrom;
    options.versionNew = kTo;
    options.form = [](const std::string& name, patchkit::FileChange) {
      patchkit::MemberForm form;
      if (name.find("readme") != std::string::npos) {
        form.delta = false;
        form.lzma = true;
        form.copyTag = true;
      } else if (name.find("new.dat") != std::string::npos) {
        form.lzma = true;
        form.reserveTag = true;
      }
      return form;
    };
    patchkit::PatchBuildResult built;
    std::string error;
    QVERIFY2(patchkit::BuildPatchStep(oldTree, newTree, payload, options, &built, &error),
             error.c_str());
    fs::copy(oldTree, game, fs::copy_options::recursive);

    // The executable's resources: skin art, title, payload table and payload files.
    apptest::AppResources resources;
    QVERIFY(resources.addSkinArt(TESSEL_RESOURCES_MANIFEST, TESSEL_SKIN_DIR));
    resources.add("msg", 187, QByteArray("HLD4_手动补丁_0.01.0000_0.01.0001:e"));
    QByteArray table;
    quint32 id = 189;
    std::vector<std::string> files = built.packageFiles;
    files.push_back(built.patchInfoFile);
    for (const std::string& file : files) {
      const std::string path = std::string(kPayloadFolder) + "\\" + file;
      table += record(id, path);
      resources.add(path, static_cast<WORD>(id), fileBytes(payload / file));
      ++id;
    }
    resources.add("InFo", 188, table);

    testsupport::HttpServer server;
    detail::SetReportHostForTesting(server.host());
    QStringList boxes;
    CDlgUpdate::SetMessageBoxHook([&](QWidget* owner, const QString& text) {
      boxes << text;
      apptest::maskedShot(owner).save(TESSEL_SHOT_DIR "/e2e_update_dialog.png");
    });

    testsupport::ScopedCurrentDir inGame(game);
    QString shownTitle, shownFolder;
    bool clickedOk = false;
    int phase = 0;
    apptest::Driver driver(
        [&]() -> bool {
          auto* dlg = qobject_cast<CTesselDlg*>(AfxGetMainWnd());
          if (dlg == nullptr) return false;
          if (phase == 0) {
            if (!dlg->isVisible()) return false;
            shownTitle = static_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_TITLE))->text();
            shownFolder = static_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_PATH))->text();
            auto* start = static_cast<QPushButton*>(dlg->GetDlgItem(IDC_BTN_START));
            QTimer::singleShot(0, start, [start] {
              QTest::mouseClick(start, Qt::LeftButton, Qt::NoModifier, start->rect().center());
            });
            phase = 1;
            return false;
          }
          auto* update = dlg->findChild<CDlgUpdate*>();
          if (update == nullptr || update->isWorkerRunning() || boxes.isEmpty() ||
              !update->okButton()->isEnabled()) {
            return false;
          }
          CxSkinButton* ok = update->okButton();
          QTimer::singleShot(0, ok, [ok] {
            QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
          });
          clickedOk = true;
          return true;
        },
        240000, [] { qFatal("the patcher did not end in time"); });

    CTesselApp* app = AfxGetApp();
    QCOMPARE(app->InitInstance(), FALSE);
    QCOMPARE(app->ExitInstance(), 0);
    QVERIFY(AfxGetMainWnd() == nullptr);
    CDlgUpdate::SetMessageBoxHook({});
    detail::SetReportHostForTesting("");

    QCOMPARE(shownTitle, QString("HLD4_手动补丁_0.01.0000_0.01.0001"));
    QCOMPARE(shownFolder, QString::fromStdString(game.string()));
    QVERIFY(clickedOk);
    QCOMPARE(boxes, QStringList({"更新成功.."}));

    // The game is the new version, byte for byte; the run left only its log behind.
    QVERIFY(fs::exists(game / "Launch.log"));
    fs::remove(game / "Launch.log");
    const std::string differences = patchkit::CompareTrees(newTree, game);
    QVERIFY2(differences.empty(), differences.c_str());

    // Reports: the start first, then the engine's events and the finished step. The step is
    // reported by the worker while engine events still queued for the UI thread may follow it.
    QVERIFY(TheReportSender().WaitUntilIdle(std::chrono::minutes(1)));
    const std::vector<std::string> lines = server.RequestLines();
    QVERIFY(lines.size() >= 3);
    QCOMPARE(paramOf(lines.front()), REPORT_EVENT_START);
    int stepReports = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
      const int param = paramOf(lines[k]);
      if (param == REPORT_EVENT_STEP_DONE) {
        ++stepReports;
        QVERIFY2(lines[k].find("version=0.01.0000-0.01.0001&") != std::string::npos,
                 lines[k].c_str());
        continue;
      }
      QVERIFY2(param >= 0x2F8 && param <= 0x323, lines[k].c_str());
      QVERIFY2(lines[k].find("&Msg=") != std::string::npos, lines[k].c_str());
    }
    QCOMPARE(stepReports, 1);
  }
};

QTEST_MAIN(TesselE2eTest)
#include "tessel_e2e_test.moc"
