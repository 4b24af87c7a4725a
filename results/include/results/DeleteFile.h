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
// the scanned copy.
//
// Moving to the trash makes the same checks and then hands the path to
// GLib's gio (the freedesktop.org trash: the home trash for files on the
// home folder's file system, the trash folder at the top of another file
// system otherwise), which keeps the name's exact bytes for restoring. gio
// renames by path, following links on the way, so the path is checked again
// without following links right before the move and must still reach the
// checked folder: only a swap in the moment between that check and the
// rename remains.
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
  Deleted,         // the entry is gone (deleted, or moved to the trash)
  Refused,         // blank row, missing entry, folder, read-only, or the system said no
  Changed,         // the entry is no longer the listed file
  LastCopy,        // duplicate view: no other verified copy of the group is left
  TrashFailed,     // the trash took nothing (no trash there, not writable, no room)
  FolderReplaced,  // a folder of the path is a link (or no folder) now
};

// What happens to an entry that passed the checks.
enum class TRemoval { Delete, Trash };

// Deletes the row's file or moves it to the trash, after the checks above.
// view as for DeleteRowFile. For TrashFailed, error receives the reason when
// asked for: the trash's own text, or the text of the input/output error
// (platform/Errors.h) that stopped it; it may be empty. The window words
// the sentence around it.
TDeleteOutcome RemoveRowFile(const TRowStore& store, int row, const TDuplicateScanResult* view,
                             TRemoval how, std::string* error = nullptr);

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
