// Package unzip: layout of the written members, chunked copies, case-insensitive member open,
// names that would leave the destination, and broken archives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "MemberFacts.h"
#include "ZipUnpack.h"
#include "ZuChecksum.h"
#include "patchkit/ZipWriter.h"
#include "platform/FaultInjection.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using patchkit::ZipWriter;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

constexpr std::size_t kChunk = 10u * 1024 * 1024;
const char* const kDest = "TempUpdata\\Unzip\\";

// The engine creates the destination before it unzips into it.
void MakeDestination(const ScratchDir& dir) {
  fs::create_directories(dir / "TempUpdata" / "Unzip");
}

std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

TEST(UnzipPackage, WritesFileMembersUnderTheirPaths) {
  ScratchDir dir("unzip");
  ScopedCurrentDir cwd(dir.path());
  MakeDestination(dir);
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.AddFolder("Bin"));
    ASSERT_TRUE(zip.Add("Bin/a.dat", "alpha"));
    ASSERT_TRUE(zip.AddFolder("Empty"));
    ASSERT_TRUE(zip.Add("root.txt", "root", ZipWriter::Method::kStore));
    ASSERT_TRUE(zip.Add("Bin/deep/zero.bin", ""));
    ASSERT_TRUE(zip.Add("Bin/deep/b.dat", "beta"));
    ASSERT_TRUE(zip.Close());
  }
  ASSERT_EQ(UnzipPackage("p.zip", kDest), 1);
  const fs::path unzip = dir / "TempUpdata" / "Unzip";
  EXPECT_EQ(ReadFileBytes(unzip / "Bin" / "a.dat"), "alpha");
  EXPECT_EQ(ReadFileBytes(unzip / "root.txt"), "root");
  EXPECT_EQ(ReadFileBytes(unzip / "Bin" / "deep" / "b.dat"), "beta");
  EXPECT_FALSE(fs::exists(unzip / "Bin" / "deep" / "zero.bin"));  // empty member: no file
  EXPECT_FALSE(fs::exists(unzip / "Empty"));  // folders come only with their files
}

TEST(UnzipPackage, ArchiveOfFoldersOnlyWritesNothing) {
  ScratchDir dir("unzip-folders");
  ScopedCurrentDir cwd(dir.path());
  MakeDestination(dir);
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.AddFolder("a"));
    ASSERT_TRUE(zip.AddFolder("a/b"));
  }
  ASSERT_EQ(UnzipPackage("p.zip", kDest), 1);
  EXPECT_TRUE(fs::is_empty(dir / "TempUpdata" / "Unzip"));
}

TEST(UnzipPackage, CopiesMembersAcrossChunkBoundaries) {
  ScratchDir dir("unzip-chunks");
  ScopedCurrentDir cwd(dir.path());
  const std::string exact = Pattern(kChunk);
  const std::string oneMore = Pattern(kChunk + 1);
  const std::string three = Pattern(2 * kChunk + 12345);
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.Add("exact.bin", exact));
    ASSERT_TRUE(zip.Add("more.bin", oneMore, ZipWriter::Method::kStore));
    ASSERT_TRUE(zip.Add("three.bin", three));
  }
  ASSERT_EQ(UnzipPackage("p.zip", kDest), 1);
  EXPECT_TRUE(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "exact.bin") == exact);
  EXPECT_TRUE(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "more.bin") == oneMore);
  EXPECT_TRUE(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "three.bin") == three);
}

TEST(UnzipPackage, OpensMembersWithoutRegardToCase) {
  ScratchDir dir("unzip-case");
  ScopedCurrentDir cwd(dir.path());
  MakeDestination(dir);
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.Add("Data/X.bin", "first"));
    ASSERT_TRUE(zip.Add("data/x.BIN", "second"));
  }
  ASSERT_EQ(UnzipPackage("p.zip", kDest), 1);
  // Both entries open the first member; the second write lands on the same (case-insensitive)
  // file with the first member's bytes.
  EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "Data" / "X.bin"), "first");
}

TEST(UnzipPackage, RefusesNamesThatLeaveTheDestination) {
  const char* const names[] = {"../evil.txt",  "a/../../evil.txt", "..\\evil.txt",
                               "/evil.txt",    "\\evil.txt",       "C:evil.txt",
                               "C:\\evil.txt", "a/.. /../evil.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScratchDir dir("unzip-climb");
    ScopedCurrentDir cwd(dir.path());
    MakeDestination(dir);
    {
      ZipWriter zip(dir / "p.zip");
      ASSERT_TRUE(zip.Add("good.txt", "good"));
      ASSERT_TRUE(zip.Add(name, "evil"));
    }
    EXPECT_EQ(UnzipPackage("p.zip", kDest), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
    }
  }
}

TEST(UnzipPackage, FailsOnBadArchives) {
  ScratchDir dir("unzip-bad");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "garbage.zip", "PK\x03\x04 this is not an archive");
  fs::create_directory(dir / "folder.zip");
  EXPECT_EQ(UnzipPackage("", kDest), 0);
  EXPECT_EQ(UnzipPackage("garbage.zip", ""), 0);
  EXPECT_EQ(UnzipPackage("missing.zip", kDest), 0);
  EXPECT_EQ(UnzipPackage("garbage.zip", kDest), 0);
  EXPECT_EQ(UnzipPackage("folder.zip", kDest), 0);

  // The output folder is a file: the member cannot be written.
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.Add("sub/a.txt", "a"));
  }
  fs::create_directories(dir / "out");
  WriteFileBytes(dir / "out" / "sub", "file in the way");
  EXPECT_EQ(UnzipPackage("p.zip", "out\\"), 0);
}

// Offset of the data of the member whose local header starts at `header`.
std::size_t DataOffset(const std::string& zip, std::size_t header) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  return header + 30 + u16(header + 26) + u16(header + 28);
}

TEST(UnzipPackage, FailsOnCorruptOrTruncatedMembersKeepingEarlierFiles) {
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "truncated" : "corrupt");
    ScratchDir dir("unzip-corrupt");
    ScopedCurrentDir cwd(dir.path());
    MakeDestination(dir);
    {
      ZipWriter zip(dir / "p.zip");
      ASSERT_TRUE(zip.Add("kept.bin", "kept", ZipWriter::Method::kStore));
      ASSERT_TRUE(zip.Add("broken.bin", Pattern(100000)));
    }
    std::string bytes = ReadFileBytes(dir / "p.zip");
    if (truncate) {
      // The central directory states 64 KiB more than the member's deflate stream holds.
      const std::size_t central = bytes.rfind("PK\x01\x02");
      ASSERT_NE(central, std::string::npos);
      bytes[central + 24 + 2] = static_cast<char>(bytes[central + 24 + 2] + 1);
    } else {
      const std::size_t second = DataOffset(bytes, 0) + 4;  // "kept" is stored
      ASSERT_EQ(bytes.compare(second, 4, "PK\x03\x04"), 0);
      bytes[DataOffset(bytes, second)] = '\xFF';  // reserved deflate block type
    }
    WriteFileBytes(dir / "p.zip", bytes);
    EXPECT_EQ(UnzipPackage("p.zip", kDest), 0);
    EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "kept.bin"), "kept");
  }
}

// A file written twice, under any two spellings that reach it, keeps the facts of its last
// bytes only: the facts of the first write must never describe the second write's bytes.
TEST(UnzipPackage, FactsDescribeTheLastBytesWrittenToAPath) {
  struct Row {
    const char* first;
    const char* second;
    const char* lookup;  // the record's spelling of the path
    const char* onDisk;  // the last write's bytes
  };
  const char* const first = "the first member's bytes";
  const char* const second = "the second member's bytes";
  const Row rows[] = {
      {"data/new.bin", "./data/new.bin", "data\\new.bin", second},
      {"data/new.bin", "data/./new.bin", "DATA\\NEW.BIN", second},
      {"./data/new.bin", "data/new.bin", ".\\data\\new.bin", second},
      // The caseless open matches '\\' to '/': the second entry opens (and writes) the first.
      {"data/new.bin", "data\\new.bin", "data/new.bin", first},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " then " + row.second);
    ScratchDir dir("unzip-facts");
    ScopedCurrentDir cwd(dir.path());
    MakeDestination(dir);
    {
      ZipWriter zip(dir / "p.zip");
      ASSERT_TRUE(zip.Add(row.first, first));
      ASSERT_TRUE(zip.Add(row.second, second));
    }
    MemberFactsTable facts;
    ASSERT_EQ(UnzipPackage("p.zip", kDest, &facts), 1);
    const std::string onDisk = ReadFileBytes(dir / "TempUpdata" / "Unzip" / "data" / "new.bin");
    EXPECT_EQ(onDisk, row.onDisk);
    MemberFacts learnt;
    ASSERT_TRUE(facts.Take(std::string(kDest) + row.lookup, &learnt));
    std::string digest;
    ASSERT_TRUE(Md5Checksum()->MakeFileDigestHex(
        (dir / "TempUpdata" / "Unzip" / "data" / "new.bin").string(), &digest));
    EXPECT_EQ(learnt.md5, digest);
    EXPECT_EQ(learnt.size, onDisk.size());
  }
}

// A member below a chain of 2,000 new folders (just below the path limit) is written; the
// chain is made in one walk along the name.
TEST(UnzipPackage, WritesAMemberBelowADeepChainOfNewFolders) {
  ScratchDir dir("unzip-deep");
  ScopedCurrentDir cwd(dir.path());
  MakeDestination(dir);
  std::string name;
  for (int i = 0; i < 2000; ++i) name += "a/";
  name += "x.bin";
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.Add(name, "deep"));
  }
  ASSERT_EQ(UnzipPackage("p.zip", kDest), 1);
  EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / name), "deep");
}

// What the unzip made for a member that then fails goes again: the member's new folders with
// its partial file. Folders that were there before, and those of earlier members, stay.
TEST(UnzipPackage, FailedMemberTakesItsNewFoldersWithIt) {
  ScratchDir dir("unzip-undo");
  ScopedCurrentDir cwd(dir.path());
  MakeDestination(dir);
  {
    ZipWriter zip(dir / "p.zip");
    ASSERT_TRUE(zip.Add("old/kept.bin", "kept", ZipWriter::Method::kStore));
    ASSERT_TRUE(zip.Add("old/new1/new2/broken.bin", Pattern(100000)));
  }
  std::string bytes = ReadFileBytes(dir / "p.zip");
  const std::size_t second = DataOffset(bytes, 0) + 4;  // "kept" is stored
  ASSERT_EQ(bytes.compare(second, 4, "PK\x03\x04"), 0);
  bytes[DataOffset(bytes, second)] = '\xFF';  // reserved deflate block type
  WriteFileBytes(dir / "p.zip", bytes);
  EXPECT_EQ(UnzipPackage("p.zip", kDest), 0);
  EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "old" / "kept.bin"), "kept");
  EXPECT_FALSE(fs::exists(dir / "TempUpdata" / "Unzip" / "old" / "new1"));
}

// A write that meets a file-size limit: the first bytes land, the rest is refused.
ssize_t WriteUpToLimit(int fd, const void* buffer, size_t count) {
  constexpr size_t kLimit = 4096;
  const size_t n = count < kLimit ? count : kLimit;
  if (platform::RealSystemCalls().write(fd, buffer, n) < 0) return -1;
  if (n < count) {
    errno = EFBIG;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

// A member that fails while it is written loses its partial file wherever it lies: at the
// package's root and in a folder that was there before as much as in folders made for it.
TEST(UnzipPackage, MemberFailingWhileWrittenLeavesNoPartialFile) {
  for (const char* name : {"root.bin", "old/inside.bin"}) {
    SCOPED_TRACE(name);
    ScratchDir dir("unzip-partial");
    ScopedCurrentDir cwd(dir.path());
    MakeDestination(dir);
    fs::create_directories(dir / "TempUpdata" / "Unzip" / "old");
    {
      ZipWriter zip(dir / "p.zip");
      ASSERT_TRUE(zip.Add(name, Pattern(100000)));
    }
    {
      platform::ScopedSystemCall limit(&platform::SystemCalls::write, &WriteUpToLimit);
      EXPECT_EQ(UnzipPackage("p.zip", kDest), 0);
    }
    EXPECT_FALSE(fs::exists(dir / "TempUpdata" / "Unzip" / name));
    EXPECT_TRUE(fs::is_directory(dir / "TempUpdata" / "Unzip" / "old"));
  }
}

}  // namespace
