// Window handles owned by threads, and sent and posted window messages.
#pragma once

#include "platform/WinTypes.h"

// Calls the window's procedure on its owner thread and returns its result; from another
// thread it blocks until the owner has handled the message. 0 for a null or dead window.
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's owner thread. FALSE when the window is null or gone.
BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
