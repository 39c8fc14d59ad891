// The default keys of the program's dialogs, as a dialog manager gives them: Enter (the main
// keyboard's or the keypad's) runs the dialog's OK, Esc its cancel, wherever the focus is in the
// dialog. Threading: UI thread.
#pragma once

#include <functional>

class QKeyEvent;

// For Return or Enter without modifiers (the keypad's Enter carries the keypad modifier): accepts
// the event, runs `ok` and returns true; for Esc without modifiers the same with `cancel`. Any
// other key: false, the event untouched.
bool runDialogKey(QKeyEvent& event, const std::function<void()>& ok,
                  const std::function<void()>& cancel);
