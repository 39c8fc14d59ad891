// UpdateView: what the update worker and the version-step walk ask of the update dialog: the
// window the engine reports to, the game folder, the payload table, list lines, the two buttons
// and a message box. CDlgUpdate implements it; the worker and the walk know nothing else of it.
//
// Threading: called on the update worker thread. The implementation reaches its controls only
// by messages sent to its platform windows, which the UI thread handles while the worker waits;
// the game folder and the table are written before the worker starts or by the worker itself.
#pragma once

#include <string>
#include <vector>

#include "InfoRecord.h"
#include "platform/Win32.h"

class UpdateView {
 public:
  // The handle the engine reports to.
  virtual HWND GetSafeHwnd() const = 0;
  // The game folder (UTF-8).
  virtual const std::string& gamePath() const = 0;
  // The payload table: filled by LoadInfoTable, read by the walk.
  virtual std::vector<InfoRecord>& infoTable() = 0;

  // Adds a list line (LB_ADDSTRING, then LB_SETTOPINDEX with its index).
  virtual void AddListLine(const std::string& text) = 0;
  // Enables or disables the confirm button, then the close button.
  virtual void EnableButtons(bool enable) = 0;
  // Shows a message box owned by the dialog and returns when it is closed.
  virtual void ShowMessageBox(const std::string& text) = 0;

 protected:
  ~UpdateView() = default;
};
