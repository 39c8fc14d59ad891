// The gate of a version step: the patch-info file must be readable, the installed version must be
// the step's starting version, and every package must exist with its written MD5 digest. Only
// reads the game and payload folders; the temporary copy never outlives the check.
#include <string>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "InfoFileCommon.h"
#include "PatchNotify.h"
#include "ZuChecksum.h"
#include "ZuPatchInfo.h"
#include "ZuPatchUser.h"
#include "ZuVersionRepairInfo.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Check.cpp";

}  // namespace

int ZuPatchUser::CheckPatchInfo() {
  const std::string patchInfoPath = m_strPatchDir + "\\" + m_strPatchInfoFile;
  if (m_strPatchDir.empty() || m_strPatchInfoFile.empty()) {
    WriteLaunchLog("FILE=%s,LINE=%d ,patchFileDir=%s,patchInfoFile =%s not found", kThisFile,
                   __LINE__, m_strPatchDir.c_str(), m_strPatchInfoFile.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_CHECK_PATH_ERROR, patchInfoPath);
    return PATCH_PATH_ERROR;
  }

  if (!FileExists(patchInfoPath)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,patchFile=%s not found", kThisFile, __LINE__,
                   patchInfoPath.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_PATCH_INFO_ERROR, patchInfoPath);
    return PATCH_PATH_ERROR;
  }

  // Made only now, and only for a file of a readable size: making the temporary name creates
  // the file.
  const std::string tempPath = InfoFileWithinCap(patchInfoPath) ? MakeUnCyptTempPath() : "";

  // The patch-info file itself is never unscrambled in place; only the copy is. A copy that
  // cannot be made counts as an unreadable file, so an earlier copy is never read instead.
  int r = -1;
  ZuPatchInfo patchInfo;
  if (!tempPath.empty()) {
    if (CopyFileForce(patchInfoPath, tempPath)) r = patchInfo.InputPatchInfoFile(tempPath);
    RemoveTempCopy(tempPath);
  }
  if (r != 0) {
    WriteLaunchLog("FILE=%s,LINE=%d ,InputPatchInfoFile error ,patchFile=%s", kThisFile, __LINE__,
                   patchInfoPath.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_PATCH_INFO_ERROR, patchInfoPath);
    return PATCH_LIST_READ_ERROR;
  }

  m_strVersionOld = patchInfo.GetVersionOld();

  const std::string gameInfoPath = m_strGameDir + "\\GameInfo.ini";
  if (!FileExists(gameInfoPath)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Cant Find GameInfo.ini,PathofGameInfo=%s", kThisFile, __LINE__,
                   gameInfoPath.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_GAME_VERSION_ERROR, gameInfoPath);
    return PATCH_GAME_LIST_ERROR;
  }

  ZuVersionRepairInfo gameInfo;
  if (gameInfo.LoadGameInfo(gameInfoPath) == 0) {
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_CHECK_PATH_ERROR, gameInfoPath);
    return PATCH_PARSE_ERROR;
  }

  const std::string installedVersion = gameInfo.GetVersion();
  if (m_strVersionOld != installedVersion) {
    WriteLaunchLog("FILE=%s,LINE=%d ,GameVersion not mate,GameVersion=%s,updateVersion=%s",
                   kThisFile, __LINE__, installedVersion.c_str(), m_strVersionOld.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_GAME_VERSION_ERROR, installedVersion);
    return PATCH_VERSION_MISMATCH;
  }

  m_strVersionNew = patchInfo.GetVersionNew();
  m_packageVec = patchInfo.GetPackages();

  for (const PatchPackage& package : m_packageVec) {
    const std::string packagePath = m_strPatchDir + "\\" + package.m_packageName;
    // A package name that leaves the payload folder names no package of this step; the same
    // rule as for zip members and game files (".." also with trailing blanks, roots, drives).
    if (!IsContainedPath(package.m_packageName) || !FileExists(packagePath)) {
      WriteLaunchLog("FILE=%s,LINE=%d ,UpdatePackge cant find,Package=%s", kThisFile, __LINE__,
                     packagePath.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_CHECK_PATH_ERROR, installedVersion);
      return PATCH_PATH_ERROR;
    }

    std::string digest;
    if (Md5Checksum()->MakeFileDigestHex(packagePath, &digest) == 0) {
      WriteLaunchLog("FILE=%s,LINE=%d ,UpdatePackge MD5 Make error,Package=%s", kThisFile, __LINE__,
                     packagePath.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_PACKAGE_MD5_ERROR, installedVersion);
      return PATCH_MD5_ERROR;
    }

    if (package.m_md5Package != digest) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Package Md5 not mate loaclMD5=%s,updateMd5=%s", kThisFile,
                     __LINE__, digest.c_str(), package.m_md5Package.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_PACKAGE_MD5_ERROR, installedVersion);
      return PATCH_FILE_MISMATCH;
    }
  }

  PostStepEvent(m_hNotifyWnd, GAME_PATCH_CHECK_OK, installedVersion);
  return PATCH_OK;
}
