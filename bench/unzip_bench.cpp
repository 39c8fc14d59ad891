// Unzip plus tag strip of one large member, against "unzip -p ... | cat" of the same member in
// the same run. Prints the time ratio and the peak resident memory of the engine's side.
// Usage: unzip_bench [member size in MiB]   (default 256)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "ZipUnpack.h"
#include "ZuPatchUser.h"
#include "patchkit/ZipWriter.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes `mib` MiB of mildly compressible bytes, one MiB at a time, with a tag in front.
void WriteMember(const std::filesystem::path& file, std::size_t mib) {
  std::ofstream out(file, std::ios::binary);
  out.write("ZURS", 5);
  std::vector<char> block(1 << 20);
  unsigned x = 12345;
  for (std::size_t m = 0; m < mib; ++m) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      x = x * 1103515245u + 12345u;
      block[i] = static_cast<char>((x >> 24) & 0x3F);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// Runs `work` in a child process; returns its wall time in seconds and its peak RSS in KiB.
template <typename Work>
std::pair<double, long> InChild(Work work) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run failed\n");
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "unzip_bench [member size in MiB, default 256]";
  bench::CheckArgs(argc, argv, 1, kUsage);
  const std::size_t mib = bench::CountArgOr<std::size_t>(argc, argv, 1, 256, kUsage);
  testsupport::ScratchDir dir("unzip-bench");
  testsupport::ScopedCurrentDir cwd(dir.path());
  WriteMember(dir / "member.bin", mib);
  {
    patchkit::ZipWriter zip(dir / "p.zip");
    if (!zip.AddFile("data/member.bin", dir / "member.bin") || !zip.Close()) return 1;
  }
  std::filesystem::remove(dir / "member.bin");
  std::filesystem::create_directories(dir / "TempUpdata" / "Unzip");

  const auto ours = InChild([] {
    ZuPatchUser engine(nullptr);
    std::fclose(stdout);  // the step echo is not part of the measurement
    return UnzipPackage("p.zip", "TempUpdata\\Unzip\\") == 1 &&
           engine.DoAnalysisFile("TempUpdata\\Unzip\\data\\member.bin",
                                 "TempUpdata\\data\\member.bin") == 1;
  });
  const auto baseline = InChild([] {
    return std::system("unzip -p p.zip data/member.bin | cat > baseline.bin") == 0;
  });

  std::printf("member: %zu MiB (deflated)\n", mib);
  std::printf("unzip + strip: %.2f s, peak RSS %ld KiB\n", ours.first, ours.second);
  std::printf("unzip -p | cat: %.2f s\n", baseline.first);
  std::printf("ratio (ours / baseline): %.2f\n", ours.first / baseline.first);
  return 0;
}
