// MessageBridge: a platform window (a handle that SendMessageA and PostMessageA address) owned
// by the Qt UI thread, whose procedure runs inside that thread's Qt event loop. Other threads
// (the update worker, the engine) talk to the dialogs through such handles exactly as to a
// window: a send blocks until the UI thread has run the procedure, a post is handled later.
//
// While at least one bridge lives on a thread, that thread's wake-up hook schedules
// platform::PumpPendingMessages through the Qt event loop, also inside nested loops (modal
// dialogs and message boxes). Threading: construct and destroy on the UI thread; the handle may
// be used from any thread.
#pragma once

#include <functional>

#include "platform/Win32.h"

class MessageBridge {
 public:
  using Procedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  // Creates the window on the calling thread (it needs a running QCoreApplication).
  explicit MessageBridge(Procedure procedure);
  // Destroys the window: senders still waiting get 0, later sends return 0 and posts fail.
  ~MessageBridge();
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

  HWND hwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

// Messages of the control windows that the bridges of a dialog give its controls.
// WM_ENABLE (wParam TRUE/FALSE) enables or disables the control, as EnableWindow does.
#ifndef WM_ENABLE
#define WM_ENABLE 0x000A
#endif
// List box: LB_ADDSTRING (0, text) appends a line and returns its index; LB_SETTOPINDEX (index,
// 0) scrolls that line to the top, as far as the list can scroll.
#ifndef LB_ADDSTRING
#define LB_ADDSTRING 0x0180
#endif
#ifndef LB_SETTOPINDEX
#define LB_SETTOPINDEX 0x0197
#endif

// Enables or disables the control behind hWnd by a sent WM_ENABLE: from another thread it
// returns once the UI thread has changed the control. Nothing for a null or dead handle.
void EnableControl(HWND hWnd, BOOL enable);
