// Code-page conversions, character classes and the process heap.
// The "ANSI code page" of this layer is UTF-8: CP_ACP and CP_UTF8 both convert between UTF-8 and
// wide text (one wchar_t per Unicode code point). Threading: every call may be used from any
// thread; the process heap is thread-safe.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

using SIZE_T = std::size_t;
using LPBOOL = BOOL*;

#ifndef CP_UTF8
#define CP_UTF8 65001
#endif
#define HEAP_ZERO_MEMORY 0x00000008UL

// Wide text to multibyte text. cchWideChar -1 converts up to and including the terminator;
// otherwise exactly cchWideChar characters (no terminator added). cbMultiByte 0 returns the size
// needed without writing. Returns the bytes written; 0 on failure: ERROR_INSUFFICIENT_BUFFER when
// the output is too small (Windows leaves the written prefix, so does this), ERROR_INVALID_PARAMETER
// for a null input, cchWideChar 0 or a code page other than CP_ACP/CP_UTF8. A character that is no
// Unicode scalar value becomes lpDefaultChar's first byte ('?' without one) and sets
// *lpUsedDefaultChar.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

// Multibyte (UTF-8) text to wide text, with the same length rules. An invalid byte sequence becomes
// U+FFFD, as Windows does without MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// TRUE for a letter or digit of any script (Unicode classes), as Windows' user32 classifies it:
// 'a'-'z', 'A'-'Z', '0'-'9' in ASCII; halfwidth katakana U+FF80-U+FF9D count as letters.
BOOL IsCharAlphaNumericW(WCHAR ch);

// The C runtime's comparisons without regard to case, as file names compare: ASCII letters fold
// to lower case, other bytes (UTF-8 included) compare exactly, as unsigned values. <0, 0 or >0;
// _strnicmp looks at no more than `count` bytes and stops at a NUL.
//   ("GameInfo.INI", "gameinfo.ini") => 0    ("a", "B") < 0    ("a.dat.~x", "A.DAT", 5) => 0
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);

// The process heap. HeapAlloc returns null on failure (the size is too large); HEAP_ZERO_MEMORY
// zeroes the block. HeapFree of null succeeds; other flags are accepted and ignored.
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
