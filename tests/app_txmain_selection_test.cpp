// The left side of the window: the folder tree, the file list, the mask
// field and the filter list, and the search they set up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/Tx_main.h"
#include "platform/Paths.h"
#include "tree/FileListBox.h"
#include "tree/FolderTree.h"

namespace trawlix {
namespace {

using test::WindowTest;

TEST_F(WindowTest, FolderTreeAndFileList) {
  tree.createFile("one/x.txt");
  tree.createFile("one/B.txt");
  tree.createDir("one/two");
  TFolderTree* t = frm.VirtualExplorerTreeview1;
  int changes = 0;
  QObject::connect(t, &TFolderTree::Change, [&] { ++changes; });
  EXPECT_EQ(t->SelectedPath(), GetCurrentDir());
  const std::string target = tree.Root() + "one";
  ASSERT_TRUE(t->SelectPath(target + "/"));
  EXPECT_EQ(t->SelectedPath(), target);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(t->isExpanded(t->currentIndex()));
  // Moving to the same folder again still tells the listener.
  ASSERT_TRUE(t->SelectPath(target));
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(t->SelectPath(tree.Root() + "missing"));
  EXPECT_FALSE(t->SelectPath(tree.Root() + "one/x.txt"));
  EXPECT_EQ(t->SelectedPath(), target);
  EXPECT_EQ(changes, 2);

  frm.FileListBox1->SetDirectory(target);
  EXPECT_EQ(frm.FileListBox1->Directory(), target);
  ASSERT_EQ(frm.FileListBox1->Count(), 2);  // files only, not the subfolder
  EXPECT_EQ(frm.FileListBox1->Entry(0).text, QStringLiteral("B.txt"));
}

// The folder tree, the file list, the mask field and the filter list.
class SelectionTest : public WindowTest {
 protected:
  // Moves the tree as a click would; the window follows its change event.
  void SelectInTree(const std::string& path) {
    ASSERT_TRUE(frm.VirtualExplorerTreeview1->SelectPath(path));
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (int i = 0; i < frm.FileListBox1->Count(); ++i)
      names.push_back(frm.FileListBox1->Entry(i).name);
    return names;
  }
  // Chooses a filter entry as the drop-down does.
  void Choose(int index) {
    frm.FilterComboBox1->setCurrentIndex(index);
    emit frm.FilterComboBox1->activated(index);
  }
  void Type(const QString& text) {
    frm.edtFileMask->selectAll();
    QTest::keyClicks(frm.edtFileMask, text);
  }
  void ClickEntry(int row) {
    TFileListBox* list = frm.FileListBox1;
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  std::string Dir() { return frm.FileListBox1->Directory(); }
  std::string Folder(const std::string& rel) { return tree.Root() + rel; }
};

TEST_F(SelectionTest, TreeMovesTheFileListAndResetsTheMaskField) {
  tree.createFile("a/b.txt");
  tree.createFile("a/A.doc");
  tree.createDir("a/sub");
  tree.createFile("b/x.c", "123");
  Type(QStringLiteral("*.txt"));
  ASSERT_EQ(frm.edtFileMask->text(), QStringLiteral("*.txt"));

  SelectInTree(Folder("a"));
  EXPECT_EQ(Dir(), Folder("a"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"A.doc", "b.txt"}));
  EXPECT_EQ(frm.FileListBox1->ItemIndex(), -1);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.*"));
  EXPECT_EQ(frm.edtFileMask->selectedText(), QStringLiteral("*.*"));

  // The folder the list shows already: nothing changes, the typed mask stays.
  Type(QStringLiteral("*.txt"));
  SelectInTree(Folder("a/"));
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.txt"));

  SelectInTree(Folder("b"));
  EXPECT_EQ(Dir(), Folder("b"));
  EXPECT_EQ(Listed(), std::vector<std::string>{"x.c"});
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.*"));

  // A selected folder that is gone when its change arrives: the list, and
  // with it the search location, stays.
  {
    const QSignalBlocker quiet(frm.VirtualExplorerTreeview1);
    SelectInTree(tree.createDir("c"));
  }
  std::filesystem::remove(Folder("c"));
  frm.VirtualExplorerTreeview1Change(frm.VirtualExplorerTreeview1, QModelIndex());
  EXPECT_EQ(Dir(), Folder("b"));
  // Through the change event the tree goes back to the list's folder.
  emit frm.VirtualExplorerTreeview1->Change();
  EXPECT_EQ(frm.VirtualExplorerTreeview1->SelectedPath(), Folder("b"));
  EXPECT_EQ(Dir(), Folder("b"));
  EXPECT_TRUE(ui.messages.empty());

  frm.btnSearchClick(frm.btnSearch);
  EXPECT_EQ(frm.FileCount(), 1);
  EXPECT_EQ(Cell(1, 0), Folder("b/"));
  EXPECT_EQ(frm.TotalBytes(), 3);
}

TEST_F(SelectionTest, ChoosingAFilterEntrySetsTheListsMaskAndPutsItBackAfterTyping) {
  const char* entries[][2] = {
      {"Alle Dateien (*.*)", "*.*"},       {"temporäre Dateien (*.tmp)", "*.tmp"},
      {"Word-Dokumente (*.doc)", "*.doc"}, {"Textdateien (*.txt)", "*.txt"},
      {"C-Sourcen (*.c)", "*.c"},          {"Pascal-Sourcen (*.pas)", "*.pas"},
      {"Programme (*.exe)", "*.exe"},
  };
  ASSERT_EQ(frm.FilterComboBox1->count(), 7);
  EXPECT_FALSE(frm.FilterComboBox1->isEditable());
  EXPECT_EQ(frm.FilterComboBox1->currentIndex(), 0);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(frm.FilterComboBox1->itemText(i), QString::fromUtf8(entries[i][0]));
    EXPECT_EQ(frm.FilterComboBox1->itemData(i).toString(), QString::fromUtf8(entries[i][1]));
  }

  tree.createFile("a.txt");
  tree.createFile("b.TXT");
  tree.createFile("c.doc");
  tree.createFile("d.exe");
  SelectInTree(tree.Root());
  Choose(3);
  EXPECT_EQ(frm.FileListBox1->Mask(), "*.txt");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.txt", "b.TXT"}));
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.txt"));

  // Typing changes neither the list nor the filter; choosing the same entry
  // again restores its mask in the field.
  Type(QStringLiteral("*.doc"));
  EXPECT_EQ(Listed().size(), 2u);
  Choose(3);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.txt"));
  EXPECT_EQ(Listed().size(), 2u);

  Choose(0);
  EXPECT_EQ(Listed().size(), 4u);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.*"));

  // With no current entry the last one is made current first.
  frm.FilterComboBox1->setCurrentIndex(-1);
  frm.FilterComboBox1Change(frm.FilterComboBox1);
  EXPECT_EQ(frm.FilterComboBox1->currentIndex(), 6);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.exe"));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SelectionTest, PickingAFileWritesItsNameSelectedAndTheSearchLooksForExactlyIt) {
  const std::string odd = "caf\xE9.txt";  // Latin-1 bytes, not UTF-8
  tree.createFile("plain.txt", "1");
  tree.createFile(odd, "22");
  tree.createFile("caf\xEF\xBF\xBD.txt", "333");  // what the odd name looks like decoded
  tree.createFile("sub/" + odd, "4444");
  SelectInTree(tree.Root());
  ASSERT_EQ(frm.FileListBox1->Count(), 3);
  int plainRow = -1, oddRow = -1;
  for (int i = 0; i < 3; ++i) {
    if (frm.FileListBox1->Entry(i).name == "plain.txt") plainRow = i;
    if (frm.FileListBox1->Entry(i).name == odd) oddRow = i;
  }
  ASSERT_GE(plainRow, 0);
  ASSERT_GE(oddRow, 0);

  ClickEntry(plainRow);
  EXPECT_EQ(frm.FileListBox1->ItemIndex(), plainRow);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("plain.txt"));
  EXPECT_EQ(frm.edtFileMask->selectedText(), QStringLiteral("plain.txt"));
  // Selecting the entry that is selected already does nothing.
  Type(QStringLiteral("typed"));
  ClickEntry(plainRow);
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("typed"));

  ClickEntry(oddRow);
  EXPECT_EQ(frm.edtFileMask->text(), frm.FileListBox1->Entry(oddRow).text);
  EXPECT_EQ(frm.edtFileMask->selectedText(), frm.edtFileMask->text());
  EXPECT_EQ(frm.FileListBox1->FileEditBytes(), odd);

  // The search looks for the picked bytes: both files of that name, not the
  // one whose name merely looks the same.
  frm.btnSearchClick(frm.btnSearch);
  ASSERT_EQ(frm.FileCount(), 2);
  EXPECT_EQ(frm.TotalBytes(), 2 + 4);
  EXPECT_EQ(Cell(1, 1), odd);
  EXPECT_TRUE(ui.messages.empty());
}

// The search walks exactly the file list's folder: a ";" in its name does
// not make two folders of it, and blanks at its end are part of it.
TEST_F(SelectionTest, FoldersWithSemicolonsAndBlanksAreSearchedAsTheyAre) {
  const struct {
    const char* folder;
    const char* decoy;  // what a split or trimmed folder text would reach
  } rows[] = {
      {"Projekte;alt", "Projekte"},
      {"ende ", "ende"},
      {" vorn", "vorn"},
      {"<klein", "klein"},
  };
  for (const auto& row : rows) {
    tree.createFile(std::string(row.folder) + "/richtig.txt", "1");
    tree.createFile(std::string(row.decoy) + "/falsch.txt", "22");
  }
  tree.createFile("alt/falsch.txt", "333");
  for (const auto& row : rows) {
    SelectInTree(Folder(row.folder));
    ASSERT_EQ(Dir(), Folder(row.folder)) << row.folder;
    frm.btnSearchClick(frm.btnSearch);
    ASSERT_EQ(frm.FileCount(), 1) << row.folder;
    EXPECT_EQ(Cell(1, 0), Folder(row.folder) + "/") << row.folder;
    EXPECT_EQ(Cell(1, 1), "richtig.txt") << row.folder;
  }
  EXPECT_TRUE(ui.messages.empty());
}

// A picked name is one exact name: ";" does not split it, "*" and "?" are
// no wildcards, and blanks stay. Typed text keeps the mask rules.
TEST_F(SelectionTest, PickedNamesAreSearchedExactlyAndTypedTextAsMasks) {
  for (const char* n :
       {"a;b.txt", "a", "b.txt", "Bericht*", "Bericht1", "was?", "wasd", " rand ", "rand"})
    tree.createFile(n, "x");
  tree.createFile("sub/a;b.txt", "yy");
  SelectInTree(tree.Root());
  auto pick = [&](const std::string& name) {
    for (int i = 0; i < frm.FileListBox1->Count(); ++i)
      if (frm.FileListBox1->Entry(i).name == name) return ClickEntry(i);
    FAIL() << "not listed: " << name;
  };
  auto found = [&] {
    std::set<std::string> names;
    for (int r = 1; r <= frm.FileCount(); ++r)
      names.insert(Cell(r, 0).substr(tree.Root().size()) + Cell(r, 1));
    return names;
  };
  pick("a;b.txt");
  frm.btnSearchClick(frm.btnSearch);
  EXPECT_EQ(found(), (std::set<std::string>{"a;b.txt", "sub/a;b.txt"}));
  for (const char* n : {"Bericht*", "was?", " rand "}) {
    pick(n);
    frm.btnSearchClick(frm.btnSearch);
    EXPECT_EQ(found(), std::set<std::string>{n}) << n;
  }
  // The same text typed is mask text again.
  Type(QStringLiteral("a;b.txt"));
  frm.btnSearchClick(frm.btnSearch);
  EXPECT_EQ(found(), (std::set<std::string>{"a", "b.txt"}));
}

TEST_F(SelectionTest, FolderThatCannotBeEnteredKeepsTheListShowsAccessDeniedAndTheTreeGoesBack) {
  tree.createFile("open/one.txt");
  const std::string closed = tree.createDir("closed");
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  SelectInTree(Folder("open"));
  Type(QStringLiteral("*.c"));

  // Root passes over permissions; without that right it is refused like
  // everyone else.
  TRAWLIX_SKIP_UNLESS_REFUSED(closed.c_str());
  ASSERT_EQ(errno, EACCES);

  SelectInTree(closed);
  // After the message the tree names the list's folder again.
  EXPECT_EQ(frm.VirtualExplorerTreeview1->SelectedPath(), Folder("open"));
  EXPECT_EQ(Dir(), Folder("open"));
  EXPECT_EQ(Listed(), std::vector<std::string>{"one.txt"});
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.c"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].errorBox);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Dateizugriff verweigert."));
}

}  // namespace
}  // namespace trawlix
