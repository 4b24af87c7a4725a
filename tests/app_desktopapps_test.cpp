// The applications listed under "Öffnen mit…" and the command line a
// chosen one is started with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QStringList>
#include <string>
#include <vector>

#include "TempTree.h"
#include "app/DesktopApps.h"

namespace trawlix {
namespace {

// The XDG folders pointed at a temporary tree while the test runs.
class DesktopAppsTest : public ::testing::Test {
 protected:
  // Saves the four XDG variables that choose where desktop entries and mimeapps.list are read.
  // Each one is then pointed into the test's own tree.
  DesktopAppsTest() {
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      const char* old = getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", tree.Path("home").c_str(), 1);
    // The system data folders are the tree's sys folder followed by a folder that only links the
    // real MIME database.
    setenv("XDG_DATA_DIRS", (tree.Path("sys") + ":" + MimeOnly()).c_str(), 1);
    setenv("XDG_CONFIG_HOME", tree.Path("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", tree.Path("etc").c_str(), 1);
  }
  // Restores each saved variable, or unsets it if it had no value before.
  ~DesktopAppsTest() override {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  // The MIME database is read from the data folders too: a data folder
  // that holds the system's database and no applications, the same one for
  // every test (the database stays loaded from where it was found first).
  static std::string MimeOnly() {
    // Built once per process. Every test must share one folder because the MIME database stays
    // loaded from where it was first found.
    static const std::string folder = [] {
      std::string dir =
          std::string(getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "/tmp") +
          "/mime-only-XXXXXX";
      // mkdtemp replaces the six X's in place. If it or the symlink fails, the test is marked
      // failed but the path is still returned.
      if (!mkdtemp(dir.data()) || ::symlink("/usr/share/mime", (dir + "/mime").c_str()) != 0)
        ADD_FAILURE() << "cannot make " << dir;
      return dir;
    }();
    return folder;
  }
  void Entry(const std::string& rel, const std::string& body) {
    // An action section with another Name and Exec is appended. A reader that took values from it
    // instead of the main group would list "Not this".
    tree.createFile(rel, "# written by the test\n[Desktop Entry]\nType=Application\n" + body +
                             "\n[Desktop Action other]\nName=Not this\nExec=wrong\n");
  }
  QStringList Names(const QString& type) {
    QStringList names;
    // Only the display names are kept, in the order ApplicationsForType returns them.
    for (const TDesktopApp& a : ApplicationsForType(type)) names << a.Name;
    return names;
  }

  test::TempTree tree;
  // Each variable's earlier value, or nullopt when it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DesktopAppsTest, TheTypesApplicationsInTheDesktopsOrder) {
  Entry("sys/applications/viewer.desktop",
        "Name=Viewer\nName[de]=Betrachter\nExec=viewer %f\nMimeType=text/plain;image/png;");
  Entry("sys/applications/editor.desktop", "Name=Editor\nExec=editor %U\nMimeType=text/plain");
  Entry("sys/applications/any.desktop",
        "Name=Hex\nExec=hex %f\nMimeType=application/octet-stream;");
  // Hidden, NoDisplay, a missing TryExec program and a removed association each keep an entry off
  // the list.
  Entry("sys/applications/hidden.desktop",
        "Name=Hidden\nExec=x\nMimeType=text/plain;\nHidden=true");
  Entry("sys/applications/nodisplay.desktop",
        "Name=Helper\nExec=x\nMimeType=text/plain;\nNoDisplay=true");
  Entry("sys/applications/gone.desktop",
        "Name=Gone\nExec=x\nTryExec=/nonexistent/program\nMimeType=text/plain;");
  Entry("sys/applications/removed.desktop", "Name=Removed\nExec=x\nMimeType=text/plain;");
  Entry("sys/applications/alpha.desktop", "Name=Alpha\nExec=alpha\nMimeType=text/plain;");
  // The same id in the user's folder wins over the system's.
  Entry("home/applications/alpha.desktop", "Name=Alpha (eigene)\nExec=alpha\nMimeType=text/plain;");
  // An entry in a subfolder has the folder in its id.
  Entry("sys/applications/kde/extra.desktop", "Name=Extra\nExec=extra %u");
  // The defaults come first, with missing.desktop skipped. The added kde-extra entry follows, then
  // the type's remaining entries.
  tree.createFile("config/mimeapps.list",
                  "[Default Applications]\ntext/plain=editor.desktop;missing.desktop\n"
                  "[Added Associations]\ntext/plain=kde-extra.desktop;\n"
                  "[Removed Associations]\ntext/plain=removed.desktop;\n");

  // Alpha shows the user's own name because its id wins over the system's. The viewer shows its
  // German name, and Hex follows because it handles octet-stream.
  EXPECT_EQ(Names(QStringLiteral("text/plain")),
            (QStringList{"Editor", "Extra", "Alpha (eigene)", "Betrachter", "Hex"}));
  // A C source is a text: its own applications (none) and then those of
  // text/plain.
  EXPECT_EQ(Names(QStringLiteral("text/x-csrc")).mid(0, 4),
            (QStringList{"Editor", "Extra", "Alpha (eigene)", "Betrachter"}));
  // For image/png only the viewer and the octet-stream entry qualify.
  EXPECT_EQ(Names(QStringLiteral("image/png")), (QStringList{"Betrachter", "Hex"}));
}

TEST_F(DesktopAppsTest, TheTypeOfAFileFromItsNameAndBytes) {
  tree.createFile("notes.txt", "hello");
  // The file has no extension, so its type can only come from its PNG signature bytes.
  tree.createFile("picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
  tree.createFile("\xFF.txt", "x");
  EXPECT_EQ(MimeTypeOfFile(tree.Path("notes.txt")), QStringLiteral("text/plain"));
  EXPECT_EQ(MimeTypeOfFile(tree.Path("picture")), QStringLiteral("image/png"));
  EXPECT_EQ(MimeTypeOfFile(tree.Path("\xFF.txt")), QStringLiteral("text/plain"));
  // A file that does not exist still gets a type, from its name alone.
  EXPECT_EQ(MimeTypeOfFile(tree.Path("gone.txt")), QStringLiteral("text/plain"));
}

TEST(ExecArgumentsTest, FieldCodesAndQuotes) {
  struct Case {
    const char* exec;
    std::vector<std::string> argv;  // empty: refused
  };
  // The path holds a space, a tab, a percent sign and a byte that is not UTF-8. The URI form
  // encodes them as %20, %09, %25 and %FF.
  const std::string path = "/t/a b\t%\xFF";
  const std::string uri = "file:///t/a%20b%09%25%FF";
  // Expected results: %f and %F give the path and %u and %U give the URI. With no field code the
  // path is appended. %i gives --icon and the icon, %c the name, %k the entry's file and %% a
  // single %, while the other codes vanish. Quotes group words, with backslash escapes. An
  // unclosed quote or an empty command is refused.
  const Case cases[] = {
      {"viewer %f", {"viewer", path}},
      {"viewer %F", {"viewer", path}},
      {"viewer --new-window %u", {"viewer", "--new-window", uri}},
      {"viewer %U", {"viewer", uri}},
      {"viewer", {"viewer", path}},
      {"viewer %i %c %k %%", {"viewer", "--icon", "pic", "View er", "/apps/v.desktop", "%", path}},
      {"viewer %d %D %n %N %v %m %f", {"viewer", path}},
      {"\"/opt/my app/bin\" --open=%f", {"/opt/my app/bin", "--open=" + path}},
      {"sh -c \"echo \\\"\\$1\\\" \\\\ \\`x\\`\" %f", {"sh", "-c", "echo \"$1\" \\ `x`", path}},
      {"\"unclosed %f", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    TDesktopApp app;
    app.Exec = c.exec;
    app.Name = QStringLiteral("View er");
    app.Icon = QStringLiteral("pic");
    app.File = "/apps/v.desktop";
    const auto argv = ExecArguments(app, path);
    // An empty expected vector marks a command line that must be refused with nullopt.
    if (c.argv.empty()) {
      EXPECT_EQ(argv, std::nullopt);
    } else {
      ASSERT_TRUE(argv);
      EXPECT_EQ(*argv, c.argv);
    }
  }
}

}  // namespace
}  // namespace trawlix
