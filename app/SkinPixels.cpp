// Pixel algorithms of the skinned windows and controls.
#include "SkinPixels.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace skin {

// The alpha byte is masked off, so a transparent white pixel still counts as white, while
// 0xFFFEFEFE does not.
bool isWhite(QRgb pixel) { return (pixel & 0xFFFFFFu) == 0xFFFFFFu; }

QRegion nonWhiteRegion(const QImage& image) {
  QRegion region;
  // The conversion to RGB32 lets every scan line be read as QRgb words, whatever format the source
  // image has.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    int x = 0;
    // Each pass skips a white run and then takes a non-white run. For the row W B B W B this adds
    // (1, y, 2, 1) and (4, y, 1, 1).
    while (x < rgb.width()) {
      while (x < rgb.width() && isWhite(row[x])) ++x;
      const int start = x;
      while (x < rgb.width() && !isWhite(row[x])) ++x;
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

QRegion progressRegion(const QImage& shape, QSize client) {
  // The region starts as the full bitmap rectangle. Only white pixels that lie inside both the
  // bitmap and the client area are removed.
  QRegion region(0, 0, shape.width(), shape.height());
  const QImage rgb = shape.convertToFormat(QImage::Format_RGB32);
  // Pixels outside the bitmap are never white.
  auto whiteAt = [&](int x, int y) {
    return x < rgb.width() && y < rgb.height() && isWhite(rgb.pixel(x, y));
  };
  for (int y = 0; y < client.height(); ++y) {
    int x = 0;
    while (x < client.width()) {
      while (x < client.width() && !whiteAt(x, y)) ++x;
      const int start = x;
      while (x < client.width() && whiteAt(x, y)) ++x;
      // whiteAt is false outside the bitmap, so each white run lies inside the starting rectangle.
      // The runs of a row are disjoint, so the XOR removes each run exactly once.
      if (x > start) region ^= QRegion(start, y, x - start, 1);
    }
  }
  return region;
}

void drawMaskedBitmap(QPainter& painter, const QRect& target, const QImage& picture,
                      const QImage& mask) {
  if (picture.isNull() || target.isEmpty()) return;
  auto stretched = [&](const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return rgb.size() == target.size()
               ? rgb
               : rgb.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  };
  const QImage face = stretched(picture);
  painter.save();
  // Without a mask, Source mode copies the stretched picture unchanged, replacing the destination
  // pixels outright.
  if (mask.isNull()) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target.topLeft(), face);
  } else {
    // The mask over the picture's size; beyond the mask's own size it is white.
    QImage maskPart(picture.size(), QImage::Format_RGB32);
    maskPart.fill(Qt::white);
    {
      QPainter copy(&maskPart);
      copy.setCompositionMode(QPainter::CompositionMode_Source);
      copy.drawImage(0, 0, mask.convertToFormat(QImage::Format_RGB32));
    }
    // Trace with destination D, picture P and mask M: the result is ((D ^ P) & M) ^ P. Where M is
    // black, this gives 0 ^ P = P; where M is white, it gives D ^ P ^ P = D.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(target.topLeft(), face);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(target.topLeft(), stretched(maskPart));
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(target.topLeft(), face);
  }
  painter.restore();
}

QImage composeMasked(const QImage& behind, const QImage& picture, const QImage& mask) {
  QImage result = behind.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&result);
  drawMaskedBitmap(painter, result.rect(), picture, mask);
  painter.end();
  return result;
}

int progressPercent(int position, int lower, int range) {
  // A position kept from a wider range can lie far beyond 100 %; saturate instead of
  // overflowing the int.
  const double percent = (static_cast<double>(position) - lower) * 100.0 / range;
  return static_cast<int>(std::clamp(percent, double{INT_MIN}, double{INT_MAX}));
}

int progressFilledWidth(int percent, int barWidth) {
  // For 100 % of 29 pixels, 29 / 100.0 is not exact, so the double product falls just below 29.
  // The float rounding turns it into 29, where truncating the double would give 28.
  const double exact = percent * (barWidth / 100.0);
  const float rounded = static_cast<float>(exact);
  // Never past the bar (a percent above 100 would paint over the frame), never negative.
  if (rounded >= static_cast<float>(barWidth)) return barWidth;
  // A negative percent gives 0 here.
  if (!(rounded > 0.0f)) return 0;
  return static_cast<int>(rounded);
}

QRect progressBarRect(const QRect& client, bool border) {
  QRect bar = client;
  if (border) bar.adjust(1, 1, -1, -1);
  // A 100x20 client with a border gives a bar at (2, 2) that is 96x16.
  return bar.adjusted(1, 1, -1, -1);
}

void tileBitmap(QPainter& painter, const QImage& tile, QSize tileSize, QSize area) {
  if (tileSize.isEmpty() || area.isEmpty()) return;
  const unsigned w = static_cast<unsigned>(area.width());
  const unsigned h = static_cast<unsigned>(area.height());
  const unsigned tw = static_cast<unsigned>(tileSize.width());
  const unsigned th = static_cast<unsigned>(tileSize.height());
  // This is a ceiling division. An area 50 wide with tiles 16 wide needs 3 full columns plus one
  // for the remaining 2 pixels, so 4 columns.
  const unsigned columns = w / tw + (w % tw ? 1 : 0);
  const unsigned rows = h / th + (h % th ? 1 : 0);
  const QImage piece = tile.copy(0, 0, tileSize.width(), tileSize.height());
  for (unsigned i = 0; i < columns; ++i) {
    for (unsigned j = 0; j < rows; ++j) {
      painter.drawImage(QPoint(static_cast<int>(i * tw), static_cast<int>(j * th)), piece);
    }
  }
}

QImage renderProgress(QSize client, bool border, int percent, const QImage& tile,
                      QSize tileSize, QRect* filled) {
  QImage image(client, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  const QRect bar = progressBarRect(QRect(QPoint(0, 0), client), border);
  if (border) {  // a 1-pixel black frame
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), client).adjusted(0, 0, -1, -1));
  }
  QRect fill = bar;
  fill.setWidth(progressFilledWidth(percent, bar.width()));
  if (fill.width() > 0 && fill.height() > 0) {
    // The tiles are painted from the offscreen image's own origin, and only its left fill-width
    // part is copied in. This anchors the tiling at the bar's left edge, not at the control's
    // corner.
    QImage offscreen(bar.size(), QImage::Format_RGB32);
    offscreen.fill(Qt::black);
    {
      QPainter tiles(&offscreen);
      tiles.setCompositionMode(QPainter::CompositionMode_Source);
      tileBitmap(tiles, tile.convertToFormat(QImage::Format_RGB32), tileSize, fill.size());
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(fill.topLeft(), offscreen, QRect(QPoint(0, 0), fill.size()));
  }
  painter.end();
  // At 0 %, `filled` still receives the bar with a width of 0.
  if (filled) *filled = fill;
  return image;
}

}  // namespace skin
