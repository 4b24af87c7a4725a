#include "results/Cleanup.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/NoLinkPath.h"
#include "platform/ShareFile.h"
#include "results/FileIdentity.h"
#include "results/RemovalSeam.h"

namespace trawlix {

namespace {

constexpr const char* kRuleKeys[] = {"Referenzordner",  "Aelteste",      "Neueste",
                                     "KuerzesterPfad",  "LaengsterPfad", "GeringsteTiefe",
                                     "OhneKopieZusatz", "ErsteZeile"};
constexpr const char* kActionKeys[] = {"Papierkorb", "Loeschen", "HarteVerknuepfung", "Reflink"};

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// " (12)" at the end of text is cut off; true when there was one.
bool CutNumberInBrackets(std::string_view& text) {
  if (text.size() < 4 || text.back() != ')') return false;
  size_t open = text.size() - 1;
  while (open > 0 && text[open - 1] >= '0' && text[open - 1] <= '9') --open;
  if (open == text.size() - 1 || open < 2 || text[open - 1] != '(') return false;
  size_t cut = open - 1;
  while (cut > 0 && text[cut - 1] == ' ') --cut;
  text = text.substr(0, cut);
  return true;
}

// Characters of a path: bytes that do not continue a UTF-8 sequence.
int64_t Characters(std::string_view path) {
  return std::count_if(path.begin(), path.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// One file of a group: the entries (paths) that name it.
struct TCopy {
  TFileIdentity identity;
  std::vector<size_t> entries;  // indexes into the group's entries
  bool reference = false;       // a name of it outside a trash lies in a reference folder
  bool outsideTrash = false;
  bool marked = false;  // a row naming it is marked
  std::string path;     // its first name outside a trash
  std::string name;
};

// The key of a rule for a copy: smaller wins.
int64_t RuleKey(TKeepRule rule, const TCopy& copy) {
  switch (rule) {
    case TKeepRule::Referenzordner:
      return copy.reference ? 0 : 1;
    case TKeepRule::Aelteste:
      return static_cast<int64_t>(copy.identity.LastWrite);
    case TKeepRule::Neueste:
      return -static_cast<int64_t>(copy.identity.LastWrite);
    case TKeepRule::KuerzesterPfad:
      return Characters(copy.path);
    case TKeepRule::LaengsterPfad:
      return -Characters(copy.path);
    case TKeepRule::GeringsteTiefe:
      return std::count(copy.path.begin(), copy.path.end(), '/');
    case TKeepRule::OhneKopieZusatz:
      return HasCopyAddition(copy.name) ? 1 : 0;
    case TKeepRule::ErsteZeile:
      break;
  }
  return 0;
}

// The folder as it lies on the disk, links in its path followed, ending in
// "/"; empty when it is no folder.
std::string PhysicalFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (out.back() != '/') out += '/';
  return out;
}

}  // namespace

const char* KeepRuleKey(TKeepRule rule) { return kRuleKeys[static_cast<int>(rule)]; }
std::optional<TKeepRule> KeepRuleOfKey(std::string_view key) {
  for (TKeepRule rule : kAllKeepRules)
    if (key == KeepRuleKey(rule)) return rule;
  return std::nullopt;
}
const char* CleanupActionKey(TCleanupAction action) {
  return kActionKeys[static_cast<int>(action)];
}
std::optional<TCleanupAction> CleanupActionOfKey(std::string_view key) {
  for (TCleanupAction action : kAllCleanupActions)
    if (key == CleanupActionKey(action)) return action;
  return std::nullopt;
}

bool HasCopyAddition(std::string_view name) {
  const std::string lower = AsciiLower(name);
  std::string_view stem = lower;
  for (std::string_view start : {"kopie von ", "copy of ", "kopie - ", "copy - "})
    if (stem.substr(0, start.size()) == start) return true;
  const size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  if (CutNumberInBrackets(stem)) return true;
  for (std::string_view end : {" - kopie", " - copy", "_copy", "_kopie", "-kopie", "-copy",
                               " kopie", " copy", "(kopie)", "(copy)"})
    if (EndsWith(stem, end)) return true;
  return false;
}

std::string NormalReferenceFolder(std::string_view folder) {
  if (folder.empty() || folder.front() != '/') return {};
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = "/";
  for (std::string_view part : parts) {
    out += part;
    out += '/';
  }
  return out;
}

bool InReferenceFolder(std::string_view path, const std::vector<std::string>& normalFolders) {
  for (const std::string& folder : normalFolders)
    if (!folder.empty() && path.size() > folder.size() && path.substr(0, folder.size()) == folder)
      return true;
  return false;
}

TCleanupPlan PlanCleanup(const TRowStore& store, const std::vector<uint32_t>& groups,
                         const TCleanupChoices& choices, const std::vector<bool>* marked) {
  const auto isMarked = [marked](int row) {
    return marked && row >= 1 && static_cast<size_t>(row) <= marked->size() && (*marked)[row - 1];
  };
  TCleanupPlan plan;
  plan.Choices = choices;
  // Each reference folder as given and as it lies on the disk: a folder
  // reached through a link or a bind mount protects what lies in it by
  // either path.
  std::vector<std::string> folders;
  std::set<std::pair<uint64_t, uint64_t>> folderIds;  // device and inode of each
  for (const std::string& folder : choices.ReferenceFolders) {
    const std::string normal = NormalReferenceFolder(folder);
    const std::string physical = normal.empty() ? std::string() : PhysicalFolder(normal);
    if (physical.empty()) {
      plan.MissingReferenceFolders.push_back(folder);
      continue;
    }
    folders.push_back(normal);
    if (physical != normal) folders.push_back(physical);
    struct stat st {};
    if (::stat(physical.c_str(), &st) == 0) folderIds.insert({st.st_dev, st.st_ino});
  }
  // Whether a folder on the disk (links resolved, ending in "/") is a
  // reference folder or lies in one, seen through another mount too.
  std::map<std::string, bool> underById;
  const std::function<bool(const std::string&)> under = [&](const std::string& folder) {
    const auto it = underById.find(folder);
    if (it != underById.end()) return it->second;
    bool inside = false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (folderIds.count({st.st_dev, st.st_ino}))
        inside = true;
      else if (folder.size() > 1)
        inside = under(folder.substr(0, folder.rfind('/', folder.size() - 2) + 1));
    }
    underById[folder] = inside;
    return inside;
  };
  // A file is inside by the path it was listed with or by its folder's
  // place on the disk.
  std::map<std::string, std::string, std::less<>> physicalFolders;
  const auto inReference = [&](int row) {
    if (folders.empty()) return false;
    if (InReferenceFolder(store.FullPath(row), folders)) return true;
    const std::string_view folder = store.Folder(row);
    auto it = physicalFolders.find(folder);
    if (it == physicalFolders.end())
      it = physicalFolders.emplace(std::string(folder), PhysicalFolder(std::string(folder))).first;
    return !it->second.empty() &&
           (InReferenceFolder(it->second + std::string(store.Name(row)), folders) ||
            under(it->second));
  };
  const int n = std::min(store.FileCount(), static_cast<int>(groups.size()));
  for (int first = 1; first <= n;) {
    TCleanupGroup group;
    group.Rows = GroupOf(groups, n, first);
    first = group.Rows.Last + 1;
    const std::vector<std::vector<int>> entries = EntriesOf(store, group.Rows);
    // The copies: entries of one file gather, in the order of their first rows.
    std::vector<TCopy> copies;
    std::vector<bool> inTrash(entries.size());
    for (size_t e = 0; e < entries.size(); ++e) {
      TFileIdentity id;
      store.Identity(entries[e].front(), id);
      size_t c = 0;
      while (c < copies.size() && !MaybeSameFile(copies[c].identity, id)) ++c;
      if (c == copies.size()) copies.push_back({id, {}, false, false, false, {}, {}});
      TCopy& copy = copies[c];
      copy.entries.push_back(e);
      for (int r : entries[e]) copy.marked = copy.marked || isMarked(r);
      const std::string path = store.FullPath(entries[e].front());
      inTrash[e] = InTrash(path);
      if (inTrash[e]) continue;
      if (!copy.outsideTrash) {
        copy.path = path;
        copy.name = std::string(store.Name(entries[e].front()));
      }
      copy.outsideTrash = true;
      copy.reference = copy.reference || inReference(entries[e].front());
    }
    // The kept copy: the rules in order narrow the copies outside a trash
    // down; the first of those left wins.
    std::vector<size_t> candidates;
    for (size_t c = 0; c < copies.size(); ++c)
      if (copies[c].outsideTrash && !(marked && copies[c].marked)) candidates.push_back(c);
    bool anyOutside = false;
    for (const TCopy& copy : copies) anyOutside = anyOutside || copy.outsideTrash;
    for (TKeepRule rule : choices.Rules) {
      if (rule == TKeepRule::ErsteZeile || candidates.size() <= 1) break;
      int64_t best = INT64_MAX;
      for (size_t c : candidates) best = std::min(best, RuleKey(rule, copies[c]));
      std::erase_if(candidates, [&](size_t c) { return RuleKey(rule, copies[c]) != best; });
    }
    const size_t kept = candidates.empty() ? copies.size() : candidates.front();
    for (size_t c = 0; c < copies.size(); ++c) {
      bool acts = false;
      for (size_t e : copies[c].entries) {
        TCleanupEntry entry;
        entry.Row = entries[e].front();
        entry.SameEntry.assign(entries[e].begin() + 1, entries[e].end());
        entry.Copy = static_cast<int>(c);
        if (inTrash[e])
          entry.Fate = TCleanupFate::InTrash;
        else if (candidates.empty() && anyOutside)
          entry.Fate = TCleanupFate::AllMarked;
        else if (c == kept)
          entry.Fate = TCleanupFate::Kept;
        else if (copies[c].reference)
          entry.Fate = TCleanupFate::Reference;
        else if (marked && std::none_of(entries[e].begin(), entries[e].end(), isMarked))
          entry.Fate = TCleanupFate::Unmarked;
        else
          entry.Fate = TCleanupFate::Act;
        if (entry.Fate == TCleanupFate::Kept && group.KeptRow == 0) group.KeptRow = entry.Row;
        if (entry.Fate == TCleanupFate::Act) {
          ++plan.Files;
          acts = true;
        }
        group.Entries.push_back(std::move(entry));
      }
      if (acts) plan.Bytes += copies[c].identity.Size;
    }
    // The entries in row order, as the table shows them.
    std::sort(group.Entries.begin(), group.Entries.end(),
              [](const TCleanupEntry& a, const TCleanupEntry& b) { return a.Row < b.Row; });
    plan.Groups.push_back(std::move(group));
  }
  return plan;
}

uint64_t TCleanupResult::Count(TCleanupOutcome outcome) const {
  return std::count_if(Outcomes.begin(), Outcomes.end(),
                       [outcome](const TCleanupDone& d) { return d.Outcome == outcome; });
}

namespace {

constexpr uint64_t kShareChunk = 16u << 20;

std::string LinkName() {
  static std::atomic<uint64_t> counter{0};
  uint32_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[64];
  static const int pid = static_cast<int>(::getpid());
  std::snprintf(text, sizeof text, ".trawlix-link-%d-%llu-%08x", pid,
                static_cast<unsigned long long>(counter.fetch_add(1)), random);
  return text;
}

using TInodeKey = std::pair<uint64_t, uint64_t>;
TInodeKey KeyOf(const TFileIdentity& id) { return {id.Device, id.Inode}; }

// The change times the run's own steps gave to files (a further name
// changes a file's change time, and so does a rename), by file; shared by
// the groups carried out side by side.
class TOwnChanges {
 public:
  std::optional<uint64_t> Find(const TInodeKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = times_.find(key);
    if (it == times_.end()) return std::nullopt;
    return it->second;
  }
  void Set(const TInodeKey& key, uint64_t changed) {
    std::lock_guard<std::mutex> lock(mutex_);
    times_[key] = changed;
  }

 private:
  mutable std::mutex mutex_;
  std::map<TInodeKey, uint64_t> times_;
};

// What a run needs of the rows of its group (the kept row and the rows
// acted on), taken from the store and the view before it starts: runs of
// separate groups then go on beside the thread that writes the store.
class TGroupFacts {
 public:
  struct TRow {
    bool listed = false;  // the row has an identity
    TFileIdentity identity;
    std::string path, folder;
    uint64_t changed = 0;  // as the scan saw it
  };
  TGroupFacts(const TRowStore& store, const TDuplicateScanResult& view,
              const TCleanupGroup& group) {
    Add(store, view, group.KeptRow);
    for (const TCleanupEntry& entry : group.Entries)
      if (entry.Fate == TCleanupFate::Act) Add(store, view, entry.Row);
  }
  const TRow& Of(int row) const { return rows_.at(row); }

 private:
  void Add(const TRowStore& store, const TDuplicateScanResult& view, int row) {
    TRow& r = rows_[row];
    r.listed = store.Identity(row, r.identity);
    r.path = store.FullPath(row);
    r.folder = std::string(store.Folder(row));
    r.changed = row >= 1 && row <= static_cast<int>(view.ChangeTimes.size())
                    ? view.ChangeTimes[row - 1]
                    : 0;
  }
  std::map<int, TRow> rows_;
};

// Closes descriptors on threads of its own. The last descriptor of a
// replaced copy frees the copy's blocks, and a file system that passes
// freed blocks on to the disk (mounted with discard) waits for the disk
// there; several of these waits overlap. Every descriptor is closed before
// it goes.
class TCloser {
 public:
  TCloser() { threads_.reserve(kThreads); }
  TCloser(const TCloser&) = delete;
  TCloser& operator=(const TCloser&) = delete;
  ~TCloser() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Close(TUniqueFd fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Few wait, so the run never holds many descriptors.
    room_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
    if (threads_.size() < kThreads) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No thread to be had: one there takes it, else it is closed here.
        if (threads_.empty()) {
          lock.unlock();
          fd.Reset();
          return;
        }
      }
    }
    waiting_.push_back(fd.Release());
    wake_.notify_one();
  }

 private:
  static constexpr size_t kThreads = 8, kMostWaiting = 64;

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      const int fd = waiting_.back();
      waiting_.pop_back();
      room_.notify_one();
      lock.unlock();
      ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::vector<int> waiting_;
  std::vector<std::thread> threads_;
  bool ending_ = false;
};

// The work on one group: the kept file, held open.
class TGroupRun {
 public:
  TGroupRun(TRowStore& store, TDuplicateScanResult& view, TOwnChanges& own,
            const TCleanupGroup& group, const TGroupFacts& facts, TCloser& closer)
      : store_(store), view_(view), own_(own), group_(group), facts_(facts), closer_(closer) {}

  // The change time row's file should have now.
  uint64_t Expected(int row, const TFileIdentity& id) const {
    if (const auto own = own_.Find(KeyOf(id))) return *own;
    return facts_.Of(row).changed;
  }

  // Whether the kept file is still the copy the scan compared; opens it
  // the first time when the action needs it open.
  bool KeptIntact(bool open) {
    if (!keptKnown_) {
      keptKnown_ = true;
      const TGroupFacts::TRow& kept = facts_.Of(group_.KeptRow);
      if (!kept.listed) return keptOk_ = false;
      keptId_ = kept.identity;
      TEntryState state;
      TUniqueFd folder;
      std::string leaf;
      if (!ReadEntryState(kept.path, state, folder, leaf)) return keptOk_ = false;
      if (open) {
        keptFd_ =
            OpenBelowNoLinks(folder.Get(), leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (!keptFd_.Valid()) return keptOk_ = false;
      }
      keptOk_ = true;
    }
    if (!keptOk_) return false;
    TEntryState now;
    const bool read = keptFd_.Valid() ? ReadOpenEntryState(keptFd_.Get(), now)
                                      : ReadEntryState(facts_.Of(group_.KeptRow).path, now);
    return read && now.isRegular && IsScannedCopy(now, keptId_, Expected(group_.KeptRow, keptId_));
  }

  // After a step of this run changed the kept file's change time: the new
  // one is taken when the file is otherwise unchanged.
  bool TakeKeptChange() {
    TEntryState now;
    if (!ReadOpenEntryState(keptFd_.Get(), now) || !IsListedFile(now, keptId_)) return false;
    own_.Set(KeyOf(keptId_), now.changed);
    keptChanged_ = now.changed;
    return true;
  }

  TCleanupDone Remove(const TCleanupEntry& entry, TRemoval how);
  TCleanupDone Link(const TCleanupEntry& entry);
  TCleanupDone Share(const TCleanupEntry& entry);

  const TFileIdentity& KeptId() const { return keptId_; }
  uint64_t KeptChange() const { return keptChanged_; }

 private:
  // The copy named by entry, checked as the scan compared it: its folder
  // held, its last name, its state. Nothing when it passed.
  std::optional<TCleanupOutcome> CheckCopy(const TCleanupEntry& entry, TUniqueFd& folder,
                                           std::string& leaf, TEntryState& state,
                                           TFileIdentity& listed, int& error);

  // Only trashing and deleting, which run one group at a time, use the
  // store and the view.
  TRowStore& store_;
  TDuplicateScanResult& view_;
  TOwnChanges& own_;
  const TCleanupGroup& group_;
  const TGroupFacts& facts_;
  TCloser& closer_;
  bool keptKnown_ = false, keptOk_ = false;
  TFileIdentity keptId_;
  TUniqueFd keptFd_;
  uint64_t keptChanged_ = 0;
};

TCleanupDone Outcome(int row, TCleanupOutcome outcome, int error = 0) {
  TCleanupDone done;
  done.Row = row;
  done.Outcome = outcome;
  done.Error = error;
  return done;
}

// Whether the entry carries the immutable or append-only attribute: no
// name of it can be replaced or removed.
bool IsImmutable(int folder, const std::string& leaf) {
  struct statx stx;
  if (!StatEntryAt(folder, leaf.c_str(), stx)) return false;
  return (stx.stx_attributes_mask & stx.stx_attributes &
          (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// Why an entry the system would not remove stayed.
TCleanupOutcome WhyRefused(const std::string& path) {
  TEntryState state;
  TUniqueFd folder;
  std::string leaf;
  if (!ReadEntryState(path, state, folder, leaf)) return TCleanupOutcome::Missing;
  if (IsImmutable(folder.Get(), leaf)) return TCleanupOutcome::Immutable;
  if (!state.ownerWritable) return TCleanupOutcome::ReadOnly;
  return TCleanupOutcome::Refused;
}

TCleanupDone TGroupRun::Remove(const TCleanupEntry& entry, TRemoval how) {
  if (!KeptIntact(false)) return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  TCleanupDone done = Outcome(entry.Row, TCleanupOutcome::Done);
  const std::string path = store_.FullPath(entry.Row);
  TTrashPlace place;
  switch (RemoveRowFile(store_, entry.Row, &view_, how, &done.Reason, &place)) {
    case TDeleteOutcome::Deleted:
      if (how == TRemoval::Trash) {
        done.Trashed = place;
        done.From = path;
      }
      break;
    case TDeleteOutcome::Refused:
      done.Outcome = WhyRefused(path);
      break;
    case TDeleteOutcome::Changed:
      done.Outcome = TCleanupOutcome::Changed;
      break;
    case TDeleteOutcome::ChangedLeftAside:
      done.Outcome = TCleanupOutcome::ChangedLeftAside;
      break;
    case TDeleteOutcome::LastCopy:
      done.Outcome = TCleanupOutcome::LastCopy;
      break;
    case TDeleteOutcome::TrashFailed:
      done.Outcome = TCleanupOutcome::TrashFailed;
      break;
    case TDeleteOutcome::FolderReplaced:
      done.Outcome = TCleanupOutcome::FolderReplaced;
      break;
  }
  return done;
}

std::optional<TCleanupOutcome> TGroupRun::CheckCopy(const TCleanupEntry& entry, TUniqueFd& folder,
                                                    std::string& leaf, TEntryState& state,
                                                    TFileIdentity& listed, int& error) {
  const TGroupFacts::TRow& row = facts_.Of(entry.Row);
  if (!row.listed) return TCleanupOutcome::Missing;
  listed = row.identity;
  if (!ReadEntryState(row.path, state, folder, leaf)) {
    error = errno;
    if (error == ELOOP || error == ENOTDIR) return TCleanupOutcome::FolderReplaced;
    if (error == ENOENT) return TCleanupOutcome::Missing;
    return TCleanupOutcome::Failed;
  }
  // Making a file read-only or immutable sets its change time too: those
  // reasons are told before the change.
  if (!state.isRegular || !IsListedFile(state, listed)) return TCleanupOutcome::Changed;
  if (state.immutable) return TCleanupOutcome::Immutable;
  if (!state.ownerWritable) return TCleanupOutcome::ReadOnly;
  if (!IsScannedCopy(state, listed, Expected(entry.Row, listed))) return TCleanupOutcome::Changed;
  if (state.identity.Device != keptId_.Device) return TCleanupOutcome::OtherFileSystem;
  return std::nullopt;
}

void Announce(TRemovalStep step, int folder, const std::string& leaf,
              const std::string& moved = {}) {
  if (RemovalStepHook) RemovalStepHook(step, {folder, leaf, moved.empty() ? -1 : folder, moved});
}

// A step the system refused, by its errno.
TCleanupDone Failure(int row, int err) {
  if (err == EXDEV) return Outcome(row, TCleanupOutcome::OtherFileSystem);
  if (err == ENOENT) return Outcome(row, TCleanupOutcome::Missing);
  return Outcome(row, TCleanupOutcome::Failed, err);
}

// The copy's name becomes a further name of the kept file: the new name is
// made beside it under a private name, the two names swapped in one step,
// and the entry now under the private name looked at: the copy checked
// before goes, anything else goes back under its name.
TCleanupDone TGroupRun::Link(const TCleanupEntry& entry) {
  if (!KeptIntact(true)) return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  TUniqueFd folder;
  std::string leaf;
  TEntryState state;
  TFileIdentity listed;
  int error = 0;
  if (auto refused = CheckCopy(entry, folder, leaf, state, listed, error))
    return Outcome(entry.Row, *refused, error);
  // A folder marked append-only or immutable lets no name in it go: the new
  // name could be made there but neither swapped in nor taken away again.
  if (IsImmutable(folder.Get(), ".")) return Outcome(entry.Row, TCleanupOutcome::Refused);
  // The copy held, so what lands under the private name can be told from it.
  TUniqueFd copy = OpenBelowNoLinks(folder.Get(), leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  TEntryState held;
  if (!copy.Valid() || !ReadOpenEntryState(copy.Get(), held) ||
      !IsScannedCopy(held, listed, Expected(entry.Row, listed)))
    return Outcome(entry.Row, TCleanupOutcome::Changed);
  std::string temp;
  for (int tries = 0;; ++tries) {
    temp = LinkName();
    if (LinkOpenFile(keptFd_.Get(), folder.Get(), temp.c_str())) break;
    const int err = errno;
    // The kept file's last name went since it was looked at (its change
    // time may not tell within the clock's tick): it takes no further one,
    // and the copy is still there.
    struct stat kept {};
    if (err == ENOENT && ::fstat(keptFd_.Get(), &kept) == 0 && kept.st_nlink == 0)
      return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
    if (err != EEXIST || tries == 8) return Failure(entry.Row, err);
  }
  // Taking the private name away again changes the kept file's change time
  // too: taken as this run's own when the kept file was intact just before,
  // so the group's next copy is not refused for it.
  const auto dropTemp = [&] {
    const bool intact = KeptIntact(true);
    ::unlinkat(folder.Get(), temp.c_str(), 0);
    if (intact) TakeKeptChange();
  };
  if (!TakeKeptChange()) {
    dropTemp();
    return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  }
  Announce(TRemovalStep::Linked, folder.Get(), leaf, temp);
  if (!KeptIntact(true)) {
    dropTemp();
    return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  }
  // The swap sets the copy's change time, so a write to it (its size and
  // time kept) can be told only now, before it.
  TEntryState last;
  if (!ReadOpenEntryState(copy.Get(), last) ||
      !IsScannedCopy(last, listed, Expected(entry.Row, listed))) {
    dropTemp();
    return Outcome(entry.Row, TCleanupOutcome::Changed);
  }
  if (!ExchangeEntries(folder.Get(), temp.c_str(), leaf.c_str())) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) {
      dropTemp();
      return Failure(entry.Row, err);
    }
    // A file system that cannot swap: a last look, then the rename over it.
    TEntryState now;
    if (!ReadEntryStateAt(folder.Get(), leaf, now) || !SameInode(now.identity, held.identity) ||
        !IsScannedCopy(now, listed, Expected(entry.Row, listed))) {
      dropTemp();
      return Outcome(entry.Row, TCleanupOutcome::Changed);
    }
    if (!RenameOver(folder.Get(), temp.c_str(), leaf.c_str())) {
      const int renameErr = errno;
      dropTemp();
      return Failure(entry.Row, renameErr);
    }
  } else {
    // The swap also set the change times of both: the entry under the
    // private name must be the file held, unchanged in size and write time.
    TEntryState aside;
    if (!ReadEntryStateAt(folder.Get(), temp, aside) || !SameInode(aside.identity, held.identity) ||
        !IsListedFile(aside, listed)) {
      if (ExchangeEntries(folder.Get(), temp.c_str(), leaf.c_str())) {
        dropTemp();
        return Outcome(entry.Row, TCleanupOutcome::Changed);
      }
      TCleanupDone done = Outcome(entry.Row, TCleanupOutcome::ChangedLeftAside);
      done.Reason = facts_.Of(entry.Row).folder + temp;
      return done;
    }
    if (::unlinkat(folder.Get(), temp.c_str(), 0) != 0) {
      const int err = errno;
      // The copy could not go: back under its name, the new name dropped.
      if (ExchangeEntries(folder.Get(), temp.c_str(), leaf.c_str())) dropTemp();
      return Failure(entry.Row, err);
    }
  }
  // Further names of the copy judge its change time as this run left it.
  TEntryState after;
  if (ReadOpenEntryState(copy.Get(), after) && after.identity.Inode == held.identity.Inode)
    own_.Set(KeyOf(listed), after.changed);
  TakeKeptChange();
  // Its last name gone, the copy is freed when this descriptor closes.
  closer_.Close(std::move(copy));
  return Outcome(entry.Row, TCleanupOutcome::Done);
}

// The file system shares the copy's data with the kept file, in chunks;
// the kernel compares each chunk itself and shares only equal bytes.
TCleanupDone TGroupRun::Share(const TCleanupEntry& entry) {
  if (!KeptIntact(true)) return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  TUniqueFd folder;
  std::string leaf;
  TEntryState state;
  TFileIdentity listed;
  int error = 0;
  if (auto refused = CheckCopy(entry, folder, leaf, state, listed, error))
    return Outcome(entry.Row, *refused, error);
  Announce(TRemovalStep::Checked, folder.Get(), leaf);
  TUniqueFd copy =
      OpenBelowNoLinks(folder.Get(), leaf, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!copy.Valid() && (errno == EACCES || errno == EPERM || errno == ETXTBSY || errno == EROFS))
    copy = OpenBelowNoLinks(folder.Get(), leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!copy.Valid()) {
    // Since the check the name went, or now holds a link, a folder or a
    // socket: that is no failure of the system.
    if (errno == ENOENT) return Outcome(entry.Row, TCleanupOutcome::Missing);
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
      return Outcome(entry.Row, TCleanupOutcome::Changed);
    return Failure(entry.Row, errno);
  }
  TEntryState opened;
  if (!ReadOpenEntryState(copy.Get(), opened) || !opened.isRegular ||
      !IsScannedCopy(opened, listed, Expected(entry.Row, listed)))
    return Outcome(entry.Row, TCleanupOutcome::Changed);
  Announce(TRemovalStep::Sharing, folder.Get(), leaf);
  if (!KeptIntact(true)) return Outcome(entry.Row, TCleanupOutcome::KeptChanged);
  const uint64_t size = listed.Size;
  for (uint64_t offset = 0; offset < size;) {
    uint64_t done = 0;
    switch (ShareRange(keptFd_.Get(), copy.Get(), offset, std::min(kShareChunk, size - offset),
                       &done)) {
      case TShareResult::Shared:
        break;
      case TShareResult::Differs:
        return Outcome(entry.Row, TCleanupOutcome::Changed);
      case TShareResult::Failed:
        if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOTTY)
          return Outcome(entry.Row, TCleanupOutcome::CannotShare);
        return Failure(entry.Row, errno);
    }
    if (done == 0) return Outcome(entry.Row, TCleanupOutcome::CannotShare);
    offset += done;
  }
  TEntryState after;
  if (ReadOpenEntryState(copy.Get(), after) && IsListedFile(after, listed))
    own_.Set(KeyOf(listed), after.changed);
  TakeKeptChange();
  return Outcome(entry.Row, TCleanupOutcome::Done);
}

// The window's side of a run: counts, outcomes in the plan's order, and
// the rows of the store as the steps left the files. Entries are entered
// in the plan's order, each with what its step found.
class TCleanupBook {
 public:
  TCleanupBook(TRowStore& store, TDuplicateScanResult& view, TCleanupAction action)
      : store_(store), view_(view), action_(action) {}

  void StartGroup(const TCleanupGroup& group) {
    namesLeft_.clear();
    counted_.clear();
    keptRows_.clear();
    keptChange_ = 0;
    for (const TCleanupEntry& entry : group.Entries) {
      if (entry.Fate == TCleanupFate::Act) ++namesLeft_[entry.Copy];
      if (entry.Fate == TCleanupFate::Kept) {
        keptRows_.insert(keptRows_.end(), entry.SameEntry.begin(), entry.SameEntry.end());
        keptRows_.push_back(entry.Row);
      }
    }
  }

  // After the last entry of the group entered: every row that names the
  // kept file now (its own, and those linked to it) holds its change time
  // as the last step left it. Each step changes it, so a row linked early
  // would otherwise hold one from before the later steps.
  void EndGroup() {
    if (action_ != TCleanupAction::HarteVerknuepfung || keptChange_ == 0) return;
    for (int r : keptRows_)
      if (r >= 1 && r <= static_cast<int>(view_.ChangeTimes.size()))
        view_.ChangeTimes[r - 1] = keptChange_;
  }

  // listed: the entry's identity as the store held it before the step.
  void Enter(const TCleanupGroup& group, const TCleanupEntry& entry, const TFileIdentity& listed,
             TCleanupDone done, const TFileIdentity& keptId, uint64_t keptChange) {
    keptChange_ = keptChange;
    if (done.Outcome == TCleanupOutcome::Done) {
      ++result.Done;
      // Removed or linked: the copy's bytes are free once its last name
      // went. Shared: once, with its first name.
      const bool last = --namesLeft_[entry.Copy] == 0;
      if (action_ == TCleanupAction::Reflink ? !counted_[entry.Copy] : last)
        result.DoneBytes += listed.Size;
      counted_[entry.Copy] = true;
      std::vector<int> rows = entry.SameEntry;
      rows.push_back(entry.Row);
      for (int r : rows) {
        if (action_ == TCleanupAction::Papierkorb || action_ == TCleanupAction::Loeschen) {
          store_.ClearRow(r);
        } else if (action_ == TCleanupAction::HarteVerknuepfung) {
          // The name leads to the kept file now.
          store_.SetRow(r, std::string(store_.Folder(r)), std::string(store_.Name(r)),
                        store_.Time(group.KeptRow), keptId);
          keptRows_.push_back(r);
          if (r >= 1 && r <= static_cast<int>(view_.ChangeTimes.size()))
            view_.ChangeTimes[r - 1] = keptChange;
        }
      }
      if (action_ == TCleanupAction::HarteVerknuepfung)
        for (const TCleanupEntry& kept : group.Entries)
          if (kept.Fate == TCleanupFate::Kept) {
            std::vector<int> keptRows = kept.SameEntry;
            keptRows.push_back(kept.Row);
            for (int r : keptRows)
              if (r >= 1 && r <= static_cast<int>(view_.ChangeTimes.size()))
                view_.ChangeTimes[r - 1] = keptChange;
          }
    }
    result.Outcomes.push_back(std::move(done));
  }

  TCleanupResult result;

 private:
  TRowStore& store_;
  TDuplicateScanResult& view_;
  const TCleanupAction action_;
  // Names of each copy of the group still to go, and whether its bytes
  // were counted.
  std::map<int, int> namesLeft_;
  std::map<int, bool> counted_;
  std::vector<int> keptRows_;  // the rows naming the kept file
  uint64_t keptChange_ = 0;    // its change time after the last step, 0 when none was taken
};

TCleanupDone Act(TGroupRun& run, const TCleanupEntry& entry, TCleanupAction action) {
  switch (action) {
    case TCleanupAction::Papierkorb:
      return run.Remove(entry, TRemoval::Trash);
    case TCleanupAction::Loeschen:
      return run.Remove(entry, TRemoval::Delete);
    case TCleanupAction::HarteVerknuepfung:
      return run.Link(entry);
    case TCleanupAction::Reflink:
      break;
  }
  return run.Share(entry);
}

// What the steps of one group found, for the window's side to enter.
struct TGroupSteps {
  std::vector<TCleanupDone> done;  // the entries acted on, in order, as far as tried
  std::vector<TFileIdentity> keptId;
  std::vector<uint64_t> keptChange;  // the kept file's change time after each step
};

}  // namespace

bool CleanupSideBySide = true;

TCleanupResult CarryOutCleanup(TRowStore& store, TDuplicateScanResult& view,
                               const TCleanupPlan& plan, const TKeepFirstEvents& events) {
  const TCleanupAction action = plan.Choices.Action;
  TOwnChanges own;
  TCloser closer;  // ends before the result goes back: every copy is freed by then
  TCleanupBook book(store, view, action);
  std::vector<const TCleanupGroup*> groups;
  for (const TCleanupGroup& group : plan.Groups)
    if (group.KeptRow != 0) groups.push_back(&group);
  std::vector<TGroupFacts> facts;
  facts.reserve(groups.size());
  for (const TCleanupGroup* group : groups) facts.emplace_back(store, view, *group);
  auto lastIdle = std::chrono::steady_clock::now();
  // Whether the window asks to stop; asked on its thread only.
  const auto stopAsked = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastIdle < events.IdleEvery) return false;
    lastIdle = now;
    return events.OnIdle && events.OnIdle();
  };
  uint64_t tried = 0;
  const auto listedOf = [&](size_t g, const TCleanupEntry& entry) {
    const TGroupFacts::TRow& row = facts[g].Of(entry.Row);
    return row.listed ? row.identity : TFileIdentity{};
  };

  // Trashing and deleting look at the store's other rows of the group (the
  // last verified copy), so they go one entry after the other, each
  // entered at once. So does a single group.
  const bool sideBySide =
      CleanupSideBySide && groups.size() >= 2 && std::thread::hardware_concurrency() >= 2 &&
      (action == TCleanupAction::HarteVerknuepfung || action == TCleanupAction::Reflink);
  const auto oneAfterTheOther = [&] {
    for (size_t g = 0; g < groups.size(); ++g) {
      TGroupRun run(store, view, own, *groups[g], facts[g], closer);
      book.StartGroup(*groups[g]);
      for (const TCleanupEntry& entry : groups[g]->Entries) {
        if (entry.Fate != TCleanupFate::Act) continue;
        ++tried;
        const TFileIdentity listed = listedOf(g, entry);
        TCleanupDone done = Act(run, entry, action);
        book.Enter(*groups[g], entry, listed, std::move(done), run.KeptId(), run.KeptChange());
        if (stopAsked()) {
          book.EndGroup();
          book.result.NotTried = plan.Files - tried;
          return std::move(book.result);
        }
      }
      book.EndGroup();
    }
    return std::move(book.result);
  };
  if (!sideBySide) return oneAfterTheOther();

  // Linking and sharing: two groups at a time, one on a helper thread (the
  // kernel compares the bytes to share, and frees a replaced copy, on the
  // caller's time). Groups touch separate files; what the steps found is
  // entered in the plan's order on this thread, which alone writes the
  // store and asks the window.
  std::vector<TGroupSteps> steps(groups.size());
  std::vector<char> finished(groups.size(), 0);
  std::mutex mutex;
  std::condition_variable progress;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  bool helperDone = false;
  std::exception_ptr helperFailed;
  const auto runGroup = [&](size_t g, bool windowThread) {
    TGroupRun run(store, view, own, *groups[g], facts[g], closer);
    TGroupSteps& out = steps[g];
    for (const TCleanupEntry& entry : groups[g]->Entries) {
      if (entry.Fate != TCleanupFate::Act) continue;
      if (stop) break;
      out.done.push_back(Act(run, entry, action));
      out.keptId.push_back(run.KeptId());
      out.keptChange.push_back(run.KeptChange());
      if (windowThread && stopAsked()) stop = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished[g] = 1;
  };
  size_t entered = 0;
  // Enters the groups finished so far that follow the ones entered.
  const auto enterFinished = [&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (entered == groups.size() || !finished[entered]) return;
      }
      const TCleanupGroup& group = *groups[entered];
      const TGroupSteps& out = steps[entered];
      book.StartGroup(group);
      size_t k = 0;
      for (const TCleanupEntry& entry : group.Entries) {
        if (entry.Fate != TCleanupFate::Act) continue;
        if (k == out.done.size()) break;
        ++tried;
        book.Enter(group, entry, listedOf(entered, entry), out.done[k], out.keptId[k],
                   out.keptChange[k]);
        ++k;
      }
      book.EndGroup();
      ++entered;
    }
  };
  std::thread helper;
  const auto helping = [&] {
    try {
      for (size_t g; !stop && (g = next++) < groups.size();) runGroup(g, false);
    } catch (...) {
      helperFailed = std::current_exception();
      stop = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    helperDone = true;
    progress.notify_all();
  };
  try {
    helper = std::thread(helping);
  } catch (const std::system_error&) {
    // No thread to be had (the limit of processes reached): nothing is done
    // yet, and this thread does it all.
    return oneAfterTheOther();
  }
  struct TJoin {  // the helper ends before anything here goes, also on an exception
    std::thread& helper;
    std::atomic<bool>& stop;
    ~TJoin() {
      stop = true;
      helper.join();
    }
  } join{helper, stop};
  for (size_t g; !stop && (g = next++) < groups.size();) {
    runGroup(g, true);
    enterFinished();
  }
  // The helper's last group: the window is still asked between waits.
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (progress.wait_for(lock, events.IdleEvery, [&] { return helperDone; })) break;
    }
    enterFinished();
    if (!stop && stopAsked()) stop = true;
  }
  enterFinished();
  if (helperFailed) std::rethrow_exception(helperFailed);
  if (stop) book.result.NotTried = plan.Files - tried;
  return std::move(book.result);
}

}  // namespace trawlix
