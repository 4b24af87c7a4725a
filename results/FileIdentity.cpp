/*
 * Turns statx results into TEntryState records and compares file identities, so a listed row can
 * be checked against what is on disk now. Each read function calls a statx variant that does not
 * follow a final symbolic link, passes the result through EntryStateOf, and returns false with
 * state untouched when the stat fails. The comparisons run from loose to strict: MaybeSameFile,
 * then IsListedFile, then IsScannedCopy, which also needs the change time recorded at scan.
 * InTrash only tests the path text.
 */
#include "results/FileIdentity.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include "platform/FileTime.h"

namespace trawlix {

TEntryState EntryStateOf(const struct statx& stx) {
  TEntryState state;
  state.isFolder = S_ISDIR(stx.stx_mode);
  state.isRegular = S_ISREG(stx.stx_mode);
  // A symbolic link counts as owner-writable whatever its mode bits say.
  state.ownerWritable = (stx.stx_mode & S_IWUSR) != 0 || S_ISLNK(stx.stx_mode);
  state.identity.Device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  state.identity.Inode = stx.stx_ino;
  // A folder's size is forced to 0, so identity comparisons of folders ignore what statx reports
  // for it.
  state.identity.Size = state.isFolder ? 0 : stx.stx_size;
  state.identity.LastWrite = UnixToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  // The change time is packed into one count of nanoseconds, e.g. 2 s and 5 ns give 2000000005.
  state.changed = static_cast<uint64_t>(stx.stx_ctime.tv_sec) * 1000000000u + stx.stx_ctime.tv_nsec;
  // An attribute counts only where the mask says the file system reports it; immutable and
  // append-only both set the flag.
  state.immutable = (stx.stx_attributes_mask & stx.stx_attributes &
                     (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
  return state;
}

bool ReadEntryState(const std::string& path, TEntryState& state) {
  struct statx stx;
  if (!StatEntryNoLinks(path, stx)) return false;
  state = EntryStateOf(stx);
  return true;
}

bool ReadEntryState(const std::string& path, TEntryState& state, TUniqueFd& folder,
                    std::string& leaf) {
  struct statx stx;
  if (!StatEntryNoLinks(path, stx, &folder, &leaf)) return false;
  state = EntryStateOf(stx);
  return true;
}

bool ReadEntryStateAt(int folder, const char* name, TEntryState& state) {
  struct statx stx;
  if (!StatEntryAt(folder, name, stx)) return false;
  state = EntryStateOf(stx);
  return true;
}

bool ReadOpenEntryState(int fd, TEntryState& state) {
  struct statx stx;
  // With AT_EMPTY_PATH and an empty name, statx describes the open descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0)
    return false;
  state = EntryStateOf(stx);
  return true;
}

bool ReadEntryStateAt(int folder, const std::string& name, TEntryState& state) {
  struct statx stx;
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
              &stx) != 0)
    return false;
  state = EntryStateOf(stx);
  return true;
}

bool SameInode(const TFileIdentity& a, const TFileIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

// The key leaves out the device, so in MaybeSameFile equal inode, size and write time match even
// across devices.
TSameFileKey SameFileKey(const TFileIdentity& identity) {
  return {identity.Inode, identity.Size, identity.LastWrite};
}

bool MaybeSameFile(const TFileIdentity& a, const TFileIdentity& b) {
  return SameInode(a, b) || SameFileKey(a) == SameFileKey(b);
}

// A folder never matches; device, inode, size and last write time must all be equal.
bool IsListedFile(const TEntryState& state, const TFileIdentity& listed) {
  const TFileIdentity& now = state.identity;
  return !state.isFolder && SameInode(now, listed) && now.Size == listed.Size &&
         now.LastWrite == listed.LastWrite;
}

// The change time also moves on a rename or a mode change, which the identity alone would not
// show.
bool IsScannedCopy(const TEntryState& state, const TFileIdentity& listed, uint64_t changedAtScan) {
  return IsListedFile(state, listed) && state.changed == changedAtScan;
}

// True when some "/files/" follows a folder named "Trash" or starting ".Trash-", or a folder whose
// parent is ".Trash"; e.g. "/mnt/.Trash/1000/files/a" has folder "1000" under ".Trash".
bool InTrash(std::string_view path) {
  const size_t files = path.find("/files/");
  // Searching on from at + 1 finds each later "/files/", so an earlier one outside a trash does
  // not end the test.
  for (size_t at = files; at != std::string_view::npos; at = path.find("/files/", at + 1)) {
    const std::string_view before = path.substr(0, at);
    const size_t slash = before.rfind('/');
    const std::string_view folder = before.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (folder == "Trash" || folder.rfind(".Trash-", 0) == 0) return true;
    const size_t up = (slash == std::string_view::npos || slash == 0)
                          ? std::string_view::npos
                          : before.rfind('/', slash - 1);
    if (up != std::string_view::npos && before.substr(up + 1, slash - up - 1) == ".Trash")
      return true;
  }
  return false;
}

}  // namespace trawlix
