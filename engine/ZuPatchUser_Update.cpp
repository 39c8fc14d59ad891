// The engine's update run: work folder, patch check, count, unzip, analysis, copy into the game
// folder and clean-up, in this fixed order, with every step logged and reported to the window.
// Runs on the caller's thread only. The copy phase is one transaction: every new content is
// staged beside its target first, and only a fully staged step replaces and deletes game files,
// with the game folder's "GameInfo.ini" last; a failure at any point leaves the game folder as it
// was, and a commit that a stopped run began is completed at the start of the next run.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BegunCommit.h"
#include "CommitList.h"
#include "ContainedPath.h"
#include "FileUtils.h"
#include "OwnPlaces.h"
#include "PatchNotify.h"
#include "StagedFiles.h"
#include "UpdateLock.h"
#include "WorkFolders.h"
#include "ZipUnpack.h"
#include "ZuPatchUser.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Update.cpp";

void SendResult(HWND wnd, int code) {
  SendNotify(wnd, UM_UPDATE_RESULT, 0, static_cast<LPARAM>(code));
}

// One file record of the copy phase: its target (a path, for the error lines) and, below the
// game folder, its name as the folder spells it, its staged content (empty when the record
// stages none: removals and records of other kinds) and the name its old entry moves aside to
// (empty when it has none).
struct CopyRecord {
  const PatchFileInfo* info;
  std::string target;
  std::string name;
  std::string staged;
  std::string aside;
};

// How a record of the copy phase fails; each has its result, error line and event.
enum class CopyFailure { kNone, kFolder, kDelete, kMove };

// Where the analysis left the finished file of a new (kind 1) or changed (kind 2) record.
std::string SourceOf(const PatchFileInfo& info) {
  return (info.m_nKind == PATCH_FILE_NEW ? kStripDir : kUnzipDir) + info.m_fileName;
}

int ReportCopyFailure(HWND wnd, CopyFailure failure, const CopyRecord& record) {
  const std::string& name = record.info->m_fileName;
  switch (failure) {
    case CopyFailure::kFolder:
      SendResult(wnd, PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,CreateFileDir error  Path =%s", kThisFile,
                     __LINE__, record.target.c_str());
      PostStepEvent(wnd, GAME_PATCH_COPY_DIR_ERROR, name);
      return PATCH_PATH_ERROR;
    case CopyFailure::kMove:
      SendResult(wnd, PATCH_MOVE_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,MoveFile error  Path =%s", kThisFile,
                     __LINE__, SourceOf(*record.info).c_str());
      PostStepEvent(wnd, GAME_PATCH_COPY_MOVE_ERROR, name);
      return PATCH_MOVE_ERROR;
    default:
      SendResult(wnd, PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DeleteFile error  Path =%s", kThisFile,
                     __LINE__, record.target.c_str());
      PostStepEvent(wnd, GAME_PATCH_COPY_DELETE_ERROR, name);
      return PATCH_PATH_ERROR;
  }
}

// `name` with its last component spelt as the entry on disk is, when it is found under another
// letter case: the commit moves the old entry aside and the new one in under that spelling.
//   ("data\\A.DAT", "/game/data/a.dat") => "data\\a.dat"
std::string SpeltAsOnDisk(const std::string& name, const std::string& native) {
  const std::size_t cut = name.find_last_of("\\/");
  const std::size_t nativeCut = native.rfind('/');
  const std::string last = name.substr(cut == std::string::npos ? 0 : cut + 1);
  const std::string onDisk = native.substr(nativeCut == std::string::npos ? 0 : nativeCut + 1);
  if (onDisk == last || _stricmp(onDisk.c_str(), last.c_str()) != 0) return name;
  return name.substr(0, name.size() - last.size()) + onDisk;
}

// The per-record pass: stages the new content of a kind 1 or 2 record beside its target and
// checks that a kind 3 target can be moved away. A name that would reach outside the game
// folder is refused as a target that cannot be deleted (removals) or whose folder cannot be
// made. The file system of the target's folder is opened before anything is written there.
CopyFailure StageRecord(StagedFiles& files, CopyRecord& record, unsigned n) {
  const PatchFileInfo& info = *record.info;
  const std::string& target = record.target;
  const bool contained = IsContainedPath(info.m_fileName);
  const DWORD attributes = contained ? GetFileAttributesA(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool isFolder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The entry itself, also a link whose target is missing: it is what moves aside.
  const bool exists = contained && PathEntryExistsA(target.c_str());
  record.name =
      exists ? SpeltAsOnDisk(info.m_fileName, NativePathA(target.c_str())) : info.m_fileName;
  if (exists && !isFolder) record.aside = StagedFiles::AsideName(record.name, n);
  switch (info.m_nKind) {
    case PATCH_FILE_DELETE:
      return contained && files.Cover(record.name) && files.CanRemove(record.name)
                 ? CopyFailure::kNone
                 : CopyFailure::kDelete;
    case PATCH_FILE_UPDATE:
      if (!contained || !files.MakeFolders(record.name)) return CopyFailure::kFolder;
      // The installed file must be there to be replaced, and its folder must take new files.
      record.staged = StagedFiles::StagedName(record.name, n);
      if (attributes == INVALID_FILE_ATTRIBUTES || isFolder || !files.Cover(record.name) ||
          !files.Reserve(record.staged)) {
        return CopyFailure::kDelete;
      }
      break;
    case PATCH_FILE_NEW:
      if (!contained || !files.MakeFolders(record.name)) return CopyFailure::kFolder;
      record.staged = StagedFiles::StagedName(record.name, n);
      if (isFolder || !files.Cover(record.name) || !files.Reserve(record.staged)) {
        return CopyFailure::kMove;
      }
      break;
    default:
      return CopyFailure::kNone;
  }
  const bool replaces = attributes != INVALID_FILE_ATTRIBUTES;
  return files.Fill(SourceOf(info), record.staged, replaces ? record.name : std::string())
             ? CopyFailure::kNone
             : CopyFailure::kMove;
}

// How a record is refused before anything changes, when it names a target that an earlier record
// of the step names already, or one of the run's own places: as that record fails when its
// target cannot be handled (a removal or change: the delete row; a new file: the copy row).
CopyFailure RefusalOf(const PatchFileInfo& info) {
  return info.m_nKind == PATCH_FILE_NEW ? CopyFailure::kMove : CopyFailure::kDelete;
}

// How the commit of a record fails: as its record failed when files were replaced one by one.
CopyFailure CommitFailureOf(const CopyRecord& record) {
  return record.info->m_nKind == PATCH_FILE_NEW ? CopyFailure::kMove : CopyFailure::kDelete;
}

// The commit's move for a record: its old entry aside, its staged file in.
CommitMove MoveOf(const CopyRecord& record) {
  CommitMove move{record.name, record.staged, record.aside, {}};
  if (!record.staged.empty()) {
    move.md5 = record.info->m_md5Check;
    for (char& c : move.md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return move;
}

}  // namespace

int ZuPatchUser::UpdatePatchFile() {
  using Phase = int (ZuPatchUser::*)();
  static constexpr Phase kPhases[] = {
      &ZuPatchUser::RunStart, &ZuPatchUser::RunWorkFolder, &ZuPatchUser::RunCheck,
      &ZuPatchUser::RunCount, &ZuPatchUser::RunUnzip,      &ZuPatchUser::RunAnalysis,
      &ZuPatchUser::RunCopy,  &ZuPatchUser::RunEnd,
  };
  int result = PATCH_OK;
  for (const Phase phase : kPhases) {
    result = (this->*phase)();
    if (result != PATCH_OK) break;
  }
  m_updateLock.Release();
  return result;
}

int ZuPatchUser::RunStart() {
  WriteLaunchLog("Start UpdatePatchFile");
  if (eventGate[GAME_PATCH_START_UPDATE] != 0) {
    WriteLaunchLog("Start UpdatePatchFile22");
    PostStepEvent(m_hNotifyWnd, GAME_PATCH_START_UPDATE, "");
  } else {
    WriteLaunchLog("Start UpdatePatchFile33");
  }
  SendNotify(m_hNotifyWnd, UM_UPDATE_BEGIN, 0, reinterpret_cast<LPARAM>(this));
  return PATCH_OK;
}

// Takes the update lock before anything is created or deleted, makes sure the work folder can be
// created, then removes it with whatever an earlier run left, and completes a commit of the game
// folder that a stopped run began. A lock held by another run is the work folder's failure: that
// run's work folder and game are left to it, untouched.
int ZuPatchUser::RunWorkFolder() {
  const HWND wnd = m_hNotifyWnd;
  m_updateLock = LockUpdateFolders(m_strGameDir);
  PostStepEvent(wnd, GAME_PATCH_START_WORK_DIR, kWorkDir);
  PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR, kWorkDir);
  if (!m_updateLock.locked()) {
    const platform::FolderLock& lock = m_updateLock;
    if (lock.status() == platform::FolderLock::Status::kHeld) {
      WriteLaunchLog(
          "FILE=%s,LINE=%d ,Lock Dir Error ,Dir=%s held by another update ,Pid=%ld ,Name=%s   ",
          kThisFile, __LINE__, lock.folder().c_str(), lock.holder().pid,
          lock.holder().name.c_str());
    } else {
      WriteLaunchLog("FILE=%s,LINE=%d ,Lock Dir Error ,Dir=%s open error %lu   ", kThisFile,
                     __LINE__, lock.folder().c_str(), static_cast<unsigned long>(lock.error()));
    }
    SendResult(wnd, PATCH_PATH_ERROR);
    PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  if (!CreateDirectoryChain(kWorkDir, false)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Create File Dir Error ,FileDir=%s open error   ", kThisFile,
                   __LINE__, kWorkDir);
    SendResult(wnd, PATCH_PATH_ERROR);
    PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  PostStepEvent(wnd, GAME_PATCH_CREATE_WORK_DIR_OK, kWorkDir);
  if (!DeleteDirectoryTree(kWorkDir)) {
    SendResult(wnd, PATCH_PATH_ERROR);
    WriteLaunchLog("FILE=%s,LINE=%d ,Delete Dir ,Dir=%s open error   ", kThisFile, __LINE__,
                   kWorkDir);
    PostStepEvent(wnd, GAME_PATCH_DELETE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  // A commit that a stopped run began is completed before anything reads the game folder.
  if (CompleteBegunCommit(m_strGameDir) == BegunCommit::kRefused) {
    SendResult(wnd, PATCH_PATH_ERROR);
    WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit ,List=%s refused   ", kThisFile, __LINE__,
                   CommitListPath(m_strGameDir).c_str());
    PostStepEvent(wnd, GAME_PATCH_DELETE_WORK_DIR_ERROR, kWorkDir);
    return PATCH_PATH_ERROR;
  }
  PostStepEvent(wnd, GAME_PATCH_DELETE_WORK_DIR_OK, kWorkDir);
  return PATCH_OK;
}

int ZuPatchUser::RunCheck() {
  SendNotify(m_hNotifyWnd, UM_UPDATE_SCANNING, 0, 0);
  PostStepEvent(m_hNotifyWnd, GAME_PATCH_START_CHECK, kWorkDir);
  const int checked = CheckPatchInfo();
  if (checked != PATCH_OK) SendResult(m_hNotifyWnd, checked);
  return checked;
}

int ZuPatchUser::RunCount() {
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
  SendNotify(m_hNotifyWnd, UM_UPDATE_RANGE, 0, reinterpret_cast<LPARAM>(&counts));
  return PATCH_OK;
}

int ZuPatchUser::RunUnzip() {
  const HWND wnd = m_hNotifyWnd;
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
      SendResult(wnd, PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Unzip Error Packahe not find  Package =%s", kThisFile,
                     __LINE__, zip.c_str());
      PostStepEvent(wnd, GAME_PATCH_UNZIP_PACKAGE_MISSING, zip);
      return PATCH_PATH_ERROR;
    }
    if (!CreateDirectoryChain(kUnzipDir, false)) {
      SendResult(wnd, PATCH_PATH_ERROR);
      WriteLaunchLog("FILE=%s,LINE=%d ,Unzip Error, CreateFileDir Error  Path =%s", kThisFile,
                     __LINE__, kUnzipDir);
      PostStepEvent(wnd, GAME_PATCH_UNZIP_DIR_ERROR, zip);
      return PATCH_PATH_ERROR;
    }
    if (!UnzipPackage(zip, kUnzipDir, &m_memberFacts)) {
      SendResult(wnd, PATCH_UNZIP_ERROR);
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
  return PATCH_OK;
}

// Every new and changed file is turned into its finished, verified form.
int ZuPatchUser::RunAnalysis() {
  const HWND wnd = m_hNotifyWnd;
  WriteLaunchLog("Start Update");
  SendNotify(wnd, UM_PATCH_ANALYSIS_BEGIN, 0, 0);
  const std::uint32_t total = m_nTotalFiles;
  PatchProgress progress{total, 0};
  std::uint32_t i = 0;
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
        SendResult(wnd, PATCH_PARSE_ERROR);
        return PATCH_PARSE_ERROR;
      }
      ++progress.done;
      SendNotify(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
    }
    SendNotify(wnd, UM_PATCH_PHASE_END, 0, 0);
  }
  return PATCH_OK;
}

// Finished files into the game folder, removed files out of it, as one transaction: the
// per-record pass stages and checks every record (reporting each as before), then the commit
// moves each old entry aside and each staged file in, in record order with the game's own
// "GameInfo.ini" last, so the installed version says "new" only when every other file is new.
// A failure at any point leaves the game folder as it was. A step that names one entry twice,
// in whatever spelling, is refused at the second record: its moves would undo each other. A
// record that reaches the run's own work folder, payload folder or log (which lie in the game
// folder when the patcher runs there), or that removes the game's "GameInfo.ini", is refused the
// same way: the run would delete what it committed, or change its own files.
int ZuPatchUser::RunCopy() {
  const HWND wnd = m_hNotifyWnd;
  WriteLaunchLog("Start CopyFile_testUpdate");
  SendNotify(wnd, UM_PATCH_COPY_BEGIN, 0, 0);
  StagedFiles files(m_strGameDir);
  // The work folder, the payload folder and the log, wherever they lie in the game folder, and
  // the game's own "GameInfo.ini" for a removal: no record may reach them.
  OwnPlaces ownPlaces(m_strGameDir, m_strPatchDir);
  const auto reachesOwnPlace = [&ownPlaces](const PatchFileInfo& info) {
    return ownPlaces.Reaches(info.m_fileName, info.m_nKind == PATCH_FILE_DELETE);
  };
  // What an interrupted earlier run left beside the targets of this step goes first.
  std::vector<std::string> targets;
  for (const PatchPackage& package : m_packageVec) {
    for (const PatchFileInfo& info : package.m_fileInfoVec) {
      if (IsContainedPath(info.m_fileName) && !reachesOwnPlace(info))
        targets.push_back(m_strGameDir + "\\" + info.m_fileName);
    }
  }
  StagedFiles::RemoveLeftovers(m_strGameDir, targets);

  const std::uint32_t total = m_nTotalFiles;
  PatchProgress progress{total, 0};
  std::uint32_t i = 0;
  std::vector<CopyRecord> records;
  // The entries the step's records reach so far; the commit's own list is one of them.
  std::set<std::string> reached = {EntryKey(kCommitListName), EntryKey(kCommitListTempName)};
  for (const PatchPackage& package : m_packageVec) {
    for (const PatchFileInfo& info : package.m_fileInfoVec) {
      const std::string& name = info.m_fileName;
      PostStepEvent(wnd, GAME_PATCH_START_COPY_FILE, name);
      ++i;
      SendNotify(wnd, UM_PATCH_STEP, i, total);
      SendNotify(wnd, UM_UPDATE_TEXT, 1, reinterpret_cast<LPARAM>(name.c_str()));
      SendNotify(wnd, UM_PATCH_PERCENT, PatchPercent(i, total, 3), 0);
      CopyRecord record{&info, m_strGameDir + "\\" + name, {}, {}, {}};
      const bool acted = info.m_nKind >= PATCH_FILE_NEW && info.m_nKind <= PATCH_FILE_DELETE;
      const bool refused = acted && IsContainedPath(name) &&
                           (!reached.insert(EntryKey(name)).second || reachesOwnPlace(info));
      const CopyFailure failure = refused ? RefusalOf(info) : StageRecord(files, record, i);
      if (failure != CopyFailure::kNone) {
        files.RollBack();
        return ReportCopyFailure(wnd, failure, record);
      }
      if (acted) records.push_back(std::move(record));
      ++progress.done;
      SendNotify(wnd, UM_UPDATE_PROGRESS, 0, reinterpret_cast<LPARAM>(&progress));
      SendNotify(wnd, UM_PATCH_PHASE_END, 0, 0);
    }
  }

  if (!records.empty()) {
    // A failure before the first move counts as the failed copy of the last staged file (in
    // record order), or, with none staged, as the failure of the first record.
    const auto lastStaged = std::find_if(records.rbegin(), records.rend(),
                                         [](const CopyRecord& r) { return !r.staged.empty(); });
    const CopyRecord notBegun = lastStaged != records.rend() ? *lastStaged : records.front();
    const CopyFailure notBegunFailure =
        lastStaged != records.rend() ? CopyFailure::kMove : CommitFailureOf(records.front());
    const std::string gameInfo = EntryKey("GameInfo.ini");
    std::stable_partition(records.begin(), records.end(), [&gameInfo](const CopyRecord& r) {
      return EntryKey(r.info->m_fileName) != gameInfo;
    });
    std::vector<CommitMove> moves;
    moves.reserve(records.size());
    for (const CopyRecord& record : records) moves.push_back(MoveOf(record));
    std::size_t failed = 0;
    switch (files.Commit(moves, &failed)) {
      case StagedFiles::Outcome::kDone:
        break;
      case StagedFiles::Outcome::kNotBegun:
        return ReportCopyFailure(wnd, notBegunFailure, notBegun);
      case StagedFiles::Outcome::kMoveFailed:
        return ReportCopyFailure(wnd, CommitFailureOf(records[failed]), records[failed]);
      case StagedFiles::Outcome::kNotDurable:
        // The moves did not reach the disk: the failure counts against the record moved last.
        return ReportCopyFailure(wnd, CommitFailureOf(records.back()), records.back());
    }
  }
  SendNotify(wnd, UM_PATCH_PHASE_END, 1, 0);
  return PATCH_OK;
}

int ZuPatchUser::RunEnd() {
  if (!DeleteDirectoryTree(kWorkDir)) {
    SendResult(m_hNotifyWnd, PATCH_PATH_ERROR);
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DeleteDir error  Path =%s", kThisFile, __LINE__,
                   kWorkDir);
    return PATCH_PATH_ERROR;
  }
  SendResult(m_hNotifyWnd, PATCH_OK);
  WriteLaunchLog("FILE=%s,LINE=%d ,CP_USER_SUCCESS ", kThisFile, __LINE__);
  DeleteDirectoryTree(m_strPatchDir);
  return PATCH_OK;
}
