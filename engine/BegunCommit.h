// Completing a commit that a stopped run began: the copy phase writes the list of its moves to a
// file of its own in the game folder before it changes the first target, and removes it after
// its last flush. A run that finds such a list, while it holds the update lock, finishes that
// commit before anything else: forward when every file it needs is there, otherwise back to the
// old files. Threading: the caller's thread; the caller holds the update lock of the folder.
#pragma once

#include <string>

enum class BegunCommit {
  kNone,      // no list: no commit was begun, or it ended
  kFinished,  // the begun commit was completed forward: the game is the new version
  kUndone,    // the begun commit was turned back: the game is the old version
  kRefused,   // the list is damaged or names an entry outside the game folder: nothing was
              // changed, and the game folder is left as it is
};

// Looks for the list of a begun commit in `gameDir` and completes it. Writes what it found and
// what it did to "Launch.log". A list whose moves fail both ways (a file system that refuses
// them) also gives kRefused: the list stays, with what was moved, for a later run to complete.
BegunCommit CompleteBegunCommit(const std::string& gameDir);
