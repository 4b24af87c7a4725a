#include "results/OpenFile.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/Paths.h"

extern char** environ;

namespace trawlix {

bool ListedFileExists(const std::string& path) { return FileExists(path); }

bool PathTooLongToOpen(std::string_view path) { return path.size() >= PATH_MAX; }

int OpenCodeFromExit(int waitStatus) {
  if (!WIFEXITED(waitStatus)) return kOpenFailed;
  switch (WEXITSTATUS(waitStatus)) {
    case 0:
      return kOpenSucceeded;
    case 2:
      return kOpenFileNotFound;
    case 3:
    case 4:
      return kOpenNoApplication;
    default:
      return kOpenFailed;
  }
}

namespace {

// Owns a posix_spawnattr_t.
class TSpawnAttr {
 public:
  TSpawnAttr() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    // The command starts with no blocked signals and with SIGPIPE at its
    // default, whatever this program's threads did with them. It gets a
    // session of its own, so a terminal's Ctrl+C for this program leaves the
    // application it started alone.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  ~TSpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  TSpawnAttr(const TSpawnAttr&) = delete;
  TSpawnAttr& operator=(const TSpawnAttr&) = delete;
  const posix_spawnattr_t* Get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Waits for the child in the background and lets it go; the command may
// run as long as the application it started.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the child stays unreaped until this program ends.
  }
}

}  // namespace

int OpenWithDefaultApplication(const std::string& path, const TOpenerSettings& settings) {
  // Stored paths are absolute; a path that is not must still never read as
  // an option of the command.
  std::string arg = path;
  if (!arg.empty() && arg[0] == '-') arg.insert(0, "./");
  std::string program = settings.program;
  char* argv[] = {program.data(), arg.data(), nullptr};

  std::vector<std::string> envCopy = settings.environment;
  std::vector<char*> envp;
  char** env = environ;
  if (!envCopy.empty()) {
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  TSpawnAttr attr;
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), nullptr, attr.Get(), argv, env) != 0)
    return kOpenNoApplication;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(settings.waitMilliseconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return OpenCodeFromExit(status);
    if (r < 0 && errno != EINTR) return kOpenSucceeded;  // reaped elsewhere; nothing to report
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  ReapLater(pid);
  return kOpenSucceeded;
}

int StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  TSpawnAttr attr;
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], nullptr, attr.Get(), args.data(), environ);
  if (rc != 0) return rc;
  ReapLater(pid);
  return 0;
}

}  // namespace trawlix
