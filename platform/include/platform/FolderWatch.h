// TFolderWatch: hears from the system when entries come to or go from the
// folders it watches (inotify), so a view of folders can follow the disk.
// The folders are held by the bytes of their paths; a folder whose path is
// longer than the system takes in one call is not watched.
//
// The owner watches only what it shows and polls Fd() for readability (a
// socket notifier), then takes the folders that changed. A watched folder
// that is itself removed or renamed counts as a change of it, and its watch
// ends.
//
// One thread at a time.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace trawlix {

class TFolderWatch {
 public:
  TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Readable when changes wait; invalid where the system has no watches.
  int Fd() const { return fd_.Get(); }

  // Watches the folder; false when it cannot be watched (errno tells why).
  bool Add(const std::string& folder);
  void Remove(const std::string& folder);
  // Watches exactly these folders from now on.
  void WatchOnly(const std::set<std::string>& folders);
  const std::set<std::string>& Watched() const { return watched_; }

  // The folders whose entries changed since the last call, each once, read
  // without waiting.
  std::vector<std::string> TakeChanges();

 private:
  TUniqueFd fd_;
  std::set<std::string> watched_;
  std::map<int, std::set<std::string>> paths_;  // one watch per folder, however reached
  std::map<std::string, int> watch_;
};

}  // namespace trawlix
