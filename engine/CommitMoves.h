// Carrying out the moves of a commit's list (CommitList.h) in the game folder, forward (old
// entries aside, staged files in) or back (moved-in files out, old entries back). Each step is
// chosen from what is on disk, not from what was done before, so that calling the same function
// again after a stop at any point goes on where the stop left the folder. Moves are renames
// within one folder, never copies; links are moved and removed as links. Threading: no shared
// state; the caller's thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CommitList.h"

// Moves every target of `moves` aside and every staged file in, in order. Returns moves.size()
// when all are done, else the index of the move that failed (the moves before it are done).
std::size_t MoveCommitForward(const std::string& gameDir, const std::vector<CommitMove>& moves);

// True when MoveCommitForward can complete the list with every target holding the list's MD5:
// every staged file still to move in is there with its MD5 and has its target free (or the old
// entry there still to go aside, to a free name), and every one that moved in (its staged file
// gone) is at its target with its MD5, whether its old entry is still beside it or not.
bool CanMoveCommitForward(const std::string& gameDir, const std::vector<CommitMove>& moves);

// True when MoveCommitBack can give every target its old entry again: each old entry is still
// at its target (its move not begun, or turned back already) or moved aside, and whatever stands
// at a target whose old entry is aside is the staged file that moved in. A target that holds the
// list's MD5 with its staged file and its moved-aside entry both gone is a move whose old entry
// is lost.
bool CanMoveCommitBack(const std::string& gameDir, const std::vector<CommitMove>& moves);

// Moves everything back, last move first: a file moved in is removed, the old entry goes back
// to its target, the staged files are deleted, and then the folders of the list are removed
// where they are empty (deepest first; a link in a folder's place is left alone). False when a
// move cannot be turned back; what was turned back stays so.
bool MoveCommitBack(const std::string& gameDir, const CommitList& list);

// Deletes the old entries that a completed commit moved aside; links as links. False when one
// is left.
bool RemoveMovedAside(const std::string& gameDir, const std::vector<CommitMove>& moves);
