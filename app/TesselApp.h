// The application object: one global instance, built before main runs and destroyed after every
// other global of the program. main() makes the GUI framework and then calls InitInstance, which
// runs the game-folder dialog modally and returns FALSE: no message loop follows, ExitInstance
// runs and the process ends. The program reads no command line, registry or configuration.
// Threading: UI thread only.
#pragma once

#include "platform/Win32.h"

class QWidget;

class CTesselApp {
 public:
  CTesselApp();
  virtual ~CTesselApp();
  CTesselApp(const CTesselApp&) = delete;
  CTesselApp& operator=(const CTesselApp&) = delete;

  // Runs the game-folder dialog until it ends (start, cancel, close or the update dialog's
  // end), with the framework's own texts in Chinese meanwhile. Always FALSE: the application
  // has nothing left to do afterwards.
  virtual BOOL InitInstance();
  // The process's exit code (0).
  virtual int ExitInstance();

  // The game-folder dialog while InitInstance runs it; null otherwise. Dialogs opened without a
  // parent belong to this window.
  QWidget* m_pMainWnd = nullptr;
  // The application's name, the caption of its message boxes.
  const char* m_pszAppName = "Tessel";
};

// The one application object.
CTesselApp* AfxGetApp();
// Its main window (the game-folder dialog while it runs), or null.
QWidget* AfxGetMainWnd();
// The application's name ("Tessel").
const char* AfxGetAppName();
