// The whole patcher from the application object to its end, on a small generated game: the
// game-folder dialog opens in the game folder, start runs the update, the success box is
// accepted, the update dialog's confirm button ends both dialogs and InitInstance returns; the
// game is then at the new version byte for byte and the reports arrived in order.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CxSkinButton.h"
#include "DlgUpdate.h"
#include "ReportSender.h"
#include "TesselApp.h"
#include "TesselDlg.h"
#include "TesselTestSupport.h"
#include "UsageReport.h"
#include "patchkit/PatchBuilder.h"
#include "support/HttpServer.h"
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

// What one run of the patcher showed.
struct RunSeen {
  QString title, folder;
  QStringList boxes;
  bool clickedOk = false;
};

// Runs the patcher from the application object to its end in `game`: start is pressed once the
// game-folder dialog shows (`atShow` runs first), the success box is accepted, and once the
// update has ended (`atEnd` runs then) the update dialog's confirm button ends both dialogs.
// clickedOk says that all of it happened and InitInstance ended as it should.
RunSeen runPatcher(const fs::path& game, const std::function<void()>& atShow,
                   const std::function<void()>& atEnd) {
  RunSeen seen;
  CDlgUpdate::SetMessageBoxHook([&](QWidget* owner, const QString& text) {
    seen.boxes << text;
    apptest::maskedShot(owner).save(TESSEL_SHOT_DIR "/e2e_update_dialog.png");
  });
  testsupport::ScopedCurrentDir inGame(game);
  int phase = 0;
  apptest::Driver driver(
      [&]() -> bool {
        auto* dlg = qobject_cast<CTesselDlg*>(AfxGetMainWnd());
        if (dlg == nullptr) return false;
        if (phase == 0) {
          if (!dlg->isVisible()) return false;
          if (atShow) atShow();
          seen.title = static_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_TITLE))->text();
          seen.folder = static_cast<QLabel*>(dlg->GetDlgItem(IDC_STATIC_PATH))->text();
          auto* start = static_cast<QPushButton*>(dlg->GetDlgItem(IDC_BTN_START));
          QTimer::singleShot(0, start, [start] {
            QTest::mouseClick(start, Qt::LeftButton, Qt::NoModifier, start->rect().center());
          });
          phase = 1;
          return false;
        }
        auto* update = dlg->findChild<CDlgUpdate*>();
        if (update == nullptr || update->isWorkerRunning() || seen.boxes.isEmpty() ||
            !update->okButton()->isEnabled()) {
          return false;
        }
        if (atEnd) atEnd();
        CxSkinButton* ok = update->okButton();
        QTimer::singleShot(0, ok, [ok] {
          QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        });
        seen.clickedOk = true;
        return true;
      },
      240000, [] { qFatal("the patcher did not end in time"); });

  CTesselApp* app = AfxGetApp();
  const BOOL initResult = app->InitInstance();
  const int exitCode = app->ExitInstance();
  CDlgUpdate::SetMessageBoxHook({});
  if (initResult != FALSE || exitCode != 0 || AfxGetMainWnd() != nullptr) seen.clickedOk = false;
  return seen;
}

// The request lines without the step report (its place among the engine's events depends on
// how the worker and the window thread interleave).
std::vector<std::string> withoutStepReports(const std::vector<std::string>& lines) {
  std::vector<std::string> rest;
  for (const std::string& line : lines) {
    if (paramOf(line) != REPORT_EVENT_STEP_DONE) rest.push_back(line);
  }
  return rest;
}

}  // namespace

class TesselE2eTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<testsupport::ScratchDir> scratch_;
  std::unique_ptr<testsupport::ScopedTempFolder> temp_;
  std::unique_ptr<apptest::AppResources> resources_;
  fs::path oldTree_, newTree_, game_;

  // A fresh copy of the old game in the game folder.
  void resetGame() {
    fs::remove_all(game_);
    fs::copy(oldTree_, game_, fs::copy_options::recursive);
  }

  // The game is the new version, byte for byte, and the run left only its log behind.
  void checkUpdated() {
    QVERIFY(fs::exists(game_ / "Launch.log"));
    fs::remove(game_ / "Launch.log");
    const std::string differences = patchkit::CompareTrees(newTree_, game_);
    QVERIFY2(differences.empty(), differences.c_str());
  }

 private slots:
  // A small generated game, its patch step and the executable's resources, for every test.
  void init() {
    scratch_ = std::make_unique<testsupport::ScratchDir>("tessel_e2e");
    temp_ = std::make_unique<testsupport::ScopedTempFolder>(*scratch_ / "tmp");
    oldTree_ = *scratch_ / "old";
    newTree_ = *scratch_ / "new";
    game_ = *scratch_ / "game";
    const fs::path payload = *scratch_ / "payload";

    // Old and new game: a delta-coded change, a whole LZMA-wrapped and tagged change, an
    // unchanged file, a deleted one and a new LZMA-wrapped one.
    patchkit::WriteGeneratedFile(oldTree_ / "Data" / "a.bin", 300000, 1);
    patchkit::WriteGeneratedFile(oldTree_ / "Data" / "b.txt", 10000, 2);
    patchkit::WriteGeneratedFile(oldTree_ / "Bin" / "c.dat", 50000, 3);
    patchkit::WriteGeneratedFile(oldTree_ / "readme.txt", 1000, 4);
    fs::create_directories(newTree_ / "Data");
    patchkit::WriteChangedFile(oldTree_ / "Data" / "a.bin", newTree_ / "Data" / "a.bin", 11, 1000);
    fs::copy_file(oldTree_ / "Data" / "b.txt", newTree_ / "Data" / "b.txt");
    patchkit::WriteChangedFile(oldTree_ / "readme.txt", newTree_ / "readme.txt", 12);
    patchkit::WriteGeneratedFile(newTree_ / "Data" / "new.dat", 80000, 5);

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
    QVERIFY2(patchkit::BuildPatchStep(oldTree_, newTree_, payload, options, &built, &error),
             error.c_str());
    resetGame();

    // The executable's resources: skin art, title, payload table and payload files.
    resources_ = std::make_unique<apptest::AppResources>();
    QVERIFY(resources_->addSkinArt(TESSEL_RESOURCES_MANIFEST, TESSEL_SKIN_DIR));
    resources_->add("msg", 187, QByteArray("HLD4_手动补丁_0.01.0000_0.01.0001:e"));
    QByteArray table;
    quint32 id = 189;
    std::vector<std::string> files = built.packageFiles;
    files.push_back(built.patchInfoFile);
    for (const std::string& file : files) {
      const std::string path = std::string(kPayloadFolder) + "\\" + file;
      table += record(id, path);
      resources_->add(path, static_cast<WORD>(id), fileBytes(payload / file));
      ++id;
    }
    resources_->add("InFo", 188, table);
  }
  void cleanup() {
    resources_.reset();
    temp_.reset();
    scratch_.reset();
  }

  void updateFromStartToExit() {
    testsupport::HttpServer server;
    detail::SetReportHostForTesting(server.host());
    const RunSeen seen = runPatcher(game_, {}, {});
    detail::SetReportHostForTesting("");

    QCOMPARE(seen.title, QString("HLD4_手动补丁_0.01.0000_0.01.0001"));
    QCOMPARE(seen.folder, QString::fromStdString(game_.string()));
    QVERIFY(seen.clickedOk);
    QCOMPARE(seen.boxes, QStringList({"更新成功.."}));
    checkUpdated();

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

  // A report host that takes the connections and never answers holds up nothing: the window
  // shows and the update runs to its end while no report has been answered, and once the host
  // answers, the queued reports arrive in the order they were made: the same as those of a run
  // whose host answers at once.
  void updateWhileTheReportHostIsSilent() {
    std::vector<std::string> promptLines;
    {
      testsupport::HttpServer prompt;
      detail::SetReportHostForTesting(prompt.host());
      const RunSeen seen = runPatcher(game_, {}, {});
      QVERIFY(seen.clickedOk);
      QVERIFY(TheReportSender().WaitUntilIdle(std::chrono::minutes(1)));
      promptLines = prompt.RequestLines();
    }
    checkUpdated();
    resetGame();

    testsupport::HttpServer silent;
    silent.SetAnswer(testsupport::HttpServer::Answer::Never);
    detail::SetReportHostForTesting(silent.host());
    // Unanswered: the server holds at most the first request, and the reports are still on
    // their way.
    auto unanswered = [&] {
      return silent.RequestLines().size() <= 1 &&
             !TheReportSender().WaitUntilIdle(std::chrono::milliseconds(0));
    };
    bool shownUnanswered = false, endedUnanswered = false;
    const RunSeen seen = runPatcher(
        game_, [&] { shownUnanswered = unanswered(); }, [&] { endedUnanswered = unanswered(); });
    QVERIFY(seen.clickedOk);
    QCOMPARE(seen.boxes, QStringList({"更新成功.."}));
    QVERIFY(shownUnanswered);
    QVERIFY(endedUnanswered);
    checkUpdated();
    QVERIFY(silent.RequestLines().size() <= 1);  // still nothing answered after the exit

    silent.SetAnswer(testsupport::HttpServer::Answer::Now);
    QVERIFY(TheReportSender().WaitUntilIdle(std::chrono::minutes(1)));
    detail::SetReportHostForTesting("");
    const std::vector<std::string> lines = silent.RequestLines();
    QCOMPARE(lines.size(), promptLines.size());
    QCOMPARE(paramOf(lines.front()), REPORT_EVENT_START);
    QCOMPARE(withoutStepReports(lines), withoutStepReports(promptLines));
    QCOMPARE(lines.size() - withoutStepReports(lines).size(), std::size_t{1});
  }
};

QTEST_MAIN(TesselE2eTest)
#include "tessel_e2e_test.moc"
