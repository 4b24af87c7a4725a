/*
 * Checks how TVDOptions loads its QSettings store when constructed and writes it in SaveSettings,
 * using a test::StoreFolder per case as the store's place. The store file is prepared first, then
 * TVDOptions is built with a RecordingInteraction that collects every message, and the German
 * message texts and the field values are compared. Messages are cleared between load and save, so
 * each phase's messages are checked on their own. Most cases then let the object go out of scope
 * and construct a second TVDOptions, proving that what SaveSettings wrote reads back with no
 * message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <fstream>
#include <iterator>
#include <optional>

#include "AppTestSupport.h"
#include "PermissionOverride.h"
#include "RecordingInteraction.h"
#include "app/VD_Options.h"

namespace trawlix {
namespace {

// Expected text when the store as a whole cannot be read at start; it may be followed by further
// details, as in the several-faults test.
const QString kUnreadable =
    QStringLiteral("FEHLER:  Die Einstellungen können nicht gelesen werden.");
// Expected text when SaveSettings cannot write the store.
const QString kUnwritable =
    QStringLiteral("FEHLER:  Die Einstellungen können nicht gespeichert werden.");

struct Values {
  int32_t top, left, height, width;
  std::string lastDir;
};

void ExpectValues(const TVDOptions& o, const Values& v) {
  EXPECT_EQ(o.WinMainTop, v.top);
  EXPECT_EQ(o.WinMainLeft, v.left);
  EXPECT_EQ(o.WinMainHeight, v.height);
  EXPECT_EQ(o.WinMainWidth, v.width);
  EXPECT_EQ(o.LastDir, v.lastDir);
}

// Collects the texts of all recorded messages in order, and on the way requires each one to be an
// Error that is not shown as an error box.
std::vector<QString> Texts(const test::RecordingInteraction& ui) {
  std::vector<QString> texts;
  for (const auto& m : ui.messages) {
    EXPECT_FALSE(m.errorBox);
    EXPECT_EQ(m.kind, TMsgKind::Error);
    texts.push_back(m.text);
  }
  return texts;
}

// Values when nothing is read: both positions 0, height and width 600, and no last folder.
const Values kDefaults{0, 0, 600, 600, ""};

// Every store file, however broken, gives the values read up to the first
// bad one, defaults after it, at most one message; and the store written at
// close reads back cleanly at the next start.
TEST(VDOptionsLoad, StoreFilesGoodAndBad) {
  // `message` means exactly one kUnreadable message is expected. Reading stops at the first bad
  // value: in "truncated", top 10 and left 20 are kept and the rest fall back to 600, 600 and "".
  // In "text for a number", only top 1 survives and left falls back to 0. A missing LastDir is no
  // fault, but a missing WinMainTop is. "2147483648" is one above INT32_MAX and is refused.
  // "LastDir=/a,b" reads as a list, so only LastDir is dropped. The garbage string gives its
  // length because it starts with a NUL byte.
  const struct {
    const char* name;
    std::optional<std::string> file;  // none: no store at all
    bool message;
    Values values;
  } cases[] = {
      {"no store", std::nullopt, false, kDefaults},
      {"complete",
       "[General]\nWinMainTop=1\nWinMainLeft=-2\nWinMainHeight=300\nWinMainWidth=400\nLastDir=/x "
       "y\n",
       false,
       {1, -2, 300, 400, "/x y"}},
      {"32-bit limits",
       "[General]\nWinMainTop=-2147483648\nWinMainLeft=2147483647\nWinMainHeight=0\nWinMainWidth="
       "7\n",
       false,
       {INT32_MIN, INT32_MAX, 0, 7, ""}},
      {"LastDir missing",
       "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\n",
       false,
       {1, 2, 3, 4, ""}},
      {"LastDir as bytes",
       "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\nLastDir=@"
       "ByteArray(/caf\\xe9)\n",
       false,
       {1, 2, 3, 4, "/caf\xE9"}},
      {"empty file", "", true, kDefaults},
      {"WinMainTop missing",
       "[General]\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\nLastDir=/x\n", true, kDefaults},
      {"truncated",
       "[General]\nWinMainTop=10\nWinMainLeft=20\nWinMainHei",
       true,
       {10, 20, 600, 600, ""}},
      {"text for a number",
       "[General]\nWinMainTop=1\nWinMainLeft=zwei\nWinMainHeight=3\nWinMainWidth=4\n",
       true,
       {1, 0, 600, 600, ""}},
      {"empty number", "[General]\nWinMainTop=\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\n",
       true, kDefaults},
      {"above 32 bits",
       "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=2147483648\nWinMainWidth=4\n",
       true,
       {1, 2, 600, 600, ""}},
      {"below 32 bits",
       "[General]\nWinMainTop=-2147483649\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\n", true,
       kDefaults},
      {"list for a number",
       "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4,5\n",
       true,
       {1, 2, 3, 600, ""}},
      {"LastDir of another type",
       "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\nLastDir=/a,b\n",
       true,
       {1, 2, 3, 4, ""}},
      {"binary garbage", std::string("\x00\x01\xff\xfe [[[ ]]] ===\n\x7f", 18), true, kDefaults},
      {"broken section", "[Gene", true, kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreFolder store;
    // Without a file the store is left absent, which must give defaults and no message.
    if (c.file) store.Write(*c.file);
    test::RecordingInteraction ui;
    {
      TVDOptions options(ui);
      EXPECT_EQ(Texts(ui), c.message ? std::vector<QString>{kUnreadable} : std::vector<QString>{});
      ExpectValues(options, c.values);

      ui.messages.clear();
      options.WinMainTop = 11;
      options.WinMainLeft = 22;
      options.WinMainHeight = 333;
      options.WinMainWidth = 444;
      options.LastDir = "/after";
      // Whatever the load met, the save must succeed silently and leave a store that the next
      // start reads cleanly.
      options.SaveSettings();
      EXPECT_TRUE(ui.messages.empty());
    }
    TVDOptions next(ui);
    EXPECT_TRUE(ui.messages.empty());
    ExpectValues(next, {11, 22, 333, 444, "/after"});
  }
}

// A store file that is there but no regular file, larger than any the
// program writes, or unreadable, is not read (one message names the file
// and why), never waited for, and a new store is written at the close, but
// never into a FIFO or device.
TEST(VDOptionsLoad, StoreFilesThatAreNotRead) {
  enum Kind { Fifo, LinkToZero, Folder, Huge, Unreadable };
  const struct {
    const char* name;
    Kind kind;
    const char* reason;
    // Only the FIFO, the link to a device and the folder are left in place at close. The oversized
    // file and the unreadable one get replaced by a fresh store.
    bool replacedAtClose;  // else the close tells it cannot save, and leaves the entry
  } cases[] = {
      {"a FIFO", Fifo, "Sie ist keine gewöhnliche Datei, sondern eine benannte Pipe.", false},
      {"a link to /dev/zero", LinkToZero, "Sie ist keine gewöhnliche Datei, sondern ein Gerät.",
       false},
      {"a folder", Folder, "Sie ist keine gewöhnliche Datei, sondern ein Ordner.", false},
      {"100 MB", Huge, "Sie ist größer als 4.194.304 Bytes.", true},
      {"unreadable", Unreadable, "Dateizugriff verweigert.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreFolder store;
    store.Write("[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=300\nWinMainWidth=400\n");
    const std::string conf = store.ConfPath();
    ::unlink(conf.c_str());
    // Held only in the Unreadable case and only around the constructor, then reset, so the save
    // and the later load run without it.
    std::optional<test::WithoutPermissionOverride> asEveryone;
    switch (c.kind) {
      case Fifo:
        ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
        break;
      case LinkToZero:
        ASSERT_EQ(::symlink("/dev/zero", conf.c_str()), 0);
        break;
      case Folder:
        ASSERT_EQ(::mkdir(conf.c_str(), 0700), 0);
        break;
      case Huge: {
        // 100 << 20 is 104,857,600 bytes, well above the 4,194,304 named in the reason. truncate
        // extends the file without writing that data.
        std::ofstream(conf) << "[General]\nWinMainTop=1\n";
        ASSERT_EQ(::truncate(conf.c_str(), 100 << 20), 0);
        break;
      }
      case Unreadable:
        std::ofstream(conf) << "[General]\nWinMainTop=1\n";
        ASSERT_EQ(::chmod(conf.c_str(), 0), 0);
        asEveryone.emplace();
        // If the mode-0 file can still be opened, the check cannot bite here, so the case is
        // skipped.
        if (std::ifstream(conf).is_open()) GTEST_SKIP() << "permissions cannot be enforced here";
        break;
    }
    test::RecordingInteraction ui;
    {
      // Built on a FIFO, the constructor must not open it for reading and wait for a writer, or
      // the test would hang.
      TVDOptions options(ui);
      asEveryone.reset();
      // One message names both the path and the reason.
      EXPECT_EQ(Texts(ui),
                std::vector<QString>{QStringLiteral("FEHLER:  Die Einstellungsdatei \"") +
                                     QString::fromStdString(conf) +
                                     QStringLiteral("\" wird nicht gelesen: ") +
                                     QString::fromUtf8(c.reason)});
      ExpectValues(options, kDefaults);
      ui.messages.clear();
      options.WinMainWidth = 444;
      options.SaveSettings();
      EXPECT_EQ(Texts(ui),
                c.replacedAtClose ? std::vector<QString>{} : std::vector<QString>{kUnwritable});
    }
    struct stat st;
    // lstat, not stat, so that the link itself is looked at rather than /dev/zero.
    ASSERT_EQ(::lstat(conf.c_str(), &st), 0);
    if (c.replacedAtClose) {
      ui.messages.clear();
      TVDOptions next(ui);
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_EQ(next.WinMainWidth, 444);
    } else {
      // The FIFO, the link and the folder must survive the save untouched; none of them is a
      // regular file.
      EXPECT_FALSE(S_ISREG(st.st_mode));  // still what it was
    }
  }
}

// The width of the tree is kept in a group of its own; a value that cannot
// be read is dropped alone, with a message naming the file and the key.
TEST(VDOptionsLoad, TreeWidthIsReadOnItsOwn) {
  // All four window values are complete, so [General] itself reads cleanly in every case.
  const std::string five =
      "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=300\nWinMainWidth=400\n";
  const struct {
    const char* stored;
    int32_t width;
    bool message;
  } cases[] = {
      {"350", 350, false}, {"209", 209, false}, {"208", 0, true},
      {"breit", 0, true},  {"99999", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    test::StoreFolder store;
    store.Write(five + "[Fenster]\nBaumbreite=" + c.stored + "\n");
    test::RecordingInteraction ui;
    TVDOptions options(ui);
    EXPECT_EQ(options.TreeWidth, c.width);
    // A bad tree width does not touch the [General] values.
    EXPECT_EQ(options.WinMainWidth, 400);
    if (c.message) {
      EXPECT_EQ(Texts(ui), std::vector<QString>{
                               QStringLiteral("FEHLER:  In der Einstellungsdatei \"") +
                               QString::fromStdString(store.ConfPath()) +
                               QStringLiteral("\" können diese Werte der Gruppe [Fenster] nicht "
                                              "gelesen werden; sie werden übergangen, die anderen "
                                              "gelten:\nBaumbreite: „") +
                               QString::fromLatin1(c.stored) +
                               QStringLiteral("“ ist keine ganze Zahl von 209 bis 10.000.")});
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
  }
}

// Found by fuzzing the store: a file with several faults (no window
// values, a bad criterion, a bad tree width) put up a message box for each
// at the start. One start, one message, telling all of them.
TEST(VDOptionsLoad, SeveralFaultsOfTheFileAreToldInOneMessage) {
  test::StoreFolder store;
  // The file has no [General] values at all, a negative minimum size under [Kriterien], and a
  // non-number tree width.
  store.Write("[Kriterien]\nGroesseMindestens=-1\n[Fenster]\nBaumbreite=breit\n");
  test::RecordingInteraction ui;
  TVDOptions options(ui);
  // All faults must arrive as one message, not one per fault.
  ASSERT_EQ(ui.messages.size(), 1u);
  const QString text = ui.messages[0].text;
  // The combined text starts with kUnreadable, then a blank line, then the per-group details.
  EXPECT_TRUE(
      text.startsWith(QStringLiteral("FEHLER:  Die Einstellungen können nicht gelesen "
                                     "werden.\n\nFEHLER:  In der Einstellungsdatei")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[Kriterien]"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("GroesseMindestens"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[Fenster]"))) << text.toStdString();
  EXPECT_EQ(options.TreeWidth, 0);
}

TEST(VDOptionsSave, FolderNamesComeBackAsTheSameBytes) {
  // The list holds a byte that is not UTF-8, a comma, quotes, a tab, the empty string, leading and
  // trailing blanks, a semicolon, a newline, and "=" with "#". The literal is split after "\xBC"
  // because a following "b" would otherwise be read as part of the hex escape.
  for (const std::string dir : {"/tmp/caf\xE9", "/tmp/a,b",
                                "/tmp/\xC3\xBC"
                                "ber \"x\"",
                                "/tmp/tab\there", "", "/tmp/Projekte;alt ", "/tmp/ vorn",
                                "/tmp/neu\nzeile", "/tmp/a=b#c"}) {
    SCOPED_TRACE(dir);
    test::StoreFolder store;
    test::RecordingInteraction ui;
    {
      TVDOptions options(ui);
      options.LastDir = dir;
      options.SaveSettings();
    }
    TVDOptions next(ui);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(next.LastDir, dir);
  }
}

// Found by fuzzing: keys Qt lists but gives back under no name (a section
// "[/Kriterien]") were written again under their plain name at close, so
// criteria nobody had seen applied at the next start.
TEST(VDOptionsSave, KeysOutOfReachAreNotWrittenBackIntoReach) {
  test::StoreFolder store;
  store.Write(
      "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=3\nWinMainWidth=4\n"
      "[/Kriterien]\nText=versteckt\nNichtListen=*.doc\n");
  test::RecordingInteraction ui;
  {
    TVDOptions options(ui);
    // The criteria in the out-of-reach section are not applied: Criteria stays at its default.
    EXPECT_EQ(options.Criteria, TCriteriaFields());
    options.SaveSettings();
  }
  EXPECT_TRUE(ui.messages.empty());
  std::ifstream in(store.ConfPath(), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The written file keeps the window values, but neither the hidden values nor the section name
  // are written back.
  EXPECT_NE(written.find("WinMainWidth=4"), std::string::npos) << written;
  EXPECT_EQ(written.find("versteckt"), std::string::npos) << written;
  EXPECT_EQ(written.find("Kriterien"), std::string::npos) << written;
}

// A store that cannot be written is told once at the close; one whose
// folder cannot be made starts silently with the defaults, one that is a
// folder is told at the start too (atStart).
void ExpectDefaultsAndOneMessageOnSave(const std::vector<QString>& atStart = {}) {
  test::RecordingInteraction ui;
  TVDOptions options(ui);
  EXPECT_EQ(Texts(ui), atStart);
  ui.messages.clear();
  ExpectValues(options, kDefaults);
  options.SaveSettings();
  EXPECT_EQ(Texts(ui), std::vector<QString>{kUnwritable});
}

TEST(VDOptionsSave, StoreThatCannotBeWritten) {
  enum Kind { ConfigIsAFile, StoreIsAFolder };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"the settings folder is a regular file", ConfigIsAFile},
      {"the store's path is a folder", StoreIsAFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreFolder store;
    switch (c.kind) {
      case ConfigIsAFile:
        // A regular file is created inside the folder and handed to store.Use, so that, as the
        // case name says, the settings folder is a regular file.
        store.Use(store.Folder().createFile("config-file"));
        break;
      case StoreIsAFolder:
        // A directory is created at the store file's own path.
        std::filesystem::create_directories(store.ConfPath());
        break;
    }
    // Only the folder case is also reported at start, with the folder reason, because there the
    // path exists but is not a regular file.
    if (c.kind == StoreIsAFolder)
      ExpectDefaultsAndOneMessageOnSave(
          {QStringLiteral("FEHLER:  Die Einstellungsdatei \"") +
           QString::fromStdString(store.ConfPath()) +
           QStringLiteral("\" wird nicht gelesen: Sie ist keine gewöhnliche Datei, "
                          "sondern ein Ordner.")});
    else
      ExpectDefaultsAndOneMessageOnSave();
  }
}

TEST(VDOptionsSave, StoreInAReadOnlyFolder) {
  test::StoreFolder store;
  const std::string folder = std::filesystem::path(store.ConfPath()).parent_path();
  std::filesystem::create_directories(folder);
  // The store's parent folder is made read-only, so the save cannot create the file there.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  test::WithoutPermissionOverride noOverride;
  // Root passes over permissions unless that right could be dropped.
  const std::string probe = folder + "/probe";
  // If a probe file can still be created, the mode does not bind, so the test is skipped. The
  // probe is removed first so the folder stays empty.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    GTEST_SKIP() << "permissions cannot be enforced here";
  }
  ExpectDefaultsAndOneMessageOnSave();
}

// The clean-up's choices: each bad value dropped alone with its reason,
// the defaults standing for it; good ones, folder bytes that are no text
// among them, come back as they were stored.
TEST(VDOptionsLoad, CleanupChoicesAreReadValueByValue) {
  const std::string five =
      "[General]\nWinMainTop=1\nWinMainLeft=2\nWinMainHeight=300\nWinMainWidth=400\n";
  {
    test::StoreFolder store;
    // "Regeln" mixes a valid rule with an unknown one, "Aktion" names no known action, and
    // "Referenzordner" is not an absolute path.
    store.Write(five +
                "[Aufraeumen]\nRegeln=Aelteste, Quatsch\nAktion=Weg\nReferenzordner=relativ\n");
    test::RecordingInteraction ui;
    TVDOptions options(ui);
    // The whole "Regeln" value is dropped, including the valid "Aelteste", leaving only
    // ErsteZeile. The action falls back to Papierkorb, and no reference folders remain.
    EXPECT_EQ(options.Cleanup.Rules, std::vector<TKeepRule>{TKeepRule::ErsteZeile});
    EXPECT_EQ(options.Cleanup.Action, TCleanupAction::Papierkorb);
    EXPECT_TRUE(options.Cleanup.ReferenceFolders.empty());
    EXPECT_EQ(options.WinMainWidth, 400);
    // One message lists every bad key of the group with its reason. The order of the lines differs
    // from the order of the keys in the file.
    EXPECT_EQ(Texts(ui),
              std::vector<QString>{
                  QStringLiteral("FEHLER:  In der Einstellungsdatei \"") +
                  QString::fromStdString(store.ConfPath()) +
                  QStringLiteral(
                      "\" können diese Werte der Gruppe [Aufraeumen] nicht gelesen werden; sie "
                      "werden übergangen, die anderen gelten:\n"
                      "Referenzordner: „relativ“ ist kein vollständiger Ordnerpfad (der mit „/“ "
                      "beginnt).\n"
                      "Regeln: „Quatsch“ ist keiner der Werte „Referenzordner“, „Aelteste“, "
                      "„Neueste“, „KuerzesterPfad“, „LaengsterPfad“, „GeringsteTiefe“, "
                      "„OhneKopieZusatz“ und „ErsteZeile“.\n"
                      "Aktion: „Weg“ ist keiner der Werte „Papierkorb“, „Loeschen“, "
                      "„HarteVerknuepfung“ und „Reflink“.")});
  }
  // The second set holds a comma, a byte that is not UTF-8, and a blank, all of which must come
  // back as the same bytes.
  for (const std::vector<std::string>& folders :
       {std::vector<std::string>{"/daten/fotos"}, {"/a,b", "/caf\xE9", "/x y"}}) {
    test::StoreFolder store;
    test::RecordingInteraction ui;
    {
      TVDOptions options(ui);
      options.Cleanup.ReferenceFolders = folders;
      options.Cleanup.Rules = {TKeepRule::Referenzordner, TKeepRule::Neueste};
      options.Cleanup.Action = TCleanupAction::Reflink;
      options.SaveSettings();
    }
    TVDOptions next(ui);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(next.Cleanup.ReferenceFolders, folders);
    // The two stored rules come back in order, with ErsteZeile after them.
    EXPECT_EQ(next.Cleanup.Rules,
              (std::vector<TKeepRule>{TKeepRule::Referenzordner, TKeepRule::Neueste,
                                      TKeepRule::ErsteZeile}));
    EXPECT_EQ(next.Cleanup.Action, TCleanupAction::Reflink);
  }
}

}  // namespace
}  // namespace trawlix
