// Writers of the engine's two INI data files for fixtures: the patch-info file of a version step
// (versions, packages, file records) and the game folder's "GameInfo.ini" (version, file list),
// each as plain INI text or scrambled the way the engine's reader expects. Tests build their
// fixtures from these in code; odd or broken files start from IniText and add raw keys or lines.
// Threading: plain functions and values; no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "PatchInfoTypes.h"
#include "ZuVersionRepairInfo.h"

namespace patchkit {

// An INI text built line by line in the order of the calls; names and values are written as
// they stand (no quoting, no trimming), lines end with "\r\n" as on Windows.
class IniText {
 public:
  IniText& Section(std::string_view name);                     // "[name]"
  IniText& Key(std::string_view key, std::string_view value);  // "key=value"
  IniText& Line(std::string_view raw);                         // anything: comments, garbage
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// How a data file is stored: plain INI text, or scrambled with a correct header and CRC-32.
enum class InfoForm { kPlain, kScrambled };

// The bytes of a data file holding `iniText` in the given form.
std::string InfoFileBytes(std::string_view iniText, InfoForm form);
// Writes InfoFileBytes to `file` (parent folders made, an existing file replaced).
void WriteInfoFile(const std::filesystem::path& file, std::string_view iniText, InfoForm form);

// ---- Patch-info file ----

// A file record and a package with its file count taken from its records.
PatchFileInfo MakeFileRecord(std::string name, std::uint32_t kind, std::string md5Check,
                             std::string md5Old = {}, std::int32_t param = 0);
PatchPackage MakePackage(std::string name, std::string md5Package, std::vector<PatchFileInfo> files,
                         std::int32_t param = 0);

// Everything a patch-info file holds. Each package's m_nFileCount is written as it stands, so a
// count that disagrees with the records can be written on purpose.
struct PatchInfoContent {
  std::string versionOld;
  std::string versionNew;
  std::vector<PatchPackage> packages;
};

// "name,count,param,md5"  and  "name,kind,param,md5Check,md5Old"
std::string PackageValue(const PatchPackage& package);
std::string FileRecordValue(const PatchFileInfo& record);

// [PatchVersion] VersionOld/VersionNew, [Packages] PackageNum and Package<d>, then one section
// [Package<d>] per package with File<f> = its records (a package without records still gets its
// section). Returned as IniText so a test can append keys or lines.
IniText PatchInfoIni(const PatchInfoContent& content);
void WritePatchInfoFile(const std::filesystem::path& file, const PatchInfoContent& content,
                        InfoForm form);

// One line per package and per file record, for comparing records in assertions:
// "core.zip|2|0|MD5\n  a.dat|1|0|NEW|OLD\n..."
std::string DescribePackages(const std::vector<PatchPackage>& packages);

// The file name of a step's patch-info file: ("0.01.0000", "0.01.0001") =>
// "patchinfo_0.01.0000_0.01.0001.ini".
std::string PatchInfoFileName(std::string_view versionOld, std::string_view versionNew);

// ---- Game-info file ----

// Everything a "GameInfo.ini" holds; FileCount is the number of entries.
struct GameInfoContent {
  std::string version;
  std::vector<FileEntry> files;
};

// "name,field1,field2,field3,field4"
std::string GameEntryValue(const FileEntry& entry);
FileEntry MakeGameEntry(std::string name, std::string field1, std::string field2,
                        std::int32_t field3, std::int32_t field4);

// One line per entry: "name|field1|field2|field3|field4\n".
std::string DescribeEntries(const std::vector<FileEntry>& entries);

// [Version] Version, [FileList] FileCount and File<i>.
IniText GameInfoIni(const GameInfoContent& content);
void WriteGameInfoFile(const std::filesystem::path& file, const GameInfoContent& content,
                       InfoForm form);

}  // namespace patchkit
