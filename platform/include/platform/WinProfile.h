// INI profile functions with Windows behaviour.
//
// Section and key names match without regard to case; the first of duplicate sections or keys
// wins (a key is looked up in the first section of that name only); lines starting with ';' are
// comments; values are trimmed of surrounding blanks and of one pair of matching surrounding
// quotes (' or "); CRLF and LF line ends; a leading UTF-8 byte-order mark is skipped. Files of
// any size and content are read safely. Threading: may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/WinTypes.h"

// Copies the value of key lpKeyName in section lpAppName of file lpFileName into
// lpReturnedString, cut to nSize - 1 characters and NUL-terminated. When the file, the section
// or the key is missing, lpDefault (null: "") is copied instead, without its trailing blanks and
// cut the same way. Returns the number of characters copied. The enumerating forms of Windows
// (null section or key) are not provided: they copy the default as well.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// The value of the key as a number: a leading decimal number with an optional sign ("12ab"
// gives 12, "-3" gives 0xFFFFFFFD), 0 when the value does not start with one, nDefault when the
// file, the section or the key is missing or the value is empty. Numbers beyond 32 bits
// saturate at 0xFFFFFFFF (negative ones at INT_MIN) instead of wrapping around.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

namespace platform {

// One meaningful line of INI text: a section header (name trimmed) or a key line (key trimmed,
// value trimmed and stripped of one pair of matching surrounding quotes).
struct ProfileLine {
  bool isSection;
  std::string_view name;
  std::string_view value;
};

// Calls `visit` for every section header and key line in order; blank lines, comments (';') and
// lines without '=' are skipped. A UTF-8 byte-order mark is ignored; CRLF and LF both end lines.
void ForEachProfileLine(std::string_view text, const std::function<void(const ProfileLine&)>& visit);

// The reader behind the two calls: the value (trimmed, quotes removed) of `key` in the first
// section named `section` of the INI text, or nothing when the section or key is missing.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key);

}  // namespace platform
