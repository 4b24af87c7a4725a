/*
 * Reads a whole file into memory only when it is a regular file of at most limit bytes, and
 * otherwise reports why through the result kind, an errno value and the mode last seen. The type
 * and size are checked by path before opening and the type again on the open descriptor.
 */
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace trawlix {

TSmallFile ReadSmallRegularFile(const std::string& path, size_t limit) {
  TSmallFile file;
  // Every early return goes through this lambda, which clears bytes so that a result other than
  // Read never carries partial data.
  auto ends = [&file](TSmallFile::TResult result, int error = 0) {
    file.result = result;
    file.error = error;
    file.bytes.clear();
    return file;
  };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ends(TSmallFile::Missing)
                                               : ends(TSmallFile::Failed, errno);
  file.mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) return ends(TSmallFile::NotRegular);
  if (static_cast<uint64_t>(st.st_size) > limit) return ends(TSmallFile::TooLarge);
  // Non-blocking and checked again once open: something put in the file's
  // place meanwhile is not read either.
  const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return ends(TSmallFile::Failed, errno);
  if (::fstat(fd.Get(), &st) != 0) return ends(TSmallFile::Failed, errno);
  file.mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) return ends(TSmallFile::NotRegular);
  // One byte beyond the limit tells a file that grew meanwhile.
  file.bytes.resize(limit + 1);
  size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd.Get(), file.bytes.data() + got, file.bytes.size() - got);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ends(TSmallFile::Failed, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // For example, with a limit of 10 the buffer holds 11 bytes, so got is 11 only when the file now
  // has more than 10.
  if (got > limit) return ends(TSmallFile::TooLarge);
  file.bytes.resize(got);
  file.result = TSmallFile::Read;
  return file;
}

// stat follows symbolic links, so a link to a regular file does not count. A missing path gives
// false.
bool IsThereButNotRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace trawlix
