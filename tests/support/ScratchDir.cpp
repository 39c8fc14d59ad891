/*
 * Creates a uniquely named empty folder under the system temporary folder for each test and, on
 * destruction, removes it with everything in it. A separate guard switches the current folder and
 * switches it back when it goes out of scope.
 */
#include "support/ScratchDir.h"

#include <unistd.h>

#include <atomic>
#include <sstream>

namespace testsupport {

ScratchDir::ScratchDir(std::string_view tag) {
  static std::atomic<int> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    std::ostringstream name;
    // The process id and a per-process counter keep names apart, both across parallel processes
    // and within one process.
    name << "tessel-" << tag << "-" << ::getpid() << "-" << counter++;
    path_ = base / name.str();
    // create_directory returns false when the name already exists, so the loop moves on to the
    // next counter value.
    if (std::filesystem::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Restore write permission first so read-only fixtures do not survive the test.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // Errors go to ec, so the destructor never throws; a folder that cannot be removed is left
  // without a report.
  std::filesystem::remove_all(path_, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

}  // namespace testsupport
