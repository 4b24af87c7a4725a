// The ways the platform layer can go, for tests that run a case each way:
// as this machine goes, and the paths of systems this machine is not
// (platform/FallbackSeam.h), which nothing else makes the suite take.
#pragma once

#include "platform/FallbackSeam.h"

namespace trawlix::test {

struct TPlatformWay {
  const char* name;
  bool noOpenat2;
  bool renameWithoutFlags;
};

inline constexpr TPlatformWay kPlatformWays[] = {
    {"as this machine goes", false, false},
    {"without openat2: folder by folder with O_NOFOLLOW", true, false},
    {"a file system without rename flags", false, true},
};

// Takes a way while it lives; the machine's own way after.
class UsePlatformWay {
 public:
  explicit UsePlatformWay(const TPlatformWay& way) {
    ForceNoOpenat2(way.noOpenat2);
    ForceRenameWithoutFlags(way.renameWithoutFlags);
  }
  ~UsePlatformWay() {
    ForceNoOpenat2(false);
    ForceRenameWithoutFlags(false);
  }
  UsePlatformWay(const UsePlatformWay&) = delete;
  UsePlatformWay& operator=(const UsePlatformWay&) = delete;
};

}  // namespace trawlix::test
