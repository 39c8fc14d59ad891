// xdelta3 ships as a program only, so its command-line entry is reached by running it as a child
// process with the argument vector given here (no shell), its exit status being the entry's
// result. A rebuilt file comes back on the child's standard output and is written here. Its own
// chatter (-v) goes to /dev/null, never to "Launch.log". Both directions pass -D -R: xdelta3
// would otherwise spot a compressed file (gzip, bzip2, xz magic), run the matching program found
// through PATH on it and diff or rebuild the decompressed bytes, so a compressed game file would
// not come out byte for byte and a raw delta would not fit it. Deltas are of the raw bytes only.
#include "ZuPatcher.h"

#include <cstdio>
#include <vector>

#include "FileCloser.h"
#include "FileStreams.h"
#include "FileUtils.h"
#include "platform/Win32.h"

ZuPatcher_xdelta* g_pXdeltaPatcher = nullptr;

ZuPatcher_xdelta* XdeltaPatcher() {
  if (g_pXdeltaPatcher == nullptr) g_pXdeltaPatcher = new ZuPatcher_xdelta;
  return g_pXdeltaPatcher;
}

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
  const int status = platform::RunProgram(XDELTA3_PROGRAM, args);
  return status < 0 ? 1 : status;
}

}  // namespace

ZuPatcher::~ZuPatcher() = default;

int ZuPatcher_xdelta::GetKind() { return ZU_KIND_XDELTA; }

int ZuPatcher_xdelta::ApplyDiff(std::string& source, std::string& delta, std::string& output) {
  return ApplyDiff(source, delta, output, nullptr);
}

int ZuPatcher_xdelta::ApplyDiff(std::string& source, std::string& delta, std::string& output,
                                std::string* digest) {
  const std::vector<std::string> args = {"xdelta3", "-v", "-d", "-c", "-D", "-R", "-s",
                                         NativePathA(source.c_str()), NativePathA(delta.c_str())};
  int r = 1;
  {
    DeleteFileA(output.c_str());  // an existing output is replaced, never written into
    OutputFile out(output, digest != nullptr);
    const int status = platform::RunProgramWithOutput(
        XDELTA3_PROGRAM, args,
        [&out](const char* data, std::size_t size) { return out.Write(data, size); });
    r = status < 0 ? 1 : status;
    // A file that could not be made, written or closed fails the call as a write error would.
    if (!out.Close() && r == 0) r = 1;
    if (r == 0 && digest != nullptr) *digest = out.DigestHex();
  }
  if (r != 0) {
    DeleteFileA(output.c_str());  // no half-rebuilt file is left behind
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
                                         "-D",
                                         "-R",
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
  FilePtr in(win_fopen(output.c_str(), "rb"));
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
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail fread Fail  ErrorCode = %d", kThisFile, __LINE__,
                   static_cast<int>(GetLastError()));
    return ZU_PATCH_REWRITE_FAILED;
  }
  in.reset();

  FilePtr out(win_fopen(output.c_str(), "wb"));
  if (!out) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail open Fail  ErrorCode = %d", kThisFile, __LINE__,
                   static_cast<int>(GetLastError()));
    return ZU_PATCH_REOPEN_FAILED;
  }
  if (std::fwrite(kDeltaTag, 1, sizeof(kDeltaTag), out.get()) != sizeof(kDeltaTag) ||
      std::fwrite(delta.data(), 1, delta.size(), out.get()) != delta.size() ||
      std::fflush(out.get()) != 0) {
    WriteLaunchLog("FILE =%s, Line =%d,xdelta Fail Write Fail  ErrorCode = %d", kThisFile, __LINE__,
                   static_cast<int>(GetLastError()));
    return ZU_PATCH_REWRITE_FAILED;
  }
  out.reset();
  return ZU_PATCH_OK;
}
