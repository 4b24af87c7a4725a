#include "platform/NoLinkPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/DirEnum.h"
#include "platform/FallbackSeam.h"

namespace trawlix {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Every file opened to be read: never the link as the last name, never
// waiting on a FIFO or device.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// openat2 is tried until the kernel (or a sandbox) says it has none.
std::atomic<bool> haveOpenat2{true};
std::atomic<bool> noOpenat2Forced{false};

bool IsDotPart(std::string_view part) { return part == "." || part == ".."; }

// Opens what rel names (relative, "/"-separated, no "." or ".." parts,
// shorter than the path limit) from dirfd on, with flags, none of its parts
// through a link.
int OpenBelow(int dirfd, const std::string& rel, int flags) {
  if (haveOpenat2.load(std::memory_order_relaxed) &&
      !noOpenat2Forced.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    if (errno == ENOSYS) haveOpenat2.store(false, std::memory_order_relaxed);
  }
  // One part at a time: O_NOFOLLOW with O_DIRECTORY refuses a link.
  TUniqueFd cur(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
  if (!cur.Valid()) return -1;
  size_t at = 0;
  while (at < rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    if (end > at) {
      const std::string part = rel.substr(at, end - at);
      const bool last = rel.find_first_not_of('/', end) == std::string::npos;
      const int next =
          ::openat(cur.Get(), part.c_str(), (last ? flags : kFolderFlags) | O_NOFOLLOW);
      if (next < 0) return -1;
      cur.Reset(next);
    }
    at = end + 1;
  }
  return cur.Release();
}

int OpenFoldersBelow(int dirfd, const std::string& rel) {
  return OpenBelow(dirfd, rel, kFolderFlags);
}

}  // namespace

void ForceNoOpenat2(bool on) { noOpenat2Forced.store(on); }
bool NoOpenat2Forced() { return noOpenat2Forced.load(); }

namespace {

// The folder at an absolute path, opened from the open root folder on; the
// root itself (moved out of rootOwned when given, else a copy of root) for
// "/".
TUniqueFd OpenFolderFromRoot(int root, TUniqueFd* rootOwned, std::string_view folder) {
  if (folder.empty() || folder[0] != '/') {
    errno = EINVAL;
    return TUniqueFd();
  }
  // The parts below the root, without the slashes at either end.
  std::string_view folders = folder.substr(1);
  while (!folders.empty() && folders.back() == '/') folders.remove_suffix(1);
  TUniqueFd cur;  // the folder reached so far, once a piece was opened
  // Pieces shorter than the path limit, cut at a "/", each opened relative
  // to the folder the one before reached.
  constexpr size_t kPiece = PATH_MAX - 256;
  size_t at = 0;
  while (at < folders.size()) {
    size_t end = std::min(folders.size(), at + kPiece);
    if (end < folders.size()) {
      const size_t cut = folders.rfind('/', end);
      end = (cut == std::string_view::npos || cut <= at) ? folders.find('/', at) : cut;
      if (end == std::string_view::npos) end = folders.size();
    }
    const std::string piece(folders.substr(at, end - at));
    for (size_t p = 0; p <= piece.size();) {
      size_t q = piece.find('/', p);
      if (q == std::string::npos) q = piece.size();
      if (IsDotPart(std::string_view(piece).substr(p, q - p))) {
        errno = EINVAL;
        return TUniqueFd();
      }
      p = q + 1;
    }
    if (!piece.empty()) {
      const int next = OpenFoldersBelow(cur.Valid() ? cur.Get() : root, piece);
      if (next < 0) return TUniqueFd();
      cur.Reset(next);
    }
    at = end + 1;
  }
  if (cur.Valid()) return cur;
  if (rootOwned) return std::move(*rootOwned);
  return TUniqueFd(::fcntl(root, F_DUPFD_CLOEXEC, 0));
}

}  // namespace

TUniqueFd OpenFolderNoLinks(std::string_view folder) {
  TUniqueFd root(::open("/", kFolderFlags));
  if (!root.Valid()) return TUniqueFd();
  return OpenFolderFromRoot(root.Get(), &root, folder);
}

TUniqueFd OpenFolderNoLinks(std::string_view folder, int root) {
  return OpenFolderFromRoot(root, nullptr, folder);
}

TUniqueFd OpenParentNoLinks(std::string_view path, std::string& leaf) {
  leaf.clear();
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == path.size() - 1 ||
      IsDotPart(path.substr(slash + 1))) {
    errno = EINVAL;
    return TUniqueFd();
  }
  TUniqueFd dir = OpenFolderNoLinks(path.substr(0, slash + 1));
  if (dir.Valid()) leaf.assign(path.substr(slash + 1));
  return dir;
}

bool StatEntryAt(int dirfd, const char* name, struct statx& stx) {
  return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                 STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME,
                 &stx) == 0;
}

bool StatEntryNoLinks(std::string_view path, struct statx& stx, TUniqueFd* parent,
                      std::string* leafOut) {
  std::string leaf;
  TUniqueFd dir = OpenParentNoLinks(path, leaf);
  if (!dir.Valid()) return false;
  if (!StatEntryAt(dir.Get(), leaf.c_str(), stx)) return false;
  if (parent) *parent = std::move(dir);
  if (leafOut) *leafOut = std::move(leaf);
  return true;
}

TUniqueFd OpenForReadingNoLinks(std::string_view path) {
  std::string leaf;
  TUniqueFd dir = OpenParentNoLinks(path, leaf);
  if (!dir.Valid()) return TUniqueFd();
  return OpenForReadingAt(dir.Get(), leaf.c_str());
}

TUniqueFd OpenForReadingAt(int dirfd, const char* name) {
  return TUniqueFd(::openat(dirfd, name, kReadFlags));
}

TUniqueFd OpenBelowNoLinks(int dirFd, std::string_view rel, int flags) {
  if (rel.empty() || rel.front() == '/') {
    errno = EINVAL;
    return TUniqueFd();
  }
  // Pieces shorter than the path limit, cut at a "/": the folders before
  // the last piece are only passed through.
  constexpr size_t kPiece = PATH_MAX - 256;
  TUniqueFd held;  // the folder reached so far, once a piece was opened
  size_t at = 0;
  for (;;) {
    const int from = held.Valid() ? held.Get() : dirFd;
    if (rel.size() - at <= kPiece)
      return TUniqueFd(OpenBelow(from, std::string(rel.substr(at)), flags));
    size_t cut = rel.rfind('/', at + kPiece);
    if (cut == std::string_view::npos || cut <= at) {
      errno = ENAMETOOLONG;
      return TUniqueFd();
    }
    TUniqueFd next(OpenBelow(from, std::string(rel.substr(at, cut - at)), kFolderFlags));
    if (!next.Valid()) return TUniqueFd();
    held = std::move(next);
    at = cut + 1;
  }
}

TUniqueFd OpenListedFileForReading(const std::string& path, struct stat& st) {
  // A path too long for the system is taken relative to its folder.
  TUniqueFd folder;
  const char* name = path.c_str();
  if (path.size() >= PATH_MAX) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      errno = ENAMETOOLONG;
      return TUniqueFd();
    }
    folder.Reset(OpenPath(path.substr(0, slash + 1), kFolderFlags));
    if (!folder.Valid()) return TUniqueFd();
    name += slash + 1;
  }
  return OpenListedFileForReadingAt(folder.Valid() ? folder.Get() : AT_FDCWD, name, st);
}

TUniqueFd OpenExaminedFileForReadingAt(int dirfd, const char* name, uint64_t device, uint64_t inode,
                                       struct stat& st) {
  // Looked at once more before the open all the same: a device put in its
  // place since the listing is never opened, not even to be let go.
  TUniqueFd file = OpenListedFileForReadingAt(dirfd, name, st);
  if (!file.Valid()) return file;
  if (static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode) {
    errno = ESTALE;
    return TUniqueFd();
  }
  return file;
}

TUniqueFd OpenListedFileForReadingAt(int dirfd, const char* name, struct stat& st) {
  struct stat looked;
  if (::fstatat(dirfd, name, &looked, AT_SYMLINK_NOFOLLOW) != 0) return TUniqueFd();
  if (!S_ISREG(looked.st_mode)) {
    errno = S_ISDIR(looked.st_mode) ? EISDIR : EINVAL;
    return TUniqueFd();
  }
  TUniqueFd file(::openat(dirfd, name, kReadFlags));
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0) return TUniqueFd();
  if (!S_ISREG(st.st_mode) || st.st_ino != looked.st_ino || st.st_dev != looked.st_dev) {
    errno = ESTALE;
    return TUniqueFd();
  }
  return file;
}

}  // namespace trawlix
