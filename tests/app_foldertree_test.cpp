#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "TempTree.h"
#include "tree/CutOffText.h"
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

// The tree follows the disk in its open branches, and watches only them:
// a folder made after the start appears, one removed goes, the selection
// stays on the folder it was on.
TEST(FolderTree, OpenBranchesFollowTheDisk) {
  test::TempTree tree;
  tree.createDir("top/a");
  tree.createDir("top/b/inner");
  TFolderTree t;
  ASSERT_TRUE(t.SelectPath(tree.Path("top/b")));
  const QModelIndex top = t.currentIndex().parent();
  EXPECT_TRUE(t.WatchedFolders().count(tree.Path("top")));
  EXPECT_TRUE(t.WatchedFolders().count(tree.Path("top/b")));
  EXPECT_FALSE(t.WatchedFolders().count(tree.Path("top/a")));  // closed
  auto wait = [](const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000) QTest::qWait(20);
    return done();
  };
  tree.createDir("top/Neu");
  EXPECT_TRUE(wait([&] {
    return Shown(t, top) ==
           std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Neu")};
  }));
  ::rmdir(tree.Path("top/a").c_str());
  tree.createDir("top/b/zwei");
  EXPECT_TRUE(wait([&] {
    return Shown(t, top) == std::vector<QString>{QStringLiteral("b"), QStringLiteral("Neu")} &&
           Shown(t, t.currentIndex()).size() == 2;
  }));
  EXPECT_EQ(t.SelectedPath(), tree.Path("top/b"));
  // A closed branch is no longer watched.
  t.collapse(t.currentIndex());
  EXPECT_FALSE(t.WatchedFolders().count(tree.Path("top/b")));
}

// A folder name cut by the tree's width shows whole as its tooltip.
TEST(FolderTree, CutNamesShowWholeAsTooltips) {
  test::TempTree tree;
  const std::string longName = "Dokumente der Jahre 2001 bis 2024 und mehr";
  tree.createDir("top/" + longName);
  tree.createDir("top/Doku");
  TFolderTree t;
  t.resize(193, 361);
  t.show();
  ASSERT_TRUE(t.SelectPath(tree.Path("top")));
  const QModelIndex top = t.currentIndex();
  const QModelIndex shortOne = t.model()->index(0, 0, top), longOne = t.model()->index(1, 0, top);
  ASSERT_EQ(longOne.data().toString().toStdString(), longName);
  EXPECT_EQ(CutOffToolTipAt(t, t.visualRect(longOne).center()), QString::fromStdString(longName));
  EXPECT_EQ(CutOffToolTipAt(t, t.visualRect(shortOne).center()), QString());
  // Wider, the name fits and the tooltip goes.
  t.resize(800, 361);
  EXPECT_EQ(CutOffToolTipAt(t, t.visualRect(longOne).center()), QString());
}

}  // namespace
}  // namespace trawlix
