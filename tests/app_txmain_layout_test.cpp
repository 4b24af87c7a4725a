// The main window's controls: their names, places, texts and captions at
// any size, the window's start size and centring, and the keyboard's way
// through them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <vector>

#include "AppTestSupport.h"
#include "app/Tx_main.h"
#include "tree/CutOffText.h"

namespace trawlix {
namespace {

using test::WindowTest;

TEST_F(WindowTest, LayoutNamesParentsAndTexts) {
  EXPECT_EQ(frm.windowTitle(), QStringLiteral("Vendrel-Tools: Dateien suchen"));
  ASSERT_EQ(frm.size(), QSize(976, 768));
  const struct {
    const char* name;
    const char* parent;
    QRect geometry;
  } placed[] = {
      {"Label1", "Panel1", {7, 7, 117, 12}},
      {"Label2", "Panel1", {6, 397, 117, 13}},
      {"FilterComboBox1", "Panel1", {7, 437, 196, 21}},
      {"edtFileMask", "Panel1", {7, 414, 196, 21}},
      {"VirtualExplorerTreeview1", "Panel1", {8, 24, 193, 361}},
      {"FileListBox1", "frmTrawlix", {7, 472, 196, 249}},
      {"lblFileCount", "Panel2", {671, 5, 256, 13}},
      {"lblDirCount", "Panel2", {671, 18, 256, 13}},
      {"btnSearch", "Panel2", {106, 8, 85, 22}},
      {"btnSaveTab", "Panel2", {304, 8, 110, 22}},
      {"btnClose", "Panel2", {7, 8, 85, 22}},
      {"btnStop", "Panel2", {192, 8, 97, 22}},
      {"btnFindIdentical", "Panel2", {541, 8, 124, 22}},
      {"btnSaveList", "Panel2", {416, 8, 110, 22}},
  };
  for (const auto& p : placed) {
    auto* w = frm.findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent)) << p.name;
    EXPECT_EQ(w->geometry(), p.geometry) << p.name;
  }
  const struct {
    QPushButton* button;
    const char* caption;
    const char* hint;
  } buttons[] = {
      {frm.btnSearch, "Suche &starten", "sucht alle Dateien in allen Unterverzeichnissen"},
      {frm.btnSaveTab, "&Tabelle speichern", "speichert die Tabelle in eine Textdatei"},
      {frm.btnClose, "&Beenden", "beendet das Programm"},
      {frm.btnStop, "Suche &abbrechen", "bricht die Suche ab"},
      {frm.btnFindIdentical, "&zeige Duplikate", ""},
      {frm.btnSaveList, "&Dateiliste speichern", "speichert die Liste in eine Textdatei"},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.hint)) << b.caption;
  }
  EXPECT_TRUE(frm.btnFindIdentical->isEnabled());
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  0 Dateien in"));
  EXPECT_EQ(frm.lblDirCount->text(), QStringLiteral("  0 Unterverzeichnissen gefunden."));
  EXPECT_EQ(frm.edtFileMask->text(), QStringLiteral("*.*"));
  ASSERT_EQ(frm.FilterComboBox1->count(), 7);
  EXPECT_EQ(frm.FilterComboBox1->itemText(1), QStringLiteral("temporäre Dateien (*.tmp)"));
  EXPECT_EQ(frm.FilterComboBox1->itemData(1).toString(), QStringLiteral("*.tmp"));

  // The grid: header texts, widths, 65535 rows (header included), no editing.
  const char* headers[] = {"Verzeichnis", "Datei", "Datum", "Größe"};
  const int widths[] = {314, 190, 141, 64};
  auto& model = frm.Results();
  EXPECT_EQ(model.columnCount(), 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c]));
    EXPECT_EQ(frm.StringGrid1->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(model.RowCount(), 65535);
  EXPECT_EQ(VisibleRows(), 65534);
  EXPECT_EQ(frm.StringGrid1->verticalHeader()->defaultSectionSize(), 16);
  EXPECT_EQ(frm.StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(frm.StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(frm.StringGrid1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(frm.GridMenu(), frm.PopupMenu1);
  // The five sorts, then a separator and the desktop's four entries.
  ASSERT_EQ(frm.PopupMenu1->actions().size(), 10);
  EXPECT_EQ(frm.PopupMenu1->actions()[4]->text(), QStringLiteral("nach Größe sortieren"));
  EXPECT_TRUE(frm.PopupMenu1->actions()[5]->isSeparator());
  EXPECT_EQ(frm.PopupMenu2->actions()[0]->text(), QStringLiteral("Löschen"));
}

TEST_F(WindowTest, DockedPanelsKeepTheirSizeAndTheGridTakesTheRest) {
  frm.resize(1200, 900);
  EXPECT_EQ(frm.Panel1->geometry(), QRect(0, 0, 209, 863));
  EXPECT_EQ(frm.Panel2->geometry(), QRect(0, 863, 1200, 37));
  EXPECT_EQ(frm.StringGrid1->geometry(), QRect(209, 0, 991, 863));
  EXPECT_EQ(frm.FileListBox1->geometry(), QRect(7, 472, 196, 249));
  EXPECT_EQ(frm.btnSaveList->geometry(), QRect(416, 8, 110, 22));
}

// The bar between the left side and the grid: dragged right, the tree, the
// fields and the file list grow with the side and the grid gives way; never
// narrower than designed, never leaving the grid less than its least; kept
// for the next start.
TEST_F(WindowTest, TheLeftSideWidensByItsBarAndIsRemembered) {
  ASSERT_EQ(frm.Splitter1->parentWidget(), frm.Panel1);
  EXPECT_EQ(frm.Splitter1->geometry(), QRect(204, 0, 5, 731));
  EXPECT_EQ(frm.Splitter1->cursor().shape(), Qt::SplitHCursor);
  auto drag = [&](int to) {
    const QPoint grab(2, 100);
    QTest::mousePress(frm.Splitter1, Qt::LeftButton, Qt::NoModifier, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(to - frm.LeftWidth(), 0)),
                     frm.Splitter1->mapToGlobal(QPointF(grab + QPoint(to - frm.LeftWidth(), 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frm.Splitter1, &move);
    QTest::mouseRelease(frm.Splitter1, Qt::LeftButton, Qt::NoModifier,
                        grab + QPoint(to - frm.LeftWidth(), 0));
  };
  drag(409);
  EXPECT_EQ(frm.LeftWidth(), 409);
  EXPECT_EQ(frm.Panel1->geometry(), QRect(0, 0, 409, 731));
  EXPECT_EQ(frm.StringGrid1->geometry(), QRect(409, 0, 567, 731));
  EXPECT_EQ(frm.VirtualExplorerTreeview1->geometry(), QRect(8, 24, 393, 361));
  EXPECT_EQ(frm.edtFileMask->geometry(), QRect(7, 414, 396, 21));
  EXPECT_EQ(frm.FilterComboBox1->geometry(), QRect(7, 437, 396, 21));
  EXPECT_EQ(frm.btnCriteria->geometry(), QRect(304, 389, 99, 22));
  EXPECT_EQ(frm.FileListBox1->geometry(), QRect(7, 472, 396, 249));
  EXPECT_EQ(frm.Splitter1->geometry(), QRect(404, 0, 5, 731));
  drag(50);
  EXPECT_EQ(frm.LeftWidth(), 209);
  drag(5000);
  EXPECT_EQ(frm.LeftWidth(), 976 - kMinGridWidth);
  // A narrower window takes it back as far as the grid needs.
  frm.resize(700, 768);
  EXPECT_EQ(frm.LeftWidth(), 700 - kMinGridWidth);
  frm.resize(976, 768);
  frm.SetLeftWidth(350);
  frm.close();
  test::RecordingInteraction again;
  TfrmTrawlix next(again);
  EXPECT_EQ(next.LeftWidth(), 350);
  EXPECT_TRUE(again.messages.empty());
}

// The size and checksum columns are as wide as their widest value drawn;
// in the duplicate view all five columns are in sight. A cell cut by its
// column shows its whole text as a tooltip, others the grid's hint.
TEST_F(WindowTest, ColumnsFitTheirValuesAndCutCellsShowTheirText) {
  const std::string big = tree.createFile("a/riesig.bin");
  if (::truncate(big.c_str(), 4294967296LL) != 0) GTEST_SKIP() << "no sparse files here";
  const std::string longName(40, 'n');
  tree.createFile("a/" + longName, std::string(2000, 'c'));
  tree.createFile("b/" + longName, std::string(2000, 'c'));
  Search(tree.Path(""));
  const int sizeWidth = frm.StringGrid1->columnWidth(TResultTable::colSize);
  EXPECT_GE(sizeWidth, ItemWidthFor(*frm.StringGrid1, QStringLiteral("4294967296")));
  for (int r = 1; r <= frm.FileCount(); ++r)
    EXPECT_FALSE(ItemTextCut(*frm.StringGrid1, frm.Results().index(r - 1, TResultTable::colSize)))
        << r;
  // Cut names show whole; a cell that fits shows nothing of its own.
  int named = 0;
  for (int r = 1; r <= frm.FileCount(); ++r)
    if (Cell(r, 1) == longName) named = r;
  ASSERT_GT(named, 0);
  const QRect cell =
      frm.StringGrid1->visualRect(frm.Results().index(named - 1, TResultTable::colName));
  EXPECT_EQ(CutOffToolTipAt(*frm.StringGrid1, cell.center()), QString::fromStdString(longName));
  const QRect date =
      frm.StringGrid1->visualRect(frm.Results().index(named - 1, TResultTable::colDate));
  EXPECT_EQ(CutOffToolTipAt(*frm.StringGrid1, date.center()), QString());
  // Dragged wider, a column stays as wide.
  frm.StringGrid1->setColumnWidth(TResultTable::colName, 320);
  EXPECT_EQ(
      CutOffToolTipAt(*frm.StringGrid1,
                      frm.StringGrid1->visualRect(frm.Results().index(named - 1, 1)).center()),
      QString());
  frm.StringGrid1->setColumnWidth(TResultTable::colName, 190);

  frm.btnFindIdentical->click();
  ASSERT_EQ(frm.FileCount(), 2);
  EXPECT_GE(frm.StringGrid1->columnWidth(TResultTable::colCrc),
            ItemWidthFor(*frm.StringGrid1, QStringLiteral("-2147483648")));
  int total = 0;
  for (int c = 0; c < 5; ++c) total += frm.StringGrid1->columnWidth(c);
  QCoreApplication::processEvents();  // the scroll bars follow the new columns
  EXPECT_LE(total, frm.StringGrid1->viewport()->width());
  EXPECT_EQ(frm.StringGrid1->horizontalScrollBar()->maximum(), 0);
}

// Every control lies inside the window and inside its parent, and none
// covers another: only a panel and what lies on it meet (the file list is
// laid over Panel1).
TEST_F(WindowTest, NoControlIsCoveredOrCutAtAnySize) {
  const QSize minimum = frm.minimumSize();
  EXPECT_EQ(minimum, frm.MinimumClientSize());
  frm.resize(300, 200);
  EXPECT_EQ(frm.size(), minimum);

  std::vector<QWidget*> controls;
  for (QWidget* w : frm.findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->isWindow() && !w->objectName().startsWith(u"qt_") &&
        !w->isHidden()) {  // the note of unreadable folders shows only after such a search
      const QString parent = w->parentWidget()->objectName();
      if (parent == u"frmTrawlix" || parent == u"Panel1" || parent == u"Panel2")
        controls.push_back(w);
    }
  ASSERT_GE(controls.size(), 17u);
  auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(&frm, QPoint(0, 0)), w->size()); };
  auto related = [&](QWidget* a, QWidget* b) {
    return a->isAncestorOf(b) || b->isAncestorOf(a) || (a == frm.FileListBox1 && b == frm.Panel1) ||
           (b == frm.FileListBox1 && a == frm.Panel1);
  };
  // The criteria button lies over the empty right part of the label
  // "Filter:": against it the label counts with its text alone.
  auto visible = [&](QWidget* w, QWidget* other) {
    QRect r = inWindow(w);
    if (w == frm.Label2 && other == frm.btnCriteria)
      r.setWidth(frm.Label2->fontMetrics().horizontalAdvance(frm.Label2->text()));
    return r;
  };
  for (const QSize size :
       {minimum, QSize(900, 700), QSize(950, 650), QSize(976, 768), QSize(1200, 900)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    frm.resize(size);
    ASSERT_EQ(frm.size(), size);
    for (QWidget* w : controls) {
      EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(inWindow(w))) << w->objectName().toStdString();
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
          << w->objectName().toStdString();
      EXPECT_GE(w->height(), w == frm.FileListBox1 ? 4 * 16 : 12) << w->objectName().toStdString();
    }
    for (QWidget* a : controls) {
      for (QWidget* b : controls) {
        if (a < b && !related(a, b)) {
          EXPECT_FALSE(visible(a, b).intersects(visible(b, a)))
              << a->objectName().toStdString() << " and " << b->objectName().toStdString();
        }
      }
    }
  }
  // Shorter than designed, the file list ends above the button row, and the
  // counters stay beside the buttons while they fit there.
  frm.resize(976, 700);
  EXPECT_EQ(frm.FileListBox1->geometry(), QRect(7, 472, 196, 700 - 37 - 10 - 472));
  EXPECT_EQ(frm.lblDirCount->geometry(), QRect(671, 18, 256, 13));
  frm.resize(927, 700);
  EXPECT_EQ(frm.lblDirCount->geometry(), QRect(671, 18, 256, 13));
  EXPECT_EQ(frm.Panel2->height(), 37);
}

TEST(StartSize, DesignSizeUnlessAStoredSizeFitsTheScreen) {
  const QSize minimum(672, 617), large(1280, 1024);
  const struct {
    const char* name;
    bool stored;
    int width, height;
    QSize available, expected;
  } cases[] = {
      {"nothing stored", false, 600, 600, large, {976, 768}},
      {"nothing stored, small screen", false, 600, 600, {800, 700}, {800, 700}},
      {"nothing stored, screen below the minimum", false, 600, 600, {640, 480}, minimum},
      {"no screen", false, 600, 600, QSize(), {976, 768}},
      {"in range", true, 1100, 800, large, {1100, 800}},
      {"the minimum itself", true, 672, 617, large, minimum},
      {"zero", true, 0, 0, large, {976, 768}},
      {"negative", true, -20, -1, large, {976, 768}},
      {"below the minimum", true, 671, 616, large, {976, 768}},
      {"one side below the minimum", true, 1100, 500, large, {1100, 768}},
      {"beyond the screen", true, 2147483647, 5000, large, large},
      {"beyond a small screen", true, 1000, 800, {800, 700}, {800, 700}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartWindowSize(c.stored, c.width, c.height, c.available, minimum), c.expected)
        << c.name;
}

// Tab and Shift+Tab go through the controls in the designed order, round
// and round; in the grid they move to the next control, not the next cell,
// whether the grid is empty or holds rows.
TEST_F(WindowTest, TabGoesThroughTheControlsInOrderAndLeavesTheGrid) {
  const std::vector<QWidget*> order = {frm.StringGrid1,
                                       frm.FilterComboBox1,
                                       frm.edtFileMask,
                                       frm.btnCriteria,
                                       frm.VirtualExplorerTreeview1,
                                       frm.FileListBox1,
                                       frm.btnSearch,
                                       frm.btnSaveTab,
                                       frm.btnClose,
                                       frm.btnStop,
                                       frm.btnFindIdentical,
                                       frm.btnSaveList};
  EXPECT_EQ(frm.TabOrder(), order);
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
  auto walk = [&](bool forward) {
    std::vector<QWidget*> seen;
    frm.StringGrid1->setFocus(Qt::OtherFocusReason);
    for (size_t i = 0; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                      forward ? Qt::NoModifier : Qt::ShiftModifier);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  };
  std::vector<QWidget*> forward(order.begin() + 1, order.end());
  forward.push_back(order.front());
  std::vector<QWidget*> backward(order.rbegin(), order.rend());

  EXPECT_EQ(walk(true), forward) << "empty grid";
  EXPECT_EQ(walk(false), backward) << "empty grid";
  tree.createFile("a.txt");
  tree.createFile("b.txt");
  Search(tree.Root());
  ASSERT_EQ(frm.FileCount(), 2);
  frm.StringGrid1->setCurrentIndex(frm.Results().index(0, 0));
  EXPECT_EQ(walk(true), forward) << "grid with rows";
  EXPECT_EQ(walk(false), backward) << "grid with rows";
}

TEST_F(WindowTest, ShiftF10AndTheMenuKeyOpenTheGridsMenu) {
  tree.createFile("a.txt");
  tree.createFile("b.txt");
  Search(tree.Root());
  frm.StringGrid1->setCurrentIndex(frm.Results().index(1, 1));
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  } keys[] = {
      {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
      {"Menu", Qt::Key_Menu, Qt::NoModifier, true},
      {"F10", Qt::Key_F10, Qt::NoModifier, false},
      {"Ctrl+Shift+F10", Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false},
  };
  for (const auto& k : keys) {
    QTest::keyClick(frm.StringGrid1, k.key, k.modifiers);
    EXPECT_EQ(frm.PopupMenu1->isVisible(), k.opens) << k.name;
    if (k.opens) {
      // At the current cell.
      const QRect cell = frm.StringGrid1->visualRect(frm.StringGrid1->currentIndex());
      EXPECT_EQ(frm.PopupMenu1->pos(), frm.StringGrid1->viewport()->mapToGlobal(cell.center()))
          << k.name;
    }
    frm.PopupMenu1->hide();
  }
}

TEST(Centring, HalvesTowardZero) {
  EXPECT_EQ(CentredTopLeft(QRect(0, 0, 1280, 1024), QSize(984, 802)), QPoint(148, 111));
  EXPECT_EQ(CentredTopLeft(QRect(0, 0, 1281, 1025), QSize(984, 802)), QPoint(148, 111));
  EXPECT_EQ(CentredTopLeft(QRect(0, 0, 800, 600), QSize(1001, 803)), QPoint(-100, -101));
}

}  // namespace
}  // namespace trawlix
