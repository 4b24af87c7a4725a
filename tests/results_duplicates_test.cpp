#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ListedFile.h"
#include "PermissionOverride.h"
#include "PlatformWays.h"
#include "TempTree.h"
#include "platform/Errors.h"
#include "results/Duplicates.h"
#include "results/Sort.h"

namespace trawlix {
namespace {

std::string Words(std::initializer_list<uint32_t> words) {
  std::string s;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  return s;
}

// n bytes of a pattern that starts with seed.
std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// The block sizes of the scan's reads: a small first block, then large ones.
constexpr size_t kFirst = 4096;
constexpr size_t kLarge = 256 * 1024;

// Every scan test runs with one reader (the caller's thread reads) and with
// several; the results must not differ.
class DuplicateScan : public ::testing::TestWithParam<int> {
 protected:
  DuplicateScan() { events.Readers = GetParam(); }
  // Lists the paths as a search would (identity from lstat), sorts by size.
  void List(const std::vector<std::string>& rels) {
    int r = 0;
    for (const std::string& rel : rels) {
      const std::string path = tree.Path(rel);
      struct stat st;
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << rel;
      const size_t slash = path.rfind('/');
      store.SetRow(++r, path.substr(0, slash + 1), path.substr(slash + 1), 0x30000000,
                   TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                                 static_cast<uint64_t>(st.st_size),
                                 UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
    }
    store.SetFileCount(r);
    SortRows(store, TSortOrder::Size, TCollator::User());
  }
  TDuplicateScanResult Scan() { return FindDuplicates(store, events); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= store.FileCount(); ++r)
      out.push_back(store.FullPath(r).substr(tree.Root().size()) + " " +
                    store.CellText(r, TRowStore::colCrc));
    return out;
  }
  test::TempTree tree;
  TRowStore store;
  TDuplicateScanEvents events;
};

TEST(Checksum, XorOfLittleEndianWordsNegatedWhenNegative) {
  test::TempTree tree;
  const struct {
    const char* name;
    std::string bytes;
    int32_t sum;
  } cases[] = {
      {"empty", "", 0},
      {"one word", Words({0x01020304}), 0x01020304},
      {"trailing bytes are not read", Words({5}) + "xyz", 5},
      {"negative is negated", Words({0xFFFFFFFF}), 1},
      {"the most negative stays", Words({0x80000000}), -2147483647 - 1},
      {"words cancel", Words({7, 7}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileChecksum(tree.createFile(c.name, c.bytes)), c.sum) << c.name;
  // A word split across reads counts once, whole (the block size is no multiple of three).
  const std::string big = Bytes(1 << 20, 'a') + "ab";
  uint32_t acc = XorWords(reinterpret_cast<const unsigned char*>(big.data()), big.size(), 0);
  EXPECT_EQ(FileChecksum(tree.createFile("big", big)), ChecksumOf(acc));
  try {
    FileChecksum(tree.Path("missing"));
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_STREQ(e.what(), "Datei nicht gefunden");
  }
}

// The checksums of files as an independent few lines of Python compute them
// (tests/xorsum.py), one per path.
std::vector<std::string> OracleChecksums(const std::vector<std::string>& paths) {
  std::string command = "python3 " TRAWLIX_TESTS_DIR "/xorsum.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  std::vector<std::string> sums;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return sums;
  char line[64];
  while (std::fgets(line, sizeof line, pipe)) sums.emplace_back(line, std::strcspn(line, "\n"));
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return sums;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Files of several read blocks and lengths that end inside a word: the
// checksum of FileChecksum and the one the scan shows both agree with the
// independent computation.
TEST_P(DuplicateScan, ChecksumsOfLongAndOddFilesAgreeWithAnIndependentComputation) {
  const size_t sizes[] = {kFirst - 1,
                          kFirst + 1,
                          kFirst + kLarge - 1,
                          kFirst + kLarge + 1,
                          kFirst + 3 * kLarge,
                          kFirst + 3 * kLarge + 1,
                          kFirst + 3 * kLarge + 2,
                          kFirst + 3 * kLarge + 3,
                          5 * kLarge + 7,
                          1000,
                          1001};
  std::vector<std::string> rels, paths;
  unsigned seed = 1;
  for (const size_t size : sizes) {
    const std::string bytes = RandomBytes(size, seed++);
    for (const char* copy : {"a", "b"}) {
      rels.push_back(std::string(copy) + "/" + std::to_string(size));
      tree.createFile(rels.back(), bytes);
    }
    paths.push_back(tree.Path(rels.back()));
  }
  const std::vector<std::string> expected = OracleChecksums(paths);
  ASSERT_EQ(expected.size(), std::size(sizes));
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(std::to_string(FileChecksum(paths[i])), expected[i]) << paths[i];

  List(rels);
  ASSERT_EQ(Scan().Lines, 2 * static_cast<int>(std::size(sizes)));
  for (int r = 1; r <= store.FileCount(); ++r) {
    const std::string size(store.Name(r));
    const size_t i =
        std::find(std::begin(sizes), std::end(sizes), std::stoul(size)) - std::begin(sizes);
    EXPECT_EQ(store.CellText(r, TRowStore::colCrc), expected[i]) << size;
  }
}

// Checksums of names that hold tabs, newlines and bytes that are not UTF-8
// are those of the named file, not of a look-alike beside it.
TEST(Checksum, NamesWithStrayBytesReadTheirOwnFile) {
  test::TempTree tree;
  const std::pair<std::string, std::string> names[] = {
      {"caf\xE9", "caf\xC3\xA9"}, {"a\tb", "a b"}, {"zeile\n", "zeile"}, {"\xFF\xFE", "??"}};
  unsigned seed = 100;
  for (const auto& [name, decoy] : names) {
    const std::string path = tree.createFile(name, RandomBytes(4000, seed++));
    const std::string other = tree.createFile(decoy, RandomBytes(4000, seed++));
    const std::vector<std::string> sums = OracleChecksums({path, other});
    ASSERT_EQ(sums.size(), 2u);
    ASSERT_NE(sums[0], sums[1]);
    EXPECT_EQ(std::to_string(FileChecksum(path)), sums[0]);
  }
}

// The checksum opens as the scan does: it never waits on a FIFO, never
// reads through a link, and reads regular files only.
TEST(Checksum, RefusesLinksFifosAndFolders) {
  test::TempTree tree;
  tree.createFile("real/file", Words({9}));
  tree.symlink(tree.Path("real/file"), "link");
  tree.symlink(tree.Path("real"), "linkdir");
  ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  for (const char* rel : {"link", "linkdir/file", "fifo", "real"}) {
    SCOPED_TRACE(rel);
    EXPECT_THROW(FileChecksum(tree.Path(rel)), EInOutError);
  }
  EXPECT_EQ(FileChecksum(tree.Path("real/file")), 9);
}

TEST_P(DuplicateScan, CopiesPairAsNeighboursAndShowTheirChecksum) {
  const std::string copy = Words({0x80000000}) + Bytes(1996, 'q');
  tree.createFile("a/1.bin", copy);
  tree.createFile("b/2.bin", copy);
  tree.createFile("c/3.bin", copy);
  tree.createFile("m/other.bin", Bytes(2000, 'z'));  // same size between them in name order
  tree.createFile("small/x999", Bytes(999, 'k'));
  tree.createFile("small/y999", Bytes(999, 'k'));
  tree.createFile("t/x1000", Bytes(1000, 'k'));
  tree.createFile("t/y1000", Bytes(1000, 'k'));
  List({"m/other.bin", "c/3.bin", "small/x999", "a/1.bin", "t/y1000", "b/2.bin", "small/y999",
        "t/x1000"});
  const TDuplicateScanResult r = Scan();
  EXPECT_EQ(r.Lines, 6);
  EXPECT_FALSE(r.Stopped);
  const int32_t sum = FileChecksum(tree.Path("a/1.bin"));
  const std::string k = std::to_string(FileChecksum(tree.Path("t/x1000")));
  const std::string c = std::to_string(sum);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"t/x1000 " + k, "t/y1000 " + k, "a/1.bin " + c,
                                              "b/2.bin " + c, "b/2.bin " + c, "c/3.bin " + c}));
  // Files below 1000 bytes are not read at all.
  EXPECT_EQ(r.CandidateBytes, 2 * 1000u + 4 * 2000u);
  EXPECT_LE(r.BytesRead, r.CandidateBytes);
}

TEST_P(DuplicateScan, ChecksumTrapsAreNoPairs) {
  const std::string body = Bytes(1200, 'b');
  const uint32_t b = XorWords(reinterpret_cast<const unsigned char*>(body.data()), body.size(), 0);
  const struct {
    const char* name;
    std::string a, b;
  } traps[] = {
      {"words in another order", Words({1, 2}) + body, Words({2, 1}) + body},
      {"last bytes differ", body + "abc", body + "xyz"},
      {"x and -x", Words({b ^ 5u}) + body, Words({b ^ static_cast<uint32_t>(-5)}) + body},
  };
  for (const auto& t : traps) {
    TRowStore fresh;
    store = std::move(fresh);
    const std::string a = std::string(t.name) + "/a", b = std::string(t.name) + "/b";
    tree.createFile(a, t.a);
    tree.createFile(b, t.b);
    EXPECT_EQ(FileChecksum(tree.Path(a)), FileChecksum(tree.Path(b)))
        << t.name;  // the checksum alone would pair them
    List({a, b});
    EXPECT_EQ(Scan().Lines, 0) << t.name;
    EXPECT_EQ(store.FileCount(), 0);
  }
}

TEST_P(DuplicateScan, TheSameFileNeverPairsWithItself) {
  const std::string bytes = Bytes(3000, 'h');
  tree.createFile("one", bytes);
  ASSERT_EQ(::link(tree.Path("one").c_str(), tree.Path("hardlink").c_str()), 0);
  tree.symlink(tree.Path("one"), "symlink");
  List({"one", "hardlink", "one"});
  EXPECT_EQ(Scan().Lines, 0);
  // With a real copy beside them, the copy pairs with the second link; the
  // first link, whose neighbour is the same file, is listed once.
  TRowStore fresh;
  store = std::move(fresh);
  tree.createFile("zcopy", bytes);
  List({"one", "hardlink", "zcopy"});
  EXPECT_EQ(Scan().Lines, 3);
  EXPECT_EQ(store.Name(1), "hardlink");
  EXPECT_EQ(store.Name(2), "one");
  EXPECT_EQ(store.Name(3), "zcopy");
}

TEST_P(DuplicateScan, LinksAndFifosAreNeverOpened) {
  // A link whose listed size (its target's length) equals a file's size.
  const std::string target = "/" + std::string(1499, 'x');
  tree.symlink(target, "link");
  tree.createFile("file", Bytes(1500, 'l'));
  ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  List({"link", "file", "fifo"});
  // The FIFO row as if it had the same size: it must still not be opened.
  TFileIdentity id;
  ASSERT_TRUE(store.Identity(1, id));
  store.SetRow(1, store.Folder(1), store.Name(1), 0x30000000,
               TFileIdentity{id.Device, id.Inode, 1500, id.LastWrite});
  SortRows(store, TSortOrder::Size, TCollator::User());
  // Left out as what they are, not tried and passed over.
  const TDuplicateScanResult r = Scan();
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, 0);
}

TEST_P(DuplicateScan, FilesChangedSinceTheSearchDoNotPair) {
  const std::string bytes = Bytes(1500, 'c');
  tree.createFile("a", bytes);
  tree.createFile("b", bytes);
  tree.createFile("c", bytes);
  List({"a", "b", "c"});
  tree.createFile("b", bytes + "grown");
  ::truncate(tree.Path("c").c_str(), 1000);
  const TDuplicateScanResult r = Scan();
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, 2);
  // Told apart by a look at their names: none of them is read.
  EXPECT_EQ(r.BytesRead, 0u);
}

// One file that cannot be compared no longer ends the whole scan: it is
// passed over, counted, and the other files still pair.
TEST_P(DuplicateScan, AFileThatCannotBeReadIsPassedOverAndTheScanGoesOn) {
  const struct {
    const char* what;
    std::function<void(const test::TempTree&)> spoil;  // applied to y/y
  } cases[] = {
      {"vanished", [](const test::TempTree& t) { ::unlink(t.Path("y/y").c_str()); }},
      {"its folder became a file",
       [](const test::TempTree& t) {
         ::unlink(t.Path("y/y").c_str());
         ::rmdir(t.Path("y").c_str());
         t.createFile("y", "not a folder");
       }},
      {"its folder was swapped for a link",
       [](const test::TempTree& t) {
         ::rename(t.Path("y").c_str(), t.Path("y-real").c_str());
         t.symlink(t.Path("y-real"), "y");
       }},
      {"no permission to read it",
       [](const test::TempTree& t) { ::chmod(t.Path("y/y").c_str(), 0); }},
  };
  // Each way the platform layer can go: the link is refused by openat2
  // and, without it, folder by folder.
  for (const test::TPlatformWay& way : test::kPlatformWays) {
    SCOPED_TRACE(way.name);
    test::UsePlatformWay use(way);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      test::TempTree t;
      const std::string bytes = Bytes(1500, 'v');
      TRowStore rows;
      for (const char* rel : {"x/x", "y/y", "z/z"})
        test::ListFile(rows, rows.FileCount() + 1, t.createFile(rel, bytes));
      SortRows(rows, TSortOrder::Size, TCollator::User());
      c.spoil(t);
      test::WithoutPermissionOverride asEveryone;
      const size_t open = test::OpenDescriptorCount();
      const TDuplicateScanResult r = FindDuplicates(rows, events);
      EXPECT_EQ(r.Lines, 2);
      EXPECT_EQ(r.PassedOver, 1);
      EXPECT_EQ(test::OpenDescriptorCount(), open);
      EXPECT_EQ(rows.FullPath(1), t.Path("x/x"));
      EXPECT_EQ(rows.FullPath(2), t.Path("z/z"));
    }
  }
}

// Another file renamed over a candidate's name while it is read: the bytes
// compared are the old file's, the path names the new one. No pair.
TEST_P(DuplicateScan, AFileReplacedWhileItIsReadDoesNotPair) {
  const std::string bytes = Bytes(kFirst + 2 * kLarge + 10, 'r');
  tree.createFile("a", bytes);
  tree.createFile("b", bytes);
  tree.createFile("new", Bytes(bytes.size(), 's'));
  List({"a", "b"});
  // Replaced once the scan has read b's first block, that is while it reads it.
  bool replaced = false;
  events.AfterBlock = [&](const std::string& path, uint64_t) {
    if (!replaced && path == tree.Path("b"))
      replaced = ::rename(tree.Path("new").c_str(), tree.Path("b").c_str()) == 0;
  };
  const size_t open = test::OpenDescriptorCount();
  const TDuplicateScanResult r = Scan();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, 1);
  EXPECT_EQ(test::OpenDescriptorCount(), open);
}

// Another file put over a candidate's name just before it is opened (a
// file bound there, which leaves the candidate itself untouched, its change
// time too) and taken away once its bytes are read: the name says the
// listed file to the end, the bytes compared were the other's. The
// descriptor itself is checked, so no pair.
TEST_P(DuplicateScan, AFileBoundOverACandidateForItsOpenDoesNotPair) {
  const std::string bytes = Bytes(3000, 'w');
  tree.createFile("a", bytes);
  tree.createFile("b", Bytes(3000, 'x'));
  tree.createFile("other", bytes);
  List({"a", "b"});
  const std::string b = tree.Path("b"), other = tree.Path("other");
  int bound = -1;
  bool unbound = false;
  events.BeforeOpen = [&](const std::string& path) {
    if (path == b && bound < 0)
      bound = ::mount(other.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) == 0 ? 1 : 0;
  };
  events.AfterBlock = [&](const std::string& path, uint64_t) {
    if (path == b && bound == 1 && !unbound) unbound = ::umount2(b.c_str(), MNT_DETACH) == 0;
  };
  const TDuplicateScanResult r = Scan();
  if (bound == 0) GTEST_SKIP() << "binding a file over another needs root";
  ASSERT_TRUE(bound == 1 && unbound);
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, 1);
}

// A file cut short while it is read, after its descriptor was checked, and
// its last bytes rewritten: the read that comes up short passes it over,
// also when what is left of it differs from the others.
TEST_P(DuplicateScan, AFileCutShortWhileItIsReadIsPassedOver) {
  const std::string bytes = Bytes(kFirst + 2 * kLarge + 100, 'c');
  for (const char* n : {"a", "b", "c"}) tree.createFile(n, bytes);
  List({"a", "b", "c"});
  const std::string c = tree.Path("c");
  bool cut = false;
  events.AfterBlock = [&](const std::string& path, uint64_t read) {
    if (path != c || read != kFirst + kLarge || cut) return;
    std::string rest = bytes.substr(kFirst + kLarge, 10);
    for (char& ch : rest) ch = static_cast<char>(ch ^ 0x33);
    cut = ::truncate(c.c_str(), kFirst + kLarge) == 0;
    std::FILE* f = std::fopen(c.c_str(), "ab");
    std::fwrite(rest.data(), 1, rest.size(), f);
    std::fclose(f);
  };
  const TDuplicateScanResult r = Scan();
  ASSERT_TRUE(cut);
  EXPECT_EQ(r.Lines, 2);
  EXPECT_EQ(r.PassedOver, 1);
  EXPECT_EQ(store.Name(1), "a");
  EXPECT_EQ(store.Name(2), "b");
}

// One directory entry reached twice (the same path listed twice, a folder
// bound a second time inside the tree) is one row of the view; a hard link
// is another entry and stays.
TEST_P(DuplicateScan, EachDirectoryEntryIsListedOnce) {
  const std::string bytes = Bytes(2500, 'e');
  tree.createFile("a/x", bytes);
  tree.createFile("c/y", bytes);
  List({"a/x", "a/x", "c/y"});
  TDuplicateScanResult r = Scan();
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"a/x " + std::to_string(FileChecksum(tree.Path("a/x"))),
                                      "c/y " + std::to_string(FileChecksum(tree.Path("c/y")))}));
  EXPECT_EQ(r.Groups, (std::vector<uint32_t>{0, 0}));

  tree.createDir("bind");
  if (::mount(tree.Path("a").c_str(), tree.Path("bind").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "mount --bind needs root";
  TRowStore fresh;
  store = std::move(fresh);
  List({"a/x", "bind/x", "c/y"});
  r = Scan();
  ::umount2(tree.Path("bind").c_str(), MNT_DETACH);
  EXPECT_EQ(r.Lines, 2);
  EXPECT_EQ(store.Name(1), "x");
  EXPECT_EQ(store.FullPath(2), tree.Path("c/y"));
}

// A file written while it is read, its time of last write put back after:
// the bytes compared are not what the file holds.
TEST_P(DuplicateScan, AFileWrittenInPlaceWhileItIsReadDoesNotPair) {
  const std::string bytes = Bytes(kFirst + 2 * kLarge + 10, 'w');
  tree.createFile("a", bytes, 1100000000);
  tree.createFile("b", bytes, 1100000000);
  List({"a", "b"});
  bool written = false;
  events.AfterBlock = [&](const std::string& path, uint64_t) {
    if (written || path != tree.Path("b")) return;
    written = true;  // after the first block of both
    std::FILE* f = std::fopen(tree.Path("b").c_str(), "r+b");
    std::fputs("TAGGED", f);
    std::fclose(f);
    tree.setMtime("b", 1100000000);
  };
  const TDuplicateScanResult r = Scan();
  EXPECT_TRUE(written);
  EXPECT_EQ(r.Lines, 0);
}

TEST_P(DuplicateScan, AFileSeenThroughAnOverlayNeverPairsWithItself) {
  tree.createFile("lower/f.bin", Bytes(3000, 'o'));
  for (const char* d : {"upper", "work", "merged"}) tree.createDir(d);
  const std::string options = "lowerdir=" + tree.Path("lower") + ",upperdir=" + tree.Path("upper") +
                              ",workdir=" + tree.Path("work");
  if (::mount("overlay", tree.Path("merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "mounting an overlay needs root";
  List({"lower/f.bin", "merged/f.bin"});
  const TDuplicateScanResult r = Scan();
  ::umount2(tree.Path("merged").c_str(), MNT_DETACH);
  EXPECT_EQ(r.Lines, 0);
}

// Two file systems made alike (two fresh tmpfs mounts) give a file on each
// the same inode number; with the same size and time of last write the two
// look like one file seen through an overlay. Their bytes differ: the one
// on the second file system must never pair with a copy of the first.
TEST_P(DuplicateScan, LookAlikeFilesOnTwoFileSystemsPairOnlyByTheirBytes) {
  for (const char* d : {"m1", "m2"}) tree.createDir(d);
  if (::mount("tmpfs", tree.Path("m1").c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  ASSERT_EQ(::mount("tmpfs", tree.Path("m2").c_str(), "tmpfs", 0, nullptr), 0);
  tree.createFile("m1/a", Bytes(3000, 'a'), 1100000000);
  tree.createFile("m2/b", Bytes(3000, 'b'), 1100000000);
  tree.createFile("m1/c", Bytes(3000, 'a'), 1100000000);
  struct stat sa, sb;
  ASSERT_EQ(::stat(tree.Path("m1/a").c_str(), &sa), 0);
  ASSERT_EQ(::stat(tree.Path("m2/b").c_str(), &sb), 0);
  List({"m1/a", "m2/b", "m1/c"});
  const TDuplicateScanResult r = Scan();
  const std::vector<std::string> rows = Rows();
  ::umount2(tree.Path("m1").c_str(), MNT_DETACH);
  ::umount2(tree.Path("m2").c_str(), MNT_DETACH);
  if (sa.st_ino != sb.st_ino) GTEST_SKIP() << "the two file systems numbered their files apart";
  for (const std::string& row : rows) EXPECT_EQ(row.find("m2/b"), std::string::npos) << row;
  EXPECT_EQ(r.Lines, 2);
}

// A folder on a candidate's path moved away between the search and the
// scan, a link to it put in its place: the listed file is not reached
// through the link.
TEST_P(DuplicateScan, AFolderSwappedForALinkAfterTheSearchIsNotFollowed) {
  const std::string bytes = Bytes(2000, 'k');
  for (const char* rel : {"a/f", "up/b/f"}) tree.createFile(rel, bytes);
  for (const char* swapped : {"up/b", "up"}) {
    SCOPED_TRACE(swapped);
    TRowStore fresh;
    store = std::move(fresh);
    List({"a/f", "up/b/f"});
    std::filesystem::rename(tree.Path(swapped), tree.Path("moved"));
    std::filesystem::create_directory_symlink(tree.Path("moved"), tree.Path(swapped));
    const TDuplicateScanResult r = Scan();
    EXPECT_EQ(r.Lines, 0);
    EXPECT_EQ(r.PassedOver, 1);
    std::filesystem::remove(tree.Path(swapped));
    std::filesystem::rename(tree.Path("moved"), tree.Path(swapped));
  }
}

// A FIFO put in a candidate's place just before it is opened, with the
// candidate's bytes waiting in it: the scan neither hangs nor pairs it.
TEST_P(DuplicateScan, AFifoPutInACandidatesPlaceDoesNotPair) {
  const std::string bytes = Bytes(3000, 'q');
  tree.createFile("a", bytes);
  tree.createFile("b", bytes);
  List({"a", "b"});
  const std::string b = tree.Path("b");
  int writer = -1;
  events.BeforeOpen = [&](const std::string& path) {
    if (path != b || writer >= 0) return;
    ASSERT_EQ(::unlink(b.c_str()), 0);
    ASSERT_EQ(::mkfifo(b.c_str(), 0600), 0);
    writer = ::open(b.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  const TDuplicateScanResult r = Scan();
  if (writer >= 0) ::close(writer);
  EXPECT_GE(writer, 0);
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, 1);
}

// The first run takes long, the many after it are done first: the caller
// waits on the first and still takes every run, with no idle event due to
// wake it.
TEST_P(DuplicateScan, RunsDoneOutOfOrderAreAllTakenWithoutIdleEvents) {
  std::vector<std::string> rels;
  for (const char* n : {"big1", "big2"}) {
    tree.createFile(n, Bytes(8 << 20, 'z'));
    rels.push_back(n);
  }
  for (int i = 0; i < 150; ++i)
    for (const char* n : {"x", "y"}) {
      rels.push_back("s" + std::to_string(i) + n);
      tree.createFile(rels.back(), Bytes(1000 + i, 's'));
    }
  List(rels);
  events.IdleEvery = std::chrono::hours(1);
  const auto started = std::chrono::steady_clock::now();
  const TDuplicateScanResult r = Scan();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(r.Lines, 2 * 151);
}

TEST_P(DuplicateScan, GroupsNumberTheRowsOfEachSetOfCopies) {
  for (const char* n : {"a1", "a2", "a3"}) tree.createFile(n, Bytes(1000, 'a'));
  for (const char* n : {"b1", "b2"}) tree.createFile(n, Bytes(1000, 'b'));
  List({"a1", "a2", "a3", "b1", "b2"});
  const TDuplicateScanResult r = Scan();
  ASSERT_EQ(r.Lines, 6);  // a1 a2 a2 a3, b1 b2
  EXPECT_EQ(r.Groups.size(), 6u);
  EXPECT_EQ(r.ChangeTimes.size(), 6u);
  EXPECT_EQ(r.Groups[0], r.Groups[3]);
  EXPECT_EQ(r.Groups[4], r.Groups[5]);
  EXPECT_NE(r.Groups[0], r.Groups[4]);
}

// Progress: every file of a run that can pair counts once (a hard link
// adds nothing), never backwards, and the scan ends at the whole, also where
// it read less because files differed early.
TEST_P(DuplicateScan, ProgressCountsEachCandidateOnceAndEndsAtTheWhole) {
  for (const char* n : {"a1", "a2"}) tree.createFile(n, Bytes(1000, 'a'));
  ASSERT_EQ(::link(tree.Path("a1").c_str(), tree.Path("a1link").c_str()), 0);
  tree.createFile("d1", "1" + Bytes(299999, 'd'));
  tree.createFile("d2", "2" + Bytes(299999, 'd'));
  tree.createFile("lonely", Bytes(4000, 'l'));
  for (const char* n : {"s1", "s2"}) tree.createFile(n, Bytes(999, 's'));
  List({"a1", "a2", "a1link", "d1", "d2", "lonely", "s1", "s2"});
  TDuplicateProgress progress;
  std::vector<uint64_t> seen;
  events.Progress = &progress;
  events.IdleEvery = std::chrono::milliseconds(0);
  events.OnIdle = [&] {
    seen.push_back(progress.Done);
    return false;
  };
  const TDuplicateScanResult r = Scan();
  EXPECT_EQ(progress.Total, 2 * 1000u + 2 * 300000u);
  EXPECT_EQ(progress.Done, progress.Total);
  EXPECT_LT(r.BytesRead, progress.Total);  // d1 and d2 differ in their first block
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), progress.Total);
}

TEST_P(DuplicateScan, StopKeepsThePairsFoundSoFar) {
  for (const char* n : {"a1", "a2"}) tree.createFile(n, Bytes(1000, 'a'));
  for (const char* n : {"b1", "b2"}) tree.createFile(n, Bytes(2000, 'b'));
  List({"a1", "a2", "b1", "b2"});
  int pairs = 0;
  events.OnPair = [&](int) { return ++pairs == 1; };
  const TDuplicateScanResult r = Scan();
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Lines, 2);
  EXPECT_EQ(store.Name(1), "a1");
}

TEST_P(DuplicateScan, LargeRunsOfOneSizeKeepEveryGroupApart) {
  // More files of one size than are compared in step: two groups of copies
  // and many files that differ only in their last byte or their first block.
  std::vector<std::string> rels;
  const std::string base = Bytes(5000, 'g');
  for (int i = 0; i < 70; ++i)
    rels.push_back(
        tree.createFile("g/copy" + std::to_string(100 + i), base).substr(tree.Root().size()));
  for (int i = 0; i < 3; ++i)
    rels.push_back(tree.createFile("h/other" + std::to_string(i), "X" + base.substr(1))
                       .substr(tree.Root().size()));
  for (int i = 0; i < 80; ++i) {
    std::string v = base;
    v.back() = static_cast<char>(i);
    rels.push_back(
        tree.createFile("v/last" + std::to_string(100 + i), v).substr(tree.Root().size()));
  }
  List(rels);
  const TDuplicateScanResult r = Scan();
  // 69 neighbour pairs of the 70 copies, 2 of the three others; one of the
  // varied files equals the copies (its last byte happens to match).
  int copies = 0, others = 0, varied = 0;
  for (int row = 1; row <= store.FileCount(); ++row) {
    const std::string name(store.Name(row));
    copies += name.rfind("copy", 0) == 0;
    others += name.rfind("other", 0) == 0;
    varied += name.rfind("last", 0) == 0;
  }
  const bool oneMatches = base.back() < 80 && base.back() >= 0;
  EXPECT_EQ(others, 4);
  EXPECT_EQ(copies + varied, oneMatches ? 2 * 70 : 2 * 69);
  EXPECT_EQ(r.Lines, copies + others + varied);
  // Each group stands together.
  for (int row = 1; row + 1 <= store.FileCount(); row += 2)
    EXPECT_EQ(store.CellText(row, TRowStore::colCrc), store.CellText(row + 1, TRowStore::colCrc))
        << row;
}

// More copies of one size than are compared in step, every one of them
// touched after it was hashed and before its bytes are compared: none is
// the listed file any more, and none shows, not even alone.
TEST_P(DuplicateScan, ManyCopiesChangedBetweenHashAndComparisonShowNothing) {
  constexpr int kCopies = 70;
  std::vector<std::string> rels;
  for (int i = 0; i < kCopies; ++i)
    rels.push_back(tree.createFile("m/copy" + std::to_string(100 + i), Bytes(3000, 'm'), 1100000000)
                       .substr(tree.Root().size()));
  List(rels);
  // Two hashes of each file (its first block, then the whole of it) before
  // the comparison reads it again.
  int blocks = 0;
  events.AfterBlock = [&](const std::string&, uint64_t) {
    if (++blocks != 2 * kCopies) return;
    for (const std::string& rel : rels) tree.setMtime(rel, 1100000077);
  };
  const TDuplicateScanResult r = Scan();
  EXPECT_GE(blocks, 2 * kCopies);
  EXPECT_EQ(r.Lines, 0);
  EXPECT_EQ(r.PassedOver, kCopies);
}

// Two files that differ in one byte only never pair, wherever that byte
// lies: at either end of the small first block, of the large blocks after
// it, and of the file, also where the file ends inside a block or a word.
// A copy beside them shows that what is equal still pairs.
TEST_P(DuplicateScan, FilesDifferingInOneByteAtTheEdgeOfABlockDoNotPair) {
  const struct {
    const char* where;
    size_t size, at;
  } cases[] = {
      {"first byte", 2 * kFirst, 0},
      {"last byte of a file shorter than the first block", 1000, 999},
      {"last byte, beyond the last whole word", 1001, 1000},
      {"last byte of the first block", 2 * kFirst, kFirst - 1},
      {"last byte of a file of one first block", kFirst, kFirst - 1},
      {"first byte after the first block", kFirst + 1, kFirst},
      {"first byte of the first large block", kFirst + kLarge, kFirst},
      {"last byte of the first large block", kFirst + kLarge + 100, kFirst + kLarge - 1},
      {"first byte of the second large block", kFirst + 2 * kLarge, kFirst + kLarge},
      {"last byte of the file, at the end of a large block", kFirst + 2 * kLarge,
       kFirst + 2 * kLarge - 1},
      {"last byte of a file ending inside a large block", kFirst + kLarge + 4097,
       kFirst + kLarge + 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TRowStore fresh;
    store = std::move(fresh);
    const std::string bytes = RandomBytes(c.size, static_cast<unsigned>(c.at));
    std::string other = bytes;
    other[c.at] = static_cast<char>(other[c.at] ^ 0x5A);
    const std::string dir = std::to_string(c.size) + "-" + std::to_string(c.at) + "/";
    tree.createFile(dir + "a", bytes);
    tree.createFile(dir + "b", other);
    tree.createFile(dir + "c", bytes);
    List({dir + "a", dir + "b", dir + "c"});
    const TDuplicateScanResult r = Scan();
    ASSERT_EQ(r.Lines, 2);
    EXPECT_EQ(store.Name(1), "a");
    EXPECT_EQ(store.Name(2), "c");
  }
}

// A stop ends the scan inside a file, not after it: two equal files of a
// gigabyte are left after the first blocks.
TEST_P(DuplicateScan, AStopEndsTheScanInsideAHugeFile) {
  const uint64_t huge = uint64_t{1} << 30;
  for (const char* n : {"a", "b"}) {
    tree.createFile(n, "");
    if (::truncate(tree.Path(n).c_str(), static_cast<off_t>(huge)) != 0)
      GTEST_SKIP() << "no sparse files here";
  }
  List({"a", "b"});
  TDuplicateProgress progress;
  events.Progress = &progress;
  events.IdleEvery = std::chrono::milliseconds(0);
  events.OnIdle = [&] { return progress.Done > 0; };
  const TDuplicateScanResult r = Scan();
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Lines, 0);
  EXPECT_LT(r.BytesRead, huge);
}

// The folders the scan keeps open never cost a file its comparison: with
// few descriptors left, forty copies in forty folders still all pair.
TEST_P(DuplicateScan, FoldersKeptOpenMakeWayWhenDescriptorsRunShort) {
  std::vector<std::string> rels;
  for (int i = 0; i < 40; ++i) {
    rels.push_back("d" + std::to_string(i) + "/copy");
    tree.createFile(rels.back(), Bytes(2000, 'f'));
  }
  List(rels);
  const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                  std::filesystem::directory_iterator());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = static_cast<rlim_t>(open + 50);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const TDuplicateScanResult r = Scan();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(r.PassedOver, 0);
  EXPECT_EQ(r.Lines, 2 * 39);
}

INSTANTIATE_TEST_SUITE_P(Readers, DuplicateScan, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 1 ? std::string("OneReader")
                                               : "Readers" + std::to_string(p.param);
                         });

// A generated tree for comparing the scan's view with one reader and with
// several: groups of copies spread over a few folders, and decoys of their
// sizes that differ from them in one byte at the edges of the blocks (or
// throughout); some sizes shared by several groups.
struct TGeneratedTree {
  const char* name;
  unsigned seed;
  int groups;
  std::vector<size_t> sizes;  // a group takes one of these, or a random one below 20000 if empty
};

// Lists every file of the tree (sorted by size), a path twice, and a file
// that is then removed; gives the paths listed.
std::vector<std::string> MakeTree(const test::TempTree& tree, const TGeneratedTree& g,
                                  TRowStore& store) {
  std::mt19937 rng(g.seed);
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::vector<std::string> paths;
  int file = 0;
  const auto write = [&](const std::string& bytes) {
    paths.push_back(
        tree.createFile("f" + std::to_string(pick(7)) + "/" + std::to_string(++file), bytes));
  };
  for (int i = 0; i < g.groups; ++i) {
    const size_t size = g.sizes.empty() ? 1000 + pick(19000) : g.sizes[pick(g.sizes.size())];
    const std::string bytes = RandomBytes(size, rng());
    for (size_t c = 2 + pick(4); c-- > 0;) write(bytes);
    for (size_t d = pick(5); d-- > 0;) {
      const size_t edges[] = {0, std::min(size, kFirst) - 1, std::min(size - 1, kFirst),
                              std::min(size, kFirst + kLarge) - 1, size - 1};
      const size_t kind = pick(std::size(edges) + 1);
      std::string other = kind == std::size(edges) ? RandomBytes(size, rng()) : bytes;
      if (kind < std::size(edges)) other[edges[kind]] = static_cast<char>(other[edges[kind]] + 1);
      write(other);
    }
  }
  ::link(paths[0].c_str(), (paths[0] + "-link").c_str());
  paths.push_back(paths[0] + "-link");
  int row = 0;
  for (const std::string& p : paths) test::ListFile(store, ++row, p);
  test::ListFile(store, ++row, paths[1]);
  ::unlink(paths[2].c_str());
  paths.erase(paths.begin() + 2);
  SortRows(store, TSortOrder::Size, TCollator::User());
  return paths;
}

struct TView {
  std::vector<std::string> rows;
  std::vector<uint32_t> groups;
  std::vector<uint64_t> changeTimes;
  int32_t lines, passedOver;
  uint64_t bytesRead, candidateBytes;
  bool operator==(const TView&) const = default;
};

TView ScanView(TRowStore store, int readers) {
  TDuplicateScanEvents events;
  events.Readers = readers;
  const TDuplicateScanResult r = FindDuplicates(store, events);
  TView v{{}, r.Groups, r.ChangeTimes, r.Lines, r.PassedOver, r.BytesRead, r.CandidateBytes};
  for (int row = 1; row <= store.FileCount(); ++row)
    v.rows.push_back(store.FullPath(row) + " " + store.CellText(row, TRowStore::colCrc));
  return v;
}

std::string Content(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string s;
  char buf[65536];
  for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  if (f) std::fclose(f);
  return s;
}

TEST(DuplicateScanReaders, OneReaderAndSeveralGiveTheSameViewOfEachSetOfCopies) {
  const TGeneratedTree trees[] = {
      {"many small groups", 1, 120, {}},
      {"sizes at the block edges",
       2,
       40,
       {1000, kFirst - 1, kFirst, kFirst + 1, kFirst + kLarge - 1, kFirst + kLarge,
        kFirst + kLarge + 1}},
      {"few sizes, long runs", 3, 60, {2000, 3000}},
  };
  for (const TGeneratedTree& g : trees) {
    SCOPED_TRACE(g.name);
    test::TempTree tree;
    TRowStore store;
    const std::vector<std::string> paths = MakeTree(tree, g, store);
    const TView one = ScanView(store, 1);
    for (int readers : {2, 4})
      EXPECT_TRUE(ScanView(store, readers) == one) << readers << " readers";
    EXPECT_EQ(one.passedOver, 1);  // the file removed
    // Each group of the view names exactly the files of one content, and
    // every content that two files share is a group.
    std::map<std::string, std::set<std::string>> byContent;
    for (const std::string& p : paths) {
      std::string bytes = Content(p);
      if (bytes.size() >= kDuplicateMinSize) byContent[std::move(bytes)].insert(p);
    }
    std::set<std::set<std::string>> expected, seen;
    for (auto& [bytes, names] : byContent)
      if (names.size() >= 2) expected.insert(names);
    std::map<uint32_t, std::set<std::string>> groups;
    for (size_t i = 0; i < one.rows.size(); ++i) {
      const std::string& row = one.rows[i];
      groups[one.groups[i]].insert(row.substr(0, row.rfind(' ')));
    }
    for (auto& [id, names] : groups) seen.insert(names);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(std::is_sorted(one.groups.begin(), one.groups.end()));
  }
}

// With several readers the caller's thread hears of the scan however long
// a read takes: OnIdle comes in its thread while a reader is held inside a
// file, and a stop there ends the scan.
TEST(DuplicateScanReaders, IdleAndStopReachTheCallerWhileAReadHangs) {
  test::TempTree tree;
  TRowStore store;
  const std::string bytes = Bytes(kFirst + kLarge, 'h');
  test::ListFile(store, 1, tree.createFile("a", bytes));
  test::ListFile(store, 2, tree.createFile("b", bytes));
  SortRows(store, TSortOrder::Size, TCollator::User());
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  int idlesWhileHeld = 0;
  bool heldUntilStopped = false;
  const std::thread::id caller = std::this_thread::get_id();
  TDuplicateScanEvents events;
  events.Readers = 2;
  events.IdleEvery = std::chrono::milliseconds(1);
  events.AfterBlock = [&](const std::string&, uint64_t) {
    std::unique_lock lock(m);
    if (held) return;
    held = true;
    heldUntilStopped =
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return idlesWhileHeld >= 3; });
  };
  events.OnIdle = [&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    std::lock_guard lock(m);
    if (held) ++idlesWhileHeld;
    cv.notify_all();
    return idlesWhileHeld >= 3;
  };
  const TDuplicateScanResult r = FindDuplicates(store, events);
  EXPECT_TRUE(heldUntilStopped);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Lines, 0);
}

}  // namespace
}  // namespace trawlix
