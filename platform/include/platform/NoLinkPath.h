// Opening a stored path for reading, and reaching it without following
// symbolic links.
//
// A listed row names its file by the bytes of an absolute path. Acting on it
// (deleting, comparing its content) must reach exactly that directory entry:
// a folder of the path that was replaced by a symbolic link since the search
// must stop the command, not redirect it. The *NoLinks helpers open the
// folders of a path one by one, refusing every link on the way, and leave
// the last name to be handled relative to the folder that holds it
// (fstatat, openat, unlinkat), so only the race on that last name remains.
//
// The content search reads a file while the walk lists it, under the folder
// the walk was given, which may itself be reached through a link: its
// opener (OpenListedFileForReading) resolves the folders of the path as the
// system does and refuses only a link as the last name.
//
// All of them work for paths of any length: a path longer than the system's
// limit is opened in pieces, each relative to the folder reached before it.
// Every file is opened non-blocking (a FIFO or device never makes the caller
// wait; the flag changes nothing for a regular file), close-on-exec, and
// without becoming a controlling terminal.
//
// Thread-safe; no state.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace trawlix {

// Opens the folder that holds the last name of an absolute path, every
// folder on the way opened without following a symbolic link, and gives
// that last name in leaf. The descriptor is an O_PATH descriptor, good as
// the folder argument of the *at calls. On failure it is invalid and errno
// tells why (ELOOP or ENOTDIR for a link on the way, ENOENT, EACCES ...);
// a relative path, an empty last name or a "." or ".." part give EINVAL.
TUniqueFd OpenParentNoLinks(std::string_view path, std::string& leaf);

// Opens the folder at an absolute path ("/" or a path with or without a
// "/" at its end) as OpenParentNoLinks opens the folder of a last name: an
// O_PATH descriptor, no link followed on the way. Invalid on failure, errno
// telling why.
TUniqueFd OpenFolderNoLinks(std::string_view folder);
// The same from root, a descriptor of "/" that the caller holds (as
// OpenFolderNoLinks("/") gives it), for one who opens many folders: the
// root is not opened again for each.
TUniqueFd OpenFolderNoLinks(std::string_view folder, int root);

// What the entry name in the folder dirfd is now, as StatEntryNoLinks
// reads it: its link not followed, no automount triggered.
bool StatEntryAt(int dirfd, const char* name, struct statx& stx);

// What the entry at path is now, its link not followed: statx relative to
// the folder OpenParentNoLinks gives, without triggering an automount (type,
// mode, inode, size, the times of the last write and the last change).
// False with errno set when there is no such entry or it cannot be reached.
// The folder descriptor is handed out in parent when asked for.
bool StatEntryNoLinks(std::string_view path, struct statx& stx, TUniqueFd* parent = nullptr,
                      std::string* leaf = nullptr);

// Opens the entry at path for reading: no link followed anywhere on the
// path. The caller checks with fstat that it opened a regular file before
// it reads.
TUniqueFd OpenForReadingNoLinks(std::string_view path);
// The same for the entry name in the folder dirfd (a link as name is not
// followed).
TUniqueFd OpenForReadingAt(int dirfd, const char* name);

// Opens rel, a path relative to the folder dirFd ("/"-separated, without
// "." or ".." parts, of any length), with open(2)'s flags, following no
// symbolic link on the way nor as its last name (ELOOP, or ENOTDIR, when
// there is one). How the folder walk reaches a folder below its target from
// another thread than its own.
TUniqueFd OpenBelowNoLinks(int dirFd, std::string_view rel, int flags);

// Opens the regular file at path for reading its content: the folders of
// the path resolved as the system resolves them (a link among them
// followed; a relative path taken from the current folder), the last name
// never followed. It looks first and opens only a regular file, then makes
// sure that the file opened is the one it looked at, so a FIFO or device put
// in its place meanwhile is let go unread. On success st holds the opened
// file's status; otherwise the descriptor is invalid.
TUniqueFd OpenListedFileForReading(const std::string& path, struct stat& st);
// The same for the entry name in the folder dirfd (AT_FDCWD: the current
// folder): looked at, opened and made sure of as above, with no path to
// resolve beyond the name.
TUniqueFd OpenListedFileForReadingAt(int dirfd, const char* name, struct stat& st);
// Opens the entry name in the folder dirfd that the caller examined earlier
// (statx relative to that folder, its link not followed) and found to be
// the regular file device/inode, as OpenListedFileForReadingAt does, and
// only if it is still that very file. Anything else there now (another
// file, a FIFO or device put in its place) is let go unread, with ESTALE.
TUniqueFd OpenExaminedFileForReadingAt(int dirfd, const char* name, uint64_t device, uint64_t inode,
                                       struct stat& st);

}  // namespace trawlix
