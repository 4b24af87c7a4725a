// The writer of saves: what a save leaves in the target's folder besides
// the target, also when the program is killed in the middle of one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "OtherUser.h"
#include "TempTree.h"
#include "platform/Errors.h"
#include "platform/SaveFile.h"
#include "platform/SaveSeam.h"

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

// The new file is flushed to the disk with every byte in it before it takes
// the target's place, and a flush that fails fails the save with the target
// as it was; either way nothing is left beside the target and no descriptor
// stays open.
TEST(SaveFileTest, EveryByteIsFlushedBeforeTheRenameAndAFailedFlushKeepsTheTarget) {
  const std::string text(TSaveFile::kFlushAt + 1000, 'n');
  for (const bool anonymous : {true, false}) {
    for (const int flushError : {0, EIO}) {
      SCOPED_TRACE(std::string(anonymous ? "anonymous" : "named") +
                   (flushError ? ", the flush fails" : ""));
      test::TempTree tree;
      const std::string target = tree.createFile("out/ScanResult.txt", "old");
      const size_t open = test::OpenDescriptorCount();
      int flushes = 0;
      SaveSyncHook = [&](int fd) {
        ++flushes;
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<size_t>(st.st_size), text.size());
        EXPECT_EQ(test::ReadAll(target), "old");
        if (flushError) {
          errno = flushError;
          return -1;
        }
        return 0;
      };
      SetAnonymousSaveFiles(anonymous);
      int raised = 0;
      try {
        TSaveFile save(target);
        save.Append(text);
        save.Close();
      } catch (const EInOutError& e) {
        raised = e.SystemError();
      }
      SaveSyncHook = nullptr;
      SetAnonymousSaveFiles(true);
      EXPECT_EQ(flushes, 1);
      EXPECT_EQ(raised, flushError);
      EXPECT_EQ(test::ReadAll(target), flushError ? "old" : text);
      EXPECT_EQ(Names(tree.Path("out")), std::set<std::string>{"ScanResult.txt"});
      EXPECT_EQ(test::OpenDescriptorCount(), open);
    }
  }
}

// Whether a file may be replaced is the user's right to write it, which
// root always has: another user, who may write to the folder but not to the
// file, gets "access denied" and the file stays as it was.
TEST(SaveFileTest, AFileAnotherUserMayNotWriteIsNotReplacedByTheirSave) {
  test::TempTree tree;
  const std::string target = tree.createFile("out/ScanResult.txt", "old");
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree.Path("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const int code = test::RunAsOtherUser([&] {
    try {
      TSaveFile save(target);
      save.Append("new");
      save.Close();
      return 1;
    } catch (const EInOutError& e) {
      return e.SystemError() == EACCES ? 0 : 2;
    }
  });
  if (code == test::kCannotDropRoot) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::ReadAll(target), "old");
  EXPECT_EQ(Names(tree.Path("out")), std::set<std::string>{"ScanResult.txt"});
}

}  // namespace
}  // namespace trawlix
