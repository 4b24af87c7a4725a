#include "platform/Trash.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/Errors.h"
#include "platform/Utf8.h"

namespace trawlix {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";

// Where a folder lies: its mount (where statx tells it; else the device
// alone) and its inode.
struct TPlace {
  bool valid = false;
  bool hasMount = false;
  uint64_t mount = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

TPlace PlaceOf(int fd) {
  TPlace place;
  struct statx stx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &stx) != 0)
    return place;
  place.valid = true;
  place.hasMount = (stx.stx_mask & STATX_MNT_ID) != 0;
  place.mount = stx.stx_mnt_id;
  place.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  place.inode = stx.stx_ino;
  return place;
}

// A rename works only within one mount: two binds of one file system are two.
bool SameMount(const TPlace& a, const TPlace& b) {
  if (!a.valid || !b.valid) return false;
  if (a.hasMount && b.hasMount) return a.mount == b.mount;
  return a.device == b.device;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home trash's path, without a trailing "/"; empty when there is none.
std::string HomeTrashPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset.
  if (data && data[0] == '/') return WithoutTrailingSlashes(data) + "/Trash";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithoutTrailingSlashes(home) + "/.local/share/Trash";
}

// How an own folder of a trash failed to open.
enum class TOwnFolder { Open, Failed, Unsafe };

// Opens (and makes, 0700, where missing) the folder name of parent, which
// must be a folder (no link) of this user; with othersBarred, one that
// nobody else may write to.
TOwnFolder OpenOwnFolder(int parent, const char* name, bool othersBarred, TUniqueFd& out) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return TOwnFolder::Failed;
  out.Reset(::openat(parent, name, kFolderFlags | O_NOFOLLOW));
  if (!out.Valid())
    return (errno == ENOTDIR || errno == ELOOP) ? TOwnFolder::Unsafe : TOwnFolder::Failed;
  struct stat st;
  if (::fstat(out.Get(), &st) != 0) return TOwnFolder::Failed;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (othersBarred && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    out.Reset();
    return TOwnFolder::Unsafe;
  }
  return TOwnFolder::Open;
}

int ErrorOf(TOwnFolder result) {
  return result == TOwnFolder::Unsafe ? kErrUnsafeTrash : ErrnoToErrorCode(errno);
}

// Opens files/ and info/ of the open trash folder.
bool OpenParts(int folder, bool othersBarred, TTrashFolder& trash, int& error) {
  TOwnFolder result = OpenOwnFolder(folder, "files", othersBarred, trash.files);
  if (result == TOwnFolder::Open) result = OpenOwnFolder(folder, "info", othersBarred, trash.info);
  if (result == TOwnFolder::Open) return true;
  error = ErrorOf(result);
  return false;
}

// Makes the folders of an absolute path that are missing (0700), as the
// system resolves the path.
bool MakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

// The home trash, when entries of a folder at `at` go there: 1 opened, 0 not
// for these entries, -1 failed (error set).
int OpenHomeTrash(const TPlace& at, TTrashFolder& trash, int& error) {
  const std::string home = HomeTrashPath();
  if (home.empty()) return 0;
  // The nearest folder of the path that exists tells the file system.
  std::string nearest = home;
  for (;;) {
    TUniqueFd fd(::open(nearest.c_str(), kFolderFlags));
    if (fd.Valid()) {
      if (!SameMount(PlaceOf(fd.Get()), at)) return 0;
      break;
    }
    const size_t slash = nearest.rfind('/');
    if (errno != ENOENT || slash == 0 || slash == std::string::npos) return 0;
    nearest.resize(slash);
  }
  if (nearest != home && !MakeFolders(home)) {
    error = ErrnoToErrorCode(errno);
    return -1;
  }
  TUniqueFd folder(::open(home.c_str(), kFolderFlags));
  if (!folder.Valid()) {
    error = ErrnoToErrorCode(errno);
    return -1;
  }
  // A home trash kept elsewhere through a link may lie on another mount.
  if (!SameMount(PlaceOf(folder.Get()), at)) return 0;
  struct stat st;
  if (::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
    error = kErrUnsafeTrash;
    return -1;
  }
  if (!OpenParts(folder.Get(), false, trash, error)) return -1;
  trash.path = home + "/";
  trash.pathBase.clear();
  return 1;
}

bool HeldInMemory(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto magic = static_cast<uint64_t>(fs.f_type);
  return magic == TMPFS_MAGIC || magic == RAMFS_MAGIC;
}

// The top folder of the mount of the folder at folderPath: the last folder
// on the way up through ".." that lies on the same mount. Hands out its
// path, ending in "/".
TUniqueFd OpenTopFolder(int folder, const TPlace& at, std::string_view folderPath,
                        std::string& topPath) {
  size_t parts = 0;
  for (size_t i = 1; i < folderPath.size(); ++i)
    if (folderPath[i] == '/') ++parts;
  TUniqueFd cur(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!cur.Valid()) return cur;
  TPlace here = at;
  size_t up = 0;
  while (up < parts) {
    TUniqueFd parent(::openat(cur.Get(), "..", kFolderFlags));
    if (!parent.Valid()) break;
    const TPlace there = PlaceOf(parent.Get());
    if (!SameMount(there, at) || (there.inode == here.inode && there.device == here.device)) break;
    cur = std::move(parent);
    here = there;
    ++up;
  }
  // folderPath less its last `up` names.
  size_t end = folderPath.size() - 1;  // its final "/"
  for (size_t i = 0; i < up; ++i) end = folderPath.rfind('/', end - 1);
  topPath.assign(folderPath.substr(0, end + 1));
  return cur;
}

// The trash at the top of the folder's mount.
bool OpenTopTrash(int folder, const TPlace& at, std::string_view folderPath, TTrashFolder& trash,
                  int& error) {
  std::string top;
  TUniqueFd topFd = OpenTopFolder(folder, at, folderPath, top);
  if (!topFd.Valid()) {
    error = ErrnoToErrorCode(errno);
    return false;
  }
  if (HeldInMemory(topFd.Get())) {
    error = kErrNoTrash;
    return false;
  }
  const std::string uid = std::to_string(::geteuid());
  // $top/.Trash/$uid, where .Trash is a folder (no link) with the sticky bit.
  TUniqueFd shared(::openat(topFd.Get(), ".Trash", kFolderFlags | O_NOFOLLOW));
  struct stat st;
  if (shared.Valid() && ::fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    TUniqueFd mine;
    if (OpenOwnFolder(shared.Get(), uid.c_str(), true, mine) == TOwnFolder::Open &&
        OpenParts(mine.Get(), true, trash, error)) {
      trash.path = top + ".Trash/" + uid + "/";
      trash.pathBase = top;
      return true;
    }
    // Not usable (another user's folder in it, say): the trash of our own.
    trash.files.Reset();
    trash.info.Reset();
  }
  TUniqueFd mine;
  const TOwnFolder result = OpenOwnFolder(topFd.Get(), (".Trash-" + uid).c_str(), true, mine);
  if (result != TOwnFolder::Open) {
    error = ErrorOf(result);
    return false;
  }
  if (!OpenParts(mine.Get(), true, trash, error)) return false;
  trash.path = top + ".Trash-" + uid + "/";
  trash.pathBase = top;
  return true;
}

// leaf cut to at most `room` bytes, at the start of a character.
std::string_view Shortened(std::string_view leaf, size_t room) {
  if (leaf.size() <= room) return leaf;
  const char* p = leaf.data();
  const char* end = leaf.data() + leaf.size();
  size_t kept = 0;
  while (p < end) {
    const char* next = p;
    DecodeUtf8(next, end);
    if (static_cast<size_t>(next - leaf.data()) > room) break;
    kept = static_cast<size_t>(next - leaf.data());
    p = next;
  }
  return leaf.substr(0, kept);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool OpenTrashFor(int folder, std::string_view folderPath, TTrashFolder& trash, int& error) {
  trash = TTrashFolder();
  const TPlace at = PlaceOf(folder);
  if (!at.valid || folderPath.empty() || folderPath.front() != '/' || folderPath.back() != '/') {
    error = ErrnoToErrorCode(at.valid ? EINVAL : errno);
    return false;
  }
  switch (OpenHomeTrash(at, trash, error)) {
    case 1:
      return true;
    case -1:
      return false;
    default:
      break;
  }
  trash = TTrashFolder();
  return OpenTopTrash(folder, at, folderPath, trash, error);
}

bool IsTrashPart(const TTrashFolder& trash, int folder) {
  struct stat here;
  if (::fstat(folder, &here) != 0) return false;
  for (const TUniqueFd* part : {&trash.files, &trash.info}) {
    struct stat st;
    if (part->Valid() && ::fstat(part->Get(), &st) == 0 && st.st_dev == here.st_dev &&
        st.st_ino == here.st_ino)
      return true;
  }
  return false;
}

bool ReserveTrashName(const TTrashFolder& trash, std::string_view leaf,
                      std::string_view originalPath, std::string& name, int& error) {
  std::string_view recorded = originalPath;
  if (!trash.pathBase.empty() && originalPath.substr(0, trash.pathBase.size()) == trash.pathBase)
    recorded.remove_prefix(trash.pathBase.size());
  const std::string text = TrashInfoText(recorded, std::time(nullptr));
  // Room for ".NNNNN" and the record's suffix within one name.
  constexpr size_t kCounterRoom = 6;
  const std::string base(Shortened(leaf, NAME_MAX - kInfoSuffix.size() - kCounterRoom));
  constexpr int kTries = 99999;
  for (int n = 1; n <= kTries; ++n) {
    name = n == 1 ? base : base + "." + std::to_string(n);
    const std::string record = name + std::string(kInfoSuffix);
    TUniqueFd fd(::openat(trash.info.Get(), record.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      error = ErrnoToErrorCode(errno);
      return false;
    }
    // An entry without a record in files/ keeps its name too.
    struct stat st;
    if (::fstatat(trash.files.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      ::unlinkat(trash.info.Get(), record.c_str(), 0);
      continue;
    }
    const bool written = WriteAll(fd.Get(), text);
    const int closed = ::close(fd.Release());
    if (!written || closed != 0) {
      error = ErrnoToErrorCode(errno);
      ::unlinkat(trash.info.Get(), record.c_str(), 0);
      return false;
    }
    return true;
  }
  error = ErrnoToErrorCode(EEXIST);
  return false;
}

void DropTrashRecord(const TTrashFolder& trash, const std::string& name) {
  ::unlinkat(trash.info.Get(), (name + std::string(kInfoSuffix)).c_str(), 0);
}

std::string EncodeTrashInfoPath(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool DecodeTrashInfoPath(std::string_view text, std::string& bytes) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string TrashInfoText(std::string_view path, time_t deletedAt) {
  struct tm local {};
  ::localtime_r(&deletedAt, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + EncodeTrashInfoPath(path) + "\nDeletionDate=" + date + "\n";
}

}  // namespace trawlix
