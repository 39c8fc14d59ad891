// CxSkinButton: a push button that paints itself from bitmap resources (normal, down, over,
// disabled) blended through a mask onto whatever lies behind it, and takes the shape of the
// mask's non-white pixels. It shows the over picture while the mouse is over it, the down picture
// while it is pushed (only while the cursor stays over it) or checked, and keeps a check state
// for check-box and radio-button styles. Threading: UI thread only.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QRegion>
#include <optional>

#include "platform/Win32.h"

class CxSkinButton : public QPushButton {
  Q_OBJECT

 public:
  // Button kinds, decided from the style when the control is made.
  enum Kind { kPushButton = 0, kCheckBox = 2, kRadioButton = 4 };

  // `style` is a Win32 button style (BS_*: 0 push button, 3 auto check box, 9 auto radio).
  explicit CxSkinButton(QWidget* parent = nullptr, unsigned style = 0);

  // Loads the pictures of every state and the mask from bitmap resources (an id that does not
  // load leaves that state without a picture) and gives the button the mask's shape.
  void SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask);

  // The check state (BM_SETCHECK / BM_GETCHECK). A push button stays unchecked; a radio button
  // that becomes checked unchecks the other skinned buttons of its parent.
  void SetCheck(int check);
  int GetCheck() const { return m_bChecked ? 1 : 0; }

  // The shape of a mask: its non-white pixel runs; none without a mask.
  static std::optional<QRegion> MakeRegionFromMask(const QImage& mask);
  // Kind from the low 16 bits of a button style.
  static Kind KindFromStyle(unsigned style);

  Kind kind() const { return m_nKind; }
  bool isHovering() const { return m_bHovering; }
  bool isPressed() const { return m_bPressed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Inside the shape, as a window region limits where a click lands.
  bool hitButton(const QPoint& pos) const override;

 private slots:
  // Sent by a radio button of the same parent that became checked.
  void OnRedraw();

 private:
  void DrawItem(QPainter& painter);
  void DrawBitmap(QPainter& painter, const QImage& picture, const QRect& target);
  void ToggleCheckFromInput();

  bool m_bChecked = false;
  Kind m_nKind = kPushButton;
  bool m_bHovering = false;
  bool m_bPressed = false;
  QImage m_bmpNormal;
  QImage m_bmpDown;
  QImage m_bmpDisabled;
  QImage m_bmpMask;
  QImage m_bmpOver;
  QColor m_crText;
  std::optional<QRegion> m_shape;
};
