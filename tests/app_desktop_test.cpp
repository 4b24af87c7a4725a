// The result table and the desktop: Return, Ctrl+Return, Ctrl+C and
// Ctrl+Shift+C, dragging rows out, dropping a folder in, the desktop's
// entries of the context menus and the header's sort.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <optional>

#include "AppTestSupport.h"
#include "app/DesktopActions.h"
#include "app/Messages.h"
#include "app/Tx_main.h"
#include "results/OpenFile.h"
#include "tree/FileListBox.h"

namespace trawlix {
namespace {

// The fixture for a result window, with the file manager's D-Bus request replaced by a fake.
class DesktopTest : public test::WindowTest {
 protected:
  DesktopTest() {
    // Records every URI the window asks a file manager to show. It answers at once with
    // fileManagerAnswers, so a test can choose between the "shown" path and the fallback path.
    frm.AskFileManager = [this](const std::string& uri, std::function<void(bool)> done) {
      asked.push_back(uri);
      done(fileManagerAnswers);
    };
  }
  // Rows are 1-based, as the window counts them, and column 1 holds the name. The function returns
  // 0 when no row has that name.
  int RowOf(const std::string& name) {
    for (int r = 1; r <= frm.FileCount(); ++r)
      if (Cell(r, 1) == name) return r;
    return 0;
  }
  // Adds row to the selection, as Ctrl+click does.
  void AlsoSelect(int row) {
    // The window's rows are 1-based while the model's are 0-based, hence row - 1.
    frm.StringGrid1->selectionModel()->select(
        frm.Results().index(row - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static QByteArray Format(const QMimeData* data, const char* type) {
    // A null mime data object gives an empty array, so comparisons on a missing clipboard fail
    // instead of crashing.
    return data ? data->data(QString::fromLatin1(type)) : QByteArray();
  }
  std::vector<std::string> asked;
  // The answer the fake gives to each request. Tests set it to false to force the open-the-folder
  // fallback.
  bool fileManagerAnswers = true;
};

TEST_F(DesktopTest, ReturnOpensTheHighlightedFileAsTheDoubleClickDoes) {
  tree.createFile("a/x.txt", "x");
  Search(tree.Path("a"));
  Select(1);
  QTest::keyClick(frm.StringGrid1, Qt::Key_Return);
  // The keypad Enter is sent as well, so both keys must open the file: two opens are expected.
  QTest::keyClick(frm.StringGrid1, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(ui.opened.size(), 2u);
  EXPECT_EQ(ui.opened[0].path, tree.Path("a/x.txt"));
  EXPECT_TRUE(ui.opened[0].waitCursor);
  // A file gone since the search: the double-click's message, nothing opened.
  ::unlink(tree.Path("a/x.txt").c_str());
  QTest::keyClick(frm.StringGrid1, Qt::Key_Return);
  EXPECT_EQ(ui.opened.size(), 2u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromStdString(ProgramNotFoundText(tree.Path("a/x.txt"))));
}

TEST_F(DesktopTest, CtrlReturnAsksTheFileManagerAndElseOpensTheFolder) {
  tree.createFile("a/b c#1%.txt", "x");
  Search(tree.Path("a"));
  Select(1);
  QTest::keyClick(frm.StringGrid1, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(asked.size(), 1u);
  // The URI is percent-encoded byte by byte: space becomes %20, # becomes %23 and % becomes %25,
  // so "b c#1%.txt" becomes "b%20c%231%25.txt".
  EXPECT_EQ(asked[0], "file://" + tree.Path("a/b%20c%231%25.txt"));
  EXPECT_TRUE(ui.opened.empty());
  EXPECT_TRUE(ui.messages.empty());

  // No file manager answered: the folder opens, and its failure is told.
  fileManagerAnswers = false;
  // The fake now answers no, so the menu entry falls back to opening the folder. The expected path
  // ends in a slash.
  frm.mnuImOrdner->trigger();
  ASSERT_EQ(ui.opened.size(), 1u);
  EXPECT_EQ(ui.opened[0].path, tree.Path("a/"));
  // The opener is made to fail for the second trigger. The window must then show the open error
  // text built from that result code.
  ui.openResult = kOpenNoApplication;
  frm.mnuImOrdner->trigger();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromStdString(OpenErrorText(
                                     kOpenNoApplication, tree.Path("a/"), tree.Path("a/"))));

  // No row highlighted: the double-click's message; the file manager is not asked.
  ui.messages.clear();
  frm.StringGrid1->selectionModel()->clearSelection();
  QTest::keyClick(frm.StringGrid1, Qt::Key_Return, Qt::ControlModifier);
  // Both menu triggers above asked too, so the count is 3. The Ctrl+Return with no highlighted row
  // must not add a fourth request.
  EXPECT_EQ(asked.size(), 3u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromStdString(ProgramNotFoundText("")));
}

TEST_F(DesktopTest, CtrlCCopiesTheSelectedFilesWithTheirExactBytes) {
  tree.createFile("a/1 tab\there", "x");
  // The name holds bytes that are not valid UTF-8. The URI list must carry them as %FF%FE instead
  // of dropping or replacing them.
  tree.createFile("a/2 \xFF\xFE", "x");
  tree.createFile("a/3 other", "x");
  Search(tree.Path("a"));
  // Sorting by name fixes rows 1 and 2 as the tab name and the byte name. "3 other" stays
  // unselected and must not appear.
  frm.mnuNameSortClick(nullptr);
  Select(1);
  AlsoSelect(2);
  QApplication::clipboard()->clear();
  QTest::keyClick(frm.StringGrid1, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied);
  const std::string a = "file://" + tree.Path("a/1%20tab%09here");
  const std::string b = "file://" + tree.Path("a/2%20%FF%FE");
  // The URI list ends each line with CRLF. The GNOME format starts with "copy" and separates its
  // entries with bare newlines, with no trailing one.
  EXPECT_EQ(Format(copied, "text/uri-list").toStdString(), a + "\r\n" + b + "\r\n");
  EXPECT_EQ(Format(copied, "x-special/gnome-copied-files").toStdString(), "copy\n" + a + "\n" + b);
  EXPECT_EQ(copied->text(),
            QString::fromUtf8(tree.Path("a/1 tab\there") + "\n" + tree.Path("a/2 \xFF\xFE")));

  // Ctrl+Shift+C and "Pfad kopieren": the paths alone.
  for (int way = 0; way < 2; ++way) {
    // The clipboard is cleared before each way, so the check after it sees only what that way
    // copied.
    QApplication::clipboard()->clear();
    if (way == 0)
      QTest::keyClick(frm.StringGrid1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    else
      frm.mnuPfadKopieren->trigger();
    copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    // The path-only copy must not offer a URI list, so a file manager would not paste files from
    // it.
    EXPECT_FALSE(copied->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(copied->text(),
              QString::fromUtf8(tree.Path("a/1 tab\there") + "\n" + tree.Path("a/2 \xFF\xFE")));
  }
}

TEST_F(DesktopTest, DeleteStillActsOnTheTopRowOfASelectionOfSeveral) {
  tree.createFile("a/1.txt", "x");
  tree.createFile("a/2.txt", "x");
  Search(tree.Path("a"));
  frm.mnuNameSortClick(nullptr);
  Select(1);
  AlsoSelect(2);
  // Even with two rows selected, Delete removes only the file of the top row.
  QTest::keyClick(frm.StringGrid1, Qt::Key_Delete);
  EXPECT_FALSE(test::Exists(tree.Path("a/1.txt")));
  EXPECT_TRUE(test::Exists(tree.Path("a/2.txt")));
  // A blank row is copied as nothing.
  QApplication::clipboard()->clear();
  // Row 1 is now the blank row left by the delete. Copying it must put no URI list on the
  // clipboard.
  Select(1);
  QTest::keyClick(frm.StringGrid1, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  EXPECT_TRUE(!copied || !copied->hasFormat(QStringLiteral("text/uri-list")));
}

TEST_F(DesktopTest, DraggedRowsCarryTheirFilesToBeCopiedOrLinked) {
  tree.createFile("a/x.txt", "x");
  tree.createFile("a/y z.txt", "x");
  Search(tree.Path("a"));
  frm.mnuNameSortClick(nullptr);
  TResultTable& model = frm.Results();
  EXPECT_TRUE(frm.StringGrid1->dragEnabled());
  EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction | Qt::LinkAction);
  EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsDragEnabled);
  // Every cell of both rows, as a drag of whole rows hands them over.
  QModelIndexList cells;
  // The cells are given bottom row first and in every column. The URI list must still name each
  // file once and in row order.
  for (int r : {1, 0})
    for (int c = 0; c < 4; ++c) cells << model.index(r, c);
  std::unique_ptr<QMimeData> data(model.mimeData(cells));
  ASSERT_TRUE(data);
  EXPECT_EQ(Format(data.get(), "text/uri-list").toStdString(),
            "file://" + tree.Path("a/x.txt") + "\r\nfile://" + tree.Path("a/y%20z.txt") + "\r\n");
  EXPECT_TRUE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
  // A blank row is no file to drag.
  Select(1);
  // The delete leaves row 1 blank. The blank row then loses its drag flag and gives no mime data.
  QTest::keyClick(frm.StringGrid1, Qt::Key_Delete);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.mimeData({model.index(0, 0)}), nullptr);
}

TEST_F(DesktopTest, ADroppedFolderBecomesTheSearchLocation) {
  tree.createFile("start/x.txt", "x");
  // A folder named with a single non-UTF-8 byte. It arrives as %FF in the dropped URI and must be
  // decoded back to that byte.
  tree.createFile("other dir/\xFF/y.txt", "x");
  frm.MoveToFolder(tree.Path("start"), TSelectMode::Move);
  const std::string target = tree.Path("other dir/\xFF");

  // Through the window's drop, as a file manager drops it.
  QMimeData data;
  // The list ends with CRLF, as a file manager writes it.
  data.setData(QStringLiteral("text/uri-list"),
               QByteArray::fromStdString("file://" + tree.Path("other%20dir/%FF") + "\r\n"));
  const QPoint at = frm.StringGrid1->geometry().center();
  // The enter event must be accepted, or no drop would follow it.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frm, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(&frm, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Pending events are run before the checks, so any work the drop queued is done by then.
  QApplication::processEvents();
  EXPECT_EQ(frm.FileListBox1->Directory(), target);
  EXPECT_EQ(frm.VirtualExplorerTreeview1->SelectedPath(), target);
  EXPECT_TRUE(ui.messages.empty());

  // What is no single local folder is told and changes nothing.
  struct Refused {
    std::string list;
    QString text;
  };
  // Each list is refused with its own warning: two entries, a plain file, a missing path, and a
  // URI that is not a local file.
  const Refused refused[] = {
      {"file://" + tree.Path("start") + "\r\nfile://" + tree.Path("other%20dir") + "\r\n",
       DropSeveralText()},
      {"file://" + tree.Path("start/x.txt") + "\r\n",
       DropNotFolderText(QString::fromStdString(tree.Path("start/x.txt")))},
      {"file://" + tree.Path("gone") + "\r\n",
       DropNotFolderText(QString::fromStdString(tree.Path("gone")))},
      {"https://example.org/folder/\r\n", DropNotLocalText()},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.list);
    ui.messages.clear();
    frm.DropUriList(r.list);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, TMsgKind::Warning);
    EXPECT_EQ(ui.messages[0].text, r.text);
    // After each refusal the list still shows the folder from the accepted drop.
    EXPECT_EQ(frm.FileListBox1->Directory(), target);
  }
}

TEST_F(DesktopTest, HeaderClicksSortAndReverseTheListView) {
  // The sizes are 2, 1 and 3 bytes and the modification times are increasing c, b, a. This makes
  // the orders by size and by date differ from the order by name.
  tree.createFile("a/b.txt", "12", 1104497110);
  tree.createFile("a/c.txt", "1", 1104497000);
  tree.createFile("a/a.txt", "123", 1104497200);
  Search(tree.Path("a"));
  auto names = [&] {
    std::vector<std::string> n;
    for (int r = 1; r <= frm.FileCount(); ++r) n.push_back(Cell(r, 1));
    return n;
  };
  QHeaderView* header = frm.StringGrid1->horizontalHeader();
  frm.HeaderClick(TResultTable::colName);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), TResultTable::colName);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  frm.HeaderClick(TResultTable::colName);
  EXPECT_EQ(names(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  frm.HeaderClick(TResultTable::colSize);
  // Size sorts ascending on its first click: c.txt (1 byte), b.txt (2), a.txt (3).
  EXPECT_EQ(names(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
  EXPECT_EQ(header->sortIndicatorSection(), TResultTable::colSize);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  frm.HeaderClick(TResultTable::colDate);
  EXPECT_EQ(names(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
  // A second click on the same column reverses it, so the date order turns from c, b, a into a, b,
  // c.
  frm.HeaderClick(TResultTable::colDate);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  // The menu's extension order has no column: no arrow.
  frm.mnuExtensionSortClick(nullptr);
  // The extension order has no matching column, so the sort arrow is hidden.
  EXPECT_FALSE(header->isSortIndicatorShown());
  // A double-click on the header opens the highlighted file and sorts
  // nothing.
  Select(2);
  // Row 2 is b.txt in the current order. The double-click must open it and must not count as a
  // sort click.
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(header->sectionViewportPosition(TResultTable::colName) + 10, 5));
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_FALSE(header->isSortIndicatorShown());
  ASSERT_EQ(ui.opened.size(), 1u);
  EXPECT_EQ(ui.opened[0].path, tree.Path("a/b.txt"));
  // A real click sorts once the time of a double-click has passed.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(TResultTable::colName) + 10, 5));
  // A single click does not sort at once. The arrow appears only after a double-click interval
  // passes without a second click.
  EXPECT_FALSE(header->isSortIndicatorShown());
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_EQ(header->sortIndicatorSection(), TResultTable::colName);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  // A new search drops the arrow.
  Search(tree.Path("a"));
  // A new search resets the list order, so the header's arrow goes.
  EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(DesktopTest, TheDuplicateViewKeepsItsOrderOnHeaderClicks) {
  // Two files with equal content, so the duplicate view has a group to show.
  tree.createFile("a/1.txt", "same");
  tree.createFile("a/2.txt", "same");
  tree.createFile("a/3.txt", "other");
  Search(tree.Path("a"));
  frm.btnFindIdenticalClick(nullptr);
  ASSERT_TRUE(frm.DuplicateView());
  std::vector<std::string> before;
  for (int r = 1; r <= frm.FileCount(); ++r) before.push_back(Cell(r, 1));
  frm.HeaderClick(TResultTable::colName);
  frm.HeaderClick(TResultTable::colName);
  std::vector<std::string> after;
  for (int r = 1; r <= frm.FileCount(); ++r) after.push_back(Cell(r, 1));
  // Header clicks must not reorder the duplicate view, and they show no arrow there.
  EXPECT_EQ(after, before);
  EXPECT_FALSE(frm.StringGrid1->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(DesktopTest, TheContextMenusEndWithTheDesktopsEntries) {
  for (QMenu* menu : {frm.PopupMenu1, frm.PopupMenu2}) {
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 6);
    const qsizetype n = actions.size();
    // The last five actions are a separator and the four desktop entries. The last entry carries
    // the "Öffnen mit…" submenu.
    EXPECT_TRUE(actions[n - 5]->isSeparator());
    EXPECT_EQ(actions[n - 4]->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(actions[n - 3]->text(), QStringLiteral("Im Ordner anzeigen"));
    EXPECT_EQ(actions[n - 2]->text(), QStringLiteral("Pfad kopieren"));
    EXPECT_EQ(actions[n - 1]->text(), QStringLiteral("Öffnen mit…"));
    EXPECT_EQ(actions[n - 1]->menu(), frm.mnuOeffnenMit);
  }
  // The existing entries keep their places.
  EXPECT_EQ(frm.PopupMenu1->actions().indexOf(frm.mnuDirSort), 0);
  // The older entries stay at their indexes: the desktop entries are appended, not inserted.
  EXPECT_EQ(frm.PopupMenu1->actions().indexOf(frm.mnuSizeSort), 4);
  EXPECT_EQ(frm.PopupMenu2->actions().indexOf(frm.mnuLoeschen), 0);

  tree.createFile("a/x.txt", "x");
  Search(tree.Path("a"));
  Select(1);
  frm.mnuOeffnen->trigger();
  ASSERT_EQ(ui.opened.size(), 1u);
  EXPECT_EQ(ui.opened[0].path, tree.Path("a/x.txt"));
}

TEST_F(DesktopTest, OpenWithListsTheTypesApplicationsAndStartsTheChosenOne) {
  // A desktop of its own: one application for texts, a stand-in that
  // writes what it was given.
  const std::string out = tree.Path("started");
  // The script writes its arguments to a temporary file and then moves it into place. The poll
  // below therefore sees the file only once it is complete.
  tree.createFile("bin/stand-in", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp'\nmv '" +
                                      out + ".tmp' '" + out + "'\n");
  ::chmod(tree.Path("bin/stand-in").c_str(), 0755);
  tree.createFile("data/applications/test-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Testbetrachter\nExec=" +
                      tree.Path("bin/stand-in") + " --view %f\nMimeType=text/plain;\n");
  // The machine's own applications may follow it: it is the default.
  tree.createFile("data/applications/mimeapps.list",
                  "[Default Applications]\ntext/plain=test-viewer.desktop\n");
  // The user's data folder is pointed at the tree, so the viewer entry and its default association
  // are found first.
  const char* oldHome = getenv("XDG_DATA_HOME");
  const std::optional<std::string> savedHome =
      oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
  setenv("XDG_DATA_HOME", tree.Path("data").c_str(), 1);

  tree.createFile("a/notes 1.txt", "hello");
  Search(tree.Path("a"));
  Select(1);
  // The menu is filled when it is about to show, so the signal is emitted by hand.
  emit frm.mnuOeffnenMit->aboutToShow();
  QList<QAction*> apps = frm.mnuOeffnenMit->actions();
  ASSERT_GE(apps.size(), 1);
  EXPECT_EQ(apps[0]->text(), QStringLiteral("Testbetrachter"));
  apps[0]->trigger();
  // Polls for up to 100 × 50 ms, since the chosen application runs as a separate process.
  for (int i = 0; i < 100 && !test::Exists(out); ++i) QTest::qWait(50);
  // The %f field code became one argument holding the path with its space intact.
  EXPECT_EQ(test::ReadAll(out), "--view\n" + tree.Path("a/notes 1.txt") + "\n");
  EXPECT_TRUE(ui.messages.empty());

  // No row: the menu says so.
  frm.StringGrid1->selectionModel()->clearSelection();
  // With nothing highlighted, the menu holds a single disabled entry that states no file is
  // chosen.
  emit frm.mnuOeffnenMit->aboutToShow();
  apps = frm.mnuOeffnenMit->actions();
  ASSERT_EQ(apps.size(), 1);
  EXPECT_FALSE(apps[0]->isEnabled());
  EXPECT_EQ(apps[0]->text(), NoFileChosenText());

  // XDG_DATA_HOME is put back, or unset, so later tests use the real data folders.
  savedHome ? setenv("XDG_DATA_HOME", savedHome->c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

// Without a session bus the answer comes at once, and it is no.
TEST(FileManagerRequestTest, NoSessionBusIsNoFileManager) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved =
      address ? std::optional<std::string>(address) : std::nullopt;
  // The session bus address is removed so that no bus can be reached.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::optional<bool> shown;  // XDG_RUNTIME_DIR is the tests' own: no bus socket there
  QObject context;
  // The check right after the call shows the callback already ran with false. No event loop is
  // needed in this case.
  AskFileManagerToShow("file:///tmp/x", 100, &context, [&](bool s) { shown = s; });
  EXPECT_EQ(shown, false);
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
}

}  // namespace
}  // namespace trawlix
