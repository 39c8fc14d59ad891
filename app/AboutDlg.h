// CAboutDlg: the about box ("关于 Tessel"): the program icon, its name and version, and an OK
// button. Opened modally from the game-folder dialog's system menu item. Threading: UI thread.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  enum { IDD = 100 };

  explicit CAboutDlg(QWidget* parent = nullptr);

  // Runs the box until it is closed; IDOK (1) or IDCANCEL (2).
  int DoModal();
};
