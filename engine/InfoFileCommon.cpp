#include "InfoFileCommon.h"

#include <cctype>
#include <climits>
#include <vector>

#include "FileUtils.h"

std::string MakeUnCyptTempPath() {
  char folder[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return {};
  // A name of this process's own, created here so that no other process or user can hold it:
  // an entry of a fixed name left by someone else would make the read fail, and two runs at
  // once would overwrite each other's copy.
  return platform::CreateUniqueFile(std::string(folder) + "\\GameInfo.ini.UnCypt");
}

namespace {

constexpr const char* kThisFile = "InfoFileCommon.cpp";

}  // namespace

bool InfoFileWithinCap(const std::string& path) {
  const std::int64_t size = GetFileSizeByName(path);
  if (size <= kInfoFileSizeCap) return true;
  WriteLaunchLog("FILE=%s,LINE=%d ,Info File too large ,Path=%s,Size=%lld", kThisFile, __LINE__,
                 path.c_str(), static_cast<long long>(size));
  return false;
}

void RemoveTempCopy(const std::string& path) {
  // A copy of a read-only source is read-only too, and DeleteFileA refuses read-only files.
  DeleteFileForce(path);
}

std::string ReadProfileText(const char* section, const char* key, const std::string& path,
                            DWORD bufferSize) {
  std::vector<char> buffer(bufferSize, '\0');
  GetPrivateProfileStringA(section, key, "", buffer.data(), bufferSize, path.c_str());
  buffer[bufferSize - 1] = '\0';
  return buffer.data();
}

std::int32_t AtoiField(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  while (std::isdigit(*p)) {
    value = value * 10 + (*p++ - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}
