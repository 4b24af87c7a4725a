// The settings store (app/VD_Options.h): any bytes as the stored file
// $XDG_CONFIG_HOME/Vendrel/VD_Trawlix.conf, the group [Kriterien] included.
// Reading never crashes and tells of a bad file at most once; the criteria
// it keeps are ones the dialog accepts; and what the program then writes
// at close reads back, from the file's bytes, silently and unchanged.
//
// Values stored as "@Variant(...)" may hold any type Qt knows, pictures
// too, which only a program with a QGuiApplication may make: the target has
// one, on the offscreen platform, as the program has its QApplication.
//
// Input: the file's bytes.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CriteriaFields.h"
#include "app/UserInteraction.h"
#include "app/VD_Options.h"

using namespace trawlix;

namespace {

// Records the messages; no other dialog may be asked for.
class TRecorder : public TUserInteraction {
 public:
  std::vector<QString> messages;
  void ShowMessage(TMsgKind kind, const QString& text) override {
    if (kind != TMsgKind::Error) fuzz::Fail("a message that is no error", text.toStdString());
    messages.push_back(text);
  }
  void ShowErrorBox(const QString& text) override {
    fuzz::Fail("the general error display", text.toStdString());
  }
  bool Question(const QString& text, const QString&, const QString&) override {
    fuzz::Fail("a question", text.toStdString());
  }
  std::optional<std::string> SaveDialog1(const TSaveDialogRequest&) override {
    fuzz::Fail("the save dialog");
  }
  int OpenFile(const std::string& path) override { fuzz::Fail("opening a file", path); }
};

// A fresh settings folder for every reading: Qt keeps what it read or wrote
// of a file in memory for every later store of the same file, so only a
// path no store has seen yet is read from its bytes.
QString FreshFolder() {
  static int counter = 0;
  const char* dir = std::getenv("TMPDIR");
  const QString folder =
      QString::fromLocal8Bit(dir && *dir ? dir : "/tmp") +
      QStringLiteral("/trawlix-fuzz-settings-%1-%2").arg(getpid()).arg(++counter);
  if (!QDir().mkpath(folder + QStringLiteral("/Vendrel")))
    fuzz::Fail("cannot make a settings folder", folder.toStdString());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  return folder;
}

QString StoreFile(const QString& folder) {
  return folder + QStringLiteral("/Vendrel/VD_Trawlix.conf");
}

std::string Describe(const TVDOptions& o) {
  return std::to_string(o.WinMainTop) + ' ' + std::to_string(o.WinMainLeft) + ' ' +
         std::to_string(o.WinMainHeight) + ' ' + std::to_string(o.WinMainWidth) + " '" + o.LastDir +
         "' " + o.Criteria.phrase.toStdString();
}

// Qt's warnings about unreadable values would flood the log; they tell
// nothing the checks do not.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(Quiet);
  static int argc = 1;
  static char name[] = "settings_file";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const QString first = FreshFolder();
  {
    QFile file(StoreFile(first));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
      fuzz::Fail("cannot write the settings file");
  }

  TRecorder ui;
  QString second;
  {
    TVDOptions options(ui);
    FUZZ_CHECK(ui.messages.size() <= 1, Describe(options));
    FUZZ_CHECK(!CriteriaError(options.Criteria), options.Criteria.phrase.toStdString());
    // The width is read last of the four: unless it was read, it is the
    // default.
    if (!options.SizeStored()) FUZZ_CHECK(options.WinMainWidth == 600, Describe(options));

    // Closing writes the store; the next start reads it from its bytes.
    options.SaveSettings();
    FUZZ_CHECK(ui.messages.size() <= 1, Describe(options));
    second = FreshFolder();
    if (!QFile::copy(StoreFile(first), StoreFile(second)))
      fuzz::Fail("the written settings file is missing", Describe(options));

    TRecorder again;
    TVDOptions next(again);
    if (!again.messages.empty())
      fuzz::Fail("the file written at close reads with a message", again.messages[0].toStdString());
    FUZZ_CHECK(next.SizeStored(), Describe(next));
    FUZZ_CHECK(next.WinMainTop == options.WinMainTop && next.WinMainLeft == options.WinMainLeft &&
                   next.WinMainHeight == options.WinMainHeight &&
                   next.WinMainWidth == options.WinMainWidth && next.LastDir == options.LastDir,
               Describe(options) + " | " + Describe(next));
    FUZZ_CHECK(next.Criteria == options.Criteria, Describe(options) + " | " + Describe(next));
  }
  QDir(first).removeRecursively();
  QDir(second).removeRecursively();
  return 0;
}
