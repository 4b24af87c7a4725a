// TReadAhead: reader threads that list the folders of one target ahead of
// the walk, in the order the walk will enter them, and search the content of
// the files in them. Private to the finder (FindFile.cpp).
//
// Threads: one walking thread (the finder's: the caller's or its worker)
// makes the folders, plans, takes what was read and drops what it will not
// need; the readers only read. Each folder's listing, its content verdicts
// and its state are handed over under one lock; the folders below a folder
// (its children) and the planning are the walking thread's alone.
//
// The walk stays what it is without readers: it raises its events itself,
// in its own order, and uses what a reader found for a folder only when it
// is sure the folder is as the reader saw it (TakeListing). Everything else
// it reads itself. Nothing a reader does is seen by the caller but the
// listings the walk takes and the files counted as read.
//
// Bounds: at most MaxFolders folders are read or held ahead, reading stops
// while the listings held ahead take
// MaxBytes, and a reader holds two descriptors at most (a folder, a file).
// Abort (the finder's flag) and the end of the target stop the readers at
// once: a reader looks at them between entries, files and blocks, and what
// it read after them is thrown away.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ContentSearch.h"
#include "engine/TargetSearch.h"
#include "platform/DirEnum.h"
#include "platform/FileSystems.h"
#include "platform/UniqueFd.h"

namespace trawlix {

class TReadAhead;

// A folder below a target that the walk is to enter, or one it is in.
class TAheadFolder : public std::enable_shared_from_this<TAheadFolder> {
 public:
  enum class TState : uint8_t { Waiting, Queued, Reading, Ready, Failed, Dropped, Taken };

  // Set when it is made, then only read.
  std::string path;    // full, ending in "/"
  uint32_t entry = 0;  // its index in its parent's listing
  uint16_t level = 0;  // the walk's level of it (a target is 1)
  dev_t parentDev = 0;
  TFsKind parentKind = TFsKind::Plain;
  bool parentFine = true;  // the parent's file system has fine time stamps

  // Where the walk is inside it, or what a reader found: dev, kind and fine
  // are the folder's own (the walking thread sets them for the folders it
  // opened itself).
  dev_t dev = 0;
  TFsKind kind = TFsKind::Plain;
  bool fine = true;

 private:
  friend class TReadAhead;

  // Under the lock. While Reading, the listing and what is found with it
  // belong to the reader; once Ready they do not change any more.
  TState state_ = TState::Waiting;
  bool urgent_ = false;               // the walk waits for it: read it whatever the bounds say
  uint64_t planned_ = 0;              // the plan that queued it last
  std::atomic<bool> dropped_{false};  // looked at by readers without the lock
  std::unique_ptr<TFolderListing> listing_;
  struct stat seen_ {};  // the folder as the reader found it before its listing
  bool racy_ = false;    // a change right after the reading could keep seen_'s times
  size_t bytes_ = 0;

  // The entries whose content is to be searched (listing indices in order),
  // their names, and in chunks of a few files the verdicts: 1 the file holds
  // the phrase, 0 it does not, -1 not known. A chunk is 0 waiting, 1 being
  // searched, 2 done; its verdicts are written before it turns 2.
  std::vector<uint32_t> candidates_;
  std::string candidateNames_;  // each name with a terminating NUL, in order
  std::vector<uint32_t> nameAt_;
  // Each one's device and inode as the reader examined it; {0, 0} for an
  // entry that was no regular file then.
  std::vector<std::pair<uint64_t, uint64_t>> candidateIds_;
  std::vector<int8_t> verdicts_;
  std::vector<uint32_t> chunkStart_;  // candidate index where each chunk begins, and the end
  std::unique_ptr<std::atomic<uint8_t>[]> chunkState_;
  bool contentValid_ = false;  // walking thread: the verdicts belong to its listing

  // The walking thread's: the folders below it made so far and not yet
  // entered, in order, and the listing entry from which to look for more.
  std::deque<std::shared_ptr<TAheadFolder>> children_;
  uint32_t nextChildEntry_ = 0;
  bool walked_ = false;  // the walk is in it or was: it is Taken
};

// One folder of the walk's current chain, as the planner sees it.
struct TChainLevel {
  TAheadFolder* folder = nullptr;
  const TFolderListing* listing = nullptr;  // the walk's listing of it
  uint32_t from = 0;   // the subfolders from this listing entry on are still to come
  bool walks = false;  // its subfolders are walked
};

class TReadAhead {
 public:
  struct TSetup {
    const TTargetSearch* plan = nullptr;
    const TTargetFolder* target = nullptr;
    const std::atomic<bool>* aborted = nullptr;
    std::atomic<uint32_t>* filesRead = nullptr;  // counted up per file searched
    TMountTable mounts;
    bool pseudoAllowed = false;
    uint32_t excludeAttr = 0;
    unsigned readers = 2;
    size_t maxFolders = 64;
    size_t maxBytes = size_t{32} << 20;
  };
  // What the walking thread does while it waits: called at least every
  // WaitTick; it may raise an event, and what it throws passes on.
  using TTick = std::function<void()>;
  static constexpr int kWaitTickMs = 20;

  // targetFd: the target folder (the readers keep their own descriptor of
  // it); targetPath: its path as the walk writes it, ending in "/".
  TReadAhead(TSetup setup, int targetFd, const std::string& targetPath);
  // Stops the readers and waits for them; drops everything still ahead.
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The folder the walk has just read itself (path, level, its own device
  // and kinds), made to hold the folders below it.
  std::shared_ptr<TAheadFolder> Host(const std::string& path, uint16_t level, dev_t dev,
                                     TFsKind kind, bool fine);

  // Looks at the folders the walk will enter after where chain says it is,
  // in the walk's order, makes the ones not yet known and queues those not
  // yet read, within the bounds.
  void Plan(const std::vector<TChainLevel>& chain);

  // The folder made for the subfolder at listing entry `entry` of parent,
  // taken out of what is ahead (null when there is none); those made for
  // entries before it are dropped.
  std::shared_ptr<TAheadFolder> TakeChild(TAheadFolder& parent, uint32_t entry);

  // f and everything made below it are no longer wanted.
  void Drop(const std::shared_ptr<TAheadFolder>& f);
  void DropChildren(TAheadFolder& f);

  // Waits until a reader that has begun f is done (a folder no reader has
  // begun is left to the walk at once) and hands its listing over into
  // `into` when the folder open at fd is still what the
  // reader saw: the same folder, not changed since (its change and write
  // times, links). False when it cannot be taken: the walk then reads the
  // folder itself, and what was made below f is dropped. Also false at once
  // once the search is aborted.
  bool TakeListing(TAheadFolder& f, int fd, std::unique_ptr<TFolderListing>& into,
                   const TTick& tick);

  // The content verdict of listing entry `entry` of f (taken with
  // TakeListing): 1 or 0, or -1 when it was not searched ahead. Waits for
  // the reader searching it, or searches a chunk no reader began itself
  // (scan, in the walking thread, with poll).
  int Verdict(TAheadFolder& f, uint32_t entry, const TTick& tick, const TScanPoll& poll);

 private:
  struct TTask {
    std::shared_ptr<TAheadFolder> folder;
    int chunk = -1;  // -1: read the folder
  };

  bool Aborted() const { return setup_.aborted->load(std::memory_order_relaxed); }
  // A reader gives up what it does: the search is aborted, the walk of the
  // target is over (also through an error), or the folder is not wanted.
  bool GiveUp(const TAheadFolder& f) const {
    return Aborted() || quit_.load(std::memory_order_relaxed) ||
           f.dropped_.load(std::memory_order_relaxed);
  }
  void StartReaders();
  void ReaderMain();
  bool PickTask(TTask& task);
  // Reads f; called without the lock, returns with it held.
  void Read(TAheadFolder& f, std::unique_lock<std::mutex>& lock);
  void SearchChunk(TAheadFolder& f, size_t chunk, const TScanPoll* poll);
  void FindCandidates(TAheadFolder& f, TFolderListing& listing);
  TAheadFolder* ChildAt(TAheadFolder& parent, const TFolderListing& listing, size_t k);
  void QueueChunks(TAheadFolder& f);  // under the lock: its chunks no one began
  void Release(TAheadFolder& f);      // under the lock: no longer held ahead
  void DropLocked(TAheadFolder& f);
  void Wait(std::unique_lock<std::mutex>& lock, const TTick& tick);
  void WakeReaders(std::unique_lock<std::mutex>& lock);  // unlocks

  TSetup setup_;
  TUniqueFd target_;
  size_t targetLength_;
  bool content_;

  std::mutex mutex_;
  std::condition_variable work_;  // readers wait for tasks
  std::condition_variable done_;  // the walking thread waits for a reader
  std::deque<TTask> queue_;
  size_t queuedReads_ = 0;
  uint64_t plans_ = 0;
  size_t heldFolders_ = 0;  // Reading or Ready
  size_t heldBytes_ = 0;
  bool stop_ = false;
  std::atomic<bool> quit_{false};  // stop_ for those that do not hold the lock
  std::vector<std::thread> threads_;
  unsigned idleReaders_ = 0;    // readers waiting for a task
  bool walkWaits_ = false;      // the walking thread waits for a reader
  bool readSincePlan_ = false;  // a folder was read since the last plan
  bool urgentQueued_ = false;   // the walk waits for a read just queued

  // The walking thread's.
  struct TFrame {
    TAheadFolder* folder;
    const TFolderListing* listing;
    size_t k;
  };
  std::vector<TFrame> frames_;
};

}  // namespace trawlix
