// File utilities with Windows-style paths, and the launch log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "platform/Win32.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// Clears the write bit for owner, group and others while keeping every read and execute bit, so
// the file counts as read-only both to IsReadOnly and to code that looks only at the owner's write
// bit.
void MakeReadOnly(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Checks only the owner's write bit, and fs::status follows links, so a link reports on its
// target.
bool IsReadOnly(const fs::path& file) {
  return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Each row pairs a path with the size expected back; -1 stands for every failure: an empty name, a
// missing file and a folder.
TEST(GetFileSizeByNameTest, SizesAndFailures) {
  ScratchDir dir("fu-size");
  WriteFileBytes(dir / "empty.bin", "");
  WriteFileBytes(dir / "five.bin", "12345");
  {
    // Sparse, past 4 GiB: the size must not wrap at 32 bits.
    std::ofstream out(dir / "huge.bin", std::ios::binary);
    // Seeking to 5 << 30 minus one and writing one byte makes the size exactly 5368709120, which
    // is past what 32 bits can hold.
    out.seekp((std::streamoff{5} << 30) - 1);
    out.put('x');
  }
  struct Row {
    std::string path;
    std::int64_t size;
  };
  // The "FIVE.bin" row adds a backslash and a different case to the real "five.bin", so the lookup
  // must accept Windows separators and match names regardless of case.
  for (const Row& row : {Row{"", -1}, Row{(dir / "missing.bin").string(), -1},
                         Row{dir.str(), -1}, Row{(dir / "empty.bin").string(), 0},
                         Row{dir.str() + "\\FIVE.bin", 5},
                         Row{(dir / "huge.bin").string(), std::int64_t{5} << 30}}) {
    EXPECT_EQ(GetFileSizeByName(row.path), row.size) << row.path;
  }
}

TEST(CreateDirectoryChainTest, Table) {
  struct Row {
    std::string path;
    bool lastIsFile;
    bool result;
    std::vector<std::string> made;     // folders that exist afterwards
    std::vector<std::string> notMade;  // names that do not exist afterwards
  };
  // With lastIsFile true the final part is a file name and is not created. Here "a" is expected to
  // fail and create nothing while "ab" succeeds. In "p\\q\\" the trailing backslash still leaves q
  // as the file part, and a doubled backslash in "m\\\\n" still yields m/n.
  const Row rows[] = {
      {"a", false, false, {}, {"a"}},
      {"ab", false, true, {"ab"}, {}},
      {"x/y/z.txt", true, true, {"x", "x/y"}, {"x/y/z.txt"}},
      {"p\\q\\", true, true, {"p"}, {"p/q"}},
      {"TempUpdata\\Unzip\\", false, true, {"TempUpdata", "TempUpdata/Unzip"}, {}},
      {"m\\\\n", false, true, {"m/n"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Each row gets a fresh folder, made current, so relative paths land inside it and no row sees
    // another row's folders.
    ScratchDir dir("fu-chain");
    ScopedCurrentDir cwd(dir.path());
    EXPECT_EQ(CreateDirectoryChain(row.path, row.lastIsFile), row.result);
    for (const auto& name : row.made) EXPECT_TRUE(fs::is_directory(dir / name)) << name;
    for (const auto& name : row.notMade) EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

TEST(CreateDirectoryChainTest, AbsoluteGameTargetAndExistingNames) {
  ScratchDir dir("fu-chain-abs");
  // Forward slashes on an absolute path: Game, data and maps are made, and a.bin, being the file
  // part, is not.
  EXPECT_TRUE(CreateDirectoryChain(dir.str() + "/Game/data/maps/a.bin", true));
  EXPECT_TRUE(fs::is_directory(dir / "Game/data/maps"));
  EXPECT_FALSE(fs::exists(dir / "Game/data/maps/a.bin"));
  // An existing folder part changes nothing, also when spelled in another case.
  EXPECT_TRUE(CreateDirectoryChain(dir.str() + "\\GAME\\Data\\b.bin", true));

  // A regular file now holds the name that the next calls treat as a folder.
  WriteFileBytes(dir / "plain", "x");
  // A file of the folder's name passes the existence test; nothing can be made below it.
  EXPECT_TRUE(CreateDirectoryChain(dir.str() + "\\plain", false));
  EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
  // Fails because sub cannot be made below a regular file.
  EXPECT_FALSE(CreateDirectoryChain(dir.str() + "\\plain\\sub\\c.bin", true));
}

// MAX_PATH is 260 on Windows; the loop adds 37 characters at a time (a backslash and 36 letters
// and digits) until the path reaches at least 400, well past that limit.
TEST(CreateDirectoryRecursiveTest, LongPathsAreNotCutAtMaxPath) {
  ScratchDir dir("fu-long");
  std::string path = dir.str();
  while (path.size() < 400) path += "\\abcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_TRUE(CreateDirectoryRecursive(path.c_str()));
  // The POSIX check needs forward slashes, so every backslash is swapped before fs::is_directory
  // sees the path.
  std::string native = path;
  for (char& c : native) c = c == '\\' ? '/' : c;
  EXPECT_TRUE(fs::is_directory(native));
}

TEST(DeleteDirectoryTreeTest, RemovesWholeTrees) {
  ScratchDir dir("fu-del");
  // The tree has files at every depth and an empty folder, so both files and folders must be
  // removed bottom-up before the root can go.
  fs::create_directories(dir / "tree/sub/deeper");
  fs::create_directories(dir / "tree/empty");
  WriteFileBytes(dir / "tree/a.txt", "a");
  WriteFileBytes(dir / "tree/sub/b.txt", "b");
  WriteFileBytes(dir / "tree/sub/deeper/c.txt", "c");
  EXPECT_TRUE(DeleteDirectoryTree(dir.str() + "\\tree\\"));  // trailing separator accepted
  EXPECT_FALSE(fs::exists(dir / "tree"));

  // A folder with nothing in it, given without a trailing separator, is removed too.
  fs::create_directory(dir / "lone");
  EXPECT_TRUE(DeleteDirectoryTree(dir.str() + "\\lone"));
  EXPECT_FALSE(fs::exists(dir / "lone"));
}

TEST(DeleteDirectoryTreeTest, LinksAreRemovedWithoutTouchingTheirTargets) {
  ScratchDir dir("fu-del-link");
  fs::create_directories(dir / "outside");
  WriteFileBytes(dir / "outside/precious.txt", "p");
  fs::create_directories(dir / "tree");
  // The link sits inside the tree and points outside it; deletion must remove the link itself and
  // must not descend into what it points to.
  fs::create_directory_symlink(dir / "outside", dir / "tree/link");
  EXPECT_TRUE(DeleteDirectoryTree((dir / "tree").string()));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(ReadFileBytes(dir / "outside/precious.txt"), "p");
}

// A work folder that is a link (as the relative "TempUpdata\\" may be) goes as a link: what it
// points to keeps every file.
TEST(DeleteDirectoryTreeTest, ARootThatIsALinkRemovesTheLinkAlone) {
  ScratchDir dir("fu-del-rootlink");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "outside/precious.txt", "p");
  WriteFileBytes(dir / "outside/sub/deep.txt", "d");
  // Three spellings of the same root: with a separator, without one, and in another case. The link
  // is made anew on each pass because the previous pass removed it.
  for (const char* root : {"TempUpdata\\", "TempUpdata", "tempupdata\\"}) {
    SCOPED_TRACE(root);
    fs::create_directory_symlink(dir / "outside", dir / "TempUpdata");
    EXPECT_TRUE(DeleteDirectoryTree(root));
    // symlink_status is needed here because fs::exists would follow the link to "outside", which
    // still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "TempUpdata")));
    EXPECT_EQ(ReadFileBytes(dir / "outside/precious.txt"), "p");
    EXPECT_EQ(ReadFileBytes(dir / "outside/sub/deep.txt"), "d");
  }
  // A link to a file is not a folder: nothing is removed, as for a plain file.
  WriteFileBytes(dir / "file.txt", "f");
  fs::create_symlink(dir / "file.txt", dir / "filelink");
  // A link to a file is refused and left in place, just as the plain file below is.
  EXPECT_FALSE(DeleteDirectoryTree("filelink"));
  EXPECT_TRUE(fs::is_symlink(dir / "filelink"));
  EXPECT_FALSE(DeleteDirectoryTree("file.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "file.txt"), "f");
}

TEST(DeleteDirectoryTreeErrorTest, MissingEmptyNameAndReadOnlyFile) {
  ScratchDir dir("fu-del-err");
  // A missing folder is reported as failure.
  EXPECT_FALSE(DeleteDirectoryTree(dir.str() + "\\missing"));
  {
    // An empty name must never turn into a walk over the drive's root.
    ScopedCurrentDir cwd(dir.path());
    WriteFileBytes(dir / "keep.txt", "k");
    // An empty name fails, and keep.txt in the current folder shows that nothing there was
    // touched.
    EXPECT_FALSE(DeleteDirectoryTree(""));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  }
  fs::create_directories(dir / "tree/sub");
  WriteFileBytes(dir / "tree/sub/locked.txt", "l");
  // The read-only file sits two levels down. The whole call is expected to fail and leave it,
  // rather than force it away as DeleteFileForce does.
  MakeReadOnly(dir / "tree/sub/locked.txt");
  EXPECT_FALSE(DeleteDirectoryTree((dir / "tree").string()));
  EXPECT_TRUE(fs::exists(dir / "tree/sub/locked.txt"));
}

TEST(CopyFileForceTest, OverwritesReadOnlyTarget) {
  ScratchDir dir("fu-copy");
  WriteFileBytes(dir / "src.bin", "new content");
  WriteFileBytes(dir / "dst.bin", "old");
  MakeReadOnly(dir / "dst.bin");
  // Backslash paths; the read-only target is overwritten and ends up with the source's bytes.
  EXPECT_TRUE(CopyFileForce(dir.str() + "\\src.bin", dir.str() + "\\dst.bin"));
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "new content");

  // A target that does not yet exist is created by the copy.
  EXPECT_TRUE(CopyFileForce((dir / "src.bin").string(), (dir / "fresh.bin").string()));
  EXPECT_EQ(ReadFileBytes(dir / "fresh.bin"), "new content");
}

TEST(CopyFileForceErrorTest, MissingSourceOrTargetFolder) {
  ScratchDir dir("fu-copy-err");
  WriteFileBytes(dir / "dst.bin", "old");
  // A missing source fails, and the existing target keeps its old bytes.
  EXPECT_FALSE(CopyFileForce((dir / "missing.bin").string(), (dir / "dst.bin").string()));
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "old");
  WriteFileBytes(dir / "src.bin", "s");
  // The copy fails when the target's folder does not exist.
  EXPECT_FALSE(CopyFileForce((dir / "src.bin").string(), dir.str() + "\\nofolder\\dst.bin"));
}

TEST(DeleteFileForceTest, DeletesReadOnlyFilesButNoFolderOrMissingFile) {
  ScratchDir dir("fu-delete");
  WriteFileBytes(dir / "ro.bin", "x");
  MakeReadOnly(dir / "ro.bin");
  // The read-only file is deleted; a second call on the same name then fails because the file is
  // gone.
  EXPECT_TRUE(DeleteFileForce(dir.str() + "\\ro.bin"));
  EXPECT_FALSE(fs::exists(dir / "ro.bin"));
  EXPECT_FALSE(DeleteFileForce(dir.str() + "\\ro.bin"));
  fs::create_directory(dir / "folder");
  // A folder is not a file: the call fails and the folder stays.
  EXPECT_FALSE(DeleteFileForce((dir / "folder").string()));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(SplitByCommaTest, Table) {
  struct Row {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Empty pieces are dropped wherever they fall, blanks inside a piece are kept, and null or empty
  // text gives no pieces.
  const Row rows[] = {
      {nullptr, {}},
      {"", {}},
      {",", {}},
      {",,,", {}},
      {"a,b,c", {"a", "b", "c"}},
      {"a,,b,", {"a", "b"}},
      {",lead", {"lead"}},
      {" a , b ", {" a ", " b "}},
      {"single", {"single"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(null)");
    // The list starts with stale entries, so each row also checks that the call clears the list
    // first and returns the number of pieces it added.
    std::vector<std::string> list = {"stale", "entries"};
    EXPECT_EQ(SplitByComma(list, row.text), static_cast<int>(row.pieces.size()));
    EXPECT_EQ(list, row.pieces);
  }
}

TEST(WriteBufferToFileTest, ReplacesExistingContent) {
  ScratchDir dir("fu-write");
  const auto file = dir / "target.ini";
  WriteFileBytes(file, "a much longer old content");
  MakeReadOnly(file);
  // The data holds a NUL byte, so the write must use the given length of 8, not stop at the first
  // NUL.
  const std::string data("new\0data", 8);
  // Named with a backslash and a different case. The read-only file is expected to be overwritten,
  // and its read-only state cleared.
  EXPECT_TRUE(WriteBufferToFile((dir.str() + "\\TARGET.ini").c_str(), data.data(), 8));
  EXPECT_EQ(ReadFileBytes(file), data);
  EXPECT_FALSE(IsReadOnly(file));

  // A null buffer with length 0 is accepted and empties the file.
  EXPECT_TRUE(WriteBufferToFile(file.c_str(), nullptr, 0));
  EXPECT_EQ(ReadFileBytes(file), "");
}

TEST(WriteBufferToFileErrorTest, RefusesMissingFilesAndBadArguments) {
  ScratchDir dir("fu-write-err");
  const auto missing = dir / "missing.ini";
  // Writing only replaces an existing file; a missing name fails and no file is created.
  EXPECT_FALSE(WriteBufferToFile(missing.c_str(), "x", 1));
  EXPECT_FALSE(fs::exists(missing));

  const auto file = dir / "kept.ini";
  WriteFileBytes(file, "kept");
  // A null buffer with a nonzero length, a negative length and a null path are each refused, and
  // the existing content stays.
  EXPECT_FALSE(WriteBufferToFile(file.c_str(), nullptr, 4));
  EXPECT_FALSE(WriteBufferToFile(file.c_str(), "x", -1));
  EXPECT_FALSE(WriteBufferToFile(nullptr, "x", 1));
  EXPECT_EQ(ReadFileBytes(file), "kept");
}

// A write that cannot complete (the device is full) is a failure, not a success.
TEST(WriteBufferToFileErrorTest, FullDeviceIsReported) {
  // /dev/full is a device on which every write fails for lack of space; the test is skipped where
  // it does not exist.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(WriteBufferToFile("/dev/full", "data", 4));
}

// True when `line` starts with a stamp "[DD_hh:mm:ss]: " holding a valid day and time.
bool HasStamp(const std::string& line) {
  // 15 is the length of the stamp "[DD_hh:mm:ss]: ".
  if (line.size() < 15) return false;
  const std::string shape = "[00_00:00:00]: ";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // A '0' in the shape must match a digit in the line; every other character must match exactly.
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  // The two-digit fields start at offsets 1, 4, 7 and 10; for "[05_09:07:03]: " they give 5, 9, 7
  // and 3.
  auto field = [&](std::size_t at) { return std::stoi(line.substr(at, 2)); };
  // Only the day has a lower bound, because two digits cannot be negative.
  return field(1) >= 1 && field(1) <= 31 && field(4) <= 23 && field(7) <= 59 && field(10) <= 59;
}

TEST(WriteLaunchLogTest, AppendsStampedLinesAndEchoes) {
  ScratchDir dir("fu-log");
  ScopedCurrentDir cwd(dir.path());
  // Each call is expected to echo its formatted text to stdout with a newline but no stamp.
  testing::internal::CaptureStdout();
  WriteLaunchLog("Start %s", "UpdatePatchFile");
  WriteLaunchLog("FILE=%s,LINE=%d ,%s", "a.cpp", 12, "second");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Start UpdatePatchFile\nFILE=a.cpp,LINE=12 ,second\n");

  const std::string log = ReadFileBytes(dir / "Launch.log");
  const std::string first = "Start UpdatePatchFile\n";
  const std::string second = "FILE=a.cpp,LINE=12 ,second\n";
  // Checking the size first makes a short log stop the test here, before the substr calls run on
  // it.
  ASSERT_EQ(log.size(), 15 + first.size() + 15 + second.size()) << log;
  EXPECT_TRUE(HasStamp(log)) << log;
  EXPECT_EQ(log.substr(15, first.size()), first);
  EXPECT_TRUE(HasStamp(log.substr(15 + first.size()))) << log;
  EXPECT_EQ(log.substr(15 + first.size() + 15), second);
}

// Sets TZ for the test's lifetime (the clock is read as local time).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // A TZ that is unset leaves saved_ empty, and the destructor then unsets TZ again.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string saved_;
};

TEST(WriteLaunchLogTest, LineIsDayAndTimeThenText) {
  ScratchDir dir("fu-log-clock");
  ScopedCurrentDir cwd(dir.path());
  // With UTC in place, the fixed clock converts to the same local day and time on any host.
  ScopedTimeZone utc("UTC");
  platform::SetTestClock(1709629623456);  // 2024-03-05 09:07:03.456 UTC
  testing::internal::CaptureStdout();
  WriteLaunchLog("Start UpdatePatchFile");
  // The capture must be ended even though its text is not checked here.
  testing::internal::GetCapturedStdout();
  // The clock is released right after the call, so later code reads the real time.
  platform::SetTestClock(std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir / "Launch.log"), "[05_09:07:03]: Start UpdatePatchFile\n");
}

TEST(WriteLaunchLogTest, LongTextIsCutAt1023Characters) {
  ScratchDir dir("fu-log-cut");
  ScopedCurrentDir cwd(dir.path());
  std::string text(2000, 'x');
  // Letters cycle from a to z, so a cut at the wrong place changes the last letter seen.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  testing::internal::CaptureStdout();
  WriteLaunchLog("%s", text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text.substr(0, 1023) + "\n");
  const std::string log = ReadFileBytes(dir / "Launch.log");
  // 15 for the stamp, plus 1023 characters, plus the newline, is 1039.
  ASSERT_EQ(log.size(), 15 + 1023 + 1);
  EXPECT_EQ(log.substr(15), text.substr(0, 1023) + "\n");
}

TEST(WriteLaunchLogErrorTest, UnopenableLogLosesTheLineOnly) {
  ScratchDir dir("fu-log-err");
  ScopedCurrentDir cwd(dir.path());
  // A folder named Launch.log cannot be opened as the log file. The echo still appears, and the
  // call leaves the folder as it was.
  fs::create_directory(dir / "Launch.log");  // a folder where the log should be
  testing::internal::CaptureStdout();
  WriteLaunchLog("lost %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "lost 1\n");
  EXPECT_TRUE(fs::is_directory(dir / "Launch.log"));
}

}  // namespace
