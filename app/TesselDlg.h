// CTesselDlg: the game-folder dialog, the program's first window. A borderless window in the
// shape of its background picture (bitmap 215) at the screen's top-left corner, with the title
// from the payload's title text, a label, the chosen game folder and four skinned buttons
// (browse, start, cancel, close). It sends the start report as it opens; its start button hides
// it and runs the update dialog, whose end ends this dialog too. Dragged by any background
// point (the texts let the mouse through to what lies below them: the background or a button);
// the about box is offered in its context menu (it has no system menu on desktops that give
// frameless windows none). Threading: UI thread only.
#pragma once

#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <functional>
#include <map>

#include "platform/Win32.h"

class CxSkinButton;
class QEventLoop;
class QLabel;
class QListWidget;
class QProgressBar;

// Control ids of the dialog.
enum : int {
  IDC_BTN_BROWSE = 1000,
  IDC_LIST_INFO = 1002,
  IDC_BTN_START = 1003,
  IDC_BTN_CANCEL = 1004,
  IDC_BTN_DONE = 1005,
  IDC_PROGRESS = 1006,
  IDC_STATIC_PATH = 1007,
  IDC_BTN_SPARE = 1008,
  IDC_BTN_CLOSE = 1009,
  IDC_STATIC_LABEL = 1010,
  IDC_STATIC_TITLE = 1011,
};

// Dialog results.
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

// The system command of the about box.
constexpr UINT IDM_ABOUTBOX = 0x0010;

class CTesselDlg : public QDialog {
  Q_OBJECT

 public:
  enum { IDD = 102 };

  // Folder picker: (owner, title) => the chosen folder, or an empty text for none.
  using FolderPicker = std::function<QString(QWidget* owner, const QString& title)>;

  explicit CTesselDlg(QWidget* parent = nullptr);
  ~CTesselDlg() override;

  // Initialises and shows the dialog and returns once it has ended: IDOK (the done button or
  // Enter) or IDCANCEL (cancel, close, Esc, a close request or the end of the update dialog).
  int DoModal();

  // End the dialog as OK or cancel.
  void accept() override;
  void reject() override;

  // The control with that id, or null.
  QWidget* GetDlgItem(int id) const;
  // The title line's text: the payload's title text before its first ":e".
  const QString& title() const { return m_strTitle; }
  // The menu that stands for the system menu: a separator and the about item.
  QMenu* systemMenu() { return &m_sysMenu; }

  // Replaces the folder picker of the browse button (tests); an empty function restores it.
  static void SetFolderPickerForTesting(FolderPicker picker);

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void OnSysCommand(UINT nID);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Enter runs OnOK and Esc OnCancel, wherever the focus is.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void OnBnClickedStart();
  void OnBnClickedBrowse();
  void OnBnClickedCancel();
  void OnBnClickedDone();

 private:
  void EndDialog(int result);
  // Shapes the window from the non-white pixels of `bitmap` and places it at the screen's
  // top-left corner with the bitmap's size.
  void MakeWindowRegion(const QImage& bitmap);
  // 1 with the title set; 0 (and a list line with the error code) when the title resource is
  // missing.
  int LoadTitleFromMsg();
  void LayoutMainControls();
  // The current folder when it holds GameInfo.ini, else the built-in folder. Always 1.
  int InitDefaultPath();

  QImage m_hIcon;
  QImage m_bmpBack;
  QListWidget* m_listInfo;
  CxSkinButton* m_btnBrowse;
  CxSkinButton* m_btnStart;
  CxSkinButton* m_btnCancel;
  CxSkinButton* m_btnDone;
  CxSkinButton* m_btnSpare;
  CxSkinButton* m_btnClose;
  QProgressBar* m_progress;
  QLabel* m_staticPath;
  QLabel* m_staticLabel;
  QLabel* m_staticTitle;
  QString m_strTitle;
  QMenu m_sysMenu;
  std::map<int, QWidget*> m_controls;

  QEventLoop* m_loop = nullptr;
  int m_nModalResult = IDCANCEL;
  bool m_bEnded = false;
  // Drag by the background where the window system cannot move the window itself.
  bool m_bDragging = false;
  QPoint m_dragOffset;
};
