// The system calls of the file layer, replaceable so that tests can make them fail on purpose
// (disk full, short write, permission denied, interrupted calls, a file system that cannot hold
// modes or owners).
//
// Every file operation of the layer calls the operating system through this table, the stdio
// streams that win_fopen hands out included (their writes, reads and close). Tests
// replace an entry, run the code under test and put the real call back (ScopedSystemCall).
// Threading: change the table only while no other thread uses the file layer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*chmod)(const char* path, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  // Flushes: one file's data (FlushFileBuffers), a whole file system (FlushFileSystem).
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
};

// The table in use; starts with the real system calls.
SystemCalls& Sys();

// The real system calls.
const SystemCalls& RealSystemCalls();

// Replaces one entry for the guard's lifetime:
//   ScopedSystemCall guard(&SystemCalls::write, &FailingWrite);
template <typename Fn>
class ScopedSystemCall {
 public:
  ScopedSystemCall(Fn SystemCalls::*entry, Fn replacement) : entry_(entry), saved_(Sys().*entry) {
    Sys().*entry_ = replacement;
  }
  ~ScopedSystemCall() { Sys().*entry_ = saved_; }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  Fn SystemCalls::*entry_;
  Fn saved_;
};

}  // namespace platform
