// The file systems that one transaction over the game folder writes to: the game folder's own
// and those of folders mounted inside it or reached through links. Each is opened once, before
// the first write it is to cover (its write-back errors are reported from the open on), and one
// Flush writes each of them to the disk once, however many folders of it were named.
// Threading: one object per transaction, used on the transaction's thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/Win32.h"

class FileSystems {
 public:
  FileSystems() = default;
  ~FileSystems();
  FileSystems(const FileSystems&) = delete;
  FileSystems& operator=(const FileSystems&) = delete;

  // Holds the file system of the folder or file `path` (links followed), unless a path of that
  // spelling was covered already or a file system of the same identity is held. False when it
  // cannot be opened; a later call may try again.
  bool Cover(const std::string& path);

  // The folder that holds the Windows-style `name` below `base`.
  //   ("D:\\Game", "data\\a.dat") => "D:\\Game\\data"    ("D:\\Game", "a.dat") => "D:\\Game"
  static std::string FolderOf(const std::string& base, const std::string& name);

  // Flushes every file system held, each once (all of them also after one failed). False when
  // any flush failed.
  bool Flush();

 private:
  struct Held {
    ULONGLONG identity;
    HANDLE handle;
  };
  std::vector<Held> held_;
  std::set<std::string> covered_;  // the paths that Cover was given and could open
};
