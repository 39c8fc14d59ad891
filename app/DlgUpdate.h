// CDlgUpdate: the skinned update dialog. When it is first shown it shapes itself from its
// background, lays out its controls and starts one worker thread (UpdateWorkerThread,
// UpdateWorker.cpp), which reads the installed version and runs the version-step walk
// (ApplyUpdate, PayloadWalk.cpp); both see the dialog as an UpdateView. The engine of each step
// reports to the dialog's platform window (and the walk sends the engine's result for a step that
// a begun commit finished), and the dialog turns those messages into list lines, progress
// positions, result boxes and usage reports. Boxes and labels show their texts as plain text.
//
// Threading: the dialog and its controls belong to the UI thread. The worker touches them only
// by messages sent to the platform windows of the dialog and its controls, which the UI thread
// handles while the worker waits. The dialog refuses to close while the worker runs, so the
// worker never outlives what it uses.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InfoRecord.h"
#include "UpdateView.h"
#include "platform/Win32.h"

class QLabel;
class QListWidget;
class CProgressCtrlST;
class CxSkinButton;
class MessageBridge;

class CDlgUpdate : public QDialog, public UpdateView {
  Q_OBJECT

 public:
  // `gamePath` and `title` are UTF-8 (the narrow text of the platform layer). `owner` is the
  // window that ran this dialog: it opens over the owner's top-left corner and the owner is
  // closed when this dialog ends.
  CDlgUpdate(const std::string& gamePath, const std::string& title, QWidget* owner = nullptr);
  ~CDlgUpdate() override;

  // Runs the dialog modally; QDialog::Accepted or Rejected (nobody needs it).
  int DoModal() { return exec(); }

  // Adds a list line (LB_ADDSTRING, then LB_SETTOPINDEX with its index); from any thread.
  void AddListLine(const std::string& text) override;
  // Enables or disables m_btnOk, then m_btnClose; from any thread.
  void EnableButtons(bool enable) override;
  // Shows a message box owned by the dialog and returns when it is closed; from any thread.
  void ShowMessageBox(const std::string& text) override;

  // The handle the engine reports to.
  HWND GetSafeHwnd() const override { return m_hWnd; }
  const std::string& gamePath() const override { return m_strGamePath; }
  std::vector<InfoRecord>& infoTable() override { return m_vecInfo; }
  bool isWorkerRunning() const { return m_bWorkerRunning.load(); }

  // Replaces the message boxes of every update dialog (UI thread): the hook gets the owner and
  // the text and returns when the box would be closed. An empty hook restores the real box.
  using MessageBoxHook = std::function<void(QWidget* owner, const QString& text)>;
  static void SetMessageBoxHook(MessageBoxHook hook);

  // Controls, for the owner and for tests.
  QListWidget* listInfo() const { return m_listInfo; }
  CProgressCtrlST* progress() const { return m_progress; }
  CxSkinButton* okButton() const { return m_btnOk; }
  CxSkinButton* closeButton() const { return m_btnClose; }
  QLabel* titleLabel() const { return m_staticTitle; }

  // Written before the worker starts (constructor) or by the worker itself; read by the walk.
  std::string m_strGamePath;
  std::string m_strTitle;
  std::vector<InfoRecord> m_vecInfo;

 public slots:
  // Refused while the worker runs; a request made once the worker has enabled the buttons again
  // is carried out when it returns. Ending the dialog closes its owner.
  void done(int result) override;

 protected:
  void setVisible(bool visible) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter runs OnOK and Esc OnCancel, wherever the focus is (both refused while the worker runs).
  void keyPressEvent(QKeyEvent* event) override;

  // End the dialog as OK or cancel (done: refused while the worker runs).
  virtual void OnOK();
  virtual void OnCancel();

 private:
  // Shape, position, skins, layout, progress bitmap, worker start (first show only).
  void OnInitDialog();
  // The dialog's window procedure: the engine's messages, then the default procedure.
  LRESULT OnWndMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnListMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnBnClickedCancel();
  void OnWorkerDone();
  // Redraws the background under a control after its content changed.
  void RepaintArea(QWidget* control);
  void RunMessageBox(const QString& text);
  void CloseOwner();

  QListWidget* m_listInfo = nullptr;
  CProgressCtrlST* m_progress = nullptr;
  CxSkinButton* m_btnOk = nullptr;
  CxSkinButton* m_btnClose = nullptr;
  QImage m_bmpBack;
  QLabel* m_staticTitle = nullptr;

  QPointer<QWidget> m_pOwner;
  // The bridges are the UI thread's: the destructor may drop them while the worker runs.
  std::unique_ptr<MessageBridge> m_wnd;       // the dialog's own window
  std::unique_ptr<MessageBridge> m_wndList;   // m_listInfo
  std::unique_ptr<MessageBridge> m_wndOk;     // m_btnOk
  std::unique_ptr<MessageBridge> m_wndClose;  // m_btnClose
  // Their handles, set once in the constructor, are what other threads use: a handle of a
  // window that is gone only makes the send fail.
  HWND m_hWnd = nullptr;
  HWND m_hWndList = nullptr;
  HWND m_hWndOk = nullptr;
  HWND m_hWndClose = nullptr;

  bool m_bInitDone = false;
  std::thread m_worker;
  std::atomic<bool> m_bWorkerRunning{false};
  int m_nPendingResult = -1;  // a close request waiting for the worker's return
  QPoint m_dragOffset;
  bool m_bDragging = false;
};
