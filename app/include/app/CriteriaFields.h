// The further search criteria as the user enters them in the dialog
// "Weitere Suchkriterien": a contained phrase, a size range, a date range,
// folders and files to leave out, and whether hidden entries are listed.
//
// TCriteriaFields holds the fields as shown (texts, units, dates), so the
// dialog, the settings store and the window's caption all read the same
// values. CriteriaError says what is wrong with them, in German;
// ApplyCriteria turns valid fields into the finder's criteria and refuses
// invalid ones, so a search never runs with criteria other than those shown.
// With every field empty the finder's criteria are exactly their defaults
// (apart from the folders and names the window sets itself).
//
// Plain values; user-interface thread only (they are read while the walk
// runs in the same thread).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace trawlix {

class TSearchCriteria;

enum class TSizeUnit { Bytes, KB, MB, GB };
// Which time stamp the date range tests.
enum class TDateKind { Modified, Created };

struct TCriteriaFields {
  QString phrase;
  bool caseSensitive = false;
  bool wholeWord = false;
  QString sizeMin;  // a whole number (or one with a decimal comma), empty for no bound
  TSizeUnit sizeMinUnit = TSizeUnit::KB;
  QString sizeMax;
  TSizeUnit sizeMaxUnit = TSizeUnit::KB;
  QDate after;  // null for no bound; both days count
  QDate before;
  TDateKind dateKind = TDateKind::Modified;
  QString excludedFolders;  // folder names (or path tails), ";"-separated
  QString excludedFiles;    // name masks, ";"-separated
  bool withHidden = true;

  bool operator==(const TCriteriaFields&) const = default;
};

// The longest texts the fields take, in characters: the phrase, and each
// list of folders or files to leave out (the window's mask field takes as
// much). A longer text is refused as a whole, never cut.
inline constexpr int kMaxPhraseLength = 1000;
inline constexpr int kMaxListLength = 100000;

// The days a date bound may name: those a file system can hold a time of
// (ext4 keeps the seconds from 13 December 1901 to 10 May 2446).
QDate FirstFileDate();
QDate LastFileDate();

// The names the messages give the fields, as the dialog labels them.
inline constexpr const char* kExcludedFoldersField = "Nicht durchsuchen: Ordner";
inline constexpr const char* kExcludedFilesField = "Nicht listen: Dateien";

// What is wrong with the fields, as the dialog tells it; nothing when they
// can be searched with.
std::optional<QString> CriteriaError(const TCriteriaFields& f);

// The bytes of a size field with its unit (1 KB = 1024 bytes); nothing when
// the text is empty. The number is written the German way: "." between
// groups of three digits ("1.000" is one thousand), "," before the
// fraction ("1,5"); the fraction's bytes are cut off. Throws nothing; a
// text that is no such number, an ambiguous one ("1,000": a "," before
// exactly three digits might mean thousands) or a too large one gives
// nothing as well (CriteriaError tells them apart).
std::optional<int64_t> SizeInBytes(const QString& text, TSizeUnit unit);

// What is wrong with a date text typed into a field of the given order and
// separators (as the dialog's date fields show them): not a date, or one
// outside FirstFileDate to LastFileDate; nothing when it is a date in that
// range. which names the field ("nach", "vor").
std::optional<QString> DateTextError(const QString& text, const QString& which);

// The entries of an exclusion field as the finder takes them: name masks
// as typed (trimmed, repeats left out); folders as path tails "/name/".
std::vector<std::string> ExcludedEntries(const TCriteriaFields& f);

// Sets every criterion of the finder that the dialog governs (attributes,
// time stamps, size, content, exclusions) from the fields; the folders and
// names to search are left alone. Fields with an error raise an
// EConvertError with CriteriaError's text, and the criteria stay unchanged.
void ApplyCriteria(const TCriteriaFields& f, TSearchCriteria& c);

// How many criteria are set: the phrase, each size bound, each date bound,
// each exclusion field, and leaving out hidden entries count one each.
int CriteriaCount(const TCriteriaFields& f);

// The caption of the window's button: "&Kriterien…" or "&Kriterien (n)…".
QString CriteriaButtonCaption(const TCriteriaFields& f);

// The button's tooltip: one line per criterion set, or what the dialog is
// for when none is.
QString CriteriaToolTip(const TCriteriaFields& f);

// The fields as kept in the settings store, in the group "Kriterien".
// Each value is read on its own: one that cannot be read, or cannot be
// searched with, is dropped (its field keeps its default) and named with
// its key and why; the others are kept. Two values that cannot stand
// together (a minimum above the maximum, "vor" before "nach") are both
// dropped; a phrase option without a phrase is dropped. A list or text the
// program wrote stands in quotation marks and reads back whole; one written
// by hand without them, with ";" or "," in it (which the settings format
// would end or split there), is taken from the file's line as it stands:
// file is the store file's bytes for that. Writing with every field at its
// default removes the group.
struct TSettingProblem {
  std::string key;
  std::string reason;
};
inline constexpr const char* kCriteriaGroup = "Kriterien";
std::vector<TSettingProblem> ReadCriteriaSettings(QSettings& s, const QByteArray& file,
                                                  TCriteriaFields& f);
void WriteCriteriaSettings(QSettings& s, const TCriteriaFields& f);

}  // namespace trawlix
