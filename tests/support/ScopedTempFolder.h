// Points the platform's temporary folder (GetTempPathA reads TMPDIR) at a folder of the test's
// own for the guard's lifetime, so code that uses fixed temporary names cannot collide with
// tests running in parallel processes. Threading: set and restore on the test thread. Other
// threads may read the environment meanwhile (Qt Test's watchdog, libcurl on the report
// sender's thread): adding a variable may move the table they read, so before main, while the
// process has one thread, TMPDIR is added and taken away once; later sets and restores then
// change the table in place.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

inline const bool kTmpdirRoomMade = [] {
  if (std::getenv("TMPDIR") == nullptr) {
    ::setenv("TMPDIR", "/tmp", 1);
    ::unsetenv("TMPDIR");
  }
  return true;
}();

class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    std::filesystem::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTempFolder() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsupport
