// The scrambled-file reader: turns a scrambled INI file (a 100-byte header carrying the magic and
// the body's CRC-32, header and body XOR-ed with a 128-byte key) into the plain file, in place.
// Files without the scrambled header are accepted unchanged. Threading: build the key on the
// reading thread right before the read; never run two readers on one path at once.
#pragma once

#include <cstdint>
#include <string>

constexpr int SCRAMBLE_KEY_SIZE = 128;
constexpr int SCRAMBLED_HEADER_SIZE = 100;
constexpr int SCRAMBLED_CRC_OFFSET = 24;   // 8 upper-case hex characters of the body's CRC-32
constexpr int SCRAMBLED_MAGIC_SIZE = 16;   // "SEPCIAL_FILE_HD" and its NUL
constexpr int SCRAMBLED_FILE_LIMIT = 2097152;  // files of this size or more are refused
extern const char SCRAMBLED_MAGIC[SCRAMBLED_MAGIC_SIZE];

// Fills `key` with the system's 128 key bytes (each 0..254).
void BuildScrambleKey(unsigned char key[SCRAMBLE_KEY_SIZE]);

// True when the first 100 bytes of `buffer`, XOR-ed with the key, start with the magic; the
// unscrambled 100 bytes then go to `header` when it is not null. False for a null buffer or key.
bool CheckScrambledHeader(const unsigned char* buffer, const unsigned char* key,
                          unsigned char* header);

// Unscrambles the file at `path` in place and checks the body's CRC-32. True when the file now
// holds a plain file: also for files shorter than the header or without the magic, which stay
// unchanged. False when it cannot be read, is 2 MiB or larger, cannot be rewritten, or the CRC
// differs (the file then holds the plain body, and a "Launch.log" line tells the two values).
bool ReadScrambledFile(const unsigned char* key, std::string path);

namespace scramble_detail {
// The C runtime's generator from `seed`: key[i] = (next value) mod 255. Exposed for tests.
void FillKeyFromSeed(std::uint32_t seed, unsigned char key[SCRAMBLE_KEY_SIZE]);
}  // namespace scramble_detail
