// Path helpers. Paths are byte strings; "/" separates folders and is the
// root. There are no drive letters: ":" is an ordinary character.
#pragma once

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace trawlix {

// The process's current folder, without a trailing "/" (except the root).
// Empty when it cannot be determined (it was removed, or lies outside the
// process's root): an empty text names no folder, where "/" would silently
// name another.
std::string GetCurrentDir();

// An absolute form of path: a relative path is taken against the current
// folder; "." and ".." parts and repeated separators are removed lexically,
// without resolving symbolic links (".." at the root stays at the root). A
// trailing "/" is kept. An empty path expands to the current folder. When
// the current folder cannot be determined, a relative or empty path gives
// an empty text.
std::string ExpandFileName(std::string_view path);

// Appends "/" unless the path is empty or already ends in "/".
std::string IncludeTrailingPathDelimiter(std::string path);

// True when path names a folder (symbolic links to folders count), also
// when the path is longer than the system takes in one call.
bool DirectoryExists(const std::string& path);

// True when path names an existing entry that is not a folder (a symbolic
// link counts as the entry it is, whatever it points to).
bool FileExists(const std::string& path);

// The folder path leads to, its symbolic links resolved as the system
// resolves them, without a trailing "/" (except the root). The path as it
// stands when it cannot be resolved (gone, unreachable, beyond the
// system's path limit) or the resolved path leads elsewhere (a link's text
// naming another folder than the one it leads to).
std::string RealFolderPath(const std::string& path);

// Opens the folder at path to hold it (links followed as the system follows
// them), so it can be reached through its descriptor whatever bytes its
// name holds; invalid when it cannot be opened (errno tells why).
TUniqueFd OpenFolder(const std::string& path);

}  // namespace trawlix
