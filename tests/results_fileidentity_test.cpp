// File identity: when two sightings are one file, and when an entry is
// still the listed file and still the copy the scan compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ListedFile.h"
#include "TempTree.h"
#include "platform/FileTime.h"
#include "results/FileIdentity.h"

namespace trawlix {
namespace {

TEST(FileIdentity, OneFileListedFileAndScannedCopy) {
  const TFileIdentity listed{7, 1234, 5000, 1000};  // device, inode, size, time of last write
  constexpr uint64_t kScanned = 42;                 // the ctime the scan saw
  const struct {
    const char* what;
    TFileIdentity now;
    uint64_t changed;
    bool folder, maybeSame, listedFile, scannedCopy;
  } cases[] = {
      {"unchanged", {7, 1234, 5000, 1000}, kScanned, false, true, true, true},
      {"rewritten, time put back", {7, 1234, 5000, 1000}, 43, false, true, true, false},
      {"other size", {7, 1234, 5001, 1000}, kScanned, false, true, false, false},
      {"other time", {7, 1234, 5000, 1001}, kScanned, false, true, false, false},
      {"other inode", {7, 1235, 5000, 1000}, kScanned, false, false, false, false},
      // A file and its view through an overlay: one file, yet not the entry listed.
      {"overlay: other device", {8, 1234, 5000, 1000}, kScanned, false, true, false, false},
      {"other device and size", {8, 1234, 4999, 1000}, kScanned, false, false, false, false},
      {"other device and time", {8, 1234, 5000, 999}, kScanned, false, false, false, false},
      {"now a folder", {7, 1234, 0, 1000}, kScanned, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEntryState now;
    now.identity = c.now;
    now.changed = c.changed;
    now.isFolder = c.folder;
    EXPECT_EQ(MaybeSameFile(c.now, listed), c.maybeSame);
    EXPECT_EQ(MaybeSameFile(listed, c.now), c.maybeSame);
    EXPECT_EQ(IsListedFile(now, listed), c.listedFile);
    EXPECT_EQ(IsScannedCopy(now, listed, kScanned), c.scannedCopy);
  }
  // The same inode on one device is one file whatever size and time say
  // (two sightings at two moments).
  EXPECT_TRUE(MaybeSameFile({7, 1234, 1, 1}, listed));
  // An empty file listed, its inode taken by a folder made in the same tick
  // (a folder's size counts as 0): never the listed file.
  TEntryState folder;
  folder.identity = {7, 1234, 0, 1000};
  folder.isFolder = true;
  folder.changed = kScanned;
  EXPECT_FALSE(IsListedFile(folder, {7, 1234, 0, 1000}));
  EXPECT_FALSE(IsScannedCopy(folder, {7, 1234, 0, 1000}, kScanned));
}

// The entry read by path and by descriptor gives the state the walk lists:
// the scan checks the descriptor it reads, deleting checks the path.
TEST(FileIdentity, PathAndDescriptorReadTheListedState) {
  test::TempTree tree;
  const std::string path = tree.createFile("d/f.bin", "inhalt", 1100000000);
  TRowStore store;
  test::ListFile(store, 1, path);
  TFileIdentity listed;
  ASSERT_TRUE(store.Identity(1, listed));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  const uint64_t ctime = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
                         static_cast<uint64_t>(st.st_ctim.tv_nsec);

  TEntryState byPath, byFd, folderState;
  ASSERT_TRUE(ReadEntryState(path, byPath));
  TUniqueFd folder;
  std::string leaf;
  ASSERT_TRUE(ReadEntryState(path, byFd, folder, leaf));
  EXPECT_EQ(leaf, "f.bin");
  ASSERT_TRUE(ReadOpenEntryState(folder.Get(), folderState));
  EXPECT_TRUE(folderState.isFolder);
  EXPECT_FALSE(folderState.isRegular);
  EXPECT_EQ(folderState.identity.Size, 0u);
  TUniqueFd fd = OpenForReadingNoLinks(path);
  ASSERT_TRUE(fd.Valid());
  ASSERT_TRUE(ReadOpenEntryState(fd.Get(), byFd));
  for (const TEntryState* s : {&byPath, &byFd}) {
    EXPECT_TRUE(s->isRegular);
    EXPECT_FALSE(s->isFolder);
    EXPECT_TRUE(s->ownerWritable);
    EXPECT_EQ(s->changed, ctime);
    EXPECT_TRUE(IsScannedCopy(*s, listed, ctime));
  }

  // A symbolic link is read as itself: writable whatever its bits, never a folder.
  tree.createDir("e");
  tree.symlink(tree.Path("e"), "link");
  TEntryState link;
  ASSERT_TRUE(ReadEntryState(tree.Path("link"), link));
  EXPECT_FALSE(link.isFolder);
  EXPECT_FALSE(link.isRegular);
  EXPECT_TRUE(link.ownerWritable);
  ::chmod(path.c_str(), 0444);
  ASSERT_TRUE(ReadEntryState(path, byPath));
  EXPECT_FALSE(byPath.ownerWritable);
  EXPECT_FALSE(ReadEntryState(tree.Path("missing"), byPath));
}

TEST(FileIdentity, InTrash) {
  const struct {
    const char* path;
    bool inTrash;
  } cases[] = {
      {"/home/u/.local/share/Trash/files/old.bin", true},
      {"/home/u/.local/share/Trash/files/sub/old.bin", true},
      {"/media/usb/.Trash-1000/files/old.bin", true},
      {"/media/usb/.Trash/1000/files/old.bin", true},
      {"/home/u/files/old.bin", false},
      {"/home/u/Trash/old.bin", false},
      {"/media/usb/.Trash/files/old.bin", false},
      {"/home/u/MyTrash/files/old.bin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InTrash(c.path), c.inTrash) << c.path;
}

}  // namespace
}  // namespace trawlix
