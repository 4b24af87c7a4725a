// Exclusion masks: entries taken apart into folder tail and name mask, name
// masks matched by base and extension, wildcards with backtracking.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "ScopedLocale.h"
#include "engine/ContentSearch.h"
#include "engine/ExclusionMask.h"
#include "platform/Mask.h"

namespace trawlix {
namespace {

using test::ScopedLocale;

// One row of the exclusion table. The folder is a full path ending in '/', the file is a bare
// name, and excluded says whether the entry leaves the file out.
struct ExclusionCase {
  const char* name;  // what the row shows
  // Either a folder tail ending in '/', a name mask, or a folder tail followed by a mask.
  const char* entry;
  const char* folder;
  const char* file;
  bool excluded;
};

// The rows fall into groups: folder tails matched against the end of the folder path, name masks
// compared by base and extension, and characters such as ':', tab and newline taken as plain
// bytes.
const ExclusionCase kExclusionCases[] = {
    {"empty entry matches everything", "", "/work/Temp/", "a.txt", true},
    {"extension any folder, case ignored", "*.bak", "/work/Temp/", "old.BAK", true},
    {"extension must match whole", "*.bak", "/work/Temp/", "old.bak2", false},
    {"full folder", "/work/Temp/", "/work/Temp/", "a.txt", true},
    {"folder tail at any depth", "/Temp/", "/work/Temp/", "a.txt", true},
    {"folder tail ignores ASCII case", "/temp/", "/work/Temp/", "a.txt", true},
    {"other folder", "/other/Temp/", "/work/Temp/", "a.txt", false},
    {"folder tail is not a head", "/work/", "/work/Temp/", "a.txt", false},
    {"tail without leading slash fits inside a name", "Temp/*", "/x/MyTemp/", "a.txt", true},
    {"folder and mask", "/Temp/*.log", "/work/Temp/", "a.log", true},
    {"folder and mask, other extension", "/Temp/*.log", "/work/Temp/", "a.txt", false},
    {"folder and mask, subfolder", "/Temp/*.log", "/work/Temp/Sub/", "a.log", false},
    {"lone slash is the end of every folder", "/", "/work/Temp/", "a.txt", true},
    {"folder shorter than entry", "/Temp/x.txt", "/", "x.txt", false},
    {"entry longer than any path", "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/Temp/",
     "/work/Temp/", "a.txt", false},
    {"only wildcards", "*?*", "/work/Temp/", "a.txt", true},
    {"mask without extension ignores the file's", "readme", "/w/", "README.TXT", true},
    {"mask without extension, plain name", "readme", "/w/", "README", true},
    {"mask without extension, other case", "readme", "/w/", "ReadMe.doc", true},
    {"mask without extension, other base", "readme", "/w/", "readme2.txt", false},
    {"star dot: name without extension", "*.", "/w/", "Makefile", true},
    {"star dot: name with extension", "*.", "/w/", "make.txt", false},
    {"star dot star: every name", "*.*", "/w/", "Makefile", true},
    {"star dot star: dot file", "*.*", "/w/", ".bashrc", true},
    {"star: dot file has an empty base", "*", "/w/", ".bashrc", true},
    {"star after literal needs the rest", "a*z.txt", "/w/", "abc.txt", false},
    {"star after literal, fitting", "a*z.txt", "/w/", "abz.txt", true},
    {"star may be empty", "a*z.txt", "/w/", "az.txt", true},
    {"star spans dots of the base", "a*z.txt", "/w/", "a.b.z.txt", true},
    {"trailing question mark, one character", "data?.csv", "/w/", "data1.csv", true},
    {"trailing question mark, nothing", "data?.csv", "/w/", "data.csv", true},
    {"trailing question mark, two characters", "data?.csv", "/w/", "data12.csv", false},
    {"question mark in the extension", "*.tx?", "/w/", "a.tx", true},
    {"question mark in the extension, too long", "*.tx?", "/w/", "a.text", false},
    {"colon is an ordinary character", "C:/", "/mnt/C:/", "a.txt", true},
    {"colon does not start a drive", "C:/", "/mnt/D:/", "a.txt", false},
    {"colon inside a name mask", "C:*", "/w/", "C:x", true},
    {"leading slashes, no server", "//*/Temp/", "/srv/docs/Temp/", "a.txt", false},
    {"tab and newline are name bytes", "a\tb*", "/w/", "A\tB\n", true},
};

// SCOPED_TRACE adds the row's name to any failure inside the loop, and the streamed message adds
// its three strings.
TEST(ExclusionMatch, TableOfCases) {
  for (const auto& c : kExclusionCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExclusionMatch(c.folder, c.file, c.entry), c.excluded)
        << "entry '" << c.entry << "' folder '" << c.folder << "' file '" << c.file << "'";
  }
}

// An empty list excludes nothing, although an empty entry inside a list matches everything.
TEST(IsExcludedBy, EmptyListExcludesNothing) {
  EXPECT_FALSE(IsExcludedBy({}, "/work/Temp/", "a.txt"));
}

TEST(IsExcludedBy, AnyEntryMatching) {
  // One entry of each style: an extension in any folder, a folder tail with a mask, and a mask
  // without an extension.
  const std::vector<std::string> masks{"*.bak", "/Temp/*.log", "readme"};
  EXPECT_TRUE(IsExcludedBy(masks, "/work/Temp/", "x.log"));
  EXPECT_TRUE(IsExcludedBy(masks, "/elsewhere/", "y.BAK"));
  EXPECT_TRUE(IsExcludedBy(masks, "/elsewhere/", "README.md"));
  // x.log outside any Temp folder is caught by none of the three entries.
  EXPECT_FALSE(IsExcludedBy(masks, "/elsewhere/", "x.log"));
}

// A row for WildcardMatch, which takes the name first and the mask second.
struct WildcardCase {
  const char* name;
  const char* mask;
  bool match;
};

// These rows check a star giving back what it took (abcbc against a*bc), a trailing '?' that
// matches nothing, and the backslash as a plain character. The last row, many stars and no 'b' in
// the name, has no match however the stars divide the name.
const WildcardCase kWildcardCases[] = {
    {"", "", true},
    {"", "*", true},
    {"", "?", true},  // a trailing "?" may stand for nothing
    {"a", "", false},
    {"ab", "ab*", true},
    {"ab", "ab?c", false},
    {".tx", ".tx?", true},
    {"ax", "a*b", false},     // the rest of the mask counts after "*"
    {"abcbc", "a*bc", true},  // the star has to give back what it took
    {"abcbcx", "a*bc", false},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*iss*ppx", false},
    {"aaa", "a*a*a", true},
    {"aa", "a*a*a", false},
    {"abc", "*?", true},
    {"abcd", "a?c", false},
    {"abc", "a?c", true},
    {"ABC", "a*C", true},
    {"a*c", "a\\*c", false},  // no escapes: the backslash is a literal
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*b", false},
};

TEST(WildcardMatch, TableOfCases) {
  for (const auto& c : kWildcardCases) {
    EXPECT_EQ(WildcardMatch(c.name, c.mask), c.match)
        << "name '" << c.name << "' mask '" << c.mask << "'";
  }
}

TEST(ExclusionUtf8, LettersBeyondAsciiFoldInNameMasks) {
  // The ASSERT stops the test when the locale cannot be set, so the folding checks run only under
  // a UTF-8 locale.
  ScopedLocale locale("de_DE.UTF-8");
  ASSERT_TRUE(locale.ok()) << "locale de_DE.UTF-8 is missing (scripts/setup.sh generates it)";
  // Name masks fold letter case by whole characters, also for Latin, Cyrillic and Greek letters of
  // several bytes.
  EXPECT_TRUE(ExclusionMatch("/w/", "ärger1.txt", "ÄRGER*.TXT"));
  EXPECT_TRUE(ExclusionMatch("/w/", "ОТЧЁТ.doc", "отчёт*"));
  EXPECT_TRUE(ExclusionMatch("/w/", "ΣΟΦΙΑ.md", "σοφια.*"));
  // "?" stands for one character, not one byte.
  EXPECT_TRUE(ExclusionMatch("/w/", "ä.txt", "?.txt"));
  // Two characters are too many for one '?'.
  EXPECT_FALSE(ExclusionMatch("/w/", "äö.txt", "?.txt"));
  // Folder tails compare ASCII letters only without regard to case.
  EXPECT_FALSE(ExclusionMatch("/x/ärger/", "a.txt", "/Ärger/"));
  // The same bytes in both tails match, since they need no folding.
  EXPECT_TRUE(ExclusionMatch("/x/ärger/", "a.txt", "/ärger/"));
  // Bytes that are not UTF-8 are characters of their own.
  EXPECT_TRUE(ExclusionMatch("/w/", "K\xE4se.txt", "k?se.*"));
  EXPECT_FALSE(ExclusionMatch("/w/", "K\xE4se.txt", "käse.*"));
  // The lower-case table maps single bytes; under UTF-8 it changes the ASCII letters.
  EXPECT_EQ(LowerCaseTable()['A'], 'a');
  EXPECT_EQ(LowerCaseTable()[0xC3], 0xC3);  // a lead byte stays as it is
}

TEST(ExclusionSingleByte, LettersFoldByTheLocalesTable) {
  // In a single-byte locale the table folds letters beyond ASCII too, and each byte is one
  // character.
  ScopedLocale locale("de_DE.ISO-8859-1");
  ASSERT_TRUE(locale.ok()) << "locale de_DE.ISO-8859-1 is missing (scripts/setup.sh generates it)";
  EXPECT_EQ(LowerCaseTable()[0xC4], 0xE4);  // Ä -> ä in Latin-1
  EXPECT_TRUE(ExclusionMatch("/w/", "\xE4rger.txt", "\xC4RGER.TXT"));
  // '?' matches the single byte 0xC4 as one character.
  EXPECT_TRUE(WildcardMatch("\xC4", "?"));
}

// Regression: under a single-byte locale the name masks of the walk folded
// by UTF-8 characters while exclusion entries folded by the locale's table,
// so "\xC4*" (Ä*) excluded "\xE4pfel" (äpfel) but did not list it.
TEST(MaskFolding, NameMasksAndExclusionEntriesFoldAlike) {
  // Each row runs through both the walk's TNameMask and the exclusion WildcardMatch, which must
  // agree under both kinds of locale.
  const struct {
    const char* locale;
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"de_DE.ISO-8859-1", "\xC4*", "\xE4pfel", true},       // Ä* / äpfel
      {"de_DE.ISO-8859-1", "*\xD6L", "Schmier\xF6l", true},  // *ÖL / Schmieröl
      {"de_DE.ISO-8859-1", "?pfel", "\xC4pfel", true},       // one byte, one character
      {"de_DE.ISO-8859-1", "\xC4pfel", "apfel", false},
      {"de_DE.UTF-8", "Ä*", "äpfel", true},
      {"de_DE.UTF-8", "?pfel", "Äpfel", true},
      {"de_DE.UTF-8", "*ÖL", "schmieröl", true},
      {"de_DE.UTF-8", "Äpfel", "apfel", false},
  };
  for (const auto& c : cases) {
    // Each row sets its own locale for the two checks below.
    ScopedLocale locale(c.locale);
    ASSERT_TRUE(locale.ok()) << "locale " << c.locale
                             << " is missing (scripts/setup.sh generates it)";
    // TNameMask takes the mask in its constructor, while WildcardMatch takes the name first; both
    // must give the row's answer.
    EXPECT_EQ(TNameMask(c.mask).Matches(c.name), c.matches)
        << c.locale << " " << c.mask << " " << c.name;
    EXPECT_EQ(WildcardMatch(c.name, c.mask), c.matches)
        << c.locale << " " << c.mask << " " << c.name;
  }
}

}  // namespace
}  // namespace trawlix
