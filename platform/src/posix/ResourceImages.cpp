// Bitmap and icon objects loaded from the resource table: each keeps a copy of its encoded bytes.
// Threading: an object is used and released by one thread at a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KernelObject.h"
#include "platform/WinResources.h"

namespace platform {
namespace {

// A loaded bitmap or icon. The kind decides which release call accepts it: DeleteObject takes
// bitmaps and DestroyIcon takes icons. The bytes are copied out of the resource when the object is
// built, so the object owns its own data.
class ImageObject : public KernelObject {
 public:
  enum class Kind { kBitmap, kIcon };
  ImageObject(Kind kind, const BYTE* bytes, std::size_t size)
      : kind(kind), bytes(bytes, bytes + size) {}
  const Kind kind;
  const std::vector<BYTE> bytes;
};

// Returns the image behind the handle only when it is of the requested kind. A handle of the other
// kind gives null, so DeleteObject refuses an icon and DestroyIcon refuses a bitmap.
ImageObject* ImageFrom(HGDIOBJ object, ImageObject::Kind kind) {
  auto* image = KernelObject::From<ImageObject>(object);
  return image && image->kind == kind ? image : nullptr;
}

// Little-endian reads; the caller makes sure four (or two) bytes are readable at p. The top byte
// is widened to uint32 before the shift, so a byte of 0x80 or more does not shift into the sign
// bit of int.
std::uint32_t ReadU32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Width, height, planes and bits per pixel of a .bmp file; false when it is not one.
bool ParseBmp(const std::vector<BYTE>& file, BITMAP* out) {
  // The 14-byte file header and at least a 12-byte core header must be present before any field is
  // read.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return false;
  const BYTE* info = file.data() + 14;
  const std::uint32_t headerSize = ReadU32(info);
  LONG width = 0;
  LONG height = 0;
  WORD planes = 0;
  WORD bits = 0;
  // The core header stores width and height as unsigned 16-bit values, so they can never be
  // negative here.
  if (headerSize == 12) {  // the OS/2 core header
    width = ReadU16(info + 4);
    height = ReadU16(info + 6);
    planes = ReadU16(info + 8);
    bits = ReadU16(info + 10);
  } else if (headerSize >= 40 && headerSize <= file.size() - 14) {
    // A header of 40 bytes or more must fit in the file. Its width and height are signed 32-bit
    // fields at offsets 4 and 8.
    width = static_cast<LONG>(ReadU32(info + 4));
    height = static_cast<LONG>(ReadU32(info + 8));
    planes = ReadU16(info + 12);
    bits = ReadU16(info + 14);
  } else {
    return false;
  }
  if (height == INT32_MIN) return false;  // no positive height to turn it into
  // A negative height marks a top-down bitmap, and the reported height is its magnitude: -100
  // becomes 100.
  if (height < 0) height = -height;
  // A width of zero or less, or zero bits per pixel, is refused. Planes are not checked.
  if (width <= 0 || height <= 0 || bits == 0) return false;
  out->bmType = 0;
  out->bmWidth = width;
  // The row size below rounds bits per row up to a multiple of 32. For example, width 3 at 24 bits
  // gives 72 bits, (72 + 31) / 32 = 3 words, so 12 bytes.
  out->bmHeight = height;
  // Rows of a device-independent bitmap are padded to 4 bytes.
  out->bmWidthBytes = static_cast<LONG>(((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4);
  out->bmPlanes = planes;
  out->bmBitsPixel = bits;
  // bmBits stays null: the pixels exist only in the object's bytes, which GetImageBytes hands out.
  out->bmBits = nullptr;
  return true;
}

// UTF-16/32 name text => UTF-8, the layer's narrow encoding; integer names pass unchanged.
std::string NarrowName(LPCWSTR name) {
  std::string out;
  // Each wchar_t unit is encoded on its own, in 1 to 4 bytes depending on its value. For example,
  // U+00E9 gives 0xC3 0xA9.
  for (const wchar_t* p = name; *p; ++p) {
    auto c = static_cast<std::uint32_t>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The image's handle, or null (GetLastError set).
HANDLE LoadImageObject(HINSTANCE instance, LPCSTR name, ImageObject::Kind kind) {
  // Bitmaps are looked up under RT_BITMAP and icons under RT_GROUP_ICON.
  LPCSTR type = kind == ImageObject::Kind::kBitmap ? RT_BITMAP : RT_GROUP_ICON;
  HRSRC found = FindResourceA(static_cast<HMODULE>(instance), name, type);
  if (found == nullptr) return nullptr;
  const DWORD size = SizeofResource(static_cast<HMODULE>(instance), found);
  const auto* bytes =
      static_cast<const BYTE*>(LockResource(LoadResource(static_cast<HMODULE>(instance), found)));
  // The bytes are copied before they are checked, so the object is deleted again on each rejection
  // below.
  auto* image = new ImageObject(kind, bytes, size);
  BITMAP info;
  // A bitmap must already parse as a .bmp here. Because the stored bytes are const, GetObjectA's
  // later parse of them gives the same result.
  if (kind == ImageObject::Kind::kBitmap && !ParseBmp(image->bytes, &info)) {
    delete image;
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // An icon's bytes are not parsed; only an empty resource is refused.
  if (kind == ImageObject::Kind::kIcon && size == 0) {
    delete image;
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return image->AsHandle();
}

HBITMAP LoadBitmapNarrow(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageObject(instance, name, ImageObject::Kind::kBitmap));
}

HICON LoadIconNarrow(HINSTANCE instance, LPCSTR name) {
  return static_cast<HICON>(LoadImageObject(instance, name, ImageObject::Kind::kIcon));
}

}  // namespace

// Works for images of either kind. The pointer stays valid until DeleteObject or DestroyIcon
// deletes the object.
bool GetImageBytes(HGDIOBJ object, const BYTE** bytes, std::size_t* size) {
  auto* image = KernelObject::From<ImageObject>(object);
  if (image == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *bytes = image->bytes.data();
  *size = image->bytes.size();
  return true;
}

}  // namespace platform

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An integer id carried in the pointer is passed through unchanged, and the resource look-up
  // recognises it with IS_INTRESOURCE.
  if (IS_INTRESOURCE(name)) {
    return platform::LoadBitmapNarrow(instance, reinterpret_cast<LPCSTR>(name));
  }
  // The temporary string lives until the end of the full expression, so its pointer stays valid
  // for the whole look-up.
  return platform::LoadBitmapNarrow(instance, platform::NarrowName(name).c_str());
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (IS_INTRESOURCE(name)) {
    return platform::LoadIconNarrow(instance, reinterpret_cast<LPCSTR>(name));
  }
  return platform::LoadIconNarrow(instance, platform::NarrowName(name).c_str());
}

// The requested size and flags are ignored; the image keeps its stored encoding.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int /*cx*/, int /*cy*/,
                  UINT /*flags*/) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (type) {
    case IMAGE_BITMAP:
      return platform::LoadBitmapNarrow(instance, name);
    case IMAGE_ICON:
      return platform::LoadIconNarrow(instance, name);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Only bitmaps answer. With a null buffer the call reports the size of a BITMAP without parsing
// anything.
int GetObjectA(HGDIOBJ object, int bufferSize, LPVOID buffer) {
  auto* image = platform::ImageFrom(object, platform::ImageObject::Kind::kBitmap);
  if (image == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (buffer == nullptr) return static_cast<int>(sizeof(BITMAP));
  BITMAP info;
  // The header is parsed again from the stored bytes on each call rather than kept from loading.
  if (bufferSize < static_cast<int>(sizeof(BITMAP)) || !platform::ParseBmp(image->bytes, &info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(buffer, &info, sizeof(info));
  return static_cast<int>(sizeof(BITMAP));
}

// Only bitmap objects are released here; an icon handle fails with ERROR_INVALID_HANDLE.
BOOL DeleteObject(HGDIOBJ object) {
  auto* image = platform::ImageFrom(object, platform::ImageObject::Kind::kBitmap);
  if (image == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete image;
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  auto* image = platform::ImageFrom(icon, platform::ImageObject::Kind::kIcon);
  if (image == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete image;
  return TRUE;
}
