// Resources embedded in the executable: look-up by type and name, raw bytes, and bitmaps.
//
// The layer holds one resource table for the process, handed to it at start-up with
// platform::RegisterResourceTable (the executable registers the table its build embedded; tests
// register their own). A type or a name is either a text or a 16-bit integer made with
// MAKEINTRESOURCEA; text types and names are compared without regard to ASCII case, and a text
// "#123" stands for the integer 123, as on Windows.
//
// A bitmap resource (type RT_BITMAP) holds a whole .bmp file, file header included; an icon
// resource (type RT_GROUP_ICON) holds an encoded picture (PNG). LoadBitmapW/LoadImageA/LoadIconW
// return an image object that keeps its own copy of those bytes; the GUI side decodes them with
// platform::GetImageBytes. DeleteObject/DestroyIcon release it.
//
// Threading: register the table before other threads look resources up; look-ups may then run on
// any thread. Resource bytes stay valid while their table is registered (for the executable's own
// table: for the life of the process).
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

// A found resource; valid while its table is registered.
struct HRSRC__;
using HRSRC = HRSRC__*;
// Loaded resource bytes (the same pointer that LockResource returns).
using HGLOBAL = void*;
// Image objects of the layer: a bitmap or an icon with its encoded bytes.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HICON__;
using HICON = HICON__*;
using HGDIOBJ = void*;

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// True when a type or name argument is an integer made with MAKEINTRESOURCE, not a text pointer.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

// The executable's module handle for moduleName null (never null); any other name: null with
// ERROR_FILE_NOT_FOUND, as the layer knows no other module.
HMODULE GetModuleHandleA(LPCSTR moduleName);

// Finds the resource of `type` and `name` in `module` (null or GetModuleHandleA(nullptr)).
// Null when missing: GetLastError gives ERROR_RESOURCE_TYPE_NOT_FOUND when no resource has that
// type, ERROR_RESOURCE_NAME_NOT_FOUND when the type exists without that name, and
// ERROR_RESOURCE_DATA_NOT_FOUND for a module handle that is not the executable's.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// Size in bytes of a found resource; 0 for a null handle (ERROR_INVALID_HANDLE).
DWORD SizeofResource(HMODULE module, HRSRC resource);

// The resource's bytes, valid while the table is registered; null for a null handle.
// Nothing needs freeing. The bytes are followed by one NUL byte that the size does not count
// when the table was embedded by the build (text resources can be read as C strings).
HGLOBAL LoadResource(HMODULE module, HRSRC resource);

// The pointer of a loaded resource (the identity, as on Windows).
LPVOID LockResource(HGLOBAL data);

// Loads the bitmap resource `name` (type RT_BITMAP) of `instance`. Null when it is missing (the
// error of FindResourceA) or is not a .bmp file (ERROR_INVALID_DATA).
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// Loads an image resource: IMAGE_BITMAP as LoadBitmapW, IMAGE_ICON as LoadIconW. The desired
// size and flags are ignored: pictures keep their natural size. Other types: null with
// ERROR_INVALID_PARAMETER.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// Loads the icon resource `name` (type RT_GROUP_ICON). Null when it is missing.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// The size description of a bitmap object.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;  // always positive (bottom-up and top-down files alike)
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // always null: the pixels are not mapped
};

// For a bitmap object and a BITMAP buffer: fills it and returns sizeof(BITMAP). With a null
// buffer: returns sizeof(BITMAP). 0 for anything that is not a bitmap object of the layer or a
// buffer that is too small (ERROR_INVALID_PARAMETER).
int GetObjectA(HGDIOBJ object, int bufferSize, LPVOID buffer);

// Releases a bitmap object. FALSE (ERROR_INVALID_HANDLE) for anything else.
BOOL DeleteObject(HGDIOBJ object);

// Releases an icon object. FALSE (ERROR_INVALID_HANDLE) for anything else.
BOOL DestroyIcon(HICON icon);

namespace platform {

// One resource of a table. `type` and `name` are texts or MAKEINTRESOURCEA integers.
struct ResourceEntry {
  const char* type;
  const char* name;
  const void* data;
  std::size_t size;
};

// Makes `entries` the process's resource table (replacing the previous one; null/0 clears it).
// The entries, their texts and bytes are not copied and must stay valid while registered.
void RegisterResourceTable(const ResourceEntry* entries, std::size_t count);

// The encoded bytes of a bitmap or icon object (a .bmp file, or a PNG for icons), valid until the
// object is released. False (ERROR_INVALID_HANDLE) for anything else.
bool GetImageBytes(HGDIOBJ object, const BYTE** bytes, std::size_t* size);

}  // namespace platform
