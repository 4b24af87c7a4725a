// Runs a part of a test as another user: in a forked child that gives up
// root for good (uid and gid 65534, no supplementary groups), so checks of
// ownership and permissions see what that user sees. The child reports
// through its exit code; GoogleTest's assertions stay in the parent.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace trawlix::test {

inline constexpr uid_t kOtherUser = 65534;
// The exit code when the child could not become the other user.
inline constexpr int kCannotDropRoot = 125;

// Runs body as kOtherUser and returns what it returned (0 to 124), or
// kCannotDropRoot when this process cannot become another user (not root).
inline int RunAsOtherUser(const std::function<int()>& body) {
  if (::geteuid() != 0) return kCannotDropRoot;
  const pid_t child = ::fork();
  if (child < 0) return kCannotDropRoot;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::geteuid() != kOtherUser)
      ::_exit(kCannotDropRoot);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kCannotDropRoot;
  return WEXITSTATUS(status);
}

}  // namespace trawlix::test
