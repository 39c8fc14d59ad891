// Writer of scrambled files for fixtures: the inverse of ReadScrambledFile. Builds the header
// (magic, the body's CRC-32 as upper-case hex at offset 24), scrambles header and body with the
// system's key, and offers damaged variants for the reader's failure paths.
// Threading: no shared state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace patchkit {

enum class ScrambleFault {
  kNone,          // a valid scrambled file
  kWrongCrc,      // header CRC of other data (the body itself is intact)
  kLowerCaseCrc,  // the right CRC written in lower-case hex
  kTruncated,     // a valid file with its last byte cut off (the CRC no longer matches)
};

// Upper-case hex CRC-32 text of `bytes`, least significant byte first; "" => "00000000".
std::string Crc32Hex(std::string_view bytes);

// The bytes of a scrambled file that holds `plain` as its body.
std::string ScrambleBytes(std::string_view plain, ScrambleFault fault = ScrambleFault::kNone);

// Writes ScrambleBytes(plain, fault) to `file` (replacing it).
void WriteScrambledFile(const std::filesystem::path& file, std::string_view plain,
                        ScrambleFault fault = ScrambleFault::kNone);

}  // namespace patchkit
