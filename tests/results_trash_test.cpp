// Moving a row's file to the desktop's trash: the same checks as deleting,
// the freedesktop.org layout (files/ and info/), the trash of another file
// system, and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "HomeTrash.h"
#include "ListedFile.h"
#include "NameSwapper.h"
#include "OtherUser.h"
#include "OwnFileSystem.h"
#include "PermissionOverride.h"
#include "PlatformWays.h"
#include "TempTree.h"
#include "platform/Errors.h"
#include "platform/Trash.h"
#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/RemovalSeam.h"

namespace trawlix {
namespace {

using test::Exists;

class TrashTest : public ::testing::Test {
 protected:
  TrashTest() : trash(test::HomeTrash::Get()) { trash.Empty(); }
  ~TrashTest() override { trash.Empty(); }

  test::HomeTrash& trash;
  TRowStore store;
  test::TempTree tree;
};

TEST_F(TrashTest, MovesTheFileWithItsExactNameAndWhereItCameFrom) {
  const std::vector<std::string> names = {"plain.txt", std::string("b\xe4r \tzwei\nzeilen.bin"),
                                          "100% sicher #1?.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = tree.createFile("ordner/" + name, "inhalt " + name, 1100000000);
    test::ListFile(store, 1, path);
    std::string error;
    ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(test::ReadAll(trash.Files() + name), "inhalt " + name);
    const std::string info = test::ReadAll(trash.Info() + name + ".trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nPath=" + test::PercentEncoded(path) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
  }
  // The same name again goes beside the first, which stays.
  tree.createFile("ordner/plain.txt", "zweite", 1100000000);
  test::ListFile(store, 1, tree.Path("ordner/plain.txt"));
  ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
  EXPECT_EQ(test::ReadAll(trash.Files() + "plain.txt"), "inhalt plain.txt");
  EXPECT_EQ(trash.Names().size(), names.size() + 1);
}

TEST_F(TrashTest, RefusesAsDeletingRefuses) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    TDeleteOutcome expected;
  } cases[] = {
      {"changed since the search",
       [this](const std::string& p) {
         tree.createFile(p.substr(tree.Root().size()), "qqqqqq", 1100000099);
       },
       TDeleteOutcome::Changed},
      {"gone", [](const std::string& p) { ::unlink(p.c_str()); }, TDeleteOutcome::Refused},
      // Folders are never removed, whatever lies in them: refused silently.
      {"a folder in its place",
       [this](const std::string& p) {
         ::unlink(p.c_str());
         tree.createFile(p.substr(tree.Root().size()) + "/inside", "pppppp", 1100000000);
       },
       TDeleteOutcome::Refused},
      {"read-only", [](const std::string& p) { ::chmod(p.c_str(), 0444); },
       TDeleteOutcome::Refused},
      {"last copy: the partner was changed",
       [this](const std::string&) { tree.createFile("b/partner", "pppppp", 1100000099); },
       TDeleteOutcome::LastCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tree.createFile("a/f.bin", "pppppp", 1100000000);
    const std::string partner = tree.createFile("b/partner", "pppppp", 1100000000);
    test::ListFile(store, 1, path);
    test::ListFile(store, 2, partner);
    // The view as the scan leaves it: one group, each entry as compared now.
    TDuplicateScanResult view;
    view.Groups = {3, 3};
    for (const std::string& p : {path, partner}) {
      struct stat st {};
      ::lstat(p.c_str(), &st);
      view.ChangeTimes.push_back(static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
                                 static_cast<uint64_t>(st.st_ctim.tv_nsec));
    }
    c.change(path);
    const bool existed = Exists(path);
    // A refused entry is never moved, not even there and back: its change
    // time stays (a clock tick later, a move would show).
    struct stat before {};
    ::lstat(path.c_str(), &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(TrashRowFile(store, 1, &view), c.expected);
    EXPECT_EQ(Exists(path), existed);
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(trash.Names().empty());
    EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
    ::chmod(path.c_str(), 0644);
    std::filesystem::remove_all(path);
  }
}

// A folder swapped for a link: the row's trash refuses the path, as
// deleting does, each way the platform layer can go.
TEST_F(TrashTest, FolderSwappedForALinkStopsTheTrash) {
  for (const test::TPlatformWay& way : test::kPlatformWays) {
    SCOPED_TRACE(way.name);
    test::UsePlatformWay use(way);
    const std::string f = tree.createFile("p/a/x.bin", "payload", 1100000000);
    test::ListFile(store, 1, f);
    ASSERT_EQ(::rename(tree.Path("p/a").c_str(), tree.Path("p/real").c_str()), 0);
    tree.symlink(tree.Path("p/real"), "p/a");
    EXPECT_EQ(TrashRowFile(store, 1), TDeleteOutcome::FolderReplaced);
    EXPECT_TRUE(Exists(tree.Path("p/real/x.bin")));
    EXPECT_TRUE(trash.Names().empty());
    std::filesystem::remove_all(tree.Path("p"));
  }
}

// Another program keeps swapping the listed file's name with a file nobody
// listed while the row goes to the trash: whatever the moment, the unlisted
// file stays in its folder, under one name or the other, and the trash
// holds a record for each file in it and nothing else.
TEST_F(TrashTest, AFileSwappedInUnderTheNameNeverGoesToTheTrash) {
  constexpr int kRounds = 2000;
  test::NameSwapper swapper(kRounds);
  int lost = 0, moved = 0, records = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Every way the platform layer can go, by turns.
    test::UsePlatformWay use(test::kPlatformWays[round % std::size(test::kPlatformWays)]);
    const std::string folder = "r" + std::to_string(round) + "/";
    const std::string listed = tree.createFile(folder + "listed.bin", "LISTED", 1100000000);
    const std::string other = tree.createFile(folder + "other.bin", "OTHER", 1100000000);
    test::ListFile(store, 1, listed);
    struct stat unlisted {};
    ::lstat(other.c_str(), &unlisted);
    swapper.Swap(listed, other);
    // The names swap on while the outcome is judged: the trash is looked
    // at, which the swapping never touches.
    if (TrashRowFile(store, 1) == TDeleteOutcome::Deleted) ++moved;
    for (const std::string& name : trash.Names()) {
      struct stat st {};
      ::lstat((trash.Files() + name).c_str(), &st);
      if (st.st_ino == unlisted.st_ino && st.st_dev == unlisted.st_dev) ++lost;
    }
    records +=
        static_cast<int>(test::HomeTrash::NamesIn(trash.Info()).size() - trash.Names().size());
    trash.Empty();
  }
  EXPECT_EQ(lost, 0) << "the unlisted file went to the trash in " << lost << " of " << kRounds
                     << " rounds (" << moved << " moved, " << swapper.Swaps() << " swaps)";
  EXPECT_EQ(records, 0) << "records without a file in the trash";
  EXPECT_GT(moved, 0);
}

// Undoing a move to the trash: the file goes back only to its own name in
// its own folder, and only the file that went to the trash goes back.
TEST_F(TrashTest, UndoMovesBackOnlyTheTrashedFileAndNeverOverAName) {
  const struct Case {
    const char* what;
    std::function<void(const TTrashPlace&)> act;
    TRestoreOutcome outcome;
  } cases[] = {
      {"nothing changed", [](const TTrashPlace&) {}, TRestoreOutcome::Restored},
      {"the name taken meanwhile",
       [this](const TTrashPlace&) { tree.createFile("d/f.bin", "NEW", 1100000000); },
       TRestoreOutcome::NameTaken},
      {"the trash entry replaced by other bytes of the same size and time",
       [this](const TTrashPlace& place) {
         tree.createFile("d/other", "OTHERS", 1100000000);
         ASSERT_EQ(::rename(tree.Path("d/other").c_str(), (trash.Files() + place.name).c_str()), 0);
       },
       TRestoreOutcome::NotInTrash},
      {"the folder swapped for a link",
       [this](const TTrashPlace&) {
         ASSERT_EQ(::rename(tree.Path("d").c_str(), tree.Path("moved").c_str()), 0);
         tree.createDir("elsewhere");
         tree.symlink(tree.Path("elsewhere"), "d");
       },
       TRestoreOutcome::FolderGone},
      {"the folder gone",
       [this](const TTrashPlace&) {
         ASSERT_EQ(::rename(tree.Path("d").c_str(), tree.Path("moved").c_str()), 0);
       },
       TRestoreOutcome::FolderGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"d", "moved", "elsewhere"}) std::filesystem::remove_all(tree.Path(d));
    trash.Empty();
    const std::string path = tree.createFile("d/f.bin", "LISTED", 1100000000);
    test::ListFile(store, 1, path);
    TTrashPlace place;
    ASSERT_EQ(RemoveRowFile(store, 1, nullptr, TRemoval::Trash, nullptr, &place),
              TDeleteOutcome::Deleted);
    c.act(place);
    const std::string inTrash = Exists(trash.Files() + place.name)
                                    ? test::ReadAll(trash.Files() + place.name)
                                    : std::string();
    EXPECT_EQ(RestoreFromTrash(path, place), c.outcome);
    if (c.outcome == TRestoreOutcome::Restored) {
      EXPECT_EQ(test::ReadAll(path), "LISTED");
      EXPECT_TRUE(trash.Names().empty());
      EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
      continue;
    }
    // Nothing moved: the trash holds what it held, with its record.
    EXPECT_EQ(test::ReadAll(trash.Files() + place.name), inTrash);
    EXPECT_EQ(test::HomeTrash::NamesIn(trash.Info()).size(), 1u);
    if (c.outcome == TRestoreOutcome::NameTaken) {
      EXPECT_EQ(test::ReadAll(path), "NEW");
    }
    EXPECT_TRUE(test::HomeTrash::NamesIn(tree.Path("elsewhere")).empty());
  }
}

// Another program keeps swapping the trashed file's name in the trash with
// a file nobody trashed while it is moved back: the unlisted file never
// leaves the trash for the file's old name, and no record is dropped for a
// file still in the trash.
TEST_F(TrashTest, UndoNeverMovesBackAFileSwappedInInTheTrash) {
  constexpr int kRounds = 1500;
  test::NameSwapper swapper(kRounds);
  int wrong = 0, restored = 0, orphans = 0;
  for (int round = 0; round < kRounds; ++round) {
    trash.Empty();
    const std::string path =
        tree.createFile("r" + std::to_string(round) + "/f.bin", "LISTED", 1100000000);
    test::ListFile(store, 1, path);
    TTrashPlace place;
    ASSERT_EQ(RemoveRowFile(store, 1, nullptr, TRemoval::Trash, nullptr, &place),
              TDeleteOutcome::Deleted);
    tree.createFile("r" + std::to_string(round) + "/o", "OTHER", 1100000000);
    ASSERT_EQ(::rename(tree.Path("r" + std::to_string(round) + "/o").c_str(),
                       (trash.Files() + "unlisted").c_str()),
              0);
    swapper.Swap(trash.Files() + place.name, trash.Files() + "unlisted");
    const TRestoreOutcome outcome = RestoreFromTrash(path, place);
    swapper.Pause();
    restored += outcome == TRestoreOutcome::Restored;
    const bool back = Exists(path);
    if (back && test::ReadAll(path) != "LISTED") ++wrong;
    // The record goes with the file, and only with it.
    if (test::HomeTrash::NamesIn(trash.Info()).size() != (back ? 0u : 1u)) ++orphans;
    if (back != (outcome == TRestoreOutcome::Restored)) ++wrong;
  }
  EXPECT_EQ(wrong, 0)
      << "a file nobody trashed was moved out of the trash, or the outcome is wrong";
  EXPECT_EQ(orphans, 0) << "a record dropped for a file still in the trash, or kept";
  EXPECT_GT(restored, 0) << swapper.Swaps() << " swaps";
}

TEST_F(TrashTest, UnwritableHomeTrashIsAFailureAndKeepsTheFile) {
  const std::string f = tree.createFile("f.txt", "bleibt", 1100000000);
  test::ListFile(store, 1, f);
  std::filesystem::create_directories(trash.Files());
  std::filesystem::create_directories(trash.Info());
  ::chmod(trash.Info().c_str(), 0555);
  ::chmod(trash.Files().c_str(), 0555);
  std::string error;
  {
    test::WithoutPermissionOverride asEveryone;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
  }
  ::chmod(trash.Info().c_str(), 0755);
  ::chmod(trash.Files().c_str(), 0755);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadAll(f), "bleibt");
  EXPECT_TRUE(trash.Names().empty());
}

// A home trash, or its files/ or info/, that another user owns is not
// used: that user could take or swap what goes there. A clear error, and
// the file stays.
TEST_F(TrashTest, AHomeTrashOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  for (const std::string part : {"", "files/", "info/"}) {
    SCOPED_TRACE("owned by another user: Trash/" + part);
    const std::string f = tree.createFile("f.txt", "bleibt", 1100000000);
    test::ListFile(store, 1, f);
    std::filesystem::create_directories(trash.Files());
    std::filesystem::create_directories(trash.Info());
    ASSERT_EQ(::chown((trash.Folder() + part).c_str(), test::kOtherUser, test::kOtherUser), 0);
    std::string error;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
    ASSERT_EQ(::chown((trash.Folder() + part).c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadAll(f), "bleibt");
    EXPECT_TRUE(trash.Names().empty());
    EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
  }
}

// Keeping the first of a group moves each other file once, and blanks
// every row that names it (a path listed twice).
TEST_F(TrashTest, KeepingOneBlanksEveryRowOfAMovedFile) {
  const std::string a = tree.createFile("a/x.bin", std::string(2000, 'k'), 1100000000);
  const std::string c = tree.createFile("c/y.bin", std::string(2000, 'k'), 1100000000);
  test::ListFile(store, 1, a);
  test::ListFile(store, 2, c);
  test::ListFile(store, 3, c);
  TDuplicateScanResult view;
  view.Groups = {4, 4, 4};
  for (const std::string& p : {a, c, c}) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    view.ChangeTimes.push_back(static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
                               static_cast<uint64_t>(st.st_ctim.tv_nsec));
  }
  const TKeepFirstPlan plan = PlanKeepFirst(store, view.Groups);
  ASSERT_EQ(plan.items.size(), 1u);
  const TKeepFirstResult done = KeepFirstOfEachGroup(store, view, plan, {});
  EXPECT_EQ(done.Moved, 1u);
  EXPECT_EQ(trash.Names(), std::vector<std::string>{"y.bin"});
  EXPECT_FALSE(store.IsBlank(1));
  EXPECT_TRUE(store.IsBlank(2));
  EXPECT_TRUE(store.IsBlank(3));
  EXPECT_TRUE(Exists(a));
}

// A file system held in memory keeps nothing across a restart and gets no
// trash of its own: a clear error, and the file stays.
TEST_F(TrashTest, TmpfsHasNoTrashAndTheFileStays) {
  test::OwnFileSystem fs(tree, "tmpfs");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  const std::string f = tree.createFile("mnt/f.bin", "bleibt", 1100000000);
  test::ListFile(store, 1, f);
  std::string error;
  EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadAll(f), "bleibt");
  EXPECT_TRUE(trash.Names().empty());
}

// Another file system has its trash at its top, .Trash-UID, with the path
// relative to that top; a top that cannot be written has no trash, and the
// file stays.
TEST_F(TrashTest, OtherFileSystemUsesItsOwnTrashOrFailsClearly) {
  test::OwnFileSystem fs(tree, "ext2");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  const std::string mnt = tree.Path("mnt");
  const std::string topTrash = mnt + "/.Trash-" + std::to_string(::getuid()) + "/";
  const std::string name = std::string("fremd\xfc.bin");
  const std::string f = tree.createFile("mnt/sub/" + name, "anderswo", 1100000000);
  test::ListFile(store, 1, f);
  std::string error;
  ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
  EXPECT_FALSE(Exists(f));
  EXPECT_EQ(test::ReadAll(topTrash + "files/" + name), "anderswo");
  const std::string info = test::ReadAll(topTrash + "info/" + name + ".trashinfo");
  EXPECT_NE(info.find("\nPath=" + test::PercentEncoded("sub/" + name) + "\n"), std::string::npos)
      << info;
  EXPECT_TRUE(trash.Names().empty());

  // No trash folder there, and none can be made.
  std::filesystem::remove_all(topTrash);
  const std::string g = tree.createFile("mnt/g.bin", "bleibt", 1100000000);
  test::ListFile(store, 1, g);
  ::chmod(mnt.c_str(), 0555);
  {
    test::WithoutPermissionOverride asEveryone;
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
  }
  ::chmod(mnt.c_str(), 0755);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadAll(g), "bleibt");
  EXPECT_TRUE(trash.Names().empty());
}

// On a full file system the trash could take the file but not the record of
// where it came from: it would not be restorable. The file stays instead.
TEST_F(TrashTest, AFullFileSystemKeepsTheFileInPlace) {
  test::OwnFileSystem fs(tree, "ext2");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  const std::string first = tree.createFile("mnt/first.bin", "erste", 1100000000);
  test::ListFile(store, 1, first);
  std::string error;
  ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
  const std::string g = tree.createFile("mnt/g.bin", "bleibt", 1100000000);
  test::FillUp(tree.Path("mnt/fill"));
  test::ListFile(store, 1, g);
  EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
  EXPECT_EQ(error, "Zu wenig Speicherplatz");
  EXPECT_EQ(test::ReadAll(g), "bleibt");
}

// The record of an entry in a trash: its Path value decoded.
std::string RecordedPath(const std::string& record) {
  const std::string text = test::ReadAll(record);
  const size_t at = text.find("\nPath=");
  if (at == std::string::npos) return {};
  const size_t end = text.find('\n', at + 1);
  std::string bytes;
  if (!DecodeTrashInfoPath(text.substr(at + 6, end - at - 6), bytes)) return {};
  return bytes;
}

// What another program may do exactly between two steps of a move to the
// trash (results/RemovalSeam.h), and what must come of it. Folder f holds
// the listed file x (LISTED) and an unlisted file o (OTHER); d/x is a
// decoy. OTHER never stays in the trash unless the outcome says where, and
// every record in info/ has its entry in files/.
TEST_F(TrashTest, WhatHappensBetweenTheStepsNeverTrashesAnUnlistedFile) {
  using Step = TRemovalStep;
  const auto exchange = [](int dirA, const std::string& a, int dirB, const std::string& b) {
    ASSERT_EQ(::renameat2(dirA, a.c_str(), dirB, b.c_str(), RENAME_EXCHANGE), 0);
  };
  struct Case {
    const char* what;
    Step step;
    std::function<void(const TRemovalSpot&)> act;
    TDeleteOutcome expected;
    const char* listedAt;  // below the tree, or "trash" (files/x)
    const char* otherAt;   // below the tree, or "trash" (files/x, with its record)
  };
  const Case cases[] = {
      {"the names swapped after the checks", Step::Checked,
       [&](const TRemovalSpot& at) { exchange(at.folder, "x", at.folder, "o"); },
       TDeleteOutcome::Changed, "f/o", "f/x"},
      {"the names swapped after the record is written", Step::Reserved,
       [&](const TRemovalSpot& at) { exchange(at.folder, "x", at.folder, "o"); },
       TDeleteOutcome::Changed, "f/o", "f/x"},
      {"the trash's files/ swapped for a link: the held folder takes it", Step::Reserved,
       [&](const TRemovalSpot&) {
         ASSERT_EQ(::rename(trash.Files().c_str(), (trash.Folder() + "files-real").c_str()), 0);
         ASSERT_EQ(::symlink(tree.Path("d").c_str(), (trash.Folder() + "files").c_str()), 0);
       },
       TDeleteOutcome::Deleted, "files-real", "f/o"},
      {"the entry in the trash swapped for the unlisted file", Step::Moved,
       [&](const TRemovalSpot& at) { exchange(at.movedFolder, at.movedName, at.folder, "o"); },
       TDeleteOutcome::Changed, "f/o", "f/x"},
      {"swapped there, and the folder swapped for a link before it goes back", Step::Moved,
       [&](const TRemovalSpot& at) {
         exchange(at.movedFolder, at.movedName, at.folder, "o");
         ASSERT_EQ(::rename(tree.Path("f").c_str(), tree.Path("f-real").c_str()), 0);
         tree.symlink(tree.Path("d"), "f");
       },
       TDeleteOutcome::Changed, "f-real/o", "f-real/x"},
      {"swapped there, and the name taken before it can go back", Step::Moved,
       [&](const TRemovalSpot& at) {
         exchange(at.movedFolder, at.movedName, at.folder, "o");
         tree.createFile("f/x", "NEW");
       },
       TDeleteOutcome::ChangedLeftAside, "f/o", "trash"},
      // Gone from its name when it is to move: nothing is moved, and the
      // record written for it goes.
      {"renamed by another program after the record is written", Step::Reserved,
       [&](const TRemovalSpot& at) {
         ASSERT_EQ(::renameat(at.folder, "x", at.folder, "moved"), 0);
       },
       TDeleteOutcome::Refused, "f/moved", "f/o"},
      // Another program of this user takes it out of the trash at once: it
      // is no longer ours to report, and its record goes with it.
      {"taken out of the trash before it is looked at", Step::Moved,
       [&](const TRemovalSpot& at) {
         ASSERT_EQ(::renameat(at.movedFolder, at.movedName.c_str(), at.folder, "taken"), 0);
       },
       TDeleteOutcome::Refused, "f/taken", "f/o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string listed = tree.createFile("f/x", "LISTED", 1100000000);
    tree.createFile("f/o", "OTHER", 1100000000);
    tree.createFile("d/x", "DECOY", 1100000000);
    test::ListFile(store, 1, listed);
    std::string where;
    RemovalStepHook = [&](Step step, const TRemovalSpot& at) {
      if (step == c.step) c.act(at);
    };
    const size_t open = test::OpenDescriptorCount();
    const TDeleteOutcome outcome = RemoveRowFile(store, 1, nullptr, TRemoval::Trash, &where);
    RemovalStepHook = nullptr;
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(test::OpenDescriptorCount(), open);
    const auto at = [&](const std::string& place) {
      if (place == "trash") return trash.Files() + "x";
      if (place == "files-real") return trash.Folder() + "files-real/x";
      return tree.Path(place);
    };
    EXPECT_EQ(test::ReadAll(at(c.listedAt)), "LISTED");
    EXPECT_EQ(test::ReadAll(at(c.otherAt)), "OTHER");
    EXPECT_EQ(test::ReadAll(tree.Path("d/x")), "DECOY");
    EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("d")), std::vector<std::string>{"x"});
    if (outcome == TDeleteOutcome::ChangedLeftAside) {
      // Left in the trash with its record: it can be restored.
      EXPECT_EQ(where, trash.Files() + "x");
      EXPECT_EQ(RecordedPath(trash.Info() + "x.trashinfo"), listed);
    }
    if (std::string(c.listedAt) != "files-real") {
      EXPECT_EQ(test::HomeTrash::NamesIn(trash.Info()).size(), trash.Names().size());
    }
    trash.Empty();
    ::unlink(tree.Path("f").c_str());
    for (const char* d : {"f", "f-real", "d"}) std::filesystem::remove_all(tree.Path(d));
  }
}

// Another program puts an entry into files/ under the name just reserved
// there: the move never replaces it, each way the platform layer can go
// (without rename flags too). The file stays where it was, its record goes.
TEST_F(TrashTest, AnEntryPutUnderTheReservedNameIsNeverReplaced) {
  for (const test::TPlatformWay& way : test::kPlatformWays) {
    SCOPED_TRACE(way.name);
    const std::string listed = tree.createFile("f/x", "LISTED", 1100000000);
    test::ListFile(store, 1, listed);
    RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot&) {
      if (step == TRemovalStep::Reserved)
        std::ofstream(trash.Files() + "x", std::ios::binary) << "FOREIGN";
    };
    std::string error;
    TDeleteOutcome outcome;
    {
      test::UsePlatformWay use(way);
      outcome = TrashRowFile(store, 1, nullptr, &error);
    }
    RemovalStepHook = nullptr;
    EXPECT_EQ(outcome, TDeleteOutcome::TrashFailed);
    EXPECT_EQ(test::ReadAll(listed), "LISTED");
    EXPECT_EQ(test::ReadAll(trash.Files() + "x"), "FOREIGN");
    EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).empty());
    trash.Empty();
  }
}

// What others left in the trash is never overwritten, followed or taken
// for a free name: the entry goes under the next free name, and its record
// says where it came from.
TEST_F(TrashTest, ForeignRecordsAndEntriesOfTheSameNameStayAsTheyAre) {
  struct Case {
    const char* what;
    std::function<void()> before;  // the trash's files/ and info/ exist
    const char* name;              // the name the entry gets in the trash
  };
  const std::string victim = tree.createFile("victim", "VICTIM");
  const Case cases[] = {
      {"a record of that name by another program",
       [&] { std::ofstream(trash.Info() + "f.bin.trashinfo") << "FOREIGN"; }, "f.bin.2"},
      {"an entry of that name without a record",
       [&] { ::symlink("ORPHAN", (trash.Files() + "f.bin").c_str()); }, "f.bin.2"},
      {"a record of that name that is a link to a file elsewhere",
       [&] { ::symlink(victim.c_str(), (trash.Info() + "f.bin.trashinfo").c_str()); }, "f.bin.2"},
      {"a record that is a dangling link",
       [&] { ::symlink(tree.Path("nowhere").c_str(), (trash.Info() + "f.bin.trashinfo").c_str()); },
       "f.bin.2"},
      {"records of the first names taken",
       [&] {
         for (const char* n : {"f.bin", "f.bin.2", "f.bin.3", "f.bin.4"})
           ::symlink("x", (trash.Info() + n + ".trashinfo").c_str());
       },
       "f.bin.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(trash.Files());
    std::filesystem::create_directories(trash.Info());
    c.before();
    const auto before = [&](const std::string& folder) {
      std::vector<std::string> names = test::HomeTrash::NamesIn(folder);
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> infoBefore = before(trash.Info()),
                                   filesBefore = before(trash.Files());
    const std::string f = tree.createFile("src/f.bin", "LISTED", 1100000000);
    test::ListFile(store, 1, f);
    ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
    EXPECT_EQ(test::ReadAll(trash.Files() + c.name), "LISTED");
    EXPECT_EQ(RecordedPath(trash.Info() + c.name + ".trashinfo"), f);
    // Exactly one record and one entry more; the others as they were.
    std::vector<std::string> infoAfter = before(trash.Info()), filesAfter = before(trash.Files());
    std::erase(infoAfter, std::string(c.name) + ".trashinfo");
    std::erase(filesAfter, std::string(c.name));
    EXPECT_EQ(infoAfter, infoBefore);
    EXPECT_EQ(filesAfter, filesBefore);
    EXPECT_EQ(test::ReadAll(victim), "VICTIM");
    EXPECT_FALSE(Exists(tree.Path("nowhere")));
    struct stat st {};
    if (::lstat((trash.Info() + "f.bin.trashinfo").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ(test::ReadAll(trash.Info() + "f.bin.trashinfo"), "FOREIGN");
    }
    trash.Empty();
  }
}

// A name as long as a name may be: its entry in the trash is shortened at
// a character's start (the record's suffix must fit), the record keeps the
// whole name.
TEST_F(TrashTest, ALongNameIsShortenedInTheTrashAndKeptWholeInItsRecord) {
  std::string name;
  while (name.size() + 2 <= 251) name += "\xc3\xa4";  // ä
  name += ".bin";
  ASSERT_LE(name.size(), 255u);
  const std::string f = tree.createFile("long/" + name, "LANG", 1100000000);
  test::ListFile(store, 1, f);
  std::string error;
  ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
  const std::vector<std::string> names = trash.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_LE(names[0].size() + std::strlen(".trashinfo"), 255u);
  EXPECT_EQ(name.rfind(names[0], 0), 0u);          // a start of the name
  EXPECT_EQ(names[0].size() % 2, 0u) << names[0];  // no "ä" cut in two
  EXPECT_EQ(RecordedPath(trash.Info() + names[0] + ".trashinfo"), f);
  EXPECT_EQ(test::ReadAll(trash.Files() + names[0]), "LANG");
}

// A full file system, the home trash on it: the record cannot be written,
// so the file stays where it is and no record is left (one that names no
// file, or a file with no record).
TEST_F(TrashTest, NoRoomForTheRecordKeepsTheFileInPlace) {
  const struct {
    const char* what;
    bool trashMadeBefore;
    bool fillBlocks;  // else every inode is used
  } cases[] = {
      {"no block left for the record", true, true},
      {"no inode left for the record", true, false},
      {"no inode left to make the trash", false, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mnt = "mnt" + std::to_string(round++);
    test::OwnFileSystem fs(tree, "tmpfs", "size=256k,nr_inodes=64", mnt);
    if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
    test::DataHomeAt dataHome(tree.Path(mnt + "/data"));
    const std::string home = tree.Path(mnt + "/data/Trash/");
    std::string error;
    if (c.trashMadeBefore) {
      test::ListFile(store, 1, tree.createFile(mnt + "/first.bin", "erste", 1100000000));
      ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
    }
    const std::string g = tree.createFile(mnt + "/g.bin", "bleibt", 1100000000);
    if (c.fillBlocks) {
      test::FillUp(tree.Path(mnt + "/fill"));
    } else {
      for (int i = 0;; ++i) {
        const int fd = ::open(tree.Path(mnt + "/i" + std::to_string(i)).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) break;
        ::close(fd);
      }
    }
    test::ListFile(store, 1, g);
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
    EXPECT_EQ(error, "Zu wenig Speicherplatz");
    EXPECT_EQ(test::ReadAll(g), "bleibt");
    const size_t kept = c.trashMadeBefore ? 1 : 0;
    EXPECT_EQ(test::HomeTrash::NamesIn(home + "files").size(), kept);
    EXPECT_EQ(test::HomeTrash::NamesIn(home + "info").size(), kept);
  }
}

// The trash at the top of another file system as another user sees it
// (uid 65534, in a child process): the shared .Trash only when it is a
// sticky folder and no link, with a folder of the user's own in it; else
// .Trash-UID, which must be a folder of the user's that nobody else may
// write to. A trash folder that fails those checks is never used, whatever
// it holds or points to.
TEST_F(TrashTest, TopTrashOfAnotherUserIsUsedOnlyWhenItIsSafe) {
  test::OwnFileSystem fs(tree, "ext2");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  const std::string m = tree.Path("mnt/");
  const std::string uid = std::to_string(test::kOtherUser);
  ::chmod(tree.Root().c_str(), 0755);
  ::chmod(m.c_str(), 0777);
  const auto folder = [&](const std::string& rel, mode_t mode, bool users) {
    std::filesystem::create_directories(m + rel);
    ::chmod((m + rel).c_str(), mode);
    if (users) {
      EXPECT_EQ(::chown((m + rel).c_str(), test::kOtherUser, test::kOtherUser), 0);
    }
  };
  const auto link = [&](const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink((m + target).c_str(), (m + rel).c_str()), 0);
  };
  const std::string own = ".Trash-" + uid, shared = ".Trash/" + uid;
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* endsIn;  // the trash folder that takes the file, "" when it stays
    const char* empty;   // a folder that must stay empty, if any
  } cases[] = {
      {"no trash yet: .Trash-UID is made", [] {}, ".Trash-65534/", nullptr},
      {".Trash-UID belongs to another user", [&] { folder(own, 0777, false); }, "", ".Trash-65534"},
      {".Trash-UID is a link to a folder of the user's",
       [&] {
         folder("mine", 0700, true);
         link("mine", own);
       },
       "", "mine"},
      {".Trash-UID is the user's but anybody may write to it", [&] { folder(own, 0777, true); }, "",
       ".Trash-65534"},
      {".Trash-UID is another user's, its files/ and info/ the user's",
       [&] {
         folder(own, 0755, false);
         folder(own + "/files", 0700, true);
         folder(own + "/info", 0700, true);
       },
       "", ".Trash-65534/files"},
      {".Trash-UID holds a link for files/",
       [&] {
         folder(own, 0700, true);
         folder("elsewhere", 0700, true);
         link("elsewhere", own + "/files");
       },
       "", "elsewhere"},
      {".Trash is sticky: a folder of the user's in it", [&] { folder(".Trash", 01777, false); },
       ".Trash/65534/", nullptr},
      {".Trash is not sticky",
       [&] {
         folder(".Trash", 0777, false);
         folder(shared, 0700, true);
       },
       ".Trash-65534/", ".Trash/65534"},
      {".Trash is a link to a sticky folder",
       [&] {
         folder("sticky", 01777, false);
         link("sticky", ".Trash");
       },
       ".Trash-65534/", "sticky"},
      {".Trash is sticky, the user's folder in it another user's",
       [&] {
         folder(".Trash", 01777, false);
         folder(shared, 0777, false);
       },
       ".Trash-65534/", ".Trash/65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder("sub", 0755, true);
    const std::string f = m + "sub/f.bin";
    tree.createFile("mnt/sub/f.bin", "LISTED", 1100000000);
    ASSERT_EQ(::chown(f.c_str(), test::kOtherUser, test::kOtherUser), 0);
    c.before();
    const int code = test::RunAsOtherUser([&] {
      TRowStore rows;
      test::ListFile(rows, 1, f);
      std::string error;
      const TDeleteOutcome outcome = TrashRowFile(rows, 1, nullptr, &error);
      return static_cast<int>(outcome) * 10 + (error == InOutErrorText(kErrUnsafeTrash) ? 1 : 0);
    });
    if (code == test::kCannotDropRoot) GTEST_SKIP() << "cannot drop root here";
    if (*c.endsIn) {
      EXPECT_EQ(code, static_cast<int>(TDeleteOutcome::Deleted) * 10);
      EXPECT_FALSE(Exists(f));
      EXPECT_EQ(test::ReadAll(m + c.endsIn + "files/f.bin"), "LISTED");
      EXPECT_EQ(RecordedPath(m + c.endsIn + "info/f.bin.trashinfo"), "sub/f.bin");
      struct stat st {};
      ::lstat((m + c.endsIn).c_str(), &st);
      EXPECT_EQ(st.st_uid, test::kOtherUser);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    } else {
      EXPECT_EQ(code, static_cast<int>(TDeleteOutcome::TrashFailed) * 10 + 1);
      EXPECT_EQ(test::ReadAll(f), "LISTED");
    }
    if (c.empty) {
      EXPECT_TRUE(test::HomeTrash::NamesIn(m + c.empty).empty());
    }
    for (const char* rel : {".Trash-65534", ".Trash", "mine", "elsewhere", "sticky", "sub"}) {
      ::unlink((m + rel).c_str());
      std::filesystem::remove_all(m + rel);
    }
  }
}

// Entries and mounts a hostile tester would pick: the trash takes the
// listed name and nothing beside it, never opens what it moves, uses the
// trash of the mount the entry is seen through, and refuses where the
// system refuses.
TEST_F(TrashTest, OddEntriesAndMountsLoseNothingButTheListedName) {
  // A hard link elsewhere keeps the file where it is.
  const std::string x = tree.createFile("h/x", "SHARED", 1100000000);
  ASSERT_EQ(::link(x.c_str(), tree.Path("h/y").c_str()), 0);
  test::ListFile(store, 1, x);
  ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
  EXPECT_EQ(test::ReadAll(tree.Path("h/y")), "SHARED");
  EXPECT_EQ(test::ReadAll(trash.Files() + "x"), "SHARED");
  // A FIFO goes without being opened.
  tree.createDir("p");
  ASSERT_EQ(::mkfifo(tree.Path("p/fifo").c_str(), 0644), 0);
  test::ListFile(store, 1, tree.Path("p/fifo"));
  ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
  struct stat st {};
  EXPECT_EQ(::lstat((trash.Files() + "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A link goes itself, never what it points to.
  tree.createFile("target/keep", "ZIEL");
  tree.symlink(tree.Path("target"), "p/link");
  test::ListFile(store, 1, tree.Path("p/link"));
  ASSERT_EQ(TrashRowFile(store, 1), TDeleteOutcome::Deleted);
  EXPECT_EQ(::lstat((trash.Files() + "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadAll(tree.Path("target/keep")), "ZIEL");
  trash.Empty();

  tree.createFile("src/x", "LISTED", 1100000000);
  tree.createFile("src/o", "OTHER", 1100000000);
  std::string error;
  {
    // Read-only: no trash can be made at its top; the file stays.
    test::BindMount ro(tree, "src", "ro", true);
    if (!ro.Why().empty()) GTEST_SKIP() << ro.Why();
    test::ListFile(store, 1, tree.Path("ro/x"));
    EXPECT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::TrashFailed);
    EXPECT_EQ(error, "Dateizugriff verweigert");
  }
  EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("src")).size(), 2u);
  {
    // Through a bind mount: a rename cannot leave the mount, so the trash
    // at its top takes the entry, with the path relative to that top.
    test::BindMount b(tree, "src", "b");
    if (!b.Why().empty()) GTEST_SKIP() << b.Why();
    test::ListFile(store, 1, tree.Path("b/x"));
    ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
    const std::string top = tree.Path("b/.Trash-" + std::to_string(::geteuid()) + "/");
    EXPECT_EQ(test::ReadAll(top + "files/x"), "LISTED");
    EXPECT_EQ(RecordedPath(top + "info/x.trashinfo"), "x");
  }
  EXPECT_TRUE(trash.Names().empty());
  EXPECT_EQ(test::ReadAll(tree.Path("src/o")), "OTHER");

  // Through an overlay: the merged view's own trash; the lower layer is
  // never written.
  const std::string lower = tree.createFile("lower/f.bin", "UNTEN", 1100000000);
  for (const char* d : {"upper", "work", "merged"}) tree.createDir(d);
  const std::string options = "lowerdir=" + tree.Path("lower") + ",upperdir=" + tree.Path("upper") +
                              ",workdir=" + tree.Path("work");
  if (::mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "mounting an overlay needs root";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree.Path("merged")};
  test::ListFile(store, 1, tree.Path("merged/f.bin"));
  ASSERT_EQ(TrashRowFile(store, 1, nullptr, &error), TDeleteOutcome::Deleted) << error;
  EXPECT_FALSE(Exists(tree.Path("merged/f.bin")));
  EXPECT_EQ(test::ReadAll(lower), "UNTEN");
  const std::string top = tree.Path("merged/.Trash-" + std::to_string(::geteuid()) + "/");
  EXPECT_EQ(test::ReadAll(top + "files/f.bin"), "UNTEN");
}

}  // namespace
}  // namespace trawlix
