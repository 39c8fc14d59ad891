// Pixel algorithms of the skinned controls: shapes from masks, the masked composition, and the
// progress bar's percent, filled width, tiling and paint.
#include <QPainter>
#include <QtTest>
#include <climits>

#include "SkinPixels.h"
#include "SkinTestSupport.h"

namespace {

// White is the one colour the shape functions cut away; the near-white 'f' pixel (0xFEFEFE) shows
// that a single step below it already counts as part of the shape.
constexpr QRgb kWhite = 0xFFFFFF;

// An image from rows of characters: '.' white, 'x' black, 'f' 0xFEFEFE.
QImage picture(const QStringList& rows) {
  // The width comes from the first row alone, so callers pass at least one row, and every row as
  // long as the first.
  QImage image(rows[0].size(), rows.size(), QImage::Format_RGB32);
  for (int y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < rows[y].size(); ++x) {
      const QChar c = rows[y][x];
      // Alpha is forced to 0xFF, so 'x' gives 0xFF000000 and every pixel is opaque whatever its
      // colour.
      image.setPixel(x, y, 0xFF000000 | (c == '.' ? kWhite : c == 'f' ? 0xFEFEFE : 0));
    }
  }
  return image;
}

QRegion rects(std::initializer_list<QRect> list) {
  QRegion region;
  for (const QRect& r : list) region += r;
  return region;
}

// Regions are compared by the points they cover, not by how they are split into rectangles: a 4x1
// rectangle equals two adjacent 2x1 ones, since their XOR is empty.
bool sameRegion(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

}  // namespace

class SkinPixelsTest : public QObject {
  Q_OBJECT

 private slots:
  void nonWhiteRegion_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QRegion>("expected");
    QTest::newRow("all black: the whole rectangle")
        << QStringList{"xxxx", "xxxx", "xxxx"} << QRegion(0, 0, 4, 3);
    QTest::newRow("all white: empty") << QStringList{"...", "..."} << QRegion();
    QTest::newRow("0xFEFEFE is opaque") << QStringList{"f..", "..."} << QRegion(0, 0, 1, 1);
    // Row 0's run starts at column 2 and reaches the last column, so it must close at the row's
    // end as (2, 0, 2, 1) rather than running past the width.
    QTest::newRow("run up to the last column stops there")
        << QStringList{"..xx", "x..."} << rects({QRect(2, 0, 2, 1), QRect(0, 1, 1, 1)});
    QTest::newRow("single pixel in the last column")
        << QStringList{"...x", "...."} << QRegion(3, 0, 1, 1);
    QTest::newRow("rounded corners")
        << QStringList{".xx.", "xxxx", ".xx."}
        << rects({QRect(1, 0, 2, 1), QRect(0, 1, 4, 1), QRect(1, 2, 2, 1)});
    QTest::newRow("two runs in a row")
        << QStringList{"x.x.xx"} << rects({QRect(0, 0, 1, 1), QRect(2, 0, 1, 1), QRect(4, 0, 2, 1)});
  }
  void nonWhiteRegion() {
    QFETCH(QStringList, rows);
    QFETCH(QRegion, expected);
    const QRegion region = skin::nonWhiteRegion(picture(rows));
    QVERIFY2(sameRegion(region, expected), qPrintable(QDebug::toString(region)));
  }

  void progressRegion_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRegion>("expected");
    // The expected region starts from the whole bitmap and loses only the white pixels; the 'f' at
    // (2, 2) stays inside.
    QTest::newRow("white corners are cut")
        << QStringList{".xxx.", "xxxxx", ".xfx."} << QSize(5, 3)
        << QRegion(0, 0, 5, 3).subtracted(rects({QRect(0, 0, 1, 1), QRect(4, 0, 1, 1),
                                                 QRect(0, 2, 1, 1), QRect(4, 2, 1, 1)}));
    QTest::newRow("white run to the row's end")
        << QStringList{"xx...", "xxxxx"} << QSize(5, 2)
        << QRegion(0, 0, 5, 2).subtracted(QRegion(2, 0, 3, 1));
    // The bitmap is 4x2 but the client is 2x1, so only the white pixel at (1, 0) lies inside the
    // client and is cut; the white pixels outside the client stay in the region.
    QTest::newRow("white beyond the client area stays")
        << QStringList{"x...", "...."} << QSize(2, 1)
        << QRegion(0, 0, 4, 2).subtracted(QRegion(1, 0, 1, 1));
    // The region is the bitmap's 2x1 rectangle less its white pixel at (1, 0), leaving (0, 0, 1,
    // 1), even though the client is 6x3.
    QTest::newRow("client larger than the bitmap")
        << QStringList{"x."} << QSize(6, 3) << QRegion(0, 0, 1, 1);
  }
  void progressRegion() {
    QFETCH(QStringList, rows);
    QFETCH(QSize, client);
    QFETCH(QRegion, expected);
    const QRegion region = skin::progressRegion(picture(rows), client);
    QVERIFY2(sameRegion(region, expected), qPrintable(QDebug::toString(region)));
  }

  // ((behind ^ picture) & mask) ^ picture, per channel.
  void composeMasked() {
    // With grey 0x80 per channel, only each channel's top bit comes from behind. Red: 0x3C ^ 0xC0
    // = 0xFC, & 0x80 = 0x80, ^ 0xC0 = 0x40.
    const QRgb behindColour = 0x3C5A78, faceColour = 0xC0FFEE, grey = 0x808080;
    const QImage behind = apptest::solid(QSize(4, 2), behindColour);
    const QImage face = apptest::solid(QSize(4, 2), faceColour);
    QImage mask = picture({"x.x.", "...."});
    mask.setPixel(1, 1, 0xFF000000 | grey);
    const QImage result = skin::composeMasked(behind, face, mask);
    QCOMPARE(result.pixel(0, 0) & 0xFFFFFF, faceColour);    // black mask: the picture
    QCOMPARE(result.pixel(1, 0) & 0xFFFFFF, behindColour);  // white mask: what was behind
    QCOMPARE(result.pixel(1, 1) & 0xFFFFFF, ((behindColour ^ faceColour) & grey) ^ faceColour);

    // No mask: opaque copy.
    QCOMPARE(skin::composeMasked(behind, face, QImage()).pixel(3, 1) & 0xFFFFFF, faceColour);

    // A mask larger than the picture is read over the picture's size only; one smaller counts
    // as white beyond its size.
    const QImage smallFace = apptest::solid(QSize(2, 2), faceColour);
    const QImage wideMask = picture({"x...", "x..."});
    QImage stretchedResult = skin::composeMasked(behind, smallFace, wideMask);
    // The expectations require the mask to be stretched along with the picture: mask column 0
    // (black) covers result columns 0–1, and mask column 1 (white) covers columns 2–3.
    QCOMPARE(stretchedResult.pixel(0, 0) & 0xFFFFFF, faceColour);  // picture stretched x2
    QCOMPARE(stretchedResult.pixel(1, 0) & 0xFFFFFF, faceColour);
    QCOMPARE(stretchedResult.pixel(2, 0) & 0xFFFFFF, behindColour);
    const QImage tinyMask = picture({"x"});
    // The 1x1 mask is black at (0, 0); (1, 1) lies beyond it, so it counts as white and shows what
    // was behind.
    const QImage partial = skin::composeMasked(apptest::solid(QSize(2, 2), behindColour),
                                               smallFace, tinyMask);
    QCOMPARE(partial.pixel(0, 0) & 0xFFFFFF, faceColour);
    QCOMPARE(partial.pixel(1, 1) & 0xFFFFFF, behindColour);
  }

  void percentAndWidth_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("width");
    QTest::newRow("full bar of 29 pixels") << 10 << 10 << 29 << 100 << 29;
    // 333 * 100 / 1000 = 33 %, and 33 * 383 / 100 = 126.39, truncated to 126.
    QTest::newRow("range 1000 at 333, 383 pixels") << 333 << 1000 << 383 << 33 << 126;
    QTest::newRow("empty") << 0 << 7 << 383 << 0 << 0;
    // 199 / 200 is 99.5 %, truncated to 99, so the fill width is 99 of 100 pixels.
    QTest::newRow("whole percents only") << 199 << 200 << 100 << 99 << 99;
    QTest::newRow("range of 1") << 1 << 1 << 50 << 100 << 50;
    // 1000 of 10 gives 10000 %; the width is clamped to the bar's 383.
    QTest::newRow("position past a narrower range: the bar, no more")
        << 1000 << 10 << 383 << 10000 << 383;
    // INT_MAX * 100 would overflow, so the percent saturates at INT_MAX instead of wrapping.
    QTest::newRow("far past the range saturates") << INT_MAX << 1 << 383 << INT_MAX << 383;
    // -5 of 10 gives -50 %; the width is clamped to 0.
    QTest::newRow("below the range fills nothing") << -5 << 10 << 383 << -50 << 0;
  }
  void percentAndWidth() {
    QFETCH(int, position);
    QFETCH(int, range);
    QFETCH(int, barWidth);
    QFETCH(int, percent);
    QFETCH(int, width);
    QCOMPARE(skin::progressPercent(position, 0, range), percent);
    QCOMPARE(skin::progressFilledWidth(percent, barWidth), width);
  }

  // A full bar fills exactly its width, whatever the width.
  void fullBarFillsEveryWidth() {
    // A full bar must come back exactly at every width from 0 to 2000, so rounding in the width
    // arithmetic can never leave a pixel short or spill over.
    for (int width = 0; width <= 2000; ++width) {
      QCOMPARE(skin::progressFilledWidth(100, width), width);
    }
  }

  void barRect() {
    // A border insets the bar by 2 on each side (387 - 4 = 383, 15 - 4 = 11); without one the
    // inset is 1 (385, 13).
    QCOMPARE(skin::progressBarRect(QRect(0, 0, 387, 15), true), QRect(2, 2, 383, 11));
    QCOMPARE(skin::progressBarRect(QRect(0, 0, 387, 15), false), QRect(1, 1, 385, 13));
  }

  // Tiles start at the origin; the last one is cut at the filled part's edge; everything else
  // of the control is black.
  void renderProgress() {
    QImage tile(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y) {
      // Red encodes the tile column and green the tile row, so a tiling that starts at the wrong
      // offset shows up as a wrong colour.
      for (int x = 0; x < 4; ++x) tile.setPixel(x, y, qRgb(10 * x + 1, 10 * y + 1, 200));
    }
    QRect filled;
    // client 14 x 9, border: bar (2, 2, 10, 5); 50 % => 5 pixels.
    const QImage image = skin::renderProgress(QSize(14, 9), true, 50, tile, QSize(4, 3), &filled);
    // The bordered bar is (2, 2, 10, 5), and 50 % of its width of 10 gives 5 filled pixels.
    QCOMPARE(filled, QRect(2, 2, 5, 5));
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 14; ++x) {
        const QRgb expected = filled.contains(x, y)
                                  ? tile.pixel((x - 2) % 4, (y - 2) % 3) & 0xFFFFFF
                                  : 0u;
        QCOMPARE(image.pixel(x, y) & 0xFFFFFF, expected);
      }
    }
    const QImage empty = skin::renderProgress(QSize(14, 9), true, 0, tile, QSize(4, 3), &filled);
    QCOMPARE(filled.width(), 0);
    QCOMPARE(empty.pixel(2, 2) & 0xFFFFFF, 0u);
    // A bordered control 33 pixels wide has a 29-pixel bar, filled whole at 100 %.
    skin::renderProgress(QSize(33, 9), true, 100, tile, QSize(4, 3), &filled);
    // 33 - 4 = 29, matching the "full bar of 29 pixels" row of the percent table.
    QCOMPARE(filled, QRect(2, 2, 29, 5));
  }
};

QTEST_MAIN(SkinPixelsTest)
#include "skinpixels_test.moc"
