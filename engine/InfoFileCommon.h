// What the patch-info and game-info readers share: the temporary copy they read through, the
// bounded profile read of one value, and the atoi of their number fields. No state; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ScrambledFile.h"
#include "platform/Win32.h"

// The temporary copy used in turn for the game-info and the patch-info file: the platform's
// temporary folder, one more backslash, "GameInfo.ini.UnCypt" and a suffix unique to the process
// and the call (".<pid>_<n>"). The file is created, empty and private to the user, before the
// name is returned; the caller removes it (RemoveTempCopy). Empty when the temporary folder
// cannot be had or no file can be created in it.
std::string MakeUnCyptTempPath();

// The largest game-info or patch-info file that is read at all: one byte under the scrambled
// reader's limit of 2 MiB, which refuses anything larger once it is read. Checked before a
// temporary copy is made, so that a file too large is never copied first, and so that its
// refusal says why in "Launch.log".
constexpr std::int64_t kInfoFileSizeCap = SCRAMBLED_FILE_LIMIT - 1;

// False, after the error line "FILE=InfoFileCommon.cpp,LINE=<n> ,Info File too large
// ,Path=<path>,Size=<bytes>" in "Launch.log", when the file at `path` is larger than
// kInfoFileSizeCap. True otherwise, also when its size cannot be had (the copy then fails as
// for any unreadable file).
bool InfoFileWithinCap(const std::string& path);

// Removes a temporary copy, also when the copy inherited a read-only attribute.
void RemoveTempCopy(const std::string& path);

// The value of `key` in `section` of the INI file at `path`, read through a buffer of
// `bufferSize` bytes: at most bufferSize - 1 characters of it; "" when it is missing.
std::string ReadProfileText(const char* section, const char* key, const std::string& path,
                            DWORD bufferSize);

// The C runtime's atoi with a defined result on overflow: leading blanks skipped, an optional
// sign, decimal digits up to the first other character; no digits => 0; values beyond the
// 32-bit range are clamped to it. " 12ab" => 12, "x1" => 0, "-7" => -7.
std::int32_t AtoiField(const char* text);
