// Stopping, pressing and closing while a search runs, and the pace at which
// a running search or scan draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/DrawPacer.h"
#include "app/Messages.h"
#include "app/Tx_main.h"
#include "engine/FindFile.h"
#include "tree/FileListBox.h"

namespace trawlix {
namespace {

using test::WindowTest;

class StopTest : public WindowTest {
 protected:
  StopTest() {
    for (int i = 0; i < 6; ++i)
      tree.createFile(std::string("d").append(std::to_string(i)).append("/f.txt"), "1234");
  }
};

TEST_F(StopTest, StopTakesEffectAtTheNextFolderAndTheNextSearchRunsToItsEnd) {
  Search(tree.Root(), QStringLiteral("*.*"), [&] {
    if (frm.FolderCount() >= 3) frm.btnStop->click();
  });
  EXPECT_TRUE(frm.StopRequested());
  const int listed = frm.FileCount();
  EXPECT_GT(listed, 0);
  EXPECT_LT(listed, 6);
  EXPECT_EQ(VisibleRows(), listed);
  EXPECT_EQ(frm.TotalBytes(), 4 * listed);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Stop nach %1 Dateien.").arg(listed));

  ui.messages.clear();
  Search(tree.Root());
  EXPECT_FALSE(frm.StopRequested());
  EXPECT_EQ(frm.FileCount(), 6);
  EXPECT_EQ(frm.FolderCount(), 7);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(StopTest, AcceleratorsActAtOnceAlsoStopDuringASearch) {
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
  frm.FileListBox1->SetDirectory(tree.Root());
  frm.edtFileMask->setFocus();
  int pressed = 0;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!frm.Searching() || frm.FolderCount() < 3 || pressed++) return;
    QTest::keyClick(&frm, Qt::Key_A, Qt::AltModifier);
    // Stop was clicked by the key itself, not by a timer after it.
    EXPECT_TRUE(frm.StopRequested());
  });
  poll.start();
  QTest::keyClick(&frm, Qt::Key_S, Qt::AltModifier);
  // The whole search ran inside the key press.
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(frm.Searching());
  EXPECT_TRUE(frm.StopRequested());
  EXPECT_LT(frm.FileCount(), 6);
  EXPECT_EQ(frm.focusWidget(), frm.edtFileMask);  // the keys leave the focus where it was
}

TEST_F(StopTest, StopBeforeAnyFileGivesTheNothingFoundMessage) {
  Search(tree.Root(), QStringLiteral("*.*"), [&] { frm.btnStopClick(frm.btnStop); });
  EXPECT_EQ(frm.FileCount(), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Keine passenden Dateien gefunden!"));
}

TEST_F(StopTest, SecondSearchPressDuringASearchDoesNothing) {
  int presses = 0;
  Search(tree.Root(), QStringLiteral("*.*"), [&] {
    if (frm.FolderCount() == 3 && presses == 0) {
      ++presses;
      frm.btnSearch->click();
    }
  });
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(frm.FileCount(), 6);
  EXPECT_EQ(frm.FolderCount(), 7);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(StopTest, ClosingDuringASearchStopsItAndClosesAfterwards) {
  Search(tree.Root(), QStringLiteral("*.*"), [&] {
    if (frm.FolderCount() == 3) frm.close();
  });
  EXPECT_LT(frm.FileCount(), 6);
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(frm.Finder(), nullptr);
  EXPECT_FALSE(frm.Searching());
  EXPECT_TRUE(ui.messages.empty());
}

// Bytes this process has read through read(2) and its kind so far (0 where
// the system does not count them).
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Regression: a content search let input in only between folders, so inside
// a huge file Stop did nothing until the file was read to its end (and a
// search of one folder ended with "Keine passenden Dateien gefunden!" while
// the stop was still waiting). Now the window lets input through inside the
// file too, with the finder's readers and without: the stop ends the search
// there, with the stop message and the rows found before it, and the file
// counter told the files read meanwhile.
TEST_F(WindowTest, StopInsideAHugeFileOfAContentSearch) {
  constexpr int64_t kHuge = int64_t{50} << 30;
  const std::string huge = tree.createFile("z/huge.bin");
  if (::truncate(huge.c_str(), kHuge) != 0) GTEST_SKIP() << "no sparse files here";
  if (BytesReadSoFar() == 0) GTEST_SKIP() << "the system counts no bytes read";
  for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) tree.createFile(name, "eine Nadel");
  frm.Options()->Criteria.phrase = QStringLiteral("nadel");
  for (const unsigned readers : {1u, TFindFile::kDefaultReaderThreads}) {
    SCOPED_TRACE(readers);
    frm.Finder()->SetReaderThreads(readers);
    ui.messages.clear();
    std::vector<QString> labels;
    const uint64_t before = BytesReadSoFar();
    Search(tree.Root(), QStringLiteral("*.*"), [&] {
      if (!frm.Searching()) return;
      labels.push_back(frm.lblFileCount->text());
      // Well inside the huge file, after the three small ones were listed.
      if (frm.FileCount() == 3 && BytesReadSoFar() - before > (64u << 20)) frm.btnStop->click();
    });
    EXPECT_TRUE(frm.StopRequested());
    EXPECT_LT(BytesReadSoFar() - before, static_cast<uint64_t>(kHuge / 4));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("Stop nach 3 Dateien."));
    EXPECT_EQ(frm.lblFileCount->text(), QString::fromStdString(FileCountLabelText(3, 30)));
    EXPECT_EQ(VisibleRows(), 3);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
      return l.contains(QStringLiteral(" gelesen, ")) && l.endsWith(QStringLiteral(" gefunden in"));
    }));
  }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A search or scan draws its counters, texts and rows at the pacer's rate,
// whatever the number of folders, and ends with exactly its final state.
// The pacer's clock is the test's: it moves by a fixed step at every reading.
class PacingTest : public WindowTest {
 protected:
  PacingTest() {
    for (int i = 0; i < kFolders; ++i) {
      const std::string dir = "d" + std::to_string(i % 10) + "/e" + std::to_string(i) + "/";
      for (int f = 0; f < 2; ++f)
        expected.insert(tree.createFile(dir + "f" + std::to_string(f), "abc"));
    }
    frm.SetDrawClock([this] {
      ++readings;
      return now += step;
    });
    // At its designed size, where the counters are inside the window; fully
    // drawn once before anything is counted.
    frm.resize(kDesignClientWidth, kDesignClientHeight);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frm));
    QCoreApplication::processEvents();
  }

  // Paints of each thing a search or scan changes while it runs.
  struct Paints {
    PaintCounter files, folders, rows;
    explicit Paints(TfrmTrawlix& frm)
        : files(frm.lblFileCount), folders(frm.lblDirCount), rows(frm.StringGrid1->viewport()) {}
  };

  static constexpr int kFolders = 80;  // d0 ... d9, then 80 folders e* below them
  std::set<std::string> expected;
  int64_t now = 0, step = 0;
  int readings = 0;
};

TEST_F(PacingTest, SearchDrawsAtThePacersRateAndEndsWithItsExactCountsAndRows) {
  struct Case {
    const char* what;
    int64_t stepMs;
    int stopAtFolder;  // 0: runs to its end
  };
  for (const Case& c :
       {Case{"clock stands still", 0, 0}, Case{"1 ms per reading", 1, 0},
        Case{"40 ms per reading: every folder shown", 40, 0},
        Case{"stopped, clock stands still", 0, 40}, Case{"stopped, 1 ms per reading", 1, 40}}) {
    SCOPED_TRACE(c.what);
    step = c.stepMs;
    readings = 0;
    ui.messages.clear();
    int staleFolders = 0;
    Paints paints(frm);
    Search(tree.Root(), QStringLiteral("*.*"), [&] {
      if (!frm.Searching()) return;
      if (frm.lblDirCount->text() != QString::fromStdString(DirCountLabelText(frm.FolderCount())))
        ++staleFolders;
      if (c.stopAtFolder && frm.FolderCount() >= c.stopAtFolder) frm.btnStop->click();
    });
    // Drawn while it ran: at most once per 33 ms of the clock, the first
    // folder always.
    const int most = 1 + static_cast<int>(readings * c.stepMs / TDrawPacer::kIntervalMs);
    for (int n : {paints.files.paints, paints.folders.paints, paints.rows.paints})
      EXPECT_LE(n, most);
    if (c.stepMs == 0) {
      EXPECT_GT(staleFolders, 10);  // the pacing held the label back
    } else if (c.stepMs == 1) {
      EXPECT_GE(paints.folders.paints, 3);  // and drew it when its time came
    } else {
      EXPECT_EQ(staleFolders, 0);
    }
    const int during = paints.folders.paints;
    QCoreApplication::processEvents();
    EXPECT_LE(paints.folders.paints, during + 1);

    const int n = frm.FileCount();
    if (c.stopAtFolder) {
      EXPECT_TRUE(frm.StopRequested());
      EXPECT_GT(n, 0);
      EXPECT_LT(n, static_cast<int>(expected.size()));
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, QStringLiteral("Stop nach %1 Dateien.").arg(n));
    } else {
      EXPECT_EQ(n, static_cast<int>(expected.size()));
      EXPECT_EQ(frm.FolderCount(), kFolders + 11);
      EXPECT_TRUE(ui.messages.empty());
    }
    EXPECT_EQ(frm.lblFileCount->text(), QString::fromStdString(FileCountLabelText(n, 3 * n)));
    EXPECT_EQ(frm.lblDirCount->text(),
              QString::fromStdString(DirCountLabelText(frm.FolderCount())));
    EXPECT_EQ(VisibleRows(), n);
    std::set<std::string> listed;
    for (int r = 1; r <= n; ++r) listed.insert(frm.Results().Store().FullPath(r));
    EXPECT_EQ(listed.size(), static_cast<size_t>(n));
    EXPECT_TRUE(std::includes(expected.begin(), expected.end(), listed.begin(), listed.end()));
    // What the grid draws is what is stored.
    EXPECT_EQ(frm.Results().data(frm.Results().index(n - 1, 1)).toString(),
              QString::fromStdString(Cell(n, 1)));
  }
}

TEST_F(PacingTest, ScanProgressIsPacedAndEndsWithTheFinalText) {
  // 24 pairs of copies, each pair its own size.
  for (int i = 0; i < 24; ++i)
    for (int c = 0; c < 2; ++c)
      tree.createFile("dup/p" + std::to_string(i) + "_" + std::to_string(c),
                      std::string(1000 + i, 'x'));
  Search(tree.Root(), QStringLiteral("p*"));
  ASSERT_EQ(frm.FileCount(), 48);
  QCoreApplication::processEvents();

  std::vector<QString> seen;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (frm.Scanning()) seen.push_back(frm.lblFileCount->text());
  });
  watch.start();
  {
    Paints paints(frm);
    frm.btnFindIdentical->click();
    EXPECT_LE(paints.files.paints, 1);  // the clock stands still: the first text only
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), QStringLiteral("  prüfe Datei 2 von 48 in"));
  EXPECT_EQ(seen.back(), seen.front());
  EXPECT_EQ(frm.lblFileCount->text(), QStringLiteral("  48 Duplikate in"));
  EXPECT_EQ(VisibleRows(), 48);
}

}  // namespace
}  // namespace trawlix
