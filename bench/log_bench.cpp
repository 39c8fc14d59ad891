// Lines per second of the logging library writing to a file, against spdlog's synchronous basic
// file sink and against fprintf + fflush, all with one line shape (date and time, level, process
// and thread id, source place, message, "\r\n") and every line handed to the operating system
// before the next one (equal durability: a crash of the process loses no written line).
// Usage: log_bench [lines]   (default 1000000)
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "log/zulog.h"
#include "support/ScratchDir.h"

#ifdef TESSEL_HAVE_SPDLOG
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

double Seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    std::fprintf(file, "%s | %-5s | %u:%u:%s:%d | message %ld with some text %s\r\n", date,
                 "INFO", pid, tid, "log_bench.cpp", __LINE__, i, "abc");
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

void Report(const char* name, long lines, double seconds, const std::filesystem::path& file) {
  std::printf("%-16s %10.0f lines/s  %7.3f s  %10ju bytes\n", name, lines / seconds, seconds,
              static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
}

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (lines < 1) lines = 1;
  testsupport::ScratchDir dir("logbench");
  std::printf("%ld lines per run, one write per line\n", lines);

  double zulog = Seconds([&] { RunZulog((dir / "zulog.log").string(), lines); });
  Report("zulog", lines, zulog, dir / "zulog.log");
  double stdio = Seconds([&] { RunStdio((dir / "stdio.log").string(), lines); });
  Report("fprintf+fflush", lines, stdio, dir / "stdio.log");
  std::printf("zulog time / fprintf time: %.2f\n", zulog / stdio);
#ifdef TESSEL_HAVE_SPDLOG
  double spd = Seconds([&] { RunSpdlog((dir / "spdlog.log").string(), lines); });
  Report("spdlog", lines, spd, dir / "spdlog.log");
  std::printf("zulog time / spdlog time: %.2f (target: at most 1.50)\n", zulog / spd);
#else
  std::printf("spdlog not found: its comparison is skipped\n");
#endif
  return 0;
}
