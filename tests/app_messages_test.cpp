/*
 * Checks the German texts built for counters, for failures to open or save files, for the summary
 * of a batch moved to the trash, and for exceptions shown in the general error box. Each test runs
 * a table of inputs through one text function and compares the whole string, so any change of
 * wording, spacing or punctuation fails it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "app/Messages.h"
#include "app/UserInteraction.h"
#include "results/RowStore.h"

namespace trawlix {
namespace {

// --- Searching ---

TEST(CountLabels, SingularAndPluralForms) {
  // Counts pass through the same grouping as sizes, so 2000 files read 2.000, and only a count of
  // 1 takes the singular form.
  EXPECT_EQ(FileCountLabelText(1, 12345), "  1 Datei mit 12.345 Bytes in");
  EXPECT_EQ(FileCountLabelText(0, 0), "  0 Dateien mit 0 Bytes in");
  EXPECT_EQ(FileCountLabelText(2000, 3000000), "  2.000 Dateien mit 3.000.000 Bytes in");
  EXPECT_EQ(DirCountLabelText(1), "  1 Unterverzeichnis.");
  EXPECT_EQ(DirCountLabelText(56), "  56 Unterverzeichnissen.");
  EXPECT_EQ(ContentProgressLabelText(1, 0), "  1 Datei gelesen, 0 gefunden in");
  EXPECT_EQ(ContentProgressLabelText(12345, 1000), "  12.345 Dateien gelesen, 1.000 gefunden in");
  EXPECT_EQ(DirCountLabelText(0), "  0 Unterverzeichnissen.");
}

// --- Opening files ---

TEST(OpenErrorTextTest, CodesInsertPathFolderOrNumber) {
  // Codes with a sentence of their own put the file path or the folder into it; 1, 17 and 32 get
  // the generic text with their number, while 33 and 42 give an empty string.
  const std::string p = "/home/anna/x.qqq", f = "/home/anna/";
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {0, "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig"},
      {2, "Die Datei \"/home/anna/x.qqq\" wurde nicht gefunden."},
      {3, "Das Verzeichnis \"/home/anna/\" wurde nicht gefunden."},
      {8, "Zuwenig Speicher, um die Anwendung \"/home/anna/x.qqq\" zu starten."},
      {11,
       "Ungültige ausführbare Datei \"/home/anna/x.qqq\". Entweder keine Windows-Anwendung oder "
       "Fehler in der EXE-Datei."},
      {14, "Typ der ausführbaren Datei \"/home/anna/x.qqq\" unbekannt."},
      {21, "Die Anwendung \"/home/anna/x.qqq\" benötigt Windows-32-Bit-Erweiterungen."},
      {31, "Die Datei \"/home/anna/x.qqq\" ist nicht mit einer Anwendung verknüpft."},
      {10, "Falsche Windows-Version."},
      {1, "Nicht näher spezifizierter Fehler 1"},
      {17, "Nicht näher spezifizierter Fehler 17"},
      {32, "Nicht näher spezifizierter Fehler 32"},
      {33, ""},
      {42, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenErrorText(c.code, p, f), c.text) << c.code;
  // An empty program name still yields the sentence, with empty quotes.
  EXPECT_EQ(ProgramNotFoundText(""), "Programm \"\" nicht gefunden.");
  EXPECT_EQ(ProgramNotFoundText(p), "Programm \"/home/anna/x.qqq\" nicht gefunden.");
}

// --- Removing files ---

// Every file a batch could not move is named with its reason (as many as a
// box can hold), and a reason that names the file does not get it twice.
TEST(KeepFirstSummaryTextTest, NamesEveryFileThatCouldNotBeMoved) {
  TKeepFirstResult done;
  done.Moved = 1;
  done.MovedBytes = 2000;
  done.Failed = 3;
  // Row 1 was deleted and is not named; row 3's reason already holds its path, so its sentence
  // says only "a file"; row 4 takes the fixed sentence of its outcome.
  done.Outcomes = {{1, TDeleteOutcome::Deleted, ""},
                   {2, TDeleteOutcome::TrashFailed, "Zu wenig Speicherplatz"},
                   {3, TDeleteOutcome::TrashFailed, "Papierkorb für „/m/c“ fehlt"},
                   {4, TDeleteOutcome::FolderReplaced, ""}};
  // Maps rows to paths by letter: row 1 gives /m/a, row 2 gives /m/b.
  auto path = [](int row) { return std::string("/m/") + char('a' + row - 1); };
  EXPECT_EQ(
      KeepFirstSummaryText(done, path),
      "1 Datei mit 2.000 Bytes in den Papierkorb verschoben.\n"
      "3 Dateien nicht verschoben (fehlt, schreibgeschützt oder kein Zugriff).\n"
      "Die Datei \"/m/b\" konnte nicht in den Papierkorb verschoben werden: Zu wenig "
      "Speicherplatz.\n"
      "Eine Datei konnte nicht in den Papierkorb verschoben werden: Papierkorb für „/m/c“ fehlt.\n"
      "Die Datei \"/m/d\" wird nicht in den Papierkorb verschoben: Ein Ordner ihres Pfades wurde "
      "nach "
      "der Suche durch eine Verknüpfung oder eine Datei ersetzt.");
  // Beyond what a box holds: how many more.
  done.Outcomes.assign(kFilesNamedInSummary + 5, {7, TDeleteOutcome::Refused, ""});
  // Failed feeds the count on the second summary line, so it is set to match the outcomes given.
  done.Failed = done.Outcomes.size();
  const std::string text = KeepFirstSummaryText(done, path);
  // Every line after the first starts with a newline: the not-moved line, one line per named file
  // and the closing line for the rest, giving kFilesNamedInSummary plus 2.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            2 + static_cast<long>(kFilesNamedInSummary));
  EXPECT_TRUE(text.ends_with("\n… und 5 Dateien mehr.")) << text;
}

// --- Saving and errors ---

TEST(SaveFailedTextTest, NamesTheFileAndTheRealReason) {
  const struct {
    int err;
    const char* reason;
  } cases[] = {
      {EROFS, "Das Dateisystem ist schreibgeschützt eingehängt."},
      {EACCES, "Dateizugriff verweigert."},
      {ENOSPC, "Zu wenig Speicherplatz."},
      {EDQUOT, "Das Speicherkontingent ist erschöpft."},
      {EFBIG, "Die Datei wäre zu groß für das Dateisystem."},
      {ENXIO, "Niemand liest aus der Pipe."},
      {ETIMEDOUT, "Der Empfänger hat 10 Sekunden lang nichts angenommen."},
      {EIO, "E/A-Fehler 5."},
  };
  // Errors with a reason of their own are worded; EIO has none and falls back to the numbered I/O
  // text, 5 being its value on this platform.
  for (const auto& c : cases)
    EXPECT_EQ(SaveFailedText("/mnt/cd/ScanResult.txt", c.err),
              std::string("Die Datei \"/mnt/cd/ScanResult.txt\" kann nicht gespeichert werden: ") +
                  c.reason)
        << c.err;
}

// A full stop is appended only when the last byte compares above '.'; '!' and ')' lie below it,
// and an empty message stays empty.
TEST(GeneralErrorText, FullStopOnlyAfterCharactersAboveTheDot) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Datei nicht gefunden", "Datei nicht gefunden."},
      {"Fertig.", "Fertig."},
      {"Achtung!", "Achtung!"},
      {"(siehe oben)", "(siehe oben)"},
      {"Wert -", "Wert -"},     // '-' is below '.'
      {"Pfad /", "Pfad /."},    // '/' is above '.'
      {"Größe ä", "Größe ä."},  // bytes of non-ASCII letters are above '.'
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralErrorText(c.message), c.shown) << c.message;
}

// The limits of the result table reach the general error display as German
// sentences, not as the store's note.
TEST(GeneralErrorText, ResultTableLimitsAreWordedInGerman) {
  const struct {
    TRowStoreLimit limit;
    const char* shown;
  } cases[] = {
      {TRowStoreLimit::NameTooLong, "Der Dateiname ist zu lang für die Ergebnistabelle."},
      {TRowStoreLimit::TableFull, "Die Ergebnistabelle ist voll."},
      {TRowStoreLimit::TooManyFolders,
       "Die Ergebnistabelle kann keine weiteren Verzeichnisse aufnehmen."},
  };
  // Each limit thrown as ERowStoreLimit reaches the display as its own German sentence.
  for (const auto& c : cases)
    EXPECT_EQ(ExceptionDisplayText(ERowStoreLimit(c.limit)), QString::fromUtf8(c.shown)) << c.shown;
}

}  // namespace
}  // namespace trawlix
