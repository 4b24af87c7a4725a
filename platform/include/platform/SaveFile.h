// TSaveFile: a file written for a save, filled through a buffer.
//
// A save never costs the user a file. A regular file, or a new name, is
// never written in place: the bytes go into a new file in the target's
// folder, which is flushed to the disk and only then (Close) renamed over
// the target, with the replaced file's permission bits (and owner, where the
// system lets the program give it). Until then, and after any failure (the
// new file is removed), the target is exactly as it was. A symbolic link as
// the target stays a link: the file it names, link by link, is the one
// replaced. A FIFO or a device is written directly, without blocking: one
// without a reader fails at once, one that takes nothing for ten seconds
// fails the save.
//
// The new file has no name while it is written (O_TMPFILE), where the file
// system allows it: it gets one (".trawlix-save-" and six letters) only
// once it is complete, and is renamed over the target at once, so a run
// killed meanwhile leaves nothing. Where a named new file is needed, one
// left by a killed run is removed by the next save into that folder: only
// names of that pattern, only regular files of this user, only those last
// written before the program started.
//
// Every failure, creating the file included, throws EInOutError with the
// error code and text of the failed call. An object dropped without Close
// (an exception on the caller's side) leaves the target as it was.
//
// Bytes are written in place: Reserve gives room for n bytes, Commit takes
// what was written there up to its end.
//
// One thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace trawlix {

class TSaveFile {
 public:
  // The buffer is written out once it holds this much.
  static constexpr size_t kFlushAt = 256 * 1024;
  // How long a FIFO or device may take nothing before the save fails.
  static constexpr int kStallLimitMs = 10000;

  // Opens the save of path: the new file beside the target, or the FIFO or
  // device itself. An empty path, a folder, or a target that may not be
  // replaced fails here.
  explicit TSaveFile(const std::string& path);
  ~TSaveFile();
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;

  // Room for n bytes at the returned pointer.
  char* Reserve(size_t n) {
    if (used_ + n > buffer_.size()) {
      Flush();
      if (n > buffer_.size()) buffer_.resize(n);
    }
    return buffer_.data() + used_;
  }
  // Takes the bytes written at the last Reserve up to end.
  void Commit(const char* end) {
    used_ = static_cast<size_t>(end - buffer_.data());
    if (used_ >= kFlushAt) Flush();
  }
  void Append(std::string_view bytes);
  // Writes out what the buffer holds.
  void Flush();
  // Writes out the rest, flushes the new file to the disk and renames it
  // over the target (with its folder flushed too).
  void Close();

 private:
  [[noreturn]] void Fail(int err);

  std::string target_;
  std::string temp_;        // the new file's name until it is renamed over the target
  TUniqueFd folder_;        // the target's folder (not for a FIFO or device)
  bool anonymous_ = false;  // the new file has no name yet (O_TMPFILE)
  TUniqueFd fd_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Whether saves may use a new file without a name (the default); tests turn
// it off to take the path of file systems that have none.
void SetAnonymousSaveFiles(bool use);

}  // namespace trawlix
