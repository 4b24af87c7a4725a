// TVDOptions: the per-user settings of the main window — its geometry and the
// folder last selected in the folder tree — kept in the QSettings store of
// organisation "Vendrel" and application "VD_Trawlix"
// ($XDG_CONFIG_HOME/Vendrel/VD_Trawlix.conf).
//
// The store is read once, when it is created, and written once, when the
// window closes. Values are read and written in the order WinMainTop,
// WinMainLeft, WinMainHeight, WinMainWidth, LastDir; a read stops at the
// first value that is missing or of the wrong type (an integer must read as
// a 32-bit integer), keeping what was read before it. A missing LastDir
// reads as empty. A store that does not exist yet leaves the defaults
// without a word. A store file that is there but is no regular file (a
// folder, a FIFO, a device, a link to one), is larger than any the program
// writes, or cannot be read, is not read at all and never waited for: a
// message names the file and why, and the close writes a new one in its
// place (never into a FIFO or device). The criteria (group "Kriterien")
// are read value by value: a bad one is dropped alone, and a message names
// the file, the key and why. Every other failure to read or to write is
// told through the window's message seam, and the program goes on.
//
// The fields start at their defaults (600 x 600 at 0, 0), so the window has
// a usable size even when the store could not be created at all.
//
// User-interface thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "app/CriteriaFields.h"
#include "results/Cleanup.h"

class QSettings;

namespace trawlix {

class TUserInteraction;

// The folder of the per-user settings ($XDG_CONFIG_HOME, or where
// QSettings::setPath put the user scope), without a trailing "/".
QString UserSettingsFolder();

class TVDOptions {
 public:
  // Creates the store and loads the settings.
  explicit TVDOptions(TUserInteraction& ui);
  ~TVDOptions();
  TVDOptions(const TVDOptions&) = delete;
  TVDOptions& operator=(const TVDOptions&) = delete;

  int32_t WinMainHeight = 600;
  int32_t WinMainLeft = 0;
  int32_t WinMainWidth = 600;
  int32_t WinMainTop = 0;
  std::string LastDir;
  // The further search criteria, under keys of their own (group
  // "Kriterien"); a value that cannot be read is dropped with a message of
  // its own, and the five values above are read as before.
  TCriteriaFields Criteria;
  // The width of the window's left side (the folder tree) the user dragged
  // it to, in the group "Fenster" under "Baumbreite"; 0 for the designed
  // width (nothing stored). A value that cannot be read is dropped with a
  // message naming it, as those of the criteria are.
  int32_t TreeWidth = 0;
  // The choices of the dialog "Duplikate aufräumen" (group "Aufraeumen",
  // app/CleanupDialog.h); a value that cannot be used is dropped with a
  // message naming it, as those of the criteria are.
  TCleanupChoices Cleanup;

  void LoadSettings();
  void SaveSettings();

  // True when the last LoadSettings read both WinMainHeight and
  // WinMainWidth from the store; false at the first start and after a read
  // that failed before them, when the two fields hold their defaults.
  bool SizeStored() const { return sizeStored_; }

 private:
  TUserInteraction& ui_;
  QString path_;                         // the store file
  std::unique_ptr<QSettings> settings_;  // made once the file was looked at
  bool unparsable_ = false;              // the file could not be parsed, or was not read
  bool sizeStored_ = false;
};

}  // namespace trawlix
