#include "ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/NoLinkPath.h"

namespace trawlix {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// A chunk of content to search: this many files, or this many bytes of
// them, whichever comes first (a bigger file is a chunk of its own).
constexpr size_t kChunkFiles = 32;
constexpr uint64_t kChunkBytes = uint64_t{4} << 20;

// The planner looks at no more folders than this many times its bound.
constexpr size_t kPlanLookFactor = 4;

// Where the change time of a folder on a file system without fine time
// stamps may stay after a change: up to this far behind the clock.
constexpr int64_t kCoarseStampNs = int64_t{2} * 1000 * 1000 * 1000;

int64_t Ns(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == b.st_nlink &&
         a.st_mode == b.st_mode && Ns(a.st_mtim) == Ns(b.st_mtim) && Ns(a.st_ctim) == Ns(b.st_ctim);
}

}  // namespace

TReadAhead::TReadAhead(TSetup setup, int targetFd, const std::string& targetPath)
    : setup_(std::move(setup)),
      target_(::fcntl(targetFd, F_DUPFD_CLOEXEC, 0)),
      targetLength_(targetPath.size()),
      content_(setup_.plan->ReadsContent()) {}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    quit_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TReadAhead::StartReaders() {
  // A reader that cannot be started leaves the work to those that could,
  // or to the walk itself, which then waits for nothing (see Wait).
  while (threads_.size() < setup_.readers) {
    try {
      threads_.emplace_back([this] { ReaderMain(); });
    } catch (...) {
      break;
    }
  }
}

std::shared_ptr<TAheadFolder> TReadAhead::Host(const std::string& path, uint16_t level, dev_t dev,
                                               TFsKind kind, bool fine) {
  auto f = std::make_shared<TAheadFolder>();
  f->path = path;
  f->level = level;
  f->dev = dev;
  f->kind = kind;
  f->fine = fine;
  f->state_ = TAheadFolder::TState::Taken;
  f->walked_ = true;
  return f;
}

// ---------------------------------------------------------------------------
// The walking thread

TAheadFolder* TReadAhead::ChildAt(TAheadFolder& parent, const TFolderListing& listing, size_t k) {
  while (parent.children_.size() <= k) {
    uint32_t i = parent.nextChildEntry_;
    const uint32_t n = static_cast<uint32_t>(listing.Count());
    for (; i < n; ++i) {
      if (!listing.IsDirectory(i) || listing.IsDotOrDotDot(i)) continue;
      std::string path = parent.path;
      path.append(listing.Name(i));
      path.push_back('/');
      const uint16_t level = static_cast<uint16_t>(parent.level + 1);
      // A folder the criteria leave out is never entered.
      if (setup_.plan->SkipsFolder(path, level)) continue;
      auto child = std::make_shared<TAheadFolder>();
      child->path = std::move(path);
      child->entry = i;
      child->level = level;
      child->parentDev = parent.dev;
      child->parentKind = parent.kind;
      child->parentFine = parent.fine;
      parent.children_.push_back(std::move(child));
      break;
    }
    parent.nextChildEntry_ = i < n ? i + 1 : n;
    if (i >= n) return nullptr;
  }
  return parent.children_[k].get();
}

void TReadAhead::QueueChunks(TAheadFolder& f) {
  if (!f.chunkState_ || f.dropped_.load(std::memory_order_relaxed)) return;
  for (size_t k = 0; k + 1 < f.chunkStart_.size(); ++k)
    if (f.chunkState_[k].load(std::memory_order_relaxed) == 0)
      queue_.push_back({f.shared_from_this(), static_cast<int>(k)});
}

void TReadAhead::Plan(const std::vector<TChainLevel>& chain) {
  using S = TAheadFolder::TState;
  std::unique_lock lock(mutex_);
  if (stop_) return;
  // While the readers have enough before them and nothing was read since
  // the last plan, the plan stands (a folder the walk comes to first is
  // made urgent anyway).
  if (!threads_.empty() && !readSincePlan_ && queuedReads_ >= setup_.readers) return;
  readSincePlan_ = false;
  const uint64_t plan = ++plans_;
  // The queue is made anew in the walk's order: first the reads the walk
  // waits for, then the content of the folder it is in, then what comes
  // after it. What was queued and is not found again goes back to waiting.
  std::deque<TTask> old;
  old.swap(queue_);
  queuedReads_ = 0;
  for (TTask& t : old) {
    if (t.chunk >= 0 || t.folder->state_ != S::Queued) continue;
    if (t.folder->urgent_ && t.folder->planned_ != plan) {
      t.folder->planned_ = plan;
      queue_.push_back(std::move(t));
      ++queuedReads_;
    } else if (!t.folder->urgent_) {
      t.folder->state_ = S::Waiting;
    }
  }
  if (content_ && !chain.empty() && chain.back().folder && chain.back().folder->contentValid_)
    QueueChunks(*chain.back().folder);

  const TTargetFolder& target = *setup_.target;
  const auto walksBelow = [&](const TAheadFolder& f) {
    return target.Subfolders && (target.MaxLevel == 0 || f.level < target.MaxLevel);
  };
  const size_t maxLooks = setup_.maxFolders * kPlanLookFactor;
  size_t looks = 0;
  for (size_t d = chain.size(); d-- > 0 && looks < maxLooks;) {
    const TChainLevel& c = chain[d];
    if (!c.walks || !c.folder) continue;
    TAheadFolder& top = *c.folder;
    // The folders before `from` were entered or passed over already.
    while (!top.children_.empty() && top.children_.front()->entry < c.from) {
      DropLocked(*top.children_.front());
      top.children_.pop_front();
    }
    frames_.clear();
    frames_.push_back({&top, c.listing, 0});
    while (!frames_.empty() && looks < maxLooks) {
      TFrame& fr = frames_.back();
      TAheadFolder* child = ChildAt(*fr.folder, *fr.listing, fr.k);
      if (!child) {
        frames_.pop_back();
        continue;
      }
      ++fr.k;
      ++looks;
      if (child->state_ == S::Waiting) {
        if (heldFolders_ + queuedReads_ < setup_.maxFolders) {
          child->state_ = S::Queued;
          child->planned_ = plan;
          queue_.push_back({child->shared_from_this(), -1});
          ++queuedReads_;
        } else if (!content_) {
          looks = maxLooks;  // nothing more can be queued
        }
      } else if (child->state_ == S::Ready && !child->racy_) {
        QueueChunks(*child);
        if (walksBelow(*child)) frames_.push_back({child, child->listing_.get(), 0});
      }
    }
  }
  WakeReaders(lock);
}

void TReadAhead::WakeReaders(std::unique_lock<std::mutex>& lock) {
  const bool start = threads_.size() < setup_.readers && !queue_.empty();
  // Idle readers are woken for a batch of work, not for every folder the
  // walk has taken, unless the walk may soon wait for them.
  const bool worth = queue_.size() >= std::max<size_t>(1, setup_.maxFolders / 4) ||
                     heldFolders_ < setup_.maxFolders / 4 || urgentQueued_;
  urgentQueued_ = false;
  const size_t wake = worth ? std::min<size_t>(idleReaders_, queue_.size()) : 0;
  const bool all = wake >= idleReaders_;
  lock.unlock();
  if (start) StartReaders();
  if (wake == 0) return;
  if (all)
    work_.notify_all();
  else
    for (size_t i = 0; i < wake; ++i) work_.notify_one();
}

std::shared_ptr<TAheadFolder> TReadAhead::TakeChild(TAheadFolder& parent, uint32_t entry) {
  auto& ch = parent.children_;
  while (!ch.empty() && ch.front()->entry < entry) {
    Drop(ch.front());
    ch.pop_front();
  }
  if (ch.empty() || ch.front()->entry != entry) return nullptr;
  std::shared_ptr<TAheadFolder> f = std::move(ch.front());
  ch.pop_front();
  return f;
}

void TReadAhead::Release(TAheadFolder& f) {
  using S = TAheadFolder::TState;
  if (f.state_ == S::Ready) {
    --heldFolders_;
    heldBytes_ -= f.bytes_;
  } else if (f.state_ == S::Reading) {
    --heldFolders_;  // the reader throws its work away
  } else if (f.state_ == S::Queued) {
    --queuedReads_;
  }
}

void TReadAhead::DropLocked(TAheadFolder& f) {
  f.dropped_.store(true, std::memory_order_relaxed);
  if (f.state_ != TAheadFolder::TState::Taken && f.state_ != TAheadFolder::TState::Dropped) {
    Release(f);
    f.state_ = TAheadFolder::TState::Dropped;
    f.listing_.reset();
  }
  for (const std::shared_ptr<TAheadFolder>& c : f.children_) DropLocked(*c);
  f.children_.clear();
}

void TReadAhead::Drop(const std::shared_ptr<TAheadFolder>& f) {
  if (!f) return;
  if (f->walked_ && f->children_.empty()) {  // nothing ahead of the walk in it
    f->dropped_.store(true, std::memory_order_relaxed);
    return;
  }
  std::lock_guard lock(mutex_);
  DropLocked(*f);
}

void TReadAhead::DropChildren(TAheadFolder& f) {
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<TAheadFolder>& c : f.children_) DropLocked(*c);
  f.children_.clear();
  f.nextChildEntry_ = 0;
}

void TReadAhead::Wait(std::unique_lock<std::mutex>& lock, const TTick& tick) {
  walkWaits_ = true;
  done_.wait_for(lock, std::chrono::milliseconds(kWaitTickMs));
  walkWaits_ = false;
  if (tick) {
    lock.unlock();
    tick();
    lock.lock();
  }
}

bool TReadAhead::TakeListing(TAheadFolder& f, int fd, std::unique_ptr<TFolderListing>& into,
                             const TTick& tick) {
  using S = TAheadFolder::TState;
  std::unique_lock lock(mutex_);
  // A folder no reader has begun is read by the walk itself at once: handing
  // it over and waiting for a reader to wake costs more than the reading
  // when the readers are behind (a warm cache on few processors), and the
  // readers go on with the folders after it meanwhile.
  if (f.state_ == S::Waiting || f.state_ == S::Queued) {
    Release(f);
    f.state_ = S::Dropped;
  }
  while ((f.state_ == S::Queued || f.state_ == S::Reading) && !Aborted()) {
    if (threads_.empty()) break;  // no reader could be started
    Wait(lock, tick);
  }
  bool taken = false;
  if (f.state_ == S::Ready && !Aborted() && !f.racy_) {
    struct stat now;
    if (::fstat(fd, &now) == 0 && SameStamp(now, f.seen_)) {
      into.swap(f.listing_);
      f.contentValid_ = content_ && f.chunkState_ != nullptr;
      taken = true;
    }
  }
  if (f.state_ != S::Taken && f.state_ != S::Dropped) Release(f);
  f.state_ = S::Taken;
  f.walked_ = true;
  f.listing_.reset();
  if (!taken) {
    f.dropped_.store(true, std::memory_order_relaxed);  // its content searches too
    for (const std::shared_ptr<TAheadFolder>& c : f.children_) DropLocked(*c);
    f.children_.clear();
    f.nextChildEntry_ = 0;
  }
  return taken;
}

int TReadAhead::Verdict(TAheadFolder& f, uint32_t entry, const TTick& tick, const TScanPoll& poll) {
  if (!f.contentValid_) return -1;
  const auto it = std::lower_bound(f.candidates_.begin(), f.candidates_.end(), entry);
  if (it == f.candidates_.end() || *it != entry) return -1;
  const size_t pos = static_cast<size_t>(it - f.candidates_.begin());
  const size_t chunk =
      static_cast<size_t>(std::upper_bound(f.chunkStart_.begin(), f.chunkStart_.end(), pos) -
                          f.chunkStart_.begin()) -
      1;
  std::atomic<uint8_t>& state = f.chunkState_[chunk];
  uint8_t expected = 0;
  if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    // No reader began it: searched here, with the walk's poll.
    SearchChunk(f, chunk, &poll);
  } else if (expected != 2) {
    std::unique_lock lock(mutex_);
    while (state.load(std::memory_order_acquire) != 2 && !Aborted()) Wait(lock, tick);
  }
  if (state.load(std::memory_order_acquire) != 2) return -1;
  return f.verdicts_[pos];
}

// ---------------------------------------------------------------------------
// The readers

bool TReadAhead::PickTask(TTask& task) {
  using S = TAheadFolder::TState;
  for (auto it = queue_.begin(); it != queue_.end();) {
    TAheadFolder& f = *it->folder;
    if (f.dropped_.load(std::memory_order_relaxed)) {
      if (it->chunk < 0 && f.state_ == S::Queued) --queuedReads_;
      it = queue_.erase(it);
      continue;
    }
    if (it->chunk < 0) {
      if (f.state_ != S::Queued) {
        it = queue_.erase(it);
        continue;
      }
      if (!f.urgent_ && heldBytes_ >= setup_.maxBytes) {
        ++it;
        continue;
      }
      f.state_ = S::Reading;
      --queuedReads_;
      ++heldFolders_;
      task = std::move(*it);
      queue_.erase(it);
      return true;
    }
    uint8_t expected = 0;
    if (!f.chunkState_[it->chunk].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      it = queue_.erase(it);
      continue;
    }
    task = std::move(*it);
    queue_.erase(it);
    return true;
  }
  return false;
}

void TReadAhead::ReaderMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    TTask task;
    while (!stop_ && !Aborted() && !PickTask(task)) {
      ++idleReaders_;
      work_.wait(lock);
      --idleReaders_;
    }
    if (!task.folder) return;  // stopped or aborted
    lock.unlock();
    try {
      if (task.chunk < 0) {
        Read(*task.folder, lock);  // returns with the lock held
      } else {
        SearchChunk(*task.folder, static_cast<size_t>(task.chunk), nullptr);
        lock.lock();
      }
    } catch (...) {
      // No memory, most likely: the walk reads or searches for itself.
      if (!lock.owns_lock()) lock.lock();
      if (task.chunk < 0 && task.folder->state_ == TAheadFolder::TState::Reading) {
        Release(*task.folder);
        task.folder->state_ = TAheadFolder::TState::Failed;
      } else if (task.chunk >= 0) {
        task.folder->chunkState_[task.chunk].store(2, std::memory_order_release);
      }
    }
    task = TTask();
    if (walkWaits_) done_.notify_all();
    if (stop_ || Aborted()) return;
  }
}

void TReadAhead::FindCandidates(TAheadFolder& f, TFolderListing& listing) {
  TSearchRec rec;
  uint64_t chunkBytes = 0;
  for (size_t i = 0; i < listing.Count(); ++i) {
    if (!listing.IsExamined(i)) continue;
    if (listing.Fill(i, rec) != 0 || (rec.Attr & setup_.excludeAttr)) continue;
    if (!setup_.plan->MatchesBeforeContent(f.path, rec)) continue;
    const size_t c = f.candidates_.size();
    if (c == 0 || f.chunkStart_.back() + kChunkFiles <= c || chunkBytes >= kChunkBytes) {
      f.chunkStart_.push_back(static_cast<uint32_t>(c));
      chunkBytes = 0;
    }
    chunkBytes += rec.Size;
    f.candidates_.push_back(static_cast<uint32_t>(i));
    f.nameAt_.push_back(static_cast<uint32_t>(f.candidateNames_.size()));
    if (rec.Attr & faArchive)
      f.candidateIds_.emplace_back(rec.FindData.Device, rec.FindData.Inode);
    else
      f.candidateIds_.emplace_back(0, 0);
    f.candidateNames_.append(rec.Name);
    f.candidateNames_.push_back('\0');
  }
  if (f.candidates_.empty()) return;
  f.chunkStart_.push_back(static_cast<uint32_t>(f.candidates_.size()));
  f.verdicts_.assign(f.candidates_.size(), -1);
  const size_t chunks = f.chunkStart_.size() - 1;
  f.chunkState_ = std::make_unique<std::atomic<uint8_t>[]>(chunks);
  for (size_t k = 0; k < chunks; ++k) f.chunkState_[k].store(0, std::memory_order_relaxed);
}

void TReadAhead::Read(TAheadFolder& f, std::unique_lock<std::mutex>& lock) {
  using S = TAheadFolder::TState;
  auto give_up = [&] {
    lock.lock();
    if (f.state_ == S::Reading) {
      Release(f);
      f.state_ = S::Failed;
    }
  };
  // Any change to the folder from this moment on leaves a change time at or
  // after it (on a file system with fine time stamps).
  timespec before{};
  clock_gettime(CLOCK_REALTIME_COARSE, &before);

  std::string rel(f.path, targetLength_, f.path.size() - targetLength_ - 1);
  // Never an automount point, never a kernel pseudo file system the walk
  // would not enter itself (see the walk's own opening of a subfolder).
  if (f.parentKind != TFsKind::Plain || setup_.mounts.AutomountAnywhere()) {
    struct statx stx;
    if (::statx(target_.Get(), rel.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
                &stx) != 0 ||
        ((stx.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) &&
         (stx.stx_attributes & STATX_ATTR_AUTOMOUNT)))
      return give_up();
  }
  TUniqueFd fd = OpenBelowNoLinks(target_.Get(), rel, kFolderFlags);
  struct stat seen;
  if (!fd.Valid() || ::fstat(fd.Get(), &seen) != 0) return give_up();
  TFsKind kind = f.parentKind;
  bool fine = f.parentFine;
  if (seen.st_dev != f.parentDev) {
    kind = setup_.mounts.KindOf(fd.Get(), seen.st_dev);
    fine = HasFineTimestamps(fd.Get());
  }
  if (kind == TFsKind::Pseudo && !setup_.pseudoAllowed) return give_up();
  const int64_t from = Ns(before) - (fine ? 0 : kCoarseStampNs);
  const bool racy = Ns(seen.st_mtim) >= from || Ns(seen.st_ctim) >= from;

  auto listing = std::make_unique<TFolderListing>();
  if (listing->Read(fd.Release()) != 0) return give_up();
  if (GiveUp(f)) return give_up();
  const TTargetFolder& target = *setup_.target;
  if (f.level >= target.MinLevel) {
    if (!listing->ExamineAhead(target.CompiledMasks, setup_.excludeAttr, [&] { return GiveUp(f); }))
      return give_up();
    if (content_) FindCandidates(f, *listing);
  }
  listing->CloseHandle();

  lock.lock();
  if (f.state_ != S::Reading) return;  // dropped meanwhile
  f.seen_ = seen;
  f.racy_ = racy;
  f.dev = seen.st_dev;
  f.kind = kind;
  f.fine = fine;
  f.bytes_ = listing->MemoryBytes() + f.candidateNames_.capacity() + f.candidates_.capacity() * 9 +
             f.candidateIds_.capacity() * sizeof(f.candidateIds_[0]);
  f.listing_ = std::move(listing);
  f.state_ = S::Ready;
  heldBytes_ += f.bytes_;
  readSincePlan_ = true;
  // Its content is searched next, by whoever is free.
  if (f.chunkState_ && !f.racy_) {
    std::shared_ptr<TAheadFolder> self = f.shared_from_this();
    for (size_t k = f.chunkStart_.size() - 1; k-- > 0;)
      queue_.push_front({self, static_cast<int>(k)});
    if (idleReaders_ > 0) work_.notify_all();
  }
}

void TReadAhead::SearchChunk(TAheadFolder& f, size_t chunk, const TScanPoll* poll) {
  const TContentCriteria& content = setup_.plan->Content();
  const TScanPoll stopIfDropped = [this, &f] { return GiveUp(f); };
  // The files are opened relative to their folder, reached again as its
  // listing was (no link on the way) and only while it is the folder listed,
  // each only while it is the regular file the listing examined; otherwise
  // by their paths, looked at anew.
  TUniqueFd folder;
  if (f.path.size() > targetLength_) {
    folder = OpenBelowNoLinks(
        target_.Get(),
        std::string_view(f.path).substr(targetLength_, f.path.size() - targetLength_ - 1),
        O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat now;
    if (folder.Valid() && (::fstat(folder.Get(), &now) != 0 || now.st_dev != f.seen_.st_dev ||
                           now.st_ino != f.seen_.st_ino))
      folder.Reset();
  }
  std::string path;
  for (uint32_t c = f.chunkStart_[chunk]; c < f.chunkStart_[chunk + 1]; ++c) {
    if (GiveUp(f)) break;
    const char* name = f.candidateNames_.data() + f.nameAt_[c];
    const std::string& phrase = content.ComparePhrase();
    const TScanPoll* scanPoll = poll ? poll : &stopIfDropped;
    const auto [device, inode] = f.candidateIds_[c];
    bool found;
    if (folder.Valid() && inode != 0) {
      found =
          ScanExaminedFileForPhrase(folder.Get(), name, device, inode, phrase.data(), phrase.size(),
                                    content.WholeWord(), content.Table(), setup_.aborted, scanPoll);
    } else {
      path.assign(f.path).append(name);
      found = ScanFileForPhrase(path, phrase.data(), phrase.size(), content.WholeWord(),
                                content.Table(), setup_.aborted, scanPoll);
    }
    // A scan cut short found nothing it could vouch for.
    if (GiveUp(f)) break;
    if (poll && !found && (*poll)()) break;
    f.verdicts_[c] = found ? 1 : 0;
    if (setup_.filesRead) setup_.filesRead->fetch_add(1, std::memory_order_relaxed);
  }
  f.chunkState_[chunk].store(2, std::memory_order_release);
}

}  // namespace trawlix
