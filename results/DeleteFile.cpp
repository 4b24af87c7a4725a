#include "results/DeleteFile.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/Errors.h"
#include "platform/MoveEntry.h"
#include "platform/NoLinkPath.h"
#include "platform/Trash.h"
#include "results/DuplicateView.h"
#include "results/RemovalSeam.h"

namespace trawlix {

std::function<void(TRemovalStep, const TRemovalSpot&)> RemovalStepHook;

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
  // In the duplicate view: the store, the scan and the row, for the last
  // look at the other copies once the entry has been moved.
  const TRowStore* store = nullptr;
  const TDuplicateScanResult* view = nullptr;
  int row = 0;
};

// True unless the duplicate view's other copies are gone meanwhile. Looked
// at once the entry lies apart from its name: two removals of the last two
// copies at once (two windows, another program) then each find the other's
// name empty, and both copies stay.
bool CopyLeft(const TCheckedEntry& entry) {
  return !entry.view || HasVerifiedCopy(*entry.store, *entry.view, entry.row, entry.listed);
}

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
  entry.store = &store;
  entry.view = view;
  entry.row = row;
  return std::nullopt;
}

void Announce(TRemovalStep step, const TCheckedEntry& entry, int movedFolder = -1,
              const std::string& movedName = {}) {
  if (RemovalStepHook)
    RemovalStepHook(step, {entry.folder.Get(), entry.leaf, movedFolder, movedName});
}

// A name in the entry's folder that no other program uses: the process, a
// counter, and random bits, so nobody can guess it in advance either.
std::string PrivateName() {
  static std::atomic<uint64_t> counter{0};
  uint32_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[64];
  std::snprintf(text, sizeof text, ".trawlix-del-%d-%llu-%08x", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)), random);
  return text;
}

// The entry moved aside (to movedName in movedFolder) turned out not to be
// the listed file: it goes back under its name, which must still be free.
// Changed when it went back; ChangedLeftAside when the name was taken
// meanwhile, with where it lies in *where.
TDeleteOutcome PutBack(const TCheckedEntry& entry, int movedFolder, const std::string& movedName,
                       const std::string& movedPath, std::string* where) {
  if (MoveEntryNoReplace(movedFolder, movedName.c_str(), entry.folder.Get(), entry.leaf.c_str(),
                         TMoveTo::SharedName))
    return TDeleteOutcome::Changed;
  if (where) *where = movedPath;
  return TDeleteOutcome::ChangedLeftAside;
}

// Deleting under the entry's own name, right after a last look.
TDeleteOutcome DeleteInPlace(const TCheckedEntry& entry) {
  TEntryState now;
  if (!ReadEntryStateAt(entry.folder.Get(), entry.leaf, now)) return TDeleteOutcome::Refused;
  if (!IsListedFile(now, entry.listed)) return TDeleteOutcome::Changed;
  if (!CopyLeft(entry)) return TDeleteOutcome::LastCopy;
  if (::unlinkat(entry.folder.Get(), entry.leaf.c_str(), 0) != 0) return TDeleteOutcome::Refused;
  return TDeleteOutcome::Deleted;
}

// Deleting: the entry is renamed to a private name in its folder, looked at
// there, and removed under that name. Whatever the entry's own name holds
// meanwhile is never touched.
TDeleteOutcome DeleteChecked(const std::string& folderPath, const TCheckedEntry& entry,
                             std::string* error) {
  std::string aside;
  for (int tries = 0;; ++tries) {
    aside = PrivateName();
    if (MoveEntryNoReplace(entry.folder.Get(), entry.leaf.c_str(), entry.folder.Get(),
                           aside.c_str(), TMoveTo::OwnName))
      break;
    // A full file system may have no room for one more name in the folder,
    // and deleting is what makes room: the entry is looked at once more and
    // removed under its own name. Only there the moment between the two
    // remains.
    if (errno == ENOSPC || errno == EDQUOT) return DeleteInPlace(entry);
    if (errno != EEXIST || tries == 8) return TDeleteOutcome::Refused;
  }
  Announce(TRemovalStep::Moved, entry, entry.folder.Get(), aside);
  TEntryState now;
  if (!ReadEntryStateAt(entry.folder.Get(), aside, now)) return TDeleteOutcome::Refused;
  if (!IsListedFile(now, entry.listed))
    return PutBack(entry, entry.folder.Get(), aside, folderPath + aside, error);
  if (!CopyLeft(entry)) {
    // The other copies went meanwhile: this one goes back under its name.
    const TDeleteOutcome back =
        PutBack(entry, entry.folder.Get(), aside, folderPath + aside, error);
    return back == TDeleteOutcome::Changed ? TDeleteOutcome::LastCopy : back;
  }
  if (::unlinkat(entry.folder.Get(), aside.c_str(), 0) != 0) {
    // The listed file, which the system would not remove: back under its name.
    PutBack(entry, entry.folder.Get(), aside, folderPath + aside, error);
    return TDeleteOutcome::Refused;
  }
  return TDeleteOutcome::Deleted;
}

TDeleteOutcome TrashFailure(int code, std::string* error) {
  if (error) *error = InOutErrorText(code);
  return TDeleteOutcome::TrashFailed;
}

// Trashing: the record first (so an entry never lies in the trash without
// one, also on a full file system), then the entry moved from its folder
// into files/, then looked at there.
TDeleteOutcome TrashChecked(const std::string& path, const TCheckedEntry& entry, std::string* error,
                            TTrashPlace* place) {
  const std::string folderPath = path.substr(0, path.size() - entry.leaf.size());
  TTrashFolder trash;
  int code = 0;
  if (!OpenTrashFor(entry.folder.Get(), folderPath, trash, code)) return TrashFailure(code, error);
  if (IsTrashPart(trash, entry.folder.Get())) return TrashFailure(kErrInTrash, error);
  std::string name;
  if (!ReserveTrashName(trash, entry.leaf, path, name, code)) return TrashFailure(code, error);
  Announce(TRemovalStep::Reserved, entry);
  if (!MoveEntryNoReplace(entry.folder.Get(), entry.leaf.c_str(), trash.files.Get(), name.c_str(),
                          TMoveTo::OwnName)) {
    const int err = errno;
    DropTrashRecord(trash, name);
    // A missing entry is refused silently, as everywhere.
    if (err == ENOENT) return TDeleteOutcome::Refused;
    return TrashFailure(ErrnoToErrorCode(err), error);
  }
  Announce(TRemovalStep::Moved, entry, trash.files.Get(), name);
  TEntryState now;
  if (!ReadEntryStateAt(trash.files.Get(), name, now)) {
    // Gone from the trash already: another program of this user took it.
    DropTrashRecord(trash, name);
    return TDeleteOutcome::Refused;
  }
  const bool listed = IsListedFile(now, entry.listed);
  if (listed && CopyLeft(entry)) {
    if (place) *place = {name, entry.listed};
    return TDeleteOutcome::Deleted;
  }
  // Not the listed file, or the other copies went meanwhile: back under
  // its name.
  const TDeleteOutcome back =
      PutBack(entry, trash.files.Get(), name, trash.path + "files/" + name, error);
  // Left in the trash, it keeps its record, so it can be restored.
  if (back != TDeleteOutcome::Changed) return back;
  DropTrashRecord(trash, name);
  return listed ? TDeleteOutcome::LastCopy : back;
}

}  // namespace

TDeleteOutcome RemoveRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                             TRemoval how, std::string* error, TTrashPlace* place) {
  TCheckedEntry entry;
  if (const std::optional<TDeleteOutcome> refused = RefusalOf(store, row, view, entry))
    return *refused;
  Announce(TRemovalStep::Checked, entry);
  const std::string path = store.FullPath(row);
  if (how == TRemoval::Trash) return TrashChecked(path, entry, error, place);
  return DeleteChecked(path.substr(0, path.size() - entry.leaf.size()), entry, error);
}

TDeleteOutcome DeleteRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view) {
  return RemoveRowFile(store, row, view, TRemoval::Delete);
}

TDeleteOutcome TrashRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                            std::string* error) {
  return RemoveRowFile(store, row, view, TRemoval::Trash, error);
}

TRestoreOutcome RestoreFromTrash(const std::string& originalPath, const TTrashPlace& place,
                                 int* error) {
  std::string leaf;
  TUniqueFd folder = OpenParentNoLinks(originalPath, leaf);
  if (!folder.Valid()) return TRestoreOutcome::FolderGone;
  TTrashFolder trash;
  int code = 0;
  if (!OpenTrashFor(folder.Get(), originalPath.substr(0, originalPath.size() - leaf.size()), trash,
                    code))
    return TRestoreOutcome::NotInTrash;
  TEntryState there;
  if (!ReadEntryStateAt(trash.files.Get(), place.name, there) ||
      !IsListedFile(there, place.identity))
    return TRestoreOutcome::NotInTrash;
  if (!MoveEntryNoReplace(trash.files.Get(), place.name.c_str(), folder.Get(), leaf.c_str(),
                          TMoveTo::SharedName)) {
    if (errno == EEXIST) return TRestoreOutcome::NameTaken;
    if (errno == ENOENT) return TRestoreOutcome::NotInTrash;
    if (error) *error = errno;
    return TRestoreOutcome::Failed;
  }
  // Another file may have taken the trash name between the look and the
  // move: what arrived must be the file that went, else it goes back.
  TEntryState arrived;
  if (!ReadEntryStateAt(folder.Get(), leaf, arrived) || !IsListedFile(arrived, place.identity)) {
    if (!MoveEntryNoReplace(folder.Get(), leaf.c_str(), trash.files.Get(), place.name.c_str(),
                            TMoveTo::SharedName)) {
      if (error) *error = errno;
      return TRestoreOutcome::Failed;
    }
    return TRestoreOutcome::NotInTrash;
  }
  DropTrashRecord(trash, place.name);
  return TRestoreOutcome::Restored;
}

bool DeleteListedFile(const TRowStore& store, int row) {
  return DeleteRowFile(store, row) == TDeleteOutcome::Deleted;
}

}  // namespace trawlix
