// CDlgUpdate: the update dialog, its window procedure and the start of its worker thread.
#include "DlgUpdate.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstdio>

#include "BitmapResources.h"
#include "CxSkinButton.h"
#include "DialogKeys.h"
#include "MessageBridge.h"
#include "PatchNotify.h"
#include "ProgressCtrlST.h"
#include "SkinPixels.h"
#include "TesselApp.h"
#include "UpdateWorker.h"
#include "UsageReport.h"

namespace {

// Bitmaps of the dialog.
constexpr UINT kBackgroundBitmap = 216;
constexpr UINT kProgressBitmap = 237;

// Private messages of the dialog's window, sent or posted by the worker.
constexpr UINT kMsgMessageBox = WM_APP + 0x10;  // sent: (0, const char* text)
constexpr UINT kMsgWorkerDone = WM_APP + 0x11;  // posted: the worker has returned

// The size of the background when it cannot be loaded.
constexpr QSize kFallbackSize(457, 248);

struct ResultText {
  const char* line;
  const char* box;
};
// By PatchResult code 0 to 9.
constexpr ResultText kResultTexts[] = {
    {"更新成功..", "更新成功.."},
    {"更新失败,版本不匹配..", "更新失败,版本不匹配.."},
    {"更新失败，请检查版本路径设置..", "更新失败，请检查版本路径设置.."},
    {"更新失败,文件无法移动..", "更新失败,文件无法移动.."},
    {"更新失败,无法读取更新列表文件..", "更新失败,无法读取更新列表文件..."},
    {"更新失败,无法游戏列表文件..", "更新失败,无法游戏列表文件.."},
    {"更新失败,检查文件MD5码失败..", "更新失败,检查文件MD5码失败..."},
    {"更新失败,文件不匹配..", "更新失败,文件不匹配.."},
    {"更新失败,文件解压失败..", "更新失败,文件解压失败..."},
    {"更新失败,文件解析失败..", "更新失败,文件解析失败..."},
};

CDlgUpdate::MessageBoxHook& messageBoxHook() {
  static CDlgUpdate::MessageBoxHook hook;
  return hook;
}

// Arial of height 14, normal weight: the font of the list, the title and the progress bar. As a
// Windows font of that positive height, its character cell (ascent + descent) is 14 pixels.
QFont dialogFont() {
  constexpr int kCellHeight = 14;
  QFont font(QStringLiteral("Arial"));
  font.setWeight(QFont::Normal);
  int pixels = kCellHeight;
  font.setPixelSize(pixels);
  while (pixels > 1 && QFontMetrics(font).height() > kCellHeight) font.setPixelSize(--pixels);
  return font;
}

// List lines are drawn plainly: no selection, focus or hover band (the list has no selection),
// and a line longer than the list is cut at its edge, without an ellipsis.
class PlainItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    plain.textElideMode = Qt::ElideNone;
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

}  // namespace

CDlgUpdate::CDlgUpdate(const std::string& gamePath, const std::string& title, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_strGamePath(gamePath),
      m_strTitle(title),
      m_pOwner(owner) {
  m_bmpBack = loadBitmapImage(kBackgroundBitmap);

  m_listInfo = new QListWidget(this);
  m_progress = new CProgressCtrlST(this, /*border=*/true);
  m_btnOk = new CxSkinButton(this);
  m_btnClose = new CxSkinButton(this);
  m_staticTitle = new QLabel(this);

  const QFont font = dialogFont();
  // The list: white text straight on the background, a thin border, no selection.
  m_listInfo->setFont(font);
  m_listInfo->setSelectionMode(QAbstractItemView::NoSelection);
  m_listInfo->setFocusPolicy(Qt::NoFocus);
  m_listInfo->setItemDelegate(new PlainItemDelegate(m_listInfo));
  // A thin black border, as a bordered list box draws it.
  m_listInfo->setFrameShape(QFrame::Box);
  m_listInfo->setFrameShadow(QFrame::Plain);
  m_listInfo->setLineWidth(1);
  // A vertical scroll bar when the lines overflow; long lines are cut, not scrolled sideways.
  m_listInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_listInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_listInfo->setAutoFillBackground(false);
  m_listInfo->viewport()->setAutoFillBackground(false);
  QPalette listPalette = m_listInfo->palette();
  listPalette.setColor(QPalette::Base, Qt::transparent);
  listPalette.setColor(QPalette::Window, Qt::transparent);
  listPalette.setColor(QPalette::Text, Qt::white);
  listPalette.setColor(QPalette::WindowText, Qt::black);
  m_listInfo->setPalette(listPalette);

  // The title: white text over the background. It lets the mouse through, so the close button
  // that it overlaps takes the clicks there.
  m_staticTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_staticTitle->setFont(font);
  m_staticTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_staticTitle->setTextFormat(Qt::PlainText);
  QPalette titlePalette = m_staticTitle->palette();
  titlePalette.setColor(QPalette::WindowText, Qt::white);
  m_staticTitle->setPalette(titlePalette);

  // The progress bar's text colour (it draws no text of its own today).
  m_progress->setFont(font);
  QPalette progressPalette = m_progress->palette();
  progressPalette.setColor(QPalette::WindowText, QColor(0x15, 0x60, 0xC6));
  m_progress->setPalette(progressPalette);

  connect(m_btnOk, &QPushButton::clicked, this, &CDlgUpdate::OnBnClickedCancel);
  connect(m_btnClose, &QPushButton::clicked, this, &CDlgUpdate::OnBnClickedCancel);

  // The platform windows that the worker and the engine address.
  m_wnd = std::make_unique<MessageBridge>(
      [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnWndMsg(h, m, w, l); });
  m_wndList = std::make_unique<MessageBridge>(
      [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnListMsg(h, m, w, l); });
  auto enabler = [](QWidget* control) {
    return [control](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_ENABLE) control->setEnabled(w != 0);
      return DefWindowProcA(h, m, w, l);
    };
  };
  m_wndOk = std::make_unique<MessageBridge>(enabler(m_btnOk));
  m_wndClose = std::make_unique<MessageBridge>(enabler(m_btnClose));
  m_hWnd = m_wnd->hwnd();
  m_hWndList = m_wndList->hwnd();
  m_hWndOk = m_wndOk->hwnd();
  m_hWndClose = m_wndClose->hwnd();

  const QSize size = m_bmpBack.isNull() ? kFallbackSize : m_bmpBack.size();
  setFixedSize(size);
}

CDlgUpdate::~CDlgUpdate() {
  m_nPendingResult = -1;
  // Normally the worker has returned (the dialog refuses to close before). If the dialog goes
  // anyway, its windows go first, so that a worker waiting in a send is released and runs to
  // its end without the dialog instead of waiting for this thread forever.
  if (m_bWorkerRunning.load()) {
    m_wndClose.reset();
    m_wndOk.reset();
    m_wndList.reset();
    m_wnd.reset();
  }
  if (m_worker.joinable()) m_worker.join();
  // Engine events still queued are reported and their texts released.
  if (m_wnd) platform::PumpPendingMessages();
}

void CDlgUpdate::SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook() = std::move(hook); }

void CDlgUpdate::setVisible(bool visible) {
  if (visible && !m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void CDlgUpdate::OnInitDialog() {
  // Shape from the background's non-white pixels, over the owner's top-left corner.
  QPoint origin(0, 0);
  if (m_pOwner) origin = m_pOwner->frameGeometry().topLeft();
  move(origin);
  if (!m_bmpBack.isNull()) setMask(skin::nonWhiteRegion(m_bmpBack));

  m_btnOk->SetSkin(235, 235, 236, 236, 234);
  m_btnClose->SetSkin(228, 228, 226, 228, 227);

  m_btnClose->setGeometry(423, 0, 33, 33);
  m_staticTitle->setGeometry(40, 8, 460, 20);
  m_staticTitle->setText(QString::fromStdString(m_strTitle));
  m_btnOk->setGeometry(255, 190, 112, 29);
  m_listInfo->setGeometry(36, 55, 379, 78);
  m_progress->setGeometry(32, 144, 387, 15);

  m_progress->m_nShapeBitmapId = kProgressBitmap;
  m_progress->SetBitmap(static_cast<HBITMAP>(LoadImageA(
      GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kProgressBitmap), IMAGE_BITMAP, 0, 0, 0)));

  m_bWorkerRunning.store(true);
  const HWND wnd = m_hWnd;
  m_worker = std::thread([this, wnd] {
    UpdateWorkerThread(this);
    // From here on the dialog may go at any moment: only the saved handle is used.
    m_bWorkerRunning.store(false);
    PostMessageA(wnd, kMsgWorkerDone, 0, 0);
  });
}

void CDlgUpdate::done(int result) {
  if (m_bWorkerRunning.load()) {
    // The worker still uses the dialog and the engine may be half-way through the game folder.
    // Once the buttons are enabled again the worker is only finishing: keep the request for
    // its return.
    if (m_btnOk->isEnabled() || m_btnClose->isEnabled()) m_nPendingResult = result;
    return;
  }
  m_nPendingResult = -1;
  QDialog::done(result);
  CloseOwner();
}

void CDlgUpdate::OnWorkerDone() {
  if (m_nPendingResult >= 0) done(m_nPendingResult);
}

void CDlgUpdate::CloseOwner() {
  if (!m_pOwner) return;
  // As a close request to a dialog: it ends as a cancel.
  if (auto* ownerDialog = qobject_cast<QDialog*>(m_pOwner.data())) {
    ownerDialog->reject();
  } else {
    m_pOwner->close();
  }
}

void CDlgUpdate::OnOK() { accept(); }

void CDlgUpdate::OnCancel() { reject(); }

void CDlgUpdate::OnBnClickedCancel() { OnCancel(); }

void CDlgUpdate::keyPressEvent(QKeyEvent* event) {
  const auto ok = [this] { OnOK(); };
  const auto cancel = [this] { OnCancel(); };
  if (!runDialogKey(*event, ok, cancel)) QDialog::keyPressEvent(event);
}

void CDlgUpdate::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!m_bmpBack.isNull()) painter.drawImage(0, 0, m_bmpBack);
}

// The whole background acts as a caption: it drags the window.
void CDlgUpdate::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_bDragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CDlgUpdate::mouseMoveEvent(QMouseEvent* event) {
  if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CDlgUpdate::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_bDragging = false;
  QDialog::mouseReleaseEvent(event);
}

void CDlgUpdate::RepaintArea(QWidget* control) { update(control->geometry()); }

void CDlgUpdate::AddListLine(const std::string& text) {
  const LRESULT index =
      SendMessageA(m_hWndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(m_hWndList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

void CDlgUpdate::EnableButtons(bool enable) {
  EnableControl(m_hWndOk, enable ? TRUE : FALSE);
  EnableControl(m_hWndClose, enable ? TRUE : FALSE);
}

void CDlgUpdate::ShowMessageBox(const std::string& text) {
  SendMessageA(m_hWnd, kMsgMessageBox, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CDlgUpdate::RunMessageBox(const QString& text) {
  if (const MessageBoxHook& hook = messageBoxHook()) {
    hook(this, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(AfxGetAppName()), text,
                  QMessageBox::Ok, this);
  // Texts carry names from outside (a process, a folder, a file): never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

LRESULT CDlgUpdate::OnListMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lParam);
      m_listInfo->addItem(QString::fromUtf8(text != nullptr ? text : ""));
      return m_listInfo->count() - 1;
    }
    case LB_SETTOPINDEX: {
      if (QListWidgetItem* item = m_listInfo->item(static_cast<int>(wParam))) {
        m_listInfo->scrollToItem(item, QAbstractItemView::PositionAtTop);
      }
      return 0;
    }
    default:
      return DefWindowProcA(hWnd, message, wParam, lParam);
  }
}

LRESULT CDlgUpdate::OnWndMsg(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UM_UPDATE_BEGIN:
      AddListLine("文件更新开始，请等待...");
      RepaintArea(m_listInfo);
      break;
    case UM_UPDATE_SCANNING:
      AddListLine("文件扫描中..");
      RepaintArea(m_listInfo);
      break;
    case UM_UPDATE_RANGE: {
      const auto* counts = reinterpret_cast<const PatchCounts*>(lParam);
      if (counts != nullptr) {
        m_progress->SetRange(0, static_cast<int>(counts->total) + 5);
        m_progress->SetPos(5);
        RepaintArea(m_progress);
      }
      break;
    }
    case UM_UPDATE_TEXT:
      if (wParam <= 2 && lParam != 0) {
        AddListLine(reinterpret_cast<const char*>(lParam));
        RepaintArea(m_listInfo);
      }
      break;
    case UM_UPDATE_PROGRESS: {
      const auto* progress = reinterpret_cast<const PatchProgress*>(lParam);
      if (progress != nullptr) {
        m_progress->SetPos(static_cast<int>(progress->done) + 5);
        RepaintArea(m_progress);
      }
      break;
    }
    case UM_UPDATE_RESULT: {
      const auto code = static_cast<std::uint32_t>(lParam);
      if (code < std::size(kResultTexts)) {
        AddListLine(kResultTexts[code].line);
        RunMessageBox(QString::fromUtf8(kResultTexts[code].box));
        RepaintArea(m_listInfo);
      }
      break;
    }
    case UM_UPDATE_REPORT:
      ReportMessage(reinterpret_cast<const char*>(lParam), static_cast<int>(wParam));
      ReleaseEventText(lParam);
      break;
    case kMsgMessageBox:
      RunMessageBox(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      break;
    case kMsgWorkerDone:
      OnWorkerDone();
      break;
    default:
      break;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}
