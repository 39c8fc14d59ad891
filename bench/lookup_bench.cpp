// Creating many new files in one folder against the same files spread over 40 folders, through
// the platform layer with the engine's call pattern for each file: an existence check of the
// missing name, the folder chain, create, write, close. Every new name is a path component that
// does not exist yet, so each file costs a case-insensitive lookup in its folder; the ratio shows
// whether that lookup depends on the folder's size, and the cost per file at each count shows
// whether it grows with the count. Both sides run alternately in fresh child processes, after
// a sync, and the median of the paired ratios is printed with the peak resident memory.
// Usage: lookup_bench [rounds [file counts...]]   (default 5 rounds of 5000 10000 20000 40000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "FileUtils.h"
#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSpreadFolders = 40;

// Creates `count` files under `root`, in one folder or spread over kSpreadFolders folders.
bool CreateFiles(const std::string& root, int count, bool spread) {
  const char content[64] = "a small file, as most members of a patch of many files are";
  for (int i = 0; i < count; ++i) {
    const std::string folder = spread ? "Dir" + std::to_string(i % kSpreadFolders) : "Data";
    const std::string path = root + "\\" + folder + "\\File" + std::to_string(i) + ".Dat";
    if (PathFileExistsA(path.c_str())) return false;
    if (!CreateDirectoryChain(path, true)) return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content, sizeof content, &written, nullptr);
    CloseHandle(file);
    if (!ok || written != sizeof content) return false;
  }
  return true;
}

struct Run {
  double seconds;
  long peakKiB;
};

// One side in a fresh process and a fresh folder, after a sync.
Run RunSide(int count, bool spread) {
  testsupport::ScratchDir dir("lookup-bench");
  ::sync();
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(CreateFiles(dir.str(), count, spread) ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "creating %d files failed\n", count);
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "lookup_bench [rounds, default 5 [file counts..., default 5000 10000 20000 40000]]";
  bench::CheckArgs(argc, argv, argc, kUsage);
  const int rounds = bench::CountArgOr(argc, argv, 1, 5, kUsage);
  std::vector<int> counts = {5000, 10000, 20000, 40000};
  if (argc > 2) counts.clear();
  for (int i = 2; i < argc; ++i) counts.push_back(bench::CountArg<int>(argv[i], kUsage));
  std::printf("files   one folder us/file   %d folders us/file   median paired ratio\n",
              kSpreadFolders);
  long peakKiB = 0;
  double ratioAt20000 = 0;
  for (const int count : counts) {
    std::vector<double> one, spread, ratios;
    for (int round = 0; round < rounds; ++round) {
      // Alternate which side goes first, so neither always meets a warmer cache.
      Run a{}, b{};
      if (round % 2 == 0) {
        a = RunSide(count, false);
        b = RunSide(count, true);
      } else {
        b = RunSide(count, true);
        a = RunSide(count, false);
      }
      one.push_back(a.seconds * 1e6 / count);
      spread.push_back(b.seconds * 1e6 / count);
      ratios.push_back(a.seconds / b.seconds);
      peakKiB = std::max({peakKiB, a.peakKiB, b.peakKiB});
    }
    const double ratio = Median(ratios);
    if (count == 20000) ratioAt20000 = ratio;
    std::printf("%5d   %19.1f   %19.1f   %19.2fx\n", count, Median(one), Median(spread), ratio);
    std::fflush(stdout);
  }
  if (ratioAt20000 > 0) {
    std::printf("20000 files in one folder against %d folders: %.2fx (target at most 1.2x)\n",
                kSpreadFolders, ratioAt20000);
  }
  std::printf("peak RSS of a side: %.1f MiB\n", peakKiB / 1024.0);
  return 0;
}
