// Child programs on POSIX: posix_spawn with the standard streams on /dev/null (or the output on
// a pipe read by the caller), then waitpid; and the process's answer to its file-size limit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/WinFiles.h"
#include "platform/WinProcess.h"
#include "platform/WinTypes.h"

extern char** environ;

namespace platform {

namespace {

// Spawns `program` with stdin and stderr on /dev/null and stdout on `outputFd` (the null device
// when it is -1); the child's pid in *pid. False (last error set) when it could not be started.
bool Spawn(const std::string& program, const std::vector<std::string>& argv, int outputFd,
           pid_t* pid) {
  if (program.empty() || argv.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    SetLastError(spawned == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Waits for the child; its exit status, or -1 when it was ended by a signal.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& argv) {
  pid_t pid = 0;
  if (!Spawn(program, argv, -1, &pid)) return -1;
  return Wait(pid);
}

int RunProgramWithOutput(const std::string& program, const std::vector<std::string>& argv,
                         const std::function<bool(const char* data, std::size_t size)>& onOutput) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return -1;
  }
  // A larger pipe means fewer, larger reads; the default size works as well.
  ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  pid_t pid = 0;
  const bool started = Spawn(program, argv, fds[1], &pid);
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    return -1;
  }
  constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  bool refused = false;
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!onOutput(buffer.get(), static_cast<std::size_t>(n))) {
      refused = true;
      break;
    }
  }
  ::close(fds[0]);
  const int status = Wait(pid);
  return refused ? -1 : status;
}

void IgnoreFileSizeLimitSignal() {
  // Ignored, SIGXFSZ no longer ends the process: the write that meets the limit fails with EFBIG.
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace platform
