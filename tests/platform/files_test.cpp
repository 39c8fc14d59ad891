// Files, folders and paths of the platform layer: Windows semantics on POSIX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

namespace {

// Windows-style spelling of an absolute scratch path: "C:" and backslashes.
std::string Win(const fs::path& path) {
  // Prefixing "C:" and turning every '/' into '\' gives a drive-style spelling of an absolute
  // POSIX path, e.g. "/tmp/x/a.txt" becomes "C:\tmp\x\a.txt", which the layer must map back to the
  // same file.
  std::string text = "C:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Appends chunks until ReadFile fails or reports zero bytes, the end-of-file signal. A failing
// read just ends the loop, so the result may be partial rather than an error.
std::string ReadAll(HANDLE file) {
  std::string data;
  char buffer[7];  // odd size: several reads per file
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  return data;
}

// Returns the whole file through CreateFileA and ReadFile. A failed open yields a marker holding
// the error code, so a mismatch in EXPECT_EQ shows why the open failed.
std::string ReadVia(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<open failed " + std::to_string(GetLastError()) + ">";
  std::string data = ReadAll(file);
  CloseHandle(file);
  return data;
}

// Writes the string through one handle opened with no sharing and the given disposition. It is
// true only when WriteFile succeeds and every byte is written. A failed open returns before any
// other call, so GetLastError still holds the open's error for the caller to check.
bool WriteVia(const std::string& path, const std::string& data, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size();
}

}  // namespace

// ---- Path rules -------------------------------------------------------------------------------

TEST(FilePaths, CaseInsensitiveLookupOfExistingEntries) {
  ScratchDir dir("paths");
  WriteFileBytes(dir / "bin" / "A.dat", "payload");
  ScopedCurrentDir cwd(dir.path());

  // "BIN\a.DAT" exists only as "bin/A.dat" on disk, so each component must be matched without
  // regard to case.
  EXPECT_EQ(ReadVia("BIN\\a.DAT"), "payload");
  // NativePathA gives the on-disk spelling: existing components take their stored case, and
  // backslashes become '/'.
  EXPECT_EQ(NativePathA("BIN\\a.DAT"), "bin/A.dat");
  // A plain file reports exactly FILE_ATTRIBUTE_NORMAL, with no other bits.
  EXPECT_EQ(GetFileAttributesA("Bin\\A.DAT"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(PathFileExistsA("bIN"));

  FILE* stream = win_fopen("bin\\a.dat", "rb");
  ASSERT_NE(stream, nullptr);
  // The zeroed eighth byte terminates the seven bytes read, so EXPECT_STREQ can compare them.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, 7, stream), 7u);
  std::fclose(stream);
  EXPECT_STREQ(text, "payload");

  struct stat st {};
  // win_stat accepts forward slashes and the wrong case as well.
  ASSERT_EQ(win_stat("BIN/A.DAT", &st), 0);
  EXPECT_EQ(st.st_size, 7);
  // errno is cleared first, so the ENOENT check proves that win_stat set it.
  errno = 0;
  EXPECT_EQ(win_stat("bin\\missing", &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

// When the folder of a new entry exists in another case, the entry must go into that folder.
// Creating a second folder with the typed spelling is not allowed.
TEST(FilePaths, NewEntriesGoUnderTheExistingFolderOfAnyCase) {
  ScratchDir dir("paths");
  fs::create_directory(dir / "newdir");
  ScopedCurrentDir cwd(dir.path());

  ASSERT_TRUE(WriteVia("NewDir\\x", "one", CREATE_NEW));
  EXPECT_EQ(ReadFileBytes(dir / "newdir" / "x"), "one");
  ASSERT_TRUE(CreateDirectoryA("NEWDIR\\Sub", nullptr));
  EXPECT_TRUE(fs::is_directory(dir / "newdir" / "Sub"));
  // Existing components "newDIR" and "sub" resolve to "newdir" and "Sub". The new name "Made.txt"
  // keeps the case it was given.
  FILE* stream = win_fopen("newDIR\\sub\\Made.txt", "w");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_TRUE(fs::exists(dir / "newdir" / "Sub" / "Made.txt"));
  // No "NewDir" folder beside "newdir" may have been made by any of the three creations.
  EXPECT_FALSE(fs::exists(dir / "NewDir"));
}

TEST(FilePaths, MixedAndDoubledSeparatorsAndDrivePrefix) {
  ScratchDir dir("paths");
  WriteFileBytes(dir / "a" / "b" / "c.txt", "abc");
  const std::string root = dir.str();
  // All five spellings must reach the same file: plain POSIX, all backslashes, doubled and mixed
  // separators, the drive prefix, and upper case with doubled backslashes.
  const std::vector<std::string> spellings = {
      root + "/a/b/c.txt",
      root + "\\a\\b\\c.txt",
      root + "\\\\a//b\\/c.txt",
      Win(dir / "a" / "b" / "c.txt"),
      "C:" + root + "\\\\A\\\\B\\\\C.TXT",
  };
  for (const auto& path : spellings) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadVia(path), "abc");
    EXPECT_TRUE(PathFileExistsA(path.c_str()));
  }
  ScopedCurrentDir cwd(dir.path());
  // "." and ".." components are resolved: ".\a\\b\..\b\c.txt" reduces to a/b/c.txt.
  EXPECT_EQ(ReadVia(".\\a\\\\b\\..\\b\\c.txt"), "abc");
  // An empty path stays empty and never counts as an existing entry.
  EXPECT_EQ(NativePathA(""), "");
  EXPECT_FALSE(PathFileExistsA(""));
}

TEST(FilePaths, BlanksAndUtf8Names) {
  ScratchDir dir("paths");
  ScopedCurrentDir cwd(dir.path());
  // The names mix blanks and multi-byte UTF-8. The lookup below changes only the ASCII letters of
  // "My Game" and the extension's case.
  const std::string folder = "My Game 游戏";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const std::string file = folder + "\\存档 1.dat";
  ASSERT_TRUE(WriteVia(file, "saved", CREATE_ALWAYS));
  EXPECT_EQ(ReadFileBytes(dir / folder / "存档 1.dat"), "saved");
  EXPECT_EQ(ReadVia("my game 游戏\\存档 1.DAT"), "saved");

  _finddata_t data{};
  // _findfirst must return the stored name byte for byte, matched through the "*.dat" pattern.
  const std::intptr_t find = _findfirst((folder + "\\*.dat").c_str(), &data);
  ASSERT_NE(find, -1);
  EXPECT_STREQ(data.name, "存档 1.dat");
  _findclose(find);
}

// Each case gives the input, the expected buffer afterwards, and whether the call reports a
// removal. A drive or UNC root keeps its backslash ("C:\a" becomes "C:\", "\a" becomes "\"). A
// trailing backslash removes only itself ("a\b\" becomes "a\b"). A bare name empties the buffer.
// '/' is not a separator here, so "a/b" counts as one file name and becomes "". A bare root or an
// empty string is left alone and reports FALSE.
TEST(FilePaths, PathRemoveFileSpecTable) {
  struct Case {
    const char* in;
    const char* out;
    BOOL removed;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a", TRUE},
      {"C:\\a", "C:\\", TRUE},
      {"C:\\", "C:\\", FALSE},
      {"a\\b", "a", TRUE},
      {"a\\b\\", "a\\b", TRUE},
      {"\\a", "\\", TRUE},
      {"\\", "\\", FALSE},
      {"file", "", TRUE},
      {"", "", FALSE},
      {"TempUpdata\\Unzip", "TempUpdata", TRUE},
      {"a/b", "", TRUE},
      {"\\\\server\\share", "\\\\server", TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The zeroed MAX_PATH buffer holds every input with room to spare, so strcpy stays in bounds.
    char buffer[MAX_PATH] = {};
    std::strcpy(buffer, c.in);
    EXPECT_EQ(PathRemoveFileSpecA(buffer), c.removed);
    EXPECT_STREQ(buffer, c.out);
  }
}

TEST(FilePaths, CurrentTempAndModuleFolders) {
  ScratchDir dir("paths");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directory(dir / "Sub");
  // The expected value is read after ScopedCurrentDir has switched into the scratch folder.
  const std::string expected = fs::current_path().string();

  char buffer[MAX_PATH] = {};
  // On success the returned length leaves out the NUL.
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(buffer, expected);
  // Too small: the size needed, NUL included; exactly fitting without room for the NUL too.
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), expected.size() + 1);
  // A buffer exactly as long as the path has no room for the NUL, so the call again returns the
  // size needed, length + 1.
  EXPECT_EQ(GetCurrentDirectoryA(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);

  // "SUB" resolves to the existing "Sub", as the next check confirms.
  EXPECT_TRUE(SetCurrentDirectoryA("SUB"));
  EXPECT_EQ(fs::current_path(), fs::path(expected) / "Sub");
  EXPECT_FALSE(SetCurrentDirectoryA("nowhere"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // With TMPDIR set, its value comes back with a '/' appended. The returned count includes that
  // slash, hence size + 1.
  setenv("TMPDIR", dir.str().c_str(), 1);
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), dir.str().size() + 1);
  EXPECT_EQ(std::string(buffer), dir.str() + "/");
  unsetenv("TMPDIR");
  // Without TMPDIR: the user's own folder in /tmp, never /tmp itself.
  const std::string own = "/tmp/tessel-" + std::to_string(::geteuid()) + "/";
  // This count equals own.size(), which already includes the trailing '/', so it again excludes
  // only the NUL.
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), own.size());
  EXPECT_EQ(std::string(buffer), own);
  // A 3-byte buffer is too small, so the result is the size needed, NUL included.
  EXPECT_EQ(GetTempPathA(3, buffer), own.size() + 1);

  // Passing nullptr as the module asks for the running executable, compared against the canonical
  // /proc/self/exe.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(fs::path(buffer), fs::canonical("/proc/self/exe"));
  // With a 4-byte buffer, the call returns the buffer size and sets ERROR_INSUFFICIENT_BUFFER. It
  // leaves a truncated path of 3 characters plus the NUL.
  char small[4] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::strlen(small), 3u);
}

// ---- File handles -----------------------------------------------------------------------------

TEST(FileHandles, CreationDispositions) {
  ScratchDir dir("handles");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "old.txt", "old content");
  fs::create_directory(dir / "folder");

  // Besides whether the open succeeds, each case names the exact GetLastError value. This holds
  // for successes too: ERROR_ALREADY_EXISTS when OPEN_ALWAYS finds the file, ERROR_SUCCESS when a
  // file is made.
  struct Case {
    const char* path;
    DWORD access;
    DWORD disposition;
    bool opens;
    DWORD error;
  } cases[] = {
      {"old.txt", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS},
      {"new1.txt", GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS},
      {"missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"nodir\\missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
      {"nodir\\new.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
      {"old.txt", GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"new2.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS},
      {"missing.txt", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"folder", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
      {"", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " disposition " + std::to_string(c.disposition));
    HANDLE file = CreateFileA(c.path, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    // Checking GetLastError after successful opens requires CreateFileA to set it on success as
    // well.
    EXPECT_EQ(GetLastError(), c.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
  }
  // Only OPEN_ALWAYS with GENERIC_READ touched old.txt in the table, so its content must be
  // unchanged.
  EXPECT_EQ(ReadFileBytes(dir / "old.txt"), "old content");

  // CREATE_ALWAYS over an existing file empties it and says it existed; TRUNCATE_EXISTING too.
  ASSERT_TRUE(WriteVia("old.txt", "new", CREATE_ALWAYS));
  EXPECT_EQ(ReadFileBytes(dir / "old.txt"), "new");
  // The handle is not checked; the point is the error code CREATE_ALWAYS leaves when the file
  // already existed.
  HANDLE again = CreateFileA("old.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  // TRUNCATE_EXISTING reaches old.txt through "OLD.TXT" and empties it. The empty string writes
  // nothing more.
  ASSERT_TRUE(WriteVia("OLD.TXT", "", TRUNCATE_EXISTING));
  EXPECT_EQ(ReadFileBytes(dir / "old.txt"), "");
}

TEST(FileHandles, ReadWriteSeekAndSize) {
  ScratchDir dir("handles");
  const std::string path = (dir / "data.bin").string();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
  EXPECT_EQ(count, 10u);

  // Tracing the pointer: FILE_BEGIN 2 gives 2, FILE_CURRENT +3 gives 5, and FILE_END -4 on the
  // 10-byte file gives 6.
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  // Reading from offset 6 returns the last four bytes, so count is 4.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "6789");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);  // end of file is success with nothing read

  // Ten bytes minus 11 would land before the start. The call returns INVALID_SET_FILE_POINTER with
  // ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  // Past 4 GiB through the high part (a sparse file): the size splits into low and high.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  // One byte written at (1 << 32) + 5 makes the size (1 << 32) + 6. GetFileSize splits this into
  // low 6 and high 1.
  ASSERT_TRUE(WriteFile(file, "x", 1, &count, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 6u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, (LONGLONG{1} << 32) + 6);
  // Offset 0 from FILE_END reaches (1 << 32) + 6. The high part comes back through the pointer
  // even though it went in as 0.
  high = 0;
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_END), 6u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));

  // A closed or foreign handle is refused.
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FileHandles, AccessIsEnforcedPerHandle) {
  ScratchDir dir("handles");
  WriteFileBytes(dir / "f.txt", "abc");
  const std::string path = (dir / "f.txt").string();
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Starting count at 7 proves that a refused WriteFile resets the count to 0.
  DWORD count = 7;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(count, 0u);
  CloseHandle(reader);

  // Two appenders that seek to the end before each write never overwrite each other.
  HANDLE one = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE two = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(one, INVALID_HANDLE_VALUE);
  ASSERT_NE(two, INVALID_HANDLE_VALUE);
  // Each writer seeks to the end right before writing. So one writes at offset 3, two at 4, and
  // one again at 5, giving "abc+++".
  for (HANDLE h : {one, two, one}) {
    SetFilePointer(h, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteFile(h, "+", 1, &count, nullptr));
  }
  CloseHandle(one);
  CloseHandle(two);
  EXPECT_EQ(ReadFileBytes(dir / "f.txt"), "abc+++");
}

// ---- Read-only entries (also when the tests run as root) -------------------------------------

TEST(ReadOnly, BlocksDeleteCopyOverWriteAndMoveOver) {
  ScratchDir dir("readonly");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "locked.txt", "keep");
  WriteFileBytes(dir / "source.txt", "new");
  // The attribute is set through an upper-case spelling of the existing lower-case file.
  ASSERT_TRUE(SetFileAttributesA("LOCKED.TXT", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("locked.txt"), FILE_ATTRIBUTE_READONLY);

  // POSIX write checks do not stop root. So these refusals hold as root only if the layer checks
  // the read-only attribute itself.
  EXPECT_FALSE(DeleteFileA("locked.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CopyFileA("source.txt", "locked.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileExA("source.txt", "locked.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteVia("locked.txt", "x", OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // CREATE_ALWAYS would empty the file, so it is refused as well. Only the result is checked here,
  // not the error code.
  EXPECT_FALSE(WriteVia("locked.txt", "x", CREATE_ALWAYS));
  errno = 0;
  // The stdio path refuses too, and reports EACCES through errno.
  EXPECT_EQ(win_fopen("locked.txt", "wb+"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadFileBytes(dir / "locked.txt"), "keep");
  EXPECT_EQ(ReadVia("locked.txt"), "keep");  // reading is fine

  // FILE_ATTRIBUTE_NORMAL clears the attribute; then everything works.
  ASSERT_TRUE(SetFileAttributesA("locked.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("locked.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(CopyFileA("source.txt", "locked.txt", FALSE));
  EXPECT_EQ(ReadFileBytes(dir / "locked.txt"), "new");
  EXPECT_TRUE(DeleteFileA("locked.txt"));
  EXPECT_FALSE(fs::exists(dir / "locked.txt"));
}

TEST(ReadOnly, CopyCarriesTheAttributeAndNewFilesCanBeCreatedReadOnly) {
  ScratchDir dir("readonly");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "ro.txt", "data");
  // ARCHIVE is requested with READONLY, but the copy later reports READONLY alone, so only the
  // read-only bit is kept.
  ASSERT_TRUE(SetFileAttributesA("ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  // Fail-if-exists is TRUE, which is fine because copy.txt does not exist yet.
  ASSERT_TRUE(CopyFileA("ro.txt", "copy.txt", TRUE));
  EXPECT_EQ(GetFileAttributesA("copy.txt"), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadFileBytes(dir / "copy.txt"), "data");

  HANDLE file = CreateFileA("made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &count, nullptr));  // the creating handle may write
  CloseHandle(file);
  // The attribute asked for at creation is still there after the handle that wrote the file is
  // closed.
  EXPECT_EQ(GetFileAttributesA("made.txt"), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadFileBytes(dir / "made.txt"), "abc");
}

// ---- Whole-entry operations -------------------------------------------------------------------

TEST(FileOperations, CopyAndMoveRules) {
  ScratchDir dir("ops");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "a.txt", "AAA");
  WriteFileBytes(dir / "b.txt", "BBB");
  fs::create_directory(dir / "folder");

  // With fail-if-exists set, CopyFileA reports ERROR_FILE_EXISTS. MoveFileExA below uses
  // ERROR_ALREADY_EXISTS for the same situation.
  EXPECT_FALSE(CopyFileA("a.txt", "b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CopyFileA("missing.txt", "c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA("a.txt", "nodir\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder as the target is refused with ERROR_ACCESS_DENIED, not replaced.
  EXPECT_FALSE(CopyFileA("a.txt", "folder", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Both names resolve to the existing lower-case files. The content lands in b.txt, not in a new
  // "B.TXT".
  EXPECT_TRUE(CopyFileA("A.TXT", "B.TXT", FALSE));
  EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "AAA");
  EXPECT_TRUE(CopyFileA("a.txt", "a.txt", FALSE));  // onto itself: content kept
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "AAA");

  WriteFileBytes(dir / "fresh.tmp", "FRESH");
  // Without MOVEFILE_REPLACE_EXISTING, an existing target blocks the move.
  EXPECT_FALSE(MoveFileExA("fresh.tmp", "b.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // "B.txt" resolves to b.txt, which is replaced and takes the moved content.
  EXPECT_TRUE(MoveFileExA("fresh.tmp", "B.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "FRESH");
  EXPECT_FALSE(fs::exists(dir / "fresh.tmp"));
  EXPECT_FALSE(MoveFileExA("gone.tmp", "x.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A change of letter case only renames.
  EXPECT_TRUE(MoveFileExA("b.txt", "B.TXT", 0));
  EXPECT_TRUE(fs::exists(dir / "B.TXT"));
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
  // The remaining entries must be exactly a.txt, B.TXT and folder. Any leftover from a copy or
  // move would push the count above 3.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), 3u) << "no temporary files left behind";
}

TEST(FileOperations, DeleteFileRules) {
  ScratchDir dir("ops");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directory(dir / "folder");
  WriteFileBytes(dir / "f.txt", "x");
  // A folder passed to DeleteFileA is refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(DeleteFileA("folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA("missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The error depends on where the path breaks: a missing last name gives FILE_NOT_FOUND, a
  // missing folder before it gives PATH_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA("nodir\\missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(DeleteFileA("F.TXT"));
  EXPECT_FALSE(fs::exists(dir / "f.txt"));
  // A folder is not a file for stdio either.
  errno = 0;
  EXPECT_EQ(win_fopen("folder", "rb"), nullptr);
  EXPECT_EQ(errno, EACCES);
}

TEST(FileOperations, FolderCreationAndRemoval) {
  ScratchDir dir("ops");
  ScopedCurrentDir cwd(dir.path());
  // A trailing backslash is accepted, and the folder is created as "Work".
  EXPECT_TRUE(CreateDirectoryA("Work\\", nullptr));
  EXPECT_EQ(GetFileAttributesA("work"), FILE_ATTRIBUTE_DIRECTORY);
  // The folder already exists as "Work", so "WORK" is refused with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryA("WORK", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  WriteFileBytes(dir / "file", "x");
  // An existing file of the same name also gives ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryA("file", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last component is created: a missing parent fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryA("a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A parent that is a file counts as a missing path.
  EXPECT_FALSE(CreateDirectoryA("file\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // An empty name fails; the error code is not checked.
  EXPECT_FALSE(CreateDirectoryA("", nullptr));

  WriteFileBytes(dir / "Work" / "inner.txt", "x");
  // The folder holds inner.txt, so removal fails with ERROR_DIR_NOT_EMPTY.
  EXPECT_FALSE(RemoveDirectoryA("work"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // A missing folder reports ERROR_FILE_NOT_FOUND here, not ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(RemoveDirectoryA("missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A file passed to RemoveDirectoryA gives ERROR_DIRECTORY.
  EXPECT_FALSE(RemoveDirectoryA("file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  fs::remove(dir / "Work" / "inner.txt");
  EXPECT_TRUE(RemoveDirectoryA("work\\"));
  EXPECT_FALSE(fs::exists(dir / "Work"));
  // For a missing entry, GetFileAttributesA returns INVALID_FILE_ATTRIBUTES and sets
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesA("work"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileOperations, RemovingALinkToAFolderRemovesTheLinkAlone) {
  ScratchDir dir("ops");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "target" / "kept.txt", "kept");
  WriteFileBytes(dir / "file.txt", "x");
  fs::create_directory_symlink(dir / "target", dir / "Link");
  fs::create_symlink(dir / "file.txt", dir / "filelink");
  // "link\" matches "Link" only without regard to case. The trailing separator must not turn the
  // call into removing the target folder.
  EXPECT_TRUE(RemoveDirectoryA("link\\"));
  // symlink_status looks at the link itself, so this proves the link is gone. It is not just
  // dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Link")));
  EXPECT_EQ(ReadFileBytes(dir / "target" / "kept.txt"), "kept");
  // A link to a file is no folder, as before.
  EXPECT_FALSE(RemoveDirectoryA("filelink"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(fs::is_symlink(dir / "filelink"));
}

// ---- Folder listing ---------------------------------------------------------------------------

TEST(FolderListing, PatternsOrderAndAttributes) {
  ScratchDir dir("find");
  WriteFileBytes(dir / "Data" / "b.txt", "12345");
  WriteFileBytes(dir / "Data" / "A.TXT", "1");
  WriteFileBytes(dir / "Data" / "readme", "");
  WriteFileBytes(dir / "Data" / "ab.bin", "");
  fs::create_directory(dir / "Data" / "sub");
  // Taking away all write bits from readme is what must surface as _A_RDONLY in the listing.
  fs::permissions(dir / "Data" / "readme", fs::perms::owner_read | fs::perms::group_read);
  ScopedCurrentDir cwd(dir.path());

  // Collects the names of one search until _findnext stops. It returns an empty list when
  // _findfirst fails. Every finished search must leave errno at ENOENT and close with 0.
  auto list = [](const std::string& pattern) {
    std::vector<std::string> names;
    _finddata_t data{};
    const std::intptr_t handle = _findfirst(pattern.c_str(), &data);
    if (handle == -1) return names;
    do names.push_back(data.name);
    while (_findnext(handle, &data) == 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_findclose(handle), 0);
    return names;
  };
  using Names = std::vector<std::string>;
  // The comparison is ordered, so the listing must start with "." and ".." and then give the names
  // in exactly this sequence.
  const Names all = {".", "..", "A.TXT", "ab.bin", "b.txt", "readme", "sub"};
  // "*.*" matches names without a dot as well, such as readme and sub.
  EXPECT_EQ(list("data\\*.*"), all);
  EXPECT_EQ(list("DATA\\*"), all);
  // A drive-prefixed absolute pattern with the folder in the wrong case lists the same entries.
  EXPECT_EQ(list(Win(dir / "data" / "*.*")), all);
  // Case does not matter in the pattern: "*.TXT" matches A.TXT and b.txt but not ab.bin. The
  // doubled backslash is accepted.
  EXPECT_EQ(list("data\\\\*.TXT"), (Names{"A.TXT", "b.txt"}));
  // '?' stands for exactly one character, so the three-character stem of "ab.bin" is excluded.
  EXPECT_EQ(list("data/?.txt"), (Names{"A.TXT", "b.txt"}));
  EXPECT_EQ(list("data\\a*"), (Names{"A.TXT", "ab.bin"}));
  EXPECT_EQ(list("data\\README"), (Names{"readme"}));

  _finddata_t data{};
  errno = 0;
  // A pattern with no match and a pattern in a missing folder both fail with -1 and ENOENT.
  EXPECT_EQ(_findfirst("data\\*.xyz", &data), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_findfirst("missing\\*", &data), -1);
  EXPECT_EQ(errno, ENOENT);
  // A handle that _findfirst never returned is refused with -1.
  EXPECT_EQ(_findclose(12345678), -1);

  const std::intptr_t handle = _findfirst("data\\*", &data);
  ASSERT_NE(handle, -1);
  do {
    const std::string name = data.name;
    SCOPED_TRACE(name);
    // ".", ".." and the real subfolder carry _A_SUBDIR, and no file does.
    if (name == "." || name == ".." || name == "sub") {
      EXPECT_TRUE(data.attrib & _A_SUBDIR);
    } else {
      EXPECT_FALSE(data.attrib & _A_SUBDIR);
    }
    EXPECT_EQ((data.attrib & _A_RDONLY) != 0, name == "readme");
    if (name == "b.txt") {
      EXPECT_EQ(data.size, 5u);
      EXPECT_GT(data.time_write, 0);
    }
  } while (_findnext(handle, &data) == 0);
  _findclose(handle);
}

// ---- Injected faults --------------------------------------------------------------------------

namespace {

// A call counter shared by the hooks below. Each test sets it to 0 before installing a hook that
// depends on it.
int g_calls = 0;

// The disk has room for four more bytes.
ssize_t DiskFullAfterFour(int fd, const void* buffer, size_t count) {
  // The first call writes at most 4 bytes, and every later call fails with ENOSPC. A 10-byte write
  // therefore stores 4 bytes, then hits the full disk.
  if (g_calls++ == 0) return platform::RealSystemCalls().write(fd, buffer, count < 4 ? count : 4);
  errno = ENOSPC;
  return -1;
}
// Caps every write at 3 bytes, so 8 bytes take calls of 3, 3 and 2. The caller must loop on short
// writes.
ssize_t ThreeBytesAtATime(int fd, const void* buffer, size_t count) {
  return platform::RealSystemCalls().write(fd, buffer, count < 3 ? count : 3);
}
// The first call fails with EINTR and later calls write for real. A count of 2 afterwards shows
// exactly one retry.
ssize_t InterruptedOnce(int fd, const void* buffer, size_t count) {
  if (g_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return platform::RealSystemCalls().write(fd, buffer, count);
}
// The read counterpart: the first read fails with EINTR and later reads go to the real call.
ssize_t ReadInterruptedOnce(int fd, void* buffer, size_t count) {
  if (g_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return platform::RealSystemCalls().read(fd, buffer, count);
}
// Each of these three hooks fails every time with one fixed errno, used to check how that errno is
// mapped.
int DeniedUnlink(const char*) {
  errno = EACCES;
  return -1;
}
int FullMkdir(const char*, mode_t) {
  errno = ENOSPC;
  return -1;
}
int CrossDeviceRename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

// After a failed copy of "src.bin" over "dst.bin": the target as it was, no file beside it.
void ExpectOldTargetAlone(const ScratchDir& dir) {
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "old target");
  // Two entries mean only src.bin and dst.bin are present. A temporary left by the failed copy
  // would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace

TEST(InjectedFaults, WriteFileReportsDiskFullAndContinuesShortWrites) {
  ScratchDir dir("faults");
  const std::string path = (dir / "out.bin").string();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  {
    g_calls = 0;
    platform::ScopedSystemCall guard(&platform::SystemCalls::write, &DiskFullAfterFour);
    // Of the 10 bytes, 4 fit before ENOSPC. WriteFile fails with ERROR_DISK_FULL but still reports
    // the 4 bytes written.
    EXPECT_FALSE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 4u);
  }
  {
    platform::ScopedSystemCall guard(&platform::SystemCalls::write, &ThreeBytesAtATime);
    // The 8 bytes arrive in 3-byte pieces. Success with all 8 written means WriteFile kept calling
    // until everything was stored.
    EXPECT_TRUE(WriteFile(file, "abcdefgh", 8, &written, nullptr));
    EXPECT_EQ(written, 8u);
  }
  {
    g_calls = 0;
    platform::ScopedSystemCall guard(&platform::SystemCalls::write, &InterruptedOnce);
    EXPECT_TRUE(WriteFile(file, "!", 1, &written, nullptr));
    EXPECT_EQ(g_calls, 2);
  }
  CloseHandle(file);
  // The file holds the 4 bytes kept at the full disk, then the 8 and 1 written later.
  EXPECT_EQ(ReadFileBytes(path), "0123abcdefgh!");

  g_calls = 0;
  // This guard lasts to the end of the test. ReadAll stops on a failed read, so getting the full
  // content back proves the interrupted read was retried.
  platform::ScopedSystemCall guard(&platform::SystemCalls::read, &ReadInterruptedOnce);
  EXPECT_EQ(ReadVia(path), "0123abcdefgh!");
}

TEST(InjectedFaults, FailedCopyKeepsTheOldTargetAndLeavesNoTemporary) {
  ScratchDir dir("faults");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "src.bin", std::string(100, 's'));
  WriteFileBytes(dir / "dst.bin", "old target");
  {
    g_calls = 0;
    platform::ScopedSystemCall guard(&platform::SystemCalls::write, &DiskFullAfterFour);
    // The 100-byte source cannot fit, since only 4 bytes are stored. The copy must fail with
    // ERROR_DISK_FULL.
    EXPECT_FALSE(CopyFileA("src.bin", "dst.bin", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  ExpectOldTargetAlone(dir);
}

TEST(InjectedFaults, UnlinkMkdirAndRenameErrorsAreMapped) {
  ScratchDir dir("faults");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "f.txt", "x");
  {
    // The three errnos map one to one: EACCES to ERROR_ACCESS_DENIED, ENOSPC to ERROR_DISK_FULL,
    // EXDEV to ERROR_NOT_SAME_DEVICE.
    platform::ScopedSystemCall guard(&platform::SystemCalls::unlink, &DeniedUnlink);
    EXPECT_FALSE(DeleteFileA("f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  {
    platform::ScopedSystemCall guard(&platform::SystemCalls::mkdir, &FullMkdir);
    EXPECT_FALSE(CreateDirectoryA("d", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  {
    platform::ScopedSystemCall guard(&platform::SystemCalls::rename, &CrossDeviceRename);
    EXPECT_FALSE(MoveFileExA("f.txt", "g.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  }
  // Neither the refused delete nor the refused rename may have removed f.txt.
  EXPECT_TRUE(fs::exists(dir / "f.txt"));
}

namespace {

// A file system that cannot hold modes or times refuses with one of these (FAT, exFAT: EPERM).
int g_refusal = 0;
// Both hooks fail with whatever errno the test stored in g_refusal before installing them.
int RefusedFchmod(int, mode_t) {
  errno = g_refusal;
  return -1;
}
int RefusedFutimens(int, const struct timespec*) {
  errno = g_refusal;
  return -1;
}
// The descriptor is really closed, so nothing stays open, but the call still reports EIO.
int FailingClose(int fd) {
  platform::RealSystemCalls().close(fd);
  errno = EIO;
  return -1;
}
// FAT's rule for write permission: all readers (under the mount's mask, none here) or nobody.
int FatChmod(const char* path, mode_t mode) {
  // A mode passes only when its write bits are none or mirror its read bits. For example, 0444 and
  // 0666 pass, while 0644 (write 0200, mirrored read 0222) fails with EPERM.
  const mode_t write = mode & 0222;
  if (write != 0 && write != ((mode & 0444) >> 1)) {
    errno = EPERM;
    return -1;
  }
  return platform::RealSystemCalls().chmod(path, mode);
}
// Fails every change with EIO, a real error rather than a refusal.
int BrokenChmod(const char*, mode_t) {
  errno = EIO;
  return -1;
}

}  // namespace

TEST(InjectedFaults, CopySucceedsWhereModesAndTimesCannotBeHeld) {
  ScratchDir dir("faults");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "src.bin", "payload");
  // Each errno in this list must be treated as a refusal by the file system. The copy still
  // succeeds with the data intact.
  for (const int refusal : {EPERM, ENOTSUP, EOPNOTSUPP, EINVAL}) {
    g_refusal = refusal;
    // Removing the target first makes every round copy into a fresh file.
    fs::remove(dir / "dst.bin");
    {
      platform::ScopedSystemCall mode(&platform::SystemCalls::fchmod, &RefusedFchmod);
      platform::ScopedSystemCall time(&platform::SystemCalls::futimens, &RefusedFutimens);
      EXPECT_TRUE(CopyFileA("src.bin", "dst.bin", FALSE)) << refusal;
    }
    EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "payload") << refusal;
    // Only src.bin and dst.bin may exist after each round.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
}

TEST(InjectedFaults, CopyFailsOnRealErrorsOfModeAndClose) {
  ScratchDir dir("faults");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "src.bin", "payload");
  WriteFileBytes(dir / "dst.bin", "old target");
  {
    // EIO from fchmod is not one of the tolerated refusals, so the copy must fail.
    g_refusal = EIO;
    platform::ScopedSystemCall mode(&platform::SystemCalls::fchmod, &RefusedFchmod);
    EXPECT_FALSE(CopyFileA("src.bin", "dst.bin", FALSE));
  }
  {
    // Some file systems report a full disk or a lost write only when the file is closed.
    platform::ScopedSystemCall close(&platform::SystemCalls::close, &FailingClose);
    // An error reported only by close must also fail the copy, even though all the data was
    // written.
    EXPECT_FALSE(CopyFileA("src.bin", "dst.bin", FALSE));
  }
  ExpectOldTargetAlone(dir);
}

TEST(InjectedFaults, ReadOnlyIsClearedOnFileSystemsThatHoldWriteForAllOrNone) {
  ScratchDir dir("faults");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "ro.txt", "x");
  fs::permissions(dir / "ro.txt", static_cast<fs::perms>(0444));
  {
    // Clearing read-only from 0444 succeeds under FatChmod only if the layer settles on a mode
    // whose write bits mirror its read bits, such as 0666.
    platform::ScopedSystemCall chmod(&platform::SystemCalls::chmod, &FatChmod);
    EXPECT_TRUE(SetFileAttributesA("ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA("ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(SetFileAttributesA("ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA("ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  platform::ScopedSystemCall chmod(&platform::SystemCalls::chmod, &BrokenChmod);
  // A real chmod error fails the call, and the file stays read-only.
  EXPECT_FALSE(SetFileAttributesA("ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

namespace {

// A source that reads as 2 GiB + 10 bytes without touching the disk, and a target that counts.
constexpr std::uint64_t kHugeSize = (std::uint64_t{1} << 31) + 10;
// Bytes the fake source has handed out so far.
std::uint64_t g_served = 0;
// Bytes the counting target has accepted so far.
std::uint64_t g_stored = 0;
// Descriptor of the latest read-only open, taken to be the copy's source.
int g_hugeFd = -1;

// Opens for real and remembers a read-only descriptor, so that only reads from it are faked.
int OpenHuge(const char* path, int flags, mode_t mode) {
  const int fd = platform::RealSystemCalls().open(path, flags, mode);
  if ((flags & O_ACCMODE) == O_RDONLY) g_hugeFd = fd;
  return fd;
}
// For the source, it hands out min(left, count) bytes without filling the buffer. When left
// reaches 0 it returns 0, which marks end of file.
ssize_t ReadHuge(int fd, void* buffer, size_t count) {
  if (fd != g_hugeFd) return platform::RealSystemCalls().read(fd, buffer, count);
  const std::uint64_t left = kHugeSize - g_served;
  const size_t n = static_cast<size_t>(left < count ? left : count);
  g_served += n;
  return static_cast<ssize_t>(n);
}
// Accepts every byte without storing anything, so nothing of the huge size reaches the disk.
ssize_t CountWrite(int, const void*, size_t count) {
  g_stored += count;
  return static_cast<ssize_t>(count);
}

}  // namespace

// The source is 2^31 + 10 bytes, which is 11 more than the largest signed 32-bit value. Sizes and
// counts in the copy must not wrap.
TEST(InjectedFaults, CopyHandlesFilesOfTwoGibibytesAndMore) {
  ScratchDir dir("faults");
  WriteFileBytes(dir / "big.bin", "");
  platform::ScopedSystemCall open(&platform::SystemCalls::open, &OpenHuge);
  platform::ScopedSystemCall read(&platform::SystemCalls::read, &ReadHuge);
  platform::ScopedSystemCall write(&platform::SystemCalls::write, &CountWrite);
  // big.bin is empty on disk, and its size reaches the copy only through the faked reads.
  EXPECT_TRUE(CopyFileA((dir / "big.bin").c_str(), (dir / "copy.bin").c_str(), TRUE));
  // Every faked byte must have been read out, and each one passed on to the target.
  EXPECT_EQ(g_served, kHugeSize);
  EXPECT_EQ(g_stored, kHugeSize);
}
