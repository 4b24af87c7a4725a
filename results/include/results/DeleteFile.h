// Deleting the file of a listed row, or moving it to the desktop's trash.
//
// The deletion acts on the stored bytes of the row's path and removes the
// directory entry itself: a symbolic link goes, never what it points to.
// The folders of the path are opened one by one without following links and
// the entry is checked and removed relative to the folder that holds it, so
// a folder swapped for a link meanwhile cannot send the deletion elsewhere.
//
// It refuses, silently like the deletion it replaces, a blank row, a missing
// entry, a folder and a read-only file (the owner has no write permission).
// It refuses and says so (the caller shows a message naming the file) an
// entry that is no longer the listed file (results/FileIdentity.h): it was
// replaced or changed after the search, and the user never saw what it
// holds now. It refuses and says so, too, when a folder of the path is a
// link (or no folder) now: it was swapped after the search. In the
// duplicate view it also refuses the last verified copy:
// a row goes only while another row of its group, outside any trash, names
// another file (not one file with it, by FileIdentity's rule) that is still
// the scanned copy. That is looked at again once the entry lies apart from
// its name (below), and the entry goes back when no such copy is left: two
// removals of the last two copies at once keep one of them.
//
// What passed the checks is moved, never removed or trashed by its name: a
// name another program swaps with a file nobody listed, even thousands of
// times a second, must not make that file go. Deleting renames the entry
// to a private name in its folder (renameat2 with RENAME_NOREPLACE,
// relative to the folder checked), looks at it there and removes it under
// that name. Moving to the trash (the freedesktop.org trash,
// platform/Trash.h) writes the record first, then renames the entry from
// the same folder into the trash's files/ and looks at it there. An entry
// that turns out not to be the listed file goes back under its name
// (never over an entry that took the name meanwhile) and the row counts as
// changed; when the name was taken, it stays where it was moved (in the
// trash with its record, or under the private name) and the caller learns
// where. Only a program that finds and swaps the private name itself in
// the moment between the last look and the removal could still interfere,
// and, on a file system so full that the folder cannot take one more name,
// one that swaps the entry's own name in the moment between the last look
// and the removal: there the entry is removed under its name, since
// deleting is how a full disk gets room again.
//
// Called from the window's thread; reads the store only.
#pragma once

#include <string>

#include "results/Duplicates.h"
#include "results/FileIdentity.h"
#include "results/RowStore.h"

namespace trawlix {

// TEntryState, ReadEntryState and IsListedFile: results/FileIdentity.h.

// What became of a removal. Each value is an end: the entry went, or why
// it stayed.
enum class TDeleteOutcome {
  Deleted,      // the entry is gone (deleted, or moved to the trash)
  Refused,      // blank row, missing entry, folder, read-only, or the system said no
  Changed,      // the entry is no longer the listed file
  LastCopy,     // duplicate view: no other verified copy of the group is left
  TrashFailed,  // the trash took nothing (no trash there, not writable, no room)
  // The entry under the name was not the listed file, and the name was
  // taken again before it could go back: it lies in the trash (with its
  // record) or under a private name in its folder.
  ChangedLeftAside,
  FolderReplaced,  // a folder of the path is a link (or no folder) now
};

// What happens to an entry that passed the checks.
enum class TRemoval { Delete, Trash };

// Where an entry moved to the trash lies: its name in the trash's files/
// (the trash is the one of the entry's own folder) and the file it is.
struct TTrashPlace {
  std::string name;
  TFileIdentity identity;
};

// Deletes the row's file or moves it to the trash, after the checks above.
// view as for DeleteRowFile. For TrashFailed, error receives the reason when
// asked for: the text of the input/output error (platform/Errors.h) that
// stopped it. For ChangedLeftAside it receives the bytes of the path where
// the entry lies now. The window words the sentence around either.
// For a file moved to the trash, place receives where it lies when asked.
TDeleteOutcome RemoveRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                             TRemoval how, std::string* error = nullptr,
                             TTrashPlace* place = nullptr);

// Moves a file back from the trash to originalPath (an absolute path), the
// name it had: never over an entry that took the name meanwhile, and only
// the file that went there (its record goes with it).
enum class TRestoreOutcome {
  Restored,
  NameTaken,   // an entry holds the name now: the file stays in the trash
  NotInTrash,  // the trash no longer holds that file
  FolderGone,  // the folder it came from is missing or is a link now
  Failed,      // the system refused: *error holds the errno
};
TRestoreOutcome RestoreFromTrash(const std::string& originalPath, const TTrashPlace& place,
                                 int* error = nullptr);

// Deletes the file of the row. view is the scan that made the duplicate
// view (its groups and the change times it compared), or null in the list
// view. The store is not changed: blanking the row is the caller's part.
TDeleteOutcome DeleteRowFile(const TRowStore& store, int row,
                             const TDuplicateScanResult* view = nullptr);

// Moves the file of the row to the trash (RemoveRowFile with Trash).
TDeleteOutcome TrashRowFile(const TRowStore& store, int row,
                            const TDuplicateScanResult* view = nullptr,
                            std::string* error = nullptr);

// The list view's deletion; true when the file was deleted.
bool DeleteListedFile(const TRowStore& store, int row);

}  // namespace trawlix
