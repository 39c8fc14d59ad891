// Scrambled-file writer for fixtures; see ScrambleWriter.h.
#include "patchkit/ScrambleWriter.h"

#include <cctype>
#include <cstring>

#include "ScrambledFile.h"
#include "ZuChecksum.h"
#include "patchkit/FileBytes.h"

namespace patchkit {

std::string Crc32Hex(std::string_view bytes) {
  // Empty input gives eight zeros without calling the checksum.
  if (bytes.empty()) return "00000000";
  ZuChecksum_CRC crc;
  std::string hex;
  crc.MakeDigestHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned int>(bytes.size()), &hex);
  return hex;
}

std::string ScrambleBytes(std::string_view plain, ScrambleFault fault) {
  std::string crc = Crc32Hex(plain);
  // kWrongCrc stores the checksum of the plain bytes plus one "x", so it no longer matches the
  // payload; kLowerCaseCrc lowercases the correct digits.
  if (fault == ScrambleFault::kWrongCrc) {
    crc = Crc32Hex(std::string(plain) + "x");
  } else if (fault == ScrambleFault::kLowerCaseCrc) {
    for (char& c : crc) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The zero-filled header holds the magic and the 8 checksum characters at their offsets, and the
  // plain bytes follow it.
  std::string file(SCRAMBLED_HEADER_SIZE, '\0');
  std::memcpy(file.data(), SCRAMBLED_MAGIC, SCRAMBLED_MAGIC_SIZE);
  std::memcpy(file.data() + SCRAMBLED_CRC_OFFSET, crc.data(), 8);
  file.append(plain);
  // kTruncated drops the last payload byte; an empty payload leaves the header whole.
  if (fault == ScrambleFault::kTruncated && file.size() > SCRAMBLED_HEADER_SIZE) file.pop_back();

  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);
  // Every byte, the header included, is XORed with key[k % SCRAMBLE_KEY_SIZE].
  for (std::size_t k = 0; k < file.size(); ++k) {
    file[k] = static_cast<char>(static_cast<unsigned char>(file[k]) ^ key[k % SCRAMBLE_KEY_SIZE]);
  }
  return file;
}

void WriteScrambledFile(const std::filesystem::path& file, std::string_view plain,
                        ScrambleFault fault) {
  WriteFileBytes(file, ScrambleBytes(plain, fault));
}

}  // namespace patchkit
