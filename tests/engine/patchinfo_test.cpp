// Reading patch-info files: round trips through the fixture writer (plain and scrambled), the
// comma-field rules, record counts, value length, and files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InfoFileCommon.h"
#include "ZuPatchInfo.h"
#include "patchkit/InfoFileWriter.h"
#include "patchkit/ScrambleWriter.h"
#include "support/ScratchDir.h"

namespace {

using patchkit::DescribePackages;
using patchkit::InfoForm;
using patchkit::IniText;
using patchkit::MakeFileRecord;
using patchkit::MakePackage;
using patchkit::PatchInfoContent;
using testsupport::ScratchDir;

constexpr char kMd5A[] = "900150983CD24FB0D6963F7D28E17F72";
constexpr char kMd5B[] = "D41D8CD98F00B204E9800998ECF8427E";

PatchInfoContent SampleContent() {
  PatchInfoContent content;
  content.versionOld = "0.01.0000";
  content.versionNew = "0.01.0001";
  content.packages.push_back(
      MakePackage("core.zip", kMd5A,
                  {MakeFileRecord("data\\a.dat", PATCH_FILE_NEW, kMd5A),
                   MakeFileRecord("bin/Game Main.exe", PATCH_FILE_UPDATE, kMd5A, kMd5B, 7),
                   MakeFileRecord("old\\gone.txt", PATCH_FILE_DELETE, ""),
                   MakeFileRecord("地图\\城市.map", 4, kMd5B, kMd5A, -2)},
                  3));
  content.packages.push_back(MakePackage("extra pack.zip", kMd5B, {}));
  content.packages.push_back(
      MakePackage("tail.zip", kMd5B, {MakeFileRecord("t.bin", PATCH_FILE_NEW, kMd5B)}));
  return content;
}

class PatchInfoTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& ini, InfoForm form = InfoForm::kPlain) {
    const auto file = dir_ / "patchinfo.ini";
    patchkit::WriteInfoFile(file, ini, form);
    return file.string();
  }

  // Reads a file whose [Package0] holds File0 = value, and returns that one record.
  PatchFileInfo ReadFileValue(const std::string& value) {
    const std::string path = Write(IniText()
                                       .Section("Packages")
                                       .Key("PackageNum", "1")
                                       .Key("Package0", "p.zip,1,0,X")
                                       .Section("Package0")
                                       .Key("File0", value)
                                       .str());
    ZuPatchInfo info;
    EXPECT_EQ(info.InputPatchInfoFile(path), 0);
    const auto packages = info.GetPackages();
    if (packages.size() != 1 || packages[0].m_fileInfoVec.size() != 1) {
      ADD_FAILURE() << DescribePackages(packages);
      return {};
    }
    return packages[0].m_fileInfoVec[0];
  }

  ScratchDir dir_{"patchinfo"};
  // Readers log their failures to a file in the current folder: keep it in the test's own.
  testsupport::ScopedCurrentDir cwd_{dir_.path()};
};

class PatchInfoFormTest : public PatchInfoTest, public ::testing::WithParamInterface<InfoForm> {};

TEST_P(PatchInfoFormTest, ReadsWhatTheWriterWrote) {
  const PatchInfoContent content = SampleContent();
  const std::string path = Write(patchkit::PatchInfoIni(content).str(), GetParam());

  ZuPatchInfo info;
  ASSERT_EQ(info.InputPatchInfoFile(path), 0);
  EXPECT_EQ(info.GetVersionOld(), "0.01.0000");
  EXPECT_EQ(info.GetVersionNew(), "0.01.0001");
  EXPECT_EQ(DescribePackages(info.GetPackages()), DescribePackages(content.packages));
  // The file is now plain INI text, whatever form it had.
  EXPECT_EQ(testsupport::ReadFileBytes(path), patchkit::PatchInfoIni(content).str());
}

INSTANTIATE_TEST_SUITE_P(Forms, PatchInfoFormTest,
                         ::testing::Values(InfoForm::kPlain, InfoForm::kScrambled));

TEST_F(PatchInfoTest, AccessorsReturnDeepCopies) {
  ZuPatchInfo info;
  ASSERT_EQ(info.InputPatchInfoFile(Write(patchkit::PatchInfoIni(SampleContent()).str())), 0);
  auto copy = info.GetPackages();
  copy[0].m_fileInfoVec[0].m_fileName = "changed";
  copy.pop_back();
  EXPECT_EQ(DescribePackages(info.GetPackages()), DescribePackages(SampleContent().packages));
}

// Each value goes into File0 of a package; the record that comes out.
struct FieldCase {
  const char* value;
  const char* name;
  std::uint32_t kind;
  std::int32_t param;
  const char* md5Check;
  const char* md5Old;
};

TEST_F(PatchInfoTest, FileValueFields) {
  const FieldCase cases[] = {
      {"a.dat,1,2,C,O", "a.dat", 1, 2, "C", "O"},
      // An empty field vanishes and the following ones move forward.
      {"data\\a.dat,,5", "data\\a.dat", 5, 0, "", ""},
      {",,a.dat,,1,,,9,", "a.dat", 1, 9, "", ""},
      // Blanks stay in the field they stand in; nothing is trimmed inside the value.
      {"a.dat,1,0, X", "a.dat", 1, 0, " X", ""},
      {"my file.dat , 2 ,-3,c c,o ", "my file.dat ", 2, -3, "c c", "o"},
      // Fields beyond the fifth are ignored.
      {"a,1,2,C,O,extra,more", "a", 1, 2, "C", "O"},
      // atoi: leading digits count, no leading digits gives 0, out-of-range values are clamped.
      {"a,12ab,x7,C", "a", 12, 0, "C", ""},
      {"a,-1,99999999999,C", "a", 0xFFFFFFFFu, 2147483647, "C", ""},
      {"a,4", "a", 4, 0, "", ""},
      {"a,+3,-99999999999", "a", 3, -2147483647 - 1, "", ""},
      {"", "", 0, 0, "", ""},
      {",,,", "", 0, 0, "", ""},
      {"地图\\城市.map,2,0,C,O", "地图\\城市.map", 2, 0, "C", "O"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.value);
    const PatchFileInfo record = ReadFileValue(c.value);
    EXPECT_EQ(record.m_fileName, c.name);
    EXPECT_EQ(record.m_nKind, c.kind);
    EXPECT_EQ(record.m_nFileParam, c.param);
    EXPECT_EQ(record.m_md5Check, c.md5Check);
    EXPECT_EQ(record.m_md5Old, c.md5Old);
  }
}

TEST_F(PatchInfoTest, PackageValueFields) {
  ZuPatchInfo info;
  ASSERT_EQ(info.InputPatchInfoFile(Write(IniText()
                                              .Section("Packages")
                                              .Key("PackageNum", "5")
                                              .Key("Package0", "core.zip,2,0,")
                                              .Key("Package1", "p1.zip,,,-1,md5,extra")
                                              .Key("Package2", "")
                                              // Package3 is missing altogether.
                                              .Key("Package4", "p4.zip, 1 , 8x, lower")
                                              .str())),
            0);
  // core.zip has two records from a missing section; in p1.zip the empty fields vanish, so -1
  // is the count, "md5" the parameter and "extra" the digest, and -1 files reads none; Package2
  // and Package3 are records with every field at its default.
  EXPECT_EQ(DescribePackages(info.GetPackages()),
            "core.zip|2|0|\n  |0|0||\n  |0|0||\n"
            "p1.zip|-1|0|extra\n"
            "|0|0|\n"
            "|0|0|\n"
            "p4.zip|1|8| lower\n  |0|0||\n");
}

TEST_F(PatchInfoTest, CountsAndSections) {
  const std::string ini = IniText()
                              .Section("PatchVersion")
                              .Key("VersionOld", "1")
                              .Section("Packages")
                              .Key("PackageNum", "2")
                              .Key("Package0", "b.zip,3,0,M")
                              .Key("Package1", "a.zip,1,0,N")
                              // A section named after a package's file name is not read.
                              .Section("a.zip")
                              .Key("File0", "wrong,1")
                              .Section("Package1")
                              .Key("File0", "right,2")
                              .Key("File1", "beyond the count,1")
                              .Section("Package0")
                              .Key("File1", "second,1")
                              .str();
  ZuPatchInfo info;
  ASSERT_EQ(info.InputPatchInfoFile(Write(ini)), 0);
  EXPECT_EQ(info.GetVersionOld(), "1");
  EXPECT_EQ(info.GetVersionNew(), "");
  EXPECT_EQ(DescribePackages(info.GetPackages()),
            "b.zip|3|0|M\n  |0|0||\n  second|1|0||\n  |0|0||\n"
            "a.zip|1|0|N\n  right|2|0||\n");
}

TEST_F(PatchInfoTest, NoPackages) {
  const char* const nums[] = {"0", "-4", "none", nullptr};
  for (const char* num : nums) {
    SCOPED_TRACE(num ? num : "(missing)");
    IniText ini;
    ini.Section("PatchVersion").Key("VersionOld", "a").Key("VersionNew", "b");
    ini.Section("Packages").Key("Package0", "p.zip,1,0,M");
    if (num) ini.Key("PackageNum", num);
    ZuPatchInfo info;
    ASSERT_EQ(info.InputPatchInfoFile(Write(ini.str())), 0);
    EXPECT_EQ(info.GetVersionNew(), "b");
    EXPECT_TRUE(info.GetPackages().empty());
  }
}

// The longest value that is taken whole is 518 characters; one that fills the 520-byte read
// buffer (519 characters or more) is never cut into another record: the file is unreadable, and
// the log names the value's section and key.
TEST_F(PatchInfoTest, ValuesThatFillTheBufferMakeTheFileUnreadable) {
  const std::string name(509, 'n');  // with ",1,2,ABCD": 518 characters
  const PatchFileInfo record = ReadFileValue(name + ",1,2,ABCD");
  EXPECT_EQ(record.m_fileName, name);
  EXPECT_EQ(record.m_md5Check, "ABCD");

  struct Case {
    const char* section;
    const char* key;
    std::size_t length;
  } cases[] = {
      {"PatchVersion", "VersionOld", 519}, {"PatchVersion", "VersionNew", 600},
      {"Packages", "Package0", 519},       {"Package0", "File0", 519},
      {"Package0", "File0", 617},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.length));
    std::string value = "p.zip,1,0,X";
    value += std::string(c.length - value.size(), 'x');
    IniText ini;
    ini.Section("PatchVersion")
        .Key("VersionOld", c.key == std::string("VersionOld") ? value : "a")
        .Key("VersionNew", c.key == std::string("VersionNew") ? value : "b");
    ini.Section("Packages")
        .Key("PackageNum", "1")
        .Key("Package0", c.key == std::string("Package0") ? value : "p.zip,1,0,X");
    ini.Section("Package0").Key("File0", c.key == std::string("File0") ? value : "f.bin,1,0,X");
    std::filesystem::remove(dir_ / "Launch.log");
    ZuPatchInfo info;
    EXPECT_EQ(info.InputPatchInfoFile(Write(ini.str())), -1);
    EXPECT_EQ(info.GetVersionOld(), "");
    EXPECT_TRUE(info.GetPackages().empty());
    const std::string named =
        std::string(",Section=") + c.section + ",Key=" + c.key + ",Length>=519";
    EXPECT_NE(testsupport::ReadFileBytes(dir_ / "Launch.log").find(named), std::string::npos);
  }
}

// ---- Files that cannot be read ----

TEST_F(PatchInfoTest, UnreadableFilesGiveMinusOneAndNoRecords) {
  const std::string ini = patchkit::PatchInfoIni(SampleContent()).str();
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong CRC", patchkit::ScrambleBytes(ini, patchkit::ScrambleFault::kWrongCrc)},
      {"lower-case CRC", patchkit::ScrambleBytes(ini, patchkit::ScrambleFault::kLowerCaseCrc)},
      {"truncated", patchkit::ScrambleBytes(ini, patchkit::ScrambleFault::kTruncated)},
      {"2 MiB", std::string(2097152, ';')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir_ / "bad.ini";
    testsupport::WriteFileBytes(file, c.bytes);
    ZuPatchInfo info;
    EXPECT_EQ(info.InputPatchInfoFile(file.string()), -1);
    EXPECT_EQ(info.GetVersionOld(), "");
    EXPECT_TRUE(info.GetPackages().empty());
  }

  ZuPatchInfo info;
  EXPECT_EQ(info.InputPatchInfoFile(""), -1);
  EXPECT_EQ(info.InputPatchInfoFile((dir_ / "missing.ini").string()), -1);
  EXPECT_TRUE(info.GetPackages().empty());
}

TEST_F(PatchInfoTest, GarbageIsReadAsAFileWithoutKeys) {
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  garbage += "\n[Packages]\nPackageNum=1\nPackage0=\xff\xfe,\x01,\n[Package0]\nFile0=\x80\x81\n";
  ZuPatchInfo info;
  ASSERT_EQ(info.InputPatchInfoFile(Write(garbage)), 0);
  EXPECT_EQ(info.GetVersionOld(), "");
  ASSERT_EQ(info.GetPackages().size(), 1u);
  EXPECT_EQ(info.GetPackages()[0].m_packageName, "\xff\xfe");
}

TEST_F(PatchInfoTest, RecordCountsNoFileCouldHoldAreRefused) {
  // Counts like these would allocate records without end; no readable file holds so many keys.
  const char* const cases[][2] = {
      {"2147483647", "p.zip,1,0,M"},
      {"1", "p.zip,2147483647,0,M"},
      {"2", "p.zip,200000,0,M"},  // with Package1 below: 400000 records in all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c[0]) + " / " + c[1]);
    ZuPatchInfo info;
    EXPECT_EQ(info.InputPatchInfoFile(Write(IniText()
                                                .Section("Packages")
                                                .Key("PackageNum", c[0])
                                                .Key("Package0", c[1])
                                                .Key("Package1", c[1])
                                                .str())),
              -1);
    EXPECT_TRUE(info.GetPackages().empty());
  }
}

TEST(AtoiFieldTest, Table) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {" \t 12ab", 12},
      {"-7", -7},
      {"+8", 8},
      {"x1", 0},
      {"", 0},
      {"- 1", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"000000000000000000000000000000017", 17},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(AtoiField(text), value) << '"' << text << '"';
  }
  EXPECT_EQ(AtoiField(nullptr), 0);
}

}  // namespace
