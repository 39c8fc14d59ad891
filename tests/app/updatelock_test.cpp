// The update worker under the update lock: a walk refused while another process holds the game
// (the holder's name shown as plain text), the outcomes of completing a begun commit and the walk
// after a real one, payload folders that a killed run left, and an extraction on a full disk
// that removes what it extracted.
#include "UpdateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <filesystem>

#include "BegunCommit.h"
#include "CxSkinButton.h"
#include "PatchNotify.h"
#include "StepTestSupport.h"
#include "UpdateTestSupport.h"
#include "UpdateWorker.h"
#include "platform/FaultInjection.h"

namespace fs = std::filesystem;
using apptest::RecordingView;
using apptest::UpdateEnv;

namespace {

const std::string kA = "0.01.0000";
const std::string kB = "0.01.0001";
const std::string kC = "0.01.0002";
const std::string kFolder = "AutoPatch_" + kA + "_" + kB;
const std::string kZip = kFolder + "\\Patch_" + kA + "_" + kB + "_1.zip";
const std::string kInfo = kFolder + "\\patchinfo_" + kA + "_" + kB + ".ini";
const QString kMismatch = "更新失败，客户端版本不匹配";
const QString kSuccess = "更新成功..";

// One step A => B of two fake payload files.
void embedStep(apptest::ResourceTable& resources) {
  resources.add("InFo", 188,
                apptest::infoRecord(189, kA, kB, kZip) + apptest::infoRecord(190, kA, kB, kInfo));
  resources.add(kZip.c_str(), 189, "bytes of the package, long enough to be cut in two");
  resources.add(kInfo.c_str(), 190, "bytes of the patch-info file, long enough to be cut");
}

std::vector<int> reportsWith(const testsupport::HttpServer& server, int param) {
  std::vector<int> found;
  for (int p : apptest::reportParams(server)) {
    if (p == param) found.push_back(p);
  }
  return found;
}

// A process that holds the flock of a folder (as another patcher's lock) until it is killed,
// under its own process name when one is given. Only system calls run in the child: the test
// process has threads.
class OtherPatcher {
 public:
  explicit OtherPatcher(const fs::path& folder, const char* name = nullptr) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (name != nullptr) ::prctl(PR_SET_NAME, name, 0, 0, 0);
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~OtherPatcher() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// What the fake completion of a begun commit does and saw.
BegunCommit g_outcome = BegunCommit::kNone;
std::string g_gameDir;
bool g_lockedWhenCalled = false;

BegunCommit FakeCompleteBegunCommit(const std::string& gameDir) {
  g_gameDir = gameDir;
  // Under the worker's lock: another thread of the process is refused.
  platform::FolderLock::Status status = platform::FolderLock::Status::kUnlocked;
  std::thread([&] { status = LockUpdateFolders(gameDir).status(); }).join();
  g_lockedWhenCalled = status == platform::FolderLock::Status::kHeld;
  if (g_outcome == BegunCommit::kFinished) {
    // Completed forward: the game now says the new version.
    testsupport::WriteFileBytes(fs::path(gameDir) / "GameInfo.ini",
                                "[Version]\r\nVersion=" + kB + "\r\n");
  }
  return g_outcome;
}

// Writes into the patch-info file being extracted: the first write takes half, the disk is full
// after it.
ssize_t FullDiskWrite(int fd, const void* buffer, size_t count) {
  char link[512];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), link, sizeof(link) - 1);
  const bool target =
      length > 0 &&
      std::string(link, static_cast<std::size_t>(length)).find("patchinfo_") != std::string::npos;
  if (!target) return platform::RealSystemCalls().write(fd, buffer, count);
  static int calls = 0;
  if (++calls % 2 == 1 && count > 1)
    return platform::RealSystemCalls().write(fd, buffer, count / 2);
  errno = ENOSPC;
  return -1;
}

}  // namespace

class UpdateLockTest : public QObject {
  Q_OBJECT

 private slots:
  void walkRefusedWhileAnotherProcessHoldsTheGame() {
    UpdateEnv env;
    embedStep(env.resources);
    const std::string game = env.makeGame(kA);
    const std::string before = testsupport::ReadFileBytes(fs::path(game) / "GameInfo.ini");
    OtherPatcher other(game);
    QVERIFY(other.locked());

    CDlgUpdate dialog(game, "title");
    UpdateEnv::runToEnd(dialog);

    const QString text = QString("更新失败，另一个更新程序正在运行（进程 %1 ").arg(other.pid());
    const QStringList lines = apptest::listLines(dialog);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(text), qPrintable(lines[0]));
    QCOMPARE(env.boxes, lines);
    QVERIFY(dialog.okButton()->isEnabled() && dialog.closeButton()->isEnabled());
    QVERIFY(!fs::exists(kFolder));
    QVERIFY(!fs::exists("TempUpdata"));
    QCOMPARE(testsupport::ReadFileBytes(fs::path(game) / "GameInfo.ini"), before);
    QCOMPARE(reportsWith(env.server(), REPORT_EVENT_FAILED).size(), std::size_t{1});
  }

  void begunCommitOutcomes_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("gameInfoAside");
    QTest::addColumn<unsigned>("result");
    QTest::addColumn<bool>("workFolderKept");  // the killed run's "TempUpdata"
    const QString refused = "更新失败，上次中断的更新记录已损坏，无法完成，游戏文件未作改动";
    // Nothing to complete, or turned back: the walk runs the step (whose fake payload fails),
    // whose engine run clears the work folder.
    QTest::newRow("none") << int(BegunCommit::kNone) << "读取版本文件信息中..." << QStringList()
                          << false << 0u << false;
    QTest::newRow("undone") << int(BegunCommit::kUndone) << "读取版本文件信息中..." << QStringList()
                            << false << 0u << false;
    // Completed forward: the version read afterwards is the new one, which no record starts and
    // the step's records end at. The step is the update (its box comes through the dialog's
    // window, which this view has not), and no engine run is left to clear the work folder.
    QTest::newRow("finished") << int(BegunCommit::kFinished) << "读取版本文件信息中..."
                              << QStringList() << false << 1u << false;
    // A run stopped while "GameInfo.ini" itself was moved aside: the completion puts it back
    // before the worker looks for it.
    QTest::newRow("finished, game info aside")
        << int(BegunCommit::kFinished) << "读取版本文件信息中..." << QStringList() << true << 1u
        << false;
    // Nothing changes: the killed run's work folder stays with the list.
    QTest::newRow("refused") << int(BegunCommit::kRefused) << refused << QStringList{refused}
                             << false << 0u << true;
  }
  void begunCommitOutcomes() {
    QFETCH(int, outcome);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, boxes);
    QFETCH(bool, gameInfoAside);
    QFETCH(unsigned, result);
    QFETCH(bool, workFolderKept);
    UpdateEnv env;
    embedStep(env.resources);
    RecordingView view(env.makeGame(kA));
    if (gameInfoAside) fs::remove(fs::path(view.gamePath()) / "GameInfo.ini");
    testsupport::WriteFileBytes(fs::path("TempUpdata") / "Unzip" / "killed.dat", "killed run");
    g_outcome = static_cast<BegunCommit>(outcome);
    g_lockedWhenCalled = false;

    const unsigned ok = UpdateWorkerThread(&view, &FakeCompleteBegunCommit);

    QCOMPARE(ok, result);
    QCOMPARE(g_gameDir, view.gamePath());
    QVERIFY(g_lockedWhenCalled);
    QVERIFY(!view.lines.isEmpty());
    QCOMPARE(view.lines.first(), firstLine);
    QCOMPARE(view.boxes, boxes);
    QCOMPARE(fs::exists(fs::path("TempUpdata") / "Unzip" / "killed.dat"), workFolderKept);
    if (g_outcome == BegunCommit::kRefused) {
      QCOMPARE(view.lines.size(), 1);
      QVERIFY(!fs::exists(kFolder));
    }
  }

  // A real begun commit of a step (A => B unless said), completed by the worker, then the walk.
  // Finished forward, the game is at the step's end, and the step is this run's update when no
  // record goes on from there; turned back, the walk runs the step as usual. Either way the killed
  // run's work folder goes (a link as a link).
  void begunCommitThenTheWalk_data() {
    QTest::addColumn<QString>("commit");     // the killed run's step: "AB" or "BC"
    QTest::addColumn<bool>("spoiled");       // the list can only be turned back
    QTest::addColumn<QString>("table");      // "AB", "AB BC" or "unrelated"
    QTest::addColumn<bool>("workDirLink");   // the killed run's "TempUpdata" is a link
    QTest::addColumn<QString>("tree");       // the game afterwards
    QTest::addColumn<QStringList>("steps");  // the step reports
    QTest::addColumn<QStringList>("boxes");
    const QString ab = QString::fromStdString(kA + "-" + kB);
    const QString bc = QString::fromStdString(kB + "-" + kC);
    QTest::newRow("finished, no record from the new version")
        << "AB" << false << "AB" << false << "B" << QStringList{ab} << QStringList{kSuccess};
    QTest::newRow("finished, work folder a link")
        << "AB" << false << "AB" << true << "B" << QStringList{ab} << QStringList{kSuccess};
    QTest::newRow("finished, a record goes on")
        << "AB" << false << "AB BC" << false << "C" << QStringList{bc} << QStringList{kSuccess};
    // The walk meets the chain's second step with nothing gathered.
    QTest::newRow("finished, the chain's last step")
        << "BC" << false << "AB BC" << false << "C" << QStringList{bc} << QStringList{kSuccess};
    // The new version is no step's end: the commit was not of this payload.
    QTest::newRow("finished, no record ends at the new version")
        << "AB" << false << "unrelated" << false << "B" << QStringList() << QStringList{kMismatch};
    QTest::newRow("turned back") << "AB" << true << "AB" << false << "B" << QStringList{ab}
                                 << QStringList{kSuccess};
  }
  void begunCommitThenTheWalk() {
    QFETCH(QString, commit);
    QFETCH(bool, spoiled);
    QFETCH(QString, table);
    QFETCH(bool, workDirLink);
    QFETCH(QString, tree);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, boxes);
    UpdateEnv env;
    const fs::path root = env.scratch() / "trees";
    apptest::writeTrees(root);
    const apptest::Step ab = apptest::buildStep(root, "A", "B", kA, kB);
    const apptest::Step bc = apptest::buildStep(root, "B", "C", kB, kC);
    if (table == "AB") apptest::embedSteps(env.resources, {&ab});
    if (table == "AB BC") apptest::embedSteps(env.resources, {&ab, &bc});
    if (table == "unrelated") {
      env.resources.add("InFo", 188,
                        apptest::infoRecord(189, "9.99", "9.99.1", "AutoPatch_x\\p.zip"));
    }
    const fs::path game = env.scratch() / "game";
    apptest::copyTree(root / commit.left(1).toStdString(), game);
    QVERIFY(apptest::writeBegunCommit(game, root / commit.right(1).toStdString(), spoiled));
    // What the killed run left in its work folder, or a link there to a folder of someone else's.
    const fs::path elsewhere = env.scratch() / "elsewhere";
    testsupport::WriteFileBytes(elsewhere / "keep.txt", "kept");
    if (workDirLink) {
      fs::create_directory_symlink(elsewhere, "TempUpdata");
    } else {
      testsupport::WriteFileBytes(fs::path("TempUpdata") / "Unzip" / "data" / "a.dat", "killed");
    }

    CDlgUpdate dialog(game.string(), "title");
    UpdateEnv::runToEnd(dialog);

    QCOMPARE(QString::fromStdString(patchkit::CompareTrees(root / tree.toStdString(), game)),
             QString());
    QCOMPARE(env.boxes, boxes);
    const QStringList lines = apptest::listLines(dialog);
    QCOMPARE(lines.last(), boxes == QStringList{kMismatch} ? QString("更新失败") : kSuccess);
    QStringList reported;
    for (const apptest::Report& report : apptest::receivedReports(env.server())) {
      if (report.param == REPORT_EVENT_STEP_DONE) reported << report.version;
    }
    QCOMPARE(reported, steps);
    QCOMPARE(reportsWith(env.server(), REPORT_EVENT_FAILED).size(), std::size_t(steps.isEmpty()));
    QVERIFY(!fs::exists(fs::symlink_status("TempUpdata")));
    QCOMPARE(testsupport::ReadFileBytes(elsewhere / "keep.txt"), "kept");
    QVERIFY(!fs::exists(apptest::stepFolder(kA, kB)));
    QVERIFY(!fs::exists(apptest::stepFolder(kB, kC)));
  }

  // The box shows its text as it is: the name of a holder is no markup.
  void lockHolderNameShownAsPlainText() {
    UpdateEnv env;
    embedStep(env.resources);
    const std::string game = env.makeGame(kA);
    OtherPatcher other(game, "<h1>OK</h1>");
    QVERIFY(other.locked());
    CDlgUpdate dialog(game, "title");
    apptest::RealMessageBox box;
    UpdateEnv::runToEnd(dialog);

    QCOMPARE(box.text,
             QString("更新失败，另一个更新程序正在运行（进程 %1 <h1>OK</h1>），请等它结束后再试")
                 .arg(other.pid()));
    QCOMPARE(box.format, Qt::PlainText);
  }

  void leftoverPayloadFoldersAreRemovedAtTheStart() {
    UpdateEnv env;
    const std::string linked = "AutoPatch_7.0_7.1";
    env.resources.add("InFo", 188,
                      apptest::infoRecord(189, kA, kB, kZip) +
                          apptest::infoRecord(191, "7.0", "7.1", linked + "\\p.zip") +
                          apptest::infoRecord(192, "8.0", "8.1", "data\\p.zip"));
    // A killed run's payload folder, a link of the table's naming, and folders of other names.
    testsupport::WriteFileBytes(fs::path(kFolder) / "old.zip", "left by a killed run");
    testsupport::WriteFileBytes(env.scratch() / "elsewhere" / "keep.txt", "kept");
    fs::create_directory_symlink(env.scratch() / "elsewhere", linked);
    testsupport::WriteFileBytes(fs::path("data") / "p.zip", "not of our naming");
    testsupport::WriteFileBytes(fs::path("AutoPatch_9.0_9.1") / "x", "not in the table");

    CDlgUpdate dialog(env.makeGame("9.9"), "title");
    UpdateEnv::runToEnd(dialog);

    QCOMPARE(env.boxes, QStringList{kMismatch});
    QVERIFY(!fs::exists(kFolder));
    QVERIFY(!fs::exists(fs::symlink_status(linked)));
    QCOMPARE(testsupport::ReadFileBytes(env.scratch() / "elsewhere" / "keep.txt"), "kept");
    QVERIFY(fs::exists(fs::path("data") / "p.zip"));
    QVERIFY(fs::exists(fs::path("AutoPatch_9.0_9.1") / "x"));
  }

  void extractionOnAFullDiskRemovesWhatItExtracted() {
    UpdateEnv env;
    embedStep(env.resources);
    const std::string game = env.makeGame(kA);
    CDlgUpdate dialog(game, "title");
    {
      platform::ScopedSystemCall fault(&platform::SystemCalls::write, &FullDiskWrite);
      UpdateEnv::runToEnd(dialog);
    }

    const QString text = "更新失败，无法释放更新文件 " + QString::fromStdString(kInfo) +
                         "，请检查磁盘空间和写入权限..";
    QCOMPARE(
        apptest::listLines(dialog),
        (QStringList{"读取版本文件信息中...", QString::fromStdString(kZip), text, "更新失败"}));
    QCOMPARE(env.boxes, QStringList{text});
    // The whole package, the partial patch-info file and their folder are gone.
    QVERIFY(!fs::exists(kFolder));
    QVERIFY(!fs::exists("TempUpdata"));
    QCOMPARE(reportsWith(env.server(), REPORT_EVENT_FAILED).size(), std::size_t{1});
  }
};

QTEST_MAIN(UpdateLockTest)
#include "updatelock_test.moc"
