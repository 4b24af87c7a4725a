// Switches for tests only: they make the platform layer take the paths it
// takes on systems this machine is not, so the suite runs them too. The
// program never sets them; both are off unless a test turns them on.
//
// - No openat2: the no-link opener (platform/NoLinkPath.h) opens a path one
//   folder at a time with O_NOFOLLOW, as on a kernel without openat2 or in a
//   sandbox that refuses it.
// - No rename flags: moving an entry (platform/MoveEntry.h) goes as on a
//   file system that takes no flags for a rename (NFS and others).
//
// Any thread; a test sets a switch before it acts and clears it after.
#pragma once

namespace trawlix {

void ForceNoOpenat2(bool on);
bool NoOpenat2Forced();

void ForceRenameWithoutFlags(bool on);
bool RenameWithoutFlagsForced();

}  // namespace trawlix
