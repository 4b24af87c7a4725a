#include "app/VD_Options.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <new>

#include "app/CleanupDialog.h"
#include "app/CriteriaFields.h"
#include "app/Messages.h"
#include "app/UserInteraction.h"
#include "platform/Errors.h"
#include "platform/SmallFile.h"

namespace trawlix {

namespace {

const char* const kOrganisation = "Vendrel";
const char* const kApplication = "VD_Trawlix";

// A stored value that is missing or has the wrong type.
struct BadValue {};

int32_t ReadInteger(const QSettings& s, const char* name) {
  const QVariant v = s.value(name);
  if (!v.isValid()) throw BadValue{};
  if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Int &&
      v.typeId() != QMetaType::LongLong)
    throw BadValue{};
  bool ok = false;
  const qlonglong n = v.toString().trimmed().toLongLong(&ok);
  if (!ok || n < INT32_MIN || n > INT32_MAX) throw BadValue{};
  return static_cast<int32_t>(n);
}

std::unique_ptr<QSettings> OpenStore(const QString& path) {
  // QSettings reads its file when it is made: only a file looked at first.
  return std::make_unique<QSettings>(path, QSettings::NativeFormat);
}

// The widths of the left side a store may hold: from its designed width to
// what a very wide screen leaves.
constexpr int kMinTreeWidth = 209;
constexpr int kMaxTreeWidth = 10000;

// A store file larger than this is no file the program wrote (the lists at
// their longest take well under a tenth of it) and is not read.
constexpr size_t kMaxStoreBytes = 4 * 1024 * 1024;

char KindOf(unsigned mode) {
  return S_ISDIR(mode) ? 'd' : S_ISFIFO(mode) ? 'p' : S_ISSOCK(mode) ? 's' : 'c';
}

// The folder as the store keeps it: text when the bytes decode as file-name
// text and back unchanged, else the bytes themselves, so a folder name that
// is not valid text survives the round trip exactly.
QVariant FolderValue(const std::string& folder) {
  const QByteArray bytes = QByteArray::fromStdString(folder);
  const QString text = QFile::decodeName(bytes);
  if (QFile::encodeName(text) == bytes) return text;
  return bytes;
}

}  // namespace

QString UserSettingsFolder() {
  // The file of an organisation lies directly in the folder; this one has
  // no file, so the probe reads nothing.
  const QSettings probe(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral(".trawlix-probe"));
  return QFileInfo(probe.fileName()).path();
}

TVDOptions::TVDOptions(TUserInteraction& ui) : ui_(ui) {
  try {
    path_ = UserSettingsFolder() + u'/' + QLatin1String(kOrganisation) + u'/' +
            QLatin1String(kApplication) + QStringLiteral(".conf");
    LoadSettings();
  } catch (...) {
    ui_.ShowMessage(TMsgKind::Error, QStringLiteral("FEHLER:  Optionen nicht lesbar."));
  }
}

TVDOptions::~TVDOptions() = default;

void TVDOptions::LoadSettings() {
  WinMainTop = 0;
  WinMainLeft = 0;
  WinMainHeight = 600;
  WinMainWidth = 600;
  unparsable_ = false;
  sizeStored_ = false;
  settings_.reset();
  if (path_.isEmpty()) return;

  // No store yet (the first start): the defaults, silently. A store that is
  // there but cannot be read is told, with why, and rewritten at the close.
  // (Something put in the file's place between the look and QSettings'
  // reading is not guarded against: only the user's own programs can.)
  const TSmallFile file =
      ReadSmallRegularFile(QFile::encodeName(path_).toStdString(), kMaxStoreBytes);
  if (file.result != TSmallFile::Read && file.result != TSmallFile::Missing) {
    unparsable_ = true;
    const std::string reason =
        file.result == TSmallFile::NotRegular ? SettingsNotARegularFileReason(KindOf(file.mode))
        : file.result == TSmallFile::TooLarge ? SettingsFileTooLargeReason(kMaxStoreBytes)
                                              : ErrnoText(file.error);
    ui_.ShowMessage(TMsgKind::Error,
                    QString::fromStdString(SettingsFileNotReadText(path_.toStdString(), reason)));
    return;
  }
  settings_ = OpenStore(path_);
  if (file.result == TSmallFile::Missing) return;
  const QString& path = path_;

  bool unreadable = false;
  try {
    WinMainTop = ReadInteger(*settings_, "WinMainTop");
    WinMainLeft = ReadInteger(*settings_, "WinMainLeft");
    WinMainHeight = ReadInteger(*settings_, "WinMainHeight");
    WinMainWidth = ReadInteger(*settings_, "WinMainWidth");
    sizeStored_ = true;
    const QVariant dir = settings_->value("LastDir");
    if (!dir.isValid()) {
      LastDir.clear();
    } else if (dir.typeId() == QMetaType::QString) {
      LastDir = QFile::encodeName(dir.toString()).toStdString();
    } else if (dir.typeId() == QMetaType::QByteArray) {
      LastDir = dir.toByteArray().toStdString();
    } else {
      throw BadValue{};
    }
  } catch (...) {
    unreadable = true;
  }
  // Whatever is wrong with the file is told in one message at the start.
  QStringList told;
  if (unreadable) told << QStringLiteral("FEHLER:  Die Einstellungen können nicht gelesen werden.");
  // The criteria have keys of their own: a bad one costs only itself, and
  // the message names it.
  const std::vector<TSettingProblem> problems =
      ReadCriteriaSettings(*settings_, QByteArray::fromStdString(file.bytes), Criteria);
  if (!problems.empty()) {
    std::vector<std::pair<std::string, std::string>> dropped;
    for (const TSettingProblem& p : problems) dropped.emplace_back(p.key, p.reason);
    told << QString::fromStdString(
        SettingsValuesDroppedText(path.toStdString(), kCriteriaGroup, dropped));
  }
  Cleanup = TCleanupChoices{};
  const std::vector<TSettingProblem> cleanupProblems = ReadCleanupSettings(*settings_, Cleanup);
  if (!cleanupProblems.empty()) {
    std::vector<std::pair<std::string, std::string>> dropped;
    for (const TSettingProblem& p : cleanupProblems) dropped.emplace_back(p.key, p.reason);
    ui_.ShowMessage(TMsgKind::Error, QString::fromStdString(SettingsValuesDroppedText(
                                         path.toStdString(), kCleanupGroup, dropped)));
  }
  TreeWidth = 0;
  const QVariant tree = settings_->value(QStringLiteral("Fenster/Baumbreite"));
  if (tree.isValid()) {
    bool ok = false;
    const int width = tree.toString().trimmed().toInt(&ok);
    if (ok && width >= kMinTreeWidth && width <= kMaxTreeWidth)
      TreeWidth = width;
    else
      told << QString::fromStdString(SettingsValuesDroppedText(
          path.toStdString(), "Fenster",
          {{"Baumbreite",
            SettingTreeWidthReason(tree.toString().toStdString(), kMinTreeWidth, kMaxTreeWidth)}}));
  }
  if (!told.isEmpty()) ui_.ShowMessage(TMsgKind::Error, told.join(QStringLiteral("\n\n")));
  // QSettings parses the file a section at a time, when a value of it is
  // first asked for; parse them all now to learn whether the file is sound.
  // Keys it lists but gives back under no name (a section "[/Kriterien]")
  // would be written under their plain name at close and come into reach at
  // the next start: such a file is written afresh as well.
  const QStringList keys = settings_->allKeys();
  unparsable_ = settings_->status() == QSettings::FormatError ||
                std::any_of(keys.begin(), keys.end(),
                            [this](const QString& key) { return !settings_->contains(key); });
}

void TVDOptions::SaveSettings() {
  if (path_.isEmpty()) return;
  try {
    // Not a regular file (any more): writing would replace a FIFO or a
    // device, or wait for its reader.
    if (IsThereButNotRegular(QFile::encodeName(path_).toStdString())) throw BadValue{};
    if (unparsable_ || !settings_) {
      // QSettings keeps the first error it meets: the format error of the
      // old file would hide the outcome of this write (and is reported
      // again after a good one), and a file not read at the start (too
      // large, unreadable) must not be read now. The file is rewritten whole
      // anyway, so start over from an empty store, whose status tells of
      // this write.
      settings_.reset();
      if (unparsable_) QFile::remove(path_);
      settings_ = OpenStore(path_);
      unparsable_ = false;
    }
    settings_->setValue("WinMainTop", WinMainTop);
    settings_->setValue("WinMainLeft", WinMainLeft);
    settings_->setValue("WinMainHeight", WinMainHeight);
    settings_->setValue("WinMainWidth", WinMainWidth);
    settings_->setValue("LastDir", FolderValue(LastDir));
    WriteCriteriaSettings(*settings_, Criteria);
    WriteCleanupSettings(*settings_, Cleanup);
    if (TreeWidth > 0)
      settings_->setValue(QStringLiteral("Fenster/Baumbreite"), TreeWidth);
    else
      settings_->remove(QStringLiteral("Fenster"));
    // A store that cannot be written, also one whose folder cannot be made,
    // is told: silently losing the settings would look like success.
    settings_->sync();
    if (settings_->status() != QSettings::NoError) throw BadValue{};
  } catch (...) {
    ui_.ShowMessage(TMsgKind::Error,
                    QStringLiteral("FEHLER:  Die Einstellungen können nicht gespeichert werden."));
  }
}

}  // namespace trawlix
