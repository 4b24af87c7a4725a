// TDiskWatcher: the folder watch of platform/FolderWatch.h joined to Qt's
// event loop. Changes are gathered for a short while (a copy of thousands of
// files is one change, not thousands) and then handed to OnChange, with the
// folders that changed, in the thread that made the watcher.
//
// User-interface thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/FolderWatch.h"

class QSocketNotifier;

namespace trawlix {

class TDiskWatcher : public QObject {
 public:
  // How long changes are gathered before they are handed on.
  static constexpr int kGatherMs = 150;

  explicit TDiskWatcher(QObject* parent = nullptr);

  // Watches exactly these folders from now on.
  void WatchOnly(const std::set<std::string>& folders) { watch_.WatchOnly(folders); }
  const std::set<std::string>& Watched() const { return watch_.Watched(); }

  std::function<void(const std::vector<std::string>& folders)> OnChange;

 private:
  void Read();

  TFolderWatch watch_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer gather_;
  std::set<std::string> pending_;
};

}  // namespace trawlix
