// Bitmaps and icons of the program's resources as Qt images.
// Threading: any thread (QImage only; no pixmaps are made here).
#pragma once

#include <QImage>

#include "platform/Win32.h"

// The picture of a bitmap or icon object of the platform layer, as Format_RGB32 for bitmaps
// (Format_ARGB32 for icons with transparency); a null image for none or undecodable bytes.
QImage imageFromBitmap(HGDIOBJ bitmap);

// Bitmap resource `id` of the executable; a null image when it is missing.
QImage loadBitmapImage(UINT id);

// Icon resource `id` of the executable; a null image when it is missing.
QImage loadIconImage(UINT id);
