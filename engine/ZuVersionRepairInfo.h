// The game-info reader: reads the installed version and the file list of a game folder's
// "GameInfo.ini" (normally scrambled) through a temporary plain copy in the temporary folder.
// Threading: one reader per caller, on one thread; the temporary copy has one fixed name shared
// with the patch check, so two reads (in any process) must never overlap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One accepted [FileList] value "name,field1,field2,field3,field4" (integers through atoi).
struct FileEntry {
  std::string m_fileName;
  std::int32_t m_nField3 = 0;
  std::string m_strField1;
  std::string m_strField2;
  std::int32_t m_nField4 = 0;
};

class ZuVersionRepairInfo {
 public:
  ZuVersionRepairInfo();
  virtual ~ZuVersionRepairInfo();

  // Reads [Version] Version of the file at `path`. 1 when the file could be copied and made
  // plain (the version may still be empty); 0 otherwise, the version then unchanged. A file
  // larger than kInfoFileSizeCap gives 0 with its error line, before any copy is made.
  int ReadGameVersion(std::string path);
  // As ReadGameVersion, and on 1 also appends the [FileList] entries that split into exactly
  // five non-empty fields; other entries are skipped silently.
  int LoadGameInfo(std::string path);

  std::string GetVersion() const { return m_strVersion; }
  const std::vector<FileEntry>& FileEntries() const { return m_fileEntries; }

 private:
  // Copies, unscrambles and checks `path` into the temporary copy; returns its path, or an
  // empty string (copy already removed) on failure.
  static std::string MakePlainCopy(const std::string& path);

  std::string m_strVersion;
  std::vector<FileEntry> m_fileEntries;
};
