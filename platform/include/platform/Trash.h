// The desktop's trash, the freedesktop.org layout, as far as the operating
// system goes: which trash folder an entry goes to, making it where it is
// missing, reserving a name there with the record of where the entry came
// from, and the encoding of that record's path. Moving the entry and making
// sure it is the one meant are the caller's part (results/DeleteFile.h).
//
// A trash folder holds files/ (the entries) and info/ (for each entry
// NAME, NAME.trashinfo: "[Trash Info]", "Path=" and the percent-encoded
// bytes of where it lay, "DeletionDate=" and the local time as
// YYYY-MM-DDThh:mm:ss).
//
// Which trash: entries on the mount of the home trash go there
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash; its records hold
// absolute paths). Entries elsewhere go to the trash at the top folder of
// their mount, with paths relative to that top: $top/.Trash/$uid when
// $top/.Trash is a folder, no link, with the sticky bit (so users cannot
// remove each other's entries), else $top/.Trash-$uid. A top trash is made
// (0700) where it is missing, and used only when it is a folder of this user
// that no one else may write to; each files/ and info/ must be this user's
// folders too. A file system held in memory (tmpfs, ramfs) gets no top
// trash: whatever it holds is gone at the next start.
//
// The home trash's own path is followed as the system follows it (users keep
// it elsewhere through a link); everything below it, and every part of a top
// trash, is opened without following links. A trash's directorysizes cache
// lists folders moved to the trash; only files and links go there from this
// program, so the cache is left alone.
//
// Thread-safe; reads HOME and XDG_DATA_HOME at each call.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace trawlix {

// An open trash folder.
struct TTrashFolder {
  TUniqueFd files;       // files/ (an O_PATH folder descriptor)
  TUniqueFd info;        // info/
  std::string path;      // the trash folder, ending in "/" (for messages)
  std::string pathBase;  // what its records' paths leave out: "" or the top folder ("/media/usb/")
};

// Opens (and makes where missing) the trash for entries of the open folder
// `folder`, whose absolute path is folderPath (ending in "/"). False with
// error set to a code of platform/Errors.h: kErrNoTrash, kErrUnsafeTrash or
// that of the system's error.
bool OpenTrashFor(int folder, std::string_view folderPath, TTrashFolder& trash, int& error);

// True when the open folder `folder` is the trash's files/ or info/: an
// entry there is in the trash already, and moving it again would part it
// from its record.
bool IsTrashPart(const TTrashFolder& trash, int folder);

// Reserves a name in the trash for an entry called leaf that lies at the
// absolute path originalPath: creates info/NAME.trashinfo with O_EXCL (a
// record already there, whoever wrote it, is never touched) for a NAME that
// files/ does not hold either, and writes the record into it. NAME is leaf,
// else leaf with ".2", ".3" ... appended (leaf shortened, at a character's
// start, where the name would grow too long). False with error set (as
// above) when no record could be written; nothing is left in info/ then.
bool ReserveTrashName(const TTrashFolder& trash, std::string_view leaf,
                      std::string_view originalPath, std::string& name, int& error);

// Removes the record of a name ReserveTrashName reserved.
void DropTrashRecord(const TTrashFolder& trash, const std::string& name);

// The Path value of a record for the bytes of a path: every byte other than
// letters, digits, "-", ".", "_", "~" and "/" as %XX (upper-case hex).
std::string EncodeTrashInfoPath(std::string_view bytes);
// The bytes of a Path value: %XX (either case) as the byte, other bytes as
// they are. False for a "%" not followed by two hex digits.
bool DecodeTrashInfoPath(std::string_view text, std::string& bytes);

// The whole record for a path (as the record holds it: absolute, or
// relative to the top folder) deleted at the given moment.
std::string TrashInfoText(std::string_view path, time_t deletedAt);

}  // namespace trawlix
