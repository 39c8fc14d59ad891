// The dialogs' default keys.
#include "DialogKeys.h"

#include <QKeyEvent>

bool runDialogKey(QKeyEvent& event, const std::function<void()>& ok,
                  const std::function<void()>& cancel) {
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  const int key = event.key();
  // Ctrl+Return or Shift+Esc count as not plain and return false; keypad Enter is plain despite
  // its modifier.
  const bool plain =
      modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && key == Qt::Key_Enter);
  if (!plain) return false;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    event.accept();
    ok();
    return true;
  }
  if (key == Qt::Key_Escape) {
    event.accept();
    cancel();
    return true;
  }
  // Any other plain key is left to the caller's own handling.
  return false;
}
