// The five orders of the result table's context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>

#include "AppTestSupport.h"
#include "app/Tx_main.h"

namespace trawlix {
namespace {

using test::WindowTest;

TEST_F(WindowTest, SortCommandsReorderWholeRowsAndLeaveCountersAlone) {
  tree.createFile("b/Zebra.txt", std::string(100, 'x'), test::LocalTime(2004, 3, 15, 0, 0, 0));
  tree.createFile("a/apfel.doc", std::string(99, 'x'), test::LocalTime(2005, 1, 1, 9, 0, 0));
  tree.createFile("a/Ähre.gz", "", test::LocalTime(1975, 1, 1, 0, 0, 0));
  Search(tree.Root());
  ASSERT_EQ(frm.FileCount(), 3);
  const QString fileLabel = frm.lblFileCount->text(), dirLabel = frm.lblDirCount->text();
  auto names = [&] { return Cell(1, 1) + "," + Cell(2, 1) + "," + Cell(3, 1); };
  const struct {
    QAction* action;
    const char* names;
  } cases[] = {
      {frm.mnuDirSort, "Ähre.gz,apfel.doc,Zebra.txt"},   // "a/" before "b/", then the name
      {frm.mnuNameSort, "Ähre.gz,apfel.doc,Zebra.txt"},  // Ä with A, h before p
      {frm.mnuExtSort, "apfel.doc,Ähre.gz,Zebra.txt"},   // .doc .gz .txt
      {frm.mnuDateSort, "Ähre.gz,Zebra.txt,apfel.doc"},  // the undated row first
      {frm.mnuSizeSort, "Ähre.gz,apfel.doc,Zebra.txt"},  // 0, 99, 100
  };
  for (const auto& c : cases) {
    c.action->trigger();
    EXPECT_EQ(names(), c.names) << c.action->objectName().toStdString();
  }
  // Rows moved whole: every cell went along with its name.
  EXPECT_EQ(Cell(3, 0), tree.Root() + "b/");
  // After the last sort, by size, row 3 holds Zebra.txt, so its folder "b/", its date and its size
  // 100 must have moved with it.
  EXPECT_EQ(Cell(3, 2), "15.03.2004");
  EXPECT_EQ(Cell(3, 3), "100");
  // Row 1 is Ähre.gz; its 1975 time is before 1980, so the date cell shows the fallback text
  // rather than a date.
  EXPECT_EQ(Cell(1, 2), "00.00.00 00:00:00");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(frm.FileCount(), 3);
  // 100 + 99 + 0 bytes: sorting must not change the total.
  EXPECT_EQ(frm.TotalBytes(), 199);
  EXPECT_EQ(frm.lblFileCount->text(), fileLabel);
  EXPECT_EQ(frm.lblDirCount->text(), dirLabel);
  EXPECT_EQ(frm.Results().HeaderText(3), QStringLiteral("Größe"));
  // A null override cursor means no wait cursor is left set once the sorts end.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, SortingFewerThanTwoRowsWarnsWithoutTheWaitCursor) {
  tree.createFile("only.txt", "x");
  Search(tree.Root());
  ASSERT_EQ(frm.FileCount(), 1);
  for (QAction* a :
       {frm.mnuDirSort, frm.mnuNameSort, frm.mnuExtSort, frm.mnuDateSort, frm.mnuSizeSort}) {
    // Cleared on each pass so that every action must give exactly one warning of its own.
    ui.messages.clear();
    a->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, TMsgKind::Warning);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("Es gibt nichts zum Sortieren."));
    EXPECT_FALSE(ui.messages[0].waitCursor);
  }
  // The single row stays as it was after all five refused sorts.
  EXPECT_EQ(Cell(1, 1), "only.txt");
}

}  // namespace
}  // namespace trawlix
