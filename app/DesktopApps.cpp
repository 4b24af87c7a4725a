/*
 * Finds the desktop applications that can open a file, using freedesktop desktop entries and
 * mimeapps.list files, and builds the argument list that starts one of them with that file.
 * MimeTypeOfFile detects a type from the file's name and first bytes. ApplicationsForType then
 * reads every mimeapps.list and every desktop entry on each call and orders the usable
 * applications for that type and its ancestors. ExecArguments expands a chosen application's Exec
 * line into arguments for the given path. The key-file reader and value helpers are shared by both
 * kinds of file.
 */
#include "app/DesktopApps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <set>

#include "app/UriList.h"

namespace trawlix {

namespace {

// A key file as desktop entries and mimeapps.list files are written:
// groups of key=value lines.
using TGroup = std::map<std::string, std::string>;
using TKeyFile = std::map<std::string, TGroup>;

// A file that cannot be opened gives no groups. Lines before the first header, and lines under a
// header that has no "]", are skipped because group is null there. For a repeated key, emplace
// keeps the first value. Only blanks next to the "=" are removed.
TKeyFile ReadKeyFile(const QString& path) {
  TKeyFile groups;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return groups;
  TGroup* group = nullptr;
  while (!f.atEnd()) {
    std::string line = f.readLine().toStdString();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      // For example, "[Desktop Entry]" yields the group "Desktop Entry". A repeated header reopens
      // the same group.
      group = end == std::string::npos ? nullptr : &groups[line.substr(1, end - 1)];
      continue;
    }
    const size_t eq = line.find('=');
    if (!group || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    group->emplace(std::move(key), std::move(value));
  }
  return groups;
}

// The escapes of a value: \s \n \t \r \\ (others stay as they are, for the
// list separator "\;" and the Exec line's own quoting).
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end of the value has nothing to escape, so it is kept as it is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char n = v[++i];
    switch (n) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

// Splits a list at ";" while turning "\;" into a literal ";". Empty items are dropped, so
// "a.desktop;;b.desktop;" gives two items.
std::vector<std::string> SplitList(const std::string& v) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
      item += ';';
      ++i;
    } else if (v[i] == ';') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += v[i];
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

std::string Value(const TGroup& g, const std::string& key) {
  const auto it = g.find(key);
  return it == g.end() ? std::string() : it->second;
}

// The user's own data folder comes first and the system folders follow in the given order.
// ReadEntries relies on this order to let the user's entries win.
QStringList DataDirs() {
  QStringList dirs;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  dirs << home;
  QString rest = qEnvironmentVariable("XDG_DATA_DIRS");
  if (rest.isEmpty()) rest = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& d : rest.split(u':', Qt::SkipEmptyParts)) dirs << d;
  return dirs;
}

// Files are read in this order: config home, then config dirs, then the applications folder of
// each data dir. ApplicationsForType takes ids from earlier files first.
QStringList MimeAppsLists() {
  QStringList files;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  files << config + QStringLiteral("/mimeapps.list");
  QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (configDirs.isEmpty()) configDirs = QStringLiteral("/etc/xdg");
  for (const QString& d : configDirs.split(u':', Qt::SkipEmptyParts))
    files << d + QStringLiteral("/mimeapps.list");
  for (const QString& d : DataDirs()) files << d + QStringLiteral("/applications/mimeapps.list");
  return files;
}

// A name containing "/" is checked as a path with execute permission. Any other name is looked up
// on the search path.
bool ProgramExists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

struct TEntry {
  TDesktopApp app;
  std::vector<std::string> types;
  bool usable = false;
};

// Every desktop entry by its id; the first folder that holds an id wins.
std::map<std::string, TEntry> ReadEntries() {
  std::map<std::string, TEntry> entries;
  for (const QString& dir : DataDirs()) {
    const QString apps = dir + QStringLiteral("/applications");
    QDirIterator it(apps, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
      const QString file = it.next();
      // The id is the path below applications with "/" turned into "-". For example,
      // "kde/foo.desktop" becomes "kde-foo.desktop".
      std::string id = QDir(apps).relativeFilePath(file).toStdString();
      std::replace(id.begin(), id.end(), '/', '-');
      if (entries.count(id)) continue;
      // The entry exists before its file is read. A file without a "Desktop Entry" group still
      // claims its id, stays unusable and blocks any later file with the same id.
      TEntry& e = entries[id];
      const TKeyFile kf = ReadKeyFile(file);
      const auto g = kf.find("Desktop Entry");
      if (g == kf.end()) continue;
      const TGroup& d = g->second;
      e.app.Id = id;
      e.app.File = QFile::encodeName(file).toStdString();
      // The German name is preferred, and the plain Name is used when it is missing.
      std::string name = Value(d, "Name[de]");
      if (name.empty()) name = Value(d, "Name");
      e.app.Name = QString::fromStdString(Unescape(name));
      e.app.Icon = QString::fromStdString(Unescape(Value(d, "Icon")));
      e.app.Exec = Unescape(Value(d, "Exec"));
      e.types = SplitList(Value(d, "MimeType"));
      const std::string tryExec = Unescape(Value(d, "TryExec"));
      // An entry is offered only if it is an Application that is neither hidden nor NoDisplay, has
      // an Exec line, and either has no TryExec or its TryExec program exists.
      e.usable = Value(d, "Type") == "Application" && Value(d, "Hidden") != "true" &&
                 Value(d, "NoDisplay") != "true" && !e.app.Exec.empty() &&
                 (tryExec.empty() || ProgramExists(tryExec));
    }
  }
  return entries;
}

}  // namespace

// Only a regular file is read, and at most 4096 bytes of it. O_NOFOLLOW makes a symlink fail to
// open, and O_NONBLOCK keeps a FIFO from blocking the open. Whenever no bytes are read, the type
// comes from the name alone.
QString MimeTypeOfFile(const std::string& path) {
  const QMimeDatabase db;
  QByteArray head;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      head.resize(4096);
      const ssize_t n = ::read(fd, head.data(), static_cast<size_t>(head.size()));
      head.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
    }
    ::close(fd);
  }
  const size_t slash = path.rfind('/');
  const QString name = QFile::decodeName(
      QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
  return db.mimeTypeForFileNameAndData(name, head).name();
}

// The types are the canonical name, then its ancestors, then application/octet-stream as a last
// fallback. The fallback is not added for inode/ types or when it is already in the list.
std::vector<TDesktopApp> ApplicationsForType(const QString& mimeType) {
  const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForName(mimeType);
  QStringList types{type.isValid() ? type.name() : mimeType};
  if (type.isValid()) types << type.allAncestors();
  if (!types.contains(QStringLiteral("application/octet-stream")) &&
      !mimeType.startsWith(QStringLiteral("inode/")))
    types << QStringLiteral("application/octet-stream");

  std::vector<TKeyFile> lists;
  for (const QString& f : MimeAppsLists()) lists.push_back(ReadKeyFile(f));
  const std::map<std::string, TEntry> entries = ReadEntries();

  std::vector<TDesktopApp> apps;
  std::set<std::string> taken, removed;
  // An id is skipped if it is unknown, unusable, removed, or already taken. The first place that
  // yields an id therefore decides where it appears.
  auto take = [&](const std::string& id) {
    const auto it = entries.find(id);
    if (it == entries.end() || !it->second.usable || removed.count(id) || !taken.insert(id).second)
      return;
    apps.push_back(it->second.app);
  };
  // Each type is handled in order. Its removals are collected before its apps are taken, so they
  // also hide apps for later types but never remove one already taken. Defaults from all lists
  // come next, then added associations, and last every entry naming the type, sorted by name.
  for (const QString& t : types) {
    const std::string key = t.toStdString();
    for (const TKeyFile& kf : lists) {
      const auto r = kf.find("Removed Associations");
      if (r != kf.end())
        for (const std::string& id : SplitList(Value(r->second, key))) removed.insert(id);
    }
    for (const char* group : {"Default Applications", "Added Associations"})
      for (const TKeyFile& kf : lists) {
        const auto g = kf.find(group);
        if (g != kf.end())
          for (const std::string& id : SplitList(Value(g->second, key))) take(id);
      }
    std::vector<const TEntry*> naming;
    for (const auto& [id, e] : entries)
      if (std::find(e.types.begin(), e.types.end(), key) != e.types.end()) naming.push_back(&e);
    std::sort(naming.begin(), naming.end(), [](const TEntry* a, const TEntry* b) {
      return a->app.Name.localeAwareCompare(b->app.Name) < 0;
    });
    for (const TEntry* e : naming) take(e->app.Id);
  }
  return apps;
}

// Gives nothing for an unclosed quote, an empty Exec line, or a line that leaves no arguments.
std::optional<std::vector<std::string>> ExecArguments(const TDesktopApp& app,
                                                      const std::string& path) {
  // Split first: quoted arguments keep their blanks and take no field codes.
  struct TArg {
    std::string text;
    bool quoted = false;
  };
  std::vector<TArg> words;
  const std::string& e = app.Exec;
  for (size_t i = 0; i < e.size();) {
    if (e[i] == ' ' || e[i] == '\t' || e[i] == '\n') {
      ++i;
      continue;
    }
    TArg w;
    while (i < e.size() && e[i] != ' ' && e[i] != '\t' && e[i] != '\n') {
      if (e[i] != '"') {
        w.text += e[i++];
        continue;
      }
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < e.size()) {
        if (e[i] == '\\' && i + 1 < e.size() &&
            std::string_view("\"`$\\").find(e[i + 1]) != std::string_view::npos) {
          w.text += e[i + 1];
          i += 2;
        } else if (e[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          w.text += e[i++];
        }
      }
      if (!closed) return std::nullopt;
    }
    words.push_back(std::move(w));
  }
  if (words.empty()) return std::nullopt;

  const std::string uri = FileUri(path);
  const std::string icon = app.Icon.toStdString();
  bool usedFile = false;
  std::vector<std::string> args;
  for (const TArg& w : words) {
    if (w.quoted) {
      args.push_back(w.text);
      continue;
    }
    // A bare "%i" becomes the two arguments "--icon" and the icon name, or disappears when there
    // is no icon.
    if (w.text == "%i") {
      if (!icon.empty()) {
        args.emplace_back("--icon");
        args.push_back(icon);
      }
      continue;
    }
    std::string out;
    bool dropped = false;
    for (size_t i = 0; i < w.text.size(); ++i) {
      if (w.text[i] != '%' || i + 1 == w.text.size()) {
        out += w.text[i];
        continue;
      }
      const char c = w.text[++i];
      switch (c) {
        case 'f':
        case 'F':
          out += path;
          usedFile = true;
          break;
        case 'u':
        case 'U':
          out += uri;
          usedFile = true;
          break;
        case 'c':
          out += app.Name.toStdString();
          break;
        case 'k':
          out += app.File;
          break;
        case 'i':
          out += icon;
          break;
        case '%':
          out += '%';
          break;
        default:
          dropped = true;  // %d %D %n %N %v %m and unknown codes
      }
    }
    // A word made only of dropped codes, such as "%d", is left out entirely rather than passed as
    // an empty argument.
    if (out.empty() && dropped) continue;
    args.push_back(std::move(out));
  }
  if (args.empty()) return std::nullopt;
  // An Exec line without %f, %F, %u or %U still receives the file, appended as its last argument.
  if (!usedFile) args.push_back(path);
  return args;
}

}  // namespace trawlix
