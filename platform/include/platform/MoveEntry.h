// Moving a directory entry from one open folder to another without ever
// replacing an entry that is there already.
//
// Deleting and trashing move a listed entry under a name of their own (a
// private name in its folder, a name reserved in a trash) and, when it
// turns out not to be the listed file, back under its name. Both moves are
// renameat2 with RENAME_NOREPLACE, relative to held folder descriptors: the
// entry moved is whatever the name held at that instant, and no entry that
// took a name meanwhile is ever overwritten.
//
// Some file systems take no flags for a rename (NFS among them). There a
// move to a name only this program uses (TMoveTo::OwnName) is a plain rename
// once that name is seen free: only a program that guesses the name in that
// instant could lose an entry to it. A move back under a name others use
// (TMoveTo::SharedName) makes a hard link, which never replaces, and then
// removes the name it came from (should that fail, the file keeps both
// names); a folder cannot move back that way (EPERM) and stays where it is.
//
// Thread-safe; no state.
#pragma once

namespace trawlix {

enum class TMoveTo {
  OwnName,     // a name nobody else uses: a private name, a name reserved in a trash
  SharedName,  // a name other programs use too, such as the entry's own
};

// Moves the entry `from` of the folder fromDir to `to` in toDir unless `to`
// names an entry (EEXIST then). False with errno set when nothing moved.
bool MoveEntryNoReplace(int fromDir, const char* from, int toDir, const char* to, TMoveTo kind);

}  // namespace trawlix
