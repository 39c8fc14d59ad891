// libFuzzer target: the tag stripper over arbitrary file contents, checked against the rule:
// "ZUCP", "ZUXD", "ZURS" (each with its NUL), in this order, each optional, dropped at the
// start of the file; the delta flag is set exactly when "ZUXD" was dropped.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  const std::string dir = "/tmp/tessel-tags-fuzz-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  ::mkdir((dir + "/Launch.log").c_str(), 0700);
  if (::chdir(dir.c_str()) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

std::string ReadAll(const char* path) {
  std::string bytes;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) std::abort();
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetUpScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  FILE* file = std::fopen("in.bin", "wb");
  if (file == nullptr) std::abort();
  std::fwrite(input.data(), 1, input.size(), file);
  std::fclose(file);

  ZuPatchUser engine(nullptr);
  if (engine.DoAnalysisFile("in.bin", "out\\out.bin") != 1) std::abort();

  // Inputs stay far below one 10 MiB chunk, so only the file's start is looked at.
  std::size_t skip = 0;
  bool delta = false;
  const auto drop = [&](const char* tag) {
    if (input.size() - skip >= 5 && std::memcmp(input.data() + skip, tag, 5) == 0) {
      skip += 5;
      return true;
    }
    return false;
  };
  drop("ZUCP\0");
  delta = drop("ZUXD\0");
  drop("ZURS\0");
  if (ReadAll("out/out.bin") != input.substr(skip)) std::abort();
  if (engine.UserXdel() != (delta ? 1u : 0u)) std::abort();
  return 0;
}
