#include "platform/SaveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

#include "platform/Errors.h"
#include "platform/SaveSeam.h"

namespace trawlix {

std::function<int(int fd)> SaveSyncHook;

namespace {

// The folder part of a path, up to and with its last "/"; empty for a bare
// name.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a save must replace: a symbolic link is followed to the file it
// names, link by link (a relative link from the link's own folder), so the
// link itself stays a link. A dangling link gives the path of the file it
// would name.
std::string SaveTargetPath(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return path;
    target.resize(static_cast<size_t>(n));
    if (target.empty() || target[0] != '/') target.insert(0, FolderPart(path));
    path = std::move(target);
  }
  RaiseErrno(ELOOP);
}

// A named new file of a save: this prefix and six letters or digits, as
// mkostemp makes them.
constexpr char kTempPrefix[] = ".trawlix-save-";
constexpr size_t kTempPrefixLength = sizeof(kTempPrefix) - 1;
constexpr size_t kTempRandomLength = 6;

// When the program started: a new file of a save left by a run that was
// killed is older than that (this run's own are not).
const auto kProgramStart = std::chrono::system_clock::now();

std::atomic<bool> useAnonymousFiles{true};

bool IsTempName(const char* name) {
  if (std::strncmp(name, kTempPrefix, kTempPrefixLength) != 0) return false;
  const char* rest = name + kTempPrefixLength;
  if (std::strlen(rest) != kTempRandomLength) return false;
  for (const char* c = rest; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
      return false;
  return true;
}

// Removes the new files of saves that an earlier run left in the folder
// when it was killed: only names of the pattern above, only regular files of
// this user, only those last written before this run began.
void RemoveLeftovers(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const auto start =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kProgramStart.time_since_epoch())
          .count();
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    struct stat st;
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const long long written =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && written < start)
      (void)::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Gives an anonymous file (O_TMPFILE) a fresh name of the pattern in the
// folder; the name, or nothing with errno set.
std::optional<std::string> LinkUnderFreshName(int fd, int folder) {
  static thread_local std::mt19937 random(std::random_device{}());
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = kTempPrefix;
    for (size_t i = 0; i < kTempRandomLength; ++i)
      name += kLetters[random() % (sizeof(kLetters) - 1)];
    // Without a name the file can be linked only by one who may pass over
    // permissions, or through its descriptor's link in /proc.
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    if (errno == EEXIST) continue;
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

// Flushes the new file of a save to the disk (or asks the tests' hook).
int SyncNewFile(int fd) { return SaveSyncHook ? SaveSyncHook(fd) : ::fsync(fd); }

// The mode bits a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

TSaveFile::TSaveFile(const std::string& path)
    : target_(path.empty() ? path : SaveTargetPath(path)), buffer_(kFlushAt + 64 * 1024) {
  if (target_.empty()) RaiseErrno(ENOENT);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) RaiseErrno(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // Non-blocking: a FIFO without a reader fails at once, and one whose
    // reader stops reading fails after kStallLimitMs instead of holding the
    // window for good.
    fd_.Reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_.Valid()) RaiseErrno(errno);
    return;
  }
  // The existing file must be one we may replace: the same test the
  // system would make for writing it in place.
  if (exists && ::access(target_.c_str(), W_OK) != 0) RaiseErrno(errno);
  const std::string folderPath = FolderPart(target_);
  folder_.Reset(
      ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.Valid()) RaiseErrno(errno);
  RemoveLeftovers(folder_.Get());
  // A file without a name until it is complete: a run killed meanwhile
  // leaves nothing behind. Where the file system has none, a named one.
  if (useAnonymousFiles)
    fd_.Reset(::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  anonymous_ = fd_.Valid();
  if (!anonymous_) {
    temp_ = folderPath + kTempPrefix + std::string(kTempRandomLength, 'X');
    fd_.Reset(::mkostemp(temp_.data(), O_CLOEXEC));
    if (!fd_.Valid()) {
      temp_.clear();
      RaiseErrno(errno);
    }
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
    (void)::fchown(fd_.Get(), st.st_uid, st.st_gid);  // best effort: only root may give files away
  if (::fchmod(fd_.Get(), mode) != 0) Fail(errno);
}

TSaveFile::~TSaveFile() {
  fd_.Reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void TSaveFile::Append(std::string_view bytes) {
  char* p = Reserve(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  Commit(p + bytes.size());
}

void TSaveFile::Flush() {
  const char* p = buffer_.data();
  size_t left = used_;
  while (left > 0) {
    const ssize_t n = ::write(fd_.Get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A pipe or device that takes no more for now: wait for room.
      pollfd room{fd_.Get(), POLLOUT, 0};
      const int ready = ::poll(&room, 1, kStallLimitMs);
      if (ready == 0) Fail(ETIMEDOUT);
      if (ready < 0 && errno != EINTR) Fail(errno);
      continue;
    }
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
  }
  used_ = 0;
}

void TSaveFile::Close() {
  Flush();
  const bool replaces = anonymous_ || !temp_.empty();
  if (replaces && SyncNewFile(fd_.Get()) != 0) Fail(errno);
  if (anonymous_) {
    // Named only now that every byte is on the disk, and at once renamed
    // over the target.
    const std::optional<std::string> name = LinkUnderFreshName(fd_.Get(), folder_.Get());
    if (!name) Fail(errno);
    temp_ = FolderPart(target_) + *name;
  }
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd_.Release()) != 0 && errno != EINTR) Fail(errno);
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  temp_.clear();
  // The rename itself reaches the disk with its folder.
  ::fsync(folder_.Get());
}

void SetAnonymousSaveFiles(bool use) { useAnonymousFiles = use; }

void TSaveFile::Fail(int err) {
  used_ = 0;
  fd_.Reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  RaiseErrno(err);
}

}  // namespace trawlix
