/*
 * Checks the text helpers: digit grouping for counts and sizes, the German counter labels with
 * their singular and plural, the error box RunGuarded shows for each kind of escaping exception,
 * and the title of each message kind.
 */
#include "app/Formatting.h"

#include <gtest/gtest.h>

#include <new>

#include "app/UserInteraction.h"
#include "platform/Errors.h"
#include "RecordingInteraction.h"

namespace trawlix {
namespace {

// Dots go between groups of three counted from the last digit, so 12345 gives 12.345, INT64_MAX
// with 19 digits gets six dots, and values below 1000 get none.
TEST(FormatGrouped, GroupsDigitsInThreesFromTheRight) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},           {7, "7"},           {100, "100"},       {999, "999"},
      {1000, "1.000"},    {12345, "12.345"},  {100000, "100.000"}, {1000000, "1.000.000"},
      {5368709120LL, "5.368.709.120"},          {INT64_MAX, "9.223.372.036.854.775.807"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.value), c.text) << c.value;
}

// Only a count of exactly 1 takes the singular; 0 takes the plural like any larger count.
TEST(CountLabels, SingularAndPluralForms) {
  EXPECT_EQ(FileCountLabelText(1, 12345), "  1 Datei mit 12.345 Bytes in");
  EXPECT_EQ(FileCountLabelText(0, 0), "  0 Dateien mit 0 Bytes in");
  EXPECT_EQ(FileCountLabelText(2000, 3000000), "  2.000 Dateien mit 3.000.000 Bytes in");
  EXPECT_EQ(DirCountLabelText(1), "  1 Unterverzeichnis.");
  EXPECT_EQ(DirCountLabelText(56), "  56 Unterverzeichnissen.");
  EXPECT_EQ(DirCountLabelText(0), "  0 Unterverzeichnissen.");
  EXPECT_EQ(ContentProgressLabelText(1, 0), "  1 Datei gelesen, 0 gefunden in");
  EXPECT_EQ(ContentProgressLabelText(12345, 1000), "  12.345 Dateien gelesen, 1.000 gefunden in");
}

// Each guarded call catches what its body throws and shows it in an error box, so the fifth call
// still runs; an Exception's message gets a closing full stop, and a thrown value of no known type
// gives the generic text.
TEST(GeneralErrorDisplay, EscapingErrorsAreShownAndEndOnlyTheCommand) {
  test::RecordingInteraction ui;
  bool after = false;
  RunGuarded(ui, [] { throw EInOutError(5); });
  RunGuarded(ui, [] { throw std::bad_alloc(); });
  RunGuarded(ui, [] { throw Exception("'x' ist keine gültige Datums- und Uhrzeitangabe"); });
  RunGuarded(ui, [] { throw 42; });
  RunGuarded(ui, [&] { after = true; });
  ASSERT_EQ(ui.messages.size(), 4u);
  for (const auto& m : ui.messages) EXPECT_TRUE(m.errorBox);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Dateizugriff verweigert."));
  EXPECT_EQ(ui.messages[1].text, QStringLiteral("Zu wenig Arbeitsspeicher."));
  EXPECT_EQ(ui.messages[2].text, QStringLiteral("'x' ist keine gültige Datums- und Uhrzeitangabe."));
  EXPECT_EQ(ui.messages[3].text, QStringLiteral("Unbekannter Fehler."));
  EXPECT_TRUE(after);
}

TEST(MessageTitles, OneTitlePerKind) {
  EXPECT_EQ(MessageTitle(TMsgKind::Error), QStringLiteral("Fehler"));
  EXPECT_EQ(MessageTitle(TMsgKind::Warning), QStringLiteral("Warnung"));
  EXPECT_EQ(MessageTitle(TMsgKind::Information), QStringLiteral("Informationen"));
}

}  // namespace
}  // namespace trawlix
