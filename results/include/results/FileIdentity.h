// File identity: when two sightings of a file are one file, and when the
// entry a path names now is still the file a row lists.
//
// A row keeps the identity the walk's statx gave (TFileIdentity: device,
// inode, size, exact time of the last write). The duplicate scan, deleting,
// moving to the trash and keeping one copy of each group all decide with the
// rules below, so each rule has this one home:
//
// - One file: the same device and inode; or the same inode number with the
//   same size and time of the last write on another device. The second is a
//   file and its view through an overlay mount: the overlay's device, the
//   lower file's inode. Deleting one deletes the other, so they never count
//   as copies of each other. Two distinct files on two file systems that
//   agree in all three are merely taken for one. A file written through an
//   overlay (copied up) escapes this rule: its merged view keeps the lower
//   file's inode number, its upper file has one of its own. Deleting and
//   trashing tell it by the look at the other copies once the entry lies
//   apart from its name (results/DeleteFile.h).
// - Still the listed file: the entry is no folder and has the listed
//   device, inode, size and time of the last write. Anything else was
//   replaced or changed after the search.
// - Still the scanned copy: still the listed file, and its time of the last
//   status change (ctime) is the one the scan saw. Every write sets it and
//   nobody can set it back, so the entry still holds the bytes the scan
//   compared, whatever its time of last write says.
// - In a trash: a copy there is on its way out and never the copy kept.
//
// Entries are read without following a link anywhere on the path
// (platform/NoLinkPath.h). Thread-safe; no state.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/NoLinkPath.h"
#include "results/RowStore.h"

namespace trawlix {

// What the entry at a path (or an open descriptor) is now, its link not
// followed. isFolder and ownerWritable tell what a deletion must know;
// isRegular what the duplicate scan may read.
struct TEntryState {
  TFileIdentity identity;  // Size is 0 for a folder
  bool isFolder = false;
  bool ownerWritable = false;  // always true for a symbolic link
  uint64_t changed = 0;        // ctime in nanoseconds since 1970
  bool isRegular = false;
  bool immutable = false;  // immutable or append-only (chattr): no name of it can change
};

// The state of a statx result, read as the walk reads its statx, so device
// numbers and times compare alike.
TEntryState EntryStateOf(const struct statx& stx);

// The entry at an absolute path now; false when there is no entry or it
// cannot be reached (errno tells why). The second form also hands out the
// folder that holds the entry (reached without links) and its last name,
// for acting on the entry relative to that folder.
bool ReadEntryState(const std::string& path, TEntryState& state);
bool ReadEntryState(const std::string& path, TEntryState& state, TUniqueFd& folder,
                    std::string& leaf);
// The entry name in an open folder (reached without links), its link not
// followed.
bool ReadEntryStateAt(int folder, const char* name, TEntryState& state);
// The entry an open descriptor refers to (a file, or an O_PATH folder).
bool ReadOpenEntryState(int fd, TEntryState& state);
// The entry `name` of the open folder `folder` now, its link not followed.
bool ReadEntryStateAt(int folder, const std::string& name, TEntryState& state);

// The same device and inode: the same file, without doubt.
bool SameInode(const TFileIdentity& a, const TFileIdentity& b);

// The key under which sightings of one file gather, the device left out:
// two identities are one file when they share the key or the same inode
// (MaybeSameFile).
struct TSameFileKey {
  uint64_t Inode = 0;
  uint64_t Size = 0;
  TFileTime LastWrite = 0;
  auto operator<=>(const TSameFileKey&) const = default;
};
TSameFileKey SameFileKey(const TFileIdentity& identity);

// Whether two identities may be one file (the first rule above).
bool MaybeSameFile(const TFileIdentity& a, const TFileIdentity& b);

// True when the entry is the listed file: no folder, same device, inode,
// size and exact time of the last write.
bool IsListedFile(const TEntryState& state, const TFileIdentity& listed);

// True when the entry is the listed file and still has the ctime the scan
// saw (changedAtScan, nanoseconds since 1970).
bool IsScannedCopy(const TEntryState& state, const TFileIdentity& listed, uint64_t changedAtScan);

// True when the path lies in a trash folder: the home trash's files/, or a
// file system's .Trash-UID/files/ or .Trash/UID/files/.
bool InTrash(std::string_view path);

}  // namespace trawlix
