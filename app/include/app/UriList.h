// file:// URIs of listed files and the clipboard formats built from them,
// and the way back from a dropped URI to a path. Standard C++ only: paths
// are the bytes the walk stored, and every byte of them survives the round
// trip (bytes that are not UTF-8, tabs, newlines, "%", "#", blanks).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

// "file://" followed by the absolute path, every byte other than the
// letters, digits, "/" and -._~!$&'()*+,;=:@ written as %XX (upper-case
// hex). A relative path is taken as it is (the caller passes full paths).
std::string FileUri(std::string_view path);

// The uri-list of the paths: one URI per line, each line ending in CR LF.
std::string UriListOf(const std::vector<std::string>& paths);

// What file managers paste as copied files: "copy", then one URI per line,
// the lines joined by LF (no LF after the last).
std::string CopiedFilesOf(const std::vector<std::string>& paths);

// The paths as text, one per line, joined by LF.
std::string PathsTextOf(const std::vector<std::string>& paths);

// The path a file:// URI names, its %XX sequences decoded to their bytes.
// Takes "file:///p" and "file://localhost/p" (scheme and host in any letter
// case); a query or fragment ends the path. Nothing for any other scheme, a
// file URI of another host, a relative or empty path, or a "%" not followed
// by two hex digits.
std::optional<std::string> PathOfFileUri(std::string_view uri);

// The URIs of a uri-list: its lines (ended by CR LF or LF alone), without
// the empty ones and the comments ("#" at the start).
std::vector<std::string> UrisOfList(std::string_view list);

}  // namespace trawlix
