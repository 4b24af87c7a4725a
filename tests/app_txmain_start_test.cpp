// Starting and closing the window with the settings store: size, place,
// the folder of the tree and the file list, and what is stored at the
// close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableView>
#include <QTest>
#include <memory>
#include <set>
#include <string>

#include "AppTestSupport.h"
#include "RecordingInteraction.h"
#include "TempTree.h"
#include "app/Tx_main.h"
#include "platform/Paths.h"
#include "tree/FileListBox.h"
#include "tree/FolderTree.h"

namespace trawlix {
namespace {

// Start and close with the settings store.
class StartTest : public ::testing::Test {
 protected:
  std::unique_ptr<TfrmTrawlix> Start() { return std::make_unique<TfrmTrawlix>(ui); }
  void WriteStore(const std::string& values) { store.Write("[General]\n" + values); }
  QSettings Stored() {
    return QSettings(QString::fromStdString(store.ConfPath()), QSettings::IniFormat);
  }
  static QPoint Centred(TfrmTrawlix& frm) {
    return CentredTopLeft(frm.screen()->geometry(), frm.frameGeometry().size());
  }

  test::StoreFolder store;
  test::RecordingInteraction ui;
  test::TempTree tree;
};

// The first start shows the design size, the tree on the folder the file
// list shows (opened down to it and selected), the focus on the grid; a
// close at once stores that folder.
TEST_F(StartTest, FirstStartWithoutAStore) {
  auto frm = Start();
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_NE(frm->Options(), nullptr);
  EXPECT_EQ(frm->size(), QSize(976, 768));
  TFolderTree* t = frm->VirtualExplorerTreeview1;
  EXPECT_EQ(t->SelectedPath(), GetCurrentDir());
  EXPECT_EQ(t->currentIndex(), t->selectionModel()->selectedRows().value(0));
  for (QModelIndex up = t->currentIndex().parent(); up.isValid(); up = up.parent())
    EXPECT_TRUE(t->isExpanded(up));
  EXPECT_EQ(frm->FileListBox1->Directory(), GetCurrentDir());
  EXPECT_EQ(frm->focusWidget(), frm->StringGrid1);
  EXPECT_EQ(frm->edtFileMask->text(), QStringLiteral("*.*"));
  EXPECT_EQ(frm->FilterComboBox1->currentIndex(), 0);
  ASSERT_NE(frm->Finder(), nullptr);
  EXPECT_TRUE(frm->Finder()->Criteria().Files().Subfolders());
  frm->show();
  EXPECT_EQ(frm->pos(), Centred(*frm));
  frm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
  EXPECT_EQ(QApplication::focusWidget(), frm->StringGrid1);
  EXPECT_TRUE(t->visualRect(t->currentIndex()).intersects(t->viewport()->rect()));
  frm->close();
  EXPECT_EQ(Stored().value("LastDir").toString().toStdString(), GetCurrentDir());
  EXPECT_EQ(Stored().value("WinMainWidth").toInt(), 976);
  EXPECT_EQ(Stored().value("WinMainHeight").toInt(), 768);
}

TEST_F(StartTest, StoredFolderMovesTheTreeAndTheListOnlyWhenItIsAFolder) {
  tree.createFile("kept/f.txt");
  tree.createFile("plain.txt");
  const struct {
    const char* name;
    std::string lastDir;
    bool moves;
  } cases[] = {
      {"existing folder", tree.Path("kept"), true},
      {"removed folder", tree.Path("gone"), false},
      {"a file", tree.Path("plain.txt"), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreFolder own;
    ui.messages.clear();
    // Top and left far off the screen: the window opens centred all the same.
    own.Write(
        "[General]\nWinMainTop=5000\nWinMainLeft=-7000\nWinMainHeight=700\nWinMainWidth="
        "1000\nLastDir=" +
        c.lastDir + "\n");
    auto frm = Start();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(frm->size(), QSize(1000, 700));
    if (c.moves) {
      EXPECT_EQ(frm->focusWidget(), frm->VirtualExplorerTreeview1);
      EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), c.lastDir);
      EXPECT_EQ(frm->FileListBox1->Directory(), c.lastDir);
      ASSERT_EQ(frm->FileListBox1->Count(), 1);
      EXPECT_EQ(frm->FileListBox1->Entry(0).name, "f.txt");
    } else {
      EXPECT_EQ(frm->focusWidget(), frm->StringGrid1);
      EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), GetCurrentDir());
      EXPECT_EQ(frm->FileListBox1->Directory(), GetCurrentDir());
    }
    frm->show();
    EXPECT_EQ(frm->pos(), Centred(*frm));
  }
}

// Started in a folder that was removed: the file list is empty and a search
// lists nothing there, as for any missing folder; it does not fall back to
// the root.
TEST_F(StartTest, VanishedCurrentFolderListsNothingAndSearchesNothing) {
  test::InVanishedFolder gone;
  auto frm = Start();
  EXPECT_EQ(frm->FileListBox1->Directory(), "");
  EXPECT_EQ(frm->FileListBox1->Count(), 0);
  EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), "");
  frm->btnSearchClick(frm->btnSearch);
  EXPECT_EQ(frm->FileCount(), 0);
  EXPECT_EQ(frm->FolderCount(), 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine passenden Dateien gefunden!"));
}

TEST_F(StartTest, MissingWinMainTopStopsTheRead) {
  tree.createDir("kept");
  WriteStore("WinMainLeft=10\nWinMainHeight=500\nWinMainWidth=700\nLastDir=" + tree.Path("kept") +
             "\n");
  auto frm = Start();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_FALSE(ui.messages[0].errorBox);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("FEHLER:  Die Einstellungen können nicht gelesen werden."));
  EXPECT_EQ(frm->size(), QSize(976, 768));
  EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), GetCurrentDir());
  EXPECT_EQ(frm->FileListBox1->Directory(), GetCurrentDir());
}

// Sizes that would hide controls or outgrow the screen are not used, and
// the size used is the one stored at the close.
TEST_F(StartTest, StoredSizesOutOfRangeGiveTheDesignSizeOrTheScreen) {
  const QSize screen = QApplication::primaryScreen()->availableGeometry().size();
  ASSERT_EQ(screen, QSize(1280, 1024));
  const struct {
    const char* name;
    std::string store;
    QSize expected;
  } cases[] = {
      {"the old default", "WinMainHeight=600\nWinMainWidth=600\n", {976, 768}},
      {"zero", "WinMainHeight=0\nWinMainWidth=0\n", {976, 768}},
      {"negative and huge", "WinMainHeight=-20\nWinMainWidth=2147483647\n", {1280, 768}},
      {"too low", "WinMainHeight=500\nWinMainWidth=1100\n", {1100, 768}},
      {"beyond the screen", "WinMainHeight=5000\nWinMainWidth=1000\n", {1000, 1024}},
      {"in range", "WinMainHeight=700\nWinMainWidth=900\n", {900, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStore("WinMainTop=0\nWinMainLeft=0\n" + c.store);
    auto frm = Start();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(frm->size(), c.expected);
    frm->show();
    frm->close();
    EXPECT_EQ(
        QSize(Stored().value("WinMainWidth").toInt(), Stored().value("WinMainHeight").toInt()),
        c.expected);
  }
}

// The stored folder exists but cannot be entered: the message, and the tree
// on the folder the file list stays in.
TEST_F(StartTest, StoredFolderThatCannotBeEnteredLeavesTreeAndListOnTheCurrentFolder) {
  const std::string closed = tree.createDir("closed");
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  WriteStore("WinMainTop=0\nWinMainLeft=0\nWinMainHeight=700\nWinMainWidth=1000\nLastDir=" +
             closed + "\n");
  TRAWLIX_SKIP_UNLESS_REFUSED(closed.c_str());
  auto frm = Start();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Dateizugriff verweigert."));
  EXPECT_EQ(frm->FileListBox1->Directory(), GetCurrentDir());
  EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), GetCurrentDir());
  EXPECT_EQ(frm->focusWidget(), frm->StringGrid1);
}

// Started in a hidden folder: the tree shows it, and that one alone of the
// hidden folders beside it.
TEST_F(StartTest, StartInAHiddenFolderShowsItInTheTree) {
  const std::string inner = tree.createDir(".versteckt/innen");
  tree.createDir(".anderer");
  tree.createDir("sichtbar");
  test::InFolder there(inner);
  auto frm = Start();
  TFolderTree* t = frm->VirtualExplorerTreeview1;
  EXPECT_EQ(t->SelectedPath(), inner);
  EXPECT_EQ(frm->FileListBox1->Directory(), inner);
  const QModelIndex root = t->currentIndex().parent().parent();
  std::set<QString> shown;
  for (int r = 0; r < t->model()->rowCount(root); ++r)
    shown.insert(t->model()->index(r, 0, root).data().toString());
  EXPECT_EQ(shown, (std::set<QString>{QStringLiteral(".versteckt"), QStringLiteral("sichtbar")}));
}

TEST_F(StartTest, CloseStoresGeometryAndTheTreesFolderForTheNextStart) {
  tree.createFile("kept/f.txt");
  const std::string kept = tree.Path("kept");
  {
    auto frm = Start();
    frm->show();
    frm->resize(800, 650);
    frm->move(30, 40);
    ASSERT_TRUE(frm->VirtualExplorerTreeview1->SelectPath(kept));
    const QPoint at = frm->pos();
    frm->close();
    EXPECT_EQ(frm->Finder(), nullptr);
    EXPECT_TRUE(ui.messages.empty());
    QSettings s = Stored();
    EXPECT_EQ(s.value("WinMainTop").toInt(), at.y());
    EXPECT_EQ(s.value("WinMainLeft").toInt(), at.x());
    EXPECT_EQ(s.value("WinMainHeight").toInt(), 650);
    EXPECT_EQ(s.value("WinMainWidth").toInt(), 800);
    EXPECT_EQ(s.value("LastDir").toString().toStdString(), kept);
  }
  {
    auto frm = Start();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(frm->size(), QSize(800, 650));
    EXPECT_EQ(frm->FileListBox1->Directory(), kept);
    // A selection the user takes away (Ctrl+click) comes back, as the file
    // list still shows its folder.
    frm->VirtualExplorerTreeview1->selectionModel()->clearSelection();
    EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), kept);
    // Nothing selected in the tree at close: no folder stored.
    {
      const QSignalBlocker quiet(frm->VirtualExplorerTreeview1);
      frm->VirtualExplorerTreeview1->selectionModel()->clearSelection();
    }
    frm->close();
  }
  EXPECT_EQ(Stored().value("LastDir").toString(), QString());
  auto frm = Start();
  EXPECT_EQ(frm->FileListBox1->Directory(), GetCurrentDir());
  EXPECT_TRUE(ui.messages.empty());
}

// A folder whose name is not UTF-8 (with ";" and a trailing blank too) is
// chosen in the tree by its bytes, drawn with \xNN, searched, stored at
// close and chosen again at the next start.
TEST_F(StartTest, FolderThatIsNotUtf8IsChosenSearchedAndRestoredAtTheNextStart) {
  const std::string rel = "caf\xE9;alt ";
  tree.createFile(rel + "/drin.txt", "1");
  tree.createFile("caf\xEF\xBF\xBD;alt /falsch.txt", "22");  // what it looks like decoded
  tree.createFile("caf?;alt /falsch.txt", "333");
  const std::string odd = tree.Path(rel);
  {
    auto frm = Start();
    TFolderTree* t = frm->VirtualExplorerTreeview1;
    ASSERT_TRUE(t->SelectPath(odd));
    EXPECT_EQ(t->SelectedPath(), odd);
    EXPECT_EQ(t->currentIndex().data().toString(), QStringLiteral("caf\\xE9;alt "));
    EXPECT_EQ(frm->FileListBox1->Directory(), odd);
    frm->btnSearchClick(frm->btnSearch);
    ASSERT_EQ(frm->FileCount(), 1);
    EXPECT_EQ(frm->Results().CellText(1, 0), odd + "/");
    EXPECT_EQ(frm->Results().CellText(1, 1), "drin.txt");
    frm->close();
  }
  auto frm = Start();
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(frm->VirtualExplorerTreeview1->SelectedPath(), odd);
  EXPECT_EQ(frm->FileListBox1->Directory(), odd);
}

TEST_F(StartTest, StoreThatCannotBeWrittenIsToldAndTheWindowStillCloses) {
  // The folder of the store is a regular file.
  store.Use(tree.createFile("not-a-folder"));
  auto frm = Start();
  EXPECT_TRUE(ui.messages.empty());
  frm->show();
  frm->close();
  EXPECT_FALSE(frm->isVisible());
  EXPECT_EQ(frm->Finder(), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("FEHLER:  Die Einstellungen können nicht gespeichert werden."));
}

}  // namespace
}  // namespace trawlix
