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
  } cases[] = {{"a hard link of it", false}, {"seen again through a bind mount", true}};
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

// Entries far below the path limit, and entries of every kind: each goes
// itself (a device or socket is never opened), and the record holds the
// whole path.
TEST_F(HostileTest, EntriesBeyondThePathLimitAndOfEveryKindGo) {
  std::string rel;
  while (rel.size() < PATH_MAX + 200) rel += std::string(200, 'd') + "/";
  const int folder = tree.OpenFolder(rel);
  ASSERT_GE(folder, 0);
  for (const TRemoval how : {TRemoval::Delete, TRemoval::Trash}) {
    SCOPED_TRACE(how == TRemoval::Trash ? "trash" : "delete");
    tree.createFile(rel + "lang.bin", "LANG", 1100000000);
    // Listed as the walk lists it, relative to its folder (lstat cannot
    // take the whole path).
    struct stat st {};
    ASSERT_EQ(::fstatat(folder, "lang.bin", &st, AT_SYMLINK_NOFOLLOW), 0);
    const TFileIdentity id{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size),
                           UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
    store.SetRow(1, tree.Path(rel), "lang.bin", FileTimeToDosDateTime(id.LastWrite), id);
    store.SetFileCount(1);
    std::string error;
    EXPECT_EQ(RemoveRowFile(store, 1, nullptr, how, &error), TDeleteOutcome::Deleted) << error;
    EXPECT_NE(::fstatat(folder, "lang.bin", &st, AT_SYMLINK_NOFOLLOW), 0);
    if (how == TRemoval::Trash) {
      EXPECT_EQ(test::ReadAll(trash.Files() + "lang.bin"), "LANG");
      const std::string record = test::ReadAll(trash.Info() + "lang.bin.trashinfo");
      EXPECT_NE(record.find("\nPath=" + test::PercentEncoded(tree.Path(rel + "lang.bin")) + "\n"),
                std::string::npos);
    }
  }
  ::close(folder);
  trash.Empty();

  tree.createDir("k");
  // Each goes to the trash as what it is.
  const auto goes = [&](const char* name, mode_t kind) {
    SCOPED_TRACE(name);
    test::ListFile(store, 1, tree.Path(std::string("k/") + name));
    std::string error;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
    struct stat st {};
    ASSERT_EQ(::lstat((trash.Files() + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, kind);
    EXPECT_TRUE(test::HomeTrash::NamesIn(tree.Path("k")).empty());
  };
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(tree.Path("k/sock").size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, tree.Path("k/sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  goes("sock", S_IFSOCK);
  ::close(sock);
  if (::mknod(tree.Path("k/dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  goes("dev", S_IFCHR);
}

// Mounts in the way of the move: a file system bound over the trash's
// files/ (a rename cannot reach it), and a file bound over the listed one
// (a mount point cannot move). The file stays, the failure is told, and no
// record is left behind.
TEST_F(HostileTest, AMountInTheWayStopsTheMoveAndLeavesNoRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Mounted {
    std::string at;
    ~Mounted() {
      if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
  };
  {
    test::OwnFileSystem other(tree, "tmpfs", "size=1m", "other");
    if (!other.Why().empty()) GTEST_SKIP() << other.Why();
    std::filesystem::create_directories(trash.Files());
    std::filesystem::create_directories(trash.Info());
    Mounted over;
    if (::mount(tree.Path("other").c_str(), trash.Files().c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "no bind mounts here";
    over.at = trash.Files();
    const std::string f = tree.createFile("f.bin", "BLEIBT", 1100000000);
    test::ListFile(store, 1, f);
    std::string error;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadAll(f), "BLEIBT");
    EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
  }
  trash.Empty();
  const std::string f = tree.createFile("d/f.bin", "UNTEN", 1100000000);
  const std::string g = tree.createFile("g.bin", "DARUEBER", 1100000000);
  Mounted over;
  if (::mount(g.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mounts here";
  over.at = f;
  test::ListFile(store, 1, f);
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Refused);
  std::string error;
  EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadAll(f), "DARUEBER");
  EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("d")), std::vector<std::string>{"f.bin"});
  EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
  EXPECT_TRUE(trash.Names().empty());
}

// A file written through an overlay is copied up: the merged view shows
// the upper file's bytes, size and time under the lower file's inode
// number, and the upper folder lists the same bytes under an inode of
// their own. The two pair as copies, yet they are one file: deleting or
// trashing either must not count the other as the copy that is kept. Only
// the look at the other copy once this one lies apart tells: moving either
// changes what the other name shows.
TEST_F(HostileTest, ACopiedUpFileAndItsOverlayViewAreOneFile) {
  tree.createFile("lower/f.bin", "UNTEN", 1100000000);
  for (const char* d : {"upper", "work", "merged"}) tree.createDir(d);
  const std::string options = "lowerdir=" + tree.Path("lower") + ",upperdir=" + tree.Path("upper") +
                              ",workdir=" + tree.Path("work");
  if (::mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "mounting an overlay needs root";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree.Path("merged")};
  // Written through the overlay: copied up.
  tree.createFile("merged/f.bin", "OBEN!", 1100000000);
  const std::string upper = tree.Path("upper/f.bin"), merged = tree.Path("merged/f.bin");
  ASSERT_EQ(test::ReadAll(upper), "OBEN!");
  test::ListFile(store, 1, upper);
  test::ListFile(store, 2, merged);
  // The names in a folder but its trash.
  const auto names = [&](const std::string& folder) {
    std::vector<std::string> out = test::HomeTrash::NamesIn(tree.Path(folder));
    std::erase(out, ".Trash-" + std::to_string(::geteuid()));
    return out;
  };
  for (const TRemoval how : {TRemoval::Delete, TRemoval::Trash}) {
    for (int row : {1, 2}) {
      SCOPED_TRACE(std::to_string(row) + (how == TRemoval::Trash ? " (trash)" : " (delete)"));
      // Compared as they are now (a move back gives a new change time).
      const TDuplicateScanResult view = View({2, 2});
      EXPECT_EQ(RemoveRowFile(store, row, &view, how), TDeleteOutcome::LastCopy);
      EXPECT_EQ(test::ReadAll(upper), "OBEN!");
      EXPECT_EQ(test::ReadAll(merged), "OBEN!");
      EXPECT_EQ(names("upper"), std::vector<std::string>{"f.bin"});
      EXPECT_EQ(names("merged"), std::vector<std::string>{"f.bin"});
    }
  }
}

}  // namespace
}  // namespace trawlix
