// skinart: paints the skin of both dialogs into 24-bit .bmp files (and the icon into a PNG):
//   skinart OUTPUT_DIR
// The backgrounds are dark rounded frames whose outside corners are pure white (0xFFFFFF), the
// colour that the window shape cuts away; inside the frame no pixel is pure white. Button
// pictures copy the background they sit on, so the rectangular ones blend in, and the rounded
// ones come with masks: black where the button is, white around its corners. Captions are
// painted into the pictures. Run with the offscreen platform (QT_QPA_PLATFORM=offscreen).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr QRgb kWhite = 0xFFFFFF;

QString g_outDir;
bool g_ok = true;

void save(const QImage& image, const QString& name) {
  const bool png = name.endsWith(".png");
  const QImage out = png ? image : image.convertToFormat(QImage::Format_RGB32);
  const QString path = g_outDir + "/" + name;
  if (!out.save(path, png ? "PNG" : "BMP")) {
    std::fprintf(stderr, "skinart: cannot write %s\n", qPrintable(path));
    g_ok = false;
  }
}

QFont captionFont(int pixelSize, bool bold = true) {
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  return font;
}

// Outside `shape` becomes pure white, inside never is (0xFFFFFF turns 0xFEFEFE); decided per
// pixel without antialiasing, so the edge of the window shape is crisp.
void applyShape(QImage& image, const QPainterPath& shape) {
  QImage coverage(image.size(), QImage::Format_ARGB32);
  coverage.fill(Qt::transparent);
  QPainter p(&coverage);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillPath(shape, Qt::black);
  p.end();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = qAlpha(coverage.pixel(x, y)) != 0;
      const QRgb rgb = image.pixel(x, y) & 0xFFFFFF;
      if (!inside) {
        image.setPixel(x, y, 0xFF000000 | kWhite);
      } else if (rgb == kWhite) {
        image.setPixel(x, y, 0xFFFEFEFE);
      }
    }
  }
}

QPainterPath roundedRect(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

void panel(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(0x3a, 0x44, 0x58), 1));
  p.setBrush(QColor(0x0b, 0x0f, 0x16));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

enum class Dialog { kMain, kUpdate };

// The background of a dialog: frame, header band with an emblem, and the panels that the
// dialog's controls sit on.
QImage background(Dialog dialog) {
  const int w = 457;
  const int h = dialog == Dialog::kMain ? 247 : 248;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QPainterPath shape = roundedRect(QRectF(0, 0, w, h), 10);

  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipPath(shape);

  QLinearGradient body(0, 0, 0, h);
  body.setColorAt(0.0, QColor(0x20, 0x27, 0x37));
  body.setColorAt(1.0, QColor(0x0c, 0x10, 0x18));
  p.fillRect(image.rect(), body);

  QRadialGradient glow(QPointF(w / 2.0, 80), 220);
  glow.setColorAt(0.0, QColor(0xc9, 0xa4, 0x5c, 46));
  glow.setColorAt(1.0, QColor(0xc9, 0xa4, 0x5c, 0));
  p.fillRect(image.rect(), glow);

  // Faint diagonal tessellation across the body.
  p.setPen(QPen(QColor(255, 255, 255, 7), 1));
  for (int x = -h; x < w; x += 14) p.drawLine(x, 36, x + h, 36 + h);

  QLinearGradient header(0, 0, 0, 34);
  header.setColorAt(0.0, QColor(0x2e, 0x38, 0x4d));
  header.setColorAt(1.0, QColor(0x1a, 0x20, 0x2d));
  p.fillRect(QRect(0, 0, w, 34), header);
  QLinearGradient rule(0, 0, w, 0);
  rule.setColorAt(0.0, QColor(0xc9, 0xa4, 0x5c, 0));
  rule.setColorAt(0.5, QColor(0xe6, 0xc0, 0x78, 200));
  rule.setColorAt(1.0, QColor(0xc9, 0xa4, 0x5c, 0));
  p.fillRect(QRect(0, 34, w, 1), rule);

  // Emblem: a gold diamond left of the title.
  QPainterPath diamond;
  diamond.moveTo(23, 8);
  diamond.lineTo(32, 17);
  diamond.lineTo(23, 26);
  diamond.lineTo(14, 17);
  diamond.closeSubpath();
  QLinearGradient gold(14, 8, 32, 26);
  gold.setColorAt(0.0, QColor(0xff, 0xe0, 0x9a));
  gold.setColorAt(1.0, QColor(0xb8, 0x7a, 0x22));
  p.fillPath(diamond, gold);
  p.setPen(QPen(QColor(0x2a, 0x1a, 0x05), 1));
  p.drawLine(QPointF(18.5, 17), QPointF(27.5, 17));

  if (dialog == Dialog::kMain) {
    p.fillRect(QRect(34, 110, 3, 14), QColor(0xe6, 0xc0, 0x78));  // accent of the label
    panel(p, QRectF(34, 134, 402, 36));                          // folder path and browse
  } else {
    panel(p, QRectF(30, 50, 397, 88));                           // list of update lines
    panel(p, QRectF(29, 141, 393, 21));                          // groove of the progress bar
  }

  // Frame: a gold line inside the outer edge.
  p.setClipping(false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xc9, 0xa4, 0x5c), 1));
  p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 9, 9);
  p.end();

  applyShape(image, shape);
  return image;
}

enum class Look { kPrimary, kSecondary };

// A rounded button painted over the piece of background it covers.
QImage button(const QImage& back, QPoint at, QSize size, Look look, bool over,
              const QString& caption, int radius) {
  QImage image = back.copy(QRect(at, size));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QRectF body = QRectF(0.5, 0.5, size.width() - 1, size.height() - 1);
  QLinearGradient fill(0, 0, 0, size.height());
  QColor border, text, highlight;
  if (look == Look::kPrimary) {
    fill.setColorAt(0.0, over ? QColor(0xff, 0xd8, 0x82) : QColor(0xec, 0xbc, 0x60));
    fill.setColorAt(1.0, over ? QColor(0xdc, 0x98, 0x30) : QColor(0xb4, 0x78, 0x20));
    border = over ? QColor(0xff, 0xf0, 0xc8) : QColor(0x7a, 0x52, 0x14);
    highlight = QColor(0xff, 0xee, 0xb8, over ? 230 : 150);
    text = QColor(0x2b, 0x19, 0x04);
  } else {
    fill.setColorAt(0.0, over ? QColor(0x4e, 0x5b, 0x76) : QColor(0x3b, 0x45, 0x59));
    fill.setColorAt(1.0, over ? QColor(0x33, 0x3e, 0x56) : QColor(0x25, 0x2d, 0x3e));
    border = over ? QColor(0xe6, 0xc0, 0x78) : QColor(0x5a, 0x66, 0x7e);
    highlight = QColor(0xa8, 0xb4, 0xcc, over ? 110 : 70);
    text = over ? QColor(0xff, 0xe2, 0xa0) : QColor(0xe2, 0xe6, 0xee);
  }
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(body, radius, radius);
  p.setPen(QPen(highlight, 1));
  p.drawLine(QPointF(radius, 1.5), QPointF(size.width() - radius, 1.5));
  p.setFont(captionFont(size.height() >= 29 ? 15 : 14));
  if (look == Look::kPrimary) {  // a soft light edge under dark text
    p.setPen(QColor(0xff, 0xf2, 0xcc, 120));
    p.drawText(QRectF(0, 1, size.width(), size.height()), Qt::AlignCenter, caption);
  }
  p.setPen(text);
  p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, caption);
  p.end();
  return image;
}

// Black inside the rounded button, white in its corners; no antialiasing.
QImage roundedMask(QSize size, int radius) {
  QImage mask(size, QImage::Format_RGB32);
  mask.fill(Qt::white);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillPath(roundedRect(QRectF(0, 0, size.width(), size.height()), radius), Qt::black);
  p.end();
  return mask;
}

QImage solidMask(QSize size) {
  QImage mask(size, QImage::Format_RGB32);
  mask.fill(Qt::black);
  return mask;
}

// The close button in the top-right corner: a cross, on a red tile when hovered.
QImage closeButton(const QImage& back, bool over) {
  QImage image = back.copy(QRect(423, 0, 33, 33));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  if (over) {
    QLinearGradient red(0, 6, 0, 27);
    red.setColorAt(0.0, QColor(0xe0, 0x4b, 0x3c));
    red.setColorAt(1.0, QColor(0xa8, 0x2a, 0x1f));
    p.setPen(QPen(QColor(0xff, 0x9a, 0x8a), 1));
    p.setBrush(red);
    p.drawRoundedRect(QRectF(6.5, 6.5, 20, 20), 4, 4);
  }
  p.setPen(QPen(over ? QColor(0xfe, 0xfe, 0xfe) : QColor(0xa6, 0xb0, 0xc2), 2, Qt::SolidLine,
                Qt::RoundCap));
  p.drawLine(QPointF(12, 12), QPointF(21, 21));
  p.drawLine(QPointF(21, 12), QPointF(12, 21));
  p.end();
  return image;
}

// The progress bar's fill, also its shape: white in its small corners. The bar tiles the fill
// from its top-left corner over an inner bar 4 pixels smaller than the control, so the visible
// fill is the top 11 rows: the whole gradient sits there, under a pale top edge into which the
// white corner pixel blends.
QImage progressBar() {
  const QSize size(387, 15);
  const int shown = 11;
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QPainterPath shape = roundedRect(QRectF(0, 0, size.width(), size.height()), 2);
  QPainter p(&image);
  QLinearGradient fill(0, 0, 0, shown);
  fill.setColorAt(0.0, QColor(0xff, 0xf1, 0xc4));
  fill.setColorAt(0.15, QColor(0xff, 0xd4, 0x78));
  fill.setColorAt(0.55, QColor(0xf0, 0xa2, 0x30));
  fill.setColorAt(1.0, QColor(0xa8, 0x5a, 0x0c));
  p.fillPath(shape, fill);
  // Fine stripes give the fill some motion when it grows.
  p.setClipPath(shape);
  p.setClipRect(QRect(0, 1, size.width(), shown - 1), Qt::IntersectClip);
  p.setPen(QPen(QColor(255, 240, 200, 40), 3));
  for (int x = -15; x < size.width(); x += 12) p.drawLine(x, shown, x + shown, 0);
  p.end();
  applyShape(image, shape);
  return image;
}

// The program icon: four tiles, two gold and two slate, on a dark rounded square.
QImage icon() {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0xc9, 0xa4, 0x5c), 2));
  p.setBrush(QColor(0x1a, 0x20, 0x2d));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  const QColor gold(0xec, 0xbc, 0x60), slate(0x5a, 0x66, 0x7e);
  p.setPen(Qt::NoPen);
  p.setBrush(gold);
  p.drawRoundedRect(QRectF(13, 13, 17, 17), 3, 3);
  p.drawRoundedRect(QRectF(34, 34, 17, 17), 3, 3);
  p.setBrush(slate);
  p.drawRoundedRect(QRectF(34, 13, 17, 17), 3, 3);
  p.drawRoundedRect(QRectF(13, 34, 17, 17), 3, 3);
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: skinart OUTPUT_DIR\n");
    return 2;
  }
  g_outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_outDir);

  const QImage mainBack = background(Dialog::kMain);
  const QImage updateBack = background(Dialog::kUpdate);
  save(mainBack, "main_background.bmp");
  save(updateBack, "update_background.bmp");

  const QSize browseSize(80, 28), wideSize(112, 29);
  const QPoint browseAt(350, 138), startAt(70, 190), cancelAt(255, 190), okAt(255, 190);
  const QString browse = QStringLiteral("浏览"), start = QStringLiteral("开始"),
                cancel = QStringLiteral("取消"), ok = QStringLiteral("确定");
  save(button(mainBack, browseAt, browseSize, Look::kSecondary, false, browse, 5),
       "browse_normal.bmp");
  save(button(mainBack, browseAt, browseSize, Look::kSecondary, true, browse, 5),
       "browse_over.bmp");
  save(solidMask(browseSize), "browse_mask.bmp");

  save(button(mainBack, cancelAt, wideSize, Look::kSecondary, false, cancel, 8),
       "cancel_normal.bmp");
  save(button(mainBack, cancelAt, wideSize, Look::kSecondary, true, cancel, 8),
       "cancel_over.bmp");
  save(roundedMask(wideSize, 8), "cancel_mask.bmp");

  save(button(mainBack, startAt, wideSize, Look::kPrimary, false, start, 8), "start_normal.bmp");
  save(button(mainBack, startAt, wideSize, Look::kPrimary, true, start, 8), "start_over.bmp");
  save(roundedMask(wideSize, 8), "start_mask.bmp");

  save(button(updateBack, okAt, wideSize, Look::kPrimary, false, ok, 8), "ok_normal.bmp");
  save(button(updateBack, okAt, wideSize, Look::kPrimary, true, ok, 8), "ok_over.bmp");
  save(roundedMask(wideSize, 8), "ok_mask.bmp");

  save(closeButton(mainBack, false), "close_normal.bmp");
  save(closeButton(mainBack, true), "close_over.bmp");
  save(solidMask(QSize(34, 33)), "close_mask.bmp");

  save(progressBar(), "progress.bmp");
  save(icon(), "icon.png");
  return g_ok ? 0 : 1;
}
