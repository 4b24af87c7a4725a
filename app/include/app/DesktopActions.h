// What the result table hands to the desktop: the listed files as
// clipboard and drag data, and the request to the desktop's file manager
// to show a file in its folder. The sentences the user reads about these
// commands are made here too.
//
// Window thread only.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;
class QObject;

namespace trawlix {

// The files as file managers paste and drop them: "text/uri-list",
// "x-special/gnome-copied-files" ("copy" and the URIs) and the full paths
// as plain text. The URIs carry the exact bytes of the paths; the plain
// text is their UTF-8 reading.
std::unique_ptr<QMimeData> FilesMimeData(const std::vector<std::string>& paths);

// The full paths alone, as plain text, one a line.
std::unique_ptr<QMimeData> PathsMimeData(const std::vector<std::string>& paths);

// The MIME types FilesMimeData fills.
QStringList FilesMimeTypes();

// Asks the file manager on the session bus (org.freedesktop.FileManager1,
// ShowItems) to show the file of uri highlighted in its folder, without
// waiting: done(true) comes once it answered, done(false) when there is no
// session bus, no such service, an error or no answer within timeoutMs.
// done runs in the window's thread, never after context is gone.
void AskFileManagerToShow(const std::string& uri, int timeoutMs, QObject* context,
                          std::function<void(bool shown)> done);

// How long the file manager may take to answer.
inline constexpr int kFileManagerTimeoutMs = 3000;

// Sentences about dropped things and started applications.
QString DropSeveralText();
QString DropNotFolderText(const QString& path);
QString DropNotLocalText();
QString DropFolderNotShownText(const QString& path);
QString NoApplicationText(const QString& mimeType);
QString NoFileChosenText();
QString StartFailedText(const QString& application, int error);

}  // namespace trawlix
