// The applications the desktop knows for a file's type, as file managers
// list them under "open with": the type from the shared MIME database (the
// file's name and its first bytes), then the desktop entries of the
// applications/ folders under XDG_DATA_HOME and XDG_DATA_DIRS whose
// MimeType= names that type or one it derives from, with the choices of
// the mimeapps.list files (defaults first, added and removed associations).
// And the start of a chosen application with a file, by the field codes of
// its Exec line.
//
// Called from the window's thread; reads the files each time it is asked,
// so an application installed meanwhile shows at once.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace trawlix {

struct TDesktopApp {
  std::string Id;    // the desktop file id, as "org.example.Viewer.desktop"
  std::string File;  // the path of its desktop entry
  QString Name;      // Name[de], else Name
  QString Icon;      // a theme name or a path; may be empty
  std::string Exec;  // the Exec value, its escapes resolved
};

// The MIME type of the file at path (bytes): its name and, where it can be
// read, its first bytes. "application/octet-stream" when nothing fits.
QString MimeTypeOfFile(const std::string& path);

// The applications for a type, best first, each once: the type's defaults,
// its added associations, then the entries that name it, then the same for
// the types it derives from. Hidden and NoDisplay entries, entries whose
// TryExec program is missing and removed associations are left out.
std::vector<TDesktopApp> ApplicationsForType(const QString& mimeType);

// The command line of app for one file: the Exec value split into
// arguments (double quotes and their backslash escapes honoured) with the
// field codes replaced: %f %F by the path, %u %U by its file:// URI, %i by
// "--icon" and the icon, %c by the name, %k by the entry's path, %% by "%";
// the deprecated codes go. An Exec line without a file code gets the path
// as its last argument. Nothing when the line is empty or its quotes do not
// close.
std::optional<std::vector<std::string>> ExecArguments(const TDesktopApp& app,
                                                      const std::string& path);

}  // namespace trawlix
