// The application object and its InitInstance.
#include "TesselApp.h"

#include <QApplication>

#include "FrameworkTranslation.h"
#include "TesselDlg.h"

// Built before the other globals of the program (the libcurl set-up and the log holders), so
// that it is destroyed after them, last of the program's own globals.
CTesselApp theApp __attribute__((init_priority(1000)));

CTesselApp* AfxGetApp() { return &theApp; }

QWidget* AfxGetMainWnd() { return theApp.m_pMainWnd; }

const char* AfxGetAppName() { return theApp.m_pszAppName; }

CTesselApp::CTesselApp() = default;

CTesselApp::~CTesselApp() = default;

BOOL CTesselApp::InitInstance() {
  // The dialogs are ended by their own buttons; the application keeps no loop that the last
  // closed window should end.
  QApplication::setQuitOnLastWindowClosed(false);
  // The framework names the program after the application, not after its file.
  QApplication::setApplicationName(QString::fromUtf8(m_pszAppName));
  // The framework's own texts (message box buttons, the folder picker) in Chinese.
  const FrameworkTranslation frameworkTexts;

  CTesselDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CTesselApp::ExitInstance() { return 0; }
