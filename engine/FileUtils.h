// File-system helpers of the engine and the payload walk: file size, folder chains and trees,
// existence, forced copy and write, comma splitting, and the one-line log "Launch.log".
// Paths are narrow Windows-style strings ('\\' separates; relative paths name entries under the
// current folder). Every function reports failure by its result only: no exception, no message,
// no log line. Threading: no shared state; "Launch.log" is appended without a lock, so all
// writers must be on one thread (the update worker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Size of the file in bytes, or -1 when the path is empty or the file cannot be opened for
// reading (missing, a folder, held open for writing). 64-bit, so files of 2 GiB and more report
// their true size.
std::int64_t GetFileSizeByName(std::string path);

// Creates every missing folder of `path`. '/' becomes '\\', one trailing '\\' is dropped, and
// with `lastIsFile` the last component (a file name) is cut off first. A path of fewer than two
// characters gives false. The folders are made in one walk along the path (its cost grows with
// the path's length); those made before a failure are removed again. With `made`, *made gets
// the number of folders this call created (see RemoveDirectoryChain).
//   ("TempUpdata\\Unzip\\", false) => TempUpdata and TempUpdata\Unzip
//   ("D:/Game/data/a.bin", true)   => D:\Game\data and its missing parents
bool CreateDirectoryChain(std::string path, bool lastIsFile, std::uint32_t* made = nullptr);

// Undoes a CreateDirectoryChain of the same `path` and `lastIsFile` that made `made` folders:
// they are removed, the deepest first; each must be empty by now. False when one cannot be.
bool RemoveDirectoryChain(std::string path, bool lastIsFile, std::uint32_t made);

// Creates the folder and any missing parents. True when the name already exists (also as a
// file) or could be made.
bool CreateDirectoryRecursive(const char* path);

// Deletes the folder with all its files and subfolders. False when the folder cannot be listed
// (missing, or an empty name) or when anything in it cannot be removed; a read-only file stops
// the walk. What was removed before a failure stays removed. Links are removed as links, never
// followed: a `folder` that is a link to a folder removes the link alone (true), and links
// inside the tree go the same way.
bool DeleteDirectoryTree(std::string folder);

// True when a file or a folder of that name exists.
bool FileExists(std::string path);

// Copies `source` over `target`, clearing a read-only target first (its other attributes
// kept). False when the source is missing or the copy fails; the target's folder must exist.
bool CopyFileForce(std::string source, std::string target);

// Deletes the file `path` even when it is read-only (its attributes are cleared first). A link
// is deleted as a link, and what it points to keeps its attributes. False when it is missing or
// cannot be deleted.
bool DeleteFileForce(const std::string& path);

// Replaces the list with the non-empty pieces of `text` between commas; returns the list's size.
// Blanks stay in the pieces. "a,b,c" => {a,b,c}; "a,,b," => {a,b}; "," / "" / null => {}
int SplitByComma(std::vector<std::string>& list, const char* text);

// Replaces the whole content of an existing file (cleared of read-only first) with `length`
// bytes of `data`. False when the file does not exist, the arguments are invalid, or the data
// could not be written completely.
bool WriteBufferToFile(const char* path, const void* data, int length);

// The log's file name, in the current folder.
inline constexpr char kLaunchLogName[] = "Launch.log";

// Formats one line printf-style (cut at 1023 characters), echoes it to standard output and
// appends "[DD_hh:mm:ss]: text" to "Launch.log" in the current folder. A log that cannot be
// opened loses the line silently.
void WriteLaunchLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
