#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <string>
#include <vector>

#include "TempTree.h"
#include "tree/FolderTree.h"

namespace trawlix {
namespace {

// The texts of the rows below index, in the tree's order.
std::vector<QString> Shown(const TFolderTree& t, const QModelIndex& index) {
  std::vector<QString> texts;
  const QAbstractItemModel* m = t.model();
  for (int r = 0; r < m->rowCount(index); ++r)
    texts.push_back(m->index(r, 0, index).data().toString());
  return texts;
}

// What counts as a subfolder: real folders and links to folders, in order
// of name without regard to case; hidden folders, files, FIFOs and links to
// anything else are left out.
TEST(FolderTree, SubfoldersAreFoldersAndLinksToFolders) {
  test::TempTree tree;
  tree.createDir("top/beta");
  tree.createDir("top/Alpha");
  tree.createDir("top/.hidden");
  tree.createFile("top/file");
  tree.symlink("beta", "top/gamma-link");
  tree.symlink("file", "top/file-link");
  tree.symlink("missing", "top/dangling");
  ASSERT_EQ(::mkfifo(tree.Path("top/fifo").c_str(), 0644), 0);
  TFolderTree t;
  ASSERT_TRUE(t.SelectPath(tree.Path("top")));
  EXPECT_EQ(Shown(t, t.currentIndex()),
            (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("beta"),
                                  QStringLiteral("gamma-link")}));
  // Through the link the tree shows the folder under the link's name.
  ASSERT_TRUE(t.SelectPath(tree.Path("top/gamma-link")));
  EXPECT_EQ(t.SelectedPath(), tree.Path("top/gamma-link"));
}

// A chain of 300 folders with 32-byte names reaches far below the depth at
// which its paths outgrow the system's limit (4,096 bytes): the tree still
// selects its deepest folder, shows that folder's subfolders (a link to a
// folder among them), and finds a hidden folder there when asked for it.
TEST(FolderTree, FoldersBeyondThePathLimit) {
  test::TempTree tree;
  const std::string rel = test::Chain(300);
  tree.createDir(rel + "unten");
  tree.createDir(rel + ".versteckt");
  tree.createFile(rel + "datei");
  const int dir = tree.OpenFolder(rel);
  ASSERT_EQ(::symlinkat("unten", dir, "verweis"), 0);
  ::close(dir);
  const std::string deep = tree.Path(rel.substr(0, rel.size() - 1));
  ASSERT_GT(deep.size(), 9000u);

  TFolderTree t;
  ASSERT_TRUE(t.SelectPath(deep));
  EXPECT_EQ(t.SelectedPath(), deep);
  EXPECT_EQ(t.currentIndex().data().toString(), QStringLiteral("nnnnnnnnnnnnnnnnnnnnnnnnnnnnn300"));
  EXPECT_TRUE(t.isExpanded(t.currentIndex().parent()));
  EXPECT_EQ(Shown(t, t.currentIndex()),
            (std::vector<QString>{QStringLiteral("unten"), QStringLiteral("verweis")}));

  ASSERT_TRUE(t.SelectPath(deep + "/.versteckt/"));
  EXPECT_EQ(t.SelectedPath(), deep + "/.versteckt");
  EXPECT_FALSE(t.SelectPath(deep + "/datei"));
  EXPECT_FALSE(t.SelectPath(deep + "/fehlt"));
  EXPECT_EQ(t.SelectedPath(), deep + "/.versteckt");
}

}  // namespace
}  // namespace trawlix
