// Scrambled-file reader; see ScrambledFile.h.
#include "ScrambledFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "FileCloser.h"
#include "FileUtils.h"
#include "ZuChecksum.h"
#include "platform/Win32.h"

// Fifteen characters and the NUL fill all 16 compared bytes.
const char SCRAMBLED_MAGIC[SCRAMBLED_MAGIC_SIZE] = "SEPCIAL_FILE_HD";

namespace {

// The seed of every scrambled file the system reads and writes. Changing it makes all existing
// scrambled data files unreadable.
constexpr std::uint32_t kScrambleSeed = 0x2D5A7E93u;

}  // namespace

namespace scramble_detail {

void FillKeyFromSeed(std::uint32_t seed, unsigned char key[SCRAMBLE_KEY_SIZE]) {
  // The C runtime's rand(): state = state * 214013 + 2531011, value = bits 16..30.
  std::uint32_t state = seed;
  for (int i = 0; i < SCRAMBLE_KEY_SIZE; ++i) {
    // Seed 1 gives state 2745024, value 2745024 >> 16 = 41, so key[0] = 41.
    state = state * 214013u + 2531011u;
    const std::uint32_t value = (state >> 16) & 0x7FFFu;
    // Values run 0..32767; mod 255 keeps each key byte in 0..254.
    key[i] = static_cast<unsigned char>(value % 255u);
  }
}

}  // namespace scramble_detail

void BuildScrambleKey(unsigned char key[SCRAMBLE_KEY_SIZE]) {
  scramble_detail::FillKeyFromSeed(kScrambleSeed, key);
}

bool CheckScrambledHeader(const unsigned char* buffer, const unsigned char* key,
                          unsigned char* header) {
  if (buffer == nullptr || key == nullptr) return false;
  unsigned char plain[SCRAMBLED_HEADER_SIZE];
  // The header uses key bytes 0..99, the same positions as its file offsets, which the body then
  // continues from.
  for (int k = 0; k < SCRAMBLED_HEADER_SIZE; ++k) plain[k] = buffer[k] ^ key[k];
  if (std::memcmp(plain, SCRAMBLED_MAGIC, SCRAMBLED_MAGIC_SIZE) != 0) return false;
  if (header != nullptr) std::memcpy(header, plain, SCRAMBLED_HEADER_SIZE);
  return true;
}

bool ReadScrambledFile(const unsigned char* key, std::string path) {
  if (key == nullptr) return false;
  // Reading up to the limit itself lets n == limit mark a file too large without a separate size
  // query.
  std::vector<unsigned char> buffer(SCRAMBLED_FILE_LIMIT);
  std::size_t n = 0;
  {
    // The inner scope ends the file handle's lifetime before the same path is rewritten below.
    FilePtr file(win_fopen(path.c_str(), "rb"));
    if (!file) return false;
    n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // A read error is not a short file: accepting it as plain would hide the damage.
    if (std::ferror(file.get())) return false;
  }
  if (n >= static_cast<std::size_t>(SCRAMBLED_FILE_LIMIT)) return false;
  // Too short to hold a header: taken as a plain file and left untouched.
  if (n < static_cast<std::size_t>(SCRAMBLED_HEADER_SIZE)) return true;

  unsigned char header[SCRAMBLED_HEADER_SIZE];
  if (!CheckScrambledHeader(buffer.data(), key, header)) return true;

  const std::size_t bodySize = n - SCRAMBLED_HEADER_SIZE;
  std::vector<unsigned char> body(bodySize);
  for (std::size_t i = 0; i < bodySize; ++i) {
    const std::size_t offset = SCRAMBLED_HEADER_SIZE + i;
    // The key index follows the file offset, not the body index: body byte 0 uses key[100], body
    // byte 28 uses key[0].
    body[i] = buffer[offset] ^ key[offset % SCRAMBLE_KEY_SIZE];
  }
  // The plain body replaces the file before its CRC is checked, so the digest below is computed
  // over the file's new contents.
  if (!WriteBufferToFile(path.c_str(), body.data(), static_cast<int>(bodySize))) return false;

  std::string crc;
  if (!CrcChecksum()->MakeFileDigestHex(path, &crc)) return false;

  const char* stored = reinterpret_cast<const char*>(header + SCRAMBLED_CRC_OFFSET);
  // Only the first 8 digest characters are compared, against the 8 stored at offset 24 of the
  // header.
  if (crc.size() >= 8 && std::memcmp(crc.data(), stored, 8) == 0) return true;
  const std::string storedText(stored,
                               strnlen(stored, SCRAMBLED_HEADER_SIZE - SCRAMBLED_CRC_OFFSET));
  WriteLaunchLog("memcmp Error strCrc = %s cryptHead =%s", crc.c_str(), storedText.c_str());
  return false;
}
