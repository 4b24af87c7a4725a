#include "platform/UniqueFd.h"

#include <unistd.h>

namespace trawlix {

void TUniqueFd::Reset(int fd) {
  // Linux releases the descriptor even when close reports an error.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace trawlix
