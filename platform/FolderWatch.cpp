/*
 * Watches folders through one non-blocking inotify descriptor for entries coming, going or moving,
 * and for the folder itself going. Three maps stay in step: watched_ is the set of paths, watch_
 * maps a path to its watch descriptor, and paths_ maps a descriptor to every path sharing it,
 * since one folder reached by two paths gets one descriptor. TakeChanges drains all pending events
 * and reports each affected path once, in sorted order. WatchOnly makes the watched set equal a
 * given one.
 */
#include "platform/FolderWatch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trawlix {

namespace {

// Entries coming and going, and the folder itself going; a folder only.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// If inotify cannot start, fd_ stays invalid: Add fails with ENOSYS and TakeChanges returns
// nothing.
TFolderWatch::TFolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool TFolderWatch::Add(const std::string& folder) {
  // A path already watched succeeds without a second watch.
  if (watched_.count(folder)) return true;
  if (!fd_.Valid()) {
    errno = ENOSYS;
    return false;
  }
  if (folder.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int wd = ::inotify_add_watch(fd_.Get(), folder.c_str(), kEvents);
  if (wd < 0) return false;
  watched_.insert(folder);
  paths_[wd].insert(folder);
  watch_[folder] = wd;
  return true;
}

void TFolderWatch::Remove(const std::string& folder) {
  const auto it = watch_.find(folder);
  if (it == watch_.end()) return;
  const int wd = it->second;
  watch_.erase(it);
  watched_.erase(folder);
  auto& paths = paths_[wd];
  paths.erase(folder);
  // The same folder reached by another path keeps its one watch.
  if (paths.empty()) {
    paths_.erase(wd);
    ::inotify_rm_watch(fd_.Get(), wd);
  }
}

void TFolderWatch::WatchOnly(const std::set<std::string>& folders) {
  // Copied because Remove erases from watched_ while the loop runs.
  const std::set<std::string> now = watched_;
  for (const std::string& f : now)
    if (!folders.count(f)) Remove(f);
  // Folders whose watch cannot be added are simply left unwatched.
  for (const std::string& f : folders) Add(f);
}

std::vector<std::string> TFolderWatch::TakeChanges() {
  std::set<std::string> changed;
  if (fd_.Valid()) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero, or a failure such as an empty queue on the non-blocking descriptor, ends the
      // draining.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        // Records vary in length: the header plus len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        const auto it = paths_.find(event.wd);
        // Events still queued for a watch already removed are dropped.
        if (it == paths_.end()) continue;
        for (const std::string& p : it->second) changed.insert(p);
        // The folder went (or the watch with it): nothing more comes from it.
        if (event.mask & IN_IGNORED) {
          for (const std::string& p : it->second) {
            watch_.erase(p);
            watched_.erase(p);
          }
          paths_.erase(it);
        }
      }
    }
  }
  return std::vector<std::string>(changed.begin(), changed.end());
}

}  // namespace trawlix
