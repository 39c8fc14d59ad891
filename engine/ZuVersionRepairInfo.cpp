// Reading "GameInfo.ini": copy to the temporary folder, unscramble the copy in place, read it
// with the profile functions, delete the copy on every way out.
#include "ZuVersionRepairInfo.h"

#include <cstdint>
#include <cstdio>

#include "FileUtils.h"
#include "ScrambledFile.h"
#include "InfoFileCommon.h"
#include "platform/Win32.h"

namespace {

// Every value is read through a buffer of this size: at most 259 characters of a value count.
constexpr DWORD kValueBufferSize = 260;

// Every key line takes at least this many bytes ("File0=x" and a line end), so a file of n
// bytes holds at most n / 8 File keys. Only that many keys are looked up: a garbage FileCount
// (up to 2^31 - 1) would otherwise mean billions of look-ups of keys that are not there.
constexpr std::int64_t kMinKeyLineSize = 8;

std::string ReadValue(const char* section, const char* key, const std::string& path) {
  return ReadProfileText(section, key, path, kValueBufferSize);
}

}  // namespace

ZuVersionRepairInfo::ZuVersionRepairInfo() = default;

ZuVersionRepairInfo::~ZuVersionRepairInfo() = default;

std::string ZuVersionRepairInfo::MakePlainCopy(const std::string& path) {
  // A file too large to be a game-info file is refused before anything is copied.
  if (!InfoFileWithinCap(path)) return {};
  const std::string temp = MakeUnCyptTempPath();
  if (temp.empty()) return {};
  // A failed copy must not let an earlier copy of the same name be read in its place.
  if (!CopyFileForce(path, temp)) {
    RemoveTempCopy(temp);
    return {};
  }
  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);
  if (!ReadScrambledFile(key, temp)) {
    RemoveTempCopy(temp);
    return {};
  }
  return temp;
}

int ZuVersionRepairInfo::ReadGameVersion(std::string path) {
  const std::string temp = MakePlainCopy(path);
  if (temp.empty()) return 0;
  m_strVersion = ReadValue("Version", "Version", temp);
  RemoveTempCopy(temp);
  return 1;
}

int ZuVersionRepairInfo::LoadGameInfo(std::string path) {
  const std::string temp = MakePlainCopy(path);
  if (temp.empty()) return 0;
  m_strVersion = ReadValue("Version", "Version", temp);

  const int count =
      static_cast<int>(GetPrivateProfileIntA("FileList", "FileCount", 0, temp.c_str()));
  const std::int64_t maxKeys = GetFileSizeByName(temp) / kMinKeyLineSize;
  const int keys = count < maxKeys ? count : static_cast<int>(maxKeys);
  char key[32];
  std::vector<std::string> fields;
  for (int i = 0; i < keys; ++i) {
    std::snprintf(key, sizeof(key), "File%d", i);
    const std::string value = ReadValue("FileList", key, temp);
    if (SplitByComma(fields, value.c_str()) != 5) continue;
    FileEntry entry;
    entry.m_fileName = fields[0];
    entry.m_strField1 = fields[1];
    entry.m_strField2 = fields[2];
    entry.m_nField3 = AtoiField(fields[3].c_str());
    entry.m_nField4 = AtoiField(fields[4].c_str());
    m_fileEntries.push_back(std::move(entry));
  }

  RemoveTempCopy(temp);
  return 1;
}
