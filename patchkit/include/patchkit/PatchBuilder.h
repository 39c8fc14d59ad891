// Builds the payload of one version step from an old and a new game tree, the way the patcher
// reads it: zip package(s) of members (whole files or tagged xdelta3 deltas, optionally wrapped
// in LZMA blocks and carrying extra tags), a scrambled patch-info file with upper-case MD5s and
// file records of kinds 1 (new), 2 (changed) and 3 (deleted), and the scrambled "GameInfo.ini"
// of each tree. Also generators and comparers of game trees for tests, tools and benchmarks.
// Every file is streamed from disk, so steps of hundreds of MiB can be built.
// Threading: no shared state; one build per thread (xdelta3 runs as a child process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "patchkit/InfoFileWriter.h"

namespace patchkit {

// What happens to a file between the two trees.
enum class FileChange { kNew, kChanged, kDeleted };

// How one member of a package is shipped.
struct MemberForm {
  bool delta = true;        // changed files: a "ZUXD"-tagged xdelta3 delta; else the whole file
  bool lzma = false;        // wrapped in LZMA blocks
  bool copyTag = false;     // a "ZUCP" tag in front
  bool reserveTag = false;  // a "ZURS" tag (behind "ZUXD" when there is one)
};

// A member that no file record describes, stored as it stands (no tag, no packing): a package
// that holds something besides its records, such as a second member that reaches a record's
// path under another spelling ("./data/a.bin", "DATA/A.BIN").
struct ExtraMember {
  int package = 0;  // 0-based
  std::string name;
  std::string bytes;
  bool beforeRecords = false;  // in the archive's directory before the records' members, else after
};

struct PatchBuildOptions {
  std::string versionOld;
  std::string versionNew;
  // Number of zip packages; records are dealt out in name order unless packageOf says otherwise.
  int packageCount = 1;
  // Zip file name of package k (1-based); empty gives "Patch_<old>_<new>_<k>.zip".
  std::function<std::string(int k)> packageName;
  // Package (0-based) of a record, given its name and its index in name order.
  std::function<int(const std::string& name, std::size_t index)> packageOf;
  // Form of each new or changed member; default: deltas for changed files, nothing else.
  std::function<MemberForm(const std::string& name, FileChange change)> form;
  // The zip member name of a record's member, given its tree name ('/' separators); default:
  // the tree name itself. The record keeps the tree name.
  std::function<std::string(const std::string& name)> memberName;
  // Members besides the records', in the order given within their place.
  std::vector<ExtraMember> extraMembers;
  std::size_t lzmaBlockSize = 1 << 20;
  bool storeMembers = false;  // zip members stored instead of deflated
  // Write the scrambled "GameInfo.ini" of both trees (versionOld / versionNew) before diffing,
  // so the new version's game-info file travels as a changed file.
  bool writeGameInfo = true;
};

struct PatchBuildResult {
  std::string patchInfoFile;              // file name inside the payload folder
  std::vector<std::string> packageFiles;  // zip file names, in package order
  PatchInfoContent content;               // what the patch-info file holds
  std::size_t newFiles = 0, changedFiles = 0, deletedFiles = 0;
  std::size_t deltas = 0, lzmaMembers = 0;
};

// Builds the step from `oldTree` to `newTree` into `payloadDir` (created; files of the same names
// replaced). Names are the trees' relative paths with '\\' in the records and '/' in the zips.
// False with a reason in *error (when given) on any failure, among them a member that the
// patcher could not read back faithfully (a tag at a 10 MiB chunk start inside the content).
bool BuildPatchStep(const std::filesystem::path& oldTree, const std::filesystem::path& newTree,
                    const std::filesystem::path& payloadDir, const PatchBuildOptions& options,
                    PatchBuildResult* result, std::string* error = nullptr);

// Writes the scrambled "GameInfo.ini" of `tree`: [Version] Version=`version` and one [FileList]
// entry "name,MD5,version,size,0" per file (the game-info file itself not listed).
void WriteTreeGameInfo(const std::filesystem::path& tree, const std::string& version);

// The regular files below `tree`, as relative paths with '/' separators, sorted.
std::vector<std::string> ListTreeFiles(const std::filesystem::path& tree);

// Upper-case hex MD5 of a file, streamed; "" when it cannot be read.
std::string FileMd5(const std::filesystem::path& file);

// Writes `size` bytes of deterministic, partly compressible content made from `seed` (parent
// folders created), streamed in pieces.
void WriteGeneratedFile(const std::filesystem::path& file, std::uint64_t size, std::uint64_t seed);

// Writes `to` as a changed copy of `from`: a few regions rewritten and, when `grow` is given, that
// many bytes appended; deterministic from `seed`. Streamed.
void WriteChangedFile(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::uint64_t seed, std::uint64_t grow = 0);

// "" when both trees hold the same files with the same bytes; else one line per difference
// (missing, extra, differing), at most `limit` lines.
std::string CompareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual,
                         std::size_t limit = 20);

}  // namespace patchkit
