// The duplicate scan from the window: the duplicate view it leaves, its
// counter and messages, and a stop or a close while it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <string>

#include "AppTestSupport.h"
#include "app/Tx_main.h"

namespace trawlix {
namespace {

using test::WindowTest;

TEST_F(WindowTest, DuplicateScanGivesTheDuplicateViewAndTheNextSearchEndsIt) {
  const std::string copy(1500, 'c');
  tree.createFile("a/one.bin", copy);
  tree.createFile("b/two.bin", copy);
  tree.createFile("c/three.bin", copy);
  tree.createFile("d/unique.bin", std::string(1500, 'u'));
  tree.createFile("small.txt", "x");
  Search(tree.Root());
  ASSERT_EQ(frm.FileCount(), 5);
  const QString dirLabel = frm.lblDirCount->text();
  frm.btnFindIdentical->click();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(frm.FileCount(), 4);
  EXPECT_EQ(VisibleRows(), 4);
  EXPECT_EQ(frm.Results().columnCount(), 5);
  EXPECT_EQ(frm.Results().headerData(4, Qt::Horizontal).toString(), QStringLiteral("CRC"));
  EXPECT_EQ(frm.GridMenu(), frm.PopupMenu2);
  EXPECT_FALSE(frm.btnFindIdentical->isEnabled());
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  4 Duplikate in"));
  EXPECT_EQ(frm.lblDirCount->text(), dirLabel);
  EXPECT_EQ(Cell(1, 1), "one.bin");
  EXPECT_EQ(Cell(2, 1), "two.bin");  // the size order's tie-break: the folder
  EXPECT_EQ(Cell(3, 1), "two.bin");
  EXPECT_EQ(Cell(4, 1), "three.bin");
  EXPECT_EQ(Cell(1, 4), std::to_string(frm.FileChecksum(tree.Path("a/one.bin"))));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  Search(tree.Root());
  EXPECT_EQ(frm.Results().columnCount(), 4);
  EXPECT_EQ(frm.GridMenu(), frm.PopupMenu1);
  EXPECT_TRUE(frm.btnFindIdentical->isEnabled());
  EXPECT_EQ(frm.FileCount(), 5);
}

TEST_F(WindowTest, DuplicateScanWarnsReportsNothingAndSurvivesAVanishedFile) {
  tree.createFile("only.bin", std::string(2000, 'o'));
  Search(tree.Root());
  frm.btnFindIdentical->click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Warning);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Es gibt nichts zum Filtern."));
  EXPECT_EQ(frm.Results().columnCount(), 4);
  EXPECT_EQ(frm.GridMenu(), frm.PopupMenu1);

  tree.createFile("other.bin", std::string(2000, 'p'));
  Search(tree.Root());
  ui.messages.clear();
  frm.btnFindIdentical->click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Information);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine doppelten Dateien > 1K gefunden!"));
  EXPECT_EQ(frm.FileCount(), 0);
  EXPECT_EQ(VisibleRows(), 0);
  EXPECT_FALSE(frm.btnFindIdentical->isEnabled());

  // A copy that is gone when its pair is examined is passed over: no error
  // box, the scan ends normally and the counter says what was left out.
  tree.createFile("copy.bin", std::string(2000, 'p'));
  Search(tree.Root());
  ::unlink(tree.Path("copy.bin").c_str());
  ui.messages.clear();
  frm.btnFindIdentical->click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine doppelten Dateien > 1K gefunden!"));
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  0 Duplikate (1 Datei übergangen) in"));
  EXPECT_EQ(frm.FileCount(), 0);
  EXPECT_FALSE(frm.btnFindIdentical->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, FilesPassedOverByTheScanAreCountedBesideThePairs) {
  for (const char* n : {"a/1", "b/2", "c/3", "d/4"}) tree.createFile(n, std::string(3000, 'k'));
  Search(tree.Root());
  ::unlink(tree.Path("b/2").c_str());
  ::unlink(tree.Path("c/3").c_str());
  frm.btnFindIdentical->click();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(frm.FileCount(), 2);
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  2 Duplikate (2 Dateien übergangen) in"));
}

// A start folder reached through a symbolic link: the rows name the files
// where they are, so the scan and a deletion, which follow no link on the
// way, reach them.
TEST_F(WindowTest, AStartFolderReachedThroughALinkListsItsFilesWhereTheyAre) {
  const std::string copy(1500, 'c');
  tree.createFile("real/one.bin", copy);
  tree.createFile("real/sub/two.bin", copy);
  ASSERT_EQ(::symlink("real", tree.Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("link/sub", tree.Path("sublink").c_str()), 0);
  Search(tree.Path("link"));
  ASSERT_EQ(frm.FileCount(), 2);
  EXPECT_EQ(Cell(1, 0), tree.Path("real/"));
  EXPECT_EQ(Cell(2, 0), tree.Path("real/sub/"));
  frm.btnFindIdentical->click();
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_EQ(frm.FileCount(), 2);
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  2 Duplikate in"));
  Select(1);
  frm.mnuLoeschen->trigger();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(test::Exists(tree.Path("real/one.bin")));
  EXPECT_TRUE(test::Exists(tree.Path("real/sub/two.bin")));

  // A chain of links, and the file list's own folder as the path it was given.
  Search(tree.Path("sublink"));
  ASSERT_EQ(frm.FileCount(), 1);
  EXPECT_EQ(Cell(1, 0), tree.Path("real/sub/"));
  EXPECT_EQ(frm.FileListBox1->Directory(), tree.Path("sublink"));
}

// A link whose text is no path to the folder it leads to (one held on a
// file system detached meanwhile reads as a path from that file system's
// root): the search stays in the folder the file list shows, never in
// another one that the text names.
TEST_F(WindowTest, AStartFolderALinkCannotNameIsSearchedWhereTheListIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string mount = tree.createDir("m");
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Inside it, the tree's own path: the detached folder reads as "<tree>/ziel".
  tree.createFile("m" + tree.Root() + "ziel/eigen.txt", "x");
  const int fd =
      ::open(tree.Path("m" + tree.Root() + "ziel").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::umount2(mount.c_str(), MNT_DETACH), 0);
  tree.createFile("ziel/fremd.txt", "x");
  Search("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  ASSERT_EQ(frm.FileCount(), 1);
  EXPECT_EQ(Cell(1, 1), "eigen.txt");
}

TEST_F(WindowTest, StopDuringTheDuplicateScanKeepsThePairsSoFar) {
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < 2; ++c)
      tree.createFile("g" + std::to_string(g) + "/c" + std::to_string(c),
                      std::string(1000 + g, 'a' + g));
  Search(tree.Root());
  QTimer stop;
  stop.setInterval(0);
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (frm.Scanning()) frm.btnStop->click();
  });
  stop.start();
  frm.btnFindIdentical->click();
  EXPECT_TRUE(frm.StopRequested());
  EXPECT_EQ(frm.FileCount(), 2);
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("Stop nach 2 Duplikaten in"));
  EXPECT_FALSE(frm.btnFindIdentical->isEnabled());
}

// The scan lets input through while it reads, but rewrites every row: a row
// highlighted meanwhile names another file afterwards, so no highlight
// survives the scan and the delete key then deletes nothing.
TEST_F(WindowTest, ARowHighlightedDuringTheDuplicateScanIsNoLongerHighlightedAfterIt) {
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < 2; ++c)
      tree.createFile("g" + std::to_string(g) + "/c" + std::to_string(c),
                      std::string(1000 + g, 'a' + g));
  tree.createFile("unique.bin", std::string(1001, 'u'));
  Search(tree.Root());
  bool highlighted = false;
  QTimer click;
  click.setInterval(0);
  QObject::connect(&click, &QTimer::timeout, [&] {
    if (!frm.Scanning() || highlighted) return;
    Select(1);
    highlighted = frm.SelectedRow() > 0;
  });
  click.start();
  frm.btnFindIdentical->click();
  click.stop();
  ASSERT_TRUE(highlighted);
  EXPECT_EQ(frm.SelectedRow(), 0);
  int key = Qt::Key_Delete;
  frm.StringGrid1KeyDown(frm.StringGrid1, key, Qt::NoModifier);
  EXPECT_TRUE(ui.messages.empty());
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < 2; ++c)
      EXPECT_TRUE(test::Exists(tree.Path("g" + std::to_string(g) + "/c" + std::to_string(c))));
}

TEST_F(WindowTest, ClosingDuringTheDuplicateScanStopsItWithoutAMessage) {
  // Two large sparse files that differ only in their last byte: no pair is
  // found before the window closes.
  for (const char* name : {"big1", "big2"}) {
    const std::string path = tree.createFile(name);
    ASSERT_EQ(::truncate(path.c_str(), (1ll << 31) - 1), 0);
  }
  std::ofstream(tree.Path("big2"), std::ios::binary | std::ios::in).seekp((1ll << 31) - 2).put('!');
  Search(tree.Root());
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (frm.Scanning()) frm.close();
  });
  closer.start();
  frm.btnFindIdentical->click();
  EXPECT_FALSE(frm.isVisible());
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace trawlix
