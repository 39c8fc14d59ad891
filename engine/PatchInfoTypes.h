// The records of a patch-info file: packages, their file records and the kinds of file records.
// Plain values; no threading rule of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the engine does with one file record.
enum PatchFileKind : std::uint32_t {
  PATCH_FILE_NEW = 1,     // shipped whole, copied into the game folder
  PATCH_FILE_UPDATE = 2,  // shipped as a delta or whole, copied into the game folder
  PATCH_FILE_DELETE = 3,  // deleted from the game folder
};

// One file of a package.
struct PatchFileInfo {
  std::string m_fileName;     // path relative to the package root and to the game folder
  std::uint32_t m_nKind = 0;  // a PatchFileKind; other values are kept but never acted on
  std::int32_t m_nFileParam = 0;
  std::string m_md5Check;     // expected MD5 of the finished file, upper-case hex
  std::string m_md5Old;       // expected MD5 of the installed file, checked before a delta
};

using PatchFileInfoVec = std::vector<PatchFileInfo>;

// One zip package of a version step.
struct PatchPackage {
  std::string m_packageName;  // zip file name inside the payload folder
  std::int32_t m_nFileCount = 0;
  std::int32_t m_nPackParam2 = 0;
  std::string m_md5Package;   // expected MD5 of the zip, upper-case hex
  PatchFileInfoVec m_fileInfoVec;
};
