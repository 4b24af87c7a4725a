// The rows of the duplicate view that go with a removed file.
#include <gtest/gtest.h>

#include <vector>

#include "results/DuplicateView.h"

namespace trawlix {
namespace {

// A row's group runs over its neighbours of the same number, from the
// first row of the view to the last of the rows given, and no further.
TEST(DuplicateView, GroupOfARowReachesBothEndsOfTheView) {
  const std::vector<uint32_t> groups = {5, 5, 7, 7, 7, 9, 9};
  const struct {
    int rows, row, first, last;  // rows: how many rows of the view count
  } cases[] = {
      {7, 1, 1, 2}, {7, 2, 1, 2}, {7, 3, 3, 5}, {7, 4, 3, 5}, {7, 5, 3, 5}, {7, 6, 6, 7},
      {7, 7, 6, 7}, {6, 6, 6, 6}, {6, 7, 1, 0}, {7, 0, 1, 0}, {7, 8, 1, 0}, {9, 7, 6, 7},
  };
  for (const auto& c : cases) {
    const TGroupRows g = GroupOf(groups, c.rows, c.row);
    EXPECT_EQ(g.First, c.first) << "row " << c.row << " of " << c.rows;
    EXPECT_EQ(g.Last, c.last) << "row " << c.row << " of " << c.rows;
  }
}

// Keeping one plans the files after the first one still listed: a row
// blanked before (its file deleted or moved) is no copy and not the kept one.
TEST(DuplicateView, KeepingOnePassesOverBlankRows) {
  TRowStore store;
  const char* names[] = {"gone", "a", "b", "c", "p", "q"};
  for (int r = 1; r <= 6; ++r)
    store.SetRow(r, "/d/", names[r - 1], 0, TFileIdentity{1, static_cast<uint64_t>(r), 2000, 0});
  store.SetFileCount(6);
  store.ClearRow(1);
  store.ClearRow(6);
  const TKeepFirstPlan plan = PlanKeepFirst(store, {1, 1, 1, 2, 2, 2});
  std::vector<int> planned;
  for (const TKeepFirstItem& item : plan.items) planned.push_back(item.row);
  EXPECT_EQ(planned, (std::vector<int>{3, 5}));
  EXPECT_EQ(plan.bytes, 4000u);
}

// The trash takes every row naming the entry (the middle copy of three
// shows in two rows); a deletion blanks its own row only, and so does any
// removal in the list view, which has no groups.
TEST(DuplicateView, RowsBlankedByARemoval) {
  TRowStore store;
  const char* names[] = {"a", "b", "b", "c", "p", "q"};
  for (int r = 1; r <= 6; ++r)
    store.SetRow(r, "/d/", names[r - 1], 0, TFileIdentity{1, static_cast<uint64_t>(r), 2000, 0});
  store.SetFileCount(6);
  const std::vector<uint32_t> groups = {1, 1, 1, 1, 2, 2};
  const struct {
    int row;
    TRemoval how;
    std::vector<uint32_t> groups;
    std::vector<int> blanked;
  } cases[] = {
      {3, TRemoval::Trash, groups, {2, 3}}, {2, TRemoval::Trash, groups, {2, 3}},
      {5, TRemoval::Trash, groups, {5}},    {3, TRemoval::Delete, groups, {3}},
      {3, TRemoval::Trash, {}, {3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowsBlankedByRemoval(store, c.groups, c.row, c.how), c.blanked)
        << c.row << (c.how == TRemoval::Trash ? " trash" : " delete") << " in " << c.groups.size()
        << " rows";
}

}  // namespace
}  // namespace trawlix
