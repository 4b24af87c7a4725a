#include "engine/FindFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "ReadAhead.h"
#include "engine/ContentSearch.h"
#include "platform/Errors.h"
#include "platform/FileSystems.h"
#include "platform/UniqueFd.h"

namespace trawlix {

// The state a running walk uses. It is shared between the finder and the
// walk, so a finder destroyed while its walk is still on the call stack (or
// in a worker) leaves the walk with valid state to unwind on.
//
// Who touches what: Aborted is set by Abort in any thread and read by the
// walk; Busy, Destroyed and Level are written by one thread and read by
// others (Busy(), Level(), Abort()), so these four are atomic. SearchPlan
// and Worker are written only by the creating thread, before the worker
// starts and after it has been joined; ActiveTarget only by the walk.
struct TFinderCore {
  std::atomic<bool> Aborted{false};
  std::atomic<bool> Busy{false};
  std::atomic<bool> Destroyed{false};  // the finder object is gone; raise nothing more
  std::atomic<uint16_t> Level{0};
  std::atomic<uint32_t> Unreadable{0};     // written by the walk, read by anyone
  std::atomic<uint32_t> FilesRead{0};      // files whose content was searched
  std::atomic<uint32_t> ListingsTaken{0};  // listings the walk took from its readers
  std::unique_ptr<TTargetSearch> SearchPlan;
  const TTargetFolder* ActiveTarget = nullptr;
  std::recursive_mutex EventLock;
  std::unique_ptr<TSearchThread> Worker;
  // The worker's finish message, when it is dispatched while an Abort still
  // waits for the running handler, is held back and posted again once the
  // abort event has been raised: the finish always comes last.
  std::mutex FinishLock;
  int AbortsWaiting = 0;
  bool FinishHeldBack = false;
};

namespace {

std::mutex g_errorDisplayMutex;
TShowErrorProc g_errorDisplay;

void ShowWorkerError(const std::string& message) {
  TShowErrorProc proc;
  {
    std::lock_guard lock(g_errorDisplayMutex);
    proc = g_errorDisplay;
  }
  if (proc)
    proc(message);
  else
    std::fprintf(stderr, "Trawlix: %s\n", message.c_str());
}

// Raises an event of the walk under the event lock, unless the search is
// aborted. No handler, no lock. The handler is called through a copy: it may
// destroy the finder, and with it the member it was called through. An
// Abort from another thread may have held the lock meanwhile: once it has,
// no handler runs any more.
template <class Event, class... Args>
void RaiseLocked(TFinderCore& core, const Event& event, Args&&... args) {
  if (core.Aborted || !event) return;
  Event handler = event;
  std::lock_guard lock(core.EventLock);
  if (core.Aborted) return;
  handler(std::forward<Args>(args)...);
}

// Nice values for the thread priorities, lowest to highest.
constexpr int kNiceOf[] = {19, 10, 5, 0, -5, -10, -20};

}  // namespace

void SetWorkerErrorDisplay(TShowErrorProc proc) {
  std::lock_guard lock(g_errorDisplayMutex);
  g_errorDisplay = std::move(proc);
}

// One folder of the walk's current chain, reused for every folder at that
// depth.
struct TWalkLevel {
  // Its names; holds its descriptor while open. A listing a reader made
  // takes the place of the one here.
  std::unique_ptr<TFolderListing> listing = std::make_unique<TFolderListing>();
  dev_t dev = 0;
  ino_t ino = 0;
  TFsKind kind = TFsKind::Plain;
  bool fine = true;      // its file system has fine time stamps
  size_t nameStart = 0;  // where its name begins in the walker's path
  size_t nameLength = 0;
  // With readers: the folder as the read-ahead knows it, the listing entry
  // its subfolder pass looks at next, and whether it has a subfolder pass.
  std::shared_ptr<TAheadFolder> ahead;
  uint32_t nextEntry = 0;
  bool walksSubfolders = false;
};

namespace {

int64_t CoarseMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// How often at least OnProgress comes while the walk is busy without other
// events.
constexpr int64_t kProgressEveryMs = 50;

// Readers held back start when one folder's listing takes this long, or
// when the disk was read during the walk's last few folders.
constexpr std::chrono::milliseconds kSlowListing{20};
constexpr unsigned kReadsBetweenLooks = 8;

}  // namespace

// The folder walk. Every call into the finder is made only while the search
// is not aborted: once it is, the finder may already be gone.
//
// Each subfolder is opened relative to its parent's descriptor with
// O_NOFOLLOW | O_DIRECTORY, so a folder swapped for a symbolic link after
// the listing is not followed out of the tree, and entries are examined
// relative to their folder; no path handed to the system grows with the
// depth, so the walk has no depth limit. The descriptors of the current
// chain stay open, at most kHeldFolders of them besides the target's; a
// folder whose descriptor was given up is opened again from the nearest open
// one, name by name in the same way, and must be the same folder (device and
// inode) as before. The folders opened on the way keep their descriptors as
// far as the bound allows, so the walk back up a deep chain opens each of
// them once, not once per folder below. Subfolders on another device are looked at before they are
// entered: a kernel pseudo file system is passed over unless the target
// itself lies on one, and where automount points may exist a folder is
// examined with AT_NO_AUTOMOUNT first and an untriggered automount point is
// not entered. Memory grows with the depth of the tree, not its size.
//
// With more than one reader (TFindFile::ReaderThreads), the folders below
// each target are listed and examined, and their files' content searched,
// by reader threads ahead of the walk (TReadAhead). The walk itself goes on
// as without them: it opens each folder as above, raises the folder's event,
// and only then takes the reader's listing, if the folder is still exactly
// as the reader saw it (the same folder, not changed since: its change and
// write times, its link count); otherwise it reads the folder itself. So the
// events, their order and their answers are those of the walk alone, down to
// a folder changed by the handler of its own event; a file's details and
// content are those of a moment between its folder's reading and its report.
struct TWalker {
  TWalker(TFinderCore& c, TFindFile* f) : core(c), finder(f) {}

  TFinderCore& core;
  TFindFile* finder;
  std::string path;                                 // the folder being walked, ending in "/"
  std::vector<std::unique_ptr<TWalkLevel>> levels;  // one per depth, reused
  TSearchRec rec;
  size_t depth = 0;

  static constexpr size_t kHeldFolders = 64;
  static constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

  TMountTable mounts;
  bool pseudoAllowed = false;  // the target lies on a pseudo file system
  uint32_t excludeAttr = 0;

  unsigned readers = 1;
  TReadersStart readersStart = TReadersStart::WhenSlow;
  std::unique_ptr<TReadAhead> ahead;  // the readers of the target being walked
  // Readers wanted but not started yet: they start once the walk finds the
  // disk slow (see ListingWasSlow); until then the walk reads alone.
  std::optional<TReadAhead::TSetup> deferred;
  unsigned ownReads = 0;  // folders the walk read itself since the last look
  long blocksSeen = 0;    // blocks this thread had read in at the last look
  std::vector<TChainLevel> chain;
  bool progress = false;  // OnProgress has a handler
  int64_t lastEventMs = 0;
  // An error raised by OnProgress inside a content scan, which cannot pass
  // through the scan: raised again once the scan has returned.
  std::exception_ptr pollError;
  TScanPoll poll;
  TReadAhead::TTick tick;

  bool Aborted() const { return core.Aborted.load(std::memory_order_relaxed); }

  // Raises OnProgress when the walk has raised no event for a while.
  void Tick() {
    if (!progress || Aborted()) return;
    const int64_t now = CoarseMs();
    if (now - lastEventMs < kProgressEveryMs) return;
    lastEventMs = now;
    finder->NotifyProgress();
  }

  void RaisePollError() {
    if (pollError) std::rethrow_exception(std::exchange(pollError, nullptr));
  }

  // How many readers the descriptors left to the process allow: each holds
  // a folder and a file at most, beside the walk's own chain.
  static unsigned ReadersWithin(unsigned wanted) {
    if (wanted <= 1) return 1;
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1;
    if (rl.rlim_cur == RLIM_INFINITY) return wanted;
    TFolderListing open;
    if (open.Read(std::string("/proc/self/fd")) != 0) return 1;
    const int64_t free = static_cast<int64_t>(rl.rlim_cur) - static_cast<int64_t>(open.Count());
    const int64_t n = (free - static_cast<int64_t>(kHeldFolders) - 16) / 3;
    return n < 2 ? 1 : static_cast<unsigned>(std::min<int64_t>(n, wanted));
  }

  void Run() {
    TTargetSearch& plan = *core.SearchPlan;
    mounts = TMountTable::Current();
    // Directories the plan refuses need no examination in the file pass,
    // unless a derived finder decides acceptance itself.
    excludeAttr = ~0x37u & 0x1E;
    if (plan.RefusesDirectories() && typeid(*finder) == typeid(TFindFile))
      excludeAttr |= faDirectory;
    readers = ReadersWithin(finder->ReaderThreads());
    readersStart = finder->ReadersStart();
    progress = static_cast<bool>(finder->OnProgress);
    lastEventMs = CoarseMs();
    poll = [this] {
      try {
        Tick();
      } catch (...) {
        if (!pollError) pollError = std::current_exception();
      }
      return pollError != nullptr || Aborted();
    };
    tick = [this] { Tick(); };
    if (progress) plan.SetScanPoll(poll);
    plan.SetScanCounter(&core.FilesRead);
    const TTargetFolderList& folders = plan.TargetFolders();
    int n = folders.Count();
    while (!Aborted() && n > 0) {
      core.Level = 0;
      --n;
      core.ActiveTarget = &folders.Items(n);
      path = core.ActiveTarget->Folder;
      depth = 0;
      Walk(TUniqueFd());
      ahead.reset();  // stops the target's readers
      deferred.reset();
    }
  }

  TWalkLevel& LevelAt(size_t d) {
    while (levels.size() <= d) levels.push_back(std::make_unique<TWalkLevel>());
    return *levels[d];
  }

  // The error code to report for a folder that could not be opened, or 0
  // when it is simply no longer there as a folder (it vanished, or a file or
  // a link took its place).
  static int ReportedOpenError(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP ? 0 : ErrnoToErrorCode(err);
  }

  // The descriptor of the folder at depth d of the chain, opened again when
  // it was given up; -1 when it can no longer be reached as it was, with
  // error the code to report for it (0: it is no longer the folder listed).
  int EnsureOpen(size_t d, int& error) {
    error = 0;
    if (levels[d]->listing->Handle() >= 0) return levels[d]->listing->Handle();
    size_t j = d;
    while (j > 0 && levels[j]->listing->Handle() < 0) --j;
    const int top = levels[j]->listing->Handle();
    if (top < 0) return -1;
    TUniqueFd owned;  // a descriptor on the way that belongs to no listing
    int fd = top;
    for (size_t m = j + 1; m <= d; ++m) {
      TWalkLevel& lv = *levels[m];
      const std::string name = path.substr(lv.nameStart, lv.nameLength);
      TUniqueFd next(::openat(fd, name.c_str(), kOpenFlags | O_NOFOLLOW));
      const int err = errno;
      owned.Reset();
      if (!next.Valid()) {
        error = ReportedOpenError(err);
        return -1;
      }
      struct stat st;
      if (::fstat(next.Get(), &st) != 0 || st.st_dev != lv.dev || st.st_ino != lv.ino) return -1;
      fd = next.Get();
      if (d - m >= kHeldFolders)
        owned = std::move(next);
      else
        lv.listing->Reattach(next.Release());
    }
    return owned.Valid() ? -1 : fd;  // d itself is always held
  }

  // Counts the folder at path as unreadable and tells the finder.
  void ReportUnreadable(int code) {
    if (Aborted()) return;
    core.Unreadable.fetch_add(1, std::memory_order_relaxed);
    finder->NotifyFolderError(path, code);
  }

  // Opens the subfolder name of the folder at the current depth into
  // child's listing slot. Returns the descriptor, -1 when it cannot be
  // opened (the walk still enters it and finds nothing; error is the code to
  // report for it, or 0), or -2 when it is not to be entered at all.
  TUniqueFd OpenSubfolder(int parentFd, const TWalkLevel& parent, std::string_view nameView,
                          TWalkLevel& child, int& error, bool& enter) {
    error = 0;
    enter = true;
    const std::string name(nameView);
    if (parent.kind != TFsKind::Plain || mounts.AutomountAnywhere()) {
      struct statx stx;
      if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
                  &stx) == 0 &&
          (stx.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) &&
          (stx.stx_attributes & STATX_ATTR_AUTOMOUNT)) {
        enter = false;
        return TUniqueFd();
      }
    }
    TUniqueFd fd(::openat(parentFd, name.c_str(), kOpenFlags | O_NOFOLLOW));
    if (!fd.Valid()) {
      error = ReportedOpenError(errno);
      return fd;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
      error = ErrnoToErrorCode(errno);
      return TUniqueFd();
    }
    child.dev = st.st_dev;
    child.ino = st.st_ino;
    const bool sameDevice = st.st_dev == parent.dev;
    child.kind = sameDevice ? parent.kind : mounts.KindOf(fd.Get(), st.st_dev);
    child.fine = sameDevice ? parent.fine : HasFineTimestamps(fd.Get());
    if (child.kind == TFsKind::Pseudo && !pseudoAllowed) {
      enter = false;
      return TUniqueFd();
    }
    return fd;
  }

  // Tells the read-ahead where the walk is.
  void Plan() {
    chain.clear();
    for (size_t d = 0; d <= depth; ++d) {
      const TWalkLevel& lv = *levels[d];
      chain.push_back({lv.ahead.get(), lv.listing.get(), lv.nextEntry, lv.walksSubfolders});
    }
    ahead->Plan(chain);
  }

  // Blocks this thread has read from a disk so far (for any purpose).
  static long BlocksReadIn() {
    rusage ru{};
    return ::getrusage(RUSAGE_THREAD, &ru) == 0 ? ru.ru_inblock : 0;
  }

  // Whether the walk's own reading waits for the disk: then readers pay,
  // keeping several requests in flight. Looked at every few folders (a
  // folder the page cache holds reads no block), and at once when one folder
  // took long, as on a network file system, which reads no block either.
  bool ListingWasSlow(std::chrono::steady_clock::duration took) {
    if (took >= kSlowListing) return true;
    if (++ownReads < kReadsBetweenLooks) return false;
    ownReads = 0;
    const long blocks = BlocksReadIn();
    return std::exchange(blocksSeen, blocks) != blocks;
  }

  bool StartsReadersNow(std::chrono::steady_clock::duration took) {
    const bool slow = ListingWasSlow(took);
    return finder->StartsReaders(slow) && !Aborted();
  }

  void StartDeferredReaders() {
    const int targetFd = levels[0]->listing->Handle();
    if (targetFd >= 0)
      ahead =
          std::make_unique<TReadAhead>(std::move(*deferred), targetFd, core.ActiveTarget->Folder);
    deferred.reset();
  }

  // Walks the folder at path and depth. folder is its open descriptor, or
  // none: the target is opened here, after its folder event, and a subfolder
  // that could not be opened yields nothing (and is reported with openError
  // unless that is 0). node is what the readers know of it, if anything.
  void Walk(TUniqueFd folder, int openError = 0, std::shared_ptr<TAheadFolder> node = nullptr) {
    // Whatever was read ahead below this folder and is still ahead when the
    // walk leaves it is not wanted any more.
    struct NodeGuard {
      TWalker& w;
      std::shared_ptr<TAheadFolder>& n;
      ~NodeGuard() {
        if (n && w.ahead) w.ahead->Drop(n);
      }
    } nodeGuard{*this, node};
    if (Aborted()) return;
    ++core.Level;
    struct LevelGuard {
      TFinderCore& c;
      ~LevelGuard() { --c.Level; }
    } levelGuard{core};
    const TTargetFolder& target = *core.ActiveTarget;

    // A folder the criteria leave out is not entered: no event, nothing
    // below it.
    if (core.SearchPlan->SkipsFolder(path, core.Level)) return;
    const TFolderIgnore ignore = finder->NotifyFolderChange(path);
    if (progress) lastEventMs = CoarseMs();
    if (Aborted()) return;

    const bool filePass =
        (ignore == fiNone || ignore == fiJustSubfolders) && core.Level >= target.MinLevel;
    const bool subfolderPass = target.Subfolders && (ignore == fiNone || ignore == fiJustThis) &&
                               (target.MaxLevel == 0 || core.Level < target.MaxLevel);
    if (!filePass && !subfolderPass) return;

    TWalkLevel& level = LevelAt(depth);
    struct ListingGuard {
      TWalkLevel& l;
      ~ListingGuard() { l.listing->CloseHandle(); }
    } listingGuard{level};

    if (depth == 0) {
      // The target is the folder the caller named: a link to a folder is
      // followed there, as the caller's own path would be.
      folder.Reset(OpenPath(path, kOpenFlags));
      struct stat st;
      if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0) {
        ReportUnreadable(ErrnoToErrorCode(errno));
        return;
      }
      level.dev = st.st_dev;
      level.ino = st.st_ino;
      level.kind = mounts.KindOf(folder.Get(), st.st_dev);
      level.fine = HasFineTimestamps(folder.Get());
      pseudoAllowed = level.kind == TFsKind::Pseudo;
      if (readers > 1 && subfolderPass) {
        TReadAhead::TSetup setup;
        setup.plan = core.SearchPlan.get();
        setup.target = &target;
        setup.aborted = &core.Aborted;
        setup.filesRead = &core.FilesRead;
        setup.mounts = mounts;
        setup.pseudoAllowed = pseudoAllowed;
        setup.excludeAttr = excludeAttr;
        setup.readers = readers;
        // Content is searched on the readers from the start: that is work
        // for every processor even where nothing waits for the disk.
        if (core.SearchPlan->ReadsContent() || readersStart == TReadersStart::AtOnce) {
          ahead = std::make_unique<TReadAhead>(std::move(setup), folder.Get(), path);
        } else {
          deferred = std::move(setup);
          ownReads = 0;
          blocksSeen = BlocksReadIn();
        }
      }
    }
    if (!folder.Valid()) {
      if (openError != 0) ReportUnreadable(openError);
      return;
    }
    const bool taken =
        node && ahead && ahead->TakeListing(*node, folder.Get(), level.listing, tick);
    if (Aborted()) return;
    if (taken) {
      level.listing->Reattach(folder.Release());
      core.ListingsTaken.fetch_add(1, std::memory_order_relaxed);
    } else {
      // The listing owns the descriptor from here on.
      const auto began =
          deferred ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
      if (const int err = level.listing->Read(folder.Release())) {  // no entries, no subfolders
        ReportUnreadable(err);
        return;
      }
      level.listing->KeepExamined(target.CompiledMasks.size() > 1);
      if (deferred && StartsReadersNow(std::chrono::steady_clock::now() - began))
        StartDeferredReaders();
    }
    TFolderListing& listing = *level.listing;
    if (ahead) {
      if (!node) node = ahead->Host(path, core.Level, level.dev, level.kind, level.fine);
      node->dev = level.dev;
      node->kind = level.kind;
      node->fine = level.fine;
      level.ahead = node;
      level.nextEntry = 0;
      level.walksSubfolders = subfolderPass;
      Plan();
    } else {
      level.ahead.reset();  // nothing of an earlier target's readers
    }
    const bool verdicts = taken && core.SearchPlan->ReadsContent();

    if (filePass) {
      TTargetSearch& plan = *core.SearchPlan;
      // Masks are taken from the last to the first.
      size_t m = target.CompiledMasks.size();
      while (m > 0 && !Aborted()) {
        --m;
        if (Aborted()) continue;
        const TNameMask& mask = target.CompiledMasks[m];
        size_t index = 0;
        if (listing.FindNext(index, mask, excludeAttr, rec, /*skipDots=*/true) != 0) continue;
        do {
          if (verdicts) {
            const int v = ahead->Verdict(*node, static_cast<uint32_t>(index), tick, poll);
            RaisePollError();
            if (Aborted()) break;
            if (v >= 0) plan.SetKnownContent(&path, &rec, v == 1);
          }
          const bool accepted = finder->AcceptsEntry(path, rec);
          plan.ForgetKnownContent();
          RaisePollError();
          if (accepted && !Aborted()) finder->NotifyFileMatch(path, rec);
          if (Aborted()) break;
          Tick();
          ++index;
        } while (listing.FindNext(index, mask, excludeAttr, rec, true) == 0);
      }
      // Names without details: the folder may be read but not searched.
      if (const int err = listing.ExamineError()) ReportUnreadable(err);
    }

    if (subfolderPass && !Aborted()) {
      const size_t base = path.size();
      struct DepthGuard {
        size_t& d;
        std::string& p;
        size_t base;
        ~DepthGuard() {
          --d;
          p.resize(base);
        }
      } depthGuard{++depth, path, base};
      const size_t parentDepth = depth - 1;
      for (size_t i = 0; i < listing.Count() && !Aborted(); ++i) {
        if (!listing.IsDirectory(i) || listing.IsDotOrDotDot(i)) continue;
        std::shared_ptr<TAheadFolder> childNode =
            ahead && level.ahead ? ahead->TakeChild(*level.ahead, static_cast<uint32_t>(i))
                                 : nullptr;
        level.nextEntry = static_cast<uint32_t>(i + 1);
        int reopenError = 0;
        const int parentFd = EnsureOpen(parentDepth, reopenError);
        if (parentFd < 0) {  // the rest of this folder cannot be reached
          if (ahead) ahead->Drop(childNode);
          path.resize(base);
          if (reopenError != 0) ReportUnreadable(reopenError);
          break;
        }
        const std::string_view name = listing.Name(i);
        path.resize(base);
        path.append(name);
        path.push_back('/');
        TWalkLevel& child = LevelAt(depth);
        child.nameStart = base;
        child.nameLength = name.size();
        int openError = 0;
        bool enter = true;
        TUniqueFd childFd =
            OpenSubfolder(parentFd, *levels[parentDepth], name, child, openError, enter);
        if (!enter) {
          if (ahead) ahead->Drop(childNode);
          continue;
        }
        // Give up the oldest held descriptor of the chain (never the
        // target's) so a deep tree does not run out of them.
        if (depth > kHeldFolders) levels[depth - kHeldFolders]->listing->CloseHandle();
        Walk(std::move(childFd), openError, std::move(childNode));
      }
    }
  }
};

class TSearchThread {
 public:
  TSearchThread(std::shared_ptr<TFinderCore> core, TFindFile* finder, platform::HWND window,
                TThreadPriority priority)
      : Finder(finder), core_(std::move(core)), window_(window), priority_(priority) {}

  ~TSearchThread() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // released from inside its own walk: it ends by itself
    else
      thread_.join();
  }

  void Start() {
    thread_ =
        std::thread([core = core_, finder = Finder, window = window_, nice = kNiceOf[priority_]] {
          // A priority the system refuses (raising needs privileges) is ignored.
          setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
          try {
            TWalker walker(*core, finder);
            walker.Run();
          } catch (const std::exception& e) {
            ShowWorkerError(e.what());
          } catch (...) {
          }
          platform::PostMessage(window, kSearchFinishedMessage, 0, 0);
        });
  }

  TFindFile* Finder;

 private:
  std::shared_ptr<TFinderCore> core_;
  platform::HWND window_;
  TThreadPriority priority_;
  std::thread thread_;
};

TFindFile::TFindFile(TComponent* Owner)
    : TComponent(Owner),
      core_(std::make_shared<TFinderCore>()),
      criteria_(std::make_unique<TSearchCriteria>()) {
  InitContentTables();
  notifyWindow_ = platform::AllocateHWnd([this](platform::TMessage& m) { NotifyWindowProc(m); });
}

TFindFile::~TFindFile() {
  BeginDestruction();
  const std::shared_ptr<TFinderCore> core = core_;
  if (core->Busy) {
    Abort();
    core->Destroyed = true;
    // A worker is joined here; a synchronous walk further up this thread's
    // call chain unwinds on the shared state once this returns.
    core->Worker.reset();
  }
  core->Destroyed = true;
  criteria_.reset();
  platform::DeallocateHWnd(notifyWindow_);
}

TSearchCriteria& TFindFile::Criteria() { return *criteria_; }
const TSearchCriteria& TFindFile::Criteria() const { return *criteria_; }
void TFindFile::SetCriteria(const TSearchCriteria& Value) { criteria_->Assign(&Value); }

bool TFindFile::Busy() const { return core_->Busy; }
bool TFindFile::Aborted() const { return core_->Aborted; }
uint16_t TFindFile::Level() const { return core_->Level.load(std::memory_order_relaxed); }
uint32_t TFindFile::UnreadableFolders() const {
  return core_->Unreadable.load(std::memory_order_relaxed);
}
uint32_t TFindFile::ContentFilesRead() const {
  return core_->FilesRead.load(std::memory_order_relaxed);
}
uint32_t TFindFile::ListingsReadAhead() const {
  return core_->ListingsTaken.load(std::memory_order_relaxed);
}
void TFindFile::SetReaderThreads(unsigned n) {
  readerThreads_ = std::clamp(n, 1u, kMaxReaderThreads);
}

void TFindFile::NotifySearchBegin() {
  if (OnSearchBegin && !Destroying()) {
    TNotifyEvent handler = OnSearchBegin;
    handler(this);
  }
}

void TFindFile::NotifySearchFinish() {
  if (OnSearchFinish && !Destroying()) {
    TNotifyEvent handler = OnSearchFinish;
    handler(this);
  }
}

void TFindFile::NotifySearchAbort() {
  if (OnSearchAbort && !Destroying()) {
    TNotifyEvent handler = OnSearchAbort;
    handler(this);
  }
}

// The handlers are called through copies: a handler may destroy the finder,
// and with it the member it was called through.
TFolderIgnore TFindFile::NotifyFolderChange(const std::string& Folder) {
  TFolderIgnore result = fiNone;
  RaiseLocked(*core_, OnFolderChange, this, Folder, result);
  return result;
}

void TFindFile::NotifyFileMatch(const std::string& Folder, const TSearchRec& FileInfo) {
  RaiseLocked(*core_, OnFileMatch, this, Folder, FileInfo);
}

void TFindFile::NotifyProgress() { RaiseLocked(*core_, OnProgress, this); }

void TFindFile::NotifyFolderError(const std::string& Folder, int ErrorCode) {
  RaiseLocked(*core_, OnFolderError, this, Folder, ErrorCode);
}

bool TFindFile::StartsReaders(bool slow) { return slow; }

bool TFindFile::AcceptsEntry(const std::string& Folder, const TSearchRec& FileInfo) {
  TFinderCore& core = *core_;
  if (core.Aborted) return false;
  return core.SearchPlan->Matches(Folder, FileInfo);
}

void TFindFile::BeginSearch() {
  TFinderCore& core = *core_;
  core.Busy = true;
  core.Aborted = false;
  core.Unreadable = 0;
  core.FilesRead = 0;
  core.ListingsTaken = 0;
  try {
    core.SearchPlan = std::make_unique<TTargetSearch>(*criteria_);
    // A content scan stops between blocks once the search is aborted.
    core.SearchPlan->SetAbortFlag(&core.Aborted);
  } catch (...) {
    core.Busy = false;
    throw;
  }
}

void TFindFile::EndSearch() {
  const std::shared_ptr<TFinderCore> core = core_;
  // The plan and the busy state are released even when OnSearchFinish
  // raises an error (or releases the finder).
  struct Release {
    TFinderCore& c;
    ~Release() {
      c.SearchPlan.reset();
      c.ActiveTarget = nullptr;
      c.Busy = false;
    }
  } release{*core};
  NotifySearchFinish();
}

void TFindFile::SearchTargets() {
  const std::shared_ptr<TFinderCore> core = core_;
  TWalker walker(*core, this);
  walker.Run();
}

void TFindFile::Execute() {
  const std::shared_ptr<TFinderCore> core = core_;
  if (core->Busy) return;
  BeginSearch();

  // Ends the search unless the finder was released meanwhile; then only the
  // walk's own state is cleaned up and no event is raised.
  auto finish = [&] {
    if (core->Destroyed) {
      core->SearchPlan.reset();
      core->Busy = false;
    } else {
      EndSearch();
    }
  };

  try {
    NotifySearchBegin();
  } catch (...) {
    // A failing OnSearchBegin must not leave the finder busy for good.
    finish();
    throw;
  }
  if (core->Destroyed) {
    finish();
    return;
  }

  if (!threaded_) {
    try {
      SearchTargets();
    } catch (...) {
      finish();
      throw;
    }
    finish();
    return;
  }

  try {
    auto worker = std::make_unique<TSearchThread>(core, this, notifyWindow_, threadPriority_);
    worker->Start();
    core->Worker = std::move(worker);
  } catch (...) {
    // Whatever kept the worker from starting (no thread to be had, no
    // memory for it), the search ends as a failed start: the finish step
    // runs, then the error reaches the caller. The reason is taken without
    // allocating, as memory may be what is missing.
    const char* reason = "unbekannter Fehler";
    try {
      throw;
    } catch (const std::system_error& e) {
      reason = std::strerror(e.code().value());
    } catch (const std::bad_alloc&) {
      reason = std::strerror(ENOMEM);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
    }
    EndSearch();
    throw EThread(std::string("Fehler beim Erzeugen des Thread: ") + reason);
  }
}

void TFindFile::Abort() {
  const std::shared_ptr<TFinderCore> core = core_;
  // Of two Aborts at once only one raises OnSearchAbort.
  if (!core->Busy || core->Aborted.exchange(true)) return;
  // The finish held back meanwhile is posted again however this ends: an
  // error from OnSearchAbort, or from a message dispatched while waiting,
  // must not leave the search busy for good.
  struct FinishAfterwards {
    TFinderCore& core;
    platform::HWND window;  // the handler may destroy the finder
    ~FinishAfterwards() {
      bool finishHeldBack = false;
      {
        std::lock_guard finishLock(core.FinishLock);
        if (--core.AbortsWaiting == 0) finishHeldBack = std::exchange(core.FinishHeldBack, false);
      }
      if (finishHeldBack && !core.Destroyed)
        platform::PostMessage(window, kSearchFinishedMessage, 0, 0);
    }
  };
  {
    std::lock_guard finishLock(core->FinishLock);
    ++core->AbortsWaiting;
  }
  FinishAfterwards finishAfterwards{*core, notifyWindow_};
  // Wait until no handler runs, keeping this thread's messages flowing.
  // Whoever takes the lock after this sees the abort and raises nothing, so
  // the lock is let go before OnSearchAbort: a worker about to raise an
  // event must get past it to end, as the handler may release the finder
  // (which waits for the worker).
  while (!core->EventLock.try_lock()) {
    platform::PumpOnce();
    std::this_thread::yield();
  }
  core->EventLock.unlock();
  if (!core->Destroyed) NotifySearchAbort();
}

void TFindFile::NotifyWindowProc(platform::TMessage& Message) {
  if (Message.Msg == kSearchFinishedMessage) {
    {
      std::lock_guard finishLock(core_->FinishLock);
      if (core_->AbortsWaiting > 0) {
        core_->FinishHeldBack = true;
        return;
      }
    }
    core_->Worker.reset();  // waits for the worker to end
    EndSearch();
  } else {
    platform::DefWindowProc(Message);
  }
}

}  // namespace trawlix
