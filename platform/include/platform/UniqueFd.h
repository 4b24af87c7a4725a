// TUniqueFd: the one owner of a file descriptor in the program. It closes
// the descriptor when it goes (leaving errno as it was, so a descriptor
// closed on the way out of a failed call keeps that call's reason), is
// moved, never copied, and hands the descriptor out for the system calls
// that take one (Get) or gives it up to another owner (Release).
//
// Not thread-safe; one owner per descriptor.
#pragma once

namespace trawlix {

class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(TUniqueFd&& o) noexcept : fd_(o.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any; errno stays as it was) and holds fd
  // instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace trawlix
