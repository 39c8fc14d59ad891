// CAboutDlg: the about box.
#include "AboutDlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "BitmapResources.h"

namespace {

// Icon resource of the executable shown in the box; if it does not load, the label stays empty at
// its place.
constexpr unsigned kIconId = 128;
constexpr int kIconSize = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("关于 Tessel"));
  // 170 x 62 dialog units of a 9-point dialog font.
  setFixedSize(298, 116);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setTextFormat(Qt::PlainText);
  const QImage picture = loadIconImage(kIconId);
  // The icon is scaled to fit 32 by 32 with its aspect ratio kept, so a non-square icon keeps its
  // proportions inside the square label.
  if (!picture.isNull()) {
    icon->setPixmap(QPixmap::fromImage(
        picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  icon->setGeometry(24, 24, kIconSize, kIconSize);

  auto* text = new QLabel(QStringLiteral("Tessel，1.0 版"), this);
  text->setObjectName(QStringLiteral("version"));
  text->setTextFormat(Qt::PlainText);
  text->setGeometry(74, 26, 200, 18);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(198, 76, 88, 26);
  // A click accepts the box; Esc or the close button rejects it instead.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Accepted gives 1 (IDOK); any other end, such as Esc or the title-bar close button, gives 2
// (IDCANCEL).
int CAboutDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }
