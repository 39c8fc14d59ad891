// Lines per second of the logging library writing to a file, against spdlog's synchronous basic
// file sink with a flush after every line and against fprintf + fflush, all with one line shape
// (date and time, level, process and thread id, source place, message, "\r\n") and every line
// handed to the operating system before the next one (equal durability: a crash of the process
// loses no written line).
//
// The cases run interleaved over several rounds, each round in a different order and each run
// into a fresh file, so that a drift of the machine's load or of the page cache during the run
// touches every case alike. The medians over the rounds are printed, with the library's ratios.
// Usage: log_bench [lines per run] [rounds]   (defaults 300000 and 7; at least 5 rounds)
// Threading: one thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "log/zulog.h"
#include "support/ScratchDir.h"

#ifdef TESSEL_HAVE_SPDLOG
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

constexpr long kDefaultLines = 300000;
constexpr int kDefaultRounds = 7;
constexpr int kMinRounds = 5;

void RunZulog(const std::string& path, long lines) {
  LOG* log = CreateLogHandle();
  SetLogLevel(log, LOG_LEVEL_INFO);
  SetLogStyles(log,
               LOG_STYLE_DATETIME | LOG_STYLE_LOGLEVEL | LOG_STYLE_PID | LOG_STYLE_TID |
                   LOG_STYLE_SOURCE | LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE,
               nullptr);
  SetLogOutput(log, LOG_OUTPUT_FILE, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
  for (long i = 0; i < lines; ++i) {
    InfoLog(log, __FILE__, __LINE__, "message %ld with some text %s", i, "abc");
  }
  DestroyLogHandle(log);
}

void RunStdio(const std::string& path, long lines) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  unsigned pid = static_cast<unsigned>(getpid());
  unsigned tid = static_cast<unsigned>(syscall(SYS_gettid));
  // The date text is made once per second, as the library does.
  std::time_t cachedSecond = 0;
  char date[32] = {};
  for (long i = 0; i < lines; ++i) {
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
      std::tm tm{};
      localtime_r(&now, &tm);
      std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &tm);
      cachedSecond = now;
    }
    std::fprintf(file, "%s | %-5s | %u:%u:%s:%d | message %ld with some text %s\r\n", date, "INFO",
                 pid, tid, "log_bench.cpp", __LINE__, i, "abc");
    std::fflush(file);
  }
  std::fclose(file);
}

#ifdef TESSEL_HAVE_SPDLOG
void RunSpdlog(const std::string& path, long lines) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(path);
  spdlog::logger logger("bench", sink);
  logger.set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%Y-%m-%d %H:%M:%S | %-5l | %P:%t:%s:%# | %v", spdlog::pattern_time_type::local, "\r\n"));
  logger.set_level(spdlog::level::info);
  logger.flush_on(spdlog::level::info);
  for (long i = 0; i < lines; ++i) {
    logger.log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::info,
               "message {} with some text {}", i, "abc");
  }
}
#endif

struct Case {
  const char* name;
  void (*run)(const std::string& path, long lines);
  std::vector<double> linesPerSecond;  // one entry per round
  std::uintmax_t bytes = 0;            // of the first round's file
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs one case into a fresh file and returns its lines per second; the file is removed after,
// so that the rounds do not fill the disk.
double Measure(Case& c, const std::filesystem::path& file, long lines) {
  const auto start = std::chrono::steady_clock::now();
  c.run(file.string(), lines);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code error;
  if (c.bytes == 0) c.bytes = std::filesystem::file_size(file, error);
  std::filesystem::remove(file, error);
  return static_cast<double>(lines) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "log_bench [lines per run, default 300000] [rounds, default 7]";
  bench::CheckArgs(argc, argv, 2, kUsage);
  const long lines = bench::CountArgOr(argc, argv, 1, kDefaultLines, kUsage);
  const int rounds = std::max(kMinRounds, bench::CountArgOr(argc, argv, 2, kDefaultRounds, kUsage));
  testsupport::ScratchDir dir("logbench");

  std::vector<Case> cases = {{"zulog", RunZulog, {}},
#ifdef TESSEL_HAVE_SPDLOG
                             {"spdlog", RunSpdlog, {}},
#endif
                             {"fprintf+fflush", RunStdio, {}}};
  std::printf("%ld lines per run, one write per line, %d interleaved rounds\n", lines, rounds);
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d:", round + 1);
    // Each round starts with another case, so no case always runs first or last.
    for (std::size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[(static_cast<std::size_t>(round) + k) % cases.size()];
      const double speed = Measure(c, dir / (std::string(c.name) + ".log"), lines);
      c.linesPerSecond.push_back(speed);
      std::printf("  %s %.0f", c.name, speed);
    }
    std::printf(" lines/s\n");
  }

  std::printf("\nmedian over %d rounds:\n", rounds);
  for (const Case& c : cases) {
    std::printf("%-16s %10.0f lines/s  %10ju bytes per run\n", c.name, Median(c.linesPerSecond),
                c.bytes);
  }
  // The ratio of each round (the cases of one round share the machine's state), then their
  // median: above 1.00 the library writes more lines per second than the other case.
  const Case& zulog = cases[0];
  for (std::size_t k = 1; k < cases.size(); ++k) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      ratios.push_back(zulog.linesPerSecond[round] / cases[k].linesPerSecond[round]);
    }
    std::printf("zulog / %-16s %.2f (median of the rounds' ratios)%s\n", cases[k].name,
                Median(ratios),
                std::string(cases[k].name) == "spdlog" ? "  target: at least 1.00" : "");
    if (cases[k].bytes != zulog.bytes) {
      std::printf("  note: %s wrote %ju bytes per run, zulog %ju: the line shapes differ\n",
                  cases[k].name, cases[k].bytes, zulog.bytes);
    }
  }
#ifndef TESSEL_HAVE_SPDLOG
  std::printf("spdlog not found: its comparison is skipped\n");
#endif
  return 0;
}
