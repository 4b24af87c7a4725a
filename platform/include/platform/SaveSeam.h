// For tests only: a hook a save calls in place of fsync on its new file,
// right before the new file is renamed over the target, so a test can look
// at what lies on the disk at that moment (every byte in the new file, the
// target still as it was) and make the flush fail. The program never sets
// it; it is empty unless a test sets it.
//
// Called on the saving thread, synchronously, with the new file's
// descriptor; returns what fsync would (0, or -1 with errno set). A test
// sets it before it saves and clears it after.
#pragma once

#include <functional>

namespace trawlix {

extern std::function<int(int fd)> SaveSyncHook;

}  // namespace trawlix
