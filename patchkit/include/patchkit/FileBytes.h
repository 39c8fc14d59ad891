// Whole-file reads and writes for the patch kit and its users. Both throw std::runtime_error
// when the file cannot be read or written. Threading: any thread; no shared state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace patchkit {

// Writes `bytes` to `file`, creating its folders and replacing an existing file.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
// The whole content of `file`.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace patchkit
