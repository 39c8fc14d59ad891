// Bitmaps and icons of the program's resources as Qt images.
#include "BitmapResources.h"

QImage imageFromBitmap(HGDIOBJ bitmap) {
  const BYTE* bytes = nullptr;
  std::size_t size = 0;
  // A null object, or one whose bytes cannot be obtained, gives a null image.
  if (bitmap == nullptr || !platform::GetImageBytes(bitmap, &bytes, &size)) return {};
  QImage image = QImage::fromData(bytes, static_cast<int>(size));
  if (image.isNull()) return {};
  // The decoder's own format is replaced by one of two fixed 32-bit formats, so callers only ever
  // see these two.
  return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                 : image.convertToFormat(QImage::Format_RGB32);
}

QImage loadBitmapImage(UINT id) {
  HBITMAP bitmap = LoadBitmapW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(id));
  if (bitmap == nullptr) return {};
  QImage image = imageFromBitmap(bitmap);
  // The decoded image no longer needs the bitmap, so the bitmap is deleted on both the decoded and
  // the failed path.
  DeleteObject(bitmap);
  return image;
}

QImage loadIconImage(UINT id) {
  HICON icon = LoadIconW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(id));
  if (icon == nullptr) return {};
  QImage image = imageFromBitmap(icon);
  // Icons are released with DestroyIcon, not DeleteObject.
  DestroyIcon(icon);
  return image;
}
