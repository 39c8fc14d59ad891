// The payload walk under a file-size limit (`ulimit -f`) below a payload file: with the limit's
// signal ignored as the patcher ignores it, the extraction fails as on a full disk, with its line
// and box, and removes what its step extracted. The walk runs in a child process that alone
// takes the limit; this program starts no thread (no application object), so the child may run
// any code.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <filesystem>
#include <string>

#include "PayloadWalk.h"
#include "SkinTestSupport.h"
#include "UpdateTestSupport.h"
#include "platform/WinProcess.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kA = "0.01.0000";
const std::string kB = "0.01.0001";
const std::string kFolder = "AutoPatch_" + kA + "_" + kB;
const std::string kZip = kFolder + "\\Patch_" + kA + "_" + kB + "_1.zip";
const std::string kInfo = kFolder + "\\patchinfo_" + kA + "_" + kB + ".ini";
constexpr rlim_t kLimit = 16 * 1024;

// What the child's walk showed, or why there is nothing.
struct ChildRun {
  bool exited = false;  // ended by its own exit, not by a signal
  int signal = 0;
  QStringList lines, boxes;
};

// Runs the walk from version A over the registered table in a child process under the limit;
// the child sends back its list lines and boxes, one per line, the boxes after a "--" line.
ChildRun walkUnderTheLimit(const std::string& game) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    const rlimit limit{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    platform::IgnoreFileSizeLimitSignal();
    apptest::RecordingView view(game);
    if (!LoadInfoTable(&view)) ::_exit(4);
    const bool applied = ApplyUpdate(&view, kA);
    const QByteArray text = (view.lines + QStringList{"--"} + view.boxes).join('\n').toUtf8();
    const bool sent = ::write(pipe[1], text.constData(), text.size()) == text.size();
    ::_exit(!applied && sent ? 0 : 5);
  }
  ::close(pipe[1]);
  QByteArray text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildRun run;
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const QStringList parts = QString::fromUtf8(text).split('\n');
  const qsizetype split = parts.indexOf("--");
  if (split >= 0) {
    run.lines = parts.mid(0, split);
    run.boxes = parts.mid(split + 1);
  }
  return run;
}

}  // namespace

class FileSizeLimitTest : public QObject {
  Q_OBJECT

 private slots:
  // The package fits below the limit, the patch-info file does not: the step's extraction fails
  // at the second file, and the first goes with its folder.
  void extractionBeyondTheLimitFailsAndRemovesItsFiles() {
    testsupport::ScratchDir scratch("filesize");
    testsupport::ScopedCurrentDir current(scratch.path());
    apptest::ResourceTable resources;
    resources.add("InFo", 188,
                  apptest::infoRecord(189, kA, kB, kZip) + apptest::infoRecord(190, kA, kB, kInfo));
    resources.add(kZip.c_str(), 189, QByteArray(kLimit / 2, 'z'));
    resources.add(kInfo.c_str(), 190, QByteArray(kLimit * 4, 'i'));
    const fs::path game = scratch / "game";
    testsupport::WriteFileBytes(game / "GameInfo.ini", "[Version]\r\nVersion=" + kA + "\r\n");

    const ChildRun run = walkUnderTheLimit(game.string());

    QVERIFY2(run.exited, qPrintable(QString("ended by signal %1").arg(run.signal)));
    const QString text = "更新失败，无法释放更新文件 " + QString::fromStdString(kInfo) +
                         "，请检查磁盘空间和写入权限..";
    QCOMPARE(run.lines, (QStringList{QString::fromStdString(kZip), text}));
    QCOMPARE(run.boxes, QStringList{text});
    QVERIFY(!fs::exists(kFolder));
  }
};

QTEST_APPLESS_MAIN(FileSizeLimitTest)
#include "filesizelimit_test.moc"
