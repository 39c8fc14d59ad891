// The payload table, extraction of payload resources, and the version-step walk.
#include "PayloadWalk.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "PatchNotify.h"
#include "PayloadExtraction.h"
#include "UsageReport.h"
#include "WorkFolders.h"
#include "ZuPatchUser.h"

namespace {

constexpr std::size_t kRecordSize = sizeof(InfoRecord);

// A record's from-version begins with `prefix` (an empty prefix matches every record).
bool fromBeginsWith(const InfoRecord& record, const std::string& prefix) {
  return record.From().substr(0, prefix.size()) == prefix;
}

// UTF-8 => wide text for the report.
std::wstring toWide(const std::string& text) {
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), needed);
  wide.resize(static_cast<std::size_t>(needed) - 1);
  return wide;
}

// "patchinfo_<from>_<to>.ini", cut to fit 260 bytes as the engine's name buffer is.
std::string patchInfoName(const std::string& from, const std::string& to) {
  char name[260];
  std::snprintf(name, sizeof(name), "patchinfo_%s_%s.ini", from.c_str(), to.c_str());
  return name;
}


// The report of an applied step: version text "<from>-<to>", event 16.
void reportStepDone(const std::string& from, const std::string& to) {
  const std::wstring version = toWide(from) + L"-" + toWide(to);
  ReportStatus(version.c_str(), REPORT_EVENT_STEP_DONE);
}

// Runs the engine for one step; returns its PatchResult.
int runEngine(UpdateView* dialog, const std::string& folder, const std::string& from,
              const std::string& to) {
  ZuPatchUser engine(dialog->GetSafeHwnd());
  engine.SetGameDir(dialog->gamePath());
  engine.SetPatchFiles(patchInfoName(from, to), folder);
  return engine.UpdatePatchFile();
}

// The message of a failed extraction, shown as a list line and in a box.
std::string extractionFailureText(PayloadExtraction::Result result, const std::string& path) {
  char text[512];
  if (result == PayloadExtraction::Result::kWriteFailed) {
    std::snprintf(text, sizeof(text), "更新失败，无法释放更新文件 %s，请检查磁盘空间和写入权限..",
                  path.c_str());
  } else {
    std::snprintf(text, sizeof(text), "更新失败，更新包中的文件 %s 无效..", path.c_str());
  }
  return text;
}

// True when `folder` is a payload folder of this program's own naming: "AutoPatch_..." as its
// last component, below the current folder and reached through no link on the way.
//   "AutoPatch_0.01.0000_0.01.0001" => true     "data" / "..\\AutoPatch_x" / "." => false
bool isOwnPayloadFolder(const std::string& folder) {
  if (folder.empty() || !IsContainedPath(folder)) return false;
  const std::size_t slash = folder.rfind('\\');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (name.rfind("AutoPatch_", 0) != 0) return false;
  const std::string parent = folderOf(folder);
  return parent.empty() || !reachesThroughLink(parent);
}

// Removes the entry `name` of the current folder that a killed run left: a link, whether what it
// points to exists or not, as the link alone (what it points to is not ours); a folder with all
// it holds when `folders` is set. Anything else stays.
void removeLeftover(const std::string& name, bool folders) {
  if (!PathEntryExistsA(name.c_str())) return;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  // An entry that exists as itself but has no attributes of its own is a dangling link.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    DeleteFileA(name.c_str());
  } else if (folders && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteDirectoryTree(name);
  }
}

// The engine's work folder without its trailing separator: "TempUpdata".
std::string workFolder() { return folderOf(kWorkDir); }

// The step that a begun commit, completed forward before the walk, finished at `version`: the
// first record that ends there. Null when a record goes on from `version` (the walk has a step
// to apply) or when none ends there (the commit was not of a step of this table).
const InfoRecord* finishedStep(const std::vector<InfoRecord>& table, const std::string& version) {
  const InfoRecord* finished = nullptr;
  for (const InfoRecord& record : table) {
    if (fromBeginsWith(record, version)) return nullptr;
    if (finished == nullptr && record.To() == version) finished = &record;
  }
  return finished;
}

// The walk has no step to apply. When a begun commit finished the step that ends at the installed
// version, that step is this run's update: it is reported as the engine and the walk report an
// applied step (the result message with PATCH_OK, which gives the success line and box, then the
// step report) and the buttons are enabled again. False, with nothing done, otherwise.
bool reportFinishedStep(UpdateView* dialog, const std::string& version, bool commitFinished) {
  const InfoRecord* step = commitFinished ? finishedStep(dialog->infoTable(), version) : nullptr;
  if (step == nullptr) return false;
  SendNotify(dialog->GetSafeHwnd(), UM_UPDATE_RESULT, 0, PATCH_OK);
  reportStepDone(std::string(step->From()), version);
  dialog->EnableButtons(true);
  return true;
}

}  // namespace

bool LoadInfoTable(UpdateView* dialog) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kInfoTableId), kInfoTableType);
  if (found == nullptr) {
    char line[64];
    std::snprintf(line, sizeof(line), "ErrorCode = %d", static_cast<int>(GetLastError()));
    dialog->AddListLine(line);
    return false;
  }
  const DWORD size = SizeofResource(module, found);
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  if (data == nullptr) return true;
  for (DWORD offset = 0; size - offset >= kRecordSize; offset += kRecordSize) {
    dialog->infoTable().push_back(infoRecordFromBytes(data + offset));
  }
  return true;
}

bool ExtractResourceToFile(const std::string& destination, WORD id, const std::string& type) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type.c_str());
  if (found == nullptr) return false;
  const DWORD size = SizeofResource(module, found);
  const void* data = LockResource(LoadResource(module, found));
  if (data == nullptr && size != 0) return false;

  HANDLE file = CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote =
      size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
  const bool closed = CloseHandle(file) != FALSE;
  return wrote && closed;
}

void RemoveLeftoverPayloads(const std::vector<InfoRecord>& table) {
  for (const InfoRecord& record : table) {
    const std::string path(record.Path());
    const std::string folder = folderOf(path);
    if (IsContainedPath(path) && isOwnPayloadFolder(folder)) removeLeftover(folder, true);
  }
}

void RemoveLeftoverWorkFolder(bool wholeFolder) { removeLeftover(workFolder(), wholeFolder); }

bool ApplyUpdate(UpdateView* dialog, std::string version, bool commitFinished) {
  dialog->EnableButtons(false);

  const std::vector<InfoRecord>& table = dialog->infoTable();
  std::string from = std::move(version);
  std::string to = table.empty() ? std::string() : std::string(table.front().To());
  std::string last;
  // What the current step has extracted; a failed extraction removes it all.
  PayloadExtraction extraction;

  for (const InfoRecord& record : table) {
    bool matches = fromBeginsWith(record, from);
    if (!matches && fromBeginsWith(record, to)) {
      // The record opens the next step of a chain: the step gathered so far goes first.
      // Nothing extracted yet: there is no step to apply.
      if (last.find('\\') == std::string::npos) {
        return reportFinishedStep(dialog, from, commitFinished);
      }
      extraction.HandOver();
      const int result = runEngine(dialog, folderOf(last), from, to);
      if (result != PATCH_OK) return false;
      reportStepDone(from, to);
      // The engine's successful run has deleted this step's payload folder.
      from = std::string(record.From());
      to = std::string(record.To());
      matches = true;
    }
    const std::string path(record.Path());
    if (matches) {
      to = std::string(record.To());
      const PayloadExtraction::Result extracted = extraction.Extract(record);
      if (extracted != PayloadExtraction::Result::kDone) {
        extraction.Discard();
        const std::string text = extractionFailureText(extracted, path);
        dialog->AddListLine(text);
        dialog->ShowMessageBox(text);
        return false;
      }
      last = path;
    }
    dialog->AddListLine(path);
  }

  if (last.find('\\') == std::string::npos) {
    if (reportFinishedStep(dialog, from, commitFinished)) return true;
    dialog->ShowMessageBox("更新失败，客户端版本不匹配");
    dialog->EnableButtons(true);
    return false;
  }

  // The final step; its payload folder goes whatever the result.
  extraction.HandOver();
  const std::string folder = folderOf(last);
  const int result = runEngine(dialog, folder, from, to);
  DeleteDirectoryTree(folder);
  if (result != PATCH_OK) {
    dialog->EnableButtons(true);
    return false;
  }
  reportStepDone(from, to);
  dialog->EnableButtons(true);
  return true;
}
