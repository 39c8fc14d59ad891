// Builds the INI text of patch-info and game-info fixtures and stores it plain or scrambled.
#include "patchkit/InfoFileWriter.h"

#include "patchkit/FileBytes.h"
#include "patchkit/ScrambleWriter.h"

namespace patchkit {

// Every line ends with CRLF, and each call returns the builder itself so that calls chain, as
// PatchInfoIni and GameInfoIni do.
IniText& IniText::Section(std::string_view name) {
  text_.append("[").append(name).append("]\r\n");
  return *this;
}

IniText& IniText::Key(std::string_view key, std::string_view value) {
  text_.append(key).append("=").append(value).append("\r\n");
  return *this;
}

IniText& IniText::Line(std::string_view raw) {
  text_.append(raw).append("\r\n");
  return *this;
}

// kScrambled passes the text through ScrambleBytes, which adds the CRC header and scrambles it.
// Any other form returns the text unchanged.
std::string InfoFileBytes(std::string_view iniText, InfoForm form) {
  if (form == InfoForm::kScrambled) return ScrambleBytes(iniText);
  return std::string(iniText);
}

void WriteInfoFile(const std::filesystem::path& file, std::string_view iniText, InfoForm form) {
  WriteFileBytes(file, InfoFileBytes(iniText, form));
}

// The fields match the order FileRecordValue writes them in: name, kind, param, check MD5, old
// MD5. The param has a default, declared in the header.
PatchFileInfo MakeFileRecord(std::string name, std::uint32_t kind, std::string md5Check,
                             std::string md5Old, std::int32_t param) {
  PatchFileInfo record;
  record.m_fileName = std::move(name);
  record.m_nKind = kind;
  record.m_nFileParam = param;
  record.m_md5Check = std::move(md5Check);
  record.m_md5Old = std::move(md5Old);
  return record;
}

PatchPackage MakePackage(std::string name, std::string md5Package, std::vector<PatchFileInfo> files,
                         std::int32_t param) {
  PatchPackage package;
  package.m_packageName = std::move(name);
  package.m_nFileCount = static_cast<std::int32_t>(files.size());
  package.m_nPackParam2 = param;
  package.m_md5Package = std::move(md5Package);
  package.m_fileInfoVec = std::move(files);
  return package;
}

// Builds the comma-joined value of a PackageN key: name, file count, param, MD5. A package "P.zip"
// with 3 files and param 0 gives "P.zip,3,0," followed by its MD5.
std::string PackageValue(const PatchPackage& package) {
  return package.m_packageName + "," + std::to_string(package.m_nFileCount) + "," +
         std::to_string(package.m_nPackParam2) + "," + package.m_md5Package;
}

// Builds the comma-joined value of a FileN key: name, kind, param, check MD5, old MD5. An empty
// old MD5 leaves the value ending in a comma.
std::string FileRecordValue(const PatchFileInfo& record) {
  return record.m_fileName + "," + std::to_string(record.m_nKind) + "," +
         std::to_string(record.m_nFileParam) + "," + record.m_md5Check + "," + record.m_md5Old;
}

// Writes [PatchVersion], then [Packages] with PackageNum and one PackageN key per package, then
// one [PackageN] section per package holding its FileN keys. File indices restart at 0 in each
// section. For example, packages of 2 and 1 files give [Package0] File0, File1 and [Package1]
// File0.
IniText PatchInfoIni(const PatchInfoContent& content) {
  IniText ini;
  ini.Section("PatchVersion")
      .Key("VersionOld", content.versionOld)
      .Key("VersionNew", content.versionNew)
      .Section("Packages")
      .Key("PackageNum", std::to_string(content.packages.size()));
  for (std::size_t d = 0; d < content.packages.size(); ++d) {
    ini.Key("Package" + std::to_string(d), PackageValue(content.packages[d]));
  }
  for (std::size_t d = 0; d < content.packages.size(); ++d) {
    ini.Section("Package" + std::to_string(d));
    const PatchFileInfoVec& files = content.packages[d].m_fileInfoVec;
    for (std::size_t f = 0; f < files.size(); ++f) {
      ini.Key("File" + std::to_string(f), FileRecordValue(files[f]));
    }
  }
  return ini;
}

void WritePatchInfoFile(const std::filesystem::path& file, const PatchInfoContent& content,
                        InfoForm form) {
  WriteInfoFile(file, PatchInfoIni(content).str(), form);
}

// Uses pipe separators, with one line per package followed by one indented line per record. An
// empty vector gives an empty string.
std::string DescribePackages(const std::vector<PatchPackage>& packages) {
  std::string text;
  for (const PatchPackage& package : packages) {
    text += package.m_packageName + "|" + std::to_string(package.m_nFileCount) + "|" +
            std::to_string(package.m_nPackParam2) + "|" + package.m_md5Package + "\n";
    for (const PatchFileInfo& record : package.m_fileInfoVec) {
      text += "  " + record.m_fileName + "|" + std::to_string(record.m_nKind) + "|" +
              std::to_string(record.m_nFileParam) + "|" + record.m_md5Check + "|" +
              record.m_md5Old + "\n";
    }
  }
  return text;
}

// Versions "1.0" and "1.1" give "patchinfo_1.0_1.1.ini".
std::string PatchInfoFileName(std::string_view versionOld, std::string_view versionNew) {
  std::string name = "patchinfo_";
  name.append(versionOld).append("_").append(versionNew).append(".ini");
  return name;
}

// Joins the name, the two string fields and then the two numeric fields. MakeGameEntry takes its
// arguments in the same order.
std::string GameEntryValue(const FileEntry& entry) {
  return entry.m_fileName + "," + entry.m_strField1 + "," + entry.m_strField2 + "," +
         std::to_string(entry.m_nField3) + "," + std::to_string(entry.m_nField4);
}

FileEntry MakeGameEntry(std::string name, std::string field1, std::string field2,
                        std::int32_t field3, std::int32_t field4) {
  FileEntry entry;
  entry.m_fileName = std::move(name);
  entry.m_nField3 = field3;
  entry.m_strField1 = std::move(field1);
  entry.m_strField2 = std::move(field2);
  entry.m_nField4 = field4;
  return entry;
}

// Writes one pipe-separated line per entry, in the same field order as GameEntryValue.
std::string DescribeEntries(const std::vector<FileEntry>& entries) {
  std::string text;
  for (const FileEntry& entry : entries) {
    text += entry.m_fileName + "|" + entry.m_strField1 + "|" + entry.m_strField2 + "|" +
            std::to_string(entry.m_nField3) + "|" + std::to_string(entry.m_nField4) + "\n";
  }
  return text;
}

// Writes [Version] with its Version key, then [FileList] with FileCount and File0 to FileN-1 in
// vector order. An empty list writes FileCount=0 and no File keys.
IniText GameInfoIni(const GameInfoContent& content) {
  IniText ini;
  ini.Section("Version")
      .Key("Version", content.version)
      .Section("FileList")
      .Key("FileCount", std::to_string(content.files.size()));
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    ini.Key("File" + std::to_string(i), GameEntryValue(content.files[i]));
  }
  return ini;
}

void WriteGameInfoFile(const std::filesystem::path& file, const GameInfoContent& content,
                       InfoForm form) {
  WriteInfoFile(file, GameInfoIni(content).str(), form);
}

}  // namespace patchkit
