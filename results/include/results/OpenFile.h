// Opening a listed file with the application the desktop associates with
// its type.
//
// The result of an opening is a code: above 32 the file was handed over, 0
// to 32 a failure (31: no application for the type, 2: file not found, ...).
// The window words the failure (app/Messages.h).
//
// The opener runs the desktop's open command (xdg-open) directly through
// posix_spawnp, with the path's bytes as its one argument: no shell, no
// re-encoding. It waits for the command's exit for a bounded time only;
// a command still running then counts as handed over (it may wait for the
// application it started) and is reaped by a helper thread when it ends,
// so no zombie stays and the caller never waits for an application to
// close.
//
// Called from the window's thread; the functions keep no state of their
// own beyond the reaper threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

// The codes of an opening: the one that worked, and the failures the
// opener reports.
inline constexpr int kOpenSucceeded = 42;
inline constexpr int kOpenFailed = 1;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoApplication = 31;

// True when the path names an existing entry that is not a folder (a
// symbolic link counts as the entry it is, whatever it points to); the
// time stamps do not matter.
bool ListedFileExists(const std::string& path);

// True when the path is longer than the system takes in one piece: no
// application can be handed it to open.
bool PathTooLongToOpen(std::string_view path);

struct TOpenerSettings {
  // The command, looked up in PATH.
  std::string program = "xdg-open";
  // How long to wait for its exit before counting it as handed over.
  int waitMilliseconds = 3000;
  // The environment of the command; empty: the program's own.
  std::vector<std::string> environment;
};

// Maps the exit status of the open command onto a code: 0 succeeded;
// 2 (file missing) gives kOpenFileNotFound; 3 (no method for the type) and
// 4 (the action failed) give kOpenNoApplication; any other status, or an end
// by a signal, gives kOpenFailed.
int OpenCodeFromExit(int waitStatus);

// Runs the open command on the path and returns the code of the result. A
// command that cannot be started gives kOpenNoApplication, as no
// application could be found for the file.
int OpenWithDefaultApplication(const std::string& path, const TOpenerSettings& settings = {});

// Starts argv (argv[0] looked up in PATH) in a session of its own, with this
// program's environment, and returns at once; the child is reaped when it
// ends. 0 when it started, else the errno of the failure.
int StartDetached(const std::vector<std::string>& argv);

}  // namespace trawlix
