#include "platform/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

namespace trawlix {

void TUniqueFd::Reset(int fd) {
  if (fd_ >= 0) {
    // Closing never hides why a call before it failed. Linux releases the
    // descriptor even when close reports an error.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

}  // namespace trawlix
