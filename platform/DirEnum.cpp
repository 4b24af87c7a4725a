/*
 * Lists a folder in one pass with getdents64, storing every name, terminator included, in one
 * packed buffer, next to an entry array of offsets, lengths and folder/link flags. Attributes,
 * sizes and times are fetched later per entry with statx relative to the kept folder descriptor.
 * The results are either cached in examined_ (once ExamineAhead has switched caching on) or
 * rebuilt on each Fill. FindNext scans from a caller-held index for the next entry passing mask,
 * dot and attribute filters. FirstEntry, NextEntry and EndEntries wrap this as a
 * find-first/find-next sequence, where TSearchRec owns a TFindState holding the listing, mask and
 * position. OpenPath reaches paths longer than PATH_MAX by opening them piece by piece.
 */
#include "platform/DirEnum.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/Errors.h"

namespace trawlix {

// Lives between FirstEntry and EndEntries; index is the entry last returned in the record.
class TFindState {
 public:
  TFolderListing listing;
  TNameMask mask;
  size_t index = 0;
};

TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&&) noexcept = default;

// FindHandle is left out, so a copy starts without a search and NextEntry on it returns
// kErrNoMoreFiles.
TSearchRec::TSearchRec(const TSearchRec& o)
    : Time(o.Time),
      Size(o.Size),
      Attr(o.Attr),
      Name(o.Name),
      ExcludeAttr(o.ExcludeAttr),
      FindData(o.FindData) {}

TSearchRec& TSearchRec::operator=(const TSearchRec& o) {
  if (this != &o) {
    Time = o.Time;
    Size = o.Size;
    Attr = o.Attr;
    Name = o.Name;
    ExcludeAttr = o.ExcludeAttr;
    FindData = o.FindData;
  }
  return *this;
}

TFolderListing::~TFolderListing() = default;

void TFolderListing::CloseHandle() { fd_.Reset(); }

void TFolderListing::Clear() {
  CloseHandle();
  names_.clear();
  entries_.clear();
  examined_.clear();
  examineError_ = 0;
}

// Gives the listing a descriptor again without rereading names, so Examine and LeadsToFolder work
// after CloseHandle.
void TFolderListing::Reattach(int folderFd) { fd_.Reset(folderFd); }

bool TFolderListing::IsDotOrDotDot(size_t i) const {
  const std::string_view n = Name(i);
  return (n.size() == 1 && n[0] == '.') || (n.size() == 2 && n[0] == '.' && n[1] == '.');
}

int OpenPath(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return ::open(path.c_str(), flags, 0);
  // The folders up to the last piece are only passed through: O_PATH asks
  // for no more than the search right a whole path would need.
  TUniqueFd dir;  // none yet: the first piece is taken as the path is
  auto at = [&dir] { return dir.Valid() ? dir.Get() : AT_FDCWD; };
  size_t pos = 0;
  std::string piece;
  // With PATH_MAX 4096 and pos 0, the last '/' at or before index 4094 ends the piece, giving at
  // most 4095 bytes plus terminator.
  while (path.size() - pos >= PATH_MAX) {
    // The longest run of whole names from pos that the system takes, with
    // its closing "/" (a leading "/" alone is the root).
    const size_t cut = path.rfind('/', pos + PATH_MAX - 2);
    // No '/' within reach means one name alone is too long for the system.
    if (cut == std::string::npos || cut < pos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    piece.assign(path, pos, cut - pos + 1);
    TUniqueFd next(::openat(at(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.Valid()) return -1;
    dir = std::move(next);
    pos = cut + 1;
  }
  piece.assign(path, pos, std::string::npos);
  // A path ending in '/' leaves nothing over, so the last opened folder itself is opened as ".".
  return ::openat(at(), piece.empty() ? "." : piece.c_str(), flags, 0);
}

int TFolderListing::Read(const std::string& folder) {
  Clear();
  // An empty folder means the current directory.
  const int fd = OpenPath(folder.empty() ? std::string(".") : folder,
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoToErrorCode(errno);
  fd_.Reset(fd);
  return ReadNames();
}

// The descriptor is owned by the listing from here on, and closed by Clear or CloseHandle.
int TFolderListing::Read(int folderFd) {
  Clear();
  fd_.Reset(folderFd);
  return ReadNames();
}

int TFolderListing::ReadNames() {
  // Aligned so each dirent64 record can be read in place.
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd_.Get(), buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      // A failed read drops the names gathered so far and closes the folder.
      Clear();
      return ErrnoToErrorCode(err);
    }
    if (n == 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + pos);
      // Step past the record before using it; d_reclen includes padding, so it differs from the
      // name length.
      pos += d->d_reclen;
      const size_t len = std::strlen(d->d_name);
      bool isDir = d->d_type == DT_DIR;
      bool isLink = d->d_type == DT_LNK;
      // Some file systems give no type; lstat-style lookup fills it in, and on failure both flags
      // stay false.
      if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd_.Get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0) {
          isDir = S_ISDIR(st.st_mode);
          isLink = S_ISLNK(st.st_mode);
        }
      }
      entries_.push_back(
          {static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(len), isDir, isLink});
      // The stored terminator lets names_.data()+offset go straight to statx and fstatat.
      names_.append(d->d_name, len + 1);  // with its terminator, for statx
    }
  }
  return 0;
}

// Unlike the listing's own flags, this follows a link to learn whether its target is a folder.
bool TFolderListing::LeadsToFolder(size_t i) const {
  if (entries_[i].isDir) return true;
  if (!entries_[i].isLink || !fd_.Valid()) return false;
  struct stat st;
  return ::fstatat(fd_.Get(), names_.data() + entries_[i].offset, &st, 0) == 0 &&
         S_ISDIR(st.st_mode);
}

int TFolderListing::Examine(size_t i, Examined& out) const {
  if (!fd_.Valid()) return kErrPathNotFound;
  const Entry& e = entries_[i];
  const char* name = names_.data() + e.offset;  // stored with its terminator

  struct statx stx;
  if (::statx(fd_.Get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_ATIME |
                  STATX_MTIME | STATX_BTIME,
              &stx) != 0) {
    const int e = errno;
    const int err = ErrnoToErrorCode(e);
    // ENOENT only means the entry vanished after listing; other first failures are kept in
    // examineError_.
    if (e != ENOENT && examineError_ == 0) examineError_ = err;
    return err;
  }

  const mode_t mode = stx.stx_mode;
  uint32_t attr = 0;
  if (S_ISDIR(mode)) {
    attr |= faDirectory;
  } else if (S_ISREG(mode)) {
    attr |= faArchive;
    // Allocated 512-byte blocks below the size mark the file sparse, e.g. 8 blocks (4096 bytes)
    // for 1048576 bytes.
    if (stx.stx_blocks * 512ULL < stx.stx_size) attr |= faSparseFile;
  } else if (S_ISLNK(mode)) {
    attr |= faReparsePoint;
  } else {
    attr |= faSysFile;
  }
  if (e.length > 0 && name[0] == '.') attr |= faHidden;
  if (!(mode & S_IWUSR)) attr |= faReadOnly;
  // An attribute counts only where the file system reports it in stx_attributes_mask.
  if ((stx.stx_attributes_mask & STATX_ATTR_COMPRESSED) &&
      (stx.stx_attributes & STATX_ATTR_COMPRESSED))
    attr |= faCompressed;
  if ((stx.stx_attributes_mask & STATX_ATTR_ENCRYPTED) &&
      (stx.stx_attributes & STATX_ATTR_ENCRYPTED))
    attr |= faEncrypted;

  out.size = S_ISDIR(mode) ? 0 : stx.stx_size;
  out.mtime = UnixToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  out.atime = UnixToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  // Without a birth time from the file system, the write time stands in.
  out.btime = (stx.stx_mask & STATX_BTIME)
                  ? UnixToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec)
                  : out.mtime;
  out.time = FileTimeToDosDateTime(out.mtime);
  out.attr = attr;
  out.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  out.inode = stx.stx_ino;
  // state: 0 not yet examined, 1 filled, -1 failed (set by the callers).
  out.state = 1;
  return 0;
}

int TFolderListing::Fill(size_t i, TSearchRec& rec) const {
  Examined local{};
  Examined* ex = &local;
  // Only after ExamineAhead are results kept; the array is resized to the listing before indexing.
  if (keepExamined_) {
    if (examined_.size() != entries_.size()) examined_.assign(entries_.size(), Examined{});
    ex = &examined_[i];
  }
  if (ex->state == 0) {
    if (const int err = Examine(i, *ex)) {
      // A failure is remembered, so later calls report kErrFileNotFound without asking statx
      // again.
      ex->state = -1;
      return err;
    }
  }
  if (ex->state < 0) return kErrFileNotFound;

  const Entry& e = entries_[i];
  rec.Time = ex->time;
  rec.Size = ex->size;
  rec.Attr = ex->attr;
  rec.Name.assign(names_.data() + e.offset, e.length);
  TFindData& fd = rec.FindData;
  fd.dwFileAttributes = ex->attr;
  fd.ftCreationTime = ex->btime;
  fd.ftLastAccessTime = ex->atime;
  fd.ftLastWriteTime = ex->mtime;
  // E.g. 5 GiB (0x140000000) gives high 1 and low 0x40000000.
  fd.nFileSizeHigh = static_cast<uint32_t>(ex->size >> 32);
  fd.nFileSizeLow = static_cast<uint32_t>(ex->size);
  fd.cFileName = rec.Name;
  fd.cAlternateFileName.clear();
  fd.Device = ex->device;
  fd.Inode = ex->inode;
  return 0;
}

// On success index stays at the matching entry; the caller must step past it before calling again.
int TFolderListing::FindNext(size_t& index, const TNameMask& mask, uint32_t excludeAttr,
                             TSearchRec& rec, bool skipDots) const {
  const bool all = mask.MatchesEverything();
  const bool skipDirs = excludeAttr & faDirectory;
  for (; index < entries_.size(); ++index) {
    // Cheap tests come first; the attribute test needs statx and so comes after Fill.
    if (skipDirs && entries_[index].isDir) continue;
    if (skipDots && IsDotOrDotDot(index)) continue;
    if (!all && !mask.Matches(Name(index))) continue;
    if (Fill(index, rec) != 0) continue;  // vanished since it was listed
    if (rec.Attr & excludeAttr) continue;
    return 0;
  }
  return kErrNoMoreFiles;
}

bool TFolderListing::ExamineAhead(const std::vector<TNameMask>& masks, uint32_t excludeAttr,
                                  const std::function<bool()>& stop) {
  keepExamined_ = true;
  if (examined_.size() != entries_.size()) examined_.assign(entries_.size(), Examined{});
  const bool skipDirs = excludeAttr & faDirectory;
  // Masks are taken last first; entries already examined are skipped, so each entry is examined at
  // most once.
  for (size_t m = masks.size(); m-- > 0;) {
    const TNameMask& mask = masks[m];
    const bool all = mask.MatchesEverything();
    for (size_t i = 0; i < entries_.size(); ++i) {
      // Checked before every entry; false means the loop was stopped with the cache only partly
      // filled.
      if (stop && stop()) return false;
      if (examined_[i].state != 0) continue;
      if (skipDirs && entries_[i].isDir) continue;
      if (IsDotOrDotDot(i)) continue;
      if (!all && !mask.Matches(Name(i))) continue;
      if (Examine(i, examined_[i]) != 0) examined_[i].state = -1;
    }
  }
  return true;
}

int FirstEntry(const std::string& pattern, uint32_t attrMask, TSearchRec& rec) {
  // A record reused for a new search drops any old one first.
  EndEntries(rec);
  // Only attribute bits within 0x1E can be excluded; other bits of attrMask have no effect.
  rec.ExcludeAttr = ~attrMask & 0x1E;
  const size_t slash = pattern.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty()) return kErrFileNotFound;

  auto state = std::make_unique<TFindState>();
  if (const int err = state->listing.Read(folder)) return err;
  state->mask = TNameMask(mask);
  // Without a match the state is discarded and FindHandle stays empty.
  if (state->listing.FindNext(state->index, state->mask, rec.ExcludeAttr, rec) != 0)
    return kErrFileNotFound;
  rec.FindHandle = std::move(state);
  return 0;
}

int NextEntry(TSearchRec& rec) {
  if (!rec.FindHandle) return kErrNoMoreFiles;
  TFindState& s = *rec.FindHandle;
  // Steps past the entry returned last time.
  ++s.index;
  const int err = s.listing.FindNext(s.index, s.mask, rec.ExcludeAttr, rec);
  // At the end or on error the search is released, so further calls return kErrNoMoreFiles.
  if (err) EndEntries(rec);
  return err;
}

void EndEntries(TSearchRec& rec) { rec.FindHandle.reset(); }

}  // namespace trawlix
