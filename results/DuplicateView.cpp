/*
 * Works over rows whose group numbers sit in a parallel vector (row r's at index r-1, with a group
 * being a stretch of equal numbers). GroupOf finds a group's span, EntriesOf splits it by full
 * path, and RowsOfEntry and RowsBlankedByRemoval give the rows one removal clears. PlanKeepFirst
 * turns PlanCleanup's default plan into items and byte totals, which KeepFirstOfEachGroup trashes
 * in order while tallying outcomes.
 */
#include "results/DuplicateView.h"

#include <algorithm>
#include <map>
#include <optional>

#include "results/Cleanup.h"
#include "results/FileIdentity.h"

namespace trawlix {

// Widens outward from row while neighbours carry its group number. Example: groups {5,5,7,7,7} and
// row 4 give First 3, Last 5. A row outside 1..n gives an empty TGroupRows.
TGroupRows GroupOf(const std::vector<uint32_t>& groups, int rows, int row) {
  const int n = std::min(rows, static_cast<int>(groups.size()));
  if (row < 1 || row > n) return {};
  const uint32_t group = groups[row - 1];
  TGroupRows found{row, row};
  while (found.First > 1 && groups[found.First - 2] == group) --found.First;
  while (found.Last < n && groups[found.Last] == group) ++found.Last;
  return found;
}

// Blank rows are skipped, and rows with one full path form one entry. Entries keep the order of
// their first rows.
std::vector<std::vector<int>> EntriesOf(const TRowStore& store, TGroupRows group) {
  std::vector<std::vector<int>> entries;
  std::map<std::string, size_t> byPath;
  for (int r = group.First; r <= group.Last; ++r) {
    if (store.IsBlank(r)) continue;
    const auto [it, added] = byPath.emplace(store.FullPath(r), entries.size());
    if (added)
      entries.push_back({r});
    else
      entries[it->second].push_back(r);
  }
  return entries;
}

// Empty when the row falls in none of its group's entries, as a blank row does.
std::vector<int> RowsOfEntry(const TRowStore& store, const std::vector<uint32_t>& groups, int row) {
  const TGroupRows group = GroupOf(groups, static_cast<int>(groups.size()), row);
  for (std::vector<int>& rows : EntriesOf(store, group))
    if (std::find(rows.begin(), rows.end(), row) != rows.end()) return std::move(rows);
  return {};
}

std::vector<int> RowsBlankedByRemoval(const TRowStore& store, const std::vector<uint32_t>& groups,
                                      int row, TRemoval how) {
  std::vector<int> rows;
  // Only a trash removal clears every row of the entry. Any other removal clears just the row,
  // which is added even when EntriesOf skipped it.
  if (how == TRemoval::Trash) rows = RowsOfEntry(store, groups, row);
  if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  return rows;
}

TKeepFirstPlan PlanKeepFirst(const TRowStore& store, const std::vector<uint32_t>& groups) {
  // The clean-up's plan with its defaults: the first row decides.
  TKeepFirstPlan plan;
  const TCleanupPlan cleanup = PlanCleanup(store, groups, TCleanupChoices{});
  for (const TCleanupGroup& group : cleanup.Groups) {
    std::vector<bool> counted;
    for (const TCleanupEntry& entry : group.Entries) {
      if (entry.Fate != TCleanupFate::Act) continue;
      // A copy with several names frees its bytes once.
      if (counted.size() <= static_cast<size_t>(entry.Copy)) counted.resize(entry.Copy + 1);
      TFileIdentity id;
      store.Identity(entry.Row, id);
      const uint64_t size = counted[entry.Copy] ? 0 : id.Size;
      counted[entry.Copy] = true;
      plan.items.push_back({entry.Row, entry.SameEntry, size});
      plan.bytes += size;
    }
  }
  return plan;
}

// The pointer is into Outcomes and is null when no outcome matches.
const TKeepFirstOutcome* TKeepFirstResult::FirstOf(TDeleteOutcome outcome) const {
  for (const TKeepFirstOutcome& o : Outcomes)
    if (o.Outcome == outcome) return &o;
  return nullptr;
}

TKeepFirstResult KeepFirstOfEachGroup(TRowStore& store, const TDuplicateScanResult& view,
                                      const TKeepFirstPlan& plan, const TKeepFirstEvents& events) {
  TKeepFirstResult result;
  auto lastIdle = std::chrono::steady_clock::now();
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const TKeepFirstItem& item = plan.items[i];
    TKeepFirstOutcome done;
    done.Row = item.row;
    done.Outcome = TrashRowFile(store, item.row, &view, &done.Reason);
    switch (done.Outcome) {
      case TDeleteOutcome::Deleted:
        ++result.Moved;
        result.MovedBytes += item.size;
        // The entry's other rows name the file that was just moved, so they are cleared with it.
        store.ClearRow(item.row);
        for (int r : item.sameEntry) store.ClearRow(r);
        break;
      case TDeleteOutcome::Changed:
      case TDeleteOutcome::ChangedLeftAside:
        ++result.Changed;
        break;
      case TDeleteOutcome::LastCopy:
        ++result.LastCopy;
        break;
      case TDeleteOutcome::TrashFailed:
      case TDeleteOutcome::FolderReplaced:
      case TDeleteOutcome::Refused:
        ++result.Failed;
        break;
    }
    result.Outcomes.push_back(std::move(done));
    const auto now = std::chrono::steady_clock::now();
    // OnIdle runs at most once per IdleEvery and stops the loop by returning true. Example: with
    // 10 items and a stop at i = 3, NotTried is 6.
    if (now - lastIdle < events.IdleEvery) continue;
    lastIdle = now;
    if (events.OnIdle && events.OnIdle()) {
      result.NotTried = plan.items.size() - i - 1;
      break;
    }
  }
  return result;
}

}  // namespace trawlix
