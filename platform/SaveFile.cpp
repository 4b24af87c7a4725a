#include "platform/SaveFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Errors.h"

namespace trawlix {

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
  temp_ = FolderPart(target_).append(".trawlix-save-XXXXXX");
  fd_.Reset(::mkostemp(temp_.data(), O_CLOEXEC));
  if (!fd_.Valid()) {
    temp_.clear();
    RaiseErrno(errno);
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
  if (!temp_.empty() && ::fsync(fd_.Get()) != 0) Fail(errno);
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd_.Release()) != 0 && errno != EINTR) Fail(errno);
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  temp_.clear();
  // The rename itself reaches the disk with its folder.
  const std::string part = FolderPart(target_);
  const TUniqueFd folder(
      ::open(part.empty() ? "." : part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
}

void TSaveFile::Fail(int err) {
  used_ = 0;
  fd_.Reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  RaiseErrno(err);
}

}  // namespace trawlix
