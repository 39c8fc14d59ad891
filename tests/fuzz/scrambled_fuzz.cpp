// libFuzzer target: ReadScrambledFile over arbitrary file contents. The first input byte picks
// between the raw bytes and the bytes behind a valid scrambled header (with a CRC that may or may
// not match), so the unscrambling and CRC paths are reached as well as the plain-file path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScrambledFile.h"
#include "ZuChecksum.h"

namespace {

// A private working folder whose "Launch.log" is a folder, so the reader's CRC-mismatch line
// cannot be appended and no log grows during a long run.
std::string SetUpScratch() {
  const std::string dir = "/tmp/tessel-scrambled-fuzz-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  ::mkdir((dir + "/Launch.log").c_str(), 0700);
  return dir;
}

// Runs the reader with the scratch folder current, and puts the caller's folder back (libFuzzer
// resolves its corpus paths against it).
void ReadIn(const std::string& dir, const unsigned char* key, const std::string& path) {
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
  if (previous < 0 || ::chdir(dir.c_str()) != 0) std::abort();
  ReadScrambledFile(key, path);
  if (::fchdir(previous) != 0) std::abort();
  ::close(previous);
}

void WriteAll(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = SetUpScratch();
  static const std::string path = dir + "/input.ini";
  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);

  std::string content(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0) {
    const std::string body = content.substr(1);
    std::string file(SCRAMBLED_HEADER_SIZE, '\0');
    std::memcpy(file.data(), SCRAMBLED_MAGIC, SCRAMBLED_MAGIC_SIZE);
    std::string crc = "00000000";
    ZuChecksum_CRC checksum;
    if ((data[0] & 2) != 0) {
      crc.clear();
      checksum.MakeDigestHex(reinterpret_cast<const unsigned char*>(body.data()),
                             static_cast<unsigned int>(body.size()), &crc);
      if (crc.size() != 8) crc = "00000000";
    } else if (body.size() >= 8) {
      crc = body.substr(0, 8);  // arbitrary header text, NUL bytes included
    }
    std::memcpy(file.data() + SCRAMBLED_CRC_OFFSET, crc.data(), 8);
    file += body;
    for (std::size_t k = 0; k < file.size(); ++k) {
      file[k] = static_cast<char>(static_cast<unsigned char>(file[k]) ^ key[k % SCRAMBLE_KEY_SIZE]);
    }
    content = file;
  }
  WriteAll(path, content);
  ReadIn(dir, key, path);
  std::remove(path.c_str());
  return 0;
}
