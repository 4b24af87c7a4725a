#include "platform/MoveEntry.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/FallbackSeam.h"

namespace trawlix {

namespace {

std::atomic<bool> withoutFlagsForced{false};

}  // namespace

void ForceRenameWithoutFlags(bool on) { withoutFlagsForced.store(on); }
bool RenameWithoutFlagsForced() { return withoutFlagsForced.load(); }

bool MoveEntryNoReplace(int fromDir, const char* from, int toDir, const char* to, TMoveTo kind) {
  if (!withoutFlagsForced.load(std::memory_order_relaxed)) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
    // EINVAL: the file system takes no flags (or the move is impossible
    // anyway, which the plain calls below find again); ENOSYS: a kernel
    // without renameat2.
    if (errno != EINVAL && errno != ENOSYS) return false;
  }
  if (kind == TMoveTo::OwnName) {
    struct stat st;
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return false;
    }
    if (errno != ENOENT) return false;
    return ::renameat(fromDir, from, toDir, to) == 0;
  }
  if (::linkat(fromDir, from, toDir, to, 0) != 0) return false;
  // The entry is back under `to`. Should the old name refuse to go, it
  // stays as a second link of the same file: nothing is lost, and removing
  // `to` again by name could hit an entry put there meanwhile.
  ::unlinkat(fromDir, from, 0);
  return true;
}

}  // namespace trawlix
