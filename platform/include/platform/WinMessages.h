// Window handles owned by threads, and sent and posted window messages.
// Threading: a window belongs to the thread that created it; its procedure runs only on that
// thread. SendMessageA and PostMessageA may be called from any thread. A thread handles the
// messages sent to its windows from other threads whenever it waits for messages (GetMessageA,
// PeekMessageA, PumpPendingMessages, or while it waits inside its own SendMessageA), always
// before its posted messages. When a thread ends, its windows are destroyed with it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/WinTypes.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400
#define WM_APP 0x8000

// PeekMessageA: leave the message in the queue, or take it out.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A message taken from a thread's queue. time: milliseconds of a monotonic clock at posting.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};
using LPMSG = MSG*;

// Creates a message-only window owned by the calling thread, with proc as its window procedure
// (a WNDPROC converts). Never fails; the handle is never reused for another window.
HWND CreateMessageWindow(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> proc);

// Destroys a window of the calling thread: pending messages for it are dropped, senders still
// waiting on it get 0, later sends return 0 and posts fail. FALSE with ERROR_INVALID_WINDOW_HANDLE
// for a null or dead window, ERROR_ACCESS_DENIED when another thread owns it (as on Windows).
BOOL DestroyWindow(HWND hWnd);

// TRUE while hWnd is a live window.
BOOL IsWindow(HWND hWnd);

// The default window procedure: handles nothing and returns 0.
LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure on its owner thread and returns its result; from another
// thread it blocks until the owner has handled the message, handling meanwhile the messages
// sent to the caller's own windows (so two threads sending to each other do not deadlock).
// 0 without calling anything for a null or dead window, and 0 when the window is destroyed
// (or its thread ends) while the caller waits.
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's owner thread. FALSE (ERROR_INVALID_WINDOW_HANDLE) when
// the window is null or gone. Posted messages of one thread are handled in posting order.
BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles the pending sent messages, then waits for a posted message of the calling thread
// that matches the filter (hWnd null: any window; min = max = 0: any number) and takes it out.
// Returns 0 for WM_QUIT (after PostQuitMessage, once no matching posted message is left),
// -1 with ERROR_INVALID_WINDOW_HANDLE when hWnd is neither null nor a window, else TRUE.
BOOL GetMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax);

// As GetMessageA without waiting: handles pending sent messages, then returns TRUE and fills
// msg when a matching posted message (or WM_QUIT) is there, else FALSE. PM_REMOVE takes the
// message out of the queue; PM_NOREMOVE leaves it.
BOOL PeekMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);

// Does nothing here (there is no keyboard input to translate); returns FALSE.
BOOL TranslateMessage(const MSG* msg);

// Calls the procedure of msg->hwnd and returns its result; 0 when the window is null, dead or
// owned by another thread.
LRESULT DispatchMessageA(const MSG* msg);

// Asks the calling thread's message loop to end: its GetMessageA returns 0 with WM_QUIT
// (wParam = exitCode) once the posted messages before it are handled.
void PostQuitMessage(int exitCode);

// The window that has the user's input focus. There is no such notion here: always null.
HWND GetForegroundWindow();

// The id of the thread that owns the window, and in *processId (when not null) the process id.
// 0 and *processId = 0 for a null or dead window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD processId);

namespace platform {

using ::CreateMessageWindow;

// PostMessageA for a message whose lParam owns memory (a text copied for the receiver, say):
// when the message is dropped without being taken from the queue (its window destroyed, its
// thread ended), release(lParam) is called once, on the thread that drops it, outside the
// layer's locks. A message taken by GetMessageA or PeekMessageA(PM_REMOVE) belongs to the
// receiver. FALSE, release not called, when the window is null or gone: the caller still owns
// lParam.
BOOL PostMessageOwning(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM));

// Sets the calling thread's wake-up hook (an empty function removes it). The hook is called on
// the thread that sends or posts, after a message for the calling thread's windows has been
// queued, so that a foreign event loop (e.g. Qt's) that owns windows can schedule a call to
// PumpPendingMessages on its own thread. It must not block, nor send messages. A sender that
// fetched the hook just before it was replaced may still call the old one once, so whatever it
// captures must outlive the replacement (or tolerate being called late).
void SetThreadMessageWakeup(std::function<void()> wakeup);

// Handles, without waiting, the messages pending for the calling thread: the sent ones first,
// then those posted before the call (a sent message that arrives meanwhile is handled before
// the next posted one). Safe to call again from inside a window procedure (a nested modal
// loop): each message is handled once, in order. WM_QUIT stays queued. Returns the number of
// messages handled.
std::size_t PumpPendingMessages();

}  // namespace platform
