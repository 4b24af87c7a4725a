// Times the search and the duplicate scan through the window's own
// handlers, offscreen, and lists what the duplicate view shows.
//
//   trawlix_dupesbench TREE [--runs N] [--list FILE] [--keep-one] [--search-only]
//                      [--readers N]
//
// Each run times btnSearchClick on TREE, then btnFindIdenticalClick, and
// prints both and their sum. --search-only leaves the scan out (to tell the
// scan's system calls from the search's). The candidates are the files the
// scan must compare: distinct files (device and inode) of at least 1000
// bytes that share their size with another. --readers sets the scan's
// reader threads (0, the default, lets the scan choose).
// With --keep-one (one run, on a copy of a tree: it changes the tree) the
// search, the scan and keeping the first file of each group (the files
// moved to the trash of $XDG_DATA_HOME) are timed together, and each of the
// three alone. --one-group-at-a-time replaces copies one group after the
// other (to compare with two groups side by side).
// --list writes the distinct full paths of the duplicate view, one a line.
// At the end: bytes read against the bytes of all candidate files, and the
// peak memory after the search and after the scan.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/CleanupDialog.h"
#include "app/Tx_main.h"
#include "app/UserInteraction.h"
#include "bench/BenchInteraction.h"
#include "results/RemovalSeam.h"
#include "tree/FileListBox.h"

namespace {

using namespace trawlix;

using QuietInteraction = bench::TBenchInteraction;

using bench::HighWaterKb;

int Candidates(const TRowStore& store) {
  std::map<uint64_t, std::set<std::pair<uint64_t, uint64_t>>> bySize;
  for (int row = 1; row <= store.FileCount(); ++row) {
    TFileIdentity id;
    if (store.Identity(row, id) && store.Size(row) >= kDuplicateMinSize)
      bySize[store.Size(row)].insert({id.Device, id.Inode});
  }
  int n = 0;
  for (const auto& [size, files] : bySize)
    if (files.size() >= 2) n += static_cast<int>(files.size());
  return n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [--runs N] [--list FILE]\n", argv[0]);
    return 2;
  }
  int runs = 5;
  std::string list;
  bool keepOne = false, searchOnly = false;
  int readers = 0;
  std::optional<TCleanupAction> action;  // --action Papierkorb|Loeschen|HarteVerknuepfung|Reflink
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep-one") == 0) keepOne = true;
    if (std::strcmp(argv[i], "--search-only") == 0) searchOnly = true;
    if (std::strcmp(argv[i], "--one-group-at-a-time") == 0) CleanupSideBySide = false;
  }
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--list") == 0) list = argv[i + 1];
    if (std::strcmp(argv[i], "--readers") == 0) readers = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--action") == 0) action = CleanupActionOfKey(argv[i + 1]);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  StartModules();
  TApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QuietInteraction ui(/*print=*/true);
  TfrmTrawlix frm(ui);
  frm.ScanReaders = readers;
  frm.FileListBox1->SetDirectory(argv[1]);
  if (keepOne) {
    const auto t0 = std::chrono::steady_clock::now();
    frm.edtFileMask->setText(QStringLiteral("*.*"));
    frm.btnSearchClick(frm.btnSearch);
    const auto searched = std::chrono::steady_clock::now();
    frm.btnFindIdenticalClick(frm.btnFindIdentical);
    const auto scanned = std::chrono::steady_clock::now();
    if (action && frm.Options()) frm.Options()->Cleanup.Action = *action;
    // The dialog is answered with "&Ausführen" as soon as it shows.
    QTimer::singleShot(0, &frm, [] {
      if (auto* d = qobject_cast<TCleanupDialog*>(QApplication::activeModalWidget()))
        d->btnRun->click();
    });
    frm.mnuAufraeumenClick(frm.mnuAufraeumen);
    const auto t1 = std::chrono::steady_clock::now();
    const auto ms = [](auto from, auto to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    std::printf(
        "cleanup: %.1f ms, %d rows, peak %ld KB (search %.1f ms, scan %.1f ms, acting %.1f ms)\n",
        ms(t0, t1), frm.FileCount(), HighWaterKb(), ms(t0, searched), ms(searched, scanned),
        ms(scanned, t1));
    return 0;
  }
  std::vector<double> searchMs, scanMs, wholeMs;
  long afterSearch = 0;
  for (int i = 0; i < runs; ++i) {
    frm.edtFileMask->setText(QStringLiteral("*.*"));
    const auto t0 = std::chrono::steady_clock::now();
    frm.btnSearchClick(frm.btnSearch);
    const auto t1 = std::chrono::steady_clock::now();
    if (i == 0) {
      afterSearch = HighWaterKb();
      std::printf("listed %d files, %d candidates\n", frm.FileCount(),
                  Candidates(frm.Results().Store()));
    }
    if (searchOnly) continue;
    frm.btnFindIdenticalClick(frm.btnFindIdentical);
    const auto t2 = std::chrono::steady_clock::now();
    searchMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    scanMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    wholeMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    std::printf("run %d: search %.1f ms + scan %.1f ms = %.1f ms, %d rows\n", i + 1,
                searchMs.back(), scanMs.back(), wholeMs.back(), frm.FileCount());
  }
  if (searchOnly) return 0;
  std::printf("median: search %.1f ms, scan %.1f ms, whole %.1f ms\n", Median(searchMs),
              Median(scanMs), Median(wholeMs));
  const TDuplicateScanResult& r = frm.LastScan();
  std::printf("rows %d; read %.1f MB of %.1f MB of candidates (%.1f %%)\n", r.Lines,
              r.BytesRead / 1e6, r.CandidateBytes / 1e6,
              r.CandidateBytes ? 100.0 * r.BytesRead / r.CandidateBytes : 0.0);
  std::printf("peak after the search: %ld KB, after the scan: %ld KB\n", afterSearch,
              HighWaterKb());
  if (!list.empty()) {
    std::set<std::string> paths;
    for (int row = 1; row <= frm.FileCount(); ++row)
      paths.insert(frm.Results().Store().FullPath(row));
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    for (const std::string& p : paths) out << p << '\n';
  }
  return 0;
}
