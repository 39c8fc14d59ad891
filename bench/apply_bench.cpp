// Applies a generated version step (about 200 MiB of game files: deltas, whole replacements, new
// and deleted files, some members LZMA-wrapped) with the engine, and the same work with a shell
// pipeline of the standard tools (md5sum, unzip, xz, xdelta3 -d, cp, rm); prints both times,
// their ratio and the engine's peak RSS. The engine runs in a child process of its own so that
// its peak RSS is not the generator's.
//   apply_bench [total MiB, default 200]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ZuPatchUser.h"
#include "platform/Win32.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;

constexpr std::uint64_t kMiB = 1 << 20;
// Packed members stay within one block, so the pipeline can unwrap them with xz.
constexpr std::uint64_t kLzmaLimit = 8 * kMiB;

// Engine child: apply_bench --apply <game> <payload> <patch-info> <work> <report>
int ApplyInChild(char** argv) {
  if (!SetCurrentDirectoryA(argv[5])) return 100;
  ZuPatchUser engine(nullptr);
  engine.SetGameDir(argv[2]);
  engine.SetPatchFiles(argv[4], argv[3]);
  const int result = engine.UpdatePatchFile();
  // The peak of this image's own memory (VmHWM): getrusage's figure would carry over the peak
  // of the spawning process, whose memory a vfork-style spawn shares until exec.
  long peakKiB = 0;
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    if (key == "VmHWM:") {
      status >> peakKiB;
      break;
    }
  }
  struct rusage children {};
  getrusage(RUSAGE_CHILDREN, &children);
  std::ofstream(argv[6]) << peakKiB << ' ' << children.ru_maxrss << '\n';
  return result;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct Plan {
  std::vector<std::pair<std::string, std::uint64_t>> same, changed, deleted, added;
};

// The step: a few large files and many medium ones, in subfolders.
Plan MakePlan(std::uint64_t totalMiB) {
  Plan plan;
  const std::uint64_t total = totalMiB * kMiB;
  plan.changed.push_back({"data/world.pak", total * 30 / 100});  // delta
  plan.changed.push_back({"data/music.pak", total * 10 / 100});  // whole
  plan.same.push_back({"data/movies.pak", total * 15 / 100});
  std::uint64_t used = total * 55 / 100;
  for (int i = 0; used < total; ++i) {
    const std::uint64_t size = std::min<std::uint64_t>(total - used, (1 + i % 6) * kMiB + i * 4099);
    const std::string name =
        "assets/" + std::to_string(i % 7) + "/part" + std::to_string(i) + ".bin";
    switch (i % 5) {
      case 0:
        plan.same.push_back({name, size});
        break;
      case 1:
        plan.changed.push_back({name, size});
        break;
      case 2:
        plan.changed.push_back({name, size});
        break;
      case 3:
        plan.added.push_back({name, size});
        break;
      default:
        plan.deleted.push_back({name, size});
        break;
    }
    used += size;
  }
  return plan;
}

// Deltas for odd-numbered and large changed files, LZMA for every third small member.
MemberForm FormOf(const std::string& name, FileChange change, std::uint64_t size) {
  const std::size_t h = std::hash<std::string>{}(name);
  MemberForm form;
  form.delta = change == FileChange::kChanged && name != "data/music.pak" && h % 4 != 0;
  form.lzma = size <= kLzmaLimit - kMiB && h % 3 == 0;
  return form;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--apply") return ApplyInChild(argv);
  const std::uint64_t totalMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;

  testsupport::ScratchDir dir("apply-bench");
  const fs::path oldTree = dir / "Old", newTree = dir / "New", payload = dir / "Payload";
  const Plan plan = MakePlan(totalMiB);
  std::map<std::string, std::uint64_t> sizes;
  std::uint64_t seed = 1;
  for (const auto& [name, size] : plan.same) {
    patchkit::WriteGeneratedFile(oldTree / name, size, seed);
    patchkit::WriteGeneratedFile(newTree / name, size, seed++);
  }
  for (const auto& [name, size] : plan.changed) {
    patchkit::WriteGeneratedFile(oldTree / name, size, seed++);
    patchkit::WriteChangedFile(oldTree / name, newTree / name, seed++, size / 64);
    sizes[name] = size;
  }
  for (const auto& [name, size] : plan.deleted)
    patchkit::WriteGeneratedFile(oldTree / name, size, seed++);
  for (const auto& [name, size] : plan.added) {
    patchkit::WriteGeneratedFile(newTree / name, size, seed++);
    sizes[name] = size;
  }

  patchkit::PatchBuildOptions options;
  options.versionOld = "0.01.0000";
  options.versionNew = "0.01.0001";
  options.packageCount = 2;
  options.lzmaBlockSize = kLzmaLimit;
  options.form = [&](const std::string& name, FileChange change) {
    return FormOf(name, change, sizes.count(name) ? sizes[name] : 0);
  };
  patchkit::PatchBuildResult built;
  std::string error;
  std::printf("building a %llu MiB step...\n", static_cast<unsigned long long>(totalMiB));
  if (!patchkit::BuildPatchStep(oldTree, newTree, payload, options, &built, &error)) {
    std::fprintf(stderr, "build failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("records: %zu new, %zu changed (%zu deltas), %zu deleted; %zu packed members\n",
              built.newFiles, built.changedFiles, built.deltas, built.deletedFiles,
              built.lzmaMembers);

  // The same work with the standard tools, as one shell script.
  const fs::path engineGame = dir / "GameEngine", engineWork = dir / "WorkEngine";
  const fs::path enginePayload = dir / "PayloadEngine";
  const fs::path toolGame = dir / "GameTools", toolWork = dir / "WorkTools";
  std::ofstream script(dir / "pipeline.sh");
  script << "set -e\nmkdir -p " << Quote(toolWork / "unz") << "\ncd " << Quote(toolWork) << "\n";
  for (const auto& package : built.content.packages) {
    script << "echo '" << package.m_md5Package << "  " << (payload / package.m_packageName).string()
           << "' | md5sum -c --quiet\n";
    script << "unzip -q -o " << Quote(payload / package.m_packageName) << " -d unz\n";
  }
  std::string checks;
  for (const auto& package : built.content.packages) {
    for (const auto& record : package.m_fileInfoVec) {
      std::string name = record.m_fileName;
      for (char& c : name) c = c == '\\' ? '/' : c;
      const fs::path member = toolWork / "unz" / name, out = toolWork / "out" / name;
      const fs::path installed = toolGame / name;
      if (record.m_nKind == PATCH_FILE_DELETE) continue;
      const FileChange change =
          record.m_nKind == PATCH_FILE_NEW ? FileChange::kNew : FileChange::kChanged;
      const MemberForm form = FormOf(name, change, sizes.count(name) ? sizes[name] : 0);
      script << "mkdir -p " << Quote(out.parent_path()) << "\n";
      fs::path body = member;
      if (form.lzma) {
        body = member.string() + ".raw";
        script << "{ dd if=" << Quote(member)
               << " bs=1 skip=12 count=5 status=none; dd if=" << Quote(member)
               << " bs=1 skip=4 count=4 status=none; printf '\\0\\0\\0\\0'; "
               << "tail -c +18 " << Quote(member) << "; } | xz -dc --format=lzma > " << Quote(body)
               << "\n";
      }
      if (form.delta && change == FileChange::kChanged) {
        script << "echo '" << record.m_md5Old << "  " << installed.string()
               << "' | md5sum -c --quiet\n";
        script << "tail -c +6 " << Quote(body) << " > " << Quote(body.string() + ".vcdiff") << "\n";
        script << "xdelta3 -d -f -s " << Quote(installed) << " " << Quote(body.string() + ".vcdiff")
               << " " << Quote(out) << "\n";
      } else {
        script << "mv " << Quote(body) << " " << Quote(out) << "\n";
      }
      checks += record.m_md5Check + "  " + out.string() + "\n";
    }
  }
  script << "md5sum -c --quiet <<'EOF'\n" << checks << "EOF\n";
  for (const auto& package : built.content.packages) {
    for (const auto& record : package.m_fileInfoVec) {
      std::string name = record.m_fileName;
      for (char& c : name) c = c == '\\' ? '/' : c;
      if (record.m_nKind == PATCH_FILE_DELETE) {
        script << "rm -f " << Quote(toolGame / name) << "\n";
      } else {
        script << "mkdir -p " << Quote((toolGame / name).parent_path()) << "\ncp "
               << Quote(toolWork / "out" / name) << " " << Quote(toolGame / name) << "\n";
      }
    }
  }
  script << "cd / && rm -rf " << Quote(toolWork) << "\n";
  script.close();

  // Alternate rounds of both from the same start; the best time of each counts.
  char self[4096] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  const fs::path report = dir / "rss.txt";
  constexpr int kRounds = 3;
  double engineSeconds = 1e9, toolSeconds = 1e9;
  int result = -1, toolResult = -1;
  long rssKiB = 0, xdeltaRssKiB = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const fs::path& folder : {engineGame, engineWork, enginePayload, toolGame}) {
      fs::remove_all(folder);
    }
    fs::copy(oldTree, engineGame, fs::copy_options::recursive);
    fs::copy(payload, enginePayload, fs::copy_options::recursive);  // a successful run deletes it
    fs::create_directories(engineWork);
    fs::copy(oldTree, toolGame, fs::copy_options::recursive);
    std::system("sync");

    auto start = std::chrono::steady_clock::now();
    result =
        platform::RunProgram(self, {self, "--apply", engineGame.string(), enginePayload.string(),
                                    built.patchInfoFile, engineWork.string(), report.string()});
    engineSeconds = std::min(engineSeconds, Seconds(start));
    long peak = 0, xdeltaPeak = 0;
    std::ifstream(report) >> peak >> xdeltaPeak;
    rssKiB = std::max(rssKiB, peak);
    xdeltaRssKiB = std::max(xdeltaRssKiB, xdeltaPeak);

    start = std::chrono::steady_clock::now();
    toolResult = platform::RunProgram("/bin/sh", {"sh", (dir / "pipeline.sh").string()});
    toolSeconds = std::min(toolSeconds, Seconds(start));
  }

  const std::string engineDiff = patchkit::CompareTrees(newTree, engineGame);
  const std::string toolDiff = patchkit::CompareTrees(newTree, toolGame);
  std::printf(
      "engine:   result %d, best of 3 %.2f s, peak RSS %.1f MiB (xdelta3 children %.1f MiB)%s\n",
      result, engineSeconds, rssKiB / 1024.0, xdeltaRssKiB / 1024.0,
      engineDiff.empty() ? "" : ", RESULT DIFFERS");
  std::printf("pipeline: status %d, best of 3 %.2f s%s\n", toolResult, toolSeconds,
              toolDiff.empty() ? "" : ", RESULT DIFFERS");
  std::printf("ratio engine / pipeline: %.2f\n", engineSeconds / toolSeconds);
  if (!engineDiff.empty()) std::printf("%s", engineDiff.c_str());
  if (!toolDiff.empty()) std::printf("%s", toolDiff.c_str());
  return result == 0 && toolResult == 0 && engineDiff.empty() && toolDiff.empty() ? 0 : 1;
}
