// A fresh folder per test (ctest runs test cases in parallel processes), removed afterwards,
// and a guard that makes it the current folder for code that works relative to it.
// Threading: one test thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "patchkit/FileBytes.h"

namespace testsupport {

class ScratchDir {
 public:
  // Creates a new empty folder under the system's temporary folder; `tag` goes into its name.
  explicit ScratchDir(std::string_view tag = "scratch");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // path() / relative
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current folder for its lifetime and restores the previous one.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// The patch kit's whole-file helpers, under the names the tests have always used.
using patchkit::ReadFileBytes;
using patchkit::WriteFileBytes;

}  // namespace testsupport
