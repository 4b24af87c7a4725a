// File systems of a test's own: a tmpfs or an ext2 image mounted in a
// temporary tree, and bind mounts (also read-only ones). Each says why it
// could not be made (a test skips then) and goes when it goes.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TempTree.h"

namespace trawlix::test {

class OwnFileSystem {
 public:
  // type "tmpfs" (with its mount options), or "ext2" (an image on a loop
  // device), mounted at the folder `at` of the tree.
  OwnFileSystem(const TempTree& tree, const std::string& type,
                const std::string& options = "size=1m", const std::string& at = "mnt")
      : at_(tree.createDir(at)) {
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    std::string command;
    if (type == "tmpfs") {
      command = "mount -t tmpfs -o '" + options + "' tmpfs '" + at_ + "'";
    } else {
      const std::string image = tree.Path(at + ".image");
      command = "truncate -s 4M '" + image + "' && mkfs.ext2 -q '" + image +
                "' && mount -o loop '" + image + "' '" + at_ + "'";
    }
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
      why_ = "cannot mount " + type + " here";
  }
  ~OwnFileSystem() {
    if (why_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  OwnFileSystem(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(const OwnFileSystem&) = delete;
  const std::string& Why() const { return why_; }

 private:
  std::string at_, why_;
};

// Fills the file system of path to its last block: writes in ever smaller
// pieces until not even one byte fits.
inline void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string zeros(64 * 1024, '\0');
  for (size_t piece : {zeros.size(), size_t{4096}, size_t{1}})
    while (::write(fd, zeros.data(), piece) > 0) {
    }
  ::close(fd);
}

// The folder from seen a second time at to (made where missing), read-only
// when asked.
class BindMount {
 public:
  BindMount(const TempTree& tree, const std::string& from, const std::string& to,
            bool readOnly = false)
      : at_(tree.createDir(to)) {
    if (::mount(tree.Path(from).c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = "no bind mounts here";
      return;
    }
    if (readOnly &&
        ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      why_ = "no bind mounts here (read-only)";
  }
  ~BindMount() { ::umount2(at_.c_str(), MNT_DETACH); }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  const std::string& Why() const { return why_; }

 private:
  std::string at_, why_;
};

}  // namespace trawlix::test
