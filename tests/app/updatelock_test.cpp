// The update worker under the update lock: a walk refused while another process holds the game,
// the outcomes of completing a begun commit, payload folders that a killed run left, and an
// extraction on a full disk that removes what it extracted.
#include "UpdateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <filesystem>

#include "BegunCommit.h"
#include "CxSkinButton.h"
#include "PatchNotify.h"
#include "UpdateTestSupport.h"
#include "UpdateWorker.h"
#include "platform/FaultInjection.h"

namespace fs = std::filesystem;
using apptest::UpdateEnv;

namespace {

const std::string kA = "0.01.0000";
const std::string kB = "0.01.0001";
const std::string kFolder = "AutoPatch_" + kA + "_" + kB;
const std::string kZip = kFolder + "\\Patch_" + kA + "_" + kB + "_1.zip";
const std::string kInfo = kFolder + "\\patchinfo_" + kA + "_" + kB + ".ini";
const QString kMismatch = "更新失败，客户端版本不匹配";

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

// A process that holds the flock of a folder (as another patcher's lock) until it is killed.
// Only system calls run in the child: the test process has threads.
class OtherPatcher {
 public:
  explicit OtherPatcher(const fs::path& folder) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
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

// The update dialog as the worker sees it, without the dialog: lines and boxes recorded, no
// window for the engine.
class RecordingView : public UpdateView {
 public:
  explicit RecordingView(std::string game) : game_(std::move(game)) {}
  HWND GetSafeHwnd() const override { return nullptr; }
  const std::string& gamePath() const override { return game_; }
  std::vector<InfoRecord>& infoTable() override { return table_; }
  void AddListLine(const std::string& text) override { lines << QString::fromStdString(text); }
  void EnableButtons(bool) override {}
  void ShowMessageBox(const std::string& text) override { boxes << QString::fromStdString(text); }

  QStringList lines, boxes;

 private:
  std::string game_;
  std::vector<InfoRecord> table_;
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
    const QString refused = "更新失败，上次中断的更新记录已损坏，无法完成，游戏文件未作改动";
    // Nothing to complete, or turned back: the walk runs the step (whose fake payload fails).
    QTest::newRow("none") << int(BegunCommit::kNone) << "读取版本文件信息中..." << QStringList() << false;
    QTest::newRow("undone") << int(BegunCommit::kUndone) << "读取版本文件信息中..."
                            << QStringList() << false;
    // Completed forward: the version read afterwards is the new one, which no record starts.
    QTest::newRow("finished") << int(BegunCommit::kFinished) << "读取版本文件信息中..."
                              << QStringList{kMismatch} << false;
    // A run stopped while "GameInfo.ini" itself was moved aside: the completion puts it back
    // before the worker looks for it.
    QTest::newRow("finished, game info aside")
        << int(BegunCommit::kFinished) << "读取版本文件信息中..." << QStringList{kMismatch} << true;
    QTest::newRow("refused") << int(BegunCommit::kRefused) << refused << QStringList{refused}
                             << false;
  }
  void begunCommitOutcomes() {
    QFETCH(int, outcome);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, boxes);
    QFETCH(bool, gameInfoAside);
    UpdateEnv env;
    embedStep(env.resources);
    RecordingView view(env.makeGame(kA));
    if (gameInfoAside) fs::remove(fs::path(view.gamePath()) / "GameInfo.ini");
    g_outcome = static_cast<BegunCommit>(outcome);
    g_lockedWhenCalled = false;

    const unsigned ok = UpdateWorkerThread(&view, &FakeCompleteBegunCommit);

    QCOMPARE(ok, 0u);
    QCOMPARE(g_gameDir, view.gamePath());
    QVERIFY(g_lockedWhenCalled);
    QVERIFY(!view.lines.isEmpty());
    QCOMPARE(view.lines.first(), firstLine);
    QCOMPARE(view.boxes, boxes);
    if (g_outcome == BegunCommit::kRefused) {
      QCOMPARE(view.lines.size(), 1);
      QVERIFY(!fs::exists(kFolder));
    }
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
