// A search from the window: the rows it lists, the counters and their
// sentences, the messages after it, and the note of folders it could not
// read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "AppTestSupport.h"
#include "app/Tx_main.h"
#include "app/UserInteraction.h"
#include "tree/FileListBox.h"

namespace trawlix {
namespace {

using test::WindowTest;

TEST_F(WindowTest, SearchListsRowsCountersAndLabels) {
  tree.createFile("Brief.TXT", "Hallo", test::LocalTime(2004, 12, 31, 13, 45, 10));
  tree.createFile("Alt/x.dat", "abc", test::LocalTime(2004, 12, 31, 0, 0, 0));
  const std::string odd = "odd\tname\xE9";
  tree.createFile("Alt/" + odd, "12", test::LocalTime(2004, 12, 31, 0, 0, 0));
  tree.createFile("Alt/old.txt", "", test::LocalTime(1975, 6, 1, 12, 0, 0));
  Search(tree.Root());

  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(frm.FileCount(), 4);
  EXPECT_EQ(frm.FolderCount(), 2);
  EXPECT_EQ(frm.TotalBytes(), 10);
  EXPECT_FALSE(frm.StopRequested());
  EXPECT_EQ(VisibleRows(), 4);
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  4 Dateien mit 10 Bytes in"));
  EXPECT_EQ(frm.lblDirCount->text(), QStringLiteral("  2 Unterverzeichnissen."));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  EXPECT_EQ(Cell(1, 0), tree.Root());
  EXPECT_EQ(Cell(1, 1), "Brief.TXT");
  EXPECT_EQ(Cell(1, 2), "31.12.2004 13:45:10");
  EXPECT_EQ(Cell(1, 3), "5");
  int oddRow = 0, oldRow = 0;
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(Cell(r, 0), tree.Root() + "Alt/");
    if (Cell(r, 1) == odd) oddRow = r;
    if (Cell(r, 1) == "old.txt") oldRow = r;
  }
  ASSERT_NE(oddRow, 0);
  ASSERT_NE(oldRow, 0);
  EXPECT_EQ(Cell(oddRow, 2), "31.12.2004");
  // Before 1980 there is no packed time: the fallback text, the row listed.
  EXPECT_EQ(Cell(oldRow, 2), "00.00.00 00:00:00");
  EXPECT_EQ(Cell(oldRow, 3), "0");
  // The stored bytes name the file on disk.
  struct stat st;
  EXPECT_EQ(::stat(frm.Results().Store().FullPath(oddRow).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2);

  // One file, one folder: the singular forms.
  test::TempTree single;
  single.createFile("a.bin", std::string(1234, 'x'));
  Search(single.Root());
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  1 Datei mit 1.234 Bytes in"));
  EXPECT_EQ(frm.lblDirCount->text(), QStringLiteral("  1 Unterverzeichnis."));
  EXPECT_EQ(VisibleRows(), 1);
  // The rows of the earlier search below the row count are kept, hidden.
  EXPECT_EQ(frm.Results().CellText(2, 0), tree.Root() + "Alt/");
}

TEST_F(WindowTest, NothingFoundThenAFollowingSearchShowsRows) {
  tree.createFile("a.txt", "x");
  tree.createFile("sub/b.txt", "yy");
  Search(tree.Root(), QStringLiteral("*.nothing"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_FALSE(ui.messages[0].errorBox);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Information);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine passenden Dateien gefunden!"));
  EXPECT_EQ(frm.FileCount(), 0);
  EXPECT_EQ(frm.FolderCount(), 2);
  EXPECT_EQ(VisibleRows(), 0);
  EXPECT_EQ(frm.Results().RowCount(), 1);
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  0 Dateien mit 0 Bytes in"));

  // As after a duplicate scan: five columns, button disabled.
  frm.Results().SetColCount(5);
  frm.btnFindIdentical->setEnabled(false);
  Search(tree.Root(), QStringLiteral("*.txt"));
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(frm.Results().columnCount(), 4);
  EXPECT_TRUE(frm.btnFindIdentical->isEnabled());
  EXPECT_EQ(frm.GridMenu(), frm.PopupMenu1);
  EXPECT_EQ(VisibleRows(), 2);
  EXPECT_EQ(frm.TotalBytes(), 3);
}

TEST_F(WindowTest, MissingStartFolderCountsAsOneFolder) {
  // The file list's folder removed after it was chosen.
  frm.FileListBox1->SetDirectory(tree.createDir("gone"));
  std::filesystem::remove(tree.Path("gone"));
  Search(tree.Root() + "gone");
  EXPECT_EQ(frm.FolderCount(), 1);
  EXPECT_EQ(frm.FileCount(), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine passenden Dateien gefunden!"));
}

// Folders that cannot be read: a note below the counters tells how many
// and its tooltip which (the first ten), without a message box and without
// touching the counter sentence; none after a complete search, none after
// a search the user stopped.
TEST_F(WindowTest, FoldersThatCannotBeReadAreNotedBelowTheCounters) {
  tree.createFile("a.txt", "x");
  std::vector<std::string> locked;
  for (int i = 0; i < 12; ++i) {
    locked.push_back(tree.createDir("locked" + std::to_string(i)));
    ::chmod(locked.back().c_str(), 0);
  }
  TRAWLIX_SKIP_UNLESS_REFUSED(locked[0].c_str());
  const int bottomHeight = frm.Panel2->height();

  struct Step {
    const char* name;
    size_t lockedLeft;  // the others get their permissions back first
    bool stop;          // the user stops the search after some of them
    QString note;       // empty: no note
  };
  const Step steps[] = {
      {"twelve", 12, false, QStringLiteral("  12 Ordner konnten nicht gelesen werden.")},
      {"stopped", 12, true, QString()},
      {"one", 1, false, QStringLiteral("  1 Ordner konnte nicht gelesen werden.")},
      {"none", 0, false, QString()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (size_t i = 0; i < locked.size(); ++i)
      ::chmod(locked[i].c_str(), i < step.lockedLeft ? 0 : 0755);
    ui.messages.clear();
    Search(tree.Root(), QStringLiteral("*.*"), [&] {
      if (step.stop && frm.FolderCount() >= 8) frm.btnStopClick(frm.btnStop);
    });
    if (step.stop) {
      EXPECT_GT(frm.Finder()->UnreadableFolders(), 0u);  // there were holes, and not a word of them
    } else {
      EXPECT_EQ(frm.lblDirCount->text(), QStringLiteral("  13 Unterverzeichnissen."));
    }
    EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  1 Datei mit 1 Bytes in"));
    EXPECT_EQ(ui.messages.size(), step.stop ? 1u : 0u);  // only the stop's own message
    EXPECT_EQ(frm.lblUnreadFolders->isHidden(), step.note.isEmpty());
    EXPECT_EQ(frm.Panel2->height(), bottomHeight + (step.note.isEmpty() ? 0 : 13));
    if (step.note.isEmpty()) continue;
    EXPECT_EQ(frm.lblUnreadFolders->text(), step.note);
    const QStringList tip = frm.lblUnreadFolders->toolTip().split(u'\n');
    ASSERT_EQ(tip.size(), step.lockedLeft > 10 ? 12 : 1 + static_cast<qsizetype>(step.lockedLeft));
    EXPECT_EQ(tip[0], QStringLiteral("Nicht gelesen:"));
    for (qsizetype i = 1; i < tip.size() && i <= 10; ++i) {
      const std::string line = tip[i].toStdString();
      const std::string folder = line.substr(0, line.find(' '));
      EXPECT_TRUE(std::count(locked.begin(), locked.end(), folder.substr(0, folder.size() - 1)))
          << line;
      EXPECT_EQ(line.substr(line.find(' ')), " (Dateizugriff verweigert)");
    }
    if (step.lockedLeft > 10) {
      EXPECT_EQ(tip.back(), QStringLiteral("\u2026 und 2 weitere"));
    }
  }
}

TEST_F(WindowTest, ByteCounterStopsAtItsLimitInsteadOfWrapping) {
  TSearchRec rec;
  rec.Name = "sparse";
  rec.Size = static_cast<uint64_t>(INT64_MAX);
  frm.FinderFileMatch(nullptr, "/x/", rec);
  frm.FinderFileMatch(nullptr, "/x/", rec);
  EXPECT_EQ(frm.TotalBytes(), INT64_MAX);
}

// A row the result table cannot hold ends the search with the general error
// display, worded in German.
TEST_F(WindowTest, RowTheTableCannotHoldIsToldInGerman) {
  TSearchRec rec;
  rec.Name = std::string(70000, 'n');
  RunGuarded(ui, [&] { frm.FinderFileMatch(nullptr, "/x/", rec); });
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].errorBox);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("Der Dateiname ist zu lang für die Ergebnistabelle."));
  EXPECT_EQ(frm.FileCount(), 0);
}

}  // namespace
}  // namespace trawlix
