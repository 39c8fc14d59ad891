// The extraction of one version step's payload files into the current folder, undone whole
// when it fails: the files it wrote (a partial one included) and the folders it made are
// removed, so that a full disk or a broken payload leaves nothing beside the game. Once the
// step's files are handed over to the engine they are the engine's (it deletes their folder
// after a successful run). Threading: the update worker thread, under the update lock.
#pragma once

#include <string>
#include <vector>

#include "InfoRecord.h"

class PayloadExtraction {
 public:
  enum class Result {
    kDone,
    kRefused,      // the record's path leaves the current folder, names the current folder as
                   // its payload folder, or reaches through a link
    kMissing,      // the executable holds no payload resource for the record
    kWriteFailed,  // a folder or the file could not be made or written whole (full disk, rights)
  };

  PayloadExtraction() = default;
  // Removes what was extracted and not handed over.
  ~PayloadExtraction() { Discard(); }
  PayloadExtraction(const PayloadExtraction&) = delete;
  PayloadExtraction& operator=(const PayloadExtraction&) = delete;

  // Writes the record's payload resource to its relative path, making the missing folders
  // first; remembers every folder it made and the file.
  Result Extract(const InfoRecord& record);

  // The extracted files now belong to the engine's run: nothing is removed for them.
  void HandOver();

  // Removes the files written since the last hand-over, then the folders made for them (newest
  // first; a folder that is not empty stays).
  void Discard();

 private:
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
};

// The folder part of a payload path: "a\\b\\c.zip" => "a\\b"; empty when there is no backslash.
std::string folderOf(const std::string& path);

// True when `path`, or a folder on the way to it, is a symbolic link: a payload extracted there
// would be written, and its folder later deleted, wherever the link points.
//   "AutoPatch_a_b\\p.zip" with AutoPatch_a_b -> /elsewhere => true
bool reachesThroughLink(const std::string& path);
