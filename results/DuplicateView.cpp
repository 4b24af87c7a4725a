#include "results/DuplicateView.h"

#include <algorithm>
#include <map>
#include <optional>

#include "results/FileIdentity.h"

namespace trawlix {

TGroupRows GroupOf(const std::vector<uint32_t>& groups, int rows, int row) {
  const int n = std::min(rows, static_cast<int>(groups.size()));
  if (row < 1 || row > n) return {};
  const uint32_t group = groups[row - 1];
  TGroupRows found{row, row};
  while (found.First > 1 && groups[found.First - 2] == group) --found.First;
  while (found.Last < n && groups[found.Last] == group) ++found.Last;
  return found;
}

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

std::vector<int> RowsOfEntry(const TRowStore& store, const std::vector<uint32_t>& groups, int row) {
  const TGroupRows group = GroupOf(groups, static_cast<int>(groups.size()), row);
  for (std::vector<int>& rows : EntriesOf(store, group))
    if (std::find(rows.begin(), rows.end(), row) != rows.end()) return std::move(rows);
  return {};
}

std::vector<int> RowsBlankedByRemoval(const TRowStore& store, const std::vector<uint32_t>& groups,
                                      int row, TRemoval how) {
  std::vector<int> rows;
  if (how == TRemoval::Trash) rows = RowsOfEntry(store, groups, row);
  if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  return rows;
}

TKeepFirstPlan PlanKeepFirst(const TRowStore& store, const std::vector<uint32_t>& groups) {
  TKeepFirstPlan plan;
  const int n = std::min(store.FileCount(), static_cast<int>(groups.size()));
  for (int first = 1; first <= n;) {
    const TGroupRows group = GroupOf(groups, n, first);
    std::optional<TFileIdentity> kept;
    for (const std::vector<int>& rows : EntriesOf(store, group)) {
      // A copy in a trash is never the kept one, and is there already.
      if (InTrash(store.FullPath(rows.front()))) continue;
      TFileIdentity id;
      store.Identity(rows.front(), id);
      if (!kept) {
        kept = id;
        continue;
      }
      // The kept file under another name (a hard link) or seen through
      // another mount is no copy of it: moving it would move the kept file.
      if (MaybeSameFile(id, *kept)) continue;
      plan.items.push_back({rows.front(), {rows.begin() + 1, rows.end()}, id.Size});
      plan.bytes += id.Size;
    }
    first = group.Last + 1;
  }
  return plan;
}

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
