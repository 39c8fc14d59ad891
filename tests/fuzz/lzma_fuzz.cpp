// libFuzzer target: the LZMA block-stream reader over arbitrary member contents, through the
// engine's in-place unpack and through the one-block decoder directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LzmaBlocks.h"
#include "ZuPatchUser.h"

namespace {

// Runs in a private working folder whose "Launch.log" is a folder, so the engine's step lines
// do not pile up during a long run; the step echo on standard output goes to /dev/null.
// Corpus folders given as relative paths are made absolute first, since libFuzzer writes new
// inputs there after the folder change.
void SetUpScratch(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] == '-') continue;
    if (char* absolute = ::realpath((*argv)[i], nullptr)) (*argv)[i] = absolute;
  }
  const std::string dir = "/tmp/tessel-lzma-fuzz-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  ::mkdir((dir + "/Launch.log").c_str(), 0700);
  ::mkdir((dir + "/TempUpdata").c_str(), 0700);
  ::mkdir((dir + "/TempUpdata/Unzip").c_str(), 0700);
  if (::chdir(dir.c_str()) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Largest unpacked size a block of an input may state. The unpack buffer only grows and is
// cleared whole before each block, so one input stating the engine's limit (256 MiB) would make
// every later run clear 256 MiB; small blocks reach every path of the decoder and the reader.
constexpr std::uint32_t kMaxStatedSize = 256u << 10;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// False when the input as one block, or any block of it as a stream, states more than the cap.
// The walk follows the reader's own: "LZMA", the unpacked size, the block length, and so on.
bool StatesOnlySmallBlocks(const std::uint8_t* data, std::size_t size) {
  if (size >= 8 && ReadU32(data + 4) > kMaxStatedSize) return false;
  std::size_t pos = 0;
  while (size - pos >= 12 && std::memcmp(data + pos, "LZMA", 4) == 0) {
    if (ReadU32(data + pos + 4) > kMaxStatedSize) return false;
    const std::uint32_t length = ReadU32(data + pos + 8);
    if (length < 12 || length > size - pos) break;
    pos += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetUpScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!StatesOnlySmallBlocks(data, size)) return -1;  // kept out of the corpus

  unsigned char* out = nullptr;
  std::size_t outLen = 0;
  if (LzmaUncompressToBuffer(data, static_cast<std::uint32_t>(size), &out, &outLen)) {
    if (outLen > 0 && out == nullptr) std::abort();
  }

  FILE* file = std::fopen("TempUpdata/Unzip/member.bin", "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  ZuPatchUser engine(nullptr);
  if (engine.CheckIsLzma("TempUpdata\\Unzip\\member.bin")) engine.DoUnLzma("member.bin");
  return 0;
}
