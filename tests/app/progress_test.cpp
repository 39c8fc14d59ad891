// The skinned progress bar: range and position rules, the tile bitmap, the window shape made at
// SetRange, and the paint with its overlay call.
#include <QtTest>
#include <climits>

#include "ProgressCtrlST.h"
#include "SkinTestSupport.h"

namespace {

constexpr WORD kShapeId = 237;
constexpr QRgb kFill = 0xD08020;

// 12 x 5 with white corners.
QImage shapePicture() {
  QImage image = apptest::solid(QSize(12, 5), kFill);
  for (QPoint p : {QPoint(0, 0), QPoint(11, 0), QPoint(0, 4), QPoint(11, 4)}) {
    image.setPixel(p, 0xFFFFFFFF);
  }
  return image;
}

class RecordingBar : public CProgressCtrlST {
 public:
  using CProgressCtrlST::CProgressCtrlST;
  int percent = -1;
  QRect filled;

 protected:
  void DrawOverlay(QPainter&, int p, const QRect&, const QRect& f, bool) override {
    percent = p;
    filled = f;
  }
};

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void rangeAndPosition_data() {
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("storedPos");
    QTest::addColumn<int>("span");
    QTest::newRow("inside") << 100 << 40 << 40 << 100;
    QTest::newRow("below lower gives lower") << 100 << -3 << 0 << 100;
    QTest::newRow("above upper gives upper") << 100 << 250 << 100 << 100;
    QTest::newRow("range 0 counts as 1") << 0 << 5 << 0 << 1;
    QTest::newRow("beyond 16 bits") << 70000 << 69999 << 69999 << 70000;
    QTest::newRow("negative upper") << -20 << 5 << -20 << 20;
    QTest::newRow("lowest int: the span saturates") << INT_MIN << 5 << INT_MIN << INT_MAX;
  }
  void rangeAndPosition() {
    QFETCH(int, upper);
    QFETCH(int, pos);
    QFETCH(int, storedPos);
    QFETCH(int, span);
    CProgressCtrlST bar;
    bar.SetRange(0, upper);
    bar.SetPos(pos);
    QCOMPARE(bar.lowerEnd(), 0);
    QCOMPARE(bar.upperEnd(), upper);
    QCOMPARE(bar.rangeSpan(), span);
    QCOMPARE(bar.position(), storedPos);
    QCOMPARE(bar.maximum(), upper & 0xFFFF);  // the plain control keeps 16 bits
  }

  void bitmapShapeAndPaint() {
    apptest::ResourceTable table;
    table.addBitmap(kShapeId, shapePicture());
    QWidget parent;
    RecordingBar bar(&parent);
    bar.setGeometry(0, 0, 12, 5);
    bar.m_nShapeBitmapId = kShapeId;
    QCOMPARE(bar.SetBitmap(nullptr), 1);
    QVERIFY(bar.tile().isNull());
    QCOMPARE(bar.SetBitmap(LoadBitmapW(nullptr, MAKEINTRESOURCEW(kShapeId))), 0);
    QCOMPARE(bar.tileSize(), QSize(12, 5));
    QVERIFY(bar.mask().isEmpty());  // shaped at the first SetRange
    bar.SetRange(0, 10);
    const QRegion shape = bar.mask();
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(11, 4)));
    QVERIFY(shape.contains(QPoint(1, 0)));
    QVERIFY(shape.contains(QPoint(6, 2)));

    parent.show();
    bar.SetPos(10);
    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image);
    QCOMPARE(bar.percent, 100);
    QCOMPARE(bar.filled, QRect(2, 2, 8, 1));  // bordered: bar (2, 2, 8, 1), filled whole
    QCOMPARE(image.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);  // tile origin: the shape's white corner
    QCOMPARE(image.pixel(3, 2) & 0xFFFFFF, kFill);
    QCOMPARE(image.pixel(1, 1) & 0xFFFFFF, 0u);          // black body around the bar
    bar.SetPos(0);
    bar.render(&image);
    QCOMPARE(bar.percent, 0);
    QCOMPARE(bar.filled.width(), 0);
    QCOMPARE(image.pixel(3, 2) & 0xFFFFFF, 0u);

    // A narrower range keeps the stored position: far past 100 %, filled up to the bar only.
    bar.SetRange(0, 1000);
    bar.SetPos(1000);
    bar.SetRange(0, 10);
    QCOMPARE(bar.position(), 1000);
    bar.render(&image);
    QCOMPARE(bar.percent, 10000);
    QCOMPARE(bar.filled, QRect(2, 2, 8, 1));
    QCOMPARE(image.pixel(10, 2) & 0xFFFFFF, 0u);  // the black edge beside the bar stays
  }

  // A shape id that does not load leaves the control rectangular with its tile; an all-white
  // shape hides it.
  void missingShape() {
    apptest::ResourceTable table;
    table.addBitmap(5, apptest::solid(QSize(4, 4), kFill));
    CProgressCtrlST bar;
    bar.resize(12, 5);
    bar.m_nShapeBitmapId = 99;
    QCOMPARE(bar.SetBitmap(LoadBitmapW(nullptr, MAKEINTRESOURCEW(5))), 0);
    bar.SetRange(0, 10);
    QVERIFY(bar.mask().isEmpty());
    QCOMPARE(bar.tile().size(), QSize(4, 4));

    // An all-white shape leaves nothing of the bar.
    table.addBitmap(6, apptest::solid(QSize(12, 5), 0xFFFFFF));
    bar.m_nShapeBitmapId = 6;
    bar.SetRange(0, 10);
    QVERIFY(!bar.mask().isEmpty());
    QVERIFY(!bar.mask().intersects(bar.rect()));
  }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
