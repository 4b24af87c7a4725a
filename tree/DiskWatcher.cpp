/*
 * Gathers folder changes from the watch descriptor into a set and hands them to OnChange in one
 * batch, kGatherMs after the first pending change.
 */
#include "tree/DiskWatcher.h"

#include <QSocketNotifier>

namespace trawlix {

TDiskWatcher::TDiskWatcher(QObject* parent) : QObject(parent) {
  gather_.setSingleShot(true);
  gather_.setInterval(kGatherMs);
  connect(&gather_, &QTimer::timeout, this, [this] {
    // Copying the set before clearing it lets changes arriving during OnChange start a new batch.
    const std::vector<std::string> folders(pending_.begin(), pending_.end());
    pending_.clear();
    if (OnChange && !folders.empty()) OnChange(folders);
  });
  // Without a valid descriptor no notifier is made, so OnChange is never called.
  if (watch_.Fd() < 0) return;
  notifier_ = new QSocketNotifier(static_cast<qintptr>(watch_.Fd()), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
}

void TDiskWatcher::Read() {
  for (std::string& f : watch_.TakeChanges()) pending_.insert(std::move(f));
  if (!pending_.empty() && !gather_.isActive()) gather_.start();
}

}  // namespace trawlix
