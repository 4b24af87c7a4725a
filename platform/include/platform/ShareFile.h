// Replacing a copy of a file by the file itself: a further name for an open
// file (a hard link made from its descriptor), two names swapped in one
// step, and the data of two equal files shared by the file system.
//
// Thread-safe; no state. Each call is one system call (or a few), relative
// to descriptors the caller holds, so no path is looked up again.
#pragma once

#include <cstdint>

namespace trawlix {

// Gives the open file fd the further name `name` in the folder toDir
// (never replacing an entry there: EEXIST). Made from the descriptor
// itself, so the name leads to exactly the file held, whatever its own
// name holds now. False with errno set (EXDEV across file systems, EMLINK
// at the file system's limit of names, EPERM for an immutable file ...).
bool LinkOpenFile(int fd, int toDir, const char* name);

// Swaps the entries a and b of the folder dir in one step: afterwards each
// name holds what the other held. False with errno set; EINVAL where the
// file system cannot swap.
bool ExchangeEntries(int dir, const char* a, const char* b);

// Renames from over to in the folder dir, replacing what to holds.
bool RenameOver(int dir, const char* from, const char* to);

// Asks the file system to let dst share the bytes length bytes from offset
// of src (both open, on one file system). The kernel compares the bytes
// itself and shares them only when equal.
enum class TShareResult {
  Shared,   // shared: *done bytes (from offset on) now share their extents
  Differs,  // the bytes differ: nothing shared
  Failed,   // errno tells (EOPNOTSUPP, EINVAL or ENOTTY where the file system cannot share)
};
TShareResult ShareRange(int src, int dst, uint64_t offset, uint64_t length, uint64_t* done);

}  // namespace trawlix
