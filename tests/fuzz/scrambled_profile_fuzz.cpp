// Fuzzes the two INI data-file readers end to end: arbitrary bytes as a patch-info file and as a
// "GameInfo.ini", stored plain or scrambled with a correct header (the first input byte picks),
// through unscrambling, the profile functions, the comma fields and the record counts.
// Threading: one fuzzing thread; files live in a folder of this process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ScrambledFile.h"
#include "ZuChecksum.h"
#include "ZuPatchInfo.h"
#include "ZuVersionRepairInfo.h"

namespace {

// The bytes of a scrambled file holding `plain`, as the reader expects them.
std::string Scramble(const std::string& plain) {
  std::string crc = "00000000";
  if (!plain.empty()) {
    ZuChecksum_CRC checksum;
    crc.clear();
    checksum.MakeDigestHex(reinterpret_cast<const unsigned char*>(plain.data()),
                           static_cast<unsigned int>(plain.size()), &crc);
  }
  std::string file(SCRAMBLED_HEADER_SIZE, '\0');
  std::memcpy(file.data(), SCRAMBLED_MAGIC, SCRAMBLED_MAGIC_SIZE);
  std::memcpy(file.data() + SCRAMBLED_CRC_OFFSET, crc.data(), 8);
  file += plain;
  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] ^= key[i % SCRAMBLE_KEY_SIZE];
  return file;
}

// Made on first use and removed at exit; never destroyed, so the exit handler can still read it.
const std::string& Folder() {
  static const std::string* const folder = [] {
    auto* path = new std::string("/tmp/scrambled_profile_fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(*path);
    ::setenv("TMPDIR", path->c_str(), 1);  // the readers' temporary copy goes here
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return path;
  }();
  return *folder;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) bytes = Scramble(bytes);

  const std::string patchInfo = Folder() + "/patchinfo.ini";
  WriteFile(patchInfo, bytes);
  ZuPatchInfo info;
  if (info.InputPatchInfoFile(patchInfo) != 0 && !info.GetPackages().empty()) std::abort();

  const std::string gameInfo = Folder() + "/GameInfo.ini";
  WriteFile(gameInfo, bytes);
  ZuVersionRepairInfo game;
  game.LoadGameInfo(gameInfo);
  // No temporary copy ("GameInfo.ini.UnCypt." and a suffix) may outlive a read.
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    if (entry.path().filename().string().rfind("GameInfo.ini.UnCypt", 0) == 0) std::abort();
  }
  return 0;
}
