// The rows of the duplicate view that go with a removed file.
#include <gtest/gtest.h>

#include <vector>

#include "results/DuplicateView.h"

namespace trawlix {
namespace {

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
