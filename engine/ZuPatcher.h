// The delta patcher family: makes and applies binary deltas between an old and a new file.
// ZuPatcher_xdelta does it with xdelta3 (VCDIFF) through its command-line entry; the engine uses
// the process-wide g_pXdeltaPatcher. Threading: the objects hold no state; the engine's thread
// makes the global on first use without a lock.
#pragma once

#include <string>

// Kind code of the xdelta patcher (shared numbering with the checksum kinds 1 and 3).
constexpr int ZU_KIND_XDELTA = 2;

// Result codes of MakeDiff and ApplyDiff.
constexpr int ZU_PATCH_OK = 0;
constexpr int ZU_PATCH_TOOL_FAILED = 2;     // xdelta3 returned a value other than 0
constexpr int ZU_PATCH_EMPTY_PATH = 3;      // MakeDiff: a path is empty
constexpr int ZU_PATCH_REOPEN_FAILED = 4;   // MakeDiff: the written delta cannot be opened again
constexpr int ZU_PATCH_REWRITE_FAILED = 7;  // MakeDiff: the delta cannot be read or written back

class ZuPatcher {
 public:
  virtual int GetKind() = 0;
  // Writes to `output` a delta that turns `source` into `target`, tagged "ZUXD\0" in front.
  virtual int MakeDiff(std::string& source, std::string& target, std::string& output) = 0;
  // Rebuilds the new file at `output` from `source` (the old file) and the untagged `delta`;
  // an existing output is replaced. 0 or 2.
  virtual int ApplyDiff(std::string& source, std::string& delta, std::string& output) = 0;
  virtual ~ZuPatcher();
};

class ZuPatcher_xdelta : public ZuPatcher {
 public:
  int GetKind() override;
  int MakeDiff(std::string& source, std::string& target, std::string& output) override;
  int ApplyDiff(std::string& source, std::string& delta, std::string& output) override;
  // As ApplyDiff, and with *digest the upper-case hex MD5 of the rebuilt file, made from the
  // bytes as they are written. xdelta3 writes the new file to a pipe and the engine writes it
  // out, so a failed write or close (full disk) fails the call as xdelta3's own failure would;
  // a failed call leaves no output file.
  int ApplyDiff(std::string& source, std::string& delta, std::string& output, std::string* digest);
};

// Process-wide patcher, null until the first delta is applied; never freed.
extern ZuPatcher_xdelta* g_pXdeltaPatcher;

// The process-wide patcher, made and stored in g_pXdeltaPatcher on first use.
ZuPatcher_xdelta* XdeltaPatcher();
