// The update lock: one update of a game at a time. A run holds an exclusive lock on its work
// folder's home (the current folder, which holds "TempUpdata\" and the payload folders) and on
// the game folder for its whole length; a second run that cannot take it changes nothing. The
// lock is the kernel's, on the folders themselves (platform/FolderLock.h): no file is written
// for it, and the lock of a killed run is free at once. The patcher takes it around its whole
// walk and each engine run takes it again on the same thread (re-entrant).
// Threading: the calling thread holds the lock; other threads and processes are refused.
#pragma once

#include <string>

#include "platform/Win32.h"

// Locks the current folder (by its full name, "." when that is too long) and `gameDir` (when it
// names an existing folder: a missing game folder holds nothing to protect, and the run fails on it
// later as it always has) for the calling thread, without waiting. One folder when both are the
// same.
platform::FolderLock LockUpdateFolders(const std::string& gameDir);
