// The update worker thread's body and its failure exit.
#include "UpdateWorker.h"

#include <string>

#include "PayloadWalk.h"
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

}  // namespace

unsigned UpdateWorkerThread(UpdateView* dialog) {
  dialog->EnableButtons(false);

  if (!LoadInfoTable(dialog)) return failWorker(dialog, "更新包错误，...");

  const std::string path = dialog->gamePath() + "\\" + "GameInfo.ini";
  if (!PathFileExistsA(path.c_str())) {
    return failWorker(dialog, "游戏信息文件不存在,请重新检查服务器路径...");
  }

  ZuVersionRepairInfo reader;
  if (reader.ReadGameVersion(path) == 0) return failWorker(dialog, "游戏信息文件解析失败...");

  dialog->AddListLine("读取版本文件信息中...");
  const bool ok = ApplyUpdate(dialog, reader.GetVersion());
  if (!ok) return failWorker(dialog, "更新失败");

  dialog->EnableButtons(true);
  return 1;
}
