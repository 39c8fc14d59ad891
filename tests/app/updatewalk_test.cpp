// The version-step walk driven through the update dialog: full updates of generated steps (one
// step, and a chain of two from either end), and the walk's edge cases over tables built here
// (among them payload and work folders that are links).
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>

#include "CxSkinButton.h"
#include "PatchNotify.h"
#include "PayloadWalk.h"
#include "ProgressCtrlST.h"
#include "StepTestSupport.h"
#include "UpdateTestSupport.h"

namespace fs = std::filesystem;
using apptest::buildStep;
using apptest::copyTree;
using apptest::embedSteps;
using apptest::Step;
using apptest::stepFolder;
using apptest::UpdateEnv;
using apptest::writeTrees;

namespace {

// Three consecutive versions, so that steps A => B and B => C chain. Step reports name a step as
// "from-to", e.g. "0.01.0000-0.01.0001".
const std::string kA = "0.01.0000";
const std::string kB = "0.01.0001";
const std::string kC = "0.01.0002";

// Gives the whole received reports whose param equals the given one, in the order they were
// received, or an empty vector. Callers read their version and message, not just count them.
std::vector<apptest::Report> reportsWith(const testsupport::HttpServer& server, int param) {
  std::vector<apptest::Report> found;
  for (const apptest::Report& report : apptest::receivedReports(server)) {
    if (report.param == param) found.push_back(report);
  }
  return found;
}

}  // namespace

class UpdateWalkTest : public QObject {
  Q_OBJECT

 private slots:
  // Builds step A => B from the generated trees, installs tree A as the game and runs the dialog
  // to its end. It then checks the list lines, the progress positions, the game against tree B,
  // the removed folders and the reports.
  void fullUpdateOfOneStep() {
    UpdateEnv env;
    const fs::path root = env.scratch() / "trees";
    writeTrees(root);
    const Step step = buildStep(root, "A", "B", kA, kB);
    // Without package files, the package and file lines expected below would be empty and the list
    // check would prove little.
    QVERIFY(!step.built.packageFiles.empty());
    embedSteps(env.resources, {&step});
    const fs::path game = env.scratch() / "game";
    copyTree(root / "A", game);

    CDlgUpdate dialog(game.string(), "title");
    QSignalSpy positions(dialog.progress(), &QProgressBar::valueChanged);
    bool heldDuringBox = false;
    // Runs when a box is shown, so this records the state at that moment: the worker still
    // running, OK disabled, the payload folder present and no step report yet.
    env.onBox = [&](QWidget*, const QString&) {
      // The worker and the engine wait for this box: nothing is cleaned up or reported yet.
      heldDuringBox = dialog.isWorkerRunning() && !dialog.okButton()->isEnabled() &&
                      fs::exists(stepFolder(kA, kB)) &&
                      reportsWith(env.server(), REPORT_EVENT_STEP_DONE).empty();
    };
    UpdateEnv::runToEnd(dialog);

    // The list: the worker's line, the payload paths, then the engine's lines.
    QStringList expected{"读取版本文件信息中..."};
    // One line per payload file of the step, in the order step.files() gives them.
    for (const std::string& file : step.files()) expected << QString::fromStdString(step.path(file));
    expected << "文件更新开始，请等待..." << "文件扫描中..";
    QStringList names;
    for (const PatchPackage& package : step.built.content.packages) {
      expected << QString::fromStdString(package.m_packageName);
      for (const PatchFileInfo& file : package.m_fileInfoVec) {
        names << QString::fromStdString(file.m_fileName);
      }
    }
    // The file names appear twice, once for each phase of the engine run, before the final success
    // line.
    expected << names << names << "更新成功..";
    QCOMPARE(apptest::listLines(dialog), expected);
    QCOMPARE(env.boxes, QStringList{"更新成功.."});
    QVERIFY(heldDuringBox);
    QVERIFY(dialog.okButton()->isEnabled() && dialog.closeButton()->isEnabled());

    // Progress: range N + 5 from 5; one package, then each file of both phases from 5 + 1.
    const int total = names.size();
    // For example, a step of 3 files gives a range end of 8.
    QCOMPARE(dialog.progress()->upperEnd(), total + 5);
    QList<int> seen;
    for (const QList<QVariant>& change : positions) seen << change.at(0).toInt();
    // Trace for 3 files: start [5, 6], then phase one adds 7 and 8 (6 repeats and is skipped), and
    // phase two adds 6, 7, 8. The skip is there because QProgressBar emits valueChanged only when
    // the value actually changes.
    QList<int> expectedPositions{5, 6};
    for (int phase = 0; phase < 2; ++phase) {
      for (int done = 1; done <= total; ++done) {
        if (expectedPositions.last() != done + 5) expectedPositions << done + 5;
      }
    }
    QCOMPARE(seen, expectedPositions);

    // An empty string from CompareTrees means the trees match; otherwise its text names the
    // difference and shows up in the failure output.
    QCOMPARE(QString::fromStdString(patchkit::CompareTrees(root / "B", game)), QString());
    QVERIFY(!fs::exists(stepFolder(kA, kB)));
    QVERIFY(!fs::exists("TempUpdata"));

    const std::vector<apptest::Report> reports = apptest::receivedReports(env.server());
    const auto steps = reportsWith(env.server(), REPORT_EVENT_STEP_DONE);
    QCOMPARE(steps.size(), std::size_t{1});
    QCOMPARE(steps[0].version, QString::fromStdString(kA + "-" + kB));
    QVERIFY(reportsWith(env.server(), REPORT_EVENT_FAILED).empty());
    QVERIFY(!reportsWith(env.server(), GAME_PATCH_CHECK_OK).empty());
    QVERIFY(!reportsWith(env.server(), GAME_PATCH_UNZIP_OK).empty());
    // Apart from step reports, every report must carry a param in this range and a non-empty
    // message. The message is printed when the param check fails.
    for (const apptest::Report& report : reports) {
      if (report.param == REPORT_EVENT_STEP_DONE) continue;
      QVERIFY2(report.param >= 0x2F8 && report.param <= 0x323, qPrintable(report.msg));
      QVERIFY(!report.msg.isEmpty());
    }
  }

  // The chain is the same in both rows; only the tree installed as the game differs.
  void chainOfTwoSteps_data() {
    QTest::addColumn<QString>("installed");
    QTest::newRow("installed at the first step's start") << "A";
    QTest::newRow("installed at the second step's start") << "B";
  }
  void chainOfTwoSteps() {
    QFETCH(QString, installed);
    UpdateEnv env;
    const fs::path root = env.scratch() / "trees";
    writeTrees(root);
    const Step first = buildStep(root, "A", "B", kA, kB);
    const Step second = buildStep(root, "B", "C", kB, kC);
    embedSteps(env.resources, {&first, &second});
    const fs::path game = env.scratch() / "game";
    // "A" or "B" picks the tree under root that becomes the installed game.
    copyTree(root / installed.toStdString(), game);

    CDlgUpdate dialog(game.string(), "title");
    UpdateEnv::runToEnd(dialog);

    // Every record's path is listed, applied or not.
    const QStringList lines = apptest::listLines(dialog);
    // Paths are listed even for a step that is not applied, e.g. A => B when the game starts at B.
    for (const Step* step : {&first, &second}) {
      for (const std::string& file : step->files()) {
        QVERIFY(lines.contains(QString::fromStdString(step->path(file))));
      }
    }
    QCOMPARE(QString::fromStdString(patchkit::CompareTrees(root / "C", game)), QString());
    QVERIFY(!fs::exists(stepFolder(kA, kB)));
    QVERIFY(!fs::exists(stepFolder(kB, kC)));

    QStringList versions;
    for (const apptest::Report& report : reportsWith(env.server(), REPORT_EVENT_STEP_DONE)) {
      versions << report.version;
    }
    // Starting at A, both steps are reported in chain order; starting at B, only the second is.
    const QStringList expected = installed == "A" ? QStringList{"0.01.0000-0.01.0001",
                                                                "0.01.0001-0.01.0002"}
                                                  : QStringList{"0.01.0001-0.01.0002"};
    QCOMPARE(versions, expected);
    // QStringList(n, text) builds n copies, so one success box is expected per applied step.
    QCOMPARE(env.boxes, QStringList(expected.size(), "更新成功.."));
    QVERIFY(reportsWith(env.server(), REPORT_EVENT_FAILED).empty());
  }

  // Walks that end without a successful engine run, over small tables of fake payload files.
  void walkFailures_data() {
    // The raw table stored under the "InFo" resource, id 188.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("resources");  // "<id>|<path>" of the payload resources
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QStringList>("lines");  // after "读取版本文件信息中...", before "更新失败"
    QTest::addColumn<QStringList>("boxes");
    // A "!" prefix marks a path that must be absent. Backslashes are turned into '/' before the
    // disk is checked.
    QTest::addColumn<QStringList>("files");  // left on disk afterwards ("!" prefix: absent)
    QTest::addColumn<QString>("eventText");  // the end of some engine event's text

    // Table paths use backslashes, as the records store them.
    const std::string zip = "AutoPatch_" + kA + "_" + kB + "\\Patch_" + kA + "_" + kB + "_1.zip";
    const std::string info = "AutoPatch_" + kA + "_" + kB + "\\patchinfo_" + kA + "_" + kB + ".ini";
    const QByteArray step =
        apptest::infoRecord(189, kA, kB, zip) + apptest::infoRecord(190, kA, kB, info);
    const QStringList stepResources{"189|" + QString::fromStdString(zip),
                                    "190|" + QString::fromStdString(info)};
    const QString zipText = QString::fromStdString(zip);
    const QString infoText = QString::fromStdString(info);
    const QString folder = QString::fromStdString(stepFolder(kA, kB));
    const QString mismatch = "更新失败，客户端版本不匹配";
    const QStringList engineLines{"文件更新开始，请等待...", "文件扫描中..",
                                  "更新失败，请检查版本路径设置.."};

    // Installed B is no record's from-version. The paths are still listed, the payload folder is
    // gone afterwards and only the mismatch box shows.
    QTest::newRow("installed version matches no record")
        << step << stepResources << "0.01.0001" << QStringList{zipText, infoText}
        << QStringList{mismatch} << QStringList{"!" + folder} << "";
    // Bytes after the last record must not change the outcome of the row above.
    QTest::newRow("table with trailing bytes")
        << step + QByteArray("tail") << stepResources << "0.01.0001"
        << QStringList{zipText, infoText} << QStringList{mismatch} << QStringList{"!" + folder}
        << "";
    // With no records there are no path lines and no files to check, only the mismatch box.
    QTest::newRow("empty table") << QByteArray() << QStringList() << kA.c_str() << QStringList()
                                 << QStringList{mismatch} << QStringList() << "";
    // "0.01" matches kA as a prefix, so the engine looks for a patch-info file named with "0.01"
    // as its from-version. The reported event ends with that name, and the run fails with the
    // path-settings message.
    QTest::newRow("shorter installed version matches as a prefix")
        << step << stepResources << "0.01" << QStringList{zipText, infoText} + engineLines
        << QStringList{"更新失败，请检查版本路径设置.."} << QStringList{"!" + folder}
        << "patchinfo_0.01_0.01.0001.ini";
    // An empty installed version matches every record, and the engine's patch-info file name then
    // has an empty from-version, hence the double underscore.
    QTest::newRow("empty installed version matches every record")
        << step << stepResources << "" << QStringList{zipText, infoText} + engineLines
        << QStringList{"更新失败，请检查版本路径设置.."} << QStringList{"!" + folder}
        << "patchinfo__0.01.0001.ini";

    // Second step's package path, used for the record with resource id 191.
    const std::string bc = "AutoPatch_" + kB + "_" + kC + "\\Patch_" + kB + "_" + kC + "_1.zip";
    // Installed at C, past the end of both steps, the walk lists only the first step's paths,
    // shows no box and leaves neither step's folder.
    QTest::newRow("chain installed past its first step's end")
        << step + apptest::infoRecord(191, kB, kC, bc) << stepResources + QStringList{"191|" + QString::fromStdString(bc)}
        << kC.c_str() << QStringList{zipText, infoText} << QStringList()
        << QStringList{"!" + folder, "!" + QString::fromStdString(stepFolder(kB, kC))} << "";
    // The final step keeps the last extracted record's to-version: the engine finds its
    // patch-info file (and then rejects the fake content) instead of missing it.
    QTest::newRow("records of an unrelated step after the matching ones")
        << step + apptest::infoRecord(191, "9.99", "9.99.1", "AutoPatch_x\\p.zip")
        << stepResources << kA.c_str()
        << QStringList{zipText, infoText, "AutoPatch_x\\p.zip", "文件更新开始，请等待...",
                       "文件扫描中..", "更新失败,版本不匹配.."}
        << QStringList{"更新失败,版本不匹配.."} << QStringList{"!" + folder, "!AutoPatch_x"}
        << "";
    // A failed extraction removes what its step had extracted and says so in a line and a box.
    const auto invalid = [](const QString& path) { return "更新失败，更新包中的文件 " + path + " 无效.."; };
    // Resource 190 is missing: the package line appears, then the invalid-file line. The package,
    // the patch-info path and the step's folder are all absent afterwards.
    QTest::newRow("payload resource missing")
        << step << QStringList{"189|" + zipText} << kA.c_str()
        << QStringList{zipText, invalid(infoText)} << QStringList{invalid(infoText)}
        << QStringList{"!" + zipText, "!" + infoText, "!" + folder} << "";
    // A path with ".." is refused before anything is written, so "../escaped" must not exist.
    QTest::newRow("payload path leaving the current folder")
        << apptest::infoRecord(189, kA, kB, "..\\escaped\\p.zip") << QStringList{"189|..\\escaped\\p.zip"}
        << kA.c_str() << QStringList{invalid("..\\escaped\\p.zip")}
        << QStringList{invalid("..\\escaped\\p.zip")} << QStringList{"!../escaped"} << "";
    // A step's payload folder is deleted after its run: the current folder never is one.
    QTest::newRow("payload folder that is the current folder")
        << apptest::infoRecord(189, kA, kB, ".\\p.zip") << QStringList{"189|.\\p.zip"} << kA.c_str()
        << QStringList{invalid(".\\p.zip")} << QStringList{invalid(".\\p.zip")}
        << QStringList{"!p.zip"} << "";
  }
  // A dangling link named as the engine's work folder or as a payload folder of the table, left
  // by someone: removed as a link when the walk starts, and the update runs. Where it pointed
  // stays as it was: nothing.
  void danglingLinkOfAWorkOrPayloadFolder_data() {
    // The link's name in the current folder, either the engine's work folder or the step's payload
    // folder.
    QTest::addColumn<QString>("name");
    QTest::newRow("work folder") << "TempUpdata";
    QTest::newRow("payload folder") << QString::fromStdString(stepFolder(kA, kB));
  }
  void danglingLinkOfAWorkOrPayloadFolder() {
    QFETCH(QString, name);
    UpdateEnv env;
    const fs::path root = env.scratch() / "trees";
    writeTrees(root);
    const Step step = buildStep(root, "A", "B", kA, kB);
    embedSteps(env.resources, {&step});
    const fs::path game = env.scratch() / "game";
    copyTree(root / "A", game);
    // "gone" is never created, so the link made next dangles.
    const fs::path gone = env.scratch() / "gone";
    fs::create_directory_symlink(gone, name.toStdString());

    CDlgUpdate dialog(game.string(), "title");
    UpdateEnv::runToEnd(dialog);

    QCOMPARE(env.boxes, QStringList{"更新成功.."});
    QCOMPARE(QString::fromStdString(patchkit::CompareTrees(root / "B", game)), QString());
    // symlink_status inspects the link itself; a plain status would follow it, find nothing and
    // pass even with the link still in place.
    QVERIFY(!fs::exists(fs::symlink_status(name.toStdString())));
    // Nothing was created through the link at the place it pointed to.
    QVERIFY(!fs::exists(fs::symlink_status(gone)));
  }

  // A payload folder that is a symbolic link is never extracted into: it goes as a leftover (the
  // link alone) and the folder it points to keeps exactly what it held.
  void payloadFolderThatIsALink() {
    UpdateEnv env;
    // A single package record inside the step's payload folder, with no patch-info record.
    const std::string zip = stepFolder(kA, kB) + "\\Patch_" + kA + "_" + kB + "_1.zip";
    env.resources.add("InFo", 188, apptest::infoRecord(189, kA, kB, zip));
    env.resources.add(zip.c_str(), 189, "bytes of the package");
    const fs::path elsewhere = env.scratch() / "elsewhere";
    testsupport::WriteFileBytes(elsewhere / "keep.txt", "kept");
    // The payload folder's name is a link to "elsewhere", which holds only keep.txt.
    fs::create_directory_symlink(elsewhere, env.scratch() / stepFolder(kA, kB));

    CDlgUpdate dialog(env.makeGame(kA), "title");
    UpdateEnv::runToEnd(dialog);

    // The walk fails once and reports it once.
    QCOMPARE(reportsWith(env.server(), REPORT_EVENT_FAILED).size(), std::size_t{1});
    std::vector<std::string> held;
    // Only one entry is expected, so the unspecified order of directory_iterator does not matter.
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
      held.push_back(entry.path().filename().string());
    }
    QCOMPARE(held, std::vector<std::string>{"keep.txt"});
    QCOMPARE(QString::fromStdString(testsupport::ReadFileBytes(elsewhere / "keep.txt")),
             QString("kept"));
  }
  void walkFailures() {
    QFETCH(QByteArray, table);
    QFETCH(QStringList, resources);
    QFETCH(QString, installed);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, files);
    QFETCH(QString, eventText);
    UpdateEnv env;
    env.resources.add("InFo", 188, table);
    // Each "<id>|<path>" entry is split, and the resource holds "bytes of <path>". For example,
    // "189|AutoPatch_...\\Patch_..._1.zip" is added with id 189. That content is compared again
    // below.
    for (const QString& resource : resources) {
      const QString path = resource.section('|', 1);
      env.resources.add(path.toStdString().c_str(), resource.section('|', 0, 0).toUShort(),
                        "bytes of " + path.toUtf8());
    }
    CDlgUpdate dialog(env.makeGame(installed.toStdString()), "title");
    UpdateEnv::runToEnd(dialog);

    // The worker's first line, the row's lines, then the final failure line.
    QCOMPARE(apptest::listLines(dialog),
             QStringList{"读取版本文件信息中..."} + lines + QStringList{"更新失败"});
    QCOMPARE(env.boxes, boxes);
    QVERIFY(dialog.okButton()->isEnabled() && dialog.closeButton()->isEnabled());
    QVERIFY(reportsWith(env.server(), REPORT_EVENT_STEP_DONE).empty());
    QCOMPARE(reportsWith(env.server(), REPORT_EVENT_FAILED).size(), std::size_t{1});
    // Taken by value so that the prefix removal and slash replacement can edit it.
    for (QString file : files) {
      const bool absent = file.startsWith('!');
      if (absent) file.remove(0, 1);
      // replace edits file in place, so its later uses see '/' rather than '\\'.
      const fs::path onDisk = file.replace('\\', '/').toStdString();
      QVERIFY2(fs::exists(onDisk) != absent, qPrintable(file));
      // Only files that are expected to stay and are regular files get their content compared. The
      // path is turned back to backslashes to match the text the resource was given.
      if (!absent && fs::is_regular_file(onDisk)) {
        QCOMPARE(QString::fromStdString(testsupport::ReadFileBytes(onDisk)),
                 "bytes of " + QString(file).replace('/', '\\'));
      }
    }
    // An empty eventText skips the check; otherwise any report whose message ends with it is
    // enough.
    if (!eventText.isEmpty()) {
      bool found = false;
      for (const apptest::Report& report : apptest::receivedReports(env.server())) {
        found = found || report.msg.endsWith(eventText);
      }
      QVERIFY2(found, qPrintable(eventText));
    }
  }
};

// QTEST_MAIN supplies main() and runs each private slot. The moc include is needed because
// Q_OBJECT is declared in this source file.
QTEST_MAIN(UpdateWalkTest)
#include "updatewalk_test.moc"
