#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "HomeTrash.h"
#include "ListedFile.h"
#include "NameSwapper.h"
#include "OwnFileSystem.h"
#include "PermissionOverride.h"
#include "PlatformWays.h"
#include "TempTree.h"
#include "platform/UniqueFd.h"
#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/RemovalSeam.h"

namespace trawlix {
namespace {

using test::Exists;

class DeleteTest : public ::testing::Test {
 protected:
  // A duplicate view of the stored rows in the given groups, each entry
  // compared as it is now.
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
  TRowStore store;
  test::TempTree tree;
};

TEST_F(DeleteTest, DeletesTheListedFileOnly) {
  const std::string a = tree.createFile("a.txt", "aaa", 1100000000);
  const std::string b = tree.createFile("b.txt", "bbb", 1100000000);
  test::ListFile(store, 1, a);
  test::ListFile(store, 2, b);
  EXPECT_TRUE(DeleteListedFile(store, 1));
  EXPECT_FALSE(Exists(a));
  EXPECT_TRUE(Exists(b));
}

TEST_F(DeleteTest, RefusesAnEntryThatIsNoLongerTheListedFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
  } cases[] = {
      {"grown",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       }},
      {"written again, same size, other time",
       [this](const std::string& p) {
         tree.createFile(p.substr(tree.Root().size()), "abcdef", 1100000001);
       }},
      {"replaced by another file of equal size and time",
       [this](const std::string& p) {
         const std::string other = tree.createFile("other", "abcdef", 1100000000);
         ::rename(other.c_str(), p.c_str());
       }},
      {"now a folder",
       [](const std::string& p) {
         ::unlink(p.c_str());
         ::mkdir(p.c_str(), 0755);
       }},
      {"read-only", [](const std::string& p) { ::chmod(p.c_str(), 0444); }},
      {"gone", [](const std::string& p) { ::unlink(p.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tree.createFile("f.txt", "abcdef", 1100000000);
    test::ListFile(store, 1, path);
    c.change(path);
    struct stat before {};
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    EXPECT_FALSE(DeleteListedFile(store, 1));
    struct stat after {};
    EXPECT_EQ(::lstat(path.c_str(), &after) == 0, existed);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::chmod(path.c_str(), 0644);
    ::rmdir(path.c_str());
    ::unlink(path.c_str());
  }
}

// Each part of the listed identity on its own decides: a row whose listed
// device, inode, size or time differs from the entry's by one field keeps
// the file. The other fields agree, so no other check can refuse it.
TEST_F(DeleteTest, EachFieldOfTheIdentityAloneRefuses) {
  const struct {
    const char* what;
    void (*change)(TFileIdentity&);
  } cases[] = {
      {"only the size", [](TFileIdentity& id) { ++id.Size; }},
      {"only the device", [](TFileIdentity& id) { id.Device ^= 1; }},
      {"only the inode", [](TFileIdentity& id) { ++id.Inode; }},
      {"only the time of the last write", [](TFileIdentity& id) { ++id.LastWrite; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tree.createFile("f.bin", "abcdef", 1100000000);
    test::ListFile(store, 1, path);
    TFileIdentity listed;
    ASSERT_TRUE(store.Identity(1, listed));
    TEntryState now;
    ASSERT_TRUE(ReadEntryState(path, now));
    EXPECT_TRUE(IsListedFile(now, listed));
    c.change(listed);
    EXPECT_FALSE(IsListedFile(now, listed));
    const std::string folder(store.Folder(1)), name(store.Name(1));
    store.SetRow(1, folder, name, store.Time(1), listed);
    EXPECT_FALSE(DeleteListedFile(store, 1));
    EXPECT_TRUE(Exists(path));
  }
  // The size of the file itself changed, its time set back as listed.
  const std::string path = tree.createFile("g.bin", "abcdef", 1100000000);
  test::ListFile(store, 2, path);
  ASSERT_EQ(::truncate(path.c_str(), 5), 0);
  const struct timespec times[2] = {{1100000000, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_FALSE(DeleteListedFile(store, 2));
  EXPECT_TRUE(Exists(path));
}

// Names are bytes: a tab, a newline, bytes that are not UTF-8 and a name
// that differs from its neighbour only there all delete the one listed.
TEST_F(DeleteTest, NamesWithStrayBytesDeleteThemselvesAndNotTheLookAlike) {
  const struct {
    const char* what;
    std::string name, decoy;
  } cases[] = {
      {"Latin-1 byte", "caf\xE9.txt", "caf\xC3\xA9.txt"},
      {"invalid byte", "a\xFF\xFE", "a??"},
      {"tab", "a\tb", "a b"},
      {"newline", "zeile\nzwei", "zeile"},
      {"trailing newline", "ende\n", "ende"},
      {"carriage return", "x\r", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string victim = tree.createFile("s/" + c.name, "same bytes", 1100000000);
    const std::string decoy = tree.createFile("s/" + c.decoy, "same bytes", 1100000000);
    test::ListFile(store, 1, victim);
    EXPECT_TRUE(DeleteListedFile(store, 1));
    EXPECT_FALSE(Exists(victim));
    EXPECT_TRUE(Exists(decoy));
    ::unlink(decoy.c_str());
  }
}

TEST_F(DeleteTest, BlankAndUnwrittenRowsDeleteNothing) {
  const std::string a = tree.createFile("a.txt", "a");
  test::ListFile(store, 1, a);
  store.ClearRow(1);
  EXPECT_FALSE(DeleteListedFile(store, 1));
  EXPECT_FALSE(DeleteListedFile(store, 7));
  EXPECT_FALSE(DeleteListedFile(store, 0));
  EXPECT_TRUE(Exists(a));
}

// A row's folder is taken as written, never resolved: one with "." or ".."
// parts (no walk lists such a row; a program linking this library might)
// names no listed entry and deletes nothing.
TEST_F(DeleteTest, AFolderPathWithDotPartsDeletesNothing) {
  const std::string f = tree.createFile("x/f.txt", "keep", 1100000000);
  for (const char* folder : {"x/./", "x/../x/", "x/sub/../"}) {
    SCOPED_TRACE(folder);
    tree.createDir("x/sub");
    test::ListFile(store, 1, f);
    TFileIdentity id;
    ASSERT_TRUE(store.Identity(1, id));
    store.SetRow(1, tree.Path(folder), "f.txt", store.Time(1), id);
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Refused);
    EXPECT_TRUE(Exists(f));
  }
}

TEST_F(DeleteTest, SymbolicLinkGoesItsTargetStays) {
  const std::string target = tree.createFile("target.txt", "keep me");
  tree.symlink(target, "link.txt");
  tree.createDir("dir");
  tree.symlink(tree.Path("dir"), "dirlink");
  test::ListFile(store, 1, tree.Path("link.txt"));
  test::ListFile(store, 2, tree.Path("dirlink"));
  EXPECT_TRUE(DeleteListedFile(store, 1));
  EXPECT_TRUE(DeleteListedFile(store, 2));
  EXPECT_FALSE(Exists(tree.Path("link.txt")));
  EXPECT_FALSE(Exists(tree.Path("dirlink")));
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(Exists(tree.Path("dir")));
}

TEST_F(DeleteTest, FolderWithoutWritePermissionKeepsItsFile) {
  const std::string f = tree.createFile("locked/f.txt", "x");
  test::ListFile(store, 1, f);
  ::chmod(tree.Path("locked").c_str(), 0555);
  {
    test::WithoutPermissionOverride asEveryone;
    EXPECT_FALSE(DeleteListedFile(store, 1));
  }
  EXPECT_TRUE(Exists(f));
}

TEST_F(DeleteTest, FileListedTwiceGoesOnceThroughEitherRow) {
  const std::string f = tree.createFile("dup.bin", std::string(2000, 'd'), 1100000000);
  test::ListFile(store, 1, f);
  test::ListFile(store, 2, f);
  EXPECT_TRUE(DeleteListedFile(store, 2));
  EXPECT_FALSE(DeleteListedFile(store, 1));
  // A new file at the path is not the listed one.
  tree.createFile("dup.bin", std::string(2000, 'd'));
  EXPECT_FALSE(DeleteListedFile(store, 1));
  EXPECT_TRUE(Exists(f));
}

// A folder of the path swapped for a link to where the file now lies: the
// path still reaches the listed file, but only through the link.
// Each way the platform layer can go: the link is refused by openat2 and,
// without it, folder by folder.
TEST_F(DeleteTest, FolderSwappedForALinkStopsTheDeletion) {
  for (const test::TPlatformWay& way : test::kPlatformWays) {
    SCOPED_TRACE(way.name);
    test::UsePlatformWay use(way);
    const std::string f = tree.createFile("p/a/x.bin", "payload", 1100000000);
    test::ListFile(store, 1, f);
    ASSERT_EQ(::rename(tree.Path("p/a").c_str(), tree.Path("p/real").c_str()), 0);
    tree.symlink(tree.Path("p/real"), "p/a");
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::FolderReplaced);
    EXPECT_EQ(TrashRowFile(store, 1), TDeleteOutcome::FolderReplaced);
    EXPECT_TRUE(Exists(tree.Path("p/real/x.bin")));
    // A folder higher up swapped too.
    ASSERT_EQ(::rename(tree.Path("p").c_str(), tree.Path("q").c_str()), 0);
    tree.symlink(tree.Path("q"), "p");
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::FolderReplaced);
    EXPECT_TRUE(Exists(tree.Path("q/real/x.bin")));
    // A folder swapped for a file.
    ASSERT_EQ(::unlink(tree.Path("p").c_str()), 0);
    tree.createFile("p", "a file now");
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::FolderReplaced);
    // A folder that is gone is no swap: refused silently as a missing file.
    ASSERT_EQ(::unlink(tree.Path("p").c_str()), 0);
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Refused);
    EXPECT_TRUE(Exists(tree.Path("q/real/x.bin")));
    std::filesystem::remove_all(tree.Path("q"));
  }
}

// Another program keeps swapping the listed file's name with a file nobody
// listed while the row is deleted: whatever the moment, the unlisted file
// stays, under one name or the other, and nothing else is left in the
// folder.
TEST_F(DeleteTest, AFileSwappedInUnderTheNameIsNeverDeleted) {
  constexpr int kRounds = 2000;
  test::NameSwapper swapper(kRounds);
  int lost = 0, deleted = 0, strays = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Every way the platform layer can go, by turns.
    test::UsePlatformWay use(test::kPlatformWays[round % std::size(test::kPlatformWays)]);
    const std::string folder = "r" + std::to_string(round) + "/";
    const std::string listed = tree.createFile(folder + "listed.bin", "LISTED", 1100000000);
    const std::string other = tree.createFile(folder + "other.bin", "OTHER", 1100000000);
    test::ListFile(store, 1, listed);
    const TUniqueFd unlisted(::open(other.c_str(), O_PATH | O_CLOEXEC));
    swapper.Swap(listed, other);
    // The names swap on while the outcome is judged: the unlisted file is
    // followed by its descriptor, and the set of names stays as it is.
    if (DeleteRowFile(store, 1) == TDeleteOutcome::Deleted) ++deleted;
    struct stat st {};
    if (::fstat(unlisted.Get(), &st) != 0 || st.st_nlink == 0) ++lost;
    for (const std::string& name : test::HomeTrash::NamesIn(tree.Path(folder)))
      if (name != "listed.bin" && name != "other.bin") ++strays;
  }
  EXPECT_EQ(lost, 0) << "the unlisted file was deleted in " << lost << " of " << kRounds
                     << " rounds (" << deleted << " deleted, " << swapper.Swaps() << " swaps)";
  EXPECT_EQ(strays, 0);
  EXPECT_GT(deleted, 0);
}

// What another program may do exactly between two steps of a deletion
// (results/RemovalSeam.h), and what must come of it. Folder f holds the
// listed file x (LISTED) and an unlisted file o (OTHER); d/x is a decoy
// behind a link. Whatever happens, OTHER and the decoy stay, and no
// private name stays unless the outcome says where.
TEST_F(DeleteTest, WhatHappensBetweenTheStepsNeverCostsAnUnlistedFile) {
  using Step = TRemovalStep;
  struct Case {
    const char* what;
    Step step;
    std::function<void(const TRemovalSpot&)> act;
    TDeleteOutcome expected;
    const char* listedAt;  // where LISTED is after (in f/), "" when it is gone
    const char* otherAt;   // where OTHER is after (in f/), "*" for the private name
  };
  const auto exchange = [](int dirA, const std::string& a, int dirB, const std::string& b) {
    ASSERT_EQ(::renameat2(dirA, a.c_str(), dirB, b.c_str(), RENAME_EXCHANGE), 0);
  };
  const Case cases[] = {
      {"the names swapped after the checks", Step::Checked,
       [&](const TRemovalSpot& at) { exchange(at.folder, "x", at.folder, "o"); },
       TDeleteOutcome::Changed, "o", "x"},
      {"the folder swapped for a link after the checks: the held folder is acted on", Step::Checked,
       [&](const TRemovalSpot&) {
         ASSERT_EQ(::rename(tree.Path("f").c_str(), tree.Path("f-real").c_str()), 0);
         tree.symlink(tree.Path("d"), "f");
       },
       TDeleteOutcome::Deleted, "", "o"},
      {"the entry under the private name swapped for the unlisted file", Step::Moved,
       [&](const TRemovalSpot& at) { exchange(at.movedFolder, at.movedName, at.folder, "o"); },
       TDeleteOutcome::Changed, "o", "x"},
      // The link leads to where the listed file lies then: a look that
      // followed it would take the link for the listed file.
      {"the entry under the private name swapped for a link to the listed file", Step::Moved,
       [&](const TRemovalSpot& at) {
         ASSERT_EQ(::symlinkat("ln", at.folder, "ln"), 0);
         exchange(at.movedFolder, at.movedName, at.folder, "ln");
       },
       TDeleteOutcome::Changed, "ln", "o"},
      {"swapped, and the name taken before it can go back", Step::Moved,
       [&](const TRemovalSpot& at) {
         exchange(at.movedFolder, at.movedName, at.folder, "o");
         tree.createFile("f/x", "NEW");
       },
       TDeleteOutcome::ChangedLeftAside, "o", "*"},
  };
  // Each way the platform layer can go: moving back without rename flags
  // must not replace the name taken meanwhile either.
  for (const test::TPlatformWay& way : test::kPlatformWays)
    for (const Case& c : cases) {
      SCOPED_TRACE(way.name);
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
      TDeleteOutcome outcome;
      {
        test::UsePlatformWay use(way);
        outcome = RemoveRowFile(store, 1, nullptr, TRemoval::Delete, &where);
      }
      RemovalStepHook = nullptr;
      EXPECT_EQ(outcome, c.expected);
      EXPECT_EQ(test::OpenDescriptorCount(), open);
      const std::string folder = Exists(tree.Path("f-real")) ? "f-real/" : "f/";
      std::string privateName;
      for (const std::string& name : test::HomeTrash::NamesIn(tree.Path(folder)))
        if (name.rfind(".trawlix-del-", 0) == 0) privateName = name;
      if (*c.listedAt) {
        EXPECT_EQ(test::ReadAll(tree.Path(folder + c.listedAt)), "LISTED");
      }
      if (std::string(c.otherAt) == "*") {
        ASSERT_FALSE(privateName.empty());
        EXPECT_EQ(test::ReadAll(tree.Path(folder + privateName)), "OTHER");
        EXPECT_EQ(where, tree.Path(folder + privateName));
      } else {
        EXPECT_EQ(test::ReadAll(tree.Path(folder + c.otherAt)), "OTHER");
        EXPECT_EQ(privateName, "");
      }
      EXPECT_EQ(test::ReadAll(tree.Path("d/x")), "DECOY");
      ::unlink(tree.Path("f").c_str());
      for (const char* d : {"f", "f-real", "d"}) std::filesystem::remove_all(tree.Path(d));
    }
}

// Entries and mounts a hostile tester would pick: the deletion removes the
// listed name and nothing beside it, never opens what it removes, and
// refuses where the system does.
TEST_F(DeleteTest, OddEntriesAndMountsLoseNothingButTheListedName) {
  // A hard link elsewhere keeps the file.
  const std::string x = tree.createFile("h/x", "SHARED", 1100000000);
  ASSERT_EQ(::link(x.c_str(), tree.Path("h/y").c_str()), 0);
  test::ListFile(store, 1, x);
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Deleted);
  EXPECT_FALSE(Exists(x));
  EXPECT_EQ(test::ReadAll(tree.Path("h/y")), "SHARED");
  // A FIFO goes without being opened (an open would wait for a writer).
  tree.createDir("p");
  ASSERT_EQ(::mkfifo(tree.Path("p/fifo").c_str(), 0644), 0);
  test::ListFile(store, 1, tree.Path("p/fifo"));
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Deleted);
  EXPECT_FALSE(Exists(tree.Path("p/fifo")));

  tree.createFile("src/x", "LISTED", 1100000000);
  tree.createFile("src/o", "OTHER", 1100000000);
  {
    // Read-only: refused, and nothing is left behind.
    test::BindMount ro(tree, "src", "ro", true);
    if (!ro.Why().empty()) GTEST_SKIP() << ro.Why();
    test::ListFile(store, 1, tree.Path("ro/x"));
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Refused);
  }
  EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("src")).size(), 2u);
  {
    // Through a bind mount: the one entry goes, seen from either side.
    test::BindMount b(tree, "src", "b");
    if (!b.Why().empty()) GTEST_SKIP() << b.Why();
    test::ListFile(store, 1, tree.Path("b/x"));
    EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Deleted);
  }
  EXPECT_FALSE(Exists(tree.Path("src/x")));
  EXPECT_EQ(test::HomeTrash::NamesIn(tree.Path("src")), std::vector<std::string>{"o"});
}

// Deleting is how a full disk gets room again. Where the folder can take
// no further name (its blocks full, no block free), the private name cannot
// be made: the file goes all the same, under its own name.
TEST_F(DeleteTest, AFolderWithoutRoomForAnotherNameStillDeletes) {
  test::OwnFileSystem fs(tree, "ext2");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  const std::string x = tree.createFile("mnt/d/x", "LISTED", 1100000000);
  const std::string anchor = tree.createFile("mnt/anchor");
  const std::string other = tree.createFile("mnt/other", "OTHER", 1100000000);
  ASSERT_EQ(::link(x.c_str(), tree.Path("mnt/keep").c_str()), 0);
  test::ListFile(store, 1, x);
  test::FillUp(tree.Path("mnt/fill"));
  // Every gap of the folder's blocks taken by links (no inode needed), the
  // names ever shorter.
  int links = 0;
  for (const size_t length : {200, 60, 20, 4}) {
    for (int n = 0;; ++n) {
      std::string name = std::to_string(n);
      name = std::string(length - std::min(length, name.size()), 'n') + name;
      if (::link(anchor.c_str(), tree.Path("mnt/d/" + name).c_str()) != 0) break;
      ++links;
    }
  }
  ASSERT_EQ(::link(anchor.c_str(), tree.Path("mnt/d/.trawlix-del-0-0-00000000").c_str()), -1);
  EXPECT_EQ(errno, ENOSPC);
  // The last look still counts: another file put under the name after the
  // checks stays.
  RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot&) {
    if (step == TRemovalStep::Checked) {
      ASSERT_EQ(::rename(other.c_str(), x.c_str()), 0);
    }
  };
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Changed) << links << " links";
  RemovalStepHook = nullptr;
  EXPECT_EQ(test::ReadAll(x), "OTHER");
  // The listed file, put back, stays while the other copy of its group goes
  // after the checks, and goes once it is not the last.
  ASSERT_EQ(::rename(tree.Path("mnt/keep").c_str(), x.c_str()), 0);
  const std::string copy = tree.createFile("copy", "LISTED", 1100000000);
  test::ListFile(store, 2, copy);
  const TDuplicateScanResult view = View({1, 1});
  RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot&) {
    if (step == TRemovalStep::Checked) ::unlink(copy.c_str());
  };
  EXPECT_EQ(DeleteRowFile(store, 1, &view), TDeleteOutcome::LastCopy) << links << " links";
  RemovalStepHook = nullptr;
  EXPECT_EQ(test::ReadAll(x), "LISTED");
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Deleted) << links << " links";
  EXPECT_FALSE(Exists(x));
}

// A changed file is refused before anything moves: not even renamed aside
// and back (its change time stays; a clock tick later, a move would show).
TEST_F(DeleteTest, ChangedFileIsReportedNotDeleted) {
  const std::string f = tree.createFile("f.txt", "abc", 1100000000);
  test::ListFile(store, 1, f);
  tree.createFile("f.txt", "abc", 1100000099);
  struct stat before {};
  ::lstat(f.c_str(), &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DeleteRowFile(store, 1), TDeleteOutcome::Changed);
  EXPECT_TRUE(Exists(f));
  struct stat after {};
  ::lstat(f.c_str(), &after);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// The duplicate view never deletes the last verified copy of a group: rows
// 1 and 2 are one group, row 3 another.
TEST_F(DeleteTest, DuplicateViewKeepsTheLastVerifiedCopy) {
  struct Case {
    const char* what;
    // What happens to row 2's file before row 1 is deleted.
    std::function<void(const std::string& partner)> partner;
    TDeleteOutcome expected;
    bool listedAfter = false;  // row 2 lists the partner as it is after the change
    // The view holds the change time of what lies at row 2's path after the
    // change: where times are coarse, a file put there may show the time
    // the scan saw.
    bool changeTimeAfter = false;
  } cases[] = {
      {"partner intact", [](const std::string&) {}, TDeleteOutcome::Deleted},
      {"partner removed by another program", [](const std::string& p) { ::unlink(p.c_str()); },
       TDeleteOutcome::LastCopy},
      {"partner changed",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       },
       TDeleteOutcome::LastCopy},
      // A tag editor that keeps the file's date: same size, same time of
      // last write, other bytes. Only the change time tells.
      {"partner rewritten in place with its time put back",
       [](const std::string& p) {
         struct stat st;
         ::stat(p.c_str(), &st);
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         std::fputs("TAGGED", f);
         std::fclose(f);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       TDeleteOutcome::LastCopy},
      {"partner is a hard link of the file itself",
       [this](const std::string& p) {
         ::unlink(p.c_str());
         ::link(tree.Path("a/x").c_str(), p.c_str());
       },
       TDeleteOutcome::LastCopy, true},
      // Another file of the same bytes and times renamed over the partner:
      // only its identity tells it is not the copy compared.
      {"partner replaced by another file with the same times",
       [this](const std::string& p) {
         const std::string other = tree.createFile("c/other", std::string(1500, 'q'), 1100000000);
         ::rename(other.c_str(), p.c_str());
       },
       TDeleteOutcome::LastCopy, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = tree.createFile("a/x", std::string(1500, 'q'), 1100000000);
    const std::string b = tree.createFile("c/y", std::string(1500, 'q'), 1100000000);
    const std::string other = tree.createFile("d/z", std::string(1500, 'q'), 1100000000);
    test::ListFile(store, 1, a);
    test::ListFile(store, 2, b);
    test::ListFile(store, 3, other);
    TDuplicateScanResult view = View({0, 0, 1});
    c.partner(b);
    if (c.listedAfter) {
      test::ListFile(store, 2, b);
      view = View({0, 0, 1});
    }
    if (c.changeTimeAfter) view.ChangeTimes[1] = View({0, 0, 1}).ChangeTimes[1];
    EXPECT_EQ(DeleteRowFile(store, 1, &view), c.expected);
    EXPECT_EQ(Exists(a), c.expected != TDeleteOutcome::Deleted);
    // The other group's copy never counts for this one.
    EXPECT_TRUE(Exists(other));
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    ::unlink(other.c_str());
  }
}

TEST_F(DeleteTest, DuplicateViewDeletesCopiesOneByOneUntilOneIsLeft) {
  std::vector<std::string> copies;
  for (const char* name : {"p/1", "q/2", "r/3"})
    copies.push_back(tree.createFile(name, std::string(1200, 'k'), 1100000000));
  for (int r = 1; r <= 3; ++r) test::ListFile(store, r, copies[r - 1]);
  const TDuplicateScanResult view = View({7, 7, 7});
  EXPECT_EQ(DeleteRowFile(store, 3, &view), TDeleteOutcome::Deleted);
  store.ClearRow(3);
  EXPECT_EQ(DeleteRowFile(store, 1, &view), TDeleteOutcome::Deleted);
  store.ClearRow(1);
  EXPECT_EQ(DeleteRowFile(store, 2, &view), TDeleteOutcome::LastCopy);
  EXPECT_TRUE(Exists(copies[1]));
}

// A file and its view through an overlay mount: another device, the same
// inode number. Deleting the lower file takes the merged one with it.
TEST_F(DeleteTest, AFileSeenThroughAnOverlayIsNoCopyOfItself) {
  const std::string lower = tree.createFile("lower/f.bin", std::string(3000, 'o'), 1100000000);
  for (const char* d : {"upper", "work", "merged"}) tree.createDir(d);
  const std::string options = "lowerdir=" + tree.Path("lower") + ",upperdir=" + tree.Path("upper") +
                              ",workdir=" + tree.Path("work");
  if (::mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "mounting an overlay needs root";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree.Path("merged")};
  test::ListFile(store, 1, lower);
  test::ListFile(store, 2, tree.Path("merged/f.bin"));
  const TDuplicateScanResult view = View({0, 0});
  EXPECT_EQ(DeleteRowFile(store, 1, &view), TDeleteOutcome::LastCopy);
  EXPECT_EQ(DeleteRowFile(store, 2, &view), TDeleteOutcome::LastCopy);
  EXPECT_TRUE(Exists(lower));
}

// A copy that lies in a trash is on its way out: it never counts as the
// copy that is kept, and keeping the first of a group passes it over.
TEST_F(DeleteTest, ACopyInATrashIsNeverTheKeptCopy) {
  for (const char* trashed : {"home/.local/share/Trash/files/old.bin",
                              "usb/.Trash-1000/files/old.bin", "usb/.Trash/1000/files/old.bin"}) {
    SCOPED_TRACE(trashed);
    TRowStore rows;
    const std::string content(1500, 't');
    test::ListFile(rows, 1, tree.createFile(trashed, content, 1100000000));
    test::ListFile(rows, 2, tree.createFile("a.bin", content, 1100000000));
    test::ListFile(rows, 3, tree.createFile("b.bin", content, 1100000000));
    store = std::move(rows);
    const TDuplicateScanResult view = View({0, 0, 0});
    const TKeepFirstPlan plan = PlanKeepFirst(store, view.Groups);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].row, 3);  // a.bin stays, b.bin goes
    EXPECT_EQ(DeleteRowFile(store, 3, &view), TDeleteOutcome::Deleted);
    EXPECT_EQ(DeleteRowFile(store, 2, &view), TDeleteOutcome::LastCopy);
    EXPECT_TRUE(Exists(tree.Path("a.bin")));
  }
}

}  // namespace
}  // namespace trawlix
