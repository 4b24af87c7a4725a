// file:// URIs of stored path bytes, the clipboard texts made of them, and
// the way back from a dropped uri-list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UriList.h"

namespace trawlix {
namespace {

// One row of the table: the stored path bytes and the exact URI text expected for them, with
// `what` naming the row in the trace when an expectation fails.
struct UriCase {
  const char* what;
  std::string path;
  std::string uri;
};

TEST(UriListTest, EveryByteOfANameSurvivesAsItsURIAndBack) {
  // The rows cover both directions. A literal "%" must become "%25", or decoding would read it as
  // an escape. Bytes that are not UTF-8, as in "\xE4\xFF", are escaped one by one. The "kept as
  // they are" row lists the characters that stay unescaped.
  const UriCase cases[] = {
      {"plain", "/home/a/b.txt", "file:///home/a/b.txt"},
      {"blank", "/a/two words", "file:///a/two%20words"},
      {"tab and newline", "/a/x\ty\nz", "file:///a/x%09y%0Az"},
      {"percent", "/a/100%.txt", "file:///a/100%25.txt"},
      {"hash and question mark", "/a/#1?.txt", "file:///a/%231%3F.txt"},
      {"UTF-8 umlaut", "/a/\xC3\xA4.txt", "file:///a/%C3%A4.txt"},
      {"byte that is not UTF-8", "/a/\xE4\xFF", "file:///a/%E4%FF"},
      {"carriage return, quote, backslash", "/a/\r\"\\", "file:///a/%0D%22%5C"},
      {"kept as they are", "/a/-._~!$&'()*+,;=:@", "file:///a/-._~!$&'()*+,;=:@"},
      {"root", "/", "file:///"},
  };
  for (const UriCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row is checked both ways, so FileUri and PathOfFileUri must undo each other exactly on
    // these bytes.
    EXPECT_EQ(FileUri(c.path), c.uri);
    EXPECT_EQ(PathOfFileUri(c.uri), c.path);
  }
}

TEST(UriListTest, TheClipboardTextsOfSeveralFiles) {
  const std::vector<std::string> paths{"/a/x y", "/b/\xFF\n"};
  // UriListOf ends every line with CRLF, the last one too. CopiedFilesOf puts "copy" first and
  // joins with plain LF, with nothing after the last URI. PathsTextOf gives the raw bytes, each
  // followed by LF.
  EXPECT_EQ(UriListOf(paths), "file:///a/x%20y\r\nfile:///b/%FF%0A\r\n");
  EXPECT_EQ(CopiedFilesOf(paths), "copy\nfile:///a/x%20y\nfile:///b/%FF%0A");
  EXPECT_EQ(PathsTextOf(paths), "/a/x y\n/b/\xFF\n");
  EXPECT_EQ(UriListOf({}), "");
  // With no paths, CopiedFilesOf still yields its "copy" line, while UriListOf yields the empty
  // string.
  EXPECT_EQ(CopiedFilesOf({}), "copy");
}

TEST(UriListTest, OnlyLocalFileURIsGiveAPath) {
  // The host "localhost" counts as local, in any case, as the scheme does. The one-slash form is
  // accepted, and "%2f" decodes to a slash. Fragment and query are cut off.
  EXPECT_EQ(PathOfFileUri("file://localhost/tmp/a"), "/tmp/a");
  EXPECT_EQ(PathOfFileUri("FILE://LocalHost/tmp/a"), "/tmp/a");
  EXPECT_EQ(PathOfFileUri("file:/tmp/a"), "/tmp/a");
  EXPECT_EQ(PathOfFileUri("file:///tmp/a%2fb"), "/tmp/a/b");
  EXPECT_EQ(PathOfFileUri("file:///tmp/a#frag"), "/tmp/a");
  EXPECT_EQ(PathOfFileUri("file:///tmp/a?q=1"), "/tmp/a");
  // Refused inputs include other schemes, a foreign host, an authority with no path, a relative
  // path after "file:", a cut-off escape, a non-hex escape, a bare path and the empty string.
  const char* refused[] = {"http://example.org/a",
                           "smb://server/share/a",
                           "file://otherhost/tmp/a",
                           "file://",
                           "file:tmp/a",
                           "file:///tmp/%4",
                           "file:///tmp/%zz",
                           "/tmp/a",
                           ""};
  for (const char* uri : refused) EXPECT_EQ(PathOfFileUri(uri), std::nullopt) << uri;
}

TEST(UriListTest, AUriListIsReadByLinesWithoutCommentsAndBlanks) {
  // Lines end with CRLF or LF, and a last line without an ending still counts. Lines starting with
  // "#" and empty lines are skipped.
  EXPECT_EQ(UrisOfList("file:///a\r\n# comment\r\n\r\nfile:///b\nfile:///c"),
            (std::vector<std::string>{"file:///a", "file:///b", "file:///c"}));
  EXPECT_TRUE(UrisOfList("").empty());
  EXPECT_TRUE(UrisOfList("\r\n").empty());
}

}  // namespace
}  // namespace trawlix
