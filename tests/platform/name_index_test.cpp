// Case-insensitive path lookups of the platform layer: the same entry as a full read of the
// folder would give, also while the layer itself or anything else changes the folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

namespace {

void Touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

bool CreateVia(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lookup rule read off the folder itself: the exact name when it exists, else the smallest
// name equal without regard to ASCII case, else the name as given.
std::string ByFullRead(const fs::path& folder, const std::string& name) {
  struct stat st {};
  if (::lstat((folder / name).c_str(), &st) == 0) return name;
  std::string best;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == ".." || candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = Lower(candidate[i]) == Lower(name[i]);
    }
    if (same && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(dir);
  return best.empty() ? name : best;
}

}  // namespace

TEST(CaseInsensitiveLookup, ResolvesAsAFullReadOfTheFolderDoes) {
  ScratchDir dir("lookup");
  for (const char* name : {"A.dat", "mixed", "MIXED", "Mixed", "B.txt", "b.TXT",
                           "\xc3\xa9t\xc3\xa9.txt", "sub/Inner.BIN"}) {
    WriteFileBytes(dir / name, "x");
  }
  ScopedCurrentDir cwd(dir.path());
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"A.dat", "A.dat"},  // exact
      {"a.DAT", "A.dat"},  // differing case
      {"mixed", "mixed"},  // an exact spelling wins over its case variants
      {"mIXED", "MIXED"},  // several variants: the smallest in byte order
      {"b.txt", "B.txt"},  //
      {"\xc3\xa9T\xc3\xa9.TXT", "\xc3\xa9t\xc3\xa9.txt"},  // ASCII letters fold around UTF-8
      {"\xc3\x89t\xc3\x89.txt", "\xc3\x89t\xc3\x89.txt"},  // non-ASCII bytes compare exactly
      {"missing.dat", "missing.dat"},                      // kept as given: about to be created
      {"SUB\\inner.bin", "sub/Inner.BIN"},                 // every component
      {"Sub\\..\\a.dat", "sub/../A.dat"},                  //
      {"a.dat\\x", "A.dat/x"},                             // below a file: nothing to look up
      {"NEW\\a.dat", "NEW/a.dat"},                         // below a missing folder: kept as given
  };
  // Twice: once reading each folder, once from what the first round kept.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.given);
      EXPECT_EQ(NativePathA(c.given), c.expected);
    }
  }
}

TEST(CaseInsensitiveLookup, FollowsChangesMadeBehindTheLayersBack) {
  ScratchDir dir("lookup");
  fs::create_directory(dir / "d");
  ScopedCurrentDir cwd(dir.path());
  EXPECT_EQ(NativePathA("D\\late.TXT"), "d/late.TXT");  // the folder is now known

  Touch(dir / "d" / "Late.txt");
  EXPECT_EQ(NativePathA("D\\late.TXT"), "d/Late.txt");
  ASSERT_EQ(::rename((dir / "d" / "Late.txt").c_str(), (dir / "d" / "Later.txt").c_str()), 0);
  EXPECT_EQ(NativePathA("D\\late.TXT"), "d/late.TXT");
  EXPECT_EQ(NativePathA("D\\LATER.txt"), "d/Later.txt");
  // A smaller variant appears, then goes again: the precedence follows at once.
  Touch(dir / "d" / "LATER.TXT");
  EXPECT_EQ(NativePathA("D\\later.txt"), "d/LATER.TXT");
  ASSERT_EQ(::unlink((dir / "d" / "LATER.TXT").c_str()), 0);
  EXPECT_EQ(NativePathA("D\\later.txt"), "d/Later.txt");
  ASSERT_EQ(::unlink((dir / "d" / "Later.txt").c_str()), 0);
  EXPECT_EQ(NativePathA("D\\later.txt"), "d/later.txt");

  // Two names swapped in one step: both still there.
  Touch(dir / "d" / "One");
  ASSERT_EQ(::mkdir((dir / "d" / "Two").c_str(), 0755), 0);
  EXPECT_EQ(NativePathA("d\\ONE"), "d/One");
  ASSERT_EQ(::renameat2(AT_FDCWD, "d/One", AT_FDCWD, "d/Two", RENAME_EXCHANGE), 0);
  EXPECT_EQ(NativePathA("d\\ONE"), "d/One");
  EXPECT_EQ(NativePathA("d\\two"), "d/Two");

  // Changes within one timestamp tick of each other, none missed.
  for (int i = 0; i < 50; ++i) {
    const std::string name = "Quick" + std::to_string(i);
    Touch(dir / "d" / name);
    EXPECT_EQ(NativePathA(("d\\quick" + std::to_string(i)).c_str()), "d/" + name);
    ASSERT_EQ(::unlink((dir / "d" / name).c_str()), 0);
    EXPECT_EQ(NativePathA(("d\\QUICK" + std::to_string(i)).c_str()), "d/QUICK" + std::to_string(i));
  }
}

TEST(CaseInsensitiveLookup, FolderReplacedUnderTheSamePath) {
  ScratchDir dir("lookup");
  WriteFileBytes(dir / "game" / "Old.dat", "old");
  ScopedCurrentDir cwd(dir.path());
  EXPECT_EQ(NativePathA("game\\old.dat"), "game/Old.dat");
  fs::rename(dir / "game", dir / "game.bak");
  WriteFileBytes(dir / "game" / "New.dat", "new");
  EXPECT_EQ(NativePathA("game\\old.dat"), "game/old.dat");
  EXPECT_EQ(NativePathA("game\\new.dat"), "game/New.dat");
  EXPECT_EQ(NativePathA("GAME.BAK\\OLD.DAT"), "game.bak/Old.dat");
  fs::remove_all(dir / "game");
  fs::create_directory(dir / "game");
  EXPECT_EQ(NativePathA("game\\new.dat"), "game/new.dat");
}

TEST(CaseInsensitiveLookup, LayerChangesInABigFolderAreFoundAtOnce) {
  ScratchDir dir("lookup");
  fs::create_directory(dir / "big");
  for (int i = 0; i < 5000; ++i) Touch(dir / "big" / ("Entry" + std::to_string(i) + ".Dat"));
  ScopedCurrentDir cwd(dir.path());
  EXPECT_EQ(NativePathA("BIG\\entry4999.dat"), "big/Entry4999.Dat");

  ASSERT_TRUE(CreateVia("big\\NewFile.Dat"));
  EXPECT_EQ(NativePathA("big\\newfile.DAT"), "big/NewFile.Dat");
  ASSERT_TRUE(MoveFileExA("BIG\\NEWFILE.dat", "big\\Renamed.Dat", 0));
  EXPECT_EQ(NativePathA("big\\newfile.DAT"), "big/newfile.DAT");
  EXPECT_EQ(NativePathA("big\\renamed.dat"), "big/Renamed.Dat");
  ASSERT_TRUE(DeleteFileA("big\\RENAMED.DAT"));
  EXPECT_EQ(NativePathA("big\\renamed.dat"), "big/renamed.dat");
  ASSERT_TRUE(CreateDirectoryA("big\\Folder", nullptr));
  EXPECT_EQ(NativePathA("big\\FOLDER\\x"), "big/Folder/x");
  ASSERT_TRUE(RemoveDirectoryA("big\\folder"));
  EXPECT_EQ(NativePathA("big\\FOLDER\\x"), "big/FOLDER/x");
  EXPECT_FALSE(CreateVia("big\\ENTRY17.DAT"));  // found, so not created again
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// Layer calls and plain system calls in a random order, each followed by lookups of every
// spelling in play, compared with a full read of the folder.
TEST(CaseInsensitiveLookup, RandomChangesAgreeWithAFullRead) {
  ScratchDir dir("lookup");
  fs::create_directory(dir / "f");
  ScopedCurrentDir cwd(dir.path());
  const std::vector<std::string> names = {"ab", "AB", "Ab",        "aB",
                                          "cd", "CD", "e\xc3\xa9", "E\xc3\xa9"};
  std::mt19937 random(16);
  auto pick = [&] { return names[random() % names.size()]; };
  for (int step = 0; step < 400; ++step) {
    const std::string a = pick();
    const std::string b = pick();
    const fs::path pa = dir / "f" / a;
    switch (random() % 6) {
      case 0:
        CreateVia("f\\" + a);
        break;
      case 1:
        ::close(::open(pa.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        break;
      case 2:
        DeleteFileA(("f\\" + a).c_str());
        break;
      case 3:
        ::unlink(pa.c_str());
        break;
      case 4:
        MoveFileExA(("f\\" + a).c_str(), ("f\\" + b).c_str(), MOVEFILE_REPLACE_EXISTING);
        break;
      default:
        ::rename(pa.c_str(), (dir / "f" / b).c_str());
        break;
    }
    for (const auto& name : names) {
      ASSERT_EQ(NativePathA(("F\\" + name).c_str()), "f/" + ByFullRead(dir / "f", name))
          << "step " << step;
    }
  }
}

TEST(CaseInsensitiveLookup, MoreFoldersThanTheIndexKeeps) {
  ScratchDir dir("lookup");
  ScopedCurrentDir cwd(dir.path());
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "Dir" + std::to_string(i);
    WriteFileBytes(dir / folder / "File.dat", "x");
    EXPECT_EQ(NativePathA(("dir" + std::to_string(i) + "\\file.DAT").c_str()),
              folder + "/File.dat");
  }
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "Dir" + std::to_string(i);
    ASSERT_EQ(::rename((dir / folder / "File.dat").c_str(), (dir / folder / "FILE.dat").c_str()),
              0);
    EXPECT_EQ(NativePathA(("dir" + std::to_string(i) + "\\file.DAT").c_str()),
              folder + "/FILE.dat");
  }
}

TEST(CaseInsensitiveLookup, ForkedChildLeavesTheParentsIndexIntact) {
  ScratchDir dir("lookup");
  fs::create_directory(dir / "shared");
  ScopedCurrentDir cwd(dir.path());
  EXPECT_EQ(NativePathA("SHARED\\a"), "shared/a");
  const pid_t child = ::fork();
  if (child == 0) {
    // The child's own changes, seen by the child, and not taken away from the parent.
    bool ok = CreateVia("shared\\FromChild");
    ok = ok && NativePathA("shared\\fromchild") == "shared/FromChild";
    ::close(::open("shared/Plain", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ok = ok && NativePathA("shared\\PLAIN") == "shared/Plain";
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(NativePathA("shared\\FROMCHILD"), "shared/FromChild");
  EXPECT_EQ(NativePathA("shared\\plain"), "shared/Plain");
}

TEST(CaseInsensitiveLookup, ThreadsCreateAndLookUpTogether) {
  ScratchDir dir("lookup");
  fs::create_directory(dir / "t");
  const std::string root = dir.str();
  auto work = [&](int id, bool& ok) {
    for (int i = 0; i < 300 && ok; ++i) {
      const std::string name = "T" + std::to_string(id) + "_" + std::to_string(i);
      ok = CreateVia(root + "\\T\\" + name) &&
           NativePathA(
               (root + "\\t\\" + "t" + std::to_string(id) + "_" + std::to_string(i)).c_str()) ==
               root + "/t/" + name;
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread first(work, 1, std::ref(ok1));
  std::thread second(work, 2, std::ref(ok2));
  first.join();
  second.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}
