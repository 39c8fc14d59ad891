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

// True when MoveCommitForward can complete the list: every staged file still to move in is
// there with its MD5, every one that moved in is at its target (proved by its MD5 where its old
// entry is no longer beside it), and no old entry is found both at its target and aside.
bool CanMoveCommitForward(const std::string& gameDir, const std::vector<CommitMove>& moves);

// Moves everything back, last move first: a file moved in is removed, the old entry goes back
// to its target, the staged files are deleted, and then the folders of the list are removed
// where they are empty (deepest first; a link in a folder's place is left alone). False when a
// move cannot be turned back; what was turned back stays so.
bool MoveCommitBack(const std::string& gameDir, const CommitList& list);

// Deletes the old entries that a completed commit moved aside; links as links. False when one
// is left.
bool RemoveMovedAside(const std::string& gameDir, const std::vector<CommitMove>& moves);
