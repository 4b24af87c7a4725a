// The writer of saves: what a save leaves in the target's folder besides
// the target, also when the program is killed in the middle of one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "TempTree.h"
#include "platform/SaveFile.h"

namespace trawlix {
namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename());
  return names;
}

// Switches the anonymous new files off while it lives.
struct NamedSaveFiles {
  NamedSaveFiles() { SetAnonymousSaveFiles(false); }
  ~NamedSaveFiles() { SetAnonymousSaveFiles(true); }
};

bool FileSystemHasAnonymousFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A save killed after writing part of its text, before Close: the child
// ends without unwinding, as a killed program does.
void KilledSave(const std::string& target, bool anonymous) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetAnonymousSaveFiles(anonymous);
    TSaveFile save(target);
    save.Append("half of the results");
    save.Flush();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST(SaveFileTest, AKilledSaveLeavesNothingWhereTheSystemAllows) {
  test::TempTree tree;
  const std::string target = tree.createFile("out/ScanResult.txt", "old");
  if (!FileSystemHasAnonymousFiles(tree.Path("out"))) GTEST_SKIP() << "no anonymous files here";
  KilledSave(target, true);
  EXPECT_EQ(Names(tree.Path("out")), std::set<std::string>{"ScanResult.txt"});
}

// Where a named new file is needed, the one a killed run left goes with the
// next save into that folder; nothing that is not surely such a file does.
TEST(SaveFileTest, LeftoversOfAnEarlierRunAreRemovedAndNothingElse) {
  for (const bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    test::TempTree tree;
    const std::string target = tree.createFile("out/ScanResult.txt", "old");
    {
      NamedSaveFiles named;
      KilledSave(target, false);
    }
    std::set<std::string> left = Names(tree.Path("out"));
    left.erase("ScanResult.txt");
    ASSERT_EQ(left.size(), 1u);
    const std::string leftover = *left.begin();
    const time_t hourAgo = std::time(nullptr) - 3600;
    tree.setMtime("out/" + leftover, hourAgo);  // as if from a run before this one
    const std::set<std::string> kept = {
        "ScanResult.txt",
        ".trawlix-save-Ab12C",    // not six letters
        ".trawlix-save-Ab12Cde",  // seven
        ".trawlix-save-Ab-2Cd",   // not a letter or digit
        "x.trawlix-save-Ab12Cd",  // another prefix
        ".trawlix-save-Dir123",   // a folder
        ".trawlix-save-Lnk123",   // a link
        ".trawlix-save-Now123",   // written after this run began
        ".trawlix-save-Oth123",   // another user's (where the test can give it away)
    };
    for (const char* name : {".trawlix-save-Ab12C", ".trawlix-save-Ab12Cde", ".trawlix-save-Ab-2Cd",
                             "x.trawlix-save-Ab12Cd", ".trawlix-save-Oth123"})
      tree.createFile(std::string("out/") + name, "keep", hourAgo);
    tree.createDir("out/.trawlix-save-Dir123");
    tree.symlink("ScanResult.txt", "out/.trawlix-save-Lnk123");
    tree.createFile("out/.trawlix-save-Now123", "keep");
    const std::string foreign = tree.Path("out/.trawlix-save-Oth123");
    const bool gaveAway = ::chown(foreign.c_str(), 4711, 4711) == 0;
    tree.createFile("other/" + leftover, "another folder", hourAgo);

    if (!anonymous) SetAnonymousSaveFiles(false);
    TSaveFile save(target);
    save.Append("new");
    save.Close();
    SetAnonymousSaveFiles(true);

    std::set<std::string> expected = kept;
    if (!gaveAway) expected.erase(".trawlix-save-Oth123");  // this user's after all: a leftover
    EXPECT_EQ(Names(tree.Path("out")), expected);
    EXPECT_EQ(Names(tree.Path("other")), std::set<std::string>{leftover});
  }
}

}  // namespace
}  // namespace trawlix
