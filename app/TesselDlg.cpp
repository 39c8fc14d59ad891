// CTesselDlg: the game-folder dialog.
#include "TesselDlg.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "BitmapResources.h"
#include "CxSkinButton.h"
#include "DialogKeys.h"
#include "DlgUpdate.h"
#include "SkinPixels.h"
#include "UsageReport.h"

namespace {

constexpr UINT kBackgroundBitmapId = 215;
constexpr UINT kIconId = 128;
constexpr WORD kTitleResourceId = 187;
constexpr const char* kTitleResourceType = "msg";
// The title text ends where this marker begins.
constexpr const char* kTitleEndMarker = ":e";
constexpr const char* kMissingTitleFormat = "补丁包受损，重新下载补丁包 ErrorCode = %d";
constexpr const char* kLabelText = "请选择游戏安装路径";
constexpr const char* kDefaultGameFolder = "D:\\Harrowdeep";
constexpr const char* kGameInfoFile = "GameInfo.ini";
constexpr const char* kBrowseTitle = "选择一个游戏根目录";
constexpr const char* kAboutMenuText = "关于 Tessel(&A)...";
constexpr const wchar_t* kReportVersion = L"0.00.0001";
constexpr int kTextHeight = 14;

CTesselDlg::FolderPicker& folderPickerOverride() {
  static CTesselDlg::FolderPicker picker;
  return picker;
}

QString pickFolder(QWidget* owner, const QString& title) {
  if (folderPickerOverride()) return folderPickerOverride()(owner, title);
  const QString folder =
      QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
  return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

// Arial whose character cell (ascent + descent) is `height` pixels, as a Windows font of that
// positive height; weight normal.
QFont arialOfCellHeight(int height) {
  QFont font(QStringLiteral("Arial"));
  font.setWeight(QFont::Normal);
  int pixels = height;
  font.setPixelSize(pixels);
  while (pixels > 1 && QFontMetrics(font).height() > height) font.setPixelSize(--pixels);
  return font;
}

// The current folder, however long it is.
std::string currentDirectory() {
  std::vector<char> buffer(MAX_PATH, '\0');
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length >= buffer.size()) {
    buffer.assign(length + 1, '\0');
    length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length >= buffer.size()) return std::string();
  }
  return std::string(buffer.data(), length);
}

}  // namespace

CTesselDlg::CTesselDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      m_listInfo(new QListWidget(this)),
      m_btnBrowse(new CxSkinButton(this)),
      m_btnStart(new CxSkinButton(this)),
      m_btnCancel(new CxSkinButton(this)),
      m_btnDone(new CxSkinButton(this)),
      m_btnSpare(new CxSkinButton(this)),
      m_btnClose(new CxSkinButton(this)),
      m_progress(new QProgressBar(this)),
      m_staticPath(new QLabel(QStringLiteral("Static"), this)),
      m_staticLabel(new QLabel(this)),
      m_staticTitle(new QLabel(this)) {
  m_hIcon = loadIconImage(kIconId);
  m_bmpBack = loadBitmapImage(kBackgroundBitmapId);

  m_controls = {{IDC_LIST_INFO, m_listInfo},      {IDC_BTN_BROWSE, m_btnBrowse},
                {IDC_BTN_CANCEL, m_btnCancel},    {IDC_BTN_START, m_btnStart},
                {IDC_BTN_DONE, m_btnDone},        {IDC_PROGRESS, m_progress},
                {IDC_STATIC_PATH, m_staticPath},  {IDC_BTN_SPARE, m_btnSpare},
                {IDC_BTN_CLOSE, m_btnClose},      {IDC_STATIC_LABEL, m_staticLabel},
                {IDC_STATIC_TITLE, m_staticTitle}};
  for (const auto& [id, control] : m_controls) control->setObjectName(QString::number(id));

  m_listInfo->hide();
  m_btnDone->setText(QStringLiteral("完成"));
  m_progress->setTextVisible(false);

  // The three texts: white, on no background of their own, in Arial of cell height 14, from
  // the top-left corner of their rectangle.
  const QFont textFont = arialOfCellHeight(kTextHeight);
  for (QLabel* label : {m_staticPath, m_staticLabel, m_staticTitle}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setFont(textFont);
    label->setAutoFillBackground(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    // As a plain static text: the mouse goes to what lies below it. The path and the title
    // overlap the browse and close buttons, which take the clicks there; elsewhere a press
    // drags the window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  connect(m_btnStart, &QPushButton::clicked, this, &CTesselDlg::OnBnClickedStart);
  connect(m_btnBrowse, &QPushButton::clicked, this, &CTesselDlg::OnBnClickedBrowse);
  connect(m_btnCancel, &QPushButton::clicked, this, &CTesselDlg::OnBnClickedCancel);
  connect(m_btnDone, &QPushButton::clicked, this, &CTesselDlg::OnBnClickedDone);
  connect(m_btnClose, &QPushButton::clicked, this, &CTesselDlg::OnBnClickedCancel);
}

CTesselDlg::~CTesselDlg() = default;

void CTesselDlg::SetFolderPickerForTesting(FolderPicker picker) {
  folderPickerOverride() = std::move(picker);
}

QWidget* CTesselDlg::GetDlgItem(int id) const {
  const auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

int CTesselDlg::DoModal() {
  m_bEnded = false;
  m_nModalResult = IDCANCEL;
  OnInitDialog();
  if (!m_bEnded) {
    show();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
  }
  hide();
  return m_nModalResult;
}

void CTesselDlg::EndDialog(int result) {
  if (m_bEnded) return;
  m_bEnded = true;
  m_nModalResult = result;
  hide();
  if (m_loop != nullptr) m_loop->exit(result);
}

void CTesselDlg::OnOK() { EndDialog(IDOK); }

void CTesselDlg::OnCancel() { EndDialog(IDCANCEL); }

// Esc and Enter reach the dialog through these.
void CTesselDlg::accept() { OnOK(); }

void CTesselDlg::reject() { OnCancel(); }

BOOL CTesselDlg::OnInitDialog() {
  // Made here, sent by the report sender: the window does not wait for the network.
  ReportStatus(kReportVersion, REPORT_EVENT_START);

  m_sysMenu.clear();
  m_sysMenu.addSeparator();
  QAction* about = m_sysMenu.addAction(QString::fromUtf8(kAboutMenuText));
  connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });

  if (!m_hIcon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(m_hIcon)));

  MakeWindowRegion(m_bmpBack);

  m_btnSpare->hide();

  m_btnClose->SetSkin(228, 228, 226, 228, 227);
  m_btnBrowse->SetSkin(218, 218, 220, 220, 219);
  m_btnStart->SetSkin(232, 232, 230, 230, 231);
  m_btnCancel->SetSkin(224, 224, 222, 224, 223);

  LoadTitleFromMsg();
  m_staticTitle->setText(m_strTitle);
  LayoutMainControls();
  InitDefaultPath();
  return TRUE;
}

void CTesselDlg::MakeWindowRegion(const QImage& bitmap) {
  if (bitmap.isNull()) return;  // no picture: the window keeps its size and has no shape
  setFixedSize(bitmap.size());
  move(0, 0);
  const QRegion region = skin::nonWhiteRegion(bitmap);
  // Qt reads an empty mask as "no mask": an all-white picture leaves nothing of the window.
  setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

int CTesselDlg::LoadTitleFromMsg() {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kTitleResourceId), kTitleResourceType);
  if (resource == nullptr) {
    char line[128];
    std::snprintf(line, sizeof line, kMissingTitleFormat, static_cast<int>(GetLastError()));
    m_listInfo->addItem(QString::fromUtf8(line));
    m_strTitle.clear();
    return 0;
  }
  // One zero-terminated text, never read past the resource's end.
  std::string text;
  if (const auto* data = static_cast<const char*>(LoadResource(nullptr, resource))) {
    text.assign(data, strnlen(data, SizeofResource(nullptr, resource)));
  }
  const std::size_t end = text.find(kTitleEndMarker);
  m_strTitle = end == std::string::npos ? QString() : QString::fromUtf8(text.data(), end);
  return 1;
}

void CTesselDlg::LayoutMainControls() {
  m_staticLabel->setText(QString::fromUtf8(kLabelText));
  m_staticTitle->setGeometry(40, 8, 460, 20);
  m_staticLabel->setGeometry(41, 107, 400, 20);
  m_btnClose->setGeometry(423, 0, 33, 33);
  m_staticPath->setGeometry(41, 142, 360, 20);
  m_btnBrowse->setGeometry(350, 138, 80, 28);
  m_btnStart->setGeometry(70, 190, 112, 29);
  m_btnCancel->setGeometry(255, 190, 112, 29);
  for (QWidget* shown : {static_cast<QWidget*>(m_staticPath), static_cast<QWidget*>(m_btnBrowse),
                         static_cast<QWidget*>(m_btnStart), static_cast<QWidget*>(m_btnCancel)}) {
    shown->show();
  }
  m_listInfo->hide();
  m_btnDone->hide();
  m_progress->hide();
}

int CTesselDlg::InitDefaultPath() {
  if (PathFileExistsA(kGameInfoFile)) {
    m_staticPath->setText(QString::fromUtf8(currentDirectory()));
  } else {
    m_staticPath->setText(QString::fromUtf8(kDefaultGameFolder));
  }
  return 1;
}

void CTesselDlg::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, m_bmpBack);
}

// The whole background acts as a caption: a left press on it (not on a button) moves the window.
void CTesselDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  event->accept();
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  // The window system cannot move it: follow the mouse ourselves.
  m_bDragging = true;
  m_dragOffset = event->globalPosition().toPoint() - pos();
}

void CTesselDlg::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bDragging) {
    QDialog::mouseMoveEvent(event);
    return;
  }
  move(event->globalPosition().toPoint() - m_dragOffset);
  event->accept();
}

void CTesselDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_bDragging) {
    m_bDragging = false;
    event->accept();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

// A right click on the background opens what the system menu holds.
void CTesselDlg::contextMenuEvent(QContextMenuEvent* event) {
  m_sysMenu.exec(event->globalPos());
  event->accept();
}

void CTesselDlg::keyPressEvent(QKeyEvent* event) {
  const auto ok = [this] { OnOK(); };
  const auto cancel = [this] { OnCancel(); };
  if (!runDialogKey(*event, ok, cancel)) QDialog::keyPressEvent(event);
}

void CTesselDlg::closeEvent(QCloseEvent* event) {
  OnCancel();
  event->accept();
}

void CTesselDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  activateWindow();
}

void CTesselDlg::OnSysCommand(UINT nID) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
  }
}

void CTesselDlg::OnBnClickedBrowse() {
  const QString folder = pickFolder(this, QString::fromUtf8(kBrowseTitle));
  if (folder.isEmpty()) return;
  m_staticPath->setText(folder);
  update();  // the transparent text is drawn anew over the background
}

void CTesselDlg::OnBnClickedStart() {
  const QString folder = m_staticPath->text();
  // Made without a parent of its own, the update dialog belongs to the main window, this one:
  // it opens where this dialog stands and its end closes this dialog (as a cancel).
  CDlgUpdate dlg(folder.toStdString(), m_strTitle.toStdString(), this);
  hide();
  dlg.DoModal();
}

void CTesselDlg::OnBnClickedCancel() { OnCancel(); }

void CTesselDlg::OnBnClickedDone() { OnOK(); }
