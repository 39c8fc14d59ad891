// CProgressCtrlST: skinned progress bar.
#include "ProgressCtrlST.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "BitmapResources.h"
#include "SkinPixels.h"

CProgressCtrlST::CProgressCtrlST(QWidget* parent, bool border)
    : QProgressBar(parent), m_bBorder(border) {
  setTextVisible(false);
  QProgressBar::setRange(0, 100);
  QProgressBar::setValue(0);
}

int CProgressCtrlST::SetBitmap(HBITMAP bitmap) {
  m_tile = QImage();
  m_nBitmapWidth = 0;
  m_nBitmapHeight = 0;
  BITMAP info{};
  QImage picture;
  if (bitmap != nullptr && GetObjectA(bitmap, sizeof(info), &info) != 0) {
    picture = imageFromBitmap(bitmap);
  }
  // The control owns the handle; the decoded picture is all it keeps.
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (picture.isNull()) return 1;
  m_tile = picture;
  m_nBitmapWidth = info.bmWidth;
  m_nBitmapHeight = info.bmHeight;
  update();
  m_bShapePending = true;
  return 0;
}

void CProgressCtrlST::SetRange(int upper) {
  m_nLower = 0;
  m_nUpper = upper;
  // |upper| without overflow for the lowest int; a range of 0 counts as 1.
  const long long span = std::llabs(static_cast<long long>(upper));
  m_nRange = span == 0 ? 1 : static_cast<int>(std::min<long long>(span, 0x7FFFFFFF));
  if (m_bShapePending) MakeProgressRegion();
  QProgressBar::setRange(0, static_cast<int>(static_cast<unsigned>(upper) & 0xFFFFu));
}

void CProgressCtrlST::SetRange(int /*lower*/, int upper) { SetRange(upper); }

void CProgressCtrlST::SetPos(int position) {
  if (position < m_nLower) position = m_nLower;
  if (position > m_nUpper) position = m_nUpper;
  m_nPos = position;
  QProgressBar::setValue(std::clamp(position, minimum(), maximum()));
  update();
}

void CProgressCtrlST::MakeProgressRegion() {
  const QImage shape = loadBitmapImage(static_cast<UINT>(m_nShapeBitmapId & 0xFFFF));
  if (shape.isNull()) return;
  const QRegion region = skin::progressRegion(shape, size());
  // An empty shape hides the whole bar; Qt reads an empty mask as "no mask", so the mask is a
  // region outside the widget instead.
  setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
  m_tile = shape;  // the tile size recorded by SetBitmap stays
}

void CProgressCtrlST::DrawOverlay(QPainter& /*painter*/, int /*percent*/, const QRect& /*client*/,
                                  const QRect& /*filled*/, bool /*vertical*/) {}

void CProgressCtrlST::paintEvent(QPaintEvent* event) {
  if (m_tile.isNull()) {
    QProgressBar::paintEvent(event);
    return;
  }
  const int percent = skin::progressPercent(m_nPos, m_nLower, m_nRange);
  QRect filled;
  const QImage picture = skin::renderProgress(size(), m_bBorder, percent, m_tile,
                                              QSize(m_nBitmapWidth, m_nBitmapHeight), &filled);
  QPainter painter(this);
  painter.drawImage(0, 0, picture);
  DrawOverlay(painter, percent, rect(), filled, orientation() == Qt::Vertical);
}
