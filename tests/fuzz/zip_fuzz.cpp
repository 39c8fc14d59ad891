// libFuzzer target: the zip road. Arbitrary bytes are written as a package and unpacked with
// UnzipPackage into "TempUpdata\\Unzip\\", as the engine's run does; the target traps when any
// entry appears outside that folder. The run's folder lies several levels deep in a private
// scratch tree, so a member that climbs out ("..", "a/../../b") lands in a folder that is
// checked; the file-system root is checked for drive-rooted names ("C:\\x" is "/x" here).
// An empty corpus folder is seeded with packages made by the project's own zip writer.
// Threading: one fuzzing thread.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "ZipUnpack.h"
#include "patchkit/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDepth = 6;  // folders between the scratch root and the run's folder

fs::path g_root;                   // the scratch root
std::set<std::string> g_topLevel;  // the names in "/" before the first run

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void Expect(bool holds) {
  if (!holds) __builtin_trap();
}

// Packages for an empty corpus: plain members in both methods, folders, an empty member,
// mixed separators and letter case, and members whose names try to leave the folder.
void Seed(const fs::path& corpus) {
  std::error_code ec;
  if (!fs::is_directory(corpus, ec) || !fs::is_empty(corpus, ec)) return;
  using Method = patchkit::ZipWriter::Method;
  {
    patchkit::ZipWriter zip(corpus / "plain.zip");
    zip.Add("a.txt", "alpha alpha alpha alpha");
    zip.Add("sub/b.bin", std::string(300, '\x7f'), Method::kStore);
    zip.AddFolder("dir");
    zip.Add("dir/Bin\\C.dat", "c");
    zip.Add("empty.txt", "");
    zip.Close();
  }
  const char* const escapes[] = {"../up.txt", "sub/../../up.txt", "/abs.txt", "C:\\drive.txt",
                                 ".. /up.txt"};
  int n = 0;
  for (const char* name : escapes) {
    patchkit::ZipWriter zip(corpus / ("escape" + std::to_string(n++) + ".zip"));
    zip.Add("first.txt", "first");
    zip.Add(name, "outside");
    zip.Close();
  }
}

// Folders: root/d1/.../d6 is the run's folder, with "TempUpdata/Unzip" and a "Launch.log" that
// is a folder, so the engine's log lines do not pile up.
void SetUp(int* argc, char*** argv) {
  fs::path corpus;
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] == '-') continue;
    if (char* absolute = ::realpath((*argv)[i], nullptr)) {
      (*argv)[i] = absolute;
      if (corpus.empty()) corpus = absolute;
    }
  }
  g_root = "/tmp/tessel-zip-fuzz-" + std::to_string(::getpid());
  fs::path run = g_root;
  for (int i = 1; i <= kDepth; ++i) run /= "d" + std::to_string(i);
  fs::create_directories(run / "TempUpdata" / "Unzip");
  fs::create_directories(run / "Launch.log");
  if (::chdir(run.c_str()) != 0) std::abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  g_topLevel = Names("/");
  if (!corpus.empty()) Seed(corpus);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
}

// Traps when anything but the run's own entries stands outside the destination folder.
void CheckNothingOutside() {
  fs::path folder = g_root;
  for (int i = 1; i <= kDepth; ++i) {
    const std::string next = "d" + std::to_string(i);
    Expect(Names(folder) == std::set<std::string>{next});
    folder /= next;
  }
  Expect(Names(folder) == std::set<std::string>{"Launch.log", "TempUpdata", "pkg.zip"});
  Expect(Names(folder / "Launch.log").empty());
  Expect(Names(folder / "TempUpdata") == std::set<std::string>{"Unzip"});
  Expect(Names("/") == g_topLevel);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen("pkg.zip", "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();

  UnzipPackage("pkg.zip", "TempUpdata\\Unzip\\");
  CheckNothingOutside();

  std::error_code ec;
  fs::remove_all("TempUpdata/Unzip", ec);
  fs::create_directory("TempUpdata/Unzip", ec);
  return 0;
}
