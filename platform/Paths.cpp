/*
 * Makes paths absolute and normal and tests folders and files. ExpandFileName puts the working
 * folder from GetCurrentDir in front of a relative path. It then folds ".", ".." and repeated
 * slashes as text only, without asking the file system. RealFolderPath resolves links, but it
 * gives back the path it was handed unless both paths lead to the same device and inode.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/DirEnum.h"
#include "platform/UniqueFd.h"

namespace trawlix {

// Doubles the buffer from 4096 bytes for as long as getcwd reports ERANGE. Any other error gives
// an empty string, which ExpandFileName takes as failure.
std::string GetCurrentDir() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  // Cuts the string at the terminating NUL so that it holds only the path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string ExpandFileName(std::string_view path) {
  std::string full;
  if (path.empty() || path.front() != '/') {
    full = GetCurrentDir();
    if (full.empty()) return {};
    full.push_back('/');
  }
  full.append(path);
  const bool trailing = !path.empty() && path.back() == '/';

  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // ".." drops the part before it and is ignored at the root, so "/../a" gives "/a".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  // Example: "/a/.." leaves no parts and gives "/" with no second slash, even when trailing is
  // set.
  if (out.empty()) return "/";
  if (trailing) out.push_back('/');
  return out;
}

std::string RealFolderPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved(real);
  std::free(real);
  // The text of a link can name another folder than the one it leads to
  // (a folder on a file system detached meanwhile, or one removed): the
  // resolved path stands in only where it leads to the same folder.
  struct stat given {};
  struct stat found {};
  if (::stat(path.c_str(), &given) != 0 || ::lstat(resolved.c_str(), &found) != 0 ||
      given.st_dev != found.st_dev || given.st_ino != found.st_ino)
    return path;
  return resolved;
}

std::string IncludeTrailingPathDelimiter(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  if (path.size() >= PATH_MAX) {  // reached in pieces, as stat would resolve it
    const TUniqueFd folder(OpenPath(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid();
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a folder counts as a file here, while
  // DirectoryExists uses stat and follows it.
  return !path.empty() && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

TUniqueFd OpenFolder(const std::string& path) {
  return TUniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace trawlix
