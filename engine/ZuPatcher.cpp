// xdelta3 ships as a program only, so its command-line entry is reached by running it as a child
// process with the argument vector given here (no shell), its exit status being the entry's
// result. Its own chatter (-v) goes to /dev/null, never to "Launch.log".
#include "ZuPatcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "FileUtils.h"
#include "platform/Win32.h"

extern char** environ;

ZuPatcher_xdelta* g_pXdeltaPatcher = nullptr;

namespace {

#ifndef XDELTA3_PROGRAM
#define XDELTA3_PROGRAM "/usr/bin/xdelta3"
#endif

// Source name written into this file's log lines.
constexpr const char* kThisFile = "ZuPatcher.cpp";

const char kDeltaTag[5] = {'Z', 'U', 'X', 'D', '\0'};

// Runs xdelta3 with `args` as its argument vector (args[0] is "xdelta3") and returns its exit
// status; 1 when it could not be started or did not exit normally.
int RunXdelta3(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, XDELTA3_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (!WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ZuPatcher::~ZuPatcher() = default;

int ZuPatcher_xdelta::GetKind() { return ZU_KIND_XDELTA; }

int ZuPatcher_xdelta::ApplyDiff(std::string& source, std::string& delta, std::string& output) {
  const std::vector<std::string> args = {"xdelta3",
                                         "-v",
                                         "-d",
                                         "-s",
                                         NativePathA(source.c_str()),
                                         NativePathA(delta.c_str()),
                                         NativePathA(output.c_str())};
  DeleteFileA(output.c_str());  // xdelta3 will not overwrite; a missing output is the norm
  const int r = RunXdelta3(args);
  if (r != 0) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail ErrorCode = %d", kThisFile, __LINE__, r);
    return ZU_PATCH_TOOL_FAILED;
  }
  return ZU_PATCH_OK;
}

int ZuPatcher_xdelta::MakeDiff(std::string& source, std::string& target, std::string& output) {
  if (source.empty() || target.empty() || output.empty()) return ZU_PATCH_EMPTY_PATH;
  const std::vector<std::string> args = {"xdelta3",
                                         "-v",
                                         "-e",
                                         "-s",
                                         NativePathA(source.c_str()),
                                         NativePathA(target.c_str()),
                                         NativePathA(output.c_str())};
  const int r = RunXdelta3(args);
  if (r != 0) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail ErrorCode = %d", kThisFile, __LINE__, r);
    return ZU_PATCH_TOOL_FAILED;
  }

  const std::int64_t size = GetFileSizeByName(output);
  std::unique_ptr<std::FILE, FileCloser> in(win_fopen(output.c_str(), "rb"));
  if (!in || size < 0) {
    const DWORD e = GetLastError();
    WriteLaunchLog("xdelta open file Fail ErrorCode = %d", static_cast<int>(e));
    WriteLaunchLog("FILE =%s, Line =%d,xdelta open file Fail ErrorCode = %d", kThisFile, __LINE__,
                   static_cast<int>(e));
    return ZU_PATCH_REOPEN_FAILED;
  }
  // The whole delta is held once while the file is rewritten with the tag in front.
  std::vector<unsigned char> delta;
  bool readAll = false;
  try {
    delta.resize(static_cast<std::size_t>(size));
    readAll = std::fread(delta.data(), 1, delta.size(), in.get()) == delta.size();
  } catch (const std::bad_alloc&) {
    readAll = false;
  }
  if (!readAll) {
    in.reset();
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail fread Fail  ErrorCode = %d", kThisFile,
                   __LINE__, static_cast<int>(GetLastError()));
    return ZU_PATCH_REWRITE_FAILED;
  }
  in.reset();

  std::unique_ptr<std::FILE, FileCloser> out(win_fopen(output.c_str(), "wb"));
  if (!out) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail open Fail  ErrorCode = %d", kThisFile, __LINE__,
                   static_cast<int>(GetLastError()));
    return ZU_PATCH_REOPEN_FAILED;
  }
  if (std::fwrite(kDeltaTag, 1, sizeof(kDeltaTag), out.get()) != sizeof(kDeltaTag) ||
      std::fwrite(delta.data(), 1, delta.size(), out.get()) != delta.size() ||
      std::fflush(out.get()) != 0) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail Write Fail  ErrorCode = %d", kThisFile,
                   __LINE__, static_cast<int>(GetLastError()));
    return ZU_PATCH_REWRITE_FAILED;
  }
  out.reset();
  return ZU_PATCH_OK;
}
