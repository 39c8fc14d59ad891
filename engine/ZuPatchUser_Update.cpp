// The engine's update run: work folder, patch check, count, unzip, analysis, copy into the game
// folder and clean-up, in this fixed order, with every step logged and reported to the window.
// Runs on the caller's thread only. The copy phase never leaves a game file missing or
// half-written: new content is written beside its target and moved into place.
#include <string>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "PatchNotify.h"
#include "WorkFolders.h"
#include "ZipUnpack.h"
#include "ZuPatchUser.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Update.cpp";

// A free name beside `target` for the content that is to replace it:
// "D:\\Game\\a.dat" => "D:\\Game\\a.dat.~new" (or "...~new1", ... when that is taken).
std::string SiblingName(const std::string& target) {
  std::string name = target + ".~new";
  for (int n = 1; PathFileExistsA(name.c_str()); ++n) name = target + ".~new" + std::to_string(n);
  return name;
}

// True when `target` is a file that DeleteFileA could remove now: it exists, is no folder, is
// not read-only, and its folder accepts changes (a file can be made beside it).
bool CanReplaceTarget(const std::string& target, const std::string& sibling) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
  HANDLE probe = CreateFileA(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

// Copies `source` beside `target` under `sibling` and moves it over `target`; an existing
// read-only target is made writable first. False leaves `target` as it was and no sibling.
bool CopyBesideAndReplace(const std::string& source, const std::string& target,
                          const std::string& sibling) {
  if (!CopyFileForce(source, sibling)) {
    DeleteFileA(sibling.c_str());
    return false;
  }
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!MoveFileExA(sibling.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(sibling.c_str());
    return false;
  }
  return true;
}

}  // namespace

int ZuPatchUser::UpdatePatchFile() {
  const HWND wnd = m_hNotifyWnd;
  auto result = [wnd](int code) {
    SendNotify(wnd, UM_UPDATE_RESULT, 0, static_cast<LPARAM>(code));
  };

  // Start
  WriteLaunchLog("Start UpdatePatchFile");
  if (eventGate[GAME_PATCH_START_UPDATE] != 0) {
    WriteLaunchLog("Start UpdatePatchFile22");
    PostStepEvent(wnd, GAME_PATCH_START_UPDATE, "");
  } else {
    WriteLaunchLog("Start UpdatePatchFile33");
  }
  SendNotify(wnd, UM_UPDATE_BEGIN, 0, reinterpret_cast<LPARAM>(this));

  // Work folder: make sure it can be created, then remove it with whatever an earlier run left.
  PostStepEvent(wnd, GAME_PATCH_START_WORK_DIR, kWorkDir);
  PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR, kWorkDir);
  if (!CreateDirectoryChain(kWorkDir, false)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Create File Dir Error ,FileDir=%s open error   ", kThisFile,
                   __LINE__, kWorkDir);
    result(PATCH_PATH_ERROR);
    PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR_OK, kWorkDir);
  if (!DeleteDirectoryTree(kWorkDir)) {
    result(PATCH_PATH_ERROR);
    WriteLaunchLog("FILE=%s,LINE=%d ,Delete Dir ,Dir=%s open error   ", kThisFile, __LINE__,
                   kWorkDir);
    PostStepEvent(wnd, GAME_PATCH_DELETE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  PostStepEvent(wnd, GAME_PATCH_DELETE_WORK_DIR_OK, kWorkDir);

  // Check
  SendNotify(wnd, UM_UPDATE_SCANNING, 0, 0);
  PostStepEvent(wnd, GAME_PATCH_START_CHECK, kWorkDir);
  const int checked = CheckPatchInfo();
  if (checked != PATCH_OK) {
    result(checked);
    return checked;
  }

  // Count
  m_nTotalFiles = m_nNewFiles = m_nUpdateFiles = m_nDeleteFiles = 0;
  for (const PatchPackage& package : m_packageVec) {
    for (const PatchFileInfo& info : package.m_fileInfoVec) {
      switch (info.m_nKind) {
        case PATCH_FILE_NEW:
          ++m_nTotalFiles;
          ++m_nNewFiles;
          break;
        case PATCH_FILE_UPDATE:
          ++m_nTotalFiles;
          ++m_nUpdateFiles;
          break;
        case PATCH_FILE_DELETE:
          ++m_nTotalFiles;
          ++m_nDeleteFiles;
          break;
        default:
          break;
      }
    }
  }
  PatchCounts counts{m_nTotalFiles, m_nNewFiles, m_nUpdateFiles, m_nDeleteFiles};
  SendNotify(wnd, UM_UPDATE_RANGE, 0, reinterpret_cast<LPARAM>(&counts));

  // Unzip phase
  WriteLaunchLog("Start Unzip");
  PostStepEvent(wnd, GAME_PATCH_START_UNZIP, "unzip start");
  const auto n = static_cast<std::uint32_t>(m_packageVec.size());
  SendNotify(wnd, UM_PATCH_PACKAGE_COUNT, n, 0);
  PatchProgress progress{n, 0};
  std::uint32_t i = 0;
  for (const PatchPackage& package : m_packageVec) {
    ++i;
    SendNotify(wnd, UM_PATCH_STEP, i, n);
    SendNotify(wnd, UM_PATCH_PERCENT, PatchPercent(i, n, 1), 0);
    SendNotify(wnd, UM_UPDATE_TEXT, 0, reinterpret_cast<LPARAM>(package.m_packageName.c_str()));
    const std::string zip = m_strPatchDir + "\\" + package.m_packageName;
    if (!PathFileExistsA(zip.c_str())) {
      result(PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Unzip Error Packahe not find  Package =%s", kThisFile,
                     __LINE__, zip.c_str());
      PostStepEvent(wnd, GAME_PATCH_UNZIP_PACKAGE_MISSING, zip);
      return PATCH_PATH_ERROR;
    }
    if (!CreateDirectoryChain(kUnzipDir, false)) {
      result(PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Unzip Error, CreateFileDir Error  Path =%s", kThisFile,
                     __LINE__, kUnzipDir);
      PostStepEvent(wnd, GAME_PATCH_UNZIP_DIR_ERROR, zip);
      return PATCH_PATH_ERROR;
    }
    if (!UnzipPackage(zip, kUnzipDir, &m_memberFacts)) {
      result(PATCH_UNZIP_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Unzip Error, UnComPress Error  Path =%s", kThisFile,
                     __LINE__, zip.c_str());
      PostStepEvent(wnd, GAME_PATCH_UNZIP_ERROR, zip);
      return PATCH_UNZIP_ERROR;
    }
    ++progress.done;
    SendNotify(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
    SendNotify(wnd, UM_PATCH_PHASE_END, 0, 0);
  }
  PostStepEvent(wnd, GAME_PATCH_UNZIP_OK, "unzip ok");

  // Analysis phase: every new and changed file is turned into its finished, verified form.
  WriteLaunchLog("Start Update");
  SendNotify(wnd, UM_PATCH_ANALYSIS_BEGIN, 0, 0);
  const std::uint32_t total = m_nTotalFiles;
  progress = PatchProgress{total, 0};
  i = 0;
  PostStepEvent(wnd, GAME_PATCH_START_UPDATE_ANALY_FILE, "GAME_PATCH_START_UPDATE_ANALY_FILE");
  for (PatchPackage& package : m_packageVec) {
    for (PatchFileInfo& info : package.m_fileInfoVec) {
      ++i;
      SendNotify(wnd, UM_PATCH_STEP, i, total);
      SendNotify(wnd, UM_PATCH_PERCENT, PatchPercent(i, total, 2), 0);
      SendNotify(wnd, UM_UPDATE_TEXT, 1, reinterpret_cast<LPARAM>(info.m_fileName.c_str()));
      int ok = 1;
      if (info.m_nKind == PATCH_FILE_NEW) {
        ok = AnalysisFileNew(&info);
      } else if (info.m_nKind == PATCH_FILE_UPDATE) {
        ok = AnalysisFileUpdate(&info);
      }
      if (ok == 0) {
        result(PATCH_PARSE_ERROR);
        return PATCH_PARSE_ERROR;
      }
      ++progress.done;
      SendNotify(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
    }
    SendNotify(wnd, UM_PATCH_PHASE_END, 0, 0);
  }

  // Copy phase: finished files into the game folder, removed files out of it.
  WriteLaunchLog("Start CopyFile_testUpdate");
  SendNotify(wnd, UM_PATCH_COPY_BEGIN, 0, 0);
  progress = PatchProgress{total, 0};
  i = 0;
  for (const PatchPackage& package : m_packageVec) {
    for (const PatchFileInfo& info : package.m_fileInfoVec) {
      const std::string& name = info.m_fileName;
      PostStepEvent(wnd, GAME_PATCH_START_COPY_FILE, name);
      ++i;
      SendNotify(wnd, UM_PATCH_STEP, i, total);
      SendNotify(wnd, UM_UPDATE_TEXT, 1, reinterpret_cast<LPARAM>(name.c_str()));
      SendNotify(wnd, UM_PATCH_PERCENT, PatchPercent(i, total, 3), 0);
      const std::string target = m_strGameDir + "\\" + name;
      // A name that would reach outside the game folder is refused as a target that cannot be
      // deleted (removals) or whose folder cannot be made (new and changed files).
      const bool contained = IsContainedPath(name);

      auto folderError = [&]() {
        result(PATCH_PATH_ERROR);
        WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,CreateFileDir error  Path =%s", kThisFile,
                       __LINE__, target.c_str());
        PostStepEvent(wnd, GAME_PATCH_COPY_DIR_ERROR, name);
        return PATCH_PATH_ERROR;
      };
      auto deleteError = [&]() {
        result(PATCH_PATH_ERROR);
        WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DeleteFile error  Path =%s", kThisFile,
                       __LINE__, target.c_str());
        PostStepEvent(wnd, GAME_PATCH_COPY_DELETE_ERROR, name);
        return PATCH_PATH_ERROR;
      };
      auto copyError = [&](const std::string& source) {
        result(PATCH_MOVE_ERROR);
        WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,MoveFile error  Path =%s", kThisFile,
                       __LINE__, source.c_str());
        PostStepEvent(wnd, GAME_PATCH_COPY_MOVE_ERROR, name);
        return PATCH_MOVE_ERROR;
      };

      if (info.m_nKind == PATCH_FILE_DELETE) {
        if (!contained) return deleteError();
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(target.c_str())) return deleteError();
      } else if (info.m_nKind == PATCH_FILE_UPDATE) {
        // The installed file must be replaceable (as deleting it would require) before anything
        // is written; the new content then goes beside it and is moved over it, so a failed copy
        // leaves the installed file in place.
        if (!contained || !CreateDirectoryChain(target, true)) return folderError();
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        const std::string sibling = SiblingName(target);
        if (!CanReplaceTarget(target, sibling)) {
          DeleteFileA(sibling.c_str());
          return deleteError();
        }
        const std::string source = kUnzipDir + name;
        if (!CopyFileForce(source, sibling)) {
          DeleteFileA(sibling.c_str());
          return copyError(source);
        }
        if (!MoveFileExA(sibling.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
          DeleteFileA(sibling.c_str());
          return deleteError();
        }
      } else if (info.m_nKind == PATCH_FILE_NEW) {
        // An existing file of that name is replaced in one move, never deleted first.
        if (!contained || !CreateDirectoryChain(target, true)) return folderError();
        const std::string source = kWorkDir + name;
        if (!CopyBesideAndReplace(source, target, SiblingName(target))) return copyError(source);
      }
      ++progress.done;
      SendNotify(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
      SendNotify(wnd, UM_PATCH_PHASE_END, 0, 0);
    }
  }
  SendNotify(wnd, UM_PATCH_PHASE_END, 1, 0);

  // End
  if (!DeleteDirectoryTree(kWorkDir)) {
    result(PATCH_PATH_ERROR);
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DeleteDir error  Path =%s", kThisFile, __LINE__,
                   kWorkDir);
    return PATCH_PATH_ERROR;
  }
  result(PATCH_OK);
  WriteLaunchLog("FILE=%s,LINE=%d ,CP_USER_SUCCESS ", kThisFile, __LINE__);
  DeleteDirectoryTree(m_strPatchDir);
  return PATCH_OK;
}
