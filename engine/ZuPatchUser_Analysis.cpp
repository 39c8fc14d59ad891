// The per-file analysis of the engine: turns each unzipped member of a new or changed file
// record into its finished form (unpacked, stripped of tags, rebuilt from a delta when tagged
// so) and checks it against the record's expected MD5. Every outcome is logged and posted with
// the unzipped path as its text. Runs on the engine's thread only.
#include <memory>
#include <string>

#include "ContainedPath.h"
#include "FileStreams.h"
#include "FileUtils.h"
#include "MemberBody.h"
#include "PatchNotify.h"
#include "WorkFolders.h"
#include "ZuChecksum.h"
#include "ZuPatchUser.h"
#include "ZuPatcher.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Analysis.cpp";

// True when one of the tags stands at the start of a chunk of the `size` bytes of `in`.
bool HasTagAtAChunkStart(InputFile& in, std::uint64_t size) {
  for (std::uint64_t at = 0; at + 5 <= size; at += kTagChunkSize) {
    unsigned char head[5];
    if (!in.Seek(at) || !in.ReadExactly(head, sizeof head)) return true;  // let the copy fail
    if (StartsWithTag(head, sizeof head)) return true;
  }
  return false;
}

// True when the folder part of `path` names an existing folder (the current folder when there
// is none): "TempUpdata\\Strip\\sub\\a.bin" => is "TempUpdata\\Strip\\sub" a folder?
bool InFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return true;
  const DWORD attributes = GetFileAttributesA(path.substr(0, cut).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int ZuPatchUser::UnwrapUnzippedFile(const std::string& name, const std::string& unzipped,
                                    const std::string& stripped, bool isNew, std::string* digest,
                                    bool* asIs) {
  digest->clear();
  *asIs = false;
  // The member is looked for only under a name that stays inside the work folders and the game
  // folder; any other name counts as a member that was never unzipped.
  if (!IsContainedPath(name) || !PathFileExistsA(unzipped.c_str())) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, FileExist error  Path =%s", kThisFile,
                   __LINE__, unzipped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_MISSING, unzipped);
    return 0;
  }
  auto unlzmaError = [&]() {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DoUnLzma error  Path =%s", kThisFile, __LINE__,
                   name.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_UNLZMA_ERROR, unzipped);
    return 0;
  };
  auto stripError = [&]() {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DoAnalysisFile error  Path =%s", kThisFile,
                   __LINE__, unzipped.c_str());
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
    return 0;
  };

  // The facts the unzip gathered spare reading the member again; a member unzipped otherwise,
  // or too short for the LZMA check (which logs its short read), is looked at here.
  MemberFacts facts;
  const bool known = m_memberFacts.Take(unzipped, &facts) && facts.size >= 12;
  std::unique_ptr<InputFile> in;
  std::int64_t size = -1;
  bool lzma = false;
  bool asItStands = false;
  if (known) {
    WriteLaunchLog("Start CheckIsLzma");
    lzma = facts.lzma;
    asItStands = !facts.lzma && !facts.tagged;
  } else {
    in = std::make_unique<InputFile>(unzipped);
    lzma = CheckIsLzma(*in, unzipped) != 0;
    size = in->Size();
    asItStands = !lzma && size >= 0 && !HasTagAtAChunkStart(*in, static_cast<std::uint64_t>(size));
  }
  if (lzma) WriteLaunchLog("Start DoUnLzma");

  // A member that is neither packed nor tagged is its own finished form, not copied: its hash
  // comes from the unzip, or (digest left empty) the caller hashes the file where it ends up.
  if (asItStands) {
    WriteLaunchLog("Start DoAnalysisFile");
    m_bUserXdel = 0;
    if (known) *digest = facts.md5;
    in.reset();
    // The stripped form would have been written here: its folder must be one.
    if (!CreateDirectoryChain(stripped, true) || !InFolder(stripped)) return stripError();
    if (isNew && !MoveFileExA(unzipped.c_str(), stripped.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return stripError();
    }
    *asIs = true;
    return 1;
  }
  if (!in) {
    in = std::make_unique<InputFile>(unzipped);
    size = in->Size();
  }

  // One pass over the member: unpacked when packed, stripped of its tags, written and hashed.
  // A new file keeps its unpacked form in the unzip folder as well (written to the unpack folder
  // and moved over the packed member once complete); for a changed file that form is replaced
  // anyway.
  const std::string unpackedPath = kUnpackDir + name;
  std::unique_ptr<OutputFile> unpacked;
  bool unpackedReady = true;
  if (lzma && isNew) {
    unpackedReady = CreateDirectoryChain(unpackedPath, true);
    if (unpackedReady) unpacked = std::make_unique<OutputFile>(unpackedPath, false);
  }
  std::unique_ptr<OutputFile> out;
  if (CreateDirectoryChain(stripped, true)) out = std::make_unique<OutputFile>(stripped, true);
  // Write failures stick in the outputs and are looked at once the member has been read, so
  // that the row is the one of the step that failed first in the order the steps run.
  TagStripper stripper([&out](const unsigned char* data, std::size_t count) {
    if (out) out->Write(data, count);
    return true;
  });
  auto body = [&](const unsigned char* data, std::size_t count) {
    if (unpacked) unpacked->Write(data, count);
    return stripper.Put(data, count);
  };
  BodyResult read = BodyResult::kSourceError;
  if (in->IsOpen() && size >= 0 && in->Seek(0)) {
    read = lzma ? StreamLzmaBody(*in, static_cast<std::uint64_t>(size), body)
                : StreamPlainBody(*in, static_cast<std::uint64_t>(size), body);
  }
  in.reset();
  stripper.Finish();

  if (lzma) {
    bool ok = read == BodyResult::kOk && unpackedReady;
    if (ok && unpacked) {
      ok = unpacked->Close() &&
           MoveFileExA(unpackedPath.c_str(), unzipped.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (!ok) {
      unpacked.reset();
      DeleteFileA(unpackedPath.c_str());
      return unlzmaError();
    }
  }
  WriteLaunchLog("Start DoAnalysisFile");
  m_bUserXdel = stripper.DroppedDeltaTag() ? 1 : 0;
  if (read != BodyResult::kOk || !out || !out->Close()) return stripError();
  *digest = out->DigestHex();
  return 1;
}

int ZuPatchUser::AnalysisFileNew(PatchFileInfo* info) {
  WriteLaunchLog("Start AnalysisFileNew");
  if (info == nullptr) return 0;
  const std::string& name = info->m_fileName;
  const std::string unzipped = kUnzipDir + name;
  const std::string stripped = kStripDir + name;

  // A delta tag means nothing for a new file: the flag it sets is not looked at.
  std::string digest;
  bool asIs = false;
  if (!UnwrapUnzippedFile(name, unzipped, stripped, true, &digest, &asIs)) return 0;
  if (digest.empty() && !Md5Checksum()->MakeFileDigestHex(stripped, &digest)) {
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
  std::string stripped = kStripDir + name;
  std::string installed = m_strGameDir + "\\" + name;

  if (IsContainedPath(name)) CreateDirectoryChain(unzipped, true);
  std::string digest;
  bool asIs = false;
  if (!UnwrapUnzippedFile(name, unzipped, stripped, false, &digest, &asIs)) return 0;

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
    if (XdeltaPatcher()->ApplyDiff(installed, stripped, unzipped, &digest) != 0) {
      WriteLaunchLog(
          "FILE=%s,LINE=%d ,CPT_XDELTA Error, mate md5 error SrcDir =%s,DifDir =%s,DstDir =%s",
          kThisFile, __LINE__, installed.c_str(), stripped.c_str(), unzipped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_FILE_ERROR, unzipped);
      return 0;
    }
  } else if (asIs) {
    // The member is the whole replacement as it stands. It is not deleted and put back, but it
    // must be a file that could be: a read-only member fails as its deletion would.
    const DWORD attributes = GetFileAttributesA(unzipped.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DeleteFile error  Path =%s", kThisFile,
                     __LINE__, unzipped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_DELETE_ERROR, unzipped);
      return 0;
    }
  } else {
    // The stripped file is the whole replacement; it is moved, not copied, into place.
    if (!DeleteFileA(unzipped.c_str())) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, DeleteFile error  Path =%s", kThisFile,
                     __LINE__, unzipped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_DELETE_ERROR, unzipped);
      return 0;
    }
    if (!MoveFileExA(stripped.c_str(), unzipped.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, MoveFile error  Path =%s", kThisFile,
                     __LINE__, stripped.c_str());
      PostStepEvent(m_hNotifyWnd, GAME_PATCH_ANALY_MOVE_ERROR, unzipped);
      return 0;
    }
  }

  if (digest.empty() && !Md5Checksum()->MakeFileDigestHex(unzipped, &digest)) {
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
