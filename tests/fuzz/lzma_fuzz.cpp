// libFuzzer target: the LZMA block-stream reader over arbitrary member contents, through the
// engine's in-place unpack and through the one-block decoder directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetUpScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {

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
