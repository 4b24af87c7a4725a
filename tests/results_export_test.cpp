/*
 * Tests the table and list exports of the result rows by comparing the bytes they write with the
 * texts the tests expect, under chosen LC_CTYPE locales. The ExportTest fixture fills a TRowStore
 * through Add and writes into a temporary tree, and Table and List each run one export and read
 * the file back. Further tests set each date format and check the output against the store's own
 * cell texts, and others check the error code and text of each failed export. The rest check that
 * a failed save leaves the old file and its folder as they were, and how FIFOs, links and
 * permission bits are handled.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PermissionOverride.h"
#include "TempTree.h"
#include "platform/Errors.h"
#include "results/Export.h"

namespace trawlix {
namespace {

// 31.12.2004 13:45:10
constexpr int32_t kTime = static_cast<int32_t>((24u << 25) | (12u << 21) | (31u << 16) |
                                               (13u << 11) | (45u << 5) | (10u / 2));
// The header the tests expect whenever the export writes UTF-8; each line of a table, the header
// included, ends in CR LF.
const std::string kHeader =
    "Verzeichnis\tDatei\tDatum\tGr\xC3\xB6\xC3\x9F"
    "e in Byte\r\n";

using test::ReadAll;

// Switches LC_CTYPE for one test.
class CtypeLocale {
 public:
  // The current locale name is copied into a std::string before the switch, because the pointer
  // setlocale returns may be overwritten by the next setlocale call.
  explicit CtypeLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  // Restores the old locale even when the switch failed, which leaves it unchanged.
  ~CtypeLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_;
};

class ExportTest : public ::testing::Test {
 protected:
  // Rows are numbered from 1, so the new row is the current count plus one; the size goes into the
  // identity's third field, and every row gets the same kTime.
  void Add(const std::string& folder, const std::string& name, uint64_t size) {
    const int row = store.FileCount() + 1;
    store.SetRow(row, folder, name, kTime, TFileIdentity{1, static_cast<uint64_t>(row), size, 0});
    store.SetFileCount(row);
  }
  // Every call writes to the same path in the tree, so each call replaces the previous output.
  std::string Table(int colCount = 4) {
    const std::string path = tree.Path("table.txt");
    ExportTable(store, colCount, path);
    return ReadAll(path);
  }
  std::string List() {
    const std::string path = tree.Path("list.txt");
    ExportList(store, path);
    return ReadAll(path);
  }

  TRowStore store;
  test::TempTree tree;
};

TEST_F(ExportTest, HeaderInTheLocaleCharacterSet) {
  {
    CtypeLocale utf8("de_DE.UTF-8");
    ASSERT_TRUE(utf8.ok()) << "locale de_DE.UTF-8 is missing (scripts/setup.sh generates it)";
    EXPECT_EQ(TableHeaderLine(), kHeader);
  }
  {
    // A Latin-1 locale writes one byte each for the two letters: 37 bytes
    // before the line end.
    CtypeLocale latin1("de_DE.ISO-8859-1");
    ASSERT_TRUE(latin1.ok())
        << "locale de_DE.ISO-8859-1 is missing (scripts/setup.sh generates it)";
    const std::string header = TableHeaderLine();
    EXPECT_EQ(header,
              "Verzeichnis\tDatei\tDatum\tGr\xF6\xDF"
              "e in Byte\r\n");
    // 37 bytes of text plus the two bytes of CR LF.
    EXPECT_EQ(header.size(), 37u + 2u);
  }
  {
    // ASCII cannot hold them: UTF-8 rather than question marks.
    CtypeLocale c("C");
    // In the C locale the header comes out exactly as under de_DE.UTF-8.
    EXPECT_EQ(TableHeaderLine(), kHeader);
  }
}

TEST_F(ExportTest, OneRowGivesTwoTableLinesAndOneListLine) {
  // C.UTF-8 is switched on without checking ok(), unlike the de_DE locales above.
  CtypeLocale utf8("C.UTF-8");
  Add("/home/anna/Briefe/", "Brief 1.txt", 1234);
  // kTime gives the date and time as "31.12.2004 13:45:10", and the size is written as plain
  // decimal.
  EXPECT_EQ(Table(), kHeader + "/home/anna/Briefe/\tBrief 1.txt\t31.12.2004 13:45:10\t1234\r\n");
  EXPECT_EQ(List(), "/home/anna/Briefe/Brief 1.txt\r\n");
}

TEST_F(ExportTest, DuplicateViewWritesFiveFieldsUnderFourNames) {
  CtypeLocale utf8("C.UTF-8");
  Add("/d/", "a.bin", 5000);
  Add("/e/", "b.bin", 5000);
  // Checksums are signed and are written as decimal, with a minus sign where negative.
  store.SetChecksum(1, -123456789);
  store.SetChecksum(2, 42);
  EXPECT_EQ(Table(5), kHeader + "/d/\ta.bin\t31.12.2004 13:45:10\t5000\t-123456789\r\n" +
                          "/e/\tb.bin\t31.12.2004 13:45:10\t5000\t42\r\n");
  // Four columns shown: the checksums stay out even though the rows hold them.
  EXPECT_EQ(Table(4), kHeader + "/d/\ta.bin\t31.12.2004 13:45:10\t5000\r\n" +
                          "/e/\tb.bin\t31.12.2004 13:45:10\t5000\r\n");
  EXPECT_EQ(List(), "/d/a.bin\r\n/e/b.bin\r\n");
}

TEST_F(ExportTest, BlankRowsAreWrittenAsTabsOrEmptyLines) {
  CtypeLocale utf8("C.UTF-8");
  Add("/d/", "a", 1);
  Add("/d/", "b", 2);
  Add("/d/", "c", 3);
  store.ClearRow(2);
  const std::string a = "/d/\ta\t31.12.2004 13:45:10\t1\r\n",
                    c = "/d/\tc\t31.12.2004 13:45:10\t3\r\n";
  // A cleared row still gives three tabs and CR LF with four columns, so each row of the store
  // keeps its own line.
  EXPECT_EQ(Table(4), kHeader + a + "\t\t\t\r\n" + c);
  store.SetChecksum(1, 7);
  store.SetChecksum(3, 9);
  EXPECT_EQ(Table(5), kHeader + "/d/\ta\t31.12.2004 13:45:10\t1\t7\r\n\t\t\t\t\r\n" +
                          "/d/\tc\t31.12.2004 13:45:10\t3\t9\r\n");
  EXPECT_EQ(List(), "/d/a\r\n\r\n/d/c\r\n");
}

// Tab, newline, CR and bytes that are not UTF-8 are copied unchanged, with no quoting or escaping.
TEST_F(ExportTest, NamesAreWrittenAsTheirBytes) {
  CtypeLocale utf8("C.UTF-8");
  const std::string folder = "/t\xE4st/";  // Latin-1 byte, no UTF-8
  const std::string name = "a\tb\nc\r\xFF.txt";
  Add(folder, name, 9);
  EXPECT_EQ(Table(), kHeader + folder + "\t" + name + "\t31.12.2004 13:45:10\t9\r\n");
  EXPECT_EQ(List(), folder + name + "\r\n");
}

TEST_F(ExportTest, ManyRowsGiveTheCellsAsShownAcrossBufferFills) {
  // Long names so the lines cross several buffer fills at odd places; times
  // valid, at midnight and invalid; blank rows; checksums of both signs.
  const int32_t times[] = {
      kTime,
      kTime & ~0xFFFF,
      0,
      static_cast<int32_t>(0xFFFFFFFFu),
      kTime + 1,
      static_cast<int32_t>((127u << 25) | (2u << 21) | (29u << 16)),  // no 29.2.2107
      static_cast<int32_t>((20u << 25) | (2u << 21) | (29u << 16) | (23u << 11))};
  // Names run from 100 to 250 letters plus the index, and rows with i % 11 == 5 (rows 6, 17, 28 …)
  // are cleared.
  for (int i = 0; i < 3000; ++i) {
    const std::string folder = "/f" + std::to_string(i % 7) + "/";
    const std::string name =
        std::string(100 + i % 151, static_cast<char>('a' + i % 26)) + std::to_string(i);
    const int row = i + 1;
    store.SetRow(
        row, folder, name, times[i % std::size(times)],
        TFileIdentity{1, static_cast<uint64_t>(row), static_cast<uint64_t>(i) * 1000003u, 0});
    // The sign alternates with i: i = 2 gives 15838 and i = 3 gives -23757.
    store.SetChecksum(row, (i % 2 ? -1 : 1) * i * 7919);
    if (i % 11 == 5) store.ClearRow(row);
  }
  store.SetFileCount(3000);
  // Formats whose texts come in pieces of other lengths: 12 hours with the
  // day period after the time, and one too long for the short cuts.
  TDateTextSettings twelve;
  // Month before day with "/" between them and a 12-hour clock without the leading zero: a format
  // whose pieces differ in length from the German default.
  twelve.order[0] = TDateTextSettings::Month;
  twelve.order[1] = TDateTextSettings::Day;
  twelve.sep1 = twelve.sep2 = "/";
  twelve.twelveHour = true;
  twelve.hourLeadingZero = false;
  TDateTextSettings lengthy = twelve;
  lengthy.prefix = "am Tag ";
  lengthy.suffix = " unserer Zeitrechnung";
  lengthy.ampmBefore = true;
  lengthy.amText = "vormittags";
  lengthy.pmText = "nachmittags";
  // german is default-constructed, and its rows give the same date text as in the tests above.
  const TDateTextFormat german, twelveFormat(twelve), lengthyFormat(lengthy);
  const std::pair<const TDateTextFormat*, int> views[] = {
      {&german, 4}, {&german, 5}, {&twelveFormat, 4}, {&lengthyFormat, 5}};
  // Each format is set on the store and the expected text is built from store.CellText, so the
  // export must write exactly what the view shows for every format and column count.
  for (const auto& [format, colCount] : views) {
    store.SetDateFormat(format);
    std::string expectTable = TableHeaderLine(), expectList;
    for (int r = 1; r <= 3000; ++r) {
      for (int c = 0; c < colCount; ++c) expectTable += (c ? "\t" : "") + store.CellText(r, c);
      expectTable += "\r\n";
      expectList += store.CellText(r, 0) + store.CellText(r, 1) + "\r\n";
    }
    // Guards that the expected text passes 512 KiB, so the written lines really cross several
    // buffer fills.
    ASSERT_GT(expectTable.size(), 2 * 256 * 1024u);
    EXPECT_EQ(Table(colCount), expectTable);
    EXPECT_EQ(List(), expectList);
  }
}

// Both targets hold 100000 bytes beforehand; the expected result holds only the new text, so
// nothing of the old content may remain.
TEST_F(ExportTest, ReplacesAnExistingFileWhateverItHeld) {
  CtypeLocale utf8("C.UTF-8");
  tree.createFile("table.txt", std::string(100000, 'x'));
  tree.createFile("list.txt", std::string(100000, 'y'));
  Add("/d/", "a", 1);
  EXPECT_EQ(Table(), kHeader + "/d/\ta\t31.12.2004 13:45:10\t1\r\n");
  EXPECT_EQ(List(), "/d/a\r\n");
}

TEST_F(ExportTest, TargetsThatCannotBeCreatedAreReportedAndStayUnwritten) {
  Add("/d/", "a", 1);
  tree.createDir("readonly");
  ::chmod(tree.Path("readonly").c_str(), 0555);
  tree.createDir("folder.txt");
  struct Case {
    const char* what;
    std::string path;
    int code;
    const char* text;
  } cases[] = {
      {"read-only folder", tree.Path("readonly/x.txt"), 5, "Dateizugriff verweigert"},
      {"missing folder", tree.Path("nowhere/x.txt"), 2, "Datei nicht gefunden"},
      {"name longer than any name", tree.Path(std::string(300, 'n')), 3, "Ungültiger Dateiname"},
      {"a folder", tree.Path("folder.txt"), ErrnoToErrorCode(EISDIR), "E/A-Fehler 21"},
      {"empty path", "", 2, "Datei nicht gefunden"},
  };
  // All exports below run inside this guard's scope so the permission bits set above decide the
  // result.
  test::WithoutPermissionOverride asEveryone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int kind = 0; kind < 2; ++kind) {
      try {
        if (kind == 0)
          ExportTable(store, 4, c.path);
        else
          ExportList(store, c.path);
        ADD_FAILURE() << "no error";
      } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_STREQ(e.what(), c.text);
      }
    }
  }
  struct stat st;
  // Nothing may have been created inside the read-only folder.
  EXPECT_NE(::stat(tree.Path("readonly/x.txt").c_str(), &st), 0);
  // The comma operator runs stat first and then yields st_mode, so the check reads the mode of the
  // folder named folder.txt, which must still be a folder.
  EXPECT_TRUE(S_ISDIR((::stat(tree.Path("folder.txt").c_str(), &st), st.st_mode)));
}

// Writes to /dev/full fail because the device is full, and both exports must report code 101
// rather than end quietly.
TEST_F(ExportTest, FullDeviceEndsTheCommandWithItsError) {
  Add("/d/", "a", 1);
  for (int kind = 0; kind < 2; ++kind) {
    try {
      if (kind == 0)
        ExportTable(store, 4, "/dev/full");
      else
        ExportList(store, "/dev/full");
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), 101);
      EXPECT_STREQ(e.what(), "Zu wenig Speicherplatz");
    }
  }
}

// No process has the FIFO open for reading, so an open that waited for a reader would hang the
// test here.
TEST_F(ExportTest, FifoWithoutReaderFailsInsteadOfBlocking) {
  Add("/d/", "a", 1);
  const std::string fifo = tree.Path("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THROW(ExportList(store, fifo), EInOutError);
}

// The names are sorted so that two listings compare equal whatever order the folder yields.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save that fails half-way must not cost the file it was to replace, nor
// leave a piece of the new one behind.
TEST_F(ExportTest, AFailedSaveKeepsTheOldFileAsItWas) {
  // 20000 rows give far more than the 64 KiB file size limit set in the first case.
  for (int i = 0; i < 20000; ++i) Add("/some/folder/", "file" + std::to_string(i), i);
  const std::string old = "the previous results\r\n";
  const struct {
    const char* what;
    std::function<void()> before, after;
    int code;
  } cases[] = {
      // The file size limit fails the write as a full disk does (EFBIG).
      {"disk full while writing",
       [] {
         // Without ignoring SIGXFSZ, writing past RLIMIT_FSIZE would end the process; ignored, the
         // write fails with EFBIG instead.
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small{64 * 1024, RLIM_INFINITY};
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [] {
         rlimit none{RLIM_INFINITY, RLIM_INFINITY};
         ::setrlimit(RLIMIT_FSIZE, &none);
       },
       101},
      {"folder without write permission", [this] { ::chmod(tree.Path("out").c_str(), 0555); },
       [this] { ::chmod(tree.Path("out").c_str(), 0755); }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The target is created again before each case with the old text, and its folder listing is
    // taken before the export.
    const std::string target = tree.createFile("out/ScanResult.txt", old);
    const auto entries = FolderEntries(tree.Path("out"));
    c.before();
    int code = 0;
    {
      test::WithoutPermissionOverride asEveryone;
      try {
        ExportTable(store, 4, target);
      } catch (const EInOutError& e) {
        code = e.ErrorCode();
      }
    }
    // The limit or permission bits are restored before the checks, so a failing EXPECT does not
    // leave them set for later cases.
    c.after();
    EXPECT_EQ(code, c.code);
    // The old text must be intact, and the listing equal to the one before, so no partial or extra
    // file remains.
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(FolderEntries(tree.Path("out")), entries);
  }
}

TEST_F(ExportTest, ReplacingKeepsPermissionBitsAndLinks) {
  CtypeLocale utf8("C.UTF-8");
  Add("/d/", "a", 1);
  const std::string line = "/d/a\r\n";
  tree.createFile("private.txt", "old");
  ::chmod(tree.Path("private.txt").c_str(), 0640);
  // The target had mode 0640; after it is replaced it must still have 0640.
  ExportList(store, tree.Path("private.txt"));
  struct stat st;
  ASSERT_EQ(::stat(tree.Path("private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(tree.Path("private.txt")), line);

  // A link as the target stays a link; the file it names gets the text,
  // also when it does not exist yet.
  tree.createFile("real/target.txt", "old");
  tree.symlink("real/target.txt", "link.txt");
  // The link names an absolute path whose file does not exist yet.
  tree.symlink(tree.Path("real/new.txt"), "dangling.txt");
  for (const char* link : {"link.txt", "dangling.txt"}) {
    SCOPED_TRACE(link);
    ExportList(store, tree.Path(link));
    ASSERT_EQ(::lstat(tree.Path(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(ReadAll(tree.Path("real/target.txt")), line);
  EXPECT_EQ(ReadAll(tree.Path("real/new.txt")), line);
  // The export writes through each link: exactly two files in real, and both links are still
  // links.
  EXPECT_EQ(FolderEntries(tree.Path("real")), (std::vector<std::string>{"new.txt", "target.txt"}));
}

// With SIGPIPE ignored (the program does so at start), a reader that leaves
// is a write error like any other.
TEST_F(ExportTest, AReaderThatLeavesIsAnErrorNotTheProgramsEnd) {
  // 50000 rows give output far larger than the 16 bytes the reader takes.
  for (int i = 0; i < 50000; ++i) Add("/a/long/enough/folder/", "name" + std::to_string(i), i);
  const std::string fifo = tree.Path("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The old handler is kept so the end of the test can restore it.
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  std::thread reader([&] {
    // A blocking read-only open of a FIFO waits until a writer opens it, so the reader thread
    // waits for the export.
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[16];
    (void)::read(fd, buf, sizeof buf);
    ::close(fd);
  });
  // The writer must find the reader there when it opens the FIFO.
  int code = 0;
  // ENXIO means the export's open found no reader yet; it is retried every 5 ms, up to 1000 tries,
  // until another error arrives or the export succeeds, which counts as a failure.
  for (int tries = 0; tries < 1000 && code == 0; ++tries) {
    try {
      ExportTable(store, 4, fifo);
      ADD_FAILURE() << "no error";
      break;
    } catch (const EInOutError& e) {
      if (e.ErrorCode() != ErrnoToErrorCode(ENXIO))
        code = e.ErrorCode();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  reader.join();
  std::signal(SIGPIPE, old);
  // After the reader reads 16 bytes and closes, the next write fails with EPIPE, and that error
  // must reach the caller as its code.
  EXPECT_EQ(code, ErrnoToErrorCode(EPIPE));
}

// A reader that holds the FIFO open and never reads must not hold the
// window for good: the save fails once nothing went through for a while.
TEST_F(ExportTest, AReaderThatNeverReadsFailsTheSave) {
  for (int i = 0; i < 20000; ++i) Add("/a/long/enough/folder/", "name" + std::to_string(i), i);
  const std::string fifo = tree.Path("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // O_NONBLOCK lets this open return at once without a writer; the descriptor is held open but
  // never read.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  try {
    ExportList(store, fifo);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    // Once the pipe buffer is full and nothing drains it, the export must give up with ETIMEDOUT's
    // code rather than block.
    EXPECT_EQ(e.ErrorCode(), ErrnoToErrorCode(ETIMEDOUT));
  }
  ::close(reader);
}

}  // namespace
}  // namespace trawlix
