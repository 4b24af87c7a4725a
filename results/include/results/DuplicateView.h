// The duplicate view: the groups the scan left in the table, the directory
// entries their rows name, and keeping the first file of each group.
//
// The scan (results/Duplicates.h) gives each row of the view its group,
// groups[row - 1], and the rows of a group stand together. A row names a
// directory entry by the bytes of its path; neighbours pair as in a list of
// copies, so the middle copy of three shows in two rows (A, B, B, C) that
// name one entry: what happens to the entry happens to both rows.
//
// Called from the window's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "results/DeleteFile.h"
#include "results/Duplicates.h"
#include "results/RowStore.h"

namespace trawlix {

// The rows First to Last of one group; empty when First > Last.
struct TGroupRows {
  int First = 1;
  int Last = 0;
  bool Empty() const { return First > Last; }
};

// The group of row among the rows 1 to rows of the view (rows is cut to
// groups.size()); empty for a row outside them.
TGroupRows GroupOf(const std::vector<uint32_t>& groups, int rows, int row);

// The entries the rows of a group name, in the order of their first rows:
// the rows naming each distinct path, in row order. Blank rows name none.
std::vector<std::vector<int>> EntriesOf(const TRowStore& store, TGroupRows group);

// The rows of row's group (among the view's groups.size() rows) that name
// the same entry as row, row included; empty for a blank row or a row
// outside the view.
std::vector<int> RowsOfEntry(const TRowStore& store, const std::vector<uint32_t>& groups, int row);

// The rows to blank once the file of row is removed: row itself, and when
// the file went to the trash, every row of the view naming the same entry
// (the middle copy of three shows in two rows). A deletion blanks its own
// row only, in every view: a double-click on the other row then says the
// file is gone.
std::vector<int> RowsBlankedByRemoval(const TRowStore& store, const std::vector<uint32_t>& groups,
                                      int row, TRemoval how);

// Keeping one file of each group (results/Cleanup.h with its defaults):
// every group keeps its first listed file (in the view's order; a blank row
// or an entry in a trash does not count), with every name it has (a hard
// link of it is no copy), and the entries of every other file go. An entry
// is planned once, with the further rows that name it. An entry lying in a
// trash is never planned: it is already there. Nor is the kept file seen
// through another mount (results/FileIdentity.h).
struct TKeepFirstItem {
  int row = 0;                 // the row to move
  std::vector<int> sameEntry;  // further rows naming the same path
  uint64_t size = 0;
};
struct TKeepFirstPlan {
  std::vector<TKeepFirstItem> items;
  uint64_t bytes = 0;
};
TKeepFirstPlan PlanKeepFirst(const TRowStore& store, const std::vector<uint32_t>& groups);

struct TKeepFirstEvents {
  // Called between two files once IdleEvery has passed since the last call
  // (or since the start). Return true to stop before the next file.
  std::function<bool()> OnIdle;
  std::chrono::milliseconds IdleEvery{30};
};

// What became of one planned file.
struct TKeepFirstOutcome {
  int Row = 0;
  TDeleteOutcome Outcome = TDeleteOutcome::Refused;
  std::string Reason;  // TrashFailed: the system's reason; ChangedLeftAside: where it lies
};

struct TKeepFirstResult {
  uint64_t Moved = 0;       // files moved to the trash
  uint64_t MovedBytes = 0;  // and their bytes
  uint64_t Changed = 0;     // not moved: no longer the listed file (also when left aside)
  uint64_t LastCopy = 0;    // kept: the last verified copy of the group
  uint64_t Failed = 0;      // not moved: refused (gone, read-only, no access) or the trash failed
  uint64_t NotTried = 0;    // left unchecked by a stop
  // One per file tried, in the plan's order.
  std::vector<TKeepFirstOutcome> Outcomes;

  // The first outcome of the kind; null when there is none.
  const TKeepFirstOutcome* FirstOf(TDeleteOutcome outcome) const;
};

// Moves the plan's files to the trash one by one, each with the checks of
// TrashRowFile against the view, and blanks the rows of every file moved
// (the item's row and the rows naming the same entry) in the store. A stop
// leaves the rest untried. The caller tells its view of the store that rows
// changed (in OnIdle and at the end).
TKeepFirstResult KeepFirstOfEachGroup(TRowStore& store, const TDuplicateScanResult& view,
                                      const TKeepFirstPlan& plan, const TKeepFirstEvents& events);

}  // namespace trawlix
