/*
 * Turns lists of file paths into clipboard and drag data, asks a file manager over the session
 * D-Bus to show one item, and supplies the German texts shown for drops onto the window and for
 * applications that cannot be found or started. FilesMimeData fills three formats from the same
 * paths, and FilesMimeTypes names those same three. AskFileManagerToShow reports its outcome only
 * through the done callback.
 */
#include "app/DesktopActions.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

#include "app/UriList.h"
#include "platform/Errors.h"

namespace trawlix {

namespace {

// The explicit length keeps every byte of the string, zero bytes included, instead of stopping at
// the first zero.
QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

const QString kUriList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

// A session bus to ask: its address is set, or the usual socket in the
// runtime folder is there. Without either, connecting would try to start
// a bus of its own, which is no file manager either.
bool SessionBusExpected() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

// The same paths go in as a URI list, in the copied-files format and as plain text. The caller
// owns the returned object.
std::unique_ptr<QMimeData> FilesMimeData(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  data->setData(kUriList, Bytes(UriListOf(paths)));
  data->setData(kCopiedFiles, Bytes(CopiedFilesOf(paths)));
  data->setText(QString::fromUtf8(Bytes(PathsTextOf(paths))));
  return data;
}

std::unique_ptr<QMimeData> PathsMimeData(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromUtf8(Bytes(PathsTextOf(paths))));
  return data;
}

// "text/plain" is the type that setText fills in FilesMimeData, so this list matches exactly the
// formats that function sets.
QStringList FilesMimeTypes() { return {kUriList, kCopiedFiles, QStringLiteral("text/plain")}; }

void AskFileManagerToShow(const std::string& uri, int timeoutMs, QObject* context,
                          std::function<void(bool shown)> done) {
  // On both early exits done runs at once with false, before this function returns. Callers must
  // therefore expect the callback during the call itself.
  if (!SessionBusExpected()) {
    done(false);
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(false);
    return;
  }
  // ShowItems takes a list of URIs and a startup id. The empty string sent after the list passes
  // no startup id.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // Each byte of the URI becomes one character.
  call << QStringList{QString::fromLatin1(Bytes(uri))} << QString();
  // Because the watcher is parented to context, it is deleted along with context. Because the
  // connection is bound to context, the lambda never runs once context is gone, so done is then
  // never called.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, done = std::move(done)] {
                     // deleteLater keeps the watcher alive for the rest of the lambda. A reply
                     // that is an error, a timeout included, reports false.
                     watcher->deleteLater();
                     done(!watcher->isError());
                   });
}

QString DropSeveralText() {
  return QStringLiteral("Bitte nur ein Verzeichnis auf das Fenster ziehen, um darin zu suchen.");
}

QString DropNotFolderText(const QString& path) {
  return QStringLiteral(
             "\u201E%1\u201C ist kein Verzeichnis. Ziehen Sie ein Verzeichnis auf das "
             "Fenster, um darin zu suchen.")
      .arg(path);
}

QString DropNotLocalText() {
  return QStringLiteral(
      "Nur Verzeichnisse dieses Rechners k\u00F6nnen auf das Fenster gezogen werden.");
}

QString DropFolderNotShownText(const QString& path) {
  return QStringLiteral("Das Verzeichnis \u201E%1\u201C kann nicht ge\u00F6ffnet werden.")
      .arg(path);
}

QString NoApplicationText(const QString& mimeType) {
  return QStringLiteral("Keine Anwendung f\u00FCr %1 bekannt").arg(mimeType);
}

QString NoFileChosenText() { return QStringLiteral("Keine Datei gew\u00E4hlt"); }

QString StartFailedText(const QString& application, int error) {
  return QStringLiteral("Die Anwendung \u201E%1\u201C kann nicht gestartet werden: %2.")
      .arg(application, QString::fromStdString(ErrnoText(error)));
}

}  // namespace trawlix
