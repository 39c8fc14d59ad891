// The payload table, extraction of payload resources, and the version-step walk.
#include "PayloadWalk.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "PatchNotify.h"
#include "UsageReport.h"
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

// "a\\b\\c.zip" => "a\\b"; empty when there is no backslash.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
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

// True when `path`, or a folder on the way to it, is a symbolic link: a payload extracted there
// would be written, and its folder later deleted, wherever the link points.
//   "AutoPatch_a_b\\p.zip" with AutoPatch_a_b -> /elsewhere => true
bool reachesThroughLink(const std::string& path) {
  for (std::size_t end = path.find_first_of("\\/");; end = path.find_first_of("\\/", end + 1)) {
    const DWORD attributes = GetFileAttributesA(path.substr(0, end).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return true;
    }
    if (end == std::string::npos) return false;
  }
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

bool ApplyUpdate(UpdateView* dialog, std::string version) {
  dialog->EnableButtons(false);

  const std::vector<InfoRecord>& table = dialog->infoTable();
  std::string from = std::move(version);
  std::string to = table.empty() ? std::string() : std::string(table.front().To());
  std::string last;

  for (const InfoRecord& record : table) {
    bool matches = fromBeginsWith(record, from);
    if (!matches && fromBeginsWith(record, to)) {
      // The record opens the next step of a chain: the step gathered so far goes first.
      // Nothing extracted yet: there is no step to apply.
      if (last.find('\\') == std::string::npos) return false;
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
      // A path that leaves the current folder would be written, and later deleted, elsewhere.
      // The folder of a step's payload is deleted after the step, so it must be a folder below
      // the current one, never the current folder itself (".\\p.zip").
      const std::string folder = folderOf(path);
      if (!IsContainedPath(path) || (!folder.empty() && !IsContainedPath(folder))) return false;
      if (reachesThroughLink(path)) return false;
      if (!CreateDirectoryChain(path, /*lastIsFile=*/true)) return false;
      if (!ExtractResourceToFile(path, static_cast<WORD>(record.m_nResId & 0xFFFF), path)) {
        return false;
      }
      last = path;
    }
    dialog->AddListLine(path);
  }

  if (last.find('\\') == std::string::npos) {
    dialog->ShowMessageBox("更新失败，客户端版本不匹配");
    dialog->EnableButtons(true);
    return false;
  }

  // The final step; its payload folder goes whatever the result.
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
