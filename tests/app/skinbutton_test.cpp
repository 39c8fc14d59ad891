// The skinned button: pictures per state blended through the mask, its shape, hover, press and
// drag-out, clicks (a double click is two), and the check state rules.
#include <QSignalSpy>
#include <QtTest>

#include "CxSkinButton.h"
#include "SkinTestSupport.h"

namespace {

constexpr QRgb kBack = 0x203040, kNormal = 0xC00000, kDown = 0x00C000, kOver = 0x0000C0,
               kDisabled = 0x707070;
enum : WORD { kNormalId = 1, kDownId, kOverId, kDisabledId, kMaskId, kWhiteMaskId };

void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
void move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
  send(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
void press(QWidget* w, QPoint pos) {
  send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint pos) {
  send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

class SkinButtonTest : public QObject {
  Q_OBJECT

 private:
  apptest::ResourceTable* table_ = nullptr;
  QWidget* parent_ = nullptr;
  CxSkinButton* button_ = nullptr;

  // The colour shown at a point of the button, read from the parent's rendering (which honours
  // the button's shape).
  QRgb shown(QPoint inButton) {
    QImage image(parent_->size(), QImage::Format_RGB32);
    parent_->render(&image);
    return image.pixel(button_->pos() + inButton) & 0xFFFFFF;
  }

 private slots:
  void init() {
    table_ = new apptest::ResourceTable;
    table_->addBitmap(kNormalId, apptest::solid(QSize(8, 4), kNormal));
    table_->addBitmap(kDownId, apptest::solid(QSize(8, 4), kDown));
    table_->addBitmap(kOverId, apptest::solid(QSize(8, 4), kOver));
    table_->addBitmap(kDisabledId, apptest::solid(QSize(8, 4), kDisabled));
    QImage mask = apptest::solid(QSize(8, 4), 0x000000);
    mask.setPixel(0, 0, 0xFFFFFFFF);  // one transparent corner
    table_->addBitmap(kMaskId, mask);
    table_->addBitmap(kWhiteMaskId, apptest::solid(QSize(8, 4), 0xFFFFFF));
    parent_ = new QWidget;
    parent_->resize(40, 20);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(kBack));
    parent_->setPalette(palette);
    parent_->setAutoFillBackground(true);
    button_ = new CxSkinButton(parent_);
    button_->setGeometry(10, 5, 8, 4);
    button_->SetSkin(kNormalId, kDownId, kOverId, kDisabledId, kMaskId);
    parent_->show();
  }
  void cleanup() {
    delete parent_;
    delete table_;
  }

  void shapeAndPictures() {
    QVERIFY(!button_->mask().contains(QPoint(0, 0)));
    QVERIFY(button_->mask().contains(QPoint(1, 0)));
    QCOMPARE(shown(QPoint(5, 2)), kNormal);
    QCOMPARE(shown(QPoint(0, 0)), kBack);  // white mask pixel: the background shows
    button_->setEnabled(false);
    QCOMPARE(shown(QPoint(5, 2)), kDisabled);
  }

  void hoverPressAndDragOut() {
    QSignalSpy clicked(button_, &QAbstractButton::clicked);
    move(button_, QPoint(5, 2));
    QVERIFY(button_->isHovering());
    QCOMPARE(shown(QPoint(5, 2)), kOver);
    press(button_, QPoint(5, 2));
    QVERIFY(!button_->isHovering());
    QVERIFY(button_->isPressed());
    QCOMPARE(shown(QPoint(5, 2)), kDown);
    move(button_, QPoint(20, 2), Qt::LeftButton);  // dragged out: the plain picture
    QCOMPARE(shown(QPoint(5, 2)), kNormal);
    move(button_, QPoint(4, 2), Qt::LeftButton);  // and back in: pushed again
    QCOMPARE(shown(QPoint(5, 2)), kDown);
    move(button_, QPoint(20, 2), Qt::LeftButton);
    release(button_, QPoint(20, 2));
    QCOMPARE(clicked.count(), 0);  // released outside: no click
    QVERIFY(!button_->isPressed());

    move(button_, QPoint(5, 2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button_, &leave);
    QVERIFY(!button_->isHovering());
    QCOMPARE(shown(QPoint(5, 2)), kNormal);
  }

  void clicksAndDoubleClick() {
    QSignalSpy clicked(button_, &QAbstractButton::clicked);
    press(button_, QPoint(5, 2));
    release(button_, QPoint(5, 2));
    QCOMPARE(clicked.count(), 1);
    send(button_, QEvent::MouseButtonDblClick, QPoint(5, 2), Qt::LeftButton, Qt::LeftButton);
    release(button_, QPoint(5, 2));
    QCOMPARE(clicked.count(), 2);
    // The cut corner is not part of the button.
    press(button_, QPoint(0, 0));
    release(button_, QPoint(0, 0));
    QCOMPARE(clicked.count(), 2);
  }

  void checkState() {
    button_->SetCheck(1);
    QCOMPARE(button_->GetCheck(), 0);  // a push button stays unchecked

    CxSkinButton box(parent_, 3);  // auto check box
    QCOMPARE(box.kind(), CxSkinButton::kCheckBox);
    box.setGeometry(0, 0, 8, 4);
    press(&box, QPoint(2, 2));
    release(&box, QPoint(2, 2));
    QCOMPARE(box.GetCheck(), 1);
    press(&box, QPoint(2, 2));
    release(&box, QPoint(20, 2));  // released elsewhere: unchanged
    QCOMPARE(box.GetCheck(), 1);

    CxSkinButton first(parent_, 9), second(parent_, 9);  // auto radio buttons
    QCOMPARE(first.kind(), CxSkinButton::kRadioButton);
    first.SetCheck(1);
    QCoreApplication::processEvents();
    second.SetCheck(1);
    QCoreApplication::processEvents();
    QCOMPARE(first.GetCheck(), 0);
    QCOMPARE(second.GetCheck(), 1);
    QCOMPARE(box.GetCheck(), 0);  // every other skinned button of the parent is unchecked
  }

  void missingPicturesAndEmptyShape() {
    CxSkinButton bare(parent_);
    bare.setGeometry(0, 0, 8, 4);
    bare.show();
    bare.SetSkin(90, 91, 92, 93, 94);  // none loads
    QVERIFY(bare.mask().isEmpty());    // no mask: stays rectangular
    QImage image(parent_->size(), QImage::Format_RGB32);
    parent_->render(&image);
    QCOMPARE(image.pixel(4, 2), bare.palette().color(QPalette::Button).rgb());

    button_->SetSkin(kNormalId, kDownId, kOverId, kDisabledId, kWhiteMaskId);
    QVERIFY(!button_->mask().intersects(button_->rect()));
    QCOMPARE(shown(QPoint(5, 2)), kBack);
  }
};

QTEST_MAIN(SkinButtonTest)
#include "skinbutton_test.moc"
