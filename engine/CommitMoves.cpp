// The moves of a commit, forward and back; see CommitMoves.h.
#include "CommitMoves.h"

#include <algorithm>

#include "FileUtils.h"
#include "ZuChecksum.h"
#include "platform/Win32.h"

namespace {

// The three entries of one move, as paths below the game folder.
struct Paths {
  std::string target, staged, aside;
  Paths(const std::string& gameDir, const CommitMove& move)
      : target(gameDir + "\\" + move.target),
        staged(move.staged.empty() ? std::string() : gameDir + "\\" + move.staged),
        aside(move.aside.empty() ? std::string() : gameDir + "\\" + move.aside) {}
};

bool Exists(const std::string& path) { return !path.empty() && PathEntryExistsA(path.c_str()); }

// A rename that never replaces an entry.
bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

bool HasMd5(const std::string& path, const std::string& md5) {
  std::string digest;
  return Md5Checksum()->MakeFileDigestHex(path, &digest) &&
         _stricmp(digest.c_str(), md5.c_str()) == 0;
}

bool MoveForward(const Paths& p) {
  // A staged file that is gone has moved in.
  if (!p.staged.empty() && !Exists(p.staged)) return true;
  if (!p.aside.empty() && Exists(p.target)) {
    if (Exists(p.aside) || !Rename(p.target, p.aside)) return false;
  }
  return p.staged.empty() || Rename(p.staged, p.target);
}

bool MoveBack(const Paths& p) {
  if (!p.aside.empty()) {
    if (Exists(p.aside)) {
      // Whatever is at the target came in after the old entry went aside: the staged file.
      if (Exists(p.target) && (p.staged.empty() || Exists(p.staged) || !DeleteFileForce(p.target)))
        return false;
      if (!Rename(p.aside, p.target)) return false;
    }
  } else if (!p.staged.empty() && !Exists(p.staged) && Exists(p.target)) {
    // A new file where there was none.
    if (!DeleteFileForce(p.target)) return false;
  }
  return !Exists(p.staged) || DeleteFileForce(p.staged);
}

}  // namespace

std::size_t MoveCommitForward(const std::string& gameDir, const std::vector<CommitMove>& moves) {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (!MoveForward(Paths(gameDir, moves[i]))) return i;
  }
  return moves.size();
}

bool CanMoveCommitForward(const std::string& gameDir, const std::vector<CommitMove>& moves) {
  for (const CommitMove& move : moves) {
    const Paths p(gameDir, move);
    const bool atTarget = Exists(p.target), aside = Exists(p.aside);
    if (p.staged.empty()) {
      if (atTarget && aside) return false;
      continue;
    }
    if (Exists(p.staged)) {
      // Still to move in: the target must be free, or its old entry free to go aside.
      if (atTarget && (p.aside.empty() || aside)) return false;
      if (!HasMd5(p.staged, move.md5)) return false;
    } else if (!atTarget || !HasMd5(p.target, move.md5)) {
      // Moved in, so the target must be the staged file, whatever lies beside it.
      return false;
    }
  }
  return true;
}

bool CanMoveCommitBack(const std::string& gameDir, const std::vector<CommitMove>& moves) {
  for (const CommitMove& move : moves) {
    if (move.aside.empty()) continue;  // a new file: nothing old to give back
    const Paths p(gameDir, move);
    const bool atTarget = Exists(p.target);
    const bool stagedThere = !p.staged.empty() && Exists(p.staged);
    if (Exists(p.aside)) {
      // The target must be empty or hold what moved in, which MoveBack removes.
      if (atTarget && (p.staged.empty() || stagedThere)) return false;
    } else if (!atTarget) {
      return false;  // the old entry is neither at its target nor aside
    } else if (!p.staged.empty() && !stagedThere && HasMd5(p.target, move.md5)) {
      return false;  // the new file moved in and the old one beside it is gone
    }
  }
  return true;
}

bool MoveCommitBack(const std::string& gameDir, const CommitList& list) {
  for (auto move = list.moves.rbegin(); move != list.moves.rend(); ++move) {
    if (!MoveBack(Paths(gameDir, *move))) return false;
  }
  std::vector<std::string> folders = list.folders;
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    const std::string path = gameDir + "\\" + folder;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      RemoveDirectoryA(path.c_str());
    }
  }
  return true;
}

bool RemoveMovedAside(const std::string& gameDir, const std::vector<CommitMove>& moves) {
  bool removed = true;
  for (const CommitMove& move : moves) {
    const Paths p(gameDir, move);
    if (Exists(p.aside) && !DeleteFileForce(p.aside)) removed = false;
  }
  return removed;
}
