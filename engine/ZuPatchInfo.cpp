// Reading a patch-info file: scrambled or plain INI text, read key by key with the profile
// functions. Comma fields: empty fields vanish and the following ones move forward; nothing is
// trimmed; numbers go through atoi. A value too long for the read buffer makes the file
// unreadable rather than being cut.
#include "ZuPatchInfo.h"

#include <cstdio>
#include <cstring>

#include "FileUtils.h"
#include "InfoFileCommon.h"
#include "ScrambledFile.h"
#include "platform/Win32.h"

namespace {

// Every value is read through a buffer of this size: a value of 519 characters or more fills it
// and is refused, so at most 518 characters of a value are ever taken.
constexpr DWORD kValueBufferSize = 520;

// A readable file is smaller than the scrambled reader's limit, and every key line takes at
// least 8 bytes ("File0=x" and a line end), so no readable file holds more keys than this.
// Larger record counts are garbage; reading them would allocate records without end.
constexpr long long kMaxRecords = SCRAMBLED_FILE_LIMIT / 8;

// The successive non-empty pieces between commas: "a,,3" => {a, 3}; ",x," => {x}.
std::vector<std::string> SplitFields(const char* text, std::size_t maxFields) {
  std::vector<std::string> fields;
  const char* p = text;
  while (*p != '\0' && fields.size() < maxFields) {
    const char* end = std::strchr(p, ',');
    const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (length > 0) fields.emplace_back(p, length);
    p += length;
    if (*p == ',') ++p;
  }
  return fields;
}

std::string Field(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

std::int32_t IntField(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? AtoiField(fields[index].c_str()) : 0;
}

constexpr const char* kThisFile = "ZuPatchInfo.cpp";

// The value of `key` in `section`, whole: false, after an error line naming the two, when the
// value fills the buffer, since its end could not be seen and a cut record reads as another one
// (a kind of 0, a digest cut short).
bool ReadValue(const char* section, const char* key, const std::string& path, std::string* value) {
  *value = ReadProfileText(section, key, path, kValueBufferSize);
  if (value->size() < kValueBufferSize - 1) return true;
  WriteLaunchLog("FILE=%s,LINE=%d ,Patch Info Value too long ,Section=%s,Key=%s,Length>=%lu",
                 kThisFile, __LINE__, section, key, static_cast<unsigned long>(value->size()));
  return false;
}

}  // namespace

ZuPatchInfo::ZuPatchInfo() = default;

ZuPatchInfo::~ZuPatchInfo() = default;

int ZuPatchInfo::InputPatchInfoFile(std::string path) {
  if (path.empty()) return -1;

  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);
  if (!ReadScrambledFile(key, path)) return -1;

  std::string versionOld, versionNew;
  if (!ReadValue("PatchVersion", "VersionOld", path, &versionOld) ||
      !ReadValue("PatchVersion", "VersionNew", path, &versionNew)) {
    return -1;
  }

  const int packageCount =
      static_cast<int>(GetPrivateProfileIntA("Packages", "PackageNum", 0, path.c_str()));
  if (packageCount > kMaxRecords) return -1;

  std::vector<PatchPackage> packages;
  char name[32];
  long long records = 0;
  std::string value;
  for (int d = 0; d < packageCount; ++d) {
    std::snprintf(name, sizeof(name), "Package%d", d);
    if (!ReadValue("Packages", name, path, &value)) return -1;
    const std::vector<std::string> fields = SplitFields(value.c_str(), 4);
    PatchPackage package;
    package.m_packageName = Field(fields, 0);
    package.m_nFileCount = IntField(fields, 1);
    package.m_nPackParam2 = IntField(fields, 2);
    package.m_md5Package = Field(fields, 3);
    if (package.m_nFileCount > 0) records += package.m_nFileCount;
    if (records > kMaxRecords) return -1;
    packages.push_back(std::move(package));
  }

  char section[32];
  for (std::size_t i = 0; i < packages.size(); ++i) {
    PatchPackage& package = packages[i];
    std::snprintf(section, sizeof(section), "Package%zu", i);
    for (int f = 0; f < package.m_nFileCount; ++f) {
      std::snprintf(name, sizeof(name), "File%d", f);
      if (!ReadValue(section, name, path, &value)) return -1;
      const std::vector<std::string> fields = SplitFields(value.c_str(), 5);
      PatchFileInfo record;
      record.m_fileName = Field(fields, 0);
      record.m_nKind = static_cast<std::uint32_t>(IntField(fields, 1));
      record.m_nFileParam = IntField(fields, 2);
      record.m_md5Check = Field(fields, 3);
      record.m_md5Old = Field(fields, 4);
      package.m_fileInfoVec.push_back(std::move(record));
    }
  }

  m_versionOld = std::move(versionOld);
  m_versionNew = std::move(versionNew);
  for (PatchPackage& package : packages) m_packages.push_back(std::move(package));
  return 0;
}
