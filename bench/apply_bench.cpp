// Applies a generated version step with the engine, with a shell pipeline of the standard tools
// (md5sum, unzip, xz, xdelta3 -d, mv, cp, rm) and with this machine's floor for the same work
// (MD5 of packages, delta sources and results, inflate, LZMA decode and xdelta3, and one write
// of every result, single-threaded, in this process), in alternating rounds with `sync` before
// each. Prints per round and as medians: the engine against the pipeline and against the floor,
// the engine's bytes written per byte of output, its own CPU time per file, its peak RSS, and
// the machine's load. The engine runs in a child process so that its figures are its own.
//   apply_bench [total MiB, default 200] [rounds, default 5]
//   apply_bench --files <count> [rounds]   (a step of that many small files)
#include <sys/resource.h>
#include <unistd.h>
#include <zzip/zzip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "FileStreams.h"
#include "LzmaBlocks.h"
#include "MemberBody.h"
#include "PatchNotify.h"
#include "ZuChecksum.h"
#include "ZuPatchUser.h"
#include "patchkit/PatchBuilder.h"
#include "platform/Win32.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;

constexpr std::uint64_t kMiB = 1 << 20;
// Packed members stay within one block, so the pipeline can unwrap them with xz.
constexpr std::uint64_t kLzmaLimit = 8 * kMiB;

// Bytes this process handed to write calls so far (/proc/self/io wchar); with `disk`, the bytes
// sent towards the disk (write_bytes less what deleting files before their write-back cancelled).
std::uint64_t BytesWritten(std::uint64_t* disk = nullptr) {
  // The three counters stay 0 for a key the file lacks, and all three stay 0 when /proc/self/io
  // cannot be opened.
  std::uint64_t wchar = 0, writeBytes = 0, cancelled = 0;
  std::ifstream io("/proc/self/io");
  // Each line of /proc/self/io is "key: value", so reading a token and then a number walks it pair
  // by pair; the colon stays part of the key.
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "wchar:") wchar = value;
    if (key == "write_bytes:") writeBytes = value;
    if (key == "cancelled_write_bytes:") cancelled = value;
  }
  // The difference is clamped at 0 so that the unsigned subtraction cannot wrap when cancelled
  // bytes exceed write_bytes.
  if (disk != nullptr) *disk = writeBytes > cancelled ? writeBytes - cancelled : 0;
  return wchar;
}

// CPU time this process has used so far (user and system), in seconds.
double CpuSeconds() {
  // Zero-initialised, so the fields read below are 0 if getrusage fills nothing in.
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  // Seconds and microseconds are summed apart; e.g. 1 s 600000 µs of user time and 0 s 500000 µs
  // of system time give 1 + 1.1 = 2.1 s.
  return self.ru_utime.tv_sec + self.ru_stime.tv_sec +
         (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

// Engine child: apply_bench --apply <game> <payload> <patch-info> <work> <report> [phases]
// With "phases" the engine reports to a window that notes the bytes written when the analysis
// and the copy phase begin (an extra, untimed run: the window costs time of its own).
int ApplyInChild(int argc, char** argv) {
  // The engine runs with the work folder as its current directory; when that folder cannot be
  // entered, 100 is returned before anything is applied, and the parent takes it as the engine's
  // result.
  if (!SetCurrentDirectoryA(argv[5])) return 100;
  std::uint64_t atAnalysis = 0, atCopy = 0;
  double cpuAtAnalysis = 0, cpuAtCopy = 0;
  HWND wnd = nullptr;
  // An eighth argument of any value turns on the phase window; the timed runs pass seven.
  if (argc == 8) {
    // The handler only records counters; the captured variables live on this frame, which outlives
    // the engine run that sends the messages.
    wnd = CreateMessageWindow([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == UM_PATCH_ANALYSIS_BEGIN) {
        atAnalysis = BytesWritten();
        cpuAtAnalysis = CpuSeconds();
      }
      if (message == UM_PATCH_COPY_BEGIN) {
        atCopy = BytesWritten();
        cpuAtCopy = CpuSeconds();
      }
      return 0;
    });
  }
  // wnd stays null in the timed runs, so there the engine is given no window.
  ZuPatchUser engine(wnd);
  engine.SetGameDir(argv[2]);
  // argv[4], the patch-info file, is passed first and argv[3], the payload folder, second.
  engine.SetPatchFiles(argv[4], argv[3]);
  const int result = engine.UpdatePatchFile();
  // The peak of this image's own memory (VmHWM): getrusage's figure would carry over the peak
  // of the spawning process, whose memory a vfork-style spawn shares until exec.
  long peakKiB = 0;
  // VmHWM is given in kB, the same unit as ru_maxrss on Linux, so the parent can divide both peaks
  // by 1024 alike.
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    if (key == "VmHWM:") {
      status >> peakKiB;
      break;
    }
  }
  std::uint64_t disk = 0;
  const std::uint64_t wchar = BytesWritten(&disk);
  // RUSAGE_CHILDREN covers the children this process has waited for; the parent prints its peak as
  // that of the xdelta3 children.
  struct rusage children {};
  getrusage(RUSAGE_CHILDREN, &children);
  const double cpu = CpuSeconds();
  // Nine space-separated fields in a fixed order: the timed rounds read the first five and the
  // phase run reads all nine, so a new field belongs at the end.
  std::ofstream(argv[6]) << peakKiB << ' ' << children.ru_maxrss << ' ' << wchar << ' ' << disk
                         << ' ' << cpu << ' ' << atAnalysis << ' ' << atCopy << ' ' << cpuAtAnalysis
                         << ' ' << cpuAtCopy << '\n';
  // The engine's result becomes this child's exit status, which the parent gets back from
  // RunProgram.
  return result;
}

// Single quotes make the shell take spaces and other special characters in a path literally.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

struct Plan {
  // Each entry is a relative name with forward slashes and its size in bytes.
  std::vector<std::pair<std::string, std::uint64_t>> same, changed, deleted, added;
};

// The step: a few large files and many medium ones, in subfolders.
Plan MakePlan(std::uint64_t totalMiB) {
  Plan plan;
  const std::uint64_t total = totalMiB * kMiB;
  // With 200 MiB: world.pak is 60 MiB, music.pak 20 MiB and movies.pak 30 MiB, so the loop starts
  // with 110 MiB used.
  plan.changed.push_back({"data/world.pak", total * 30 / 100});  // delta
  plan.changed.push_back({"data/music.pak", total * 10 / 100});  // whole
  plan.same.push_back({"data/movies.pak", total * 15 / 100});
  std::uint64_t used = total * 55 / 100;
  for (int i = 0; used < total; ++i) {
    // File i is (1 + i mod 6) MiB plus i × 4099 bytes, cut to what is left so that used ends
    // exactly at total; e.g. i = 7 gives 2 MiB + 28693 bytes.
    const std::uint64_t size = std::min<std::uint64_t>(total - used, (1 + i % 6) * kMiB + i * 4099);
    const std::string name =
        "assets/" + std::to_string(i % 7) + "/part" + std::to_string(i) + ".bin";
    // Of every five files, one is unchanged, two are changed, one is added and one is deleted;
    // deleted sizes count towards total although those files are absent from the new tree.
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

// The small-file step: `count` files of 1 to 8 KiB in 40 folders, dealt out as above.
Plan MakeSmallPlan(std::uint64_t count) {
  Plan plan;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The product's remainder spreads the sizes over 1024 to 8191 bytes; e.g. i = 1 gives 1024 +
    // 3505 = 4529.
    const std::uint64_t size = 1024 + (i * 2654435761u) % (7 * 1024);
    const std::string name = "small/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".dat";
    // The same dealing as in MakePlan: remainder 0 is unchanged, 1 and 2 are changed, 3 is added
    // and 4 is deleted.
    auto& list = i % 5 == 0   ? plan.same
                 : i % 5 <= 2 ? plan.changed
                 : i % 5 == 3 ? plan.added
                              : plan.deleted;
    list.push_back({name, size});
  }
  return plan;
}

// Deltas for odd-numbered and large changed files, LZMA for every third small member.
MemberForm FormOf(const std::string& name, FileChange change, std::uint64_t size) {
  // std::hash gives one value per name throughout a process, so the builder's callback and the
  // pipeline script, both calling FormOf, agree on each member's form.
  const std::size_t h = std::hash<std::string>{}(name);
  MemberForm form;
  // music.pak is always a whole file; other changed files get a delta for three of the four hash
  // remainders.
  form.delta = change == FileChange::kChanged && name != "data/music.pak" && h % 4 != 0;
  // Only members of at most 7 MiB, one MiB under the block size, and one hash remainder in three
  // are packed with LZMA; a name absent from sizes passes 0 and qualifies by its hash alone.
  form.lzma = size <= kLzmaLimit - kMiB && h % 3 == 0;
  return form;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes a copy, so sorting leaves the caller's order; an empty list gives 0 and an even count the
// mean of the two middle values, e.g. {3, 1, 2, 4} gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Record names use backslashes; the members are looked up and the files written with forward
// slashes.
std::string Slashes(std::string name) {
  for (char& c : name) c = c == '\\' ? '/' : c;
  return name;
}

std::string Md5Of(const fs::path& file) {
  std::string hex;
  // Hex is the form of the records' m_md5 fields, which the results are compared with.
  Md5Checksum()->MakeFileDigestHex(file.string(), &hex);
  return hex;
}

// The floor: the least work the step needs, done once each, single-threaded. Results are
// written below `out`; false when a result's digest does not match its record.
bool RunFloor(const patchkit::PatchBuildResult& built, const fs::path& payload,
              const fs::path& game, const fs::path& out) {
  // A digest mismatch only clears ok and the work goes on, so every result is still produced and
  // timed; a member that cannot be opened or read ends the floor at once.
  bool ok = true;
  for (const auto& package : built.content.packages) {
    const fs::path zip = payload / package.m_packageName;
    // The package is checked where it lies in the shared payload folder, which the floor reads in
    // place.
    ok &= Md5Of(zip) == package.m_md5Package;
    ZZIP_DIR* dir = zzip_opendir(zip.c_str());
    if (dir == nullptr) return false;
    for (const auto& record : package.m_fileInfoVec) {
      // Deleted records have no member, and the floor removes nothing, so they cost it no time.
      if (record.m_nKind == PATCH_FILE_DELETE) continue;
      const std::string name = Slashes(record.m_fileName);
      ZZIP_FILE* member = zzip_file_open(dir, name.c_str(), ZZIP_CASELESS);
      if (member == nullptr) return false;
      ZZIP_STAT st{};
      zzip_file_stat(member, &st);
      // The buffer is sized from the member's stat size, and a shorter read fails the floor.
      std::string packed(static_cast<std::size_t>(st.st_size), '\0');
      const zzip_ssize_t got = zzip_file_read(member, packed.data(), packed.size());
      zzip_file_close(member);
      if (got != static_cast<zzip_ssize_t>(packed.size())) return false;
      // LZMA decode, then the tags (dropped by moving the start; the body is not copied).
      std::string body;
      // A packed member begins with "LZMA" and is a run of blocks, each carrying its own length as
      // a 32-bit value 8 bytes in; each block is decoded whole, and the next begins right after
      // it.
      if (packed.compare(0, 4, "LZMA") == 0) {
        for (std::size_t at = 0; at < packed.size();) {
          const auto* block = reinterpret_cast<const unsigned char*>(packed.data()) + at;
          const std::uint32_t length = ReadU32(block + 8);
          unsigned char* unpacked = nullptr;
          std::size_t unpackedLen = 0;
          if (!LzmaUncompressToBuffer(block, length, &unpacked, &unpackedLen)) return false;
          body.append(reinterpret_cast<const char*>(unpacked), unpackedLen);
          at += length;
        }
      } else {
        body.swap(packed);
      }
      std::size_t skip = 0;
      bool delta = false;
      // Up to three 5-byte tags, each four letters and the literal's zero byte, are skipped in
      // this fixed order when found at the current offset; the one with 'X' as its third letter
      // marks the body as a delta.
      for (const char* tag : {"ZUCP", "ZUXD", "ZURS"}) {
        if (body.compare(skip, 5, std::string(tag, 5)) == 0) {
          delta |= tag[2] == 'X';
          skip += 5;
        }
      }
      const fs::path result = out / name;
      fs::create_directories(result.parent_path());
      // After Close, this writer's DigestHex is compared with the record's m_md5Check; the delta
      // file's writer below is opened with false and is not checked.
      OutputFile file(result.string(), true);
      // A delta is applied only for an update record; for any other record the body after the tags
      // is written as it is.
      if (delta && record.m_nKind == PATCH_FILE_UPDATE) {
        const fs::path source = game / name;
        // The installed source is checked against m_md5Old, as the pipeline's md5sum does before
        // its xdelta3.
        ok &= Md5Of(source) == record.m_md5Old;
        // xdelta3 reads the delta from a file, so the body after the tags is written out first and
        // removed once decoded.
        const fs::path deltaFile = out / (name + ".vcdiff");
        {
          OutputFile d(deltaFile.string(), false);
          d.Write(body.data() + skip, body.size() - skip);
          d.Close();
        }
        // xdelta3's output is streamed into the result's writer rather than into a file of its
        // own, so the result is written once.
        platform::RunProgramWithOutput(
            "/usr/bin/xdelta3", {"xdelta3", "-d", "-c", "-s", source.string(), deltaFile.string()},
            [&file](const char* data, std::size_t size) { return file.Write(data, size); });
        fs::remove(deltaFile);
      } else {
        file.Write(body.data() + skip, body.size() - skip);
      }
      ok &= file.Close() && file.DigestHex() == record.m_md5Check;
    }
    zzip_closedir(dir);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Seven or eight arguments led by "--apply" make this process the engine child started below;
  // any other command line runs the benchmark itself.
  if ((argc == 7 || argc == 8) && std::string(argv[1]) == "--apply")
    return ApplyInChild(argc, argv);
  constexpr const char* kUsage =
      "apply_bench [total MiB, default 200] [rounds, default 5] | --files <count> [rounds]";
  const bool smallFiles = argc > 1 && std::string(argv[1]) == "--files";
  const int base = smallFiles ? 2 : 1;
  // At most two counts may follow the mode: plain mode takes MiB and rounds, and --files takes a
  // count and rounds.
  bench::CheckArgs(argc, argv, base + 1, kUsage);
  // "--files" needs its count; without one, the program ends with status 2.
  if (smallFiles && argc <= base) bench::ExitWithUsage(kUsage, false);
  const std::uint64_t amount =
      bench::CountArgOr<std::uint64_t>(argc, argv, base, smallFiles ? 5000 : 200, kUsage);
  // Fewer than five rounds are raised to five, so the medians rest on at least five pairs.
  const int rounds = std::max(5, bench::CountArgOr(argc, argv, base + 1, 5, kUsage));

  testsupport::ScratchDir dir("apply-bench");
  const fs::path oldTree = dir / "Old", newTree = dir / "New", payload = dir / "Payload";
  const Plan plan = smallFiles ? MakeSmallPlan(amount) : MakePlan(amount);
  // Unchanged files are left out of the count that the per-record figures divide by; e.g. 5000
  // small files give 1000 unchanged files and 4000 records.
  const std::uint64_t records = plan.changed.size() + plan.added.size() + plan.deleted.size();
  std::map<std::string, std::uint64_t> sizes;
  // An unchanged file gets the same seed in both trees and so equal contents; every other file
  // write takes a seed of its own.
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
  // The builder asks this for each file's form; sizes holds only changed and added files, so any
  // other name gets size 0.
  options.form = [&](const std::string& name, FileChange change) {
    return FormOf(name, change, sizes.count(name) ? sizes[name] : 0);
  };
  patchkit::PatchBuildResult built;
  std::string error;
  if (smallFiles) {
    std::printf("building a step of %llu small files...\n",
                static_cast<unsigned long long>(amount));
  } else {
    std::printf("building a %llu MiB step...\n", static_cast<unsigned long long>(amount));
  }
  if (!patchkit::BuildPatchStep(oldTree, newTree, payload, options, &built, &error)) {
    std::fprintf(stderr, "build failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("records: %zu new, %zu changed (%zu deltas), %zu deleted; %zu packed members\n",
              built.newFiles, built.changedFiles, built.deltas, built.deletedFiles,
              built.lzmaMembers);
  // The new sizes of every new or changed record are the divisor of the bytes-per-byte figures;
  // e.g. 300 MiB of write calls against 150 MiB of output prints 2.00.
  std::uint64_t outputBytes = 0;
  for (const auto& package : built.content.packages) {
    for (const auto& record : package.m_fileInfoVec) {
      if (record.m_nKind != PATCH_FILE_DELETE) {
        outputBytes += fs::file_size(newTree / Slashes(record.m_fileName));
      }
    }
  }

  // The same work with the standard tools, as one shell script.
  const fs::path engineGame = dir / "GameEngine", engineWork = dir / "WorkEngine";
  const fs::path enginePayload = dir / "PayloadEngine";
  const fs::path toolGame = dir / "GameTools", toolWork = dir / "WorkTools";
  std::ofstream script(dir / "pipeline.sh");
  // set -e stops the script at the first failing command, so a digest mismatch ends the pipeline
  // with a non-zero status.
  script << "set -e\nmkdir -p " << Quote(toolWork / "unz") << "\ncd " << Quote(toolWork) << "\n";
  for (const auto& package : built.content.packages) {
    // md5sum -c reads lines made of a digest, two spaces and a path; --quiet prints only the
    // failures.
    script << "echo '" << package.m_md5Package << "  " << (payload / package.m_packageName).string()
           << "' | md5sum -c --quiet\n";
    // The pipeline unzips from the shared payload folder; only the engine's copy of it is deleted
    // by a run.
    script << "unzip -q -o " << Quote(payload / package.m_packageName) << " -d unz\n";
  }
  std::string checks;
  for (const auto& package : built.content.packages) {
    for (const auto& record : package.m_fileInfoVec) {
      std::string name = record.m_fileName;
      for (char& c : name) c = c == '\\' ? '/' : c;
      const fs::path member = toolWork / "unz" / name, out = toolWork / "out" / name;
      const fs::path installed = toolGame / name;
      // Deletions are done in the copy loop below, after every result has been checked.
      if (record.m_nKind == PATCH_FILE_DELETE) continue;
      const FileChange change =
          record.m_nKind == PATCH_FILE_NEW ? FileChange::kNew : FileChange::kChanged;
      // FormOf with the same sizes returns the form the builder chose, so the script knows which
      // members are LZMA-packed or deltas without reading them.
      const MemberForm form = FormOf(name, change, sizes.count(name) ? sizes[name] : 0);
      script << "mkdir -p " << Quote(out.parent_path()) << "\n";
      fs::path body = member;
      if (form.lzma) {
        body = member.string() + ".raw";
        // The member's bytes are reordered for xz's lzma format: bytes 12 to 16, then 4 to 7, then
        // four zero bytes, then everything from byte 17 on; this covers a member of a single
        // block.
        script << "{ dd if=" << Quote(member)
               << " bs=1 skip=12 count=5 status=none; dd if=" << Quote(member)
               << " bs=1 skip=4 count=4 status=none; printf '\\0\\0\\0\\0'; "
               << "tail -c +18 " << Quote(member) << "; } | xz -dc --format=lzma > " << Quote(body)
               << "\n";
      }
      if (form.delta && change == FileChange::kChanged) {
        script << "echo '" << record.m_md5Old << "  " << installed.string()
               << "' | md5sum -c --quiet\n";
        // tail -c +6 starts at the sixth byte, dropping one 5-byte tag in front of the delta.
        script << "tail -c +6 " << Quote(body) << " > " << Quote(body.string() + ".vcdiff") << "\n";
        script << "xdelta3 -d -f -s " << Quote(installed) << " " << Quote(body.string() + ".vcdiff")
               << " " << Quote(out) << "\n";
      } else {
        // Bodies that need no decoding are moved within the work folder, not copied.
        script << "mv " << Quote(body) << " " << Quote(out) << "\n";
      }
      // Checks are gathered here and run together once every result exists.
      checks += record.m_md5Check + "  " + out.string() + "\n";
    }
  }
  // The quoted 'EOF' keeps the shell from expanding anything in the list of digests and paths.
  script << "md5sum -c --quiet <<'EOF'\n" << checks << "EOF\n";
  for (const auto& package : built.content.packages) {
    for (const auto& record : package.m_fileInfoVec) {
      std::string name = record.m_fileName;
      for (char& c : name) c = c == '\\' ? '/' : c;
      if (record.m_nKind == PATCH_FILE_DELETE) {
        script << "rm -f " << Quote(toolGame / name) << "\n";
      } else {
        // Under set -e a failed check has already stopped the script, so the game folder is copied
        // into and deleted from only after every result matched.
        script << "mkdir -p " << Quote((toolGame / name).parent_path()) << "\ncp "
               << Quote(toolWork / "out" / name) << " " << Quote(toolGame / name) << "\n";
      }
    }
  }
  // The work folder is removed inside the timed script, as part of the pipeline's work.
  script << "cd / && rm -rf " << Quote(toolWork) << "\n";
  script.close();

  char self[4096] = {};
  // This program's own path, used to start itself as the engine child with "--apply".
  GetModuleFileNameA(nullptr, self, sizeof self);
  const fs::path report = dir / "report.txt";
  const fs::path floorGame = dir / "GameFloor", floorOut = dir / "OutFloor";
  std::vector<double> toPipeline, toFloor, engineTimes, toolTimes, floorTimes;
  int result = -1, toolResult = -1;
  bool floorOk = true;
  long rssKiB = 0, xdeltaRssKiB = 0;
  std::uint64_t wchar = 0, diskBytes = 0;
  double cpu = 0;
  std::printf("round  engine s  pipeline s  floor s  engine/pipeline  engine/floor\n");
  // Every round rebuilds each folder from the old tree and the original payload, so no run sees
  // another's results; the engine, the pipeline and the floor run in this order, each after a
  // sync.
  for (int round = 0; round < rounds; ++round) {
    for (const fs::path& folder :
         {engineGame, engineWork, enginePayload, toolGame, toolWork, floorGame, floorOut}) {
      fs::remove_all(folder);
    }
    fs::copy(oldTree, engineGame, fs::copy_options::recursive);
    fs::copy(payload, enginePayload, fs::copy_options::recursive);  // a successful run deletes it
    fs::create_directories(engineWork);
    fs::copy(oldTree, toolGame, fs::copy_options::recursive);
    fs::copy(oldTree, floorGame, fs::copy_options::recursive);

    // sync writes out the copies just made, so their write-back is not timed as part of the run.
    std::system("sync");
    auto start = std::chrono::steady_clock::now();
    result =
        platform::RunProgram(self, {self, "--apply", engineGame.string(), enginePayload.string(),
                                    built.patchInfoFile, engineWork.string(), report.string()});
    const double engineSeconds = Seconds(start);
    long peak = 0, xdeltaPeak = 0;
    // Only the first five fields are read; the peaks are kept as the highest over all rounds,
    // while write calls, disk bytes and CPU time are overwritten and describe the last round.
    std::ifstream(report) >> peak >> xdeltaPeak >> wchar >> diskBytes >> cpu;
    rssKiB = std::max(rssKiB, peak);
    xdeltaRssKiB = std::max(xdeltaRssKiB, xdeltaPeak);

    std::system("sync");
    start = std::chrono::steady_clock::now();
    toolResult = platform::RunProgram("/bin/sh", {"sh", (dir / "pipeline.sh").string()});
    const double toolSeconds = Seconds(start);

    std::system("sync");
    start = std::chrono::steady_clock::now();
    floorOk &= RunFloor(built, payload, floorGame, floorOut);
    const double floorSeconds = Seconds(start);

    engineTimes.push_back(engineSeconds);
    toolTimes.push_back(toolSeconds);
    floorTimes.push_back(floorSeconds);
    // Each ratio is taken within one round, so the paired medians and the medians of the plain
    // times are printed separately.
    toPipeline.push_back(engineSeconds / toolSeconds);
    toFloor.push_back(engineSeconds / floorSeconds);
    std::printf("%5d  %8.3f  %10.3f  %7.3f  %15.3f  %12.3f\n", round + 1, engineSeconds,
                toolSeconds, floorSeconds, toPipeline.back(), toFloor.back());
  }

  // The engine's tree is compared now, since the untimed run below rebuilds the engine's folders
  // from the old tree.
  const std::string engineDiff = patchkit::CompareTrees(newTree, engineGame);

  // One more engine run, untimed, for the bytes written in each phase.
  for (const fs::path& folder : {engineGame, engineWork, enginePayload}) fs::remove_all(folder);
  fs::copy(oldTree, engineGame, fs::copy_options::recursive);
  fs::copy(payload, enginePayload, fs::copy_options::recursive);
  fs::create_directories(engineWork);
  // The eighth argument turns on the phase window; this run's time is not taken.
  platform::RunProgram(self, {self, "--apply", engineGame.string(), enginePayload.string(),
                              built.patchInfoFile, engineWork.string(), report.string(), "phases"});
  std::uint64_t phaseTotal = 0, atAnalysis = 0, atCopy = 0, unused = 0;
  double phaseCpu = 0, cpuAtAnalysis = 0, cpuAtCopy = 0;
  // unused takes the two peaks and the disk bytes; the other six fields split this run's write
  // calls and CPU time by phase.
  std::ifstream(report) >> unused >> unused >> phaseTotal >> unused >> phaseCpu >> atAnalysis >>
      atCopy >> cpuAtAnalysis >> cpuAtCopy;

  const std::string toolDiff = patchkit::CompareTrees(newTree, toolGame);
  std::printf(
      "engine:   result %d, median %.3f s, peak RSS %.1f MiB (xdelta3 children %.1f MiB)%s\n",
      result, Median(engineTimes), rssKiB / 1024.0, xdeltaRssKiB / 1024.0,
      engineDiff.empty() ? "" : ", RESULT DIFFERS");
  std::printf("pipeline: status %d, median %.3f s%s\n", toolResult, Median(toolTimes),
              toolDiff.empty() ? "" : ", RESULT DIFFERS");
  std::printf("floor:    %s, median %.3f s\n", floorOk ? "digests match" : "DIGESTS DIFFER",
              Median(floorTimes));
  std::printf("median of paired ratios engine / pipeline: %.3f\n", Median(toPipeline));
  std::printf("median of paired ratios engine / floor:    %.3f\n", Median(toFloor));
  std::printf(
      "output %.1f MiB; engine wrote %.2f bytes per byte of output (write calls), "
      "%.2f (to the disk, last round)\n",
      outputBytes / double(kMiB), wchar / double(outputBytes), diskBytes / double(outputBytes));
  // The three phase figures add up to the run's whole write calls per byte of output: before the
  // analysis message, between it and the copy message, and after that.
  std::printf(
      "bytes written per byte of output by phase: up to the analysis %.2f, analysis %.2f, "
      "copy and clean-up %.2f\n",
      atAnalysis / double(outputBytes), (atCopy - atAnalysis) / double(outputBytes),
      (phaseTotal - atCopy) / double(outputBytes));
  std::printf(
      "engine's own CPU per record by phase (untimed run): up to the analysis %.4f ms, "
      "analysis %.4f ms, copy and clean-up %.4f ms\n",
      cpuAtAnalysis * 1000 / double(records), (cpuAtCopy - cpuAtAnalysis) * 1000 / double(records),
      (phaseCpu - cpuAtCopy) * 1000 / double(records));
  std::printf("engine's own CPU (xdelta3 children excluded): %.3f s, %.4f ms per record (%llu)\n",
              cpu, cpu * 1000 / double(records), static_cast<unsigned long long>(records));
  std::printf("engine wall time per record: %.4f ms\n",
              Median(engineTimes) * 1000 / double(records));
  std::fflush(stdout);
  // stdout is flushed first, so the shell's line comes after everything printed above.
  std::system("echo \"load: $(uptime)\"");
  if (!engineDiff.empty()) std::printf("%s", engineDiff.c_str());
  if (!toolDiff.empty()) std::printf("%s", toolDiff.c_str());
  // Status 0 only when the engine and the pipeline both succeeded, the floor's digests matched and
  // both trees equal the new tree.
  return result == 0 && toolResult == 0 && floorOk && engineDiff.empty() && toolDiff.empty() ? 0
                                                                                             : 1;
}
