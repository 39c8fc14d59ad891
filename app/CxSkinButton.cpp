// CxSkinButton: skinned push button.
#include "CxSkinButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "BitmapResources.h"
#include "SkinPixels.h"

CxSkinButton::CxSkinButton(QWidget* parent, unsigned style)
    : QPushButton(parent), m_nKind(KindFromStyle(style)) {
  m_crText = palette().color(QPalette::ButtonText);
  // Hover needs moves without a pressed button; a plain Win32 push button is never the
  // dialog's default button.
  setMouseTracking(true);
  setAutoDefault(false);
}

CxSkinButton::Kind CxSkinButton::KindFromStyle(unsigned style) {
  // Only the low 16 bits, the button-style part, are tested. The check-box test comes first: 3
  // gives a check box; 9 gives 9&3 = 1, then 9&9 = 9, so a radio button; 11 has 11&3 = 3 and
  // becomes a check box; 1 passes neither test and stays a push button.
  const unsigned low = style & 0xFFFF;
  if ((low & 3) == 3) return kCheckBox;
  if ((low & 9) == 9) return kRadioButton;
  return kPushButton;
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask) {
  m_bmpNormal = loadBitmapImage(normal);
  m_bmpDown = loadBitmapImage(down);
  m_bmpOver = loadBitmapImage(over);
  m_bmpDisabled = loadBitmapImage(disabled);
  m_bmpMask = loadBitmapImage(mask);
  // A mask that does not load leaves the earlier shape and window mask as they were.
  if (std::optional<QRegion> region = MakeRegionFromMask(m_bmpMask)) {
    m_shape = region;
    // An empty shape hides the whole button; Qt reads an empty mask as "no mask", so the
    // mask is a region outside the widget instead.
    setMask(region->isEmpty() ? QRegion(-1, -1, 1, 1) : *region);
  }
  update();
}

std::optional<QRegion> CxSkinButton::MakeRegionFromMask(const QImage& mask) {
  // With no mask there is no shape, and hitButton then accepts the whole rectangle.
  if (mask.isNull()) return std::nullopt;
  return skin::nonWhiteRegion(mask);
}

bool CxSkinButton::hitButton(const QPoint& pos) const {
  if (!rect().contains(pos)) return false;
  return !m_shape || m_shape->contains(pos);
}

void CxSkinButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  DrawItem(painter);
}

void CxSkinButton::DrawItem(QPainter& painter) {
  const QRect item = rect();
  QRect textRect = item.adjusted(2, 0, -2, 0);
  const QColor face = palette().color(QPalette::Button);
  QColor textColor = m_crText;
  // Disabled wins over pushed or checked. A state without a picture is first filled with the
  // button face colour.
  if (!isEnabled()) {
    if (m_bmpDisabled.isNull()) painter.fillRect(item, face);
    DrawBitmap(painter, m_bmpDisabled, item);
    // Disabled text is light grey and moved one pixel up-left. Pushed text is moved one pixel
    // down-right, so the label seems to sink.
    textColor = QColor(0xC8, 0xC8, 0xC8);
    textRect.translate(-1, -1);
  } else if (isDown() || m_bChecked) {
    if (m_bmpDown.isNull()) painter.fillRect(item, face);
    DrawBitmap(painter, m_bmpDown, item);
    textRect.translate(1, 1);
  } else if (m_bmpNormal.isNull()) {
    painter.fillRect(item, face);
  } else {
    // The over picture is used only while hovering and only if it loaded; otherwise the normal one
    // is used.
    DrawBitmap(painter, m_bHovering && !m_bmpOver.isNull() ? m_bmpOver : m_bmpNormal, item);
  }
  // The focus is not drawn: no focus rectangle, no focus picture.
  if (!text().isEmpty()) {
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}

void CxSkinButton::DrawBitmap(QPainter& painter, const QImage& picture, const QRect& target) {
  skin::drawMaskedBitmap(painter, target, picture, m_bmpMask);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
  // m_bPressed is set only by a left press on this button, so only such a drag makes the pushed
  // look follow the cursor, using the shape test.
  if (m_bPressed && (event->buttons() & Qt::LeftButton)) {
    // Dragging with the button held: pushed only while the cursor is over the button.
    const bool over = hitButton(event->position().toPoint());
    if (over != isDown()) {
      setDown(over);
      update();
    }
  } else if (!m_bHovering) {
    m_bHovering = true;
    update();
  }
  QPushButton::mouseMoveEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
  m_bHovering = false;
  update();
  QPushButton::leaveEvent(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QPushButton::mousePressEvent(event);
    return;
  }
  // Clearing hover here means the normal picture, not the over picture, shows after release until
  // the mouse moves again.
  if (m_bHovering) m_bHovering = false;
  QPushButton::mousePressEvent(event);
  m_bPressed = true;
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QPushButton::mouseReleaseEvent(event);
    return;
  }
  // Only check boxes and radio buttons change state, and only when released inside the shape. A
  // release outside leaves the check state unchanged.
  if (m_nKind != kPushButton && hitButton(event->position().toPoint())) ToggleCheckFromInput();
  m_bPressed = false;
  QPushButton::mouseReleaseEvent(event);
}

void CxSkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // A fast second click is a second press, so a double click gives two clicks.
  mousePressEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
  // Losing focus mid-press drops the pushed look and the drag tracking.
  if (m_bPressed) {
    m_bPressed = false;
    setDown(false);
  }
  QPushButton::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
  // Space toggles on its first press only, not on auto-repeat, before the base class handles the
  // key.
  if (m_nKind != kPushButton && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    ToggleCheckFromInput();
  }
  QPushButton::keyPressEvent(event);
}

void CxSkinButton::ToggleCheckFromInput() {
  // A check box flips. A radio button always becomes checked, so clicking a checked radio keeps it
  // checked.
  SetCheck(m_nKind == kCheckBox ? !m_bChecked : 1);
}

void CxSkinButton::SetCheck(int check) {
  // A push button stays unchecked whatever value is passed.
  m_bChecked = check != 0 && m_nKind != kPushButton;
  if (m_nKind == kRadioButton && m_bChecked && parentWidget()) {
    for (CxSkinButton* other :
         parentWidget()->findChildren<CxSkinButton*>(Qt::FindDirectChildrenOnly)) {
      // Queued, so the other buttons uncheck from the event loop after this call. Every other
      // skinned direct child of the parent is affected, whatever its kind, check boxes included.
      if (other != this) QMetaObject::invokeMethod(other, "OnRedraw", Qt::QueuedConnection);
    }
  }
  update();
}

void CxSkinButton::OnRedraw() {
  // It repaints only when the state actually changes.
  if (m_bChecked) {
    m_bChecked = false;
    update();
  }
}
