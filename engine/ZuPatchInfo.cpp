// Reading a patch-info file: scrambled or plain INI text, read key by key with the profile
// functions. Comma fields: empty fields vanish and the following ones move forward; nothing is
// trimmed; numbers go through atoi.
#include "ZuPatchInfo.h"

#include <cstdio>
#include <cstring>

#include "InfoFileCommon.h"
#include "ScrambledFile.h"
#include "platform/Win32.h"

namespace {

// Every value is read through a buffer of this size: at most 519 characters of a value count.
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

std::string ReadValue(const char* section, const char* key, const std::string& path) {
  return ReadProfileText(section, key, path, kValueBufferSize);
}

}  // namespace

ZuPatchInfo::ZuPatchInfo() = default;

ZuPatchInfo::~ZuPatchInfo() = default;

int ZuPatchInfo::InputPatchInfoFile(std::string path) {
  if (path.empty()) return -1;

  unsigned char key[SCRAMBLE_KEY_SIZE];
  BuildScrambleKey(key);
  if (!ReadScrambledFile(key, path)) return -1;

  std::string versionOld = ReadValue("PatchVersion", "VersionOld", path);
  std::string versionNew = ReadValue("PatchVersion", "VersionNew", path);

  const int packageCount =
      static_cast<int>(GetPrivateProfileIntA("Packages", "PackageNum", 0, path.c_str()));
  if (packageCount > kMaxRecords) return -1;

  std::vector<PatchPackage> packages;
  char name[32];
  long long records = 0;
  for (int d = 0; d < packageCount; ++d) {
    std::snprintf(name, sizeof(name), "Package%d", d);
    const std::vector<std::string> fields =
        SplitFields(ReadValue("Packages", name, path).c_str(), 4);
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
      const std::vector<std::string> fields =
          SplitFields(ReadValue(section, name, path).c_str(), 5);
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
