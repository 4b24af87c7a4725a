// For tests only: a hook that deleting and trashing call between their
// steps, so a test can act exactly in the moment between a check and the
// act that relies on it (swap the file, put a link in a folder's place, take
// a name). The program never sets it; it is empty unless a test sets it.
//
// Called on the removing thread, synchronously; a test sets it before it
// removes a row and clears it after. Replacing copies runs two groups at a
// time: the hook is then called from two threads, each for the entries of
// its own group.
#pragma once

#include <functional>
#include <string>

namespace trawlix {

enum class TRemovalStep {
  Checked,   // the entry passed every check; nothing has moved yet
  Reserved,  // trash: its trash folder is open and the record written; nothing has moved yet
  Moved,     // the entry lies under its private name or in the trash, not yet looked at
  // Replacing a copy: the kept file has its further name (movedName in
  // movedFolder, the copy's folder); the copy is untouched yet.
  Linked,
  // Sharing the data: both files are open and checked; nothing shared yet.
  Sharing,
};

// Where the entry is at a step: its folder and name, and where it was moved
// (from Moved on; the trash's files/ folder, or its folder again for a
// private name).
struct TRemovalSpot {
  int folder = -1;
  std::string leaf;
  int movedFolder = -1;
  std::string movedName;
};

extern std::function<void(TRemovalStep, const TRemovalSpot&)> RemovalStepHook;

// Whether replacing copies (hard links, shared data) runs two groups at a
// time where it can; true unless a test sets it false to compare.
extern bool CleanupSideBySide;

}  // namespace trawlix
