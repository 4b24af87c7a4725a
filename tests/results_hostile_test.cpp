// Deleting and trashing under attack: mounts, entries of odd kinds, other
// programs acting between the steps, and trash folders others prepared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HomeTrash.h"
#include "ListedFile.h"
#include "OwnFileSystem.h"
#include "TempTree.h"
#include "platform/Errors.h"
#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/RemovalSeam.h"

namespace trawlix {
namespace {

using test::Exists;

class HostileTest : public ::testing::Test {
 protected:
  HostileTest() : trash(test::HomeTrash::Get()) { trash.Empty(); }
  ~HostileTest() override {
    RemovalStepHook = nullptr;
    trash.Empty();
  }
  TDuplicateScanResult View(const std::vector<uint32_t>& groups) const {
    TDuplicateScanResult view;
    view.Groups = groups;
    for (int r = 1; r <= static_cast<int>(groups.size()); ++r) {
      struct stat st {};
      ::lstat(store.FullPath(r).c_str(), &st);
      view.ChangeTimes.push_back(static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
                                 static_cast<uint64_t>(st.st_ctim.tv_nsec));
    }
    return view;
  }
  test::HomeTrash& trash;
  TRowStore store;
  test::TempTree tree;
};

// The last two copies of a group removed at once (two windows, or another
// program): whatever the other side does between the checks and the act,
// one copy stays, under its name, and nothing is left beside it.
TEST_F(HostileTest, TheOtherCopyGoingMeanwhileKeepsThisOne) {
  struct Case {
    const char* what;
    TRemovalStep step;
    bool removeOther;  // else the other copy is rewritten (same size and time)
  } cases[] = {
      {"the other copy removed after the checks", TRemovalStep::Checked, true},
      {"the other copy removed after the move", TRemovalStep::Moved, true},
      {"the other copy rewritten after the move", TRemovalStep::Moved, false},
  };
  for (const TRemoval how : {TRemoval::Delete, TRemoval::Trash}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (how == TRemoval::Trash ? " (trash)" : " (delete)"));
      const std::string a = tree.createFile("a/f", "SAME", 1100000000);
      const std::string b = tree.createFile("b/f", "SAME", 1100000000);
      test::ListFile(store, 1, a);
      test::ListFile(store, 2, b);
      const TDuplicateScanResult view = View({1, 1});
      TDeleteOutcome other = TDeleteOutcome::Refused;
      bool acted = false;
      RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot&) {
        if (step != c.step || acted) return;
        acted = true;
        if (c.removeOther)
          other = RemoveRowFile(store, 2, &view, how);  // the other window
        else
          tree.createFile("b/f", "SAMX", 1100000000);
      };
      std::string where;
      const TDeleteOutcome outcome = RemoveRowFile(store, 1, &view, how, &where);
      RemovalStepHook = nullptr;
      if (!c.removeOther || other == TDeleteOutcome::Deleted) {
        EXPECT_EQ(outcome, TDeleteOutcome::LastCopy);
      }
      // One copy is left where it was listed.
      EXPECT_TRUE(Exists(a) || Exists(b)) << where;
      if (outcome == TDeleteOutcome::LastCopy) {
        EXPECT_EQ(test::ReadAll(a), "SAME");
      }
      EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("a")).size(), Exists(a) ? 1u : 0u);
      EXPECT_EQ(test::HomeTrash::NamesIn(trash.Info()).size(), trash.Names().size());
      trash.Empty();
      std::filesystem::remove_all(tree.Path("a"));
      std::filesystem::remove_all(tree.Path("b"));
    }
  }
}

// The trash's own files/ and info/ seen in a search: moving one of their
// entries to the trash would leave a record without its entry (or an
// entry without its record) and record a place inside the trash. It is
// refused, and the trash stays as it was.
TEST_F(HostileTest, WhatLiesInTheTrashIsNotMovedToItAgain) {
  const std::string f = tree.createFile("f.bin", "EINS", 1100000000);
  test::ListFile(store, 1, f);
  ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const std::string& inTrash : {trash.Files() + "f.bin", trash.Info() + "f.bin.trashinfo"}) {
    SCOPED_TRACE(inTrash);
    test::ListFile(store, 1, inTrash);
    std::string error;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
    EXPECT_EQ(error, InOutErrorText(kErrInTrash));
    EXPECT_EQ(sorted(trash.Names()), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(sorted(test::HomeTrash::NamesIn(trash.Info())),
              std::vector<std::string>{"f.bin.trashinfo"});
  }
  EXPECT_EQ(test::ReadAll(trash.Files() + "f.bin"), "EINS");
}

// Keeping the first of each group where the first is seen a second time
// in the group, through a bind mount or under a second hard link: that
// second sighting is the kept file itself, never a copy to move. The first
// stays where it was listed, the real copy goes.
TEST_F(HostileTest, KeepingTheFirstNeverMovesTheFirstUnderAnotherName) {
  struct Case {
    const char* what;
    bool bind;  // else a hard link
  } cases[] = {{"seen again through a bind mount", true}, {"a hard link of it", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = tree.createFile("src/a", "SAME", 1100000000);
    const std::string copy = tree.createFile("c/a", "SAME", 1100000000);
    std::optional<test::BindMount> bind;
    std::string second = tree.Path("src/hard");
    if (c.bind) {
      bind.emplace(tree, "src", "b");
      if (!bind->Why().empty()) GTEST_SKIP() << bind->Why();
      second = tree.Path("b/a");
    } else {
      ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    }
    TRowStore rows;
    test::ListFile(rows, 1, first);
    test::ListFile(rows, 2, second);
    test::ListFile(rows, 3, copy);
    store = std::move(rows);
    const TDuplicateScanResult view = View({5, 5, 5});
    const TKeepFirstPlan plan = PlanKeepFirst(store, view.Groups);
    const TKeepFirstResult done = KeepFirstOfEachGroup(store, view, plan, {});
    EXPECT_EQ(test::ReadAll(first), "SAME");
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(done.Moved, 1u);
    EXPECT_EQ(plan.bytes, 4u);
    bind.reset();
    trash.Empty();
    for (const char* d : {"src", "b", "c"}) std::filesystem::remove_all(tree.Path(d));
  }
}

}  // namespace
}  // namespace trawlix
