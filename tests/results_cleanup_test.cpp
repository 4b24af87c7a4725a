// Cleaning up the duplicate view: which copy of a group stays, by rules and
// reference folders, and what becomes of the others on the disk.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "HomeTrash.h"
#include "ListedFile.h"
#include "NameSwapper.h"
#include "OwnFileSystem.h"
#include "TempTree.h"
#include "platform/FileTime.h"
#include "platform/UniqueFd.h"
#include "results/Cleanup.h"
#include "results/RemovalSeam.h"

namespace trawlix {
namespace {

using test::Exists;

// --- Choosing the kept copy ---

struct TGivenRow {
  const char* path;
  uint64_t inode;
  int64_t written;  // seconds, any origin
};

// The rows of one group, each its own file unless inodes agree.
TRowStore Rows(const std::vector<TGivenRow>& rows) {
  TRowStore store;
  int r = 0;
  for (const TGivenRow& row : rows) {
    const std::string path = row.path;
    const size_t slash = path.rfind('/');
    store.SetRow(++r, path.substr(0, slash + 1), path.substr(slash + 1), 0,
                 TFileIdentity{1, row.inode, 5000, UnixToFileTime(row.written, 0)});
  }
  store.SetFileCount(r);
  return store;
}

std::string KeptPath(const TRowStore& store, const TCleanupChoices& choices) {
  const TCleanupPlan plan =
      PlanCleanup(store, std::vector<uint32_t>(store.FileCount(), 4), choices);
  if (plan.Groups.size() != 1 || plan.Groups[0].KeptRow == 0) return "(none)";
  return store.FullPath(plan.Groups[0].KeptRow);
}

TEST(CleanupPlan, RulesAloneInCombinationAndTied) {
  using R = TKeepRule;
  const std::vector<TGivenRow> files = {
      {"/data/b/c/x (1).bin", 1, 3000},  // deepest, with a copy's addition
      {"/data/b/kurz.bin", 2, 1000},     // oldest
      {"/data/äää.bin", 3, 5000},        // newest, shortest in characters (not in bytes)
      {"/data/b/x.bin", 4, 1000},        // oldest too
  };
  const struct {
    const char* what;
    std::vector<TKeepRule> rules;
    const char* kept;
  } cases[] = {
      {"first row", {R::ErsteZeile}, "/data/b/c/x (1).bin"},
      {"no rule at all", {}, "/data/b/c/x (1).bin"},
      {"oldest: the tie goes to the first row", {R::Aelteste}, "/data/b/kurz.bin"},
      {"newest", {R::Neueste}, "/data/äää.bin"},
      {"shortest path counts characters", {R::KuerzesterPfad}, "/data/äää.bin"},
      {"longest path", {R::LaengsterPfad}, "/data/b/c/x (1).bin"},
      {"fewest folders", {R::GeringsteTiefe}, "/data/äää.bin"},
      {"without a copy's addition", {R::OhneKopieZusatz}, "/data/b/kurz.bin"},
      {"oldest, then the longest path", {R::Aelteste, R::LaengsterPfad}, "/data/b/kurz.bin"},
      {"oldest, then without addition, then the shortest",
       {R::Aelteste, R::OhneKopieZusatz, R::KuerzesterPfad},
       "/data/b/x.bin"},
      {"a rule after the first row decides nothing",
       {R::ErsteZeile, R::Neueste},
       "/data/b/c/x (1).bin"},
      {"reference folder rule without folders ties everywhere",
       {R::Referenzordner},
       "/data/b/c/x (1).bin"},
  };
  const TRowStore store = Rows(files);
  for (const auto& c : cases) {
    TCleanupChoices choices;
    choices.Rules = c.rules;
    EXPECT_EQ(KeptPath(store, choices), c.kept) << c.what;
  }
}

TEST(CleanupPlan, CopyAdditionsInNames) {
  for (const char* name :
       {"a (1).txt", "a (12)", "a - Kopie.txt", "a - Kopie (2).txt", "Kopie von a.txt",
        "a_copy.jpg", "Copy of a", "A - COPY.TXT", "bild(3).png"})
    EXPECT_TRUE(HasCopyAddition(name)) << name;
  for (const char* name :
       {"a.txt", "Bericht (final).txt", "copyright.txt", "(1).txt", "kopieren.sh", "a (1x).txt"})
    EXPECT_FALSE(HasCopyAddition(name)) << name;
}

TEST(CleanupPlan, ReferenceFoldersAreNormalisedAndMatchWholeFolders) {
  EXPECT_EQ(NormalReferenceFolder("/a/b"), "/a/b/");
  EXPECT_EQ(NormalReferenceFolder("/a//b/./c/../"), "/a/b/");
  EXPECT_EQ(NormalReferenceFolder("/"), "/");
  EXPECT_EQ(NormalReferenceFolder("a/b"), "");
  EXPECT_EQ(NormalReferenceFolder(""), "");
  const std::vector<std::string> folders = {"/x/ref/"};
  EXPECT_TRUE(InReferenceFolder("/x/ref/f", folders));
  EXPECT_TRUE(InReferenceFolder("/x/ref/deep/f", folders));
  EXPECT_FALSE(InReferenceFolder("/x/reference/f", folders));
  EXPECT_FALSE(InReferenceFolder("/x/ref", folders));
}

class CleanupTree : public ::testing::Test {
 public:
  // Lists the files of the tree as one group, in the order given.
  void List(const std::vector<std::string>& rels) {
    store = TRowStore();
    for (size_t i = 0; i < rels.size(); ++i)
      test::ListFile(store, static_cast<int>(i + 1), tree.Path(rels[i]));
    view = TDuplicateScanResult();
    view.Groups.assign(rels.size(), 0);
    for (const std::string& rel : rels) {
      struct stat st {};
      ::lstat(tree.Path(rel).c_str(), &st);
      view.ChangeTimes.push_back(static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
                                 static_cast<uint64_t>(st.st_ctim.tv_nsec));
    }
  }
  std::vector<TCleanupFate> Fates(const TCleanupPlan& plan) const {
    std::vector<TCleanupFate> fates;
    for (const TCleanupGroup& g : plan.Groups)
      for (const TCleanupEntry& e : g.Entries) fates.push_back(e.Fate);
    return fates;
  }
  std::string Copy(const std::string& rel, char fill = 'k', size_t size = 3000) {
    return tree.createFile(rel, std::string(size, fill), 1100000000);
  }
  ino_t Inode(const std::string& rel) const {
    struct stat st {};
    ::lstat(tree.Path(rel).c_str(), &st);
    return st.st_ino;
  }
  TCleanupResult Run(TCleanupAction action, const std::vector<std::string>& references = {},
                     std::vector<TKeepRule> rules = {TKeepRule::ErsteZeile}) {
    TCleanupChoices choices;
    choices.Action = action;
    choices.Rules = std::move(rules);
    for (const std::string& r : references) choices.ReferenceFolders.push_back(tree.Path(r));
    return CarryOutCleanup(store, view, PlanCleanup(store, view.Groups, choices), {});
  }

  test::TempTree tree;
  TRowStore store;
  TDuplicateScanResult view;
};

TEST_F(CleanupTree, ReferenceFolders) {
  using F = TCleanupFate;
  for (const char* f : {"ref/sub/a.bin", "ref/b.bin", "c.bin", "reference/d.bin"}) Copy(f);
  const struct {
    const char* what;
    std::vector<std::string> folders;
    std::vector<TKeepRule> rules;
    std::vector<TCleanupFate> fates;  // in row order: c, reference/d, ref/sub/a, ref/b
    size_t missing;
  } cases[] = {
      {"none", {}, {TKeepRule::ErsteZeile}, {F::Kept, F::Act, F::Act, F::Act}, 0},
      {"one, not matching a longer name beside it",
       {"ref"},
       {TKeepRule::ErsteZeile},
       {F::Kept, F::Act, F::Reference, F::Reference},
       0},
      {"the rule keeps a reference copy",
       {"ref"},
       {TKeepRule::Referenzordner},
       {F::Act, F::Act, F::Kept, F::Reference},
       0},
      {"overlapping",
       {"ref", "ref/sub/"},
       {TKeepRule::Referenzordner},
       {F::Act, F::Act, F::Kept, F::Reference},
       0},
      {"missing and relative ones protect nothing",
       {"gone", "ref/../nothing"},
       {TKeepRule::Referenzordner},
       {F::Kept, F::Act, F::Act, F::Act},
       2},
      {"holding every copy",
       {""},
       {TKeepRule::Referenzordner},
       {F::Kept, F::Reference, F::Reference, F::Reference},
       0},
  };
  List({"c.bin", "reference/d.bin", "ref/sub/a.bin", "ref/b.bin"});
  for (const auto& c : cases) {
    TCleanupChoices choices;
    choices.Rules = c.rules;
    for (const std::string& f : c.folders) choices.ReferenceFolders.push_back(tree.Path(f));
    const TCleanupPlan plan = PlanCleanup(store, view.Groups, choices);
    EXPECT_EQ(Fates(plan), c.fates) << c.what;
    EXPECT_EQ(plan.MissingReferenceFolders.size(), c.missing) << c.what;
    uint64_t acts = 0;
    for (TCleanupFate f : c.fates) acts += f == F::Act;
    EXPECT_EQ(plan.Files, acts) << c.what;
    EXPECT_EQ(plan.Bytes, acts * 3000) << c.what;
  }
  // Nothing in a reference folder goes, whatever the action.
  EXPECT_EQ(Run(TCleanupAction::Loeschen, {"ref"}).Done, 1u);
  for (const char* f : {"ref/sub/a.bin", "ref/b.bin", "c.bin"}) EXPECT_TRUE(Exists(tree.Path(f)));
  EXPECT_FALSE(Exists(tree.Path("reference/d.bin")));
}

// A reference folder named through a link, or a file listed through one:
// the folder the user means is the one on the disk, so a file in it counts
// as inside whichever of the two paths names it.
TEST_F(CleanupTree, AReferenceFolderReachedThroughALinkStillProtects) {
  using F = TCleanupFate;
  Copy("data/keep/a.bin");
  Copy("data/other/b.bin");
  tree.symlink(tree.Path("data/keep"), "ref");
  tree.symlink(tree.Path("data"), "via");
  const struct {
    const char* what;
    std::vector<std::string> listed;  // rows: the other copy, then the one in keep/
    std::string reference;
  } cases[] = {
      {"the folder given as a link", {"data/other/b.bin", "data/keep/a.bin"}, "ref"},
      {"the folder given as a link, with a slash", {"data/other/b.bin", "data/keep/a.bin"}, "ref/"},
      {"the file listed through a link", {"data/other/b.bin", "via/keep/a.bin"}, "data/keep"},
      {"both through links", {"via/other/b.bin", "via/keep/a.bin"}, "ref/."},
  };
  for (const auto& c : cases) {
    List(c.listed);
    TCleanupChoices choices;
    choices.Rules = {TKeepRule::Referenzordner};
    choices.ReferenceFolders = {tree.Path(c.reference)};
    const TCleanupPlan plan = PlanCleanup(store, view.Groups, choices);
    EXPECT_EQ(Fates(plan), (std::vector<TCleanupFate>{F::Act, F::Kept})) << c.what;
    EXPECT_TRUE(plan.MissingReferenceFolders.empty()) << c.what;
  }
  // Nothing in it goes when it is not the kept copy either, and a bind
  // mount of it protects it as well.
  test::BindMount bind(tree, "data/keep", "bound");
  for (const char* reference : {"ref", "bound"}) {
    if (std::string(reference) == "bound" && !bind.Why().empty()) {
      std::cout << "skipped: " << bind.Why() << "\n";
      continue;
    }
    List({"data/other/b.bin", "data/keep/a.bin"});
    EXPECT_EQ(Run(TCleanupAction::Loeschen, {reference}).Done, 0u) << reference;
    EXPECT_TRUE(Exists(tree.Path("data/keep/a.bin"))) << reference;
    EXPECT_TRUE(Exists(tree.Path("data/other/b.bin"))) << reference;
  }
}

// Marked rows only: the kept copy comes from the unmarked ones, and a group
// marked whole keeps everything.
TEST(CleanupPlan, MarkedRowsOnly) {
  using F = TCleanupFate;
  const TRowStore store = Rows({{"/d/a", 1, 10}, {"/d/b", 2, 20}, {"/d/c", 3, 30}});
  const std::vector<uint32_t> groups(3, 1);
  const struct {
    std::vector<bool> marked;
    std::vector<TCleanupFate> fates;
  } cases[] = {
      {{true, false, false}, {F::Act, F::Kept, F::Unmarked}},
      {{false, false, true}, {F::Kept, F::Unmarked, F::Act}},
      {{true, true, false}, {F::Act, F::Act, F::Kept}},
      {{true, true, true}, {F::AllMarked, F::AllMarked, F::AllMarked}},
      {{}, {F::Kept, F::Unmarked, F::Unmarked}},
  };
  for (const auto& c : cases) {
    const TCleanupPlan plan = PlanCleanup(store, groups, {}, &c.marked);
    std::vector<TCleanupFate> fates;
    for (const TCleanupEntry& e : plan.Groups.at(0).Entries) fates.push_back(e.Fate);
    EXPECT_EQ(fates, c.fates) << c.marked.size();
  }
}

// A copy and a hard link of it are one copy: keeping one keeps both names,
// and only the other file goes, its bytes counted once.
TEST_F(CleanupTree, AHardLinkOfTheKeptFileIsNoSecondCopy) {
  Copy("a.bin");
  ASSERT_EQ(::link(tree.Path("a.bin").c_str(), tree.Path("b.bin").c_str()), 0);
  Copy("c.bin");
  for (const std::vector<std::string>& order : {std::vector<std::string>{"a.bin", "b.bin", "c.bin"},
                                                {"a.bin", "c.bin", "b.bin"},
                                                {"c.bin", "a.bin", "b.bin"}}) {
    List(order);
    const TCleanupPlan plan = PlanCleanup(store, view.Groups, {});
    EXPECT_EQ(plan.Files, order[0] == "c.bin" ? 2u : 1u) << order[1];
    EXPECT_EQ(plan.Bytes, 3000u);
    const TKeepFirstPlan first = PlanKeepFirst(store, view.Groups);
    EXPECT_EQ(first.items.size(), plan.Files);
    EXPECT_EQ(first.bytes, 3000u);
  }
  List({"a.bin", "c.bin", "b.bin"});
  const TCleanupResult done = Run(TCleanupAction::Loeschen);
  EXPECT_EQ(done.Done, 1u);
  EXPECT_EQ(done.DoneBytes, 3000u);
  EXPECT_TRUE(Exists(tree.Path("a.bin")));
  EXPECT_TRUE(Exists(tree.Path("b.bin")));
  EXPECT_FALSE(Exists(tree.Path("c.bin")));
  // Both names of the other file go, and its bytes count once.
  Copy("c.bin");
  ASSERT_EQ(::link(tree.Path("c.bin").c_str(), tree.Path("d.bin").c_str()), 0);
  List({"a.bin", "c.bin", "d.bin"});
  const TCleanupResult both = Run(TCleanupAction::Loeschen);
  EXPECT_EQ(both.Done, 2u);
  EXPECT_EQ(both.DoneBytes, 3000u);
  EXPECT_FALSE(Exists(tree.Path("d.bin")));
}

// No entry under a name of this program's own is left in the folder.
bool NoLinkNamesLeft(const std::string& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(".trawlix-", 0) == 0) return false;
  return true;
}

TEST_F(CleanupTree, HardLinksReplaceEveryCopyAndKeepEveryName) {
  Copy("k/a.bin");
  Copy("x/b.bin");
  Copy("y/c.bin");
  ASSERT_EQ(::link(tree.Path("y/c.bin").c_str(), tree.Path("y/d.bin").c_str()), 0);
  List({"k/a.bin", "x/b.bin", "y/c.bin", "y/d.bin"});
  const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
  EXPECT_EQ(done.Done, 3u);
  EXPECT_EQ(done.DoneBytes, 6000u);
  for (const char* f : {"x/b.bin", "y/c.bin", "y/d.bin"}) {
    EXPECT_EQ(Inode(f), Inode("k/a.bin")) << f;
    EXPECT_EQ(test::ReadAll(tree.Path(f)), std::string(3000, 'k'));
  }
  for (const char* d : {"k", "x", "y"}) EXPECT_TRUE(NoLinkNamesLeft(tree.Path(d))) << d;
  // The rows list the kept file now: deleting one of them is refused as
  // the last copy.
  TFileIdentity id;
  ASSERT_TRUE(store.Identity(2, id));
  EXPECT_EQ(id.Inode, Inode("k/a.bin"));
  EXPECT_EQ(DeleteRowFile(store, 2, &view), TDeleteOutcome::LastCopy);
}

// Another program keeps swapping the copy's name (or the kept file's) with
// a file nobody listed while the copy is replaced by a link: whatever the
// moment, the unlisted file keeps a name with its bytes, the other name
// holds the copy's bytes, the kept file stays, and no private name is left.
// A second group in the same folders runs beside it and ends as told.
TEST_F(CleanupTree, NamesSwappedWhileLinkingNeverCostAFileOrItsBytes) {
  constexpr int kRounds = 1000;
  test::NameSwapper swapper(2 * kRounds);
  for (const bool swapKept : {false, true}) {
    SCOPED_TRACE(swapKept ? "the kept file's name swapped" : "the copy's name swapped");
    int lost = 0, wrong = 0, strays = 0, done = 0, mistold = 0, quietNotLinked = 0;
    for (int round = 0; round < kRounds; ++round) {
      const std::string d = (swapKept ? "k" : "c") + std::to_string(round) + "/";
      Copy(d + "k/a.bin");
      Copy(d + "x/b.bin");
      Copy(d + "k/c.bin", 'm');
      Copy(d + "x/d.bin", 'm');
      const std::string other =
          tree.createFile(d + (swapKept ? "k/o" : "x/o"), std::string(3000, 'z'), 1100000000);
      List({d + "k/a.bin", d + "x/b.bin", d + "k/c.bin", d + "x/d.bin"});
      view.Groups = {0, 0, 1, 1};
      const ino_t beside = Inode(d + "x/d.bin");
      const TUniqueFd unlisted(::open(other.c_str(), O_PATH | O_CLOEXEC));
      // Every tenth round nobody swaps: the copy must be linked there, so
      // the rounds with swaps cannot pass by never linking at all.
      const bool quiet = round % 10 == 9;
      if (!quiet) swapper.Swap(tree.Path(d + (swapKept ? "k/a.bin" : "x/b.bin")), other);
      const TCleanupResult result = Run(TCleanupAction::HarteVerknuepfung);
      if (!quiet) swapper.Pause();
      ASSERT_EQ(result.Outcomes.size(), 2u);
      const bool linked = result.Outcomes[0].Outcome == TCleanupOutcome::Done;
      done += linked;
      quietNotLinked += quiet && !linked;
      struct stat st {};
      if (::fstat(unlisted.Get(), &st) != 0 || st.st_nlink == 0) ++lost;
      // The three names hold the unlisted bytes once and the copy's twice.
      std::string held;
      for (const char* f : {"k/a.bin", "x/b.bin", swapKept ? "k/o" : "x/o"})
        held += test::ReadAll(tree.Path(d + f)).substr(0, 1);
      std::sort(held.begin(), held.end());
      if (held != "kkz") {
        ++wrong;
        std::cout << "round " << round << ": the names hold " << held << "\n";
      }
      // The group beside: linked exactly when told so, its bytes kept.
      const bool besideLinked = Inode(d + "x/d.bin") == Inode(d + "k/c.bin");
      if (besideLinked != (result.Outcomes[1].Outcome == TCleanupOutcome::Done) ||
          (!besideLinked && Inode(d + "x/d.bin") != beside) ||
          test::ReadAll(tree.Path(d + "x/d.bin")) != std::string(3000, 'm'))
        ++mistold;
      for (const char* f : {"k", "x"}) strays += !NoLinkNamesLeft(tree.Path(d + f));
    }
    EXPECT_EQ(lost, 0) << "the unlisted file lost its last name";
    EXPECT_EQ(wrong, 0) << "a name ended up with other bytes";
    EXPECT_EQ(mistold, 0) << "the group beside was told otherwise than it ended";
    EXPECT_EQ(strays, 0);
    EXPECT_EQ(quietNotLinked, 0) << "a copy nobody touched was not linked";
    std::cout << done << " of " << kRounds << " rounds linked, " << swapper.Swaps()
              << " swaps so far\n";
  }
}

// Another program removes the kept file at some moment while a copy is
// replaced by a link: the copy keeps its name and its bytes, no private
// name is left, and the summary tells the kept file gone, never the copy.
TEST_F(CleanupTree, TheKeptFileRemovedWhileLinkingIsToldAsSuch) {
  constexpr int kRounds = 400;
  std::atomic<int> round{-1};
  std::atomic<bool> removed{false}, quit{false};
  std::thread remover([&] {
    for (int seen = -1; !quit;) {
      const int now = round.load();
      if (now == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = now;
      // Somewhere in the first 120 microseconds of the run.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(now % 120);
      while (std::chrono::steady_clock::now() < until) {
      }
      ::unlink(tree.Path("r" + std::to_string(now) + "/k/a.bin").c_str());
      removed = true;
    }
  });
  std::map<TCleanupOutcome, int> told;
  for (int r = 0; r < kRounds; ++r) {
    const std::string d = "r" + std::to_string(r) + "/";
    Copy(d + "k/a.bin");
    Copy(d + "x/b.bin");
    List({d + "k/a.bin", d + "x/b.bin"});
    removed = false;
    round = r;
    const TCleanupResult result = Run(TCleanupAction::HarteVerknuepfung);
    while (!removed) std::this_thread::yield();
    EXPECT_EQ(result.Outcomes.size(), 1u);
    for (const TCleanupDone& done : result.Outcomes) ++told[done.Outcome];
    EXPECT_EQ(test::ReadAll(tree.Path(d + "x/b.bin")), std::string(3000, 'k'));
    EXPECT_TRUE(NoLinkNamesLeft(tree.Path(d + "x")));
  }
  quit = true;
  remover.join();
  for (const auto& [outcome, count] : told)
    EXPECT_TRUE(outcome == TCleanupOutcome::Done || outcome == TCleanupOutcome::KeptChanged)
        << count << " times told " << static_cast<int>(outcome);
}

// Every way a link can fail leaves the copy under its name, as it was, and
// no name of this program's own behind.
TEST_F(CleanupTree, AHardLinkThatCannotBeMadeLeavesTheCopy) {
  const struct Case {
    const char* what;
    std::function<std::string(CleanupTree&)> spoil;  // a reason to skip, or empty
    TCleanupOutcome outcome;
    int error = 0;
    char copyHolds = 'k';
  } cases[] = {
      {"the copy changed after the preview",
       [](CleanupTree& t) {
         t.Copy("x/b.bin", 'k', 3001);
         return std::string();
       },
       TCleanupOutcome::Changed, 0, 'k'},
      {"the copy made read-only",
       [](CleanupTree& t) {
         ::chmod(t.tree.Path("x/b.bin").c_str(), 0444);
         return std::string();
       },
       TCleanupOutcome::ReadOnly},
      {"the kept file changed",
       [](CleanupTree& t) {
         t.Copy("k/a.bin", 'q');
         return std::string();
       },
       TCleanupOutcome::KeptChanged},
      {"the copy swapped for another file in the last moment",
       [](CleanupTree& t) {
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step != TRemovalStep::Linked) return;
           t.Copy("x/other", 'z');
           ::rename(t.tree.Path("x/other").c_str(), t.tree.Path("x/b.bin").c_str());
         };
         return std::string();
       },
       TCleanupOutcome::Changed, 0, 'z'},
      {"the copy made immutable",
       [](CleanupTree& t) {
         const std::string command = "chattr +i '" + t.tree.Path("x/b.bin") + "' 2>/dev/null";
         return std::system(command.c_str()) == 0 ? std::string()
                                                  : std::string("chattr +i refused here");
       },
       TCleanupOutcome::Immutable},
      {"the copy made append-only",
       [](CleanupTree& t) {
         const std::string command = "chattr +a '" + t.tree.Path("x/b.bin") + "' 2>/dev/null";
         return std::system(command.c_str()) == 0 ? std::string()
                                                  : std::string("chattr +a refused here");
       },
       TCleanupOutcome::Immutable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copy("k/a.bin");
    Copy("x/b.bin");
    List({"k/a.bin", "x/b.bin"});
    const ino_t copy = Inode("x/b.bin");
    const std::string skip = c.spoil(*this);
    if (!skip.empty()) {
      std::cout << "skipped: " << skip << "\n";
      continue;
    }
    const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
    RemovalStepHook = nullptr;
    std::system(("chattr -i -a '" + tree.Path("x/b.bin") + "' 2>/dev/null").c_str());
    ASSERT_EQ(done.Outcomes.size(), 1u);
    EXPECT_EQ(done.Outcomes[0].Outcome, c.outcome);
    EXPECT_EQ(done.Outcomes[0].Error, c.error);
    EXPECT_EQ(done.Done, 0u);
    EXPECT_EQ(test::ReadAll(tree.Path("x/b.bin"))[0], c.copyHolds);
    if (c.copyHolds == 'k') {
      EXPECT_EQ(Inode("x/b.bin"), copy);
    }
    EXPECT_NE(Inode("x/b.bin"), Inode("k/a.bin"));
    EXPECT_TRUE(NoLinkNamesLeft(tree.Path("x")));
    ::chmod(tree.Path("x/b.bin").c_str(), 0644);
  }
}

// A copy that fails after the kept file got its private further name (the
// name taken away again) leaves the next copy of the group to be replaced:
// taking the name away is this run's own change of the kept file. The rows
// of every name of the kept file then judge its change time as the run
// left it.
TEST_F(CleanupTree, AFailedLinkLeavesTheNextCopyOfTheGroupToBeReplaced) {
  Copy("k/a.bin");
  Copy("x/b.bin");
  Copy("y/c.bin");
  Copy("z/d.bin");
  List({"k/a.bin", "x/b.bin", "y/c.bin", "z/d.bin"});
  RemovalStepHook = [this](TRemovalStep step, const TRemovalSpot& spot) {
    if (step != TRemovalStep::Linked || spot.leaf != "b.bin") return;
    Copy("x/other", 'z');
    ::rename(tree.Path("x/other").c_str(), tree.Path("x/b.bin").c_str());
  };
  const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
  RemovalStepHook = nullptr;
  ASSERT_EQ(done.Outcomes.size(), 3u);
  EXPECT_EQ(done.Outcomes[0].Outcome, TCleanupOutcome::Changed);
  EXPECT_EQ(done.Outcomes[1].Outcome, TCleanupOutcome::Done);
  EXPECT_EQ(done.Outcomes[2].Outcome, TCleanupOutcome::Done);
  EXPECT_EQ(Inode("y/c.bin"), Inode("k/a.bin"));
  EXPECT_EQ(Inode("z/d.bin"), Inode("k/a.bin"));
  // Every row naming the kept file holds its change time as the run left
  // it, so later guards judge these rows right.
  struct stat kept {};
  ::lstat(tree.Path("k/a.bin").c_str(), &kept);
  const uint64_t changed = static_cast<uint64_t>(kept.st_ctim.tv_sec) * 1000000000u +
                           static_cast<uint64_t>(kept.st_ctim.tv_nsec);
  for (int row : {1, 3, 4}) EXPECT_EQ(view.ChangeTimes[row - 1], changed) << "row " << row;
}

// What may happen to the copy, its folder or the kept file before or while
// the copy is replaced: never a name with other bytes, never a file lost.
TEST_F(CleanupTree, ALinkIsMadeOnlyToTheKeptFileAndOnlyOverTheCopy) {
  const struct Case {
    const char* what;
    std::function<void(CleanupTree&)> act;  // before the run; a hook may be set
    TCleanupOutcome outcome;
    std::function<void(CleanupTree&)> check;
  } cases[] = {
      {"the kept file replaced by other bytes of the same size and time",
       [](CleanupTree& t) {
         t.Copy("k/new", 'q');
         ASSERT_EQ(::rename(t.tree.Path("k/new").c_str(), t.tree.Path("k/a.bin").c_str()), 0);
       },
       TCleanupOutcome::KeptChanged,
       [](CleanupTree& t) {
         EXPECT_EQ(test::ReadAll(t.tree.Path("x/b.bin")), std::string(3000, 'k'));
       }},
      {"the kept file replaced in the last moment",
       [](CleanupTree& t) {
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step != TRemovalStep::Linked) return;
           t.Copy("k/new", 'q');
           ::rename(t.tree.Path("k/new").c_str(), t.tree.Path("k/a.bin").c_str());
         };
       },
       TCleanupOutcome::KeptChanged,
       [](CleanupTree& t) { EXPECT_NE(t.Inode("x/b.bin"), t.Inode("k/a.bin")); }},
      {"the copy became a name of the kept file",
       [](CleanupTree& t) {
         ::unlink(t.tree.Path("x/b.bin").c_str());
         ASSERT_EQ(::link(t.tree.Path("k/a.bin").c_str(), t.tree.Path("x/b.bin").c_str()), 0);
       },
       TCleanupOutcome::KeptChanged,  // the new name changed the kept file too

       [](CleanupTree& t) { EXPECT_EQ(t.Inode("x/b.bin"), t.Inode("k/a.bin")); }},
      {"the copy rewritten in the last moment, its size and time kept",
       [](CleanupTree& t) {
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step == TRemovalStep::Linked) t.Copy("x/b.bin", 'w');
         };
       },
       TCleanupOutcome::Changed,
       [](CleanupTree& t) {
         EXPECT_EQ(test::ReadAll(t.tree.Path("x/b.bin")), std::string(3000, 'w'));
         EXPECT_NE(t.Inode("x/b.bin"), t.Inode("k/a.bin"));
       }},
      {"a pipe swapped in for the copy in the last moment",
       [](CleanupTree& t) {
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step != TRemovalStep::Linked) return;
           ::rename(t.tree.Path("x/b.bin").c_str(), t.tree.Path("x/saved").c_str());
           ::mkfifo(t.tree.Path("x/b.bin").c_str(), 0644);
         };
       },
       TCleanupOutcome::Changed,
       [](CleanupTree& t) {
         struct stat st {};
         EXPECT_EQ(::lstat(t.tree.Path("x/b.bin").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
         EXPECT_EQ(test::ReadAll(t.tree.Path("x/saved")), std::string(3000, 'k'));
       }},
      {"a link to the kept file swapped in for the copy in the last moment",
       [](CleanupTree& t) {
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step != TRemovalStep::Linked) return;
           ::rename(t.tree.Path("x/b.bin").c_str(), t.tree.Path("x/saved").c_str());
           ::symlink(t.tree.Path("k/a.bin").c_str(), t.tree.Path("x/b.bin").c_str());
         };
       },
       TCleanupOutcome::Changed,
       [](CleanupTree& t) {
         struct stat st {};
         EXPECT_EQ(::lstat(t.tree.Path("x/b.bin").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(test::ReadAll(t.tree.Path("x/saved")), std::string(3000, 'k'));
       }},
      {"the copy's folder moved and a link put in its place before the run",
       [](CleanupTree& t) {
         t.Copy("w/b.bin", 'w');
         ::rename(t.tree.Path("x").c_str(), t.tree.Path("moved").c_str());
         ::symlink(t.tree.Path("w").c_str(), t.tree.Path("x").c_str());
       },
       TCleanupOutcome::FolderReplaced,
       [](CleanupTree& t) {
         EXPECT_NE(t.Inode("moved/b.bin"), t.Inode("k/a.bin"));
         EXPECT_EQ(test::ReadAll(t.tree.Path("w/b.bin")), std::string(3000, 'w'));
         EXPECT_TRUE(NoLinkNamesLeft(t.tree.Path("w")));
       }},
      {"the copy's folder moved and a link put in its place in the last moment",
       [](CleanupTree& t) {
         t.Copy("w/b.bin", 'w');
         RemovalStepHook = [&t](TRemovalStep step, const TRemovalSpot&) {
           if (step != TRemovalStep::Linked) return;
           ::rename(t.tree.Path("x").c_str(), t.tree.Path("moved").c_str());
           ::symlink(t.tree.Path("w").c_str(), t.tree.Path("x").c_str());
         };
       },
       TCleanupOutcome::Done,
       [](CleanupTree& t) {
         // The folder held is the one acted in; the one behind the link is untouched.
         EXPECT_EQ(t.Inode("moved/b.bin"), t.Inode("k/a.bin"));
         EXPECT_EQ(test::ReadAll(t.tree.Path("w/b.bin")), std::string(3000, 'w'));
         EXPECT_TRUE(NoLinkNamesLeft(t.tree.Path("moved")));
         EXPECT_TRUE(NoLinkNamesLeft(t.tree.Path("w")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tree.Path("x"));
    std::filesystem::remove_all(tree.Path("moved"));
    std::filesystem::remove_all(tree.Path("w"));
    Copy("k/a.bin");
    Copy("x/b.bin");
    List({"k/a.bin", "x/b.bin"});
    c.act(*this);
    const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
    RemovalStepHook = nullptr;
    ASSERT_EQ(done.Outcomes.size(), 1u);
    EXPECT_EQ(done.Outcomes[0].Outcome, c.outcome);
    EXPECT_EQ(done.Done, c.outcome == TCleanupOutcome::Done ? 1u : 0u);
    c.check(*this);
    EXPECT_TRUE(NoLinkNamesLeft(tree.Path("k")));
  }
}

// The copy's folder append-only or immutable (chattr): no name in it may
// go, so the copy stays, and no name of this program's own is left there.
TEST_F(CleanupTree, AFolderWhoseNamesCannotGoKeepsTheCopyAndNoNewName) {
  for (const char* attribute : {"+a", "+i"}) {
    SCOPED_TRACE(attribute);
    std::filesystem::remove_all(tree.Path("x"));
    Copy("k/a.bin");
    Copy("x/b.bin");
    List({"k/a.bin", "x/b.bin"});
    const ino_t copy = Inode("x/b.bin");
    const std::string folder = "'" + tree.Path("x") + "'";
    if (std::system(("chattr " + std::string(attribute) + " " + folder + " 2>/dev/null").c_str()) !=
        0)
      GTEST_SKIP() << "chattr " << attribute << " refused here";
    const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
    const bool clean = NoLinkNamesLeft(tree.Path("x"));
    std::system(("chattr -a -i " + folder).c_str());
    ASSERT_EQ(done.Outcomes.size(), 1u);
    EXPECT_EQ(done.Outcomes[0].Outcome, TCleanupOutcome::Refused);
    EXPECT_EQ(Inode("x/b.bin"), copy);
    EXPECT_TRUE(clean);
  }
}

TEST_F(CleanupTree, NothingIsLinkedAcrossFileSystemsOrOnAReadOnlyOne) {
  test::OwnFileSystem fs(tree, "tmpfs", "size=1m", "mnt");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  Copy("a.bin");
  Copy("mnt/b.bin");
  Copy("mnt/c.bin");
  List({"a.bin", "mnt/b.bin"});
  EXPECT_EQ(Run(TCleanupAction::HarteVerknuepfung).Outcomes.at(0).Outcome,
            TCleanupOutcome::OtherFileSystem);
  EXPECT_EQ(Run(TCleanupAction::Reflink).Outcomes.at(0).Outcome, TCleanupOutcome::OtherFileSystem);
  EXPECT_TRUE(NoLinkNamesLeft(tree.Path("mnt")));
  List({"mnt/b.bin", "mnt/c.bin"});
  ASSERT_EQ(::mount(nullptr, tree.Path("mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
  EXPECT_EQ(done.Outcomes.at(0).Outcome, TCleanupOutcome::Failed);
  EXPECT_EQ(done.Outcomes.at(0).Error, EROFS);
  EXPECT_NE(Inode("mnt/b.bin"), Inode("mnt/c.bin"));
}

// The kept file's folder seen a second time through a bind mount: the same
// file seen twice is one copy, and a copy seen only through the other mount
// cannot take a link there. Both leave every file as it was.
TEST_F(CleanupTree, ABindMountOfTheKeptFilesFolderLeavesEveryFile) {
  Copy("k/a.bin");
  Copy("k/b.bin");
  Copy("x/c.bin");
  test::BindMount bind(tree, "k", "bk");
  if (!bind.Why().empty()) GTEST_SKIP() << bind.Why();
  List({"k/a.bin", "bk/a.bin", "x/c.bin"});
  const TCleanupPlan plan = PlanCleanup(store, view.Groups, {});
  EXPECT_EQ(plan.Files, 1u);
  const TCleanupResult linked = Run(TCleanupAction::HarteVerknuepfung);
  EXPECT_EQ(linked.Done, 1u);
  EXPECT_EQ(Inode("x/c.bin"), Inode("k/a.bin"));
  List({"k/a.bin", "bk/b.bin"});
  const ino_t copy = Inode("k/b.bin");
  const TCleanupResult across = Run(TCleanupAction::HarteVerknuepfung);
  ASSERT_EQ(across.Outcomes.size(), 1u);
  EXPECT_EQ(across.Outcomes[0].Outcome, TCleanupOutcome::OtherFileSystem);
  EXPECT_EQ(Inode("k/b.bin"), copy);
  EXPECT_EQ(test::ReadAll(tree.Path("k/b.bin")), std::string(3000, 'k'));
  EXPECT_TRUE(NoLinkNamesLeft(tree.Path("k")));
}

// A file system without room for one more name: the link is refused with
// its reason, and the copy stays as it was.
TEST_F(CleanupTree, NoRoomForTheNewNameLeavesTheCopy) {
  test::OwnFileSystem fs(tree, "tmpfs", "size=1m,nr_inodes=8", "mnt");
  if (!fs.Why().empty()) GTEST_SKIP() << fs.Why();
  Copy("mnt/k/a.bin");
  Copy("mnt/x/b.bin");
  List({"mnt/k/a.bin", "mnt/x/b.bin"});
  const ino_t copy = Inode("mnt/x/b.bin");
  for (int i = 0;; ++i) {
    const int fd = ::open(tree.Path("mnt/f" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
  const TCleanupResult done = Run(TCleanupAction::HarteVerknuepfung);
  ASSERT_EQ(done.Outcomes.size(), 1u);
  EXPECT_EQ(done.Outcomes[0].Outcome, TCleanupOutcome::Failed);
  EXPECT_EQ(done.Outcomes[0].Error, ENOSPC);
  EXPECT_EQ(Inode("mnt/x/b.bin"), copy);
  EXPECT_EQ(test::ReadAll(tree.Path("mnt/x/b.bin")), std::string(3000, 'k'));
  EXPECT_TRUE(NoLinkNamesLeft(tree.Path("mnt/x")));
}

// The FIEMAP flags of the first extent of a file.
uint32_t FirstExtentFlags(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  alignas(fiemap) unsigned char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
  auto* map = reinterpret_cast<fiemap*>(buffer);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  const int rc = ::ioctl(fd, FS_IOC_FIEMAP, map);
  ::close(fd);
  return rc == 0 && map->fm_mapped_extents == 1 ? map->fm_extents[0].fe_flags : 0;
}

TEST_F(CleanupTree, SharingOnAFileSystemThatCannotShareLeavesTheFiles) {
  Copy("a.bin");
  Copy("b.bin");
  struct statfs fs {};
  ::statfs(tree.Root().c_str(), &fs);
  if (fs.f_type != 0xEF53) GTEST_SKIP() << "the test tree is not on ext4 here";
  List({"a.bin", "b.bin"});
  const TCleanupResult done = Run(TCleanupAction::Reflink);
  EXPECT_EQ(done.Outcomes.at(0).Outcome, TCleanupOutcome::CannotShare);
  EXPECT_EQ(done.DoneBytes, 0u);
  EXPECT_NE(Inode("a.bin"), Inode("b.bin"));
  EXPECT_EQ(test::ReadAll(tree.Path("b.bin")), std::string(3000, 'k'));
}

// Something else put under the copy's name between its check and its
// opening for sharing is told as a change (or as gone), never as a failure
// of the system, and is left as it is. No file system that shares is needed:
// the opening comes first.
TEST_F(CleanupTree, SharingToldWhatTookTheCopysNameAfterItsCheck) {
  const struct {
    const char* what;
    std::function<void(const std::string& name)> put;
    TCleanupOutcome expected;
  } cases[] = {
      {"a link to the kept file",
       [this](const std::string& name) { ::symlink(tree.Path("a.bin").c_str(), name.c_str()); },
       TCleanupOutcome::Changed},
      {"a folder", [](const std::string& name) { ::mkdir(name.c_str(), 0755); },
       TCleanupOutcome::Changed},
      {"nothing", [](const std::string&) {}, TCleanupOutcome::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tree.Path("b.bin"));
    std::filesystem::remove_all(tree.Path("saved"));
    Copy("a.bin");
    Copy("b.bin");
    List({"a.bin", "b.bin"});
    RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot& spot) {
      if (step != TRemovalStep::Checked || spot.leaf != "b.bin") return;
      ::rename(tree.Path("b.bin").c_str(), tree.Path("saved").c_str());
      c.put(tree.Path("b.bin"));
    };
    const TCleanupResult done = Run(TCleanupAction::Reflink);
    RemovalStepHook = nullptr;
    ASSERT_EQ(done.Outcomes.size(), 1u);
    EXPECT_EQ(done.Outcomes[0].Outcome, c.expected);
    EXPECT_EQ(done.DoneBytes, 0u);
    EXPECT_EQ(test::ReadAll(tree.Path("saved")), std::string(3000, 'k'));
    EXPECT_EQ(test::ReadAll(tree.Path("a.bin")), std::string(3000, 'k'));
  }
}

// An XFS image with shared extents, mounted in the tree.
class XfsImage {
 public:
  XfsImage(const test::TempTree& tree, const std::string& at) : at_(tree.createDir(at)) {
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    const std::string image = tree.Path(at + ".image");
    const std::string command = "command -v mkfs.xfs >/dev/null && truncate -s 320M '" + image +
                                "' && mkfs.xfs -q -m reflink=1 '" + image + "' && mount -o loop '" +
                                image + "' '" + at_ + "'";
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
      why_ = "no XFS image here (mkfs.xfs or a loop device missing)";
  }
  ~XfsImage() {
    if (why_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  const std::string& Why() const { return why_; }

 private:
  std::string at_, why_;
};

TEST_F(CleanupTree, SharingOnXfsKeepsEveryInodeAndSharesTheData) {
  XfsImage xfs(tree, "xfs");
  if (!xfs.Why().empty()) GTEST_SKIP() << xfs.Why();
  // Over one chunk of a request, so the file is shared in two.
  const size_t size = (16u << 20) + 5000;
  for (const char* f : {"xfs/a.bin", "xfs/b.bin", "xfs/c.bin"}) Copy(f, 's', size);
  const struct stat before = [&] {
    struct stat st {};
    ::lstat(tree.Path("xfs/b.bin").c_str(), &st);
    return st;
  }();
  List({"xfs/a.bin", "xfs/b.bin", "xfs/c.bin"});
  // c is rewritten (its size and date kept) just before the kernel compares.
  RemovalStepHook = [this](TRemovalStep step, const TRemovalSpot& spot) {
    if (step != TRemovalStep::Sharing || spot.leaf != "c.bin") return;
    const int fd = ::open(tree.Path("xfs/c.bin").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::pwrite(fd, "X", 1, 20000), 1);
    ::close(fd);
  };
  const TCleanupResult done = Run(TCleanupAction::Reflink);
  RemovalStepHook = nullptr;
  ASSERT_EQ(done.Outcomes.size(), 2u);
  EXPECT_EQ(done.Outcomes[0].Outcome, TCleanupOutcome::Done);
  EXPECT_EQ(done.Outcomes[1].Outcome, TCleanupOutcome::Changed);
  EXPECT_EQ(done.DoneBytes, size);
  struct stat after {};
  ::lstat(tree.Path("xfs/b.bin").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(test::ReadAll(tree.Path("xfs/b.bin")), std::string(size, 's'));
  EXPECT_TRUE(FirstExtentFlags(tree.Path("xfs/b.bin")) & FIEMAP_EXTENT_SHARED);
  EXPECT_TRUE(FirstExtentFlags(tree.Path("xfs/a.bin")) & FIEMAP_EXTENT_SHARED);
  EXPECT_FALSE(FirstExtentFlags(tree.Path("xfs/c.bin")) & FIEMAP_EXTENT_SHARED);
}

// Copies over two chunks of a request, each changed in one byte just before
// the kernel compares: the last byte of a chunk, or of the file. The kernel
// refuses, the change is told, and every byte stays as it is.
TEST_F(CleanupTree, SharingRefusesACopyChangedInTheLastByteOfAChunk) {
  XfsImage xfs(tree, "xfs");
  if (!xfs.Why().empty()) GTEST_SKIP() << xfs.Why();
  const size_t chunk = 16u << 20, size = 2 * chunk + 7;
  const struct {
    const char* name;
    size_t at;
  } changes[] = {{"b.bin", chunk - 1}, {"c.bin", 2 * chunk - 1}, {"d.bin", size - 1}};
  Copy("xfs/a.bin", 's', size);
  std::vector<std::string> rels = {"xfs/a.bin"};
  for (const auto& c : changes) {
    Copy(std::string("xfs/") + c.name, 's', size);
    rels.push_back(std::string("xfs/") + c.name);
  }
  List(rels);
  RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot& spot) {
    if (step != TRemovalStep::Sharing) return;
    for (const auto& c : changes)
      if (spot.leaf == c.name) {
        const int fd = ::openat(spot.folder, c.name, O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(::pwrite(fd, "X", 1, static_cast<off_t>(c.at)), 1);
        ::close(fd);
      }
  };
  const TCleanupResult done = Run(TCleanupAction::Reflink);
  RemovalStepHook = nullptr;
  ASSERT_EQ(done.Outcomes.size(), std::size(changes));
  EXPECT_EQ(done.Done, 0u);
  EXPECT_EQ(done.DoneBytes, 0u);
  EXPECT_EQ(test::ReadAll(tree.Path("xfs/a.bin")), std::string(size, 's'));
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(changes[i].name);
    EXPECT_EQ(done.Outcomes[i].Outcome, TCleanupOutcome::Changed);
    std::string expected(size, 's');
    expected[changes[i].at] = 'X';
    EXPECT_TRUE(test::ReadAll(tree.Path(std::string("xfs/") + changes[i].name)) == expected);
  }
}

// Twelve groups of three copies below top, listed as twelve groups, with
// faults planted after the listing: a read-only copy (group 2), a copy
// rewritten (4), one gone (6), a kept file rewritten (8). Replaced with
// the action two groups at a time or one after the other; what each run
// tells and leaves must be the same, and no descriptor stays open.
struct TManyGroupsRun {
  std::vector<std::pair<int, TCleanupOutcome>> outcomes;
  uint64_t done = 0, bytes = 0;
};

class CleanupManyGroups : public CleanupTree {
 public:
  static constexpr int kGroups = 12;
  std::string Rel(const std::string& top, int g, int c) const {
    return top + "/g" + std::to_string(g) + "/c" + std::to_string(c) + ".bin";
  }
  void ListGroups(const std::string& top) {
    std::vector<std::string> rels;
    std::vector<uint32_t> groups;
    for (int g = 0; g < kGroups; ++g)
      for (int c = 0; c < 3; ++c) {
        rels.push_back(Rel(top, g, c));
        Copy(rels.back(), static_cast<char>('a' + g), 1000 + 100 * g);
        groups.push_back(static_cast<uint32_t>(g));
      }
    List(rels);
    view.Groups = groups;
    ::chmod(tree.Path(Rel(top, 2, 1)).c_str(), 0444);
    Copy(Rel(top, 4, 2), 'z', 1400);
    ::unlink(tree.Path(Rel(top, 6, 1)).c_str());
    Copy(Rel(top, 8, 0), 'z', 1800);
  }
  static size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
  }
  TManyGroupsRun RunGroups(const std::string& top, TCleanupAction action, bool sideBySide) {
    ListGroups(top);
    const size_t open = OpenDescriptors();
    CleanupSideBySide = sideBySide;
    const TCleanupResult result = Run(action);
    CleanupSideBySide = true;
    EXPECT_EQ(OpenDescriptors(), open);
    TManyGroupsRun seen;
    for (const TCleanupDone& d : result.Outcomes) seen.outcomes.emplace_back(d.Row, d.Outcome);
    seen.done = result.Done;
    seen.bytes = result.DoneBytes;
    EXPECT_EQ(result.NotTried, 0u);
    return seen;
  }
  void ExpectSame(const TManyGroupsRun& a, const TManyGroupsRun& b) {
    EXPECT_EQ(a.outcomes, b.outcomes);
    EXPECT_EQ(a.done, b.done);
    EXPECT_EQ(a.bytes, b.bytes);
    using O = TCleanupOutcome;
    EXPECT_EQ(a.done, 19u);  // 24 copies, 5 of them kept back by the faults
    for (const auto& [row, outcome] : a.outcomes) {
      const int g = (row - 1) / 3, c = (row - 1) % 3;
      const O expected = g == 2 && c == 1   ? O::ReadOnly
                         : g == 4 && c == 2 ? O::Changed
                         : g == 6 && c == 1 ? O::Missing
                         : g == 8           ? O::KeptChanged
                                            : O::Done;
      EXPECT_EQ(outcome, expected) << "group " << g << ", copy " << c;
    }
  }
};

TEST_F(CleanupManyGroups, LinkingGroupsSideBySideEndsAsOneAfterTheOther) {
  const TManyGroupsRun alone = RunGroups("alone", TCleanupAction::HarteVerknuepfung, false);
  const TManyGroupsRun beside = RunGroups("beside", TCleanupAction::HarteVerknuepfung, true);
  ExpectSame(alone, beside);
  // Each name done leads to its group's kept file, and its rows say so.
  for (const auto& [row, outcome] : beside.outcomes) {
    if (outcome != TCleanupOutcome::Done) continue;
    const int g = (row - 1) / 3;
    const std::string rel = Rel("beside", g, (row - 1) % 3);
    EXPECT_EQ(Inode(rel), Inode(Rel("beside", g, 0))) << rel;
    EXPECT_EQ(test::ReadAll(tree.Path(rel)),
              std::string(1000 + 100 * g, static_cast<char>('a' + g)));
    TFileIdentity id;
    ASSERT_TRUE(store.Identity(row, id));
    EXPECT_EQ(id.Inode, Inode(rel)) << rel;
  }
  EXPECT_NE(Inode(Rel("beside", 8, 1)), Inode(Rel("beside", 8, 0)));
}

TEST_F(CleanupManyGroups, SharingGroupsSideBySideEndsAsOneAfterTheOther) {
  XfsImage xfs(tree, "xfs");
  if (!xfs.Why().empty()) GTEST_SKIP() << xfs.Why();
  const TManyGroupsRun alone = RunGroups("xfs/alone", TCleanupAction::Reflink, false);
  const TManyGroupsRun beside = RunGroups("xfs/beside", TCleanupAction::Reflink, true);
  ExpectSame(alone, beside);
  for (const auto& [row, outcome] : beside.outcomes) {
    const std::string rel = Rel("xfs/beside", (row - 1) / 3, (row - 1) % 3);
    EXPECT_EQ(outcome == TCleanupOutcome::Done,
              (FirstExtentFlags(tree.Path(rel)) & FIEMAP_EXTENT_SHARED) != 0)
        << rel;
  }
}

// A stop asked for at the first chance or later: the entries tried are
// told in the plan's order, each told done exactly when its name leads to
// the kept file now, and the others counted as untried and left as they
// were, whether the groups ran side by side or not. The helper thread
// waits in its first link until the stop is asked, so a busy machine cannot
// let it try everything before.
TEST_F(CleanupManyGroups, AStopLeavesTheUntriedCopiesAlone) {
  for (const bool sideBySide : {false, true})
    for (const size_t stopAt : {size_t{1}, size_t{4}, size_t{11}}) {
      SCOPED_TRACE(sideBySide ? "side by side" : "one after the other");
      SCOPED_TRACE(stopAt);
      const std::string top = (sideBySide ? "beside" : "alone") + std::to_string(stopAt);
      ListGroups(top);
      TCleanupChoices choices;
      choices.Action = TCleanupAction::HarteVerknuepfung;
      const TCleanupPlan plan = PlanCleanup(store, view.Groups, choices);
      std::vector<ino_t> before(3 * kGroups + 1);
      for (int row = 1; row <= 3 * kGroups; ++row)
        before[row] = Inode(Rel(top, (row - 1) / 3, (row - 1) % 3));
      TKeepFirstEvents events;
      events.IdleEvery = std::chrono::milliseconds(0);
      std::atomic<size_t> asked{0};
      events.OnIdle = [&] { return ++asked >= stopAt; };
      const std::thread::id window = std::this_thread::get_id();
      RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot&) {
        if (step != TRemovalStep::Linked) return;
        while (std::this_thread::get_id() != window && asked < stopAt) std::this_thread::yield();
      };
      const size_t open = OpenDescriptors();
      CleanupSideBySide = sideBySide;
      const TCleanupResult result = CarryOutCleanup(store, view, plan, events);
      CleanupSideBySide = true;
      RemovalStepHook = nullptr;
      EXPECT_EQ(OpenDescriptors(), open);
      EXPECT_GT(result.NotTried, 0u);
      EXPECT_EQ(result.Outcomes.size() + result.NotTried, plan.Files);
      if (!sideBySide) {
        EXPECT_EQ(result.Outcomes.size(), stopAt);
      }
      std::set<int> done;
      int last = 0;
      for (const TCleanupDone& d : result.Outcomes) {
        EXPECT_GT(d.Row, last);
        last = d.Row;
        if (d.Outcome == TCleanupOutcome::Done) done.insert(d.Row);
      }
      EXPECT_EQ(done.size(), result.Done);
      for (int row = 1; row <= 3 * kGroups; ++row) {
        const int g = (row - 1) / 3, c = (row - 1) % 3;
        if (c == 0 || (g == 6 && c == 1)) continue;
        const ino_t now = Inode(Rel(top, g, c));
        EXPECT_EQ(now == Inode(Rel(top, g, 0)), done.count(row) == 1) << "row " << row;
        if (!done.count(row)) {
          EXPECT_EQ(now, before[row]) << "row " << row;
        }
      }
    }
}

// No thread to be had (the user's limit of processes reached): replacing
// copies, side by side or one group after the other, goes on on the
// calling thread, tells every step and closes every descriptor. Run in a
// child process that takes another user's identity and a limit of none.
TEST_F(CleanupManyGroups, WithoutAFurtherThreadEveryStepIsDoneAndTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's identity needs root";
  constexpr uid_t kNobody = 65534;
  for (const bool sideBySide : {true, false}) {
    SCOPED_TRACE(sideBySide ? "side by side" : "one after the other");
    const std::string top = sideBySide ? "beside/" : "alone/";
    std::vector<std::string> rels;
    for (const char* f : {"a/k.bin", "a/c.bin", "b/k.bin", "b/c.bin"}) {
      rels.push_back(top + f);
      Copy(rels.back(), f[0]);
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree.Root()))
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(tree.Root().c_str(), kNobody, kNobody), 0);
    List(rels);
    view.Groups = {0, 0, 1, 1};
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit none{0, 0};
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
          ::setrlimit(RLIMIT_NPROC, &none) != 0)
        ::_exit(10);
      try {
        std::thread([] {}).join();
        ::_exit(11);  // the limit does not hold here
      } catch (const std::system_error&) {
      }
      CleanupSideBySide = sideBySide;
      const size_t open = OpenDescriptors();
      try {
        const TCleanupResult result = Run(TCleanupAction::HarteVerknuepfung);
        if (result.Done != 2 || result.Outcomes.size() != 2) ::_exit(12);
      } catch (...) {
        ::_exit(13);
      }
      ::_exit(OpenDescriptors() == open ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "the limit of processes does not hold here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no identity, 12: not every step done and told, "
                                         "13: the run failed, 14: a descriptor left open";
    EXPECT_EQ(Inode(rels[1]), Inode(rels[0]));
    EXPECT_EQ(Inode(rels[3]), Inode(rels[2]));
    EXPECT_TRUE(NoLinkNamesLeft(tree.Path(top + "a")));
    EXPECT_TRUE(NoLinkNamesLeft(tree.Path(top + "b")));
  }
}

// Trashing and deleting keep every guard: the last verified copy stays,
// and a kept file changed after the preview keeps its group as it is.
TEST_F(CleanupTree, TrashAndDeleteKeepTheirGuards) {
  test::HomeTrash& trash = test::HomeTrash::Get();
  trash.Empty();
  Copy("a.bin");
  Copy("b.bin");
  Copy("c.bin");
  List({"a.bin", "b.bin", "c.bin"});
  Copy("a.bin", 'q');  // the kept file changed
  const TCleanupResult kept = Run(TCleanupAction::Papierkorb);
  EXPECT_EQ(kept.Count(TCleanupOutcome::KeptChanged), 2u);
  EXPECT_TRUE(Exists(tree.Path("b.bin")));
  Copy("a.bin");
  List({"a.bin", "b.bin", "c.bin"});
  ::chmod(tree.Path("b.bin").c_str(), 0444);
  const TCleanupResult done = Run(TCleanupAction::Papierkorb);
  EXPECT_EQ(done.Outcomes.at(0).Outcome, TCleanupOutcome::ReadOnly);
  EXPECT_EQ(done.Outcomes.at(1).Outcome, TCleanupOutcome::Done);
  EXPECT_EQ(trash.Names(), std::vector<std::string>{"c.bin"});
  EXPECT_TRUE(store.IsBlank(3));
  EXPECT_FALSE(store.IsBlank(2));
  trash.Empty();
}

}  // namespace
}  // namespace trawlix
