// Reading a small file whole (a settings file) without ever waiting for it:
// only a regular file is opened. A FIFO, a device, a socket or a folder (a
// symbolic link to one counts as what it names) is looked at, never opened,
// so neither a FIFO without a writer nor an endless device can hold the
// caller; a file larger than the caller's limit is not read.
//
// Thread-safe; no state.
#pragma once

#include <cstddef>
#include <string>

namespace trawlix {

struct TSmallFile {
  enum TResult {
    Read,        // bytes holds the whole file
    Missing,     // no such file (or a folder of the path is missing or no folder)
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // more than the limit
    Failed,      // the system refused (errno value in error)
  };
  TResult result = Missing;
  std::string bytes;
  int error = 0;
  unsigned mode = 0;  // NotRegular: the st_mode of what is there
};

TSmallFile ReadSmallRegularFile(const std::string& path, size_t limit);

// True when path names an entry (a link followed) that is not a regular
// file; false when it is a regular file or there is none.
bool IsThereButNotRegular(const std::string& path);

}  // namespace trawlix
