#include <gtest/gtest.h>

#include "app/Messages.h"

namespace trawlix {
namespace {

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

}  // namespace
}  // namespace trawlix
