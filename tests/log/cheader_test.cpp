// The public header is plain C: a C translation unit that includes it and uses its types,
// callbacks and functions compiles warning-free with the system's C compiler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ScratchDir.h"

namespace {

// Each callback's parameters must match the header's pointer types, because under -Werror passing
// an incompatible function pointer to a setter fails the build. Every unused parameter is cast to
// void to keep -Wextra quiet. The last expression touches a buffer field and the version symbol,
// so both must be visible from C.
constexpr const char* kSource = R"(#include "log/zulog.h"

static int Open(LOG* log, const char* path, void** context) {
  (void)path; (void)context;
  return SetOpenFlag(log, 1);
}
static int Write(LOG* log, void** context, int level, const char* text, int length, int* written) {
  (void)log; (void)context; (void)level; (void)text;
  *written = length;
  return 0;
}
static int Close(LOG* log, void** context) { (void)context; return SetOpenFlag(log, 0); }
static int Test(LOG* log, void** context) { (void)log; (void)context; return 0; }
static int Filter(LOG* log, void** context, int level, const char* line, int length) {
  (void)log; (void)context; (void)level; (void)line; (void)length;
  return 0;
}
static int Style(LOG* log, LOGBUF* buffer, const char* file, int line, int level,
                 const char* format, va_list args) {
  (void)file; (void)line; (void)level;
  return FormatLogBufferV(log, buffer, format, args) < 0 ? -1 : 0;
}
static int Rotated(LOG* log, const char* name) { (void)log; (void)name; return 0; }

int UseTheApi(void) {
  LOG* log = CreateLogHandle();
  LOGBUF* buffer = GetLogBuffer(log);
  const char* name = 0;
  int value = 0;
  int r = SetLogOutput(log, LOG_OUTPUT_CALLBACK, "", Open, Open, Write, Test, Close, Close);
  r |= SetLogStyles(log, LOG_STYLE_CALLBACK, Style);
  r |= SetFilterLogFunc(log, Filter);
  r |= SetAfterRotateFileFunc(log, Rotated);
  r |= SetLogLevel(log, LOG_LEVEL_DEBUG);
  r |= InfoLog(log, __FILE__, __LINE__, "%d %s", 1, "x");
  r |= InfoHexLog(log, __FILE__, __LINE__, "ab", 2, "dump");
  r |= ConvertLogLevel_itoa(LOG_LEVEL_WARN, &name);
  r |= ConvertBufferSize_atol("16MB", &value);
  r |= buffer->maximum + _LOG_VERSION_1_0_8 + IsLogOpened(log);
  DestroyLogHandle(log);
  return r;
}
)";

TEST(LogCHeaderTest, CompilesAsC) {
  // The shell's command -v looks for cc on the PATH; without a C compiler the test is skipped
  // rather than failed.
  if (std::system("command -v cc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  // tests/log/cheader_test.cpp => log/include
  std::filesystem::path include =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "log" / "include";
  // Three parent steps from __FILE__ reach the tree's top. When the header is not where expected,
  // the test stops and prints the path it tried.
  ASSERT_TRUE(std::filesystem::exists(include / "log" / "zulog.h")) << include;
  testsupport::ScratchDir dir("cheader");
  testsupport::WriteFileBytes(dir / "use.c", kSource);
  // Both standards must pass. -fsyntax-only checks the source without producing an object or
  // linking, so no log library is needed.
  for (const char* standard : {"c99", "c11"}) {
    std::string command = std::string("cc -std=") + standard +
                          " -Wall -Wextra -pedantic -Werror -fsyntax-only -I'" + include.string() +
                          "' '" + (dir / "use.c").string() + "'";
    // std::system returns 0 only when the shell ran the command and the compiler exited with
    // status 0.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

}  // namespace
