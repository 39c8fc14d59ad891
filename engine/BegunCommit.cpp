// Completing a begun commit; see BegunCommit.h. The list (CommitList.h) says which entries the
// commit moves; what is on disk says how far it came. Forward is taken whenever it can end with
// every target proved by its MD5, since that is what the stopped run was about to reach;
// otherwise everything goes back, when every old entry is there to go back. Both directions
// decide each step from the disk, so a stop during the completion is completed the same way by
// the run after it.
#include "BegunCommit.h"

#include "CommitList.h"
#include "CommitMoves.h"
#include "FileSystems.h"
#include "FileUtils.h"

namespace {

constexpr const char* kThisFile = "BegunCommit.cpp";

BegunCommit Refuse(const std::string& listPath) {
  WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit Error ,List=%s cannot be completed   ", kThisFile,
                 __LINE__, listPath.c_str());
  return BegunCommit::kRefused;
}

}  // namespace

BegunCommit CompleteBegunCommit(const std::string& gameDir) {
  CommitList list;
  const std::string listPath = CommitListPath(gameDir);
  switch (ReadCommitList(gameDir, &list)) {
    case CommitListState::kAbsent:
      // A list that was still being written names a commit that never began.
      DeleteFileForce(CommitListPath(gameDir, kCommitListTempName));
      return BegunCommit::kNone;
    case CommitListState::kDamaged:
      WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit Error ,List=%s damaged, nothing done   ",
                     kThisFile, __LINE__, listPath.c_str());
      return BegunCommit::kRefused;
    case CommitListState::kRead:
      break;
  }
  WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit ,List=%s files=%zu", kThisFile, __LINE__,
                 listPath.c_str(), list.moves.size());

  // Every file system the moves touch, held before they write.
  FileSystems fileSystems;
  fileSystems.Cover(gameDir);
  for (const CommitMove& move : list.moves) {
    fileSystems.Cover(FileSystems::FolderOf(gameDir, move.target));
  }

  // Forward when every target of the list can end with its MD5; otherwise back, when every old
  // entry can be given back. Both are weighed from the disk before anything moves: a list that
  // neither way can complete stays as it is, with the folder, for a run that finds the files
  // there again.
  if (CanMoveCommitForward(gameDir, list.moves)) {
    if (MoveCommitForward(gameDir, list.moves) == list.moves.size() && fileSystems.Flush()) {
      RemoveMovedAside(gameDir, list.moves);
      if (RemoveCommitList(gameDir)) {
        WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit Finished ,List=%s", kThisFile, __LINE__,
                       listPath.c_str());
        return BegunCommit::kFinished;
      }
      return Refuse(listPath);
    }
    // A move that the file system refused on the way: back, if that can still be done.
  }
  if (CanMoveCommitBack(gameDir, list.moves) && MoveCommitBack(gameDir, list) &&
      fileSystems.Flush() && RemoveCommitList(gameDir)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Begun Commit Undone ,List=%s", kThisFile, __LINE__,
                   listPath.c_str());
    return BegunCommit::kUndone;
  }
  return Refuse(listPath);
}
