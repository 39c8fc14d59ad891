// Drives the INI reader over arbitrary file contents: the parser entry point on the bytes, and
// the file-reading calls (with small buffers) on the same bytes written to a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/WinProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const char* const kSections[] = {"Version", "FileList", "", "[", "Packages"};
  static const char* const kKeys[] = {"Version", "FileCount", "", "=", "File0"};
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      if (auto value = platform::FindProfileValue(text, section, key)) {
        // Touch every byte of the view so a view outside the input is caught.
        volatile char sink = 0;
        for (const char c : *value) sink = static_cast<char>(sink ^ c);
      }
    }
  }

  static const std::string path = "/tmp/profile_fuzz_" + std::to_string(::getpid()) + ".ini";
  static const struct Remover {
    ~Remover() { ::unlink(path.c_str()); }
  } remover;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  char buffer[8];
  for (unsigned size : {1u, 2u, 8u}) {
    GetPrivateProfileStringA("Version", "Version", "default value", buffer, size, path.c_str());
  }
  GetPrivateProfileIntA("FileList", "FileCount", 0, path.c_str());
  return 0;
}
