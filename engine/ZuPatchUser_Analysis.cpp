// The per-file analysis of the engine: turns each unzipped member of a new or changed file
// record into its finished form (unpacked, stripped of tags, rebuilt from a delta when tagged
// so) and checks it against the record's expected MD5. Every outcome is logged and posted with
// the unzipped path as its text. Runs on the engine's thread only.
#include <string>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "PatchNotify.h"
#include "WorkFolders.h"
#include "ZuChecksum.h"
#include "ZuPatchUser.h"
#include "ZuPatcher.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Analysis.cpp";

ZuPatcher_xdelta* Xdelta() {
  if (g_pXdeltaPatcher == nullptr) g_pXdeltaPatcher = new ZuPatcher_xdelta;
  return g_pXdeltaPatcher;
}

}  // namespace

int ZuPatchUser::UnwrapUnzippedFile(const std::string& name, const std::string& unzipped,
                                    const std::string& stripped) {
  // The member is looked for only under a name that stays inside the work folders and the game
  // folder; any other name counts as a member that was never unzipped.
  if (!IsContainedPath(name) || !PathFileExistsA(unzipped.c_str())) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, FileExist error  Path =%s", kThisFile,
                   __LINE__, unzipped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_MISSING, unzipped);
    return 0;
  }
  if (CheckIsLzma(unzipped) && !DoUnLzma(name)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DoUnLzma error  Path =%s", kThisFile, __LINE__,
                   name.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_UNLZMA_ERROR, unzipped);
    return 0;
  }
  if (!DoAnalysisFile(unzipped, stripped)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DoAnalysisFile error  Path =%s", kThisFile,
                   __LINE__, unzipped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  }
  return 1;
}

int ZuPatchUser::AnalysisFileNew(PatchFileInfo* info) {
  WriteLaunchLog("Start AnalysisFileNew");
  if (info == nullptr) return 0;
  const std::string& name = info->m_fileName;
  const std::string unzipped = kUnzipDir + name;
  const std::string stripped = kWorkDir + name;

  // A delta tag means nothing for a new file: the flag it sets is not looked at.
  if (!UnwrapUnzippedFile(name, unzipped, stripped)) return 0;
  std::string digest;
  if (!Md5Checksum()->MakeFileDigestHex(stripped, &digest)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, CCT_MD5 error  Path =%s", kThisFile, __LINE__,
                   stripped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  }
  if (digest != info->m_md5Check) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, mate md5 error ", kThisFile, __LINE__);
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  }
  PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_OK, unzipped);
  return 1;
}

int ZuPatchUser::AnalysisFileUpdate(PatchFileInfo* info) {
  WriteLaunchLog("Start AnalysisFileUpdate");
  if (info == nullptr) return 0;
  const std::string& name = info->m_fileName;
  std::string unzipped = kUnzipDir + name;
  std::string stripped = kWorkDir + name;
  std::string installed = m_strGameDir + "\\" + name;

  if (IsContainedPath(name)) CreateDirectoryChain(unzipped, true);
  if (!UnwrapUnzippedFile(name, unzipped, stripped)) return 0;

  if (m_bUserXdel) {
    // The stripped file is a delta against the installed file.
    WriteLaunchLog("start m_bUserXdel");
    std::string oldDigest;
    if (!Md5Checksum()->MakeFileDigestHex(installed, &oldDigest)) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, CCT_MD5 error  Path =%s", kThisFile,
                     __LINE__, installed.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
      return 0;
    }
    if (oldDigest != info->m_md5Old) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, mate md5 error file=%s", kThisFile, __LINE__,
                     name.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
      return 0;
    }
    if (Xdelta()->ApplyDiff(installed, stripped, unzipped) != 0) {
      WriteLaunchLog(
          "FILE=%s,LINE=%d ,CPT_XDELTA Error, mate md5 error SrcDir =%s,DifDir =%s,DstDir =%s",
          kThisFile, __LINE__, installed.c_str(), stripped.c_str(), unzipped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
      return 0;
    }
  } else {
    // The stripped file is the whole replacement.
    if (!DeleteFileA(unzipped.c_str())) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DeleteFile error  Path =%s", kThisFile,
                     __LINE__, unzipped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_DELETE_ERROR, unzipped);
      return 0;
    }
    if (!CopyFileForce(stripped, unzipped)) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, MoveFile error  Path =%s", kThisFile,
                     __LINE__, stripped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_MOVE_ERROR, unzipped);
      return 0;
    }
  }

  std::string digest;
  if (!Md5Checksum()->MakeFileDigestHex(unzipped, &digest)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, CCT_MD5 error  Path =%s", kThisFile, __LINE__,
                   unzipped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  }
  if (digest != info->m_md5Check) {
    WriteLaunchLog(
        "FILE=%s,LINE=%d ,Analysis Error, mate md5 errorPath =%s strmD5 =%s,"
        "itPatchFileInfoVec->m_md5Check =%s",
        kThisFile, __LINE__, name.c_str(), digest.c_str(), info->m_md5Check.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  }
  PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_OK, unzipped);
  return 1;
}
