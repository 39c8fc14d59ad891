// CProgressCtrlST: a progress bar that paints itself: a black body and, from the left, a filled
// part whose width is the position's share of the range, tiled with a bitmap; its window takes
// the shape of a bitmap's non-white pixels. Without a tile bitmap it is a plain progress bar.
// Threading: UI thread only.
#pragma once

#include <QImage>
#include <QProgressBar>

#include "platform/Win32.h"

class CProgressCtrlST : public QProgressBar {
  Q_OBJECT

 public:
  // `border`: the control has a 1-pixel frame (the dialogs' progress controls do).
  explicit CProgressCtrlST(QWidget* parent = nullptr, bool border = true);

  // Bitmap resource id (low 16 bits) of the shape; set by the owner before SetBitmap.
  int m_nShapeBitmapId = 0;

  // Takes `bitmap` (owned from now on; the previous tile is dropped) as the tile picture,
  // records its size, repaints, and makes every later SetRange reshape the window. Returns 1,
  // and leaves the control without a tile, when the bitmap's size cannot be read (none, or not
  // a picture); 0 otherwise.
  int SetBitmap(HBITMAP bitmap);

  // The range is 0 to `upper`; its span is |upper| (1 for 0). Reshapes the window when a tile
  // bitmap was given. The plain control's own range keeps the low 16 bits of `upper`.
  void SetRange(int upper);
  // The same; the lower end is always 0.
  void SetRange(int lower, int upper);
  // Stores `position` clamped to the range.
  void SetPos(int position);

  // Builds the window shape from the shape bitmap: its rectangle without the white pixels
  // inside the client area. Then the shape bitmap becomes the tile picture. A shape bitmap that
  // does not load leaves the control rectangular and its tile unchanged.
  void MakeProgressRegion();

  int lowerEnd() const { return m_nLower; }
  int upperEnd() const { return m_nUpper; }
  int rangeSpan() const { return m_nRange; }
  int position() const { return m_nPos; }
  QSize tileSize() const { return QSize(m_nBitmapWidth, m_nBitmapHeight); }
  const QImage& tile() const { return m_tile; }

 protected:
  // Drawn after every skinned paint over the control; draws nothing here.
  virtual void DrawOverlay(QPainter& painter, int percent, const QRect& client,
                           const QRect& filled, bool vertical);
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_bShapePending = false;
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nRange = 100;
  int m_nPos = 0;
  QImage m_tile;
  int m_nBitmapWidth = 0;
  int m_nBitmapHeight = 0;
  bool m_bBorder;
};
