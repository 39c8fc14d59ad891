// The update worker: the body of the thread that the update dialog starts when it is first
// shown. It checks the game folder, reads the installed version from "GameInfo.ini" and runs the
// version-step walk, telling the dialog through UpdateView only.
//
// Threading: runs on its own thread, one per dialog; the dialog stays alive until it returns.
#pragma once

class UpdateView;

// Disables the buttons, loads the payload table, checks and reads "GameInfo.ini", runs the walk;
// every failure ends with its list line, the buttons enabled and report event 25. Returns 1 on
// success, 0 on failure.
unsigned UpdateWorkerThread(UpdateView* dialog);
