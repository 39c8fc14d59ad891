// Code-page conversions (UTF-8 as the ANSI code page), character classes and the process heap.
#include <locale.h>
#include <wctype.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "PathResolve.h"
#include "platform/WinString.h"

namespace {

// CP_ACP is treated as UTF-8, so both accepted code pages convert in exactly the same way.
bool IsSupportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Surrogate halves and values above U+10FFFF are not scalar values; the converters replace them
// instead of encoding them.
bool IsScalarValue(long cp) { return cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Appends the UTF-8 form of a scalar value.
void AppendUtf8(std::string& out, unsigned long cp) {
  // The byte count grows with the value: below 0x80 one byte, below 0x800 two, below 0x10000
  // three, otherwise four. For example, U+20AC gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. U+FFFD (one byte consumed) when invalid.
wchar_t DecodeUtf8(const unsigned char* text, std::size_t size, std::size_t& i) {
  const unsigned char lead = text[i];
  std::size_t length = 0;
  unsigned long cp = 0;
  unsigned long minimum = 0;
  // The lead byte sets three things: the sequence length, the payload bits it carries, and the
  // smallest value that length may encode.
  if (lead < 0x80) {
    ++i;
    return static_cast<wchar_t>(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the input consumes only its lead byte, so the bytes after it
  // are decoded on their own.
  if (i + length > size) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it gives
  // U+FFFD. Surrogates encoded in three bytes are refused too.
  if (cp < minimum || !IsScalarValue(static_cast<long>(cp))) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return static_cast<wchar_t>(cp);
}

// A locale whose character classes cover all of Unicode, made once.
locale_t UnicodeLocale() {
  // Made on the first call and kept for the life of the process. If it cannot be created it stays
  // null, and IsCharAlphaNumericW then answers FALSE above ASCII.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// Any non-null value serves as the one heap handle.
int g_processHeap;

}  // namespace

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  // A count of 0 or below -1 is refused, and so is a non-zero buffer size with a null buffer.
  if (!IsSupportedCodePage(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A count of -1 means a NUL-terminated string whose terminator is converted too, so the returned
  // length includes it.
  const std::size_t count =
      cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  // Only the first character of lpDefaultChar is used as the replacement.
  const char fallback = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
  std::string out;
  bool usedDefault = false;
  for (std::size_t i = 0; i < count; ++i) {
    const long cp = static_cast<long>(lpWideCharStr[i]);
    if (IsScalarValue(cp)) {
      AppendUtf8(out, static_cast<unsigned long>(cp));
    } else {
      out += fallback;
      usedDefault = true;
    }
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  // A buffer size of zero only asks for the length needed.
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  // A buffer that is too small is filled with what fits, yet the call still fails and returns 0.
  if (out.size() > static_cast<std::size_t>(cbMultiByte)) {
    std::memcpy(lpMultiByteStr, out.data(), static_cast<std::size_t>(cbMultiByte));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsSupportedCodePage(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t size =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  std::wstring out;
  // Each step advances i by at least one byte, so the loop ends on any input.
  for (std::size_t i = 0; i < size;) out += DecodeUtf8(bytes, size, i);
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<std::size_t>(cchWideChar)) {
    std::wmemcpy(lpWideCharStr, out.data(), static_cast<std::size_t>(cchWideChar));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(lpWideCharStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

BOOL IsCharAlphaNumericW(WCHAR ch) {
  const auto code = static_cast<wint_t>(ch);
  // ASCII is classified directly, without the locale.
  if (code < 0x80) {
    return ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
            (code >= 'A' && code <= 'Z'))
               ? TRUE
               : FALSE;
  }
  const locale_t locale = UnicodeLocale();
  if (locale == static_cast<locale_t>(nullptr)) return FALSE;
  return iswalnum_l(code, locale) ? TRUE : FALSE;
}

HANDLE GetProcessHeap() { return &g_processHeap; }

// A zero-byte request allocates one byte so that a non-null block comes back. The heap handle is
// not consulted.
LPVOID HeapAlloc(HANDLE /*hHeap*/, DWORD dwFlags, SIZE_T dwBytes) {
  void* block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(dwBytes ? dwBytes : 1, 1)
                                             : std::malloc(dwBytes ? dwBytes : 1);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Every block comes from malloc or calloc, so free releases it whatever handle is passed; a null
// pointer is accepted.
BOOL HeapFree(HANDLE /*hHeap*/, DWORD /*dwFlags*/, LPVOID lpMem) {
  std::free(lpMem);
  return TRUE;
}

// Compares bytes after folding each one, and stops at the first difference or at a NUL the two
// strings share. So it never reads past the end of the shorter string.
int _strnicmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto x = static_cast<unsigned char>(platform::detail::FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(platform::detail::FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// The largest size_t count makes the comparison run until the NUL.
int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }
