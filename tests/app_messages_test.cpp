#include <gtest/gtest.h>

#include "app/Messages.h"
#include "app/UserInteraction.h"
#include "results/RowStore.h"

namespace trawlix {
namespace {

// --- Searching ---

TEST(CountLabels, SingularAndPluralForms) {
  EXPECT_EQ(FileCountLabelText(1, 12345), "  1 Datei mit 12.345 Bytes in");
  EXPECT_EQ(FileCountLabelText(0, 0), "  0 Dateien mit 0 Bytes in");
  EXPECT_EQ(FileCountLabelText(2000, 3000000), "  2.000 Dateien mit 3.000.000 Bytes in");
  EXPECT_EQ(DirCountLabelText(1), "  1 Unterverzeichnis.");
  EXPECT_EQ(DirCountLabelText(56), "  56 Unterverzeichnissen.");
  EXPECT_EQ(DirCountLabelText(0), "  0 Unterverzeichnissen.");
}

// --- Opening files ---

TEST(OpenErrorTextTest, CodesInsertPathFolderOrNumber) {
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
  EXPECT_EQ(ProgramNotFoundText(""), "Programm \"\" nicht gefunden.");
  EXPECT_EQ(ProgramNotFoundText(p), "Programm \"/home/anna/x.qqq\" nicht gefunden.");
}

// --- Saving and errors ---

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
  for (const auto& c : cases)
    EXPECT_EQ(ExceptionDisplayText(ERowStoreLimit(c.limit)), QString::fromUtf8(c.shown)) << c.shown;
}

}  // namespace
}  // namespace trawlix
