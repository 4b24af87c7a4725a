#include "results/DeleteFile.h"

#include <gio/gio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/Errors.h"
#include "results/DuplicateView.h"

namespace trawlix {

namespace {

// True when a row of the group other than `row` names an entry of another
// file that is still the scanned copy, outside any trash.
bool HasVerifiedCopy(const TRowStore& store, const TDuplicateScanResult& view, int row,
                     const TFileIdentity& self) {
  const TGroupRows group = GroupOf(view.Groups, static_cast<int>(view.ChangeTimes.size()), row);
  for (int r = group.First; r <= group.Last; ++r) {
    TFileIdentity other;
    if (r == row || !store.Identity(r, other) || MaybeSameFile(other, self)) continue;
    const std::string path = store.FullPath(r);
    if (InTrash(path)) continue;
    TEntryState now;
    if (ReadEntryState(path, now) && IsScannedCopy(now, other, view.ChangeTimes[r - 1]))
      return true;
  }
  return false;
}

// The entry a row names, once it has passed the checks: the folder that
// holds it (reached without links) and its last name.
struct TCheckedEntry {
  TUniqueFd folder;
  std::string leaf;
  TFileIdentity listed;
};

// The checks deleting and trashing share: nothing when the entry may go,
// else why it stays.
std::optional<TDeleteOutcome> RefusalOf(const TRowStore& store, int row,
                                        const TDuplicateScanResult* view, TCheckedEntry& entry) {
  if (!store.Identity(row, entry.listed)) return TDeleteOutcome::Refused;  // a blank row
  TEntryState state;
  if (!ReadEntryState(store.FullPath(row), state, entry.folder, entry.leaf))
    return errno == ELOOP || errno == ENOTDIR ? TDeleteOutcome::FolderReplaced
                                              : TDeleteOutcome::Refused;
  if (state.isFolder) return TDeleteOutcome::Refused;
  if (!IsListedFile(state, entry.listed)) return TDeleteOutcome::Changed;
  if (!state.ownerWritable) return TDeleteOutcome::Refused;
  if (view && !HasVerifiedCopy(store, *view, row, entry.listed)) return TDeleteOutcome::LastCopy;
  return std::nullopt;
}

bool SameFolder(int a, int b) {
  TEntryState sa, sb;
  return ReadOpenEntryState(a, sa) && ReadOpenEntryState(b, sb) &&
         SameInode(sa.identity, sb.identity);
}

// The room a trash record (and a new trash folder) may need.
constexpr uint64_t kTrashRecordRoom = 64 * 1024;

TDeleteOutcome MoveToTrash(const std::string& path, const TCheckedEntry& entry,
                           std::string* error) {
  // gio renames by path and would follow a link put in a folder's place:
  // right before it, the path must still reach the checked folder without
  // links and name the listed file.
  TEntryState state;
  TUniqueFd folder;
  std::string leaf;
  if (!ReadEntryState(path, state, folder, leaf) || leaf != entry.leaf ||
      !SameFolder(folder.Get(), entry.folder.Get()))
    return TDeleteOutcome::Refused;
  if (!IsListedFile(state, entry.listed)) return TDeleteOutcome::Changed;
  // gio moves the file first and writes its .trashinfo after, without
  // checking that write: on a full file system the file would sit in the
  // trash with no record of where it came from, and could not be restored.
  // The record lives on the file's own file system (its trash, or the home
  // trash when that is the same one), so room is asked for there.
  struct statvfs room;
  if (::fstatvfs(folder.Get(), &room) == 0) {
    const bool root = ::geteuid() == 0;
    const uint64_t bytes =
        static_cast<uint64_t>(root ? room.f_bfree : room.f_bavail) * room.f_frsize;
    const uint64_t inodes = root ? room.f_ffree : room.f_favail;
    if (bytes < kTrashRecordRoom || (room.f_files != 0 && inodes < 2)) {
      if (error) *error = InOutErrorText(kErrDiskFull);
      return TDeleteOutcome::TrashFailed;
    }
  }
  GFile* file = g_file_new_for_path(path.c_str());  // the bytes as they are
  GError* failure = nullptr;
  const bool moved = g_file_trash(file, nullptr, &failure);
  g_object_unref(file);
  if (moved) return TDeleteOutcome::Deleted;
  if (error) *error = failure && failure->message ? failure->message : "";
  if (failure) g_error_free(failure);
  return TDeleteOutcome::TrashFailed;
}

}  // namespace

TDeleteOutcome RemoveRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                             TRemoval how, std::string* error) {
  TCheckedEntry entry;
  if (const std::optional<TDeleteOutcome> refused = RefusalOf(store, row, view, entry))
    return *refused;
  if (how == TRemoval::Trash) return MoveToTrash(store.FullPath(row), entry, error);
  // Relative to the folder checked above: only the last name can still change.
  if (::unlinkat(entry.folder.Get(), entry.leaf.c_str(), 0) != 0) return TDeleteOutcome::Refused;
  return TDeleteOutcome::Deleted;
}

TDeleteOutcome DeleteRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view) {
  return RemoveRowFile(store, row, view, TRemoval::Delete);
}

TDeleteOutcome TrashRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                            std::string* error) {
  return RemoveRowFile(store, row, view, TRemoval::Trash, error);
}

bool DeleteListedFile(const TRowStore& store, int row) {
  return DeleteRowFile(store, row) == TDeleteOutcome::Deleted;
}

}  // namespace trawlix
