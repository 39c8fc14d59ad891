// Pixel algorithms of the skinned windows and controls, as pure functions over images and
// regions, so that they can be checked without a display.
//
// Pictures are 24-bit: a pixel is "white" when its colour is exactly 0xFFFFFF (the alpha byte is
// ignored); 0xFEFEFE is not white. Threading: pure functions, any thread.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

class QPainter;

namespace skin {

bool isWhite(QRgb pixel);

// The union of the maximal runs of non-white pixels of every row, each run a to b - 1 of row y
// being the rectangle (a, y, b, y + 1). The shape of a skinned window or button from its picture
// or mask: an all-black mask gives its whole rectangle, an all-white one an empty region.
QRegion nonWhiteRegion(const QImage& image);

// The shape of a skinned progress bar: the bitmap's rectangle (0, 0, bw, bh) with every maximal
// run of white pixels inside the client area (0, 0, client) XOR-ed away.
QRegion progressRegion(const QImage& shape, QSize client);

// Paints `picture` stretched onto `target` through `mask`: picture XOR, mask AND, picture XOR
// onto what the painter's device already holds there. Where the mask is black the picture
// replaces the old content, where it is white the old content survives. The mask is read over
// the picture's size only (and counts as white beyond its own size). A null mask: the picture is
// copied opaque. A null picture paints nothing.
void drawMaskedBitmap(QPainter& painter, const QRect& target, const QImage& picture,
                      const QImage& mask);

// The same composition as a pure function: `behind` with `picture` drawn through `mask` over
// its whole rectangle.
QImage composeMasked(const QImage& behind, const QImage& picture, const QImage& mask);

// Percent of a progress bar: trunc((position - lower) * 100.0 / range), saturated to int.
int progressPercent(int position, int lower, int range);

// Filled width of a progress bar: percent x (barWidth / 100.0), computed in double, rounded to
// single precision, then truncated (so 100 % of 29 pixels fills 29 pixels); 0 to barWidth.
int progressFilledWidth(int percent, int barWidth);

// The bar inside a progress control's client rectangle: 1 pixel in from the edges, one more
// with a border.
QRect progressBarRect(const QRect& client, bool border);

// Copies whole tiles of `tileSize` (taken from the tile's origin) to (i x W, j x H) of the
// painter's device until `area`'s width and height are covered (tiles start at the origin).
void tileBitmap(QPainter& painter, const QImage& tile, QSize tileSize, QSize area);

// One skinned paint of a progress control of `client` size: black body, optional black frame,
// the filled part tiled with `tile`. `filled` receives the filled rectangle: the bar with its
// right edge at bar left + filled width (of width 0 at 0 %).
QImage renderProgress(QSize client, bool border, int percent, const QImage& tile,
                      QSize tileSize, QRect* filled);

}  // namespace skin
