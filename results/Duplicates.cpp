#include "results/Duplicates.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Errors.h"
#include "platform/NoLinkPath.h"
#include "results/FileIdentity.h"

namespace trawlix {

uint32_t XorWords(const unsigned char* data, size_t length, uint32_t accumulator) {
  const size_t words = length / 4;
  // Eight bytes at a time, folded at the end: the same as word by word.
  uint64_t wide = 0;
  size_t i = 0;
  for (; i + 2 <= words; i += 2) {
    uint64_t v;
    std::memcpy(&v, data + i * 4, 8);
    wide ^= v;
  }
  uint32_t acc = accumulator ^ static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
  if (i < words) {
    uint32_t v;
    std::memcpy(&v, data + i * 4, 4);
    acc ^= v;
  }
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the checksum reads little-endian words");
  return acc;
}

int32_t ChecksumOf(uint32_t accumulator) {
  const int32_t v = static_cast<int32_t>(accumulator);
  if (v >= 0 || v == INT32_MIN) return v;
  return -v;
}

namespace {

// Most files that are no copies differ in their first few bytes, so the
// first block is small; the blocks after it are large, for few system calls
// per file. Every block but a file's last is a whole number of words.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kBlock = 256 * 1024;
constexpr size_t kMaxOpen = 64;  // files compared in step at most, per reader
// How far ahead of its reads a long file is asked for: from the first
// window on, doubled with each request up to the last.
constexpr uint64_t kFirstWindow = 1 << 20;
constexpr uint64_t kLastWindow = 16 << 20;
constexpr size_t kRunsAhead = 64;  // runs read ahead of the one the caller takes next
// Readers: enough requests in flight for a cold disk even with few cores
// (four read a cold disk two to three times as fast as one), and no more
// than the cores of a larger machine can keep busy on a warm one.
constexpr unsigned kFewestReaders = 4;
constexpr unsigned kMostReaders = 8;

using TFd = TUniqueFd;
using TClock = std::chrono::steady_clock;

size_t BlockAt(uint64_t offset, uint64_t size) {
  return static_cast<size_t>(std::min<uint64_t>(offset == 0 ? kFirstBlock : kBlock, size - offset));
}

// A fast hash of file bytes for sorting large runs; equal hashes are
// always confirmed by comparing the bytes.
struct THash {
  uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xC2B2AE3D27D4EB4Full;
  void Add(const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      a = (a ^ w) * 0xFF51AFD7ED558CCDull;
      a ^= a >> 29;
      b = (b + w) * 0xC4CEB9FE1A85EC53ull;
      b ^= b >> 31;
    }
    for (; i < n; ++i) {
      a = (a ^ p[i]) * 0x100000001B3ull;
      b = (b + p[i]) * 0x100000001B3ull;
    }
  }
};

// A directory entry: the folder that holds it (by device and inode, so a
// folder reached twice through a bind mount is one folder) and its name.
struct TEntryKey {
  uint64_t device, inode;
  std::string_view name;  // the candidate's own
  bool operator<(const TEntryKey& o) const {
    if (device != o.device) return device < o.device;
    if (inode != o.inode) return inode < o.inode;
    return name < o.name;
  }
};

// An open folder, shared by the candidates in it.
struct TOpenFolder {
  TFd fd;
  TFileIdentity identity;  // of the folder itself: part of its entries' keys
};
using TFolderRef = std::shared_ptr<const TOpenFolder>;

// The folders of the candidates, each opened (without links) when first
// asked for and kept open for the candidates after it, as many as the bound
// on descriptors allows: beyond it the one used longest ago is let go and
// opened again when asked for. A folder that cannot be opened is not tried
// again. Paths are added before the readers start; Get is thread-safe.
class TFolders {
 public:
  explicit TFolders(size_t keep)
      : keep_(std::max<size_t>(keep, 1)), root_(OpenFolderNoLinks("/")) {}

  uint32_t Add(std::string_view path) {
    const auto [it, added] =
        index_.try_emplace(std::string(path), static_cast<uint32_t>(slots_.size()));
    if (added) slots_.emplace_back().path = it->first;
    return it->second;
  }
  const std::string& Path(uint32_t folder) const { return slots_[folder].path; }

  // The open folder; null when it cannot be opened.
  TFolderRef Get(uint32_t folder) {
    {
      std::lock_guard lock(mutex_);
      TSlot& slot = slots_[folder];
      if (slot.open) {
        lru_.splice(lru_.begin(), lru_, slot.lru);
        return slot.open;
      }
      if (slot.failed) return nullptr;
    }
    auto opened = std::make_shared<TOpenFolder>();
    int error = Open(folder, *opened);
    if (error == EMFILE || error == ENFILE) {
      LetGo();  // the descriptors kept are needed elsewhere
      error = Open(folder, *opened);
    }
    std::vector<TFolderRef> gone;  // closed once the lock is given up
    std::lock_guard lock(mutex_);
    TSlot& slot = slots_[folder];
    if (error != 0) {
      if (error != EMFILE && error != ENFILE) slot.failed = true;
      return nullptr;
    }
    if (slot.open) return slot.open;  // another reader was quicker
    slot.open = std::move(opened);
    lru_.push_front(folder);
    slot.lru = lru_.begin();
    while (lru_.size() > keep_) {
      gone.push_back(std::move(slots_[lru_.back()].open));
      lru_.pop_back();
    }
    return slot.open;
  }

  // Closes the folders kept (those in use stay open until let go): for a
  // descriptor that could not be had.
  void LetGo() {
    std::vector<TFolderRef> gone;  // closed once the lock is given up
    std::lock_guard lock(mutex_);
    for (uint32_t folder : lru_) gone.push_back(std::move(slots_[folder].open));
    lru_.clear();
  }

 private:
  struct TSlot {
    std::string path;
    TFolderRef open;
    bool failed = false;
    std::list<uint32_t>::iterator lru;  // where it stands in lru_, while open
  };

  // 0, or the errno of the failure.
  int Open(uint32_t folder, TOpenFolder& into) const {
    // From the root held for all of them, not opened again for each.
    into.fd = root_.Valid() ? OpenFolderNoLinks(slots_[folder].path, root_.Get())
                            : OpenFolderNoLinks(slots_[folder].path);
    TEntryState state;
    if (!into.fd.Valid() || !ReadOpenEntryState(into.fd.Get(), state))
      return errno != 0 ? errno : EIO;
    into.identity = state.identity;
    return 0;
  }

  std::mutex mutex_;
  std::deque<TSlot> slots_;  // stable while the readers look at paths
  std::unordered_map<std::string, uint32_t> index_;
  std::list<uint32_t> lru_;  // the open folders, the one used last first
  size_t keep_;
  TFd root_;  // "/", where every folder is opened from
};

// How many folders may stay open: most of what the descriptor limit leaves
// beside the program's own and the files the readers compare in step.
size_t FoldersKept(unsigned readers) {
  rlimit limit{};
  rlim_t most = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
    most = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
  const long room = static_cast<long>(most) - 256 - static_cast<long>(kMaxOpen * readers);
  return static_cast<size_t>(std::clamp(room * 3 / 4, 16L, 65536L));
}

// A listed row of a run, as the readers need it (they never touch the store).
struct TCandidate {
  bool listed = false;  // false for a blank row
  uint32_t folder = 0;
  std::string name;
  TFileIdentity identity;
};

// A run of rows First to Last of one size; its candidates start at
// Candidate in the scan's list.
struct TRunJob {
  int First = 0, Last = 0;
  uint64_t Size = 0;
  uint64_t Planned = 0;  // its share of the progress's Total
  size_t Candidate = 0;
};

// A group of identical files as a run found it: each file's rows with the
// ctime each row's entry had.
struct TFoundFile {
  std::vector<int> rows;
  std::vector<uint64_t> changed;
  size_t maybeSame = 0;  // files of one number may be one file: they never pair
};
struct TFoundGroup {
  std::vector<TFoundFile> files;
  uint32_t accumulator = 0;
  int firstRow = 0;
};
struct TRunResult {
  std::vector<TFoundGroup> groups;  // in the order of their first rows
  int32_t passedOver = 0;
  uint64_t bytesRead = 0, candidateBytes = 0;
};

// Buffers of one reader, by number, kept from run to run.
class TBuffers {
 public:
  unsigned char* Get(size_t slot, size_t bytes) {
    if (buffers_.size() <= slot) buffers_.resize(slot + 1);
    if (buffers_[slot].size() < bytes) buffers_[slot].resize(bytes);
    return buffers_[slot].data();
  }

 private:
  std::vector<std::vector<unsigned char>> buffers_;
};

class TScan;

// Compares the files of one run; in a reader thread, or in the caller's
// with one reader. Reads only what the scan handed it (never the store).
class TRunScanner {
 public:
  TRunScanner(TScan& scan, const TRunJob& job, TBuffers& buffers)
      : scan_(scan), job_(job), buffers_(buffers) {}
  // Empty when the scan stopped before the run was done.
  std::optional<TRunResult> Scan();

 private:
  // One distinct file of the run (all rows that name the same file).
  struct TFile {
    std::vector<int> rows;              // ascending
    std::vector<uint64_t> changed;      // the ctime of each row's entry before reading
    const TCandidate* first = nullptr;  // the candidate of its first row
    size_t maybeSame = 0;               // as TFoundFile's
    uint64_t hashA = 0, hashB = 0;
    bool passedOver = false;  // could not be read, or changed: counted once
  };
  struct TGroup {
    std::vector<TFile*> files;
    uint32_t accumulator = 0;
  };
  struct TMember {
    TFile* file;
    TFd fd;
    bool checked = false;    // the descriptor is known to be the listed file
    uint64_t askedUpTo = 0;  // the bytes asked for ahead of the reads
    uint64_t window = kFirstWindow;
  };

  bool Stopping() const;
  void Between();
  TFd OpenFile(const TFile& f);
  void PassOver(TFile& f);
  size_t ReadFull(const TFile& f, int fd, unsigned char* buf, size_t n, uint64_t offset);
  std::vector<TGroup> Compare(const std::vector<TFile*>& files, int hashed);
  bool HashFile(TFile& f, uint64_t bytes);
  std::vector<TGroup> Lockstep(const std::vector<TFile*>& files);
  void Check(std::vector<TMember*>& members);
  void AskAhead(TMember& m, uint64_t offset);
  void Close(TMember& m);
  bool StillListed(const TMember& m);
  void Partition(std::vector<TMember*> members, uint64_t offset, uint32_t acc,
                 std::vector<TGroup>& out);

  TScan& scan_;
  const TRunJob& job_;
  TBuffers& buffers_;
  TRunResult result_;
  uint64_t counted_ = 0;  // of the run's planned bytes, what the progress shows
};

class TScan {
 public:
  TScan(TRowStore& store, const TDuplicateScanEvents& events) : store_(store), events_(events) {}

  TDuplicateScanResult Run() {
    const int n = store_.FileCount();
    for (int r = 1; r <= n; ++r) store_.ClearChecksum(r);
    lastIdle_ = TClock::now();
    const unsigned readers = Readers();
    folders_ = std::make_unique<TFolders>(FoldersKept(readers));
    Plan();
    Report();
    if (readers <= 1)
      ReadHere();
    else
      ReadOnThreads(std::min<size_t>(readers, jobs_.size()));
    Report();
    // The groups in the order of their first rows; their lines as found.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& x, const Found& y) { return x.firstRow < y.firstRow; });
    std::vector<int> sources;
    for (const Found& f : found_) {
      sources.insert(sources.end(), f.lines.begin(), f.lines.end());
      result_.Groups.insert(result_.Groups.end(), f.lines.size(),
                            static_cast<uint32_t>(&f - found_.data()));
      for (int r : f.lines) result_.ChangeTimes.push_back(rowChanged_[r]);
    }
    store_.RebuildFrom(sources);
    store_.SetFileCount(static_cast<int32_t>(sources.size()));
    result_.Lines = static_cast<int32_t>(sources.size());
    result_.Stopped = stop_;
    return result_;
  }

  // For the run scanners, in any reader.
  bool Stopping() const {
    return stop_.load(std::memory_order_relaxed) || quit_.load(std::memory_order_relaxed);
  }
  // Between two blocks or candidates: with one reader, the caller's events.
  void Between() {
    if (!threaded_) Tick();
  }
  void Count(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
  TFolders& Folders() { return *folders_; }
  const TCandidate& Candidate(size_t i) const { return candidates_[i]; }
  void BeforeOpen(const TCandidate& c) const {
    if (events_.BeforeOpen) events_.BeforeOpen(folders_->Path(c.folder) + c.name);
  }
  void AfterBlock(const TCandidate& c, uint64_t read) const {
    if (events_.AfterBlock) events_.AfterBlock(folders_->Path(c.folder) + c.name, read);
  }

 private:
  struct Found {
    int firstRow;
    std::vector<int> lines;
  };

  unsigned Readers() const {
    if (events_.Readers > 0) return static_cast<unsigned>(events_.Readers);
    return std::clamp(std::thread::hardware_concurrency(), kFewestReaders, kMostReaders);
  }

  // The runs of rows of one size that take part, and a copy of their rows
  // for the readers.
  void Plan() {
    const int n = store_.FileCount();
    std::unordered_map<uint32_t, uint32_t> folderOf;  // the store's folder number: ours
    for (int a = 1; a <= n;) {
      const uint64_t size = store_.HasSize(a) ? store_.Size(a) : 0;
      int b = a;
      while (b < n && (store_.HasSize(b + 1) ? store_.Size(b + 1) : 0) == size) ++b;
      if (size >= kDuplicateMinSize && b > a) {
        TRunJob job{a, b, size, 0, candidates_.size()};
        std::vector<std::pair<uint64_t, uint64_t>> ids;
        for (int r = a; r <= b; ++r) {
          TCandidate& c = candidates_.emplace_back();
          c.listed = store_.Identity(r, c.identity);
          if (!c.listed) continue;
          ids.push_back({c.identity.Device, c.identity.Inode});
          c.name = store_.Name(r);
          const auto [known, added] = folderOf.try_emplace(store_.FolderId(r), 0);
          if (added) known->second = folders_->Add(store_.Folder(r));
          c.folder = known->second;
        }
        // Each file (device and inode) counts once.
        std::sort(ids.begin(), ids.end());
        const auto files = static_cast<uint64_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
        job.Planned = files < 2 ? 0 : files * size;
        progress_.Total += job.Planned;
        jobs_.push_back(job);
      }
      a = b + 1;
    }
  }

  void Report() {
    progress_.Done = done_.load(std::memory_order_relaxed);
    if (events_.Progress) *events_.Progress = progress_;
  }

  // In the caller's thread: the progress, and the idle event when due.
  void Tick() {
    Report();
    const auto now = TClock::now();
    if (now - lastIdle_ < events_.IdleEvery) return;
    lastIdle_ = now;
    if (events_.OnIdle && events_.OnIdle()) stop_ = true;
  }

  // One reader: the caller's thread reads the runs one after the other.
  void ReadHere() {
    TBuffers buffers;
    for (const TRunJob& job : jobs_) {
      std::optional<TRunResult> r = TRunScanner(*this, job, buffers).Scan();
      if (!r || stop_) break;
      Take(*r);
      if (stop_) break;
    }
  }

  // Several readers take the runs in order, at most kRunsAhead beyond the
  // one the caller's thread waits for; it takes their results in order and
  // calls the events meanwhile.
  void ReadOnThreads(size_t readers) {
    threaded_ = true;
    results_.resize(jobs_.size());
    std::vector<std::thread> threads;
    struct Join {  // however this ends, the readers stop and are waited for
      TScan& s;
      std::vector<std::thread>& threads;
      ~Join() {
        {
          std::lock_guard lock(s.mutex_);
          s.quit_ = true;
        }
        s.room_.notify_all();
        for (std::thread& t : threads) t.join();
      }
    } join{*this, threads};
    for (size_t i = 0; i < readers; ++i) threads.emplace_back([this] { Reader(); });
    for (size_t i = 0; i < jobs_.size() && !stop_; ++i) {
      std::unique_lock lock(mutex_);
      while (!results_[i] && !error_ && !stop_) {
        const auto due = lastIdle_ + events_.IdleEvery - TClock::now();
        ready_.wait_for(lock, std::max<TClock::duration>(due, std::chrono::milliseconds(1)));
        if (results_[i] || error_) break;
        lock.unlock();
        Tick();
        lock.lock();
      }
      if (error_) std::rethrow_exception(error_);
      if (stop_ || !results_[i]) break;
      TRunResult r = std::move(*results_[i]);
      results_[i].reset();
      taken_ = i + 1;
      lock.unlock();
      room_.notify_all();
      Take(r);
      Tick();
    }
  }

  void Reader() {
    try {
      TBuffers buffers;
      for (;;) {
        size_t i;
        {
          std::unique_lock lock(mutex_);
          room_.wait(lock, [&] {
            return Stopping() || next_ >= jobs_.size() || next_ < taken_ + kRunsAhead;
          });
          if (Stopping() || next_ >= jobs_.size()) return;
          i = next_++;
        }
        std::optional<TRunResult> r = TRunScanner(*this, jobs_[i], buffers).Scan();
        if (!r) return;
        bool awaited;
        {
          std::lock_guard lock(mutex_);
          results_[i] = std::move(r);
          awaited = i == taken_;  // the run the caller's thread waits for
        }
        // The caller takes the runs in order: a later one waits there
        // without waking it.
        if (awaited) ready_.notify_one();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        quit_ = true;
      }
      ready_.notify_one();
    }
  }

  // A run's result, in the caller's thread and in the order of the runs.
  void Take(const TRunResult& r) {
    result_.PassedOver += r.passedOver;
    result_.BytesRead += r.bytesRead;
    result_.CandidateBytes += r.candidateBytes;
    for (const TFoundGroup& g : r.groups) {
      if (stop_) break;
      Emit(g);
    }
  }

  void Emit(const TFoundGroup& g) {
    struct Row {
      int row;
      size_t file;  // its file, or the files that may be one with it
      uint64_t changed;
      bool operator<(const Row& o) const { return row < o.row; }
    };
    std::vector<Row> rows;
    for (const TFoundFile& f : g.files)
      for (size_t i = 0; i < f.rows.size(); ++i)
        rows.push_back({f.rows[i], f.maybeSame, f.changed[i]});
    // Files that may all be one file hold no copy of each other.
    if (std::all_of(g.files.begin(), g.files.end(),
                    [&](const TFoundFile& f) { return f.maybeSame == g.files[0].maybeSame; }))
      return;
    std::sort(rows.begin(), rows.end());
    const int32_t checksum = ChecksumOf(g.accumulator);
    // Neighbours that are two files pair; a row whose neighbours are all the
    // same file as itself (hard links side by side) is listed once, since
    // the group holds a copy of it that is another file.
    std::vector<int> lines;
    std::vector<bool> listed(rows.size(), false);
    for (size_t i = 0; i + 1 < rows.size() && !stop_; ++i) {
      if (rows[i].file == rows[i + 1].file) continue;
      lines.push_back(rows[i].row);
      lines.push_back(rows[i + 1].row);
      listed[i] = listed[i + 1] = true;
      Report();
      if (events_.OnPair && events_.OnPair(rows[i + 1].row)) stop_ = true;
    }
    if (!stop_)
      for (size_t i = 0; i < rows.size(); ++i)
        if (!listed[i]) lines.push_back(rows[i].row);
    std::stable_sort(lines.begin(), lines.end());
    for (const Row& r : rows) rowChanged_[r.row] = r.changed;
    for (int r : lines) store_.SetChecksum(r, checksum);
    if (!lines.empty()) found_.push_back({rows.front().row, std::move(lines)});
  }

  TRowStore& store_;
  const TDuplicateScanEvents& events_;
  TDuplicateScanResult result_;
  std::vector<Found> found_;
  std::unordered_map<int, uint64_t> rowChanged_;  // ctime of each listed row's entry
  std::unique_ptr<TFolders> folders_;
  std::vector<TCandidate> candidates_;
  std::vector<TRunJob> jobs_;
  TClock::time_point lastIdle_;
  TDuplicateProgress progress_;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};  // an event asked to stop
  std::atomic<bool> quit_{false};  // the readers are to end (a stop, a failure, the end)
  bool threaded_ = false;
  // Between the readers and the caller's thread.
  std::mutex mutex_;
  std::condition_variable ready_;  // a result is there, or a reader failed
  std::condition_variable room_;   // a result was taken: a reader may go on
  std::vector<std::optional<TRunResult>> results_;
  size_t next_ = 0;   // the next run a reader takes
  size_t taken_ = 0;  // the runs whose results the caller took
  std::exception_ptr error_;
};

bool TRunScanner::Stopping() const { return scan_.Stopping(); }

void TRunScanner::Between() { scan_.Between(); }

std::optional<TRunResult> TRunScanner::Scan() {
  const uint64_t size = job_.Size;
  std::vector<TFile> files;  // never grows beyond this: the pointers to them stay
  files.reserve(static_cast<size_t>(job_.Last - job_.First + 1));
  // The rows of one file (one device and inode) gather in one TFile: they
  // never pair with each other. Files that may be one (FileIdentity's rule,
  // so a file seen through an overlay mount is one with the lower file) are
  // each read, and never pair with each other either.
  std::map<std::pair<uint64_t, uint64_t>, TFile*> byInode;
  std::map<TSameFileKey, size_t> maybeSame;
  std::set<TEntryKey> entries;
  for (int r = job_.First; r <= job_.Last && !Stopping(); ++r) {
    Between();
    const TCandidate& c = scan_.Candidate(job_.Candidate + static_cast<size_t>(r - job_.First));
    if (!c.listed) continue;
    const TFolderRef folder = scan_.Folders().Get(c.folder);
    TEntryState now;
    if (!folder || !ReadEntryStateAt(folder->fd.Get(), c.name.c_str(), now)) {
      ++result_.passedOver;  // gone, or cannot be reached
      continue;
    }
    // Links, FIFOs and devices are never opened.
    if (!now.isRegular) continue;
    // A file changed since the search is no longer the one listed.
    if (!IsListedFile(now, c.identity)) {
      ++result_.passedOver;
      continue;
    }
    // One directory entry reached through two paths (a bind mount, a path
    // listed twice) is one row: deleting "the other" would delete it.
    if (!entries.insert({folder->identity.Device, folder->identity.Inode, c.name}).second) continue;
    TFile*& f = byInode[{c.identity.Device, c.identity.Inode}];
    if (!f) {
      f = &files.emplace_back();
      f->first = &c;
      f->maybeSame = maybeSame.try_emplace(SameFileKey(c.identity), files.size() - 1).first->second;
    }
    f->rows.push_back(r);
    f->changed.push_back(now.changed);
  }
  std::vector<TGroup> groups;
  if (files.size() >= 2 && !Stopping()) {
    result_.candidateBytes = size * files.size();
    std::vector<TFile*> all;
    for (TFile& f : files) all.push_back(&f);
    groups = Compare(all, 0);
  }
  // What was not read needs no reading.
  scan_.Count(job_.Planned - counted_);
  if (Stopping()) return std::nullopt;
  for (const TGroup& g : groups) {
    TFoundGroup& found = result_.groups.emplace_back();
    found.accumulator = g.accumulator;
    found.firstRow = std::numeric_limits<int>::max();
    for (const TFile* f : g.files) {
      found.files.push_back({f->rows, f->changed, f->maybeSame});
      found.firstRow = std::min(found.firstRow, f->rows.front());
    }
  }
  std::sort(result_.groups.begin(), result_.groups.end(),
            [](const TFoundGroup& x, const TFoundGroup& y) { return x.firstRow < y.firstRow; });
  return std::move(result_);
}

// Groups of identical files among files (all of the run's size).
std::vector<TRunScanner::TGroup> TRunScanner::Compare(const std::vector<TFile*>& files,
                                                      int hashed) {
  const uint64_t size = job_.Size;
  if (files.size() <= kMaxOpen) return Lockstep(files);
  std::vector<TGroup> out;
  if (hashed < 2) {
    // Too many to keep open: sort by a hash of the first block, then of the
    // whole content, and compare inside each bucket.
    std::unordered_map<uint64_t, std::vector<TFile*>> buckets;
    for (TFile* f : files) {
      if (Stopping()) return {};
      if (!HashFile(*f, hashed == 0 ? std::min<uint64_t>(size, kFirstBlock) : size)) continue;
      buckets[f->hashA ^ (f->hashB * 31)].push_back(f);
    }
    for (auto& [key, bucket] : buckets) {
      if (bucket.size() < 2) continue;
      for (TGroup& g : Compare(bucket, hashed + 1)) out.push_back(std::move(g));
      if (Stopping()) break;
    }
    return out;
  }
  // Files of one full hash: compare them in batches with the first one.
  TGroup withFirst{{files[0]}, 0};
  std::vector<TFile*> left;
  for (size_t i = 1; i < files.size() && !Stopping(); i += kMaxOpen - 1) {
    std::vector<TFile*> batch{files[0]};
    for (size_t j = i; j < std::min(files.size(), i + kMaxOpen - 1); ++j) batch.push_back(files[j]);
    std::vector<TFile*> grouped;
    for (TGroup& g : Lockstep(batch)) {
      grouped.insert(grouped.end(), g.files.begin(), g.files.end());
      if (std::find(g.files.begin(), g.files.end(), files[0]) == g.files.end()) {
        out.push_back(std::move(g));  // equal among themselves, not to the first
        continue;
      }
      withFirst.accumulator = g.accumulator;
      for (TFile* f : g.files)
        if (f != files[0]) withFirst.files.push_back(f);
    }
    // Files equal to none of their batch may still equal one another.
    for (size_t j = i; j < std::min(files.size(), i + kMaxOpen - 1); ++j)
      if (std::find(grouped.begin(), grouped.end(), files[j]) == grouped.end())
        left.push_back(files[j]);
  }
  if (withFirst.files.size() >= 2) out.push_back(std::move(withFirst));
  if (left.size() >= 2 && !Stopping())
    for (TGroup& g : Compare(left, 2)) out.push_back(std::move(g));
  return out;
}

// A candidate that cannot be compared (it cannot be opened or read, or it
// is no longer the listed file) is passed over and counted once.
void TRunScanner::PassOver(TFile& f) {
  if (f.passedOver) return;
  f.passedOver = true;
  result_.passedOver += static_cast<int32_t>(f.rows.size());
}

// Reads up to n bytes; fewer only at the end of the file, kReadFailed when
// the system reports an error.
constexpr size_t kReadFailed = static_cast<size_t>(-1);
size_t TRunScanner::ReadFull(const TFile& f, int fd, unsigned char* buf, size_t n,
                             uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::read(fd, buf + got, n - got);
    if (k < 0) {
      if (errno == EINTR) continue;
      return kReadFailed;
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  result_.bytesRead += got;
  const uint64_t counts = std::min<uint64_t>(got, job_.Planned - counted_);
  counted_ += counts;
  scan_.Count(counts);
  scan_.AfterBlock(*f.first, offset + got);
  return got;
}

// Opens a candidate relative to its folder; an invalid descriptor when
// either cannot be opened. The folders kept make way when the process has
// no descriptor left.
TFd TRunScanner::OpenFile(const TFile& f) {
  const TFolderRef folder = scan_.Folders().Get(f.first->folder);
  if (!folder) return TFd();
  scan_.BeforeOpen(*f.first);
  TFd fd = OpenForReadingAt(folder->fd.Get(), f.first->name.c_str());
  if (!fd.Valid() && (errno == EMFILE || errno == ENFILE)) {
    scan_.Folders().LetGo();
    fd = OpenForReadingAt(folder->fd.Get(), f.first->name.c_str());
  }
  return fd;
}

bool TRunScanner::HashFile(TFile& f, uint64_t bytes) {
  TFd fd = OpenFile(f);
  if (!fd.Valid()) {
    PassOver(f);
    return false;
  }
  THash h;
  for (uint64_t off = 0; off < bytes;) {
    const size_t want = BlockAt(off, bytes);
    unsigned char* buf = buffers_.Get(0, want);
    if (ReadFull(f, fd.Get(), buf, want, off) != want) {  // unreadable, or shorter than listed
      PassOver(f);
      return false;
    }
    h.Add(buf, want);
    off += want;
    Between();
    if (Stopping()) return false;
  }
  f.hashA = h.a;
  f.hashB = h.b;
  return true;
}

std::vector<TRunScanner::TGroup> TRunScanner::Lockstep(const std::vector<TFile*>& files) {
  std::vector<TMember> members;
  members.reserve(files.size());
  for (TFile* f : files) {
    TFd fd = OpenFile(*f);
    if (!fd.Valid()) {
      PassOver(*f);
      continue;
    }
    members.push_back({f, std::move(fd)});
  }
  std::vector<TMember*> all;
  for (TMember& m : members) all.push_back(&m);
  std::vector<TGroup> out;
  Partition(all, 0, 0, out);
  return out;
}

// Before the bytes of a descriptor count as equal to another's: it must be
// the listed file, a regular file (it was opened after the entry was looked
// at, and another file may have taken the name meanwhile). Those that are
// not are passed over and leave members. One look per descriptor; a file
// that differs from all others in its first block is never looked at.
void TRunScanner::Check(std::vector<TMember*>& members) {
  std::erase_if(members, [&](TMember* m) {
    if (m->checked) return false;
    TEntryState state;
    if (ReadOpenEntryState(m->fd.Get(), state) && state.isRegular &&
        IsListedFile(state, m->file->first->identity)) {
      m->checked = true;
      return false;
    }
    PassOver(*m->file);
    Close(*m);
    return true;
  });
}

// A file of more blocks than one: its next bytes are asked for before they
// are read, a window ahead, so that a cold disk has the requests of every
// member in flight at once, in large pieces, instead of one read at a time
// growing from the small first block. What one read takes needs no asking.
void TRunScanner::AskAhead(TMember& m, uint64_t offset) {
  const uint64_t size = job_.Size;
  if (size - offset <= kBlock || m.askedUpTo >= std::min(size, offset + 2 * kBlock)) return;
  const uint64_t from = std::max(m.askedUpTo, offset);
  m.askedUpTo = std::min(size, offset + m.window);
  m.window = std::min(2 * m.window, kLastWindow);
  ::posix_fadvise(m.fd.Get(), static_cast<off_t>(from), static_cast<off_t>(m.askedUpTo - from),
                  POSIX_FADV_WILLNEED);
}

void TRunScanner::Close(TMember& m) { m.fd.Reset(); }

// After the last byte: the name must still be the listed file, unchanged
// since it was first looked at (its ctime). The descriptor read is that
// file (Check), so a file replaced meanwhile (another file renamed over its
// name) or written while it was read (even with its time of last write put
// back) is told apart from the bytes compared.
bool TRunScanner::StillListed(const TMember& m) {
  const TFile& f = *m.file;
  const TFolderRef folder = scan_.Folders().Get(f.first->folder);
  TEntryState named;
  return folder && ReadEntryStateAt(folder->fd.Get(), f.first->name.c_str(), named) &&
         named.isRegular && IsScannedCopy(named, f.first->identity, f.changed.front());
}

// Reads the members block by block from offset on and splits them where
// their bytes differ; each set that stays equal to the end is a group.
void TRunScanner::Partition(std::vector<TMember*> members, uint64_t offset, uint32_t acc,
                            std::vector<TGroup>& out) {
  const uint64_t size = job_.Size;
  while (members.size() >= 2 && offset < size) {
    const size_t len = BlockAt(offset, size);
    if (offset > 0)
      for (TMember* m : members) AskAhead(*m, offset);
    // Each member's block is read into a spare buffer and compared with the
    // block of each class so far (class i's in buffer i): buffers are needed
    // for the different contents, not for every file.
    std::vector<std::vector<TMember*>> classes;
    size_t read = 0;
    for (TMember* m : members) {
      unsigned char* block = buffers_.Get(classes.size(), len);
      if (ReadFull(*m->file, m->fd.Get(), block, len, offset) != len) {
        // Unreadable, or shortened since it was opened: no longer the listed file.
        Close(*m);
        PassOver(*m->file);
        continue;
      }
      ++read;
      size_t c = 0;
      while (c < classes.size() && std::memcmp(buffers_.Get(c, len), block, len) != 0) ++c;
      if (c == classes.size()) classes.emplace_back();
      classes[c].push_back(m);
    }
    Between();
    if (Stopping() || read < 2) return;
    offset += len;
    if (classes.size() == 1) {
      acc = XorWords(buffers_.Get(0, len), len, acc);
      members.swap(classes[0]);
      Check(members);
      continue;
    }
    // The classes go on separately, each from its own descriptors (and with
    // the buffers again from the first).
    std::vector<uint32_t> accs;
    for (size_t i = 0; i < classes.size(); ++i)
      accs.push_back(XorWords(buffers_.Get(i, len), len, acc));
    for (size_t i = 0; i < classes.size() && !Stopping(); ++i) {
      if (classes[i].size() >= 2) Check(classes[i]);
      if (classes[i].size() < 2) {
        for (TMember* m : classes[i]) Close(*m);
        continue;
      }
      Partition(classes[i], offset, accs[i], out);
    }
    return;
  }
  if (members.size() < 2) return;
  // Equal to the end; a file that changed or was replaced while it was
  // read is left out.
  TGroup g;
  g.accumulator = acc;
  for (TMember* m : members) {
    if (StillListed(*m))
      g.files.push_back(m->file);
    else
      PassOver(*m->file);
    Close(*m);
  }
  if (g.files.size() >= 2) out.push_back(std::move(g));
}

}  // namespace

TDuplicateScanResult FindDuplicates(TRowStore& store, const TDuplicateScanEvents& events) {
  return TScan(store, events).Run();
}

int32_t FileChecksum(const std::string& path) {
  // Opened as the scan opens its candidates: never through a link, never
  // waiting on a FIFO, regular files only.
  TFd owned = OpenForReadingNoLinks(path);
  if (!owned.Valid()) RaiseErrno(errno);
  const int fd = owned.Get();
  struct stat st;
  if (::fstat(fd, &st) != 0) RaiseErrno(errno);
  if (!S_ISREG(st.st_mode)) RaiseErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::vector<unsigned char> buf(kBlock);
  uint32_t acc = 0;
  size_t carry = 0;  // bytes of a word split between two reads
  for (;;) {
    const ssize_t k = ::read(fd, buf.data() + carry, buf.size() - carry);
    if (k < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (k == 0) break;
    const size_t have = carry + static_cast<size_t>(k);
    const size_t whole = have / 4 * 4;
    acc = XorWords(buf.data(), whole, acc);
    carry = have - whole;
    std::memmove(buf.data(), buf.data() + whole, carry);
  }
  return ChecksumOf(acc);
}

}  // namespace trawlix
