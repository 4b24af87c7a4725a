#include <gtest/gtest.h>

#include "TempTree.h"
#include "platform/Paths.h"

namespace trawlix {

TEST(ExpandFileName, AbsoluteAndLexical) {
  const std::string cwd = GetCurrentDir();
  const struct {
    std::string in, out;
  } cases[] = {
      {"/", "/"},
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c/"},
      {"/../..", "/"},
      {"/a/b/..", "/a"},
      {"/x:y/z", "/x:y/z"},
      {"rel", cwd == "/" ? "/rel" : cwd + "/rel"},
      {"", cwd},
      {"-dash dir ", cwd == "/" ? "/-dash dir " : cwd + "/-dash dir "},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.in), c.out) << c.in;
}

// A removed current folder is no folder at all, not the root.
TEST(Paths, VanishedCurrentFolderNamesNoFolder) {
  test::InVanishedFolder gone;
  EXPECT_EQ(GetCurrentDir(), "");
  EXPECT_EQ(ExpandFileName(""), "");
  EXPECT_EQ(ExpandFileName("rel/x"), "");
  EXPECT_EQ(ExpandFileName("/abs/../y"), "/y");
}

TEST(Paths, TrailingDelimiterAndExistence) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_TRUE(DirectoryExists("/"));
  EXPECT_FALSE(DirectoryExists(""));
  EXPECT_FALSE(DirectoryExists("/no/such/folder/anywhere"));
}

// A path longer than the system takes in one call names a folder all the
// same: a link to one counts, a file or a missing name does not.
TEST(Paths, DirectoryExistsBeyondThePathLimit) {
  test::TempTree t;
  std::string rel;
  for (int i = 0; i < 40; ++i) rel += std::string(120, 'a' + i % 26) + "/";
  t.createFile(rel + "file", "x");
  t.createDir(rel + "real");
  const int dir = t.OpenFolder(rel);
  ASSERT_EQ(::symlinkat("real", dir, "link"), 0);
  ::close(dir);
  ASSERT_GT(t.Path(rel).size(), 4096u);
  const struct {
    std::string rel;
    bool folder;
  } cases[] = {
      {rel, true},           {rel + "real", true},  {rel + "link", true},   {rel + "link/", true},
      {rel + "file", false}, {rel + "none", false}, {rel + "file/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DirectoryExists(t.Path(c.rel)), c.folder) << c.rel.substr(4800);
}

}  // namespace trawlix
