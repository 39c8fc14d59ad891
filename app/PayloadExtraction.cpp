// Extraction of a step's payload files, undone whole on failure; see PayloadExtraction.h.
#include "PayloadExtraction.h"

#include "ContainedPath.h"
#include "FileUtils.h"
#include "PayloadWalk.h"
#include "platform/Win32.h"

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool reachesThroughLink(const std::string& path) {
  for (std::size_t end = path.find_first_of("\\/");; end = path.find_first_of("\\/", end + 1)) {
    const DWORD attributes = GetFileAttributesA(path.substr(0, end).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return true;
    }
    if (end == std::string::npos) return false;
  }
}

PayloadExtraction::Result PayloadExtraction::Extract(const InfoRecord& record) {
  const std::string path(record.Path());
  const WORD id = static_cast<WORD>(record.m_nResId & 0xFFFF);
  // A path that leaves the current folder would be written, and later deleted, elsewhere. The
  // folder of a step's payload is deleted after the step, so it must be a folder below the
  // current one, never the current folder itself (".\\p.zip").
  const std::string folder = folderOf(path);
  if (!IsContainedPath(path) || (!folder.empty() && !IsContainedPath(folder))) {
    return Result::kRefused;
  }
  if (reachesThroughLink(path)) return Result::kRefused;
  if (FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), path.c_str()) == nullptr) {
    return Result::kMissing;
  }

  // The folders of the path that are missing now are the ones this extraction makes.
  for (std::size_t end = path.find('\\'); end != std::string::npos;
       end = path.find('\\', end + 1)) {
    const std::string made = path.substr(0, end);
    if (!made.empty() && !PathFileExistsA(made.c_str())) folders_.push_back(made);
  }
  if (!CreateDirectoryChain(path, /*lastIsFile=*/true)) return Result::kWriteFailed;
  files_.push_back(path);
  return ExtractResourceToFile(path, id, path) ? Result::kDone : Result::kWriteFailed;
}

void PayloadExtraction::HandOver() {
  files_.clear();
  folders_.clear();
}

void PayloadExtraction::Discard() {
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) DeleteFileForce(*file);
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    RemoveDirectoryA(folder->c_str());
  }
  HandOver();
}
