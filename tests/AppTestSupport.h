// Helpers for the window tests: a private settings store per test, a search
// and a row selection as the user makes them, the fixture of a shown window
// with a temporary tree, and a way to meet the permission checks that root
// normally passes over.
#pragma once

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PermissionOverride.h"
#include "RecordingInteraction.h"
#include "TempTree.h"
#include "app/Tx_main.h"
#include "results/DateText.h"
#include "tree/FileListBox.h"

namespace trawlix::test {

// Runs a search of folder with mask through the window's handler; onFolder
// runs between folders, when the window lets input through.
inline void RunSearch(TfrmTrawlix& frm, const std::string& folder, const QString& mask,
                      const std::function<void()>& onFolder) {
  frm.FileListBox1->SetDirectory(folder);
  frm.edtFileMask->setText(mask);
  QTimer poll;
  if (onFolder) {
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, onFolder);
    poll.start();
  }
  frm.btnSearchClick(frm.btnSearch);
}

// Highlights row (1-based, as in the store) and makes it current, as a
// click on it does. (Not selectRow: it reads the modifier keys a simulated
// key press may have left behind.)
inline void SelectRow(TfrmTrawlix& frm, int row) {
  frm.StringGrid1->selectionModel()->setCurrentIndex(
      frm.Results().index(row - 1, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Points the per-user settings store at a fresh temporary folder while it
// lives, and back at the test program's folder afterwards. (Qt's test mode
// of the standard paths ignores XDG_CONFIG_HOME, so the store's folder is
// set directly.)
class StoreFolder {
 public:
  StoreFolder() { Use(folder_.Path("config")); }
  ~StoreFolder() { Use(DefaultRoot()); }
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;

  // Where the settings of the program live for the store.
  std::string ConfPath() const { return root_ + "/Vendrel/VD_Trawlix.conf"; }
  // Uses root as the folder of per-user settings (it need not exist).
  void Use(const std::string& root) {
    root_ = root;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root));
  }
  // Writes the store file with exactly these bytes.
  // Each write gets a time of its own: Qt keeps a store file it has read in
  // memory and reads it again only when its size or time differ, and two
  // writes of the same size within one tick of the file system's clock
  // would otherwise read as the first.
  void Write(const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(ConfPath()).parent_path());
    std::ofstream(ConfPath(), std::ios::binary | std::ios::trunc) << bytes;
    static int writes = 0;
    std::filesystem::last_write_time(ConfPath(), std::filesystem::file_time_type::clock::now() -
                                                     std::chrono::hours(1) +
                                                     std::chrono::seconds(++writes));
  }
  const TempTree& Folder() const { return folder_; }

  // The folder the test program set up for stores no test asked for.
  static std::string& DefaultRoot() {
    static std::string root;
    return root;
  }

 private:
  TempTree folder_;
  std::string root_;
};

// A shown window at its design size with German date texts, its own
// settings store, an interaction that records what the user would see, and
// a temporary tree to search.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : frm(ui) {
    frm.Results().SetDateFormat(&german);
    frm.show();
  }

  // Runs a search in folder with mask; onFolder runs between folders, when
  // the window lets input through.
  void Search(const std::string& folder, const QString& mask = QStringLiteral("*.*"),
              std::function<void()> onFolder = nullptr) {
    RunSearch(frm, folder, mask, onFolder);
  }
  void Select(int row) { SelectRow(frm, row); }
  std::string Cell(int row, int col) { return frm.Results().CellText(row, col); }
  int VisibleRows() { return frm.Results().rowCount(); }

  TDateTextFormat german;
  StoreFolder store;
  RecordingInteraction ui;
  TfrmTrawlix frm;
  TempTree tree;
};

}  // namespace trawlix::test
