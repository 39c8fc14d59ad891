// The folders of the update lock; see UpdateLock.h.
#include "UpdateLock.h"

#include <vector>

platform::FolderLock LockUpdateFolders(const std::string& gameDir) {
  // The current folder by its full name, so that a refusal names it readably.
  char current[platform::kMaxPathLength];
  const DWORD length = GetCurrentDirectoryA(sizeof(current), current);
  std::vector<std::string> folders{length > 0 && length < sizeof(current) ? current : "."};
  const DWORD attributes =
      gameDir.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(gameDir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    folders.push_back(gameDir);
  }
  return platform::FolderLock::TryLock(folders);
}
