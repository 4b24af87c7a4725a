// Cleaning up the duplicate view: which file of each group stays, by rules
// the user orders, and what becomes of the other copies.
//
// A group's rows name entries (paths); entries of one file (the same inode:
// hard links, and the same entry listed twice) are one copy, never two, so
// the kept copy keeps every name it has and a copy goes or is replaced with
// every name it has. A file inside a reference folder is never removed or
// replaced; a copy lying in a trash is never the kept one and is left
// where it is.
//
// Planning reads the store and the file system only (reference folders);
// carrying out a plan acts on the disk with every check of deleting
// (results/DeleteFile.h) and more: the kept file must still be the copy the
// scan compared, or its group is left alone. Called from the window's
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/DuplicateView.h"

namespace trawlix {

// The rules that choose the kept copy. Each later rule only breaks the ties
// of those before; the first row of the table breaks the last tie.
enum class TKeepRule {
  Referenzordner,   // lies in a reference folder
  Aelteste,         // oldest time of the last write
  Neueste,          // newest time of the last write
  KuerzesterPfad,   // shortest full path (in characters)
  LaengsterPfad,    // longest full path
  GeringsteTiefe,   // fewest folders above it
  OhneKopieZusatz,  // a name without a copy's addition (" (1)", " - Kopie" ...)
  ErsteZeile,       // the first row of the table
};
inline constexpr TKeepRule kAllKeepRules[] = {TKeepRule::Referenzordner,  TKeepRule::Aelteste,
                                              TKeepRule::Neueste,         TKeepRule::KuerzesterPfad,
                                              TKeepRule::LaengsterPfad,   TKeepRule::GeringsteTiefe,
                                              TKeepRule::OhneKopieZusatz, TKeepRule::ErsteZeile};

// What becomes of the other copies.
enum class TCleanupAction {
  Papierkorb,         // moved to the trash
  Loeschen,           // deleted
  HarteVerknuepfung,  // each name becomes a further name of the kept file
  Reflink,            // each keeps its inode; the file system shares the data
};
inline constexpr TCleanupAction kAllCleanupActions[] = {
    TCleanupAction::Papierkorb, TCleanupAction::Loeschen, TCleanupAction::HarteVerknuepfung,
    TCleanupAction::Reflink};

// The keys under which rules and actions are stored; nothing for an
// unknown key.
const char* KeepRuleKey(TKeepRule rule);
std::optional<TKeepRule> KeepRuleOfKey(std::string_view key);
const char* CleanupActionKey(TCleanupAction action);
std::optional<TCleanupAction> CleanupActionOfKey(std::string_view key);

struct TCleanupChoices {
  // The rules switched on, in order. ErsteZeile is applied last whether
  // listed or not; rules listed after it are ignored.
  std::vector<TKeepRule> Rules{TKeepRule::ErsteZeile};
  // Absolute folders, with or without "/" at the end. A folder reached
  // through a link protects what lies in it by its path on the disk too.
  std::vector<std::string> ReferenceFolders;
  TCleanupAction Action = TCleanupAction::Papierkorb;
};

// Whether a file name carries a copy's addition: " (2)", " - Kopie",
// " - Kopie (2)", "Kopie von ", "_copy", " - Copy", "Copy of " and the
// like, before the extension, letters without regard to case.
bool HasCopyAddition(std::string_view name);

// The folder as a reference folder compares: absolute, "." and ".." parts
// and repeated "/" removed, ending in "/". Empty for a relative path.
std::string NormalReferenceFolder(std::string_view folder);

// True when path lies inside one of the (normalised) folders.
bool InReferenceFolder(std::string_view path, const std::vector<std::string>& normalFolders);

// What the plan does with one entry (path) of a group.
enum class TCleanupFate {
  Kept,       // the kept copy (every name of it)
  Reference,  // lies in a reference folder (or is a name of a file that does): stays
  InTrash,    // lies in a trash: left there
  Act,        // the action applies
  Unmarked,   // only marked rows are acted on, and this one is not marked
  AllMarked,  // every copy of the group is marked: none would stay, so none goes
};

struct TCleanupEntry {
  int Row = 0;                 // its first row
  std::vector<int> SameEntry;  // further rows naming the same path
  TCleanupFate Fate = TCleanupFate::Act;
  int Copy = 0;  // which copy (file) of the group it names, counting from 0
};

struct TCleanupGroup {
  TGroupRows Rows;
  int KeptRow = 0;  // 0: nothing kept, nothing done (no copy outside a trash)
  std::vector<TCleanupEntry> Entries;
};

struct TCleanupPlan {
  TCleanupChoices Choices;
  std::vector<TCleanupGroup> Groups;  // every group of the view, in order
  uint64_t Files = 0;                 // entries the action applies to
  uint64_t Bytes = 0;                 // bytes freed when all goes well
  // Reference folders that name no folder: they protect nothing.
  std::vector<std::string> MissingReferenceFolders;
};

// With marked (marked[row - 1] for the rows of the view), the action
// applies to marked rows only, and the kept copy is chosen among the copies
// no marked row names.
TCleanupPlan PlanCleanup(const TRowStore& store, const std::vector<uint32_t>& groups,
                         const TCleanupChoices& choices, const std::vector<bool>* marked = nullptr);

// What became of one entry the plan acts on.
enum class TCleanupOutcome {
  Done,              // trashed, deleted, linked or shared
  Missing,           // the entry is gone
  ReadOnly,          // the owner has no write permission: left alone, as by a deletion
  Immutable,         // immutable or append-only (chattr): no name of it can change
  Refused,           // the system refused to remove it (no access ...)
  Changed,           // no longer the copy the scan compared (or the kernel found other bytes)
  ChangedLeftAside,  // as for deleting: Reason holds where it lies
  KeptChanged,       // the kept file is no longer the copy the scan compared
  LastCopy,          // no other verified copy of the group is left
  TrashFailed,       // the trash took nothing: Error tells
  FolderReplaced,    // a folder of the path is a link (or no folder) now
  OtherFileSystem,   // the kept file lies on another file system
  CannotShare,       // the file system cannot share data (ext4 ...)
  Failed,            // the system refused the step: Error tells
};

struct TCleanupDone {
  int Row = 0;
  TCleanupOutcome Outcome = TCleanupOutcome::Refused;
  int Error = 0;       // for Failed: the errno of the step the system refused
  std::string Reason;  // for TrashFailed: the trash's text; ChangedLeftAside: where it lies
  // Moved to the trash: where it lies there, and the path it came from.
  std::optional<TTrashPlace> Trashed;
  std::string From;
};

struct TCleanupResult {
  uint64_t Done = 0;                   // entries trashed, deleted, linked or shared
  uint64_t DoneBytes = 0;              // bytes freed by them
  uint64_t NotTried = 0;               // left untried by a stop
  std::vector<TCleanupDone> Outcomes;  // one per entry tried, in the plan's order
  uint64_t Count(TCleanupOutcome outcome) const;
};

// Carries out the plan: group by group, the kept file checked first, then
// each entry the plan acts on, with the checks of deleting. Trashing and
// deleting blank the rows of the entry in the store; linking turns its rows
// into rows of the kept file (its identity, and its change time in the
// view), so later guards judge them right. events as for keeping the first.
TCleanupResult CarryOutCleanup(TRowStore& store, TDuplicateScanResult& view,
                               const TCleanupPlan& plan, const TKeepFirstEvents& events);

}  // namespace trawlix
