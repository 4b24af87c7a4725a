#include "platform/ShareFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace trawlix {

bool LinkOpenFile(int fd, int toDir, const char* name) {
  if (::linkat(fd, "", toDir, name, AT_EMPTY_PATH) == 0) return true;
  // Without CAP_DAC_READ_SEARCH the empty path is refused (ENOENT); the
  // descriptor's own entry in /proc leads to the same file.
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), toDir, name, AT_SYMLINK_FOLLOW) == 0;
}

bool ExchangeEntries(int dir, const char* a, const char* b) {
  return ::renameat2(dir, a, dir, b, RENAME_EXCHANGE) == 0;
}

bool RenameOver(int dir, const char* from, const char* to) {
  return ::renameat(dir, from, dir, to) == 0;
}

TShareResult ShareRange(int src, int dst, uint64_t offset, uint64_t length, uint64_t* done) {
  // The request and its one destination, laid out as the kernel reads them.
  alignas(file_dedupe_range) unsigned char
      buffer[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)] = {};
  auto* range = reinterpret_cast<file_dedupe_range*>(buffer);
  range->src_offset = offset;
  range->src_length = length;
  range->dest_count = 1;
  file_dedupe_range_info& info = range->info[0];
  info.dest_fd = dst;
  info.dest_offset = offset;
  if (done) *done = 0;
  if (::ioctl(src, FIDEDUPERANGE, range) != 0) return TShareResult::Failed;
  if (info.status == FILE_DEDUPE_RANGE_DIFFERS) return TShareResult::Differs;
  if (info.status < 0) {
    errno = -info.status;
    return TShareResult::Failed;
  }
  if (done) *done = info.bytes_deduped;
  return TShareResult::Shared;
}

}  // namespace trawlix
