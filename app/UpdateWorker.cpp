// The update worker thread's body and its failure exit.
#include "UpdateWorker.h"

#include <cstdio>
#include <string>

#include "PayloadWalk.h"
#include "UpdateLock.h"
#include "UpdateView.h"
#include "UsageReport.h"
#include "ZuVersionRepairInfo.h"
#include "platform/Win32.h"

namespace {

// The version text of every report but the step report.
constexpr const wchar_t* kReportVersion = L"0.00.0001";

// The worker's failure exit: its list line, the buttons enabled, report event 25.
unsigned failWorker(UpdateView* dialog, const char* text) {
  dialog->AddListLine(text);
  dialog->EnableButtons(true);
  ReportStatus(kReportVersion, REPORT_EVENT_FAILED);
  return 0;
}

// A failure that the user must read before anything else: its list line and its box, then the
// worker's failure exit.
unsigned failWorkerWithBox(UpdateView* dialog, const std::string& text) {
  dialog->AddListLine(text);
  dialog->ShowMessageBox(text);
  dialog->EnableButtons(true);
  ReportStatus(kReportVersion, REPORT_EVENT_FAILED);
  return 0;
}

// Why the update lock was not taken, for the user.
std::string lockRefusalText(const platform::FolderLock& lock) {
  char text[512];
  if (lock.status() == platform::FolderLock::Status::kHeld && lock.holder().pid > 0) {
    std::snprintf(text, sizeof(text),
                  "更新失败，另一个更新程序正在运行（进程 %ld %s），请等它结束后再试",
                  lock.holder().pid, lock.holder().name.c_str());
  } else if (lock.status() == platform::FolderLock::Status::kHeld) {
    std::snprintf(text, sizeof(text), "更新失败，另一个更新程序正在运行，请等它结束后再试");
  } else {
    std::snprintf(text, sizeof(text), "更新失败，无法锁定目录 %s，请检查目录权限",
                  lock.folder().c_str());
  }
  return text;
}

constexpr const char* kBegunCommitRefused =
    "更新失败，上次中断的更新记录已损坏，无法完成，游戏文件未作改动";

}  // namespace

unsigned UpdateWorkerThread(UpdateView* dialog, BegunCommitCompleter completeBegunCommit) {
  dialog->EnableButtons(false);

  if (!LoadInfoTable(dialog)) return failWorker(dialog, "更新包错误，...");

  // One update at a time: the lock is held until the walk ends, the engine's runs included.
  const platform::FolderLock lock = LockUpdateFolders(dialog->gamePath());
  if (!lock.locked()) return failWorkerWithBox(dialog, lockRefusalText(lock));
  // A commit that a killed run began is completed before the game-info file is looked at: a run
  // stopped while that file itself was being replaced leaves it beside its name, and after the
  // completion the version says where the game really is.
  const BegunCommit begun = completeBegunCommit(dialog->gamePath());
  if (begun == BegunCommit::kRefused) return failWorkerWithBox(dialog, kBegunCommitRefused);
  // The work folder of the run that began the commit goes once the commit is completed: a
  // finished commit leaves the engine no step to run, so no engine run would clear it. A link of
  // its name goes in any case, since it would stop the engine's run.
  RemoveLeftoverWorkFolder(begun != BegunCommit::kNone);

  const std::string path = dialog->gamePath() + "\\" + "GameInfo.ini";
  if (!PathFileExistsA(path.c_str())) {
    return failWorker(dialog, "游戏信息文件不存在,请重新检查服务器路径...");
  }
  RemoveLeftoverPayloads(dialog->infoTable());

  ZuVersionRepairInfo reader;
  if (reader.ReadGameVersion(path) == 0) return failWorker(dialog, "游戏信息文件解析失败...");

  dialog->AddListLine("读取版本文件信息中...");
  const bool ok = ApplyUpdate(dialog, reader.GetVersion(), begun == BegunCommit::kFinished);
  if (!ok) return failWorker(dialog, "更新失败");

  dialog->EnableButtons(true);
  return 1;
}
