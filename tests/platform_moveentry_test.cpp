// Moving an entry between held folders without ever replacing one: as this
// machine renames, and as a file system without rename flags makes do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "PlatformWays.h"
#include "TempTree.h"
#include "platform/MoveEntry.h"
#include "platform/UniqueFd.h"

namespace trawlix {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MoveEntry, MovesButNeverReplacesEachWay) {
  for (const bool withoutFlags : {false, true}) {
    SCOPED_TRACE(withoutFlags ? "without rename flags" : "with RENAME_NOREPLACE");
    test::UsePlatformWay use({"", false, withoutFlags});
    test::TempTree tree;
    tree.createFile("a/f", "F");
    tree.createFile("b/taken", "TAKEN");
    tree.createDir("a/sub");
    const TUniqueFd a(::open(tree.Path("a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const TUniqueFd b(::open(tree.Path("b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const TMoveTo kind : {TMoveTo::OwnName, TMoveTo::SharedName}) {
      errno = 0;
      EXPECT_FALSE(MoveEntryNoReplace(a.Get(), "f", b.Get(), "taken", kind));
      EXPECT_EQ(errno, EEXIST);
      EXPECT_EQ(Read(tree.Path("a/f")), "F");
      EXPECT_EQ(Read(tree.Path("b/taken")), "TAKEN");
    }
    EXPECT_FALSE(MoveEntryNoReplace(a.Get(), "missing", b.Get(), "x", TMoveTo::OwnName));
    EXPECT_EQ(errno, ENOENT);
    // A file there and back.
    ASSERT_TRUE(MoveEntryNoReplace(a.Get(), "f", b.Get(), "own", TMoveTo::OwnName));
    ASSERT_TRUE(MoveEntryNoReplace(b.Get(), "own", a.Get(), "f", TMoveTo::SharedName));
    EXPECT_EQ(Read(tree.Path("a/f")), "F");
    struct stat st;
    EXPECT_NE(::lstat(tree.Path("b/own").c_str(), &st), 0);  // no second name left
    // A folder goes to an own name either way; back under a shared name only
    // with the flag (a hard link cannot be made of a folder): it stays then.
    ASSERT_TRUE(MoveEntryNoReplace(a.Get(), "sub", b.Get(), "own", TMoveTo::OwnName));
    EXPECT_EQ(MoveEntryNoReplace(b.Get(), "own", a.Get(), "sub", TMoveTo::SharedName),
              !withoutFlags);
    EXPECT_EQ(::lstat(tree.Path(withoutFlags ? "b/own" : "a/sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

}  // namespace
}  // namespace trawlix
