// Entry of the patcher. Before main runs, the globals are built in this order: the application
// object, the libcurl set-up and the two log holders (the application object is given the first
// place so that it is torn down last; at exit the holders go first, then libcurl's clean-up,
// then the application object). The usage reports' sender, made at the first report, is
// finished before all of them: once main has returned, what it still holds may go out for at
// most one transfer limit (7 s), the rest is dropped. main makes a write beyond the file-size
// limit a failed write (platform::IgnoreFileSizeLimitSignal), registers the embedded resources,
// makes the GUI framework (no command-line options reach it) and hands over to the application
// object, which runs the game-folder dialog; there is no message loop of its own, and the
// process ends when the dialog has ended.
#include <QApplication>

#include "EmbeddedResources.h"
#include "TesselApp.h"
#include "platform/WinProcess.h"

int main(int argc, char** argv) {
  // A file-size limit below the payload fails the write that meets it, with the failure's line
  // and box, instead of ending the patcher silently. Set while this is the only thread.
  platform::IgnoreFileSizeLimitSignal();
  registerEmbeddedResources();

  // The program reads no command line: the framework gets the program's name only.
  int frameworkArgc = 1;
  char programName[] = "tessel";
  char* frameworkArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
  QApplication framework(frameworkArgc, frameworkArgv);

  CTesselApp* app = AfxGetApp();
  app->InitInstance();  // always FALSE: nothing runs after the dialog
  return app->ExitInstance();
}
