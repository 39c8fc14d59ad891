// The update worker: the body of the thread that the update dialog starts when it is first
// shown. It takes the update lock, checks the game folder, reads the installed version from
// "GameInfo.ini" and runs the version-step walk, telling the dialog through UpdateView only.
//
// Threading: runs on its own thread, one per dialog; the dialog stays alive until it returns.
#pragma once

#include <string>

#include "BegunCommit.h"

class UpdateView;

// Completes a commit that a killed run began in a game folder (CompleteBegunCommit; tests give
// their own outcome).
using BegunCommitCompleter = BegunCommit (*)(const std::string& gameDir);

// Disables the buttons and loads the payload table; then, holding the update lock (current
// folder and game folder) until the walk ends: completes a begun commit (and, once it is
// completed either way, removes the work folder "TempUpdata" of the run that began it), checks
// "GameInfo.ini", removes payload folders that a killed run left, reads the installed version
// and runs the walk. A commit completed forward is the update when the walk finds no step from
// the version it put in (ApplyUpdate). Every failure ends with its list line, the buttons
// enabled and report event 25; a lock held by another update and a begun commit that cannot be
// completed show a message box too, and change nothing. Returns 1 on success, 0 on failure.
unsigned UpdateWorkerThread(UpdateView* dialog,
                            BegunCommitCompleter completeBegunCommit = &CompleteBegunCommit);
