// The further search criteria: the fields of the dialog, what they make of
// the finder's criteria, the dialog's refusals, the window's button, the
// settings and searches through the window with them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <functional>
#include <set>

#include "AppTestSupport.h"
#include "RecordingInteraction.h"
#include "TempTree.h"
#include "app/CriteriaDialog.h"
#include "app/CriteriaFields.h"
#include "app/Tx_main.h"
#include "app/VD_Options.h"
#include "engine/SearchCriteria.h"
#include "platform/Errors.h"

namespace trawlix {
namespace {

// The message for a bad value among the window's own settings. The last settings test expects it
// for a non-number in [General], apart from the message about the criteria.
const QString kUnreadable =
    QStringLiteral("FEHLER:  Die Einstellungen können nicht gelesen werden.");

// Every criterion the dialog governs, as one comparable value.
struct Governed {
  // The attribute masks, the six date bounds, the size bounds, the phrase with its options and the
  // exclusions, each as TSearchCriteria reports them. The file name mask and the searched folders
  // are not in here, so they can be checked separately.
  uint32_t allowedAttr, setMask, unsetMask;
  bool exactMatch;
  TDateTime createdBefore, createdAfter, modifiedBefore, modifiedAfter, accessedBefore,
      accessedAfter;
  int64_t min, max;
  std::string phrase;
  bool ignoreCase, wholeWord;
  std::vector<std::string> excluded;
  // The defaulted comparison compares member by member, so comparing whole values also catches a
  // criterion that was changed by mistake.
  bool operator==(const Governed&) const = default;
};

// Reads every governed criterion through the accessors. The brace list must follow the order of
// the struct's members, since aggregate initialisation fills them in that order.
Governed Of(const TSearchCriteria& c) {
  const TDateTimeCriteria& t = c.TimeStamp();
  return {c.Attribute().AllowedAttr(),
          c.AttributeEx().SetMask(),
          c.AttributeEx().UnsetMask(),
          c.Attribute().ExactMatch(),
          t.CreatedBefore(),
          t.CreatedAfter(),
          t.ModifiedBefore(),
          t.ModifiedAfter(),
          t.AccessedBefore(),
          t.AccessedAfter(),
          c.Size().Min(),
          c.Size().Max(),
          c.Content().Phrase(),
          c.Content().IgnoreCase(),
          c.Content().WholeWord(),
          c.Files().Excluded()};
}

// Starts from a default TCriteriaFields and applies set, so each case names only the fields it
// changes.
TCriteriaFields With(const std::function<void(TCriteriaFields&)>& set) {
  TCriteriaFields f;
  set(f);
  return f;
}

// Every field set, each to something other than its default.
TCriteriaFields AllSet() {
  return With([](TCriteriaFields& f) {
    f.phrase = QStringLiteral("Grüße");
    f.caseSensitive = true;
    f.wholeWord = true;
    f.sizeMin = QStringLiteral("1,5");
    f.sizeMinUnit = TSizeUnit::MB;
    f.sizeMax = QStringLiteral("2");
    f.sizeMaxUnit = TSizeUnit::GB;
    f.after = QDate(2026, 1, 1);
    f.before = QDate(2026, 3, 31);
    f.dateKind = TDateKind::Created;
    // Two folder names and one mask. With the other fields these make the eight criteria that the
    // caption counts further down.
    f.excludedFolders = QStringLiteral(".git; node_modules");
    f.excludedFiles = QStringLiteral("*.bak");
    // withHidden is on for empty fields, so switching it off counts as a set criterion.
    f.withHidden = false;
  });
}

// Each case starts from the defaults of a fresh TSearchCriteria, applies its own change to a copy
// of them and compares the whole Governed value. A field that also moved a second criterion would
// therefore fail here.
TEST(CriteriaFields, EachFieldSetsItsCriterion) {
  // 1 January 2026 is day 46023 of the finder's dates, 31 March day 46112.
  const struct {
    const char* name;
    std::function<void(TCriteriaFields&)> set;
    std::function<void(Governed&)> expect;  // applied to the defaults
  } cases[] = {
      {"phrase ignores case by default", [](auto& f) { f.phrase = QStringLiteral("Grüße"); },
       [](auto& g) {
         // The phrase is compared as bytes. The literal is split after the escapes because "e" is
         // a hex digit and would otherwise become part of the last \x escape.
         g.phrase =
             "Gr\xC3\xBC\xC3\x9F"
             "e";
       }},
      {"case and whole words",
       [](auto& f) {
         f.phrase = QStringLiteral("x");
         f.caseSensitive = true;
         f.wholeWord = true;
       },
       [](auto& g) {
         g.phrase = "x";
         g.ignoreCase = false;
         g.wholeWord = true;
       }},
      {"sizes with units, 1 KB = 1024",
       [](auto& f) {
         f.sizeMin = QStringLiteral(" 10 ");
         f.sizeMinUnit = TSizeUnit::MB;
         f.sizeMax = QStringLiteral("3");
         f.sizeMaxUnit = TSizeUnit::GB;
       },
       [](auto& g) {
         // 10 MB is 10 * 1048576 = 10485760 bytes. The blanks around " 10 " are ignored.
         g.min = 10 * 1048576LL;
         g.max = 3 * 1073741824LL;
       }},
      {"a decimal comma, whole bytes",
       [](auto& f) {
         f.sizeMin = QStringLiteral("1,5");
         f.sizeMax = QStringLiteral("0,001");
         f.sizeMaxUnit = TSizeUnit::GB;
       },
       [](auto& g) {
         // 1,5 KB is 1.5 * 1024 = 1536 bytes. 0,001 GB is 1073741.824 bytes, of which only the
         // whole part 1073741 is kept.
         g.min = 1536;
         g.max = 1073741;
       }},
      {"bytes", [](auto& f) { f.sizeMax = QStringLiteral("1"), f.sizeMaxUnit = TSizeUnit::Bytes; },
       [](auto& g) { g.max = 1; }},
      {"dates of the last write",
       [](auto& f) {
         f.after = QDate(2026, 1, 1);
         f.before = QDate(2026, 3, 31);
       },
       [](auto& g) {
         g.modifiedAfter = 46023;
         g.modifiedBefore = 46112;
       }},
      {"creation dates",
       [](auto& f) {
         f.before = QDate(2026, 1, 1);
         f.dateKind = TDateKind::Created;
       },
       [](auto& g) { g.createdBefore = 46023; }},
      {"folders as tails, then file masks",
       [](auto& f) {
         // Blanks around names are dropped and each folder becomes a tail with a slash on both
         // ends; "/tmp/x/" already has its slashes. ".GIT" disappears as a repeat of ".git"
         // regardless of case, and "*.BAK" likewise as a repeat of "*.bak". "Node_Modules" keeps
         // its case, and the folders come before the masks.
         f.excludedFolders = QStringLiteral(" .git;Node_Modules ;/tmp/x/;.GIT");
         f.excludedFiles = QStringLiteral("*.bak; *.BAK ;Temp/*.log");
       },
       [](auto& g) {
         g.excluded = {"/.git/", "/Node_Modules/", "/tmp/x/", "*.bak", "Temp/*.log"};
       }},
      {"without hidden entries", [](auto& f) { f.withHidden = false; },
       [](auto& g) { g.unsetMask = 0x02; }},
  };
  // The defaults of a fresh criteria object. Each case changes a copy of them, never this value.
  const Governed defaults = Of(TSearchCriteria());
  for (const auto& c : cases) {
    TSearchCriteria criteria;
    ApplyCriteria(With(c.set), criteria);
    Governed expected = defaults;
    c.expect(expected);
    EXPECT_EQ(Of(criteria), expected) << c.name;
  }
}

// Found by fuzzing: the fraction of a size was cut after nine digits, so
// "0,99999999999 GB" came out a byte short of its whole bytes.
TEST(CriteriaFields, SizeFractionsGiveTheirExactWholeBytes) {
  // The last row is the largest possible result: 8589934591 is 2^33 − 1, so those whole GB are
  // 2^63 − 2^30 bytes. The fraction adds 1073741823 whole bytes, which gives 2^63 − 1, exactly
  // INT64_MAX, without overflow.
  const struct {
    const char* text;
    TSizeUnit unit;
    int64_t bytes;
  } cases[] = {
      {"0,99999999999", TSizeUnit::GB, 1073741823},  // 1073741823.99...
      {"0,9999999999999999999999", TSizeUnit::GB, 1073741823},
      {"0,000000000931322574615478515625", TSizeUnit::GB, 1},  // exactly 2^-30
      {"0,000000000931322574615478515624", TSizeUnit::GB, 0},
      {"1,00000000000000000001", TSizeUnit::KB, 1024},
      {"0,99999999999", TSizeUnit::Bytes, 0},
      {"8589934591,99999999999", TSizeUnit::GB, INT64_MAX},
  };
  // Every row must come back as a value equal to its bytes, never as nullopt. The third row is
  // exactly 2^-30 GB and so one byte; one less in its last digit gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(SizeInBytes(QString::fromLatin1(c.text), c.unit), std::optional<int64_t>(c.bytes))
        << c.text;
}

// Sizes are written the German way, as the tooltip shows them: "." between
// thousands, "," before the fraction. What could be read two ways, or is no
// German number, is refused with a sentence naming the field.
TEST(CriteriaFields, SizesAreReadTheGermanWay) {
  // Three digits after a single comma, as in 1,500, are refused as ambiguous, and the sentence
  // offers both spellings. 0,125 and 1234,567 are read as fractions.
  const struct {
    const char* text;
    TSizeUnit unit;
    // Checked only when refused is null. For example, 12.345,75 KB: the point groups thousands, so
    // 12345 * 1024 + 0.75 * 1024 = 12641280 + 768 = 12642048.
    int64_t bytes;        // when read
    const char* refused;  // else the dialog's sentence for "höchstens"
  } cases[] = {
      {"1.000", TSizeUnit::KB, 1024000, nullptr},
      {"1.000.000", TSizeUnit::Bytes, 1000000, nullptr},
      {"1,5", TSizeUnit::KB, 1536, nullptr},
      {"1.000,5", TSizeUnit::Bytes, 1000, nullptr},
      {"12.345,75", TSizeUnit::KB, 12642048, nullptr},
      {",5", TSizeUnit::KB, 512, nullptr},
      {"0,125", TSizeUnit::KB, 128, nullptr},
      {"1234,567", TSizeUnit::Bytes, 1234, nullptr},
      {"007", TSizeUnit::Bytes, 7, nullptr},
      {" 2 ", TSizeUnit::GB, 2147483648LL, nullptr},
      {"1.5", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („1.5“) ist keine Zahl in deutscher Schreibweise: Der Punkt trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"0.001", TSizeUnit::GB, 0,
       "Die Größe „höchstens“ („0.001“) ist keine Zahl in deutscher Schreibweise: Der Punkt trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"1.0000", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („1.0000“) ist keine Zahl in deutscher Schreibweise: Der Punkt "
       "trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"1.000.", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („1.000.“) ist keine Zahl in deutscher Schreibweise: Der Punkt "
       "trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"1,5.0", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („1,5.0“) ist keine Zahl in deutscher Schreibweise: Der Punkt trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"2,", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („2,“) ist keine Zahl in deutscher Schreibweise: Der Punkt trennt "
       "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
      {"1,000", TSizeUnit::KB, 0,
       "Die Größe „höchstens“ („1,000“) ist mehrdeutig: als Tausender „1.000“ schreiben, als "
       "Dezimalzahl „1“."},
      {"1,500", TSizeUnit::MB, 0,
       "Die Größe „höchstens“ („1,500“) ist mehrdeutig: als Tausender „1.500“ schreiben, als "
       "Dezimalzahl „1,5“."},
      {"12,125", TSizeUnit::MB, 0,
       "Die Größe „höchstens“ („12,125“) ist mehrdeutig: als Tausender „12.125“ schreiben, als "
       "Dezimalzahl „12,1250“."},
      {"-1", TSizeUnit::KB, 0, "Die Größe „höchstens“ ist keine Zahl."},
      {"1e3", TSizeUnit::KB, 0, "Die Größe „höchstens“ ist keine Zahl."},
      {",", TSizeUnit::KB, 0, "Die Größe „höchstens“ ist keine Zahl."},
      {"8.589.934.592", TSizeUnit::GB, 0, "Die Größe „höchstens“ ist zu groß."},
  };
  // Both functions must agree on every row. A refused text gives nullopt from SizeInBytes and the
  // row's sentence from CriteriaError; a readable one gives its bytes and no error.
  for (const auto& c : cases) {
    TCriteriaFields f;
    // Only the maximum is set, which is why every sentence names "höchstens".
    f.sizeMax = QString::fromUtf8(c.text);
    f.sizeMaxUnit = c.unit;
    if (c.refused) {
      EXPECT_EQ(SizeInBytes(f.sizeMax, c.unit), std::nullopt) << c.text;
      EXPECT_EQ(CriteriaError(f).value_or(QString()), QString::fromUtf8(c.refused)) << c.text;
    } else {
      EXPECT_EQ(SizeInBytes(f.sizeMax, c.unit), c.bytes) << c.text;
      EXPECT_EQ(CriteriaError(f), std::nullopt) << c.text;
    }
  }
}

// ApplyCriteria with all fields set, then with empty fields, must bring every governed criterion
// back to its default. The file name mask, the exact folders and the subfolder flag stay as the
// search set them.
TEST(CriteriaFields, EmptyFieldsGiveTheDefaultsAndLeaveTheSearchedFoldersAlone) {
  TSearchCriteria c;
  c.Files().SetFileName("*.txt");
  c.Files().ExactFolders() = {"/data"};
  ApplyCriteria(AllSet(), c);
  // If AllSet changed nothing, the return to the defaults below would prove nothing.
  ASSERT_NE(Of(c), Of(TSearchCriteria()));
  ApplyCriteria(TCriteriaFields(), c);
  EXPECT_EQ(Of(c), Of(TSearchCriteria()));
  EXPECT_EQ(c.Files().FileName(), "*.txt");
  EXPECT_EQ(c.Files().ExactFolders(), std::vector<std::string>{"/data"});
  EXPECT_TRUE(c.Files().Subfolders());
}

// Shared by the field checks and the dialog. Each row holds a setter, the sentence CriteriaError
// must give, and whether the dialog can hold the value at all.
const struct BadInput {
  const char* name;
  std::function<void(TCriteriaFields&)> set;
  const char* message;
  bool inDialog = true;  // false: the dialog's date fields cannot even show it
} kBadInputs[] = {
    {"minimum above maximum",
     [](auto& f) {
       // 2 MB is 2097152 bytes and 2000 KB is 2048000, so the minimum lies above the maximum even
       // though 2000 looks larger.
       f.sizeMin = QStringLiteral("2");
       f.sizeMinUnit = TSizeUnit::MB;
       f.sizeMax = QStringLiteral("2000");
       f.sizeMaxUnit = TSizeUnit::KB;
     },
     "Die Größe „mindestens“ liegt über der Größe „höchstens“."},
    {"before ahead of after",
     [](auto& f) {
       // After 2 May and before 1 May leaves no day in between.
       f.after = QDate(2026, 5, 2);
       f.before = QDate(2026, 5, 1);
     },
     "Das Datum „vor“ liegt vor dem Datum „nach“."},
    {"a number too large",
     [](auto& f) { f.sizeMax = QStringLiteral("9000000000"), f.sizeMaxUnit = TSizeUnit::GB; },
     "Die Größe „höchstens“ ist zu groß."},
    {"more digits than any number", [](auto& f) { f.sizeMin = QString(40, u'9'); },
     "Die Größe „mindestens“ ist zu groß."},
    {"no number", [](auto& f) { f.sizeMin = QStringLiteral("10 MB"); },
     "Die Größe „mindestens“ ist keine Zahl."},
    {"two commas", [](auto& f) { f.sizeMin = QStringLiteral("1,5,0"); },
     "Die Größe „mindestens“ ist keine Zahl."},
    {"a bound of 0", [](auto& f) { f.sizeMax = QStringLiteral("0"); },
     "Eine Größe muss mindestens 1 Byte betragen; für keine Grenze das Feld leer lassen."},
    {"an empty phrase with its options", [](auto& f) { f.wholeWord = true; },
     "Bitte den Text eingeben, den die Dateien enthalten sollen."},
    {"a blank phrase", [](auto& f) { f.phrase = QStringLiteral("  \t "); },
     "Der gesuchte Text besteht nur aus Leerzeichen."},
    {"a phrase the character set cannot hold",
     [](auto& f) { f.phrase = QStringLiteral("ab") + QChar(0xD800); },
     "Der gesuchte Text enthält Zeichen, die der Zeichensatz des Systems nicht kennt."},
    {"a phrase of 10,000 characters", [](auto& f) { f.phrase = QString(10000, u'a'); },
     "Der gesuchte Text ist zu lang (höchstens 1.000 Zeichen)."},
    {"folders of only ;", [](auto& f) { f.excludedFolders = QStringLiteral(";;"); },
     "Die Liste „Nicht durchsuchen / nicht listen“ enthält keinen Namen, nur „;“."},
    {"files of only ; and blanks", [](auto& f) { f.excludedFiles = QStringLiteral(" ; ; "); },
     "Die Liste „Nicht durchsuchen / nicht listen“ enthält keinen Namen, nur „;“."},
    {"a mask the character set cannot hold",
     [](auto& f) { f.excludedFiles = QStringLiteral("*.x") + QChar(0xDC00); },
     "Die Liste „Nicht durchsuchen / nicht listen“ enthält Zeichen, die der Zeichensatz des "
     "Systems nicht kennt."},
    {"a wildcard in a folder", [](auto& f) { f.excludedFolders = QStringLiteral("*.cache"); },
     "Ordner werden mit ihrem Namen angegeben, ohne „*“ und „?“."},
    {"a thousands point out of place", [](auto& f) { f.sizeMin = QStringLiteral("1.5"); },
     "Die Größe „mindestens“ („1.5“) ist keine Zahl in deutscher Schreibweise: Der Punkt trennt "
     "Tausender (1.000), das Komma die Nachkommastellen (1,5)."},
    {"a comma that may mean thousands", [](auto& f) { f.sizeMin = QStringLiteral("2,000"); },
     "Die Größe „mindestens“ („2,000“) ist mehrdeutig: als Tausender „2.000“ schreiben, als "
     "Dezimalzahl „2“."},
    {"a day before any file system's", [](auto& f) { f.after = QDate(1900, 1, 1); },
     "Das Datum „nach“ („01.01.1900“) liegt außerhalb dessen, was ein Dateisystem speichern kann "
     "(14.12.1901 bis 10.05.2446).",
     false},
    {"a day after any file system's", [](auto& f) { f.before = QDate(9999, 12, 31); },
     "Das Datum „vor“ („31.12.9999“) liegt außerhalb dessen, was ein Dateisystem speichern kann "
     "(14.12.1901 bis 10.05.2446).",
     false},
    {"a folder list over the limit",
     [](auto& f) { f.excludedFolders = QString(kMaxListLength + 1, u'x'); },
     "Die Liste „Nicht durchsuchen: Ordner“ ist zu lang (höchstens 100.000 Zeichen)."},
    {"a file list over the limit",
     [](auto& f) { f.excludedFiles = QString(kMaxListLength + 1, u'y'); },
     "Die Liste „Nicht listen: Dateien“ ist zu lang (höchstens 100.000 Zeichen)."},
};

// The good values first fix the limits: a phrase of exactly kMaxPhraseLength characters, two lists
// of exactly kMaxListLength characters, and the dates from FirstFileDate and LastFileDate as
// bounds are all accepted. Each row of kBadInputs then has one character or one day more.
TEST(CriteriaFields, BadInputIsToldAndNeverSearched) {
  EXPECT_EQ(CriteriaError(TCriteriaFields()), std::nullopt);
  EXPECT_EQ(CriteriaError(AllSet()), std::nullopt);
  EXPECT_EQ(CriteriaError(With([](auto& f) { f.phrase = QString(kMaxPhraseLength, u'a'); })),
            std::nullopt);
  EXPECT_EQ(CriteriaError(With([](auto& f) {
              f.excludedFolders = QString(kMaxListLength, u'x');
              f.excludedFiles = QString(kMaxListLength, u'y');
              f.after = FirstFileDate();
              f.before = LastFileDate();
            })),
            std::nullopt);
  for (const auto& bad : kBadInputs) {
    const TCriteriaFields f = With(bad.set);
    EXPECT_EQ(CriteriaError(f).value_or(QString()), QString::fromUtf8(bad.message)) << bad.name;
    TSearchCriteria c;
    // The criteria start from AllSet, so a partial change made by the throwing call would show
    // against values that are not the defaults.
    ApplyCriteria(AllSet(), c);
    const Governed before = Of(c);
    // ApplyCriteria throws EConvertError for every bad row and leaves the criteria as they were,
    // so bad fields never reach a search.
    EXPECT_THROW(ApplyCriteria(f, c), EConvertError) << bad.name;
    EXPECT_EQ(Of(c), before) << bad.name;
  }
}

TEST(CriteriaFields, CaptionAndToolTipListWhatIsSet) {
  // With nothing set the caption carries no count.
  EXPECT_EQ(CriteriaButtonCaption({}), QStringLiteral("&Kriterien…"));
  EXPECT_EQ(CriteriaToolTip({}),
            QStringLiteral("weitere Suchkriterien: Inhalt, Größe, Datum, Ausschlüsse"));
  // The phrase's options are part of the phrase, not criteria of their own.
  const TCriteriaFields some = With([](auto& f) {
    f.phrase = QStringLiteral("Rechnung");
    f.wholeWord = true;
    f.sizeMin = QStringLiteral("10");
    f.sizeMinUnit = TSizeUnit::MB;
    f.withHidden = false;
  });
  // Three are counted: the phrase, the minimum size and the hidden choice. wholeWord only appears
  // in the phrase's line of the tooltip.
  EXPECT_EQ(CriteriaButtonCaption(some), QStringLiteral("&Kriterien (3)…"));
  EXPECT_EQ(CriteriaToolTip(some), QStringLiteral("Enthält Text: „Rechnung“ (nur ganze Wörter)\n"
                                                  "Größe mindestens: 10 MB\n"
                                                  "ohne versteckte Dateien und Ordner"));
  // AllSet counts eight: the phrase, both sizes, both dates, folders, files and hidden. dateKind
  // only turns the dates' lines into "Erstellt".
  EXPECT_EQ(CriteriaButtonCaption(AllSet()), QStringLiteral("&Kriterien (8)…"));
  EXPECT_EQ(
      CriteriaToolTip(AllSet()).split(u'\n'),
      QStringList(
          {QStringLiteral(
               "Enthält Text: „Grüße“ (Groß-/Kleinschreibung beachten, nur ganze Wörter)"),
           QStringLiteral("Größe mindestens: 1,5 MB"), QStringLiteral("Größe höchstens: 2 GB"),
           QStringLiteral("Erstellt nach: 01.01.2026"), QStringLiteral("Erstellt vor: 31.03.2026"),
           QStringLiteral("Nicht durchsuchen: .git; node_modules"),
           QStringLiteral("Nicht listen: *.bak"),
           QStringLiteral("ohne versteckte Dateien und Ordner")}));
}

// Caught by the criteria fuzz target: the tooltip cut a long phrase after
// 60 UTF-16 units, which may split a character beyond the first plane.
TEST(CriteriaFields, ToolTipCutsALongPhraseBetweenCharacters) {
  // One character outside the first plane, taking two UTF-16 units.
  const QString face = QString::fromUcs4(U"\U0001F600");
  // Without a lead, 30 faces fill exactly 60 units. With "a" the 30th face would span units 60 and
  // 61, which is the splitting case. Both must end after 29 whole faces, followed by the ellipsis.
  for (const QString& lead : {QString(), QStringLiteral("a")}) {
    const TCriteriaFields f = With([&](auto& f) { f.phrase = lead + face.repeated(40); });
    const QString line = CriteriaToolTip(f);
    // A lone surrogate does not survive Qt's round trip through UTF-8, so an unchanged string
    // means no half character was left.
    EXPECT_EQ(QString::fromUtf8(line.toUtf8()), line) << "half a character in the tooltip";
    EXPECT_TRUE(line.startsWith(QStringLiteral("Enthält Text: „") + lead + face.repeated(29)));
    EXPECT_TRUE(line.endsWith(u"…“"));
  }
}

// The dialog.

TEST(CriteriaDialog, ShowsTheFieldsGivesThemBackAndRefusesBadOnes) {
  TCriteriaDialog dialog(AllSet());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Weitere Suchkriterien"));
  EXPECT_EQ(dialog.Fields(), AllSet());
  // The date field is enabled while a date is set and disabled when the date is empty, as the
  // reset below shows.
  EXPECT_TRUE(dialog.dtpAfter->isEnabled());
  EXPECT_EQ(dialog.dtpAfter->displayFormat(), QStringLiteral("dd'.'MM'.'yyyy"));
  dialog.SetFields(TCriteriaFields());
  EXPECT_EQ(dialog.Fields(), TCriteriaFields());
  EXPECT_FALSE(dialog.dtpAfter->isEnabled());
  // Empty fields mean searching with hidden entries.
  EXPECT_TRUE(dialog.rbWithHidden->isChecked());

  // Rows the date fields cannot show are skipped here; CriteriaError checks their sentences.
  for (const auto& bad : kBadInputs) {
    if (!bad.inDialog) continue;
    TCriteriaDialog d(With(bad.set));
    d.show();
    // accept() with a bad field keeps the dialog open, leaves result() at Rejected and shows the
    // sentence in lblError. After SetFields with good values the same call closes it as Accepted.
    d.accept();
    EXPECT_TRUE(d.isVisible()) << bad.name;
    EXPECT_EQ(d.result(), QDialog::Rejected) << bad.name;
    EXPECT_FALSE(d.lblError->isHidden()) << bad.name;
    EXPECT_EQ(d.lblError->text(), QString::fromUtf8(bad.message)) << bad.name;
    // Mended, OK closes.
    d.SetFields(AllSet());
    d.accept();
    EXPECT_FALSE(d.isVisible()) << bad.name;
    EXPECT_EQ(d.result(), QDialog::Accepted) << bad.name;
  }
}

// What is pasted stays whole: up to the limit it is taken, beyond it the
// dialog refuses and names the field, and the text stays for the user to
// shorten. Control characters and right-to-left marks are text like any.
TEST(CriteriaDialog, PastedTextIsNeverCut) {
  // Braces avoid the most vexing parse: with parentheses, d(TCriteriaFields()) would declare a
  // function.
  TCriteriaDialog d{TCriteriaFields()};
  d.show();
  // paste() inserts text as a user would, so any length limit on the field would cut it at this
  // point.
  auto paste = [](QLineEdit* field, const QString& text) {
    field->clear();
    QApplication::clipboard()->setText(text);
    field->paste();
  };
  // 10,000 entries of "d%1;" make 58,890 characters: more than QLineEdit's default maxLength of
  // 32767, but below kMaxListLength.
  QString folders;
  for (int i = 0; i < 10000; ++i) folders += QStringLiteral("d%1;").arg(i);
  paste(d.edtExcludedFolders, folders);
  // A tab, a right-to-left mark and a control character must come back unchanged.
  paste(d.edtExcludedFiles, QStringLiteral("*.bak\t;\u200F*.tmp\x01"));
  EXPECT_EQ(d.Fields().excludedFolders, folders);
  EXPECT_EQ(d.Fields().excludedFiles, QStringLiteral("*.bak\t;\u200F*.tmp\x01"));
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);

  // 1 << 20 gives 1,048,576 characters, above every limit: 1,000 for the phrase and 100,000 for
  // the lists.
  const QString megabyte(1 << 20, u'a');
  const struct {
    QLineEdit* field;
    const char* message;
  } fields[] = {
      {d.edtPhrase, "Der gesuchte Text ist zu lang (höchstens 1.000 Zeichen)."},
      {d.edtExcludedFolders,
       "Die Liste „Nicht durchsuchen: Ordner“ ist zu lang (höchstens 100.000 Zeichen)."},
      {d.edtExcludedFiles,
       "Die Liste „Nicht listen: Dateien“ ist zu lang (höchstens 100.000 Zeichen)."},
      {d.edtSizeMin, "Die Größe „mindestens“ ist keine Zahl."},
      {d.edtSizeMax, "Die Größe „höchstens“ ist keine Zahl."},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field->objectName().toStdString());
    // Resetting before each paste leaves only this field wrong, so lblError can only name it.
    d.SetFields(TCriteriaFields());
    d.show();
    paste(f.field, megabyte);
    // The whole megabyte stays in the field both before and after the refusal, so nothing is cut
    // silently.
    EXPECT_EQ(f.field->text().size(), megabyte.size());
    d.accept();
    EXPECT_TRUE(d.isVisible());
    // The size fields call such text no number rather than too long.
    EXPECT_EQ(d.lblError->text(), QString::fromUtf8(f.message));
    EXPECT_EQ(f.field->text().size(), megabyte.size());
  }
}

// A date typed into a date field that the field cannot hold is refused with
// a sentence, never replaced by the date the field showed before.
TEST(CriteriaDialog, TypedDateTheFieldCannotHoldIsRefused) {
  // Types digits over the year section of dtpAfter only, so the day and month stay as they were.
  auto typeYear = [](TCriteriaDialog& d, const char* year) {
    d.show();
    d.dtpAfter->setFocus();
    d.dtpAfter->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(d.dtpAfter, QString::fromLatin1(year));
  };
  TCriteriaFields f;
  f.after = QDate(2026, 1, 1);
  TCriteriaDialog d(f);
  // The field shows year 0000. accept must refuse it with the range sentence rather than go back
  // to the 2026 date the field showed before.
  typeYear(d, "0000");
  ASSERT_EQ(d.dtpAfter->text(), QStringLiteral("01.01.0000"));
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(
      d.lblError->text(),
      QStringLiteral("Das Datum „nach“ („01.01.0000“) liegt außerhalb dessen, was ein Dateisystem "
                     "speichern kann (14.12.1901 bis 10.05.2446)."));
  // A year in range is taken as typed.
  TCriteriaDialog good(f);
  // A year in range is taken exactly as typed and closes the dialog as Accepted.
  typeYear(good, "1999");
  good.accept();
  EXPECT_EQ(good.result(), QDialog::Accepted);
  EXPECT_EQ(good.Fields().after, QDate(1999, 1, 1));
}

TEST(CriteriaFields, DateTextsOutsideWhatAFileSystemHoldsAreTold) {
  const struct {
    const char* text;
    const char* message;  // null: a date in range
  } cases[] = {
      {"01.01.0000",
       "Das Datum „vor“ („01.01.0000“) liegt außerhalb dessen, was ein Dateisystem speichern kann "
       "(14.12.1901 bis 10.05.2446)."},
      {"13.12.1901",
       "Das Datum „vor“ („13.12.1901“) liegt außerhalb dessen, was ein Dateisystem speichern kann "
       "(14.12.1901 bis 10.05.2446)."},
      {"11.05.2446",
       "Das Datum „vor“ („11.05.2446“) liegt außerhalb dessen, was ein Dateisystem speichern kann "
       "(14.12.1901 bis 10.05.2446)."},
      {"31.02.2026", "Das Datum „vor“ („31.02.2026“) ist kein gültiges Datum."},
      {"1.2026", "Das Datum „vor“ („1.2026“) ist kein gültiges Datum."},
      {"14.12.1901", nullptr},
      {"10.05.2446", nullptr},
      {" 1.2.2026 ", nullptr},
  };
  // "13.12.1901" and "11.05.2446" lie one day outside each end and are refused, while both ends
  // are accepted. An impossible day and a text of only two parts are invalid rather than out of
  // range. Blanks and single-digit parts are accepted.
  for (const auto& c : cases) {
    const std::optional<QString> error =
        DateTextError(QString::fromLatin1(c.text), QStringLiteral("vor"));
    if (c.message)
      EXPECT_EQ(error.value_or(QString()), QString::fromUtf8(c.message)) << c.text;
    else
      EXPECT_EQ(error, std::nullopt) << c.text;
  }
}

// The settings.

class CriteriaSettingsTest : public ::testing::Test {
 protected:
  // Each TVDOptions reads the store's file and reports through ui, so the store exists before any
  // options object is built.
  test::StoreFolder store;
  test::RecordingInteraction ui;
  // The window's five values. Each case appends its own [Kriterien] group after them and checks
  // that these values are still read.
  const std::string kFive =
      "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=300\nWinMainWidth=400\n";
};

TEST_F(CriteriaSettingsTest, RoundTripKeepsTheFiveValuesAsTheyWere) {
  {
    // The inner block destroys o after saving, before again reads the file.
    TVDOptions o(ui);
    o.WinMainWidth = 500;
    o.Criteria = AllSet();
    o.SaveSettings();
  }
  TVDOptions again(ui);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(again.Criteria, AllSet());
  EXPECT_EQ(again.WinMainWidth, 500);
  // Back to nothing set: the group goes, the five stay.
  again.Criteria = TCriteriaFields();
  again.SaveSettings();
  // Read raw through QSettings: no child groups means [Kriterien] was removed. In QSettings' INI
  // format, keys under [General] are read as top-level keys.
  QSettings raw(QString::fromStdString(store.ConfPath()), QSettings::IniFormat);
  EXPECT_EQ(raw.childGroups(), QStringList());
  EXPECT_EQ(raw.value("WinMainWidth").toString(), QStringLiteral("500"));
}

// Lists the program wrote come back whole, whatever they hold: the store's
// format ends a value at ";" and splits it at "," unless it is quoted.
TEST_F(CriteriaSettingsTest, ListsComeBackWhole) {
  // 10,000 entries of "d%1;" make 58,890 characters.
  QString many;
  for (int i = 0; i < 10000; ++i) many += QStringLiteral("d%1;").arg(i);
  // The first list holds quotes, a backslash, "=", "#", brackets, a comma, semicolons, a tab and
  // blanks at both ends. These are characters the INI format quotes, escapes or splits on.
  for (const QString& list : {QStringLiteral(" a;b, c \"q\" \\ = # [x] ü\t;  "), many,
                              QStringLiteral("Archiv/alt;\u200Frtl;tab\there")}) {
    SCOPED_TRACE(list.left(40).toStdString());
    {
      TVDOptions o(ui);
      o.Criteria = TCriteriaFields();
      o.Criteria.excludedFolders = list;
      o.Criteria.excludedFiles = list;
      // The phrase is cut to kMaxPhraseLength so it stays within the phrase limit and is not
      // dropped on reading.
      o.Criteria.phrase = list.left(kMaxPhraseLength);
      o.SaveSettings();
    }
    TVDOptions again(ui);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(again.Criteria.excludedFolders, list);
    EXPECT_EQ(again.Criteria.excludedFiles, list);
    EXPECT_EQ(again.Criteria.phrase, list.left(kMaxPhraseLength));
  }
}

// The keys named in a message of dropped values, one a line after the first.
std::vector<std::string> DroppedKeys(const QString& message) {
  // The first line is the header. Each later line is "key: reason", and the key is the part before
  // the first colon.
  std::vector<std::string> keys;
  const QStringList lines = message.split(u'\n');
  for (qsizetype i = 1; i < lines.size(); ++i)
    keys.push_back(lines[i].section(u':', 0, 0).toStdString());
  return keys;
}

TEST_F(CriteriaSettingsTest, ABadValueIsDroppedAloneAndNamedWithTheFile) {
  // 100,000 characters, far above the phrase limit of 1,000.
  const QString longText(100000, u'x');
  const struct {
    const char* name;
    std::string group;  // the stored group "Kriterien"
    std::function<void(TCriteriaFields&)> expect;
    std::vector<std::string> dropped;
  } cases[] = {
      {"all good",
       "Text=Rechnung\nGroesseMindestens=10\nGroesseMindestensEinheit=MB\nVersteckte=ohne\n",
       [](auto& f) {
         f.phrase = QStringLiteral("Rechnung");
         f.sizeMin = QStringLiteral("10");
         f.sizeMinUnit = TSizeUnit::MB;
         f.withHidden = false;
       },
       {}},
      {"a text too long and a negative size",
       "Text=" + longText.toStdString() +
           "\nGroesseHoechstens=-1\nNichtDurchsuchen=.git\nVersteckte=ohne\n",
       [](auto& f) {
         // The bad text and the negative size are dropped; the folder list and the hidden choice
         // in the same group are kept.
         f.excludedFolders = QStringLiteral(".git");
         f.withHidden = false;
       },
       {"Text", "GroesseHoechstens"}},
      {"unknown unit",
       "Text=Rechnung\nGroesseMindestens=10\nGroesseMindestensEinheit=TB\n",
       [](auto& f) {
         // Only the unknown unit is dropped. The minimum is kept, and its unit stays at the
         // field's default.
         f.phrase = QStringLiteral("Rechnung");
         f.sizeMin = QStringLiteral("10");
       },
       {"GroesseMindestensEinheit"}},
      {"no date",
       "Nach=31.02.2026\nVor=2026-02-01\nGanzeWoerter=vielleicht\n",
       [](auto& f) { f.before = QDate(2026, 2, 1); },
       {"GanzeWoerter", "Nach"}},
      {"a date no file system holds",
       "Nach=1800-01-01\nVor=2026-02-01\n",
       [](auto& f) { f.before = QDate(2026, 2, 1); },
       {"Nach"}},
      {"no text",
       "NichtListen=@ByteArray(x)\nZeitpunkt=Erstellung\n",
       [](auto& f) { f.dateKind = TDateKind::Created; },
       {"NichtListen"}},
      {"minimum above maximum",
       "Text=x\nGroesseMindestens=5\nGroesseHoechstens=4\n",
       [](auto& f) { f.phrase = QStringLiteral("x"); },
       {"GroesseMindestens", "GroesseHoechstens"}},
      {"vor before nach",
       "Nach=2026-05-02\nVor=2026-05-01\nVersteckte=ohne\n",
       [](auto& f) { f.withHidden = false; },
       {"Nach", "Vor"}},
      {"a blank phrase",
       "Text=\"   \"\nVersteckte=ohne\n",
       [](auto& f) { f.withHidden = false; },
       {"Text"}},
      // Found by fuzzing: a blank maximum counted as 0 bytes, below the
      // minimum, and both sizes were dropped.
      {"a blank maximum",
       "GroesseMindestens=\" 99\"\nGroesseHoechstens=\" \"\n",
       [](auto& f) {
         // A blank maximum counts as no bound, so neither size is dropped. Both keep their stored
         // text, blanks included.
         f.sizeMin = QStringLiteral(" 99");
         f.sizeMax = QStringLiteral(" ");
       },
       {}},
      {"a maximum of 0 dropped alone",
       "GroesseMindestens=5\nGroesseHoechstens=0\n",
       [](auto& f) { f.sizeMin = QStringLiteral("5"); },
       {"GroesseHoechstens"}},
      {"an option without its phrase",
       "GanzeWoerter=ja\nGroesseMindestens=1.000\n",
       [](auto& f) { f.sizeMin = QStringLiteral("1.000"); },
       {"GanzeWoerter"}},
      // Written by hand without quotation marks: the line as it stands.
      {"lists with ; and , by hand",
       "NichtDurchsuchen=.git; node_modules\r\nNichtListen= *.bak, *.tmp; *.alt \n",
       [](auto& f) {
         // Lines written by hand end in \r\n and are not quoted. The blanks around the whole value
         // are gone, while the ";" and "," inside stay.
         f.excludedFolders = QStringLiteral(".git; node_modules");
         f.excludedFiles = QStringLiteral("*.bak, *.tmp; *.alt");
       },
       {}},
  };
  // Each case rewrites the store and clears the messages, so every reading is checked on its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.Write(kFive + "[Kriterien]\n" + c.group);
    ui.messages.clear();
    TVDOptions o(ui);
    // Dropped keys leave their fields at the default; all other keys are read.
    EXPECT_EQ(o.Criteria, With(c.expect));
    // All keys dropped in one reading share one message.
    ASSERT_EQ(ui.messages.size(), c.dropped.empty() ? 0u : 1u);
    if (!c.dropped.empty()) {
      // The expected list also fixes the order in which the message names the keys.
      EXPECT_EQ(DroppedKeys(ui.messages[0].text), c.dropped);
    }
    EXPECT_EQ(o.WinMainTop, 1);
    EXPECT_EQ(o.WinMainWidth, 400);
  }

  // The whole message: the file, each key and why.
  store.Write(kFive + "[Kriterien]\nText=" + longText.toStdString() + "\nGroesseHoechstens=-1\n");
  ui.messages.clear();
  TVDOptions o(ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  // An error message naming the file and the group, then each key with its reason, one per line.
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("FEHLER:  In der Einstellungsdatei \"") +
                QString::fromStdString(store.ConfPath()) +
                QStringLiteral(
                    "\" können diese Werte der Gruppe [Kriterien] nicht gelesen werden; sie werden "
                    "übergangen, die anderen gelten:\n"
                    "Text: Der gesuchte Text ist zu lang (höchstens 1.000 Zeichen).\n"
                    "GroesseHoechstens: Die Größe „höchstens“ ist keine Zahl."));

  // A bad value among the five: their own message, and the criteria still read.
  store.Write("[General]\nWinMainTop=x\n[Kriterien]\nText=Rechnung\n");
  ui.messages.clear();
  TVDOptions five(ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  // A bad [General] value gives kUnreadable, and the criteria in the same file are still read.
  EXPECT_EQ(ui.messages[0].text, kUnreadable);
  EXPECT_EQ(five.Criteria.phrase, QStringLiteral("Rechnung"));
}

// The window.

time_t Noon(int y, int mo, int d) { return test::LocalTime(y, mo, d, 12); }

class CriteriaWindowTest : public ::testing::Test {
 protected:
  // The window is shown so its modal dialogs become the active modal widget that OnDialog looks
  // up.
  CriteriaWindowTest() : frm(ui) { frm.show(); }

  // The files a search of the tree lists, relative to its root.
  std::set<std::string> Found(const TCriteriaFields& f) {
    // Sets the criteria directly in the options, without the dialog.
    frm.Options()->Criteria = f;
    test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
    std::set<std::string> found;
    for (int r = 1; r <= frm.FileCount(); ++r)
      found.insert(frm.Results().Store().FullPath(r).substr(tree.Root().size()));
    return found;
  }

  // Runs fn on the dialog once it shows modally, after the window got key.
  void OnDialog(std::function<void(TCriteriaDialog&)> fn) {
    // The timer fires once the modal dialog's own event loop runs. An ASSERT failure here only
    // leaves the lambda.
    QTimer::singleShot(0, [fn] {
      auto* d = qobject_cast<TCriteriaDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      fn(*d);
    });
  }

  // Declaration order is construction order: store and ui exist before frm, which is handed ui and
  // reads the settings.
  test::StoreFolder store;
  test::RecordingInteraction ui;
  TfrmTrawlix frm;
  test::TempTree tree;
};

TEST_F(CriteriaWindowTest, ButtonSitsBesideFilterWithoutCoveringAnything) {
  EXPECT_EQ(frm.btnCriteria->parentWidget(), frm.Panel1);
  EXPECT_EQ(frm.btnCriteria->text(), QStringLiteral("&Kriterien…"));
  const QRect b = frm.btnCriteria->geometry();
  EXPECT_TRUE(QRect(0, 0, 209, 731).contains(b));
  // It lies in the label's empty part, right of its text, and clear of
  // every other control.
  const QRect label = frm.Label2->geometry();
  // The button starts more than 8 pixels to the right of where Label2's text ends.
  EXPECT_GT(b.left(),
            label.left() + frm.Label2->fontMetrics().horizontalAdvance(frm.Label2->text()) + 8);
  // Only direct children of Panel1 are checked. Label2 is allowed to overlap because the button
  // sits in its empty part.
  for (const QWidget* w : frm.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(w == frm.btnCriteria || w == frm.Label2 || !b.intersects(w->geometry()))
        << w->objectName().toStdString();
  // Its caption, at its widest, fits with a margin on either side.
  EXPECT_LE(frm.btnCriteria->fontMetrics().horizontalAdvance(QStringLiteral("Kriterien (8)…")) + 8,
            b.width());
  // In Panel1's tab order right after the mask field.
  QWidget* next = frm.edtFileMask->nextInFocusChain();
  while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
  // Skipping widgets that take no focus, the focus chain must reach the button right after
  // edtFileMask.
  EXPECT_EQ(next, frm.btnCriteria);
}

TEST_F(CriteriaWindowTest, DialogOpensWithThePhraseFocusedAndOkKeepsItsFields) {
  OnDialog([](TCriteriaDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.edtPhrase);
    QTest::keyClicks(d.edtPhrase, QStringLiteral("Rechnung"));
    d.rbWithoutHidden->setChecked(true);
    // Return in the phrase field closes the dialog with OK, and the fields set so far are taken.
    QTest::keyClick(d.edtPhrase, Qt::Key_Return);
  });
  // Alt+K is the button's mnemonic (pressed for real in the end-to-end test).
  EXPECT_EQ(frm.btnCriteria->shortcut(), QKeySequence(Qt::ALT | Qt::Key_K));
  // click() opens the modal dialog, and the timer OnDialog set up answers it from inside that
  // dialog's loop.
  frm.btnCriteria->click();
  EXPECT_EQ(frm.Options()->Criteria.phrase, QStringLiteral("Rechnung"));
  // Two criteria count: the phrase and the hidden choice.
  EXPECT_EQ(frm.btnCriteria->text(), QStringLiteral("&Kriterien (2)…"));
  EXPECT_EQ(frm.btnCriteria->toolTip(),
            QStringLiteral("Enthält Text: „Rechnung“\nohne versteckte Dateien und Ordner"));

  // Escape leaves them as they were.
  OnDialog([](TCriteriaDialog& d) {
    // The phrase is cleared before Escape; that change must not reach the options.
    d.edtPhrase->clear();
    QTest::keyClick(d.edtPhrase, Qt::Key_Escape);
  });
  frm.btnCriteria->click();
  EXPECT_EQ(frm.Options()->Criteria.phrase, QStringLiteral("Rechnung"));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CriteriaWindowTest, SearchesListWhatTheCriteriaLetThrough) {
  tree.createFile("rechnung.txt", "Ihre RECHNUNG vom Mai", Noon(2026, 5, 2));
  tree.createFile("brief.txt", "Sehr geehrte Damen", Noon(2026, 1, 15));
  tree.createFile("gross.bin", std::string(3000, 'r'), Noon(2025, 12, 31));
  tree.createFile("Archiv/alt.txt", "Rechnungen 2019", Noon(2019, 3, 1));
  tree.createFile("Archiv/tief/auch.txt", "Rechnung", Noon(2026, 2, 1));
  tree.createFile(".git/config", "rechnung", Noon(2026, 2, 1));
  tree.createFile(".profil", "Rechnung", Noon(2026, 2, 1));
  tree.createFile("sicher.bak", "Rechnung", Noon(2026, 2, 1));
  const std::set<std::string> all = {
      "rechnung.txt",         "brief.txt",   "gross.bin", "Archiv/alt.txt",
      "Archiv/tief/auch.txt", ".git/config", ".profil",   "sicher.bak"};
  const struct {
    const char* name;
    std::function<void(TCriteriaFields&)> set;
    std::set<std::string> found;
  } cases[] = {
      {"nothing set", [](auto&) {}, all},
      {"phrase, any case",
       [](auto& f) { f.phrase = QStringLiteral("rechnung"); },
       {"rechnung.txt", "Archiv/alt.txt", "Archiv/tief/auch.txt", ".git/config", ".profil",
        "sicher.bak"}},
      {"phrase, case and whole words",
       [](auto& f) {
         // Only "Rechnung" as written and as a whole word passes. "RECHNUNG" differs in case,
         // "Rechnungen" is not a whole word, and .git/config is lower case.
         f.phrase = QStringLiteral("Rechnung");
         f.caseSensitive = true;
         f.wholeWord = true;
       },
       {"Archiv/tief/auch.txt", ".profil", "sicher.bak"}},
      {"size range",
       [](auto& f) {
         // From 16 bytes to 2 KB (2048 bytes): rechnung.txt with 21 bytes and brief.txt with 18
         // pass. alt.txt with 15 and the 8-byte files are too small, and gross.bin with 3000 is
         // too large.
         f.sizeMin = QStringLiteral("16"), f.sizeMinUnit = TSizeUnit::Bytes;
         f.sizeMax = QStringLiteral("2"), f.sizeMaxUnit = TSizeUnit::KB;
       },
       {"rechnung.txt", "brief.txt"}},
      {"dates, both days count",
       [](auto& f) {
         // Both days count, so brief.txt from 15 January and rechnung.txt from 2 May are in.
         // gross.bin and alt.txt from earlier years are out.
         f.after = QDate(2026, 1, 15);
         f.before = QDate(2026, 5, 2);
       },
       {"rechnung.txt", "brief.txt", "Archiv/tief/auch.txt", ".git/config", ".profil",
        "sicher.bak"}},
      {"folders not searched, files not listed",
       [](auto& f) {
         // Lower-case "archiv" also leaves out Archiv and tief below it. "*.BAK" matches
         // sicher.bak and "gross.*" matches gross.bin.
         f.excludedFolders = QStringLiteral("archiv; .git");
         f.excludedFiles = QStringLiteral("*.BAK;gross.*");
       },
       {"rechnung.txt", "brief.txt", ".profil"}},
      {"without hidden entries",
       [](auto& f) { f.withHidden = false; },
       {"rechnung.txt", "brief.txt", "gross.bin", "Archiv/alt.txt", "Archiv/tief/auch.txt",
        "sicher.bak"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(With(c.set)), c.found) << c.name;
  EXPECT_TRUE(ui.messages.empty());

  // Leaving out a folder leaves out its count too: the root, Archiv, tief
  // and .git are four folders; without Archiv two.
  Found(With([](auto& f) { f.excludedFolders = QStringLiteral("Archiv"); }));
  EXPECT_EQ(frm.FolderCount(), 2);
  Found({});
  EXPECT_EQ(frm.FolderCount(), 4);
}

// A pasted list of 10,000 folders is searched whole: cut, its last entry
// "d9999" would become "d", leaving out a folder nobody listed and
// searching one that was listed.
TEST_F(CriteriaWindowTest, APastedListOfTenThousandFoldersIsSearchedWhole) {
  // Only the folders d and x are missing from the pasted list; d9999 and d17 are in it.
  tree.createFile("d/a.txt", "1");
  tree.createFile("d9999/b.txt", "1");
  tree.createFile("d17/c.txt", "1");
  tree.createFile("x/e.txt", "1");
  QString folders;
  // Each entry is followed by "; ", which gives 68,890 characters.
  for (int i = 0; i < 10000; ++i) folders += QStringLiteral("d%1; ").arg(i);
  OnDialog([folders](TCriteriaDialog& d) {
    QApplication::clipboard()->setText(folders);
    d.edtExcludedFolders->paste();
    QTest::keyClick(d.edtPhrase, Qt::Key_Return);
  });
  frm.btnCriteria->click();
  // The list is stored exactly as pasted.
  EXPECT_EQ(frm.Options()->Criteria.excludedFolders, folders);
  test::RunSearch(frm, tree.Root(), QStringLiteral("*.*"), nullptr);
  std::set<std::string> found;
  for (int r = 1; r <= frm.FileCount(); ++r)
    found.insert(frm.Results().Store().FullPath(r).substr(tree.Root().size()));
  EXPECT_EQ(found, (std::set<std::string>{"d/a.txt", "x/e.txt"}));
  EXPECT_TRUE(ui.messages.empty());
}

// The mask field cuts nothing either: a mask over the limit is refused,
// and the last result stays.
TEST_F(CriteriaWindowTest, AnOverlongMaskIsRefusedNotCut) {
  tree.createFile("a.txt", "1");
  Found({});
  ASSERT_EQ(frm.FileCount(), 1);
  QString masks;
  while (masks.size() <= kMaxListLength) masks += QStringLiteral("*.x;");
  // "*.txt" comes after the limit, so a cut mask would lose it.
  masks += QStringLiteral("*.txt");
  frm.edtFileMask->clear();
  QApplication::clipboard()->setText(masks);
  frm.edtFileMask->paste();
  EXPECT_EQ(frm.edtFileMask->text(), masks);
  // The search is refused before it runs: one error message, and the earlier one-row result stays.
  frm.btnSearchClick(frm.btnSearch);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("Die Maske im Feld „Filter“ ist zu lang (höchstens 100.000 Zeichen)."));
  EXPECT_EQ(frm.FileCount(), 1);
}

TEST_F(CriteriaWindowTest, HiddenStartFolderIsSearchedWithoutHiddenEntries) {
  tree.createFile(".versteckt/a.txt", "1");
  tree.createFile(".versteckt/.b", "1");
  tree.createFile(".versteckt/.c/d.txt", "1");
  frm.Options()->Criteria.withHidden = false;
  test::RunSearch(frm, tree.Path(".versteckt"), QStringLiteral("*.*"), nullptr);
  // The start folder itself is searched although its name starts with a dot; .b and the files
  // inside .c are left out.
  ASSERT_EQ(frm.FileCount(), 1);
  EXPECT_EQ(frm.Results().Store().FullPath(1), tree.Path(".versteckt/a.txt"));
}

}  // namespace
}  // namespace trawlix
