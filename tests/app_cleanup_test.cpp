// Cleaning up the duplicate view: the groups' backgrounds, one row to the
// desktop's trash, keeping one file of each group, the sentences of
// removing files, and the scan's progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "HomeTrash.h"
#include "RecordingInteraction.h"
#include "TempTree.h"
#include "app/CleanupDialog.h"
#include "app/Messages.h"
#include "app/ResultTable.h"
#include "app/Tx_main.h"
#include "app/VD_Options.h"
#include "results/DateText.h"
#include "results/RemovalSeam.h"

namespace trawlix {
namespace {

using test::Exists;

// The desktop's trash, set up before the window: its folder is set before
// anything in the process reads it.
struct WithHomeTrash {
  test::HomeTrash& trash = test::HomeTrash::Get();
};

// Two groups: x, y, z of 2000 bytes (rows x, y, y, z) and p, q of 3000
// bytes (rows p, q).
class CleanupTest : public WithHomeTrash, public test::WindowTest {
 protected:
  CleanupTest() {
    trash.Empty();
    for (const char* f : {"a/x.bin", "c/y.bin", "e/z.bin"})
      tree.createFile(f, std::string(2000, 'x'));
    for (const char* f : {"b/p.bin", "d/q.bin"}) tree.createFile(f, std::string(3000, 'p'));
    test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
    frm.btnFindIdentical->click();
  }
  ~CleanupTest() override { trash.Empty(); }

  std::string Name(int row) { return frm.Results().CellText(row, 1); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int r = 1; r <= frm.FileCount(); ++r) out.push_back(Name(r));
    return out;
  }
  QString LastMessage() { return ui.messages.empty() ? QString() : ui.messages.back().text; }
  // The closing message of a batch moved to the trash offers to undo it.
  QString LastQuestion() { return ui.questions.empty() ? QString() : ui.questions.back().text; }

  // Opens "Duplikate aufräumen…" from the menu; answer gets the dialog once
  // it shows and ends with a click of "&Ausführen" or "Abbrechen". Without
  // a dialog (nothing to clean up) answer is not called.
  // markedOnly: through "Markierte Dateien …".
  void CleanUp(
      std::function<void(TCleanupDialog&)> answer = [](TCleanupDialog& d) { d.btnRun->click(); },
      bool markedOnly = false) {
    QTimer::singleShot(0, &frm, [answer] {
      if (auto* d = qobject_cast<TCleanupDialog*>(QApplication::activeModalWidget())) answer(*d);
    });
    (markedOnly ? frm.mnuMarkierte : frm.mnuAufraeumen)->trigger();
    QCoreApplication::processEvents();
  }
};

TEST_F(CleanupTest, RowsOfAGroupShareTheirBackgroundUntilTheNextSearch) {
  ASSERT_EQ(Names(),
            (std::vector<std::string>{"x.bin", "y.bin", "y.bin", "z.bin", "p.bin", "q.bin"}));
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(frm.Results().AlternateGroup(row), row >= 5) << row;
  test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
  for (int row = 1; row <= frm.FileCount(); ++row)
    EXPECT_FALSE(frm.Results().AlternateGroup(row)) << row;
}

TEST_F(CleanupTest, OneRowGoesToTheTrashNeverTheLastCopy) {
  ASSERT_EQ(frm.PopupMenu2->actions().indexOf(frm.mnuPapierkorb), 1);
  EXPECT_EQ(frm.mnuPapierkorb->text(), QStringLiteral("In den Papierkorb verschieben"));
  Select(5);  // p
  frm.mnuPapierkorb->trigger();
  EXPECT_FALSE(Exists(tree.Path("b/p.bin")));
  EXPECT_EQ(test::ReadAll(trash.Files() + "p.bin"), std::string(3000, 'p'));
  EXPECT_TRUE(frm.Results().Store().IsBlank(5));
  // The middle copy of three shows twice: both its rows go with it.
  Select(3);
  frm.mnuPapierkorb->trigger();
  EXPECT_FALSE(Exists(tree.Path("c/y.bin")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.bin", "", "", "z.bin", "", "q.bin"}));
  // q is the last copy now.
  Select(6);
  frm.mnuPapierkorb->trigger();
  EXPECT_TRUE(Exists(tree.Path("d/q.bin")));
  EXPECT_EQ(LastMessage(),
            QString::fromStdString(LastCopyText(tree.Path("d/q.bin"), TRemoval::Trash)));
  // Nothing highlighted: nothing moves.
  frm.StringGrid1->selectionModel()->clearSelection();
  frm.mnuPapierkorb->trigger();
  auto moved = trash.Names();
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"p.bin", "y.bin"}));
  // The trash belongs to the duplicate view: after a new search the command
  // (its shortcut, say) moves nothing.
  test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
  Select(1);
  ASSERT_EQ(frm.SelectedRow(), 1);
  const std::string listed = frm.Results().Store().FullPath(1);
  frm.mnuPapierkorb->trigger();
  EXPECT_TRUE(Exists(listed));
  EXPECT_EQ(trash.Names().size(), 2u);
}

TEST_F(CleanupTest, CleanUpShowsItsPlanFirstAndKeepsTheFirstOfEachGroup) {
  // The duplicate view's own items, then the desktop's after a separator.
  const QList<QAction*> items = frm.PopupMenu2->actions();
  ASSERT_EQ(items.size(), 10);
  EXPECT_TRUE(items[5]->isSeparator());
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(items[3], frm.mnuAufraeumen);
  EXPECT_EQ(frm.mnuAufraeumen->text(), QStringLiteral("Duplikate aufräumen…"));
  CleanUp([](TCleanupDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Duplikate aufräumen"));
    EXPECT_EQ(d.btnRun->text(), QStringLiteral("&Ausführen"));
    EXPECT_EQ(d.btnCancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("3 Dateien, 7.000 Bytes werden frei"));
    EXPECT_TRUE(d.rbActions[0]->isChecked());
    EXPECT_EQ(d.rbActions[0]->text(), QStringLiteral("In den Papierkorb verschieben"));
    // Two groups, each row with what happens to it; the kept one first here.
    ASSERT_EQ(d.treePreview->topLevelItemCount(), 2);
    const QTreeWidgetItem* first = d.treePreview->topLevelItem(0);
    ASSERT_EQ(first->childCount(), 3);
    EXPECT_EQ(first->child(0)->text(1), QStringLiteral("bleibt"));
    EXPECT_TRUE(first->child(0)->font(0).bold());
    EXPECT_EQ(first->child(1)->text(1), QStringLiteral("wird in den Papierkorb verschoben"));
    // Escape changes nothing.
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_TRUE(trash.Names().empty());
  EXPECT_TRUE(ui.messages.empty());

  CleanUp();
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.bin", "", "", "", "p.bin", ""}));
  for (const char* kept : {"a/x.bin", "b/p.bin"}) EXPECT_TRUE(Exists(tree.Path(kept))) << kept;
  auto moved = trash.Names();
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"q.bin", "y.bin", "z.bin"}));
  EXPECT_EQ(LastQuestion(),
            QStringLiteral("3 Dateien mit 7.000 Bytes in den Papierkorb verschoben."));
  EXPECT_EQ(ui.questions.back().accept, QStringLiteral("Rückgängig"));
  EXPECT_EQ(ui.questions.back().cancel, QStringLiteral("OK"));
  // Again: every group is down to one file.
  CleanUp();
  EXPECT_EQ(LastMessage(), QStringLiteral("Es gibt keine Kopien zum Verschieben."));
}

// The choices of the dialog act, show in its preview, and are there again
// at the next opening and the next start.
TEST_F(CleanupTest, ChoicesActShowInThePreviewAndPersist) {
  CleanUp([this](TCleanupDialog& d) {
    // Switch on "längster Pfad" and move it to the top; keep what lies in e/.
    QListWidget* rules = d.lstRules;
    int longest = -1;
    for (int i = 0; i < rules->count(); ++i)
      if (rules->item(i)->text() == QStringLiteral("längster Pfad")) longest = i;
    ASSERT_GE(longest, 0);
    rules->item(longest)->setCheckState(Qt::Checked);
    rules->setCurrentRow(longest);
    for (int i = 0; i < longest; ++i) d.btnRuleUp->click();
    EXPECT_EQ(rules->item(0)->text(), QStringLiteral("längster Pfad"));
    // The first row of the table stays last, and cannot be moved.
    rules->setCurrentRow(rules->count() - 1);
    d.btnRuleUp->click();
    EXPECT_EQ(rules->item(rules->count() - 1)->text(), QStringLiteral("erste Zeile der Tabelle"));
    d.edtReference->setText(QString::fromStdString(tree.Path("e")));
    d.btnAddReference->click();
    d.rbActions[2]->click();  // hard links
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("2 Dateien, 5.000 Bytes werden frei"));
    const QTreeWidgetItem* first = d.treePreview->topLevelItem(0);
    ASSERT_EQ(first->childCount(), 3);
    EXPECT_EQ(first->child(1)->text(1),
              QStringLiteral("wird durch eine harte Verknüpfung ersetzt"));
    EXPECT_EQ(first->child(2)->text(1), QStringLiteral("bleibt (Referenzordner)"));
    d.btnRun->click();
  });
  // All paths are alike long: the first row decides the tie, and z (in the
  // reference folder) stays as it is.
  struct stat x {
  }, y{}, z{};
  ::lstat(tree.Path("a/x.bin").c_str(), &x);
  ::lstat(tree.Path("c/y.bin").c_str(), &y);
  ::lstat(tree.Path("e/z.bin").c_str(), &z);
  EXPECT_EQ(y.st_ino, x.st_ino);
  EXPECT_NE(z.st_ino, x.st_ino);
  EXPECT_EQ(LastMessage(),
            QStringLiteral("2 Dateien mit 5.000 Bytes durch harte Verknüpfungen ersetzt."));
  const TCleanupChoices& kept = frm.Options()->Cleanup;
  EXPECT_EQ(kept.Rules, (std::vector<TKeepRule>{TKeepRule::LaengsterPfad, TKeepRule::ErsteZeile}));
  EXPECT_EQ(kept.ReferenceFolders, std::vector<std::string>{tree.Path("e")});
  EXPECT_EQ(kept.Action, TCleanupAction::HarteVerknuepfung);
  frm.Options()->SaveSettings();
  std::ifstream in(store.ConfPath());
  const std::string conf((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(conf.find("[Aufraeumen]\nAktion=HarteVerknuepfung\nReferenzordner=" + tree.Path("e") +
                      "\nRegeln=LaengsterPfad, ErsteZeile\n"),
            std::string::npos)
      << conf;
}

// The space bar marks the highlighted row (drawn apart), "Markierte Dateien
// …" acts on the marked rows only, and a rewrite of the table clears them.
TEST_F(CleanupTest, MarkedRowsOnly) {
  // The duplicate view's own items, then the desktop's after a separator.
  const QList<QAction*> items = frm.PopupMenu2->actions();
  ASSERT_EQ(items.size(), 10);
  EXPECT_TRUE(items[5]->isSeparator());
  EXPECT_EQ(items[4], frm.mnuMarkierte);
  EXPECT_EQ(frm.mnuMarkierte->text(), QStringLiteral("Markierte Dateien …"));
  frm.mnuMarkierte->trigger();
  EXPECT_EQ(LastMessage(), QString::fromStdString(NothingMarkedText()));
  auto space = [&](int row) {
    Select(row);
    QTest::keyClick(frm.StringGrid1, Qt::Key_Space);
  };
  const QVariant plain = frm.Results().index(0, 1).data(Qt::BackgroundRole);
  space(1);  // x: its group keeps y, the first unmarked row
  space(6);  // q
  space(5);  // p, and again: unmarked
  space(5);
  EXPECT_TRUE(frm.Results().IsMarked(1));
  EXPECT_FALSE(frm.Results().IsMarked(5));
  EXPECT_NE(frm.Results().index(0, 1).data(Qt::BackgroundRole), plain);
  EXPECT_TRUE(frm.Results().index(0, 1).data(Qt::FontRole).value<QFont>().bold());
  CleanUp(
      [](TCleanupDialog& d) {
        d.rbActions[1]->click();  // delete
        EXPECT_EQ(d.lblTotal->text(), QStringLiteral("2 Dateien, 5.000 Bytes werden frei"));
        d.btnRun->click();
      },
      true);
  for (const char* gone : {"a/x.bin", "d/q.bin"}) EXPECT_FALSE(Exists(tree.Path(gone))) << gone;
  for (const char* kept : {"c/y.bin", "e/z.bin", "b/p.bin"})
    EXPECT_TRUE(Exists(tree.Path(kept))) << kept;
  EXPECT_EQ(LastMessage(), QStringLiteral("2 Dateien mit 5.000 Bytes gelöscht."));
  space(4);
  EXPECT_TRUE(frm.Results().IsMarked(4));
  frm.mnuDirSort->trigger();
  EXPECT_FALSE(frm.Results().AnyMarked());
}

// "Rückgängig" in the closing message brings every file of the batch back
// to its name and its rows with it, except where the name was taken
// meanwhile: that file stays in the trash, and the message says so.
TEST_F(CleanupTest, UndoBringsTheBatchBackWhereTheNameIsFree) {
  ui.questionAnswer = true;
  ui.onQuestion = [this] { tree.createFile("e/z.bin", "NEU"); };
  CleanUp();
  EXPECT_EQ(LastMessage(),
            QString::fromStdString("2 Dateien aus dem Papierkorb zurückgeholt.\n\"" +
                                   tree.Path("e/z.bin") +
                                   "\": Der Name ist inzwischen wieder belegt; die Datei bleibt "
                                   "im Papierkorb."));
  EXPECT_EQ(trash.Names(), std::vector<std::string>{"z.bin"});
  EXPECT_EQ(test::ReadAll(tree.Path("c/y.bin")), std::string(2000, 'x'));
  EXPECT_EQ(test::ReadAll(tree.Path("d/q.bin")), std::string(3000, 'p'));
  EXPECT_EQ(test::ReadAll(tree.Path("e/z.bin")), "NEU");
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.bin", "y.bin", "y.bin", "", "p.bin", "q.bin"}));
  EXPECT_TRUE(test::HomeTrash::NamesIn(trash.Info()).size() == 1);
}

// Rows whose files the program moved to the trash are drawn so, alone in
// their first cell; their cells stay empty for sorting and saving.
TEST_F(CleanupTest, RowsOfMovedFilesAreDrawnAsMoved) {
  auto shown = [&](int row) { return frm.Results().index(row - 1, 0).data().toString(); };
  Select(5);  // p
  frm.mnuPapierkorb->trigger();
  EXPECT_EQ(shown(5), QStringLiteral("(in den Papierkorb verschoben)"));
  EXPECT_TRUE(frm.Results().index(4, 0).data(Qt::FontRole).value<QFont>().italic());
  EXPECT_EQ(frm.Results().index(4, 1).data().toString(), QString());
  EXPECT_EQ(frm.Results().CellText(5, 0), "");
  CleanUp();
  for (int row : {2, 3, 4})
    EXPECT_EQ(shown(row), QStringLiteral("(in den Papierkorb verschoben)")) << row;
  EXPECT_EQ(shown(1).toStdString(), tree.Root() + "a/");
}

TEST_F(CleanupTest, CleanUpCountsWhatChangedAndWhatWasLeftByAStop) {
  struct Case {
    const char* what;
    std::function<void()> before;  // while the dialog shows, before the files move
    QString message;
  } cases[] = {
      {"a changed file and a last copy",
       [&] {
         tree.createFile("e/z.bin", std::string(2000, 'z'));  // rewritten: not the file compared
         ::unlink(tree.Path("b/p.bin").c_str());              // the kept copy of q is gone
       },
       QString::fromStdString(
           "1 Datei mit 2.000 Bytes in den Papierkorb verschoben.\n"
           "2 Dateien unverändert geblieben:\n\"" +
           tree.Path("e/z.bin") + "\": Die Datei wurde nach der Suche geändert oder ersetzt.\n\"" +
           tree.Path("d/q.bin") +
           "\": Die Datei, die bleiben sollte, wurde nach der Suche geändert, ersetzt oder "
           "entfernt.")},
      {"a stop after the first file",
       [&] {
         frm.CleanupIdleEvery = std::chrono::milliseconds(0);
         auto* poll = new QTimer(&frm);
         poll->setInterval(0);
         QObject::connect(poll, &QTimer::timeout, [&, poll] {
           if (!trash.Names().empty()) {
             frm.btnStop->click();
             poll->stop();
           }
         });
         poll->start();
       },
       QStringLiteral("1 Datei mit 2.000 Bytes in den Papierkorb verschoben.\n"
                      "Abgebrochen: 2 Dateien nicht mehr geprüft.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (int r = 1; r <= frm.FileCount(); ++r) paths.push_back(frm.Results().Store().FullPath(r));
    CleanUp([&c](TCleanupDialog& d) {
      c.before();
      d.btnRun->click();
    });
    EXPECT_EQ(LastQuestion().toStdString(), c.message.toStdString());
    EXPECT_EQ(trash.Names(), std::vector<std::string>{"y.bin"});
    // Only the rows of the file moved are drawn as moved; the others still
    // name their files.
    for (int r = 1; r <= static_cast<int>(paths.size()); ++r) {
      const bool moved = paths[r - 1] == tree.Path("c/y.bin");
      EXPECT_EQ(frm.Results().index(r - 1, 0).data().toString() ==
                    QStringLiteral("(in den Papierkorb verschoben)"),
                moved)
          << paths[r - 1];
    }
    EXPECT_TRUE(Exists(tree.Path("a/x.bin")));
    EXPECT_TRUE(Exists(tree.Path("d/q.bin")));
    // Put things back for the next case: a fresh search and scan.
    trash.Empty();
    tree.createFile("c/y.bin", std::string(2000, 'x'));
    tree.createFile("e/z.bin", std::string(2000, 'x'));
    tree.createFile("b/p.bin", std::string(3000, 'p'));
    test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
    frm.btnFindIdentical->click();
    ASSERT_EQ(frm.FileCount(), 6);
  }
}

// The clean-up lets input through while it moves files; the command given
// again meanwhile opens no second dialog over the same rows, and Delete
// deletes nothing.
TEST_F(CleanupTest, KeepOneGivenAgainWhileItRunsDoesNothing) {
  ui.questionAnswer = false;  // the closing question: "OK", not "Rückgängig"
  frm.CleanupIdleEvery = std::chrono::milliseconds(0);
  bool again = false, secondDialog = false;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (again || trash.Names().empty()) return;
    again = true;
    QTimer::singleShot(0, &frm, [&] {
      if (auto* d = qobject_cast<TCleanupDialog*>(QApplication::activeModalWidget())) {
        secondDialog = true;
        d->reject();
      }
    });
    frm.mnuAufraeumen->trigger();
    QTest::keyClick(frm.StringGrid1, Qt::Key_Delete);
  });
  poll.start();
  Select(1);
  CleanUp();
  poll.stop();
  ASSERT_TRUE(again);
  EXPECT_FALSE(secondDialog);
  EXPECT_EQ(ui.questions.size(), 1u);  // the one summary
  auto moved = trash.Names();
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"q.bin", "y.bin", "z.bin"}));
  EXPECT_TRUE(Exists(tree.Path("a/x.bin")));
  EXPECT_TRUE(Exists(tree.Path("b/p.bin")));
}

// The file under the name was swapped for another while it went to the
// trash, and the name was taken before the other could go back: the
// message says where that other file lies now (drawn as the table draws
// names), and the row stays.
TEST_F(CleanupTest, AFileThatCannotGoBackIsNamedWithWhereItLies) {
  Select(5);  // p
  const std::string stranger = tree.createFile("b/stranger\xff.bin", "FREMD");
  RemovalStepHook = [&](TRemovalStep step, const TRemovalSpot& at) {
    if (step != TRemovalStep::Moved) return;
    ASSERT_EQ(::renameat2(at.movedFolder, at.movedName.c_str(), at.folder, "stranger\xff.bin",
                          RENAME_EXCHANGE),
              0);
    tree.createFile("b/p.bin", "NEU");
  };
  frm.mnuPapierkorb->trigger();
  RemovalStepHook = nullptr;
  EXPECT_EQ(LastMessage(),
            QString::fromStdString(ChangedLeftAsideText(
                tree.Path("b/p.bin"), ReadableText(trash.Files() + "p.bin").toStdString())));
  EXPECT_EQ(test::ReadAll(trash.Files() + "p.bin"), "FREMD");
  EXPECT_EQ(test::ReadAll(stranger), std::string(3000, 'p'));
  EXPECT_FALSE(frm.Results().Store().IsBlank(5));
}

TEST(RemovalMessages, NameTheFileAndWhatWasRefused) {
  EXPECT_NE(FileChangedSinceSearchText("/t/f.txt").find("\"/t/f.txt\""), std::string::npos);
  EXPECT_EQ(
      TrashFailedText("/x/f", "Keine Berechtigung"),
      "Die Datei \"/x/f\" konnte nicht in den Papierkorb verschoben werden: Keine Berechtigung.");
  const std::string leftAside =
      "Die Datei \"/x/f\" wurde nach der Suche ersetzt. Die Datei, die stattdessen unter diesem "
      "Namen lag, konnte nicht zurück, weil der Name inzwischen wieder belegt ist; sie liegt jetzt "
      "unter \"/t/files/f\".";
  EXPECT_EQ(
      RemovalRefusedText(TDeleteOutcome::ChangedLeftAside, "/x/f", TRemoval::Trash, "/t/files/f"),
      leftAside);
  TKeepFirstResult done;
  done.Changed = 1;
  done.Outcomes.push_back({3, TDeleteOutcome::ChangedLeftAside, "/t/files/f"});
  EXPECT_EQ(KeepFirstSummaryText(done, [](int) { return std::string("/x/f"); }),
            "0 Dateien mit 0 Bytes in den Papierkorb verschoben.\n"
            "1 Datei nach der Suche geändert oder ersetzt: nicht verschoben.\n" +
                leftAside);
  EXPECT_EQ(LastCopyText("/x/f", TRemoval::Trash),
            "Die Datei \"/x/f\" wird nicht in den Papierkorb verschoben: Es gibt keine andere "
            "unveränderte Kopie mit demselben Inhalt mehr.");
}

// The scan shows its progress in the window title and takes it away at
// the end.
TEST_F(CleanupTest, ScanProgressShowsInTheTitleWhileItRuns) {
  const QString plain = frm.windowTitle();
  EXPECT_EQ(plain, QStringLiteral("Vendrel-Tools: Dateien suchen"));
  test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
  QStringList seen;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (seen.isEmpty() || seen.back() != frm.windowTitle()) seen << frm.windowTitle();
  });
  poll.start();
  frm.btnFindIdentical->click();
  poll.stop();
  EXPECT_EQ(frm.windowTitle(), plain);
  const QRegularExpression shape(QStringLiteral("^(\\d+) % – Vendrel-Tools: Dateien suchen$"));
  int last = -1;
  for (const QString& t : seen) {
    const auto m = shape.match(t);
    ASSERT_TRUE(m.hasMatch()) << t.toStdString();
    EXPECT_GE(m.captured(1).toInt(), last);
    last = m.captured(1).toInt();
    EXPECT_LE(last, 100);
  }
  EXPECT_FALSE(seen.isEmpty());
}

}  // namespace
}  // namespace trawlix
