// Every sentence the window shows the user is made here: the counters and
// messages of a search and of the duplicate scan, and what it says about
// files it opens, removes or saves, from the outcomes and codes that
// results/ and engine/ report. German whatever the locale. Pure functions,
// callable without a window. (The captions of the controls stay with their
// creation, app/Tx_layout.cpp.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/Cleanup.h"
#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/RowStore.h"

namespace trawlix {

// --- Searching ---

// The two count labels below the result table. They read as one sentence:
// "  3 Dateien mit 12.345 Bytes in" "  2 Unterverzeichnissen."
std::string FileCountLabelText(int32_t fileCount, int64_t totalBytes);
std::string DirCountLabelText(int32_t folderCount);
// lblFileCount while a content search runs: "  1.234 Dateien gelesen, 5
// gefunden in" (singular for one file read).
std::string ContentProgressLabelText(uint32_t filesRead, int32_t found);

// The note below the counters after a search that could not open or read
// every folder: "  3 Ordner konnten nicht gelesen werden." (singular for 1).
std::string UnreadableNoteText(int64_t folders);
// The note's tooltip: "Nicht gelesen:", then a line for each listed folder
// (its path as shown, then the text of its error code in parentheses), and
// "… und {n} weitere" for the folders beyond those listed.
std::string UnreadFoldersTipText(const std::vector<std::pair<std::string, int>>& listed,
                                 uint64_t folders);

// The messages after a search that listed no file, and after one the user
// stopped when files rows were listed.
std::string NothingFoundText();
std::string SearchStoppedText(int64_t files);

// --- Sorting and the duplicate scan ---

// The warnings when the table holds fewer than two rows.
std::string NothingToSortText();
std::string NothingToFilterText();

// The file counter while the scan reads: "  prüfe Datei {row} von {total} in".
std::string ScanProgressText(int64_t row, int64_t total);
// The file counter after the scan: how many rows the duplicate view holds,
// with the files passed over (gone, unreadable or changed) in parentheses
// when there were any; "Stop nach …" when the user stopped a scan that had
// found rows.
std::string DuplicateCountLabelText(int64_t lines, int64_t passedOver, bool stopped);
// The message after a scan that found no copies.
std::string NoDuplicatesFoundText();

// --- Opening files ---

// The text for an opening that failed with code 0 to 32 (the numbering of
// results/OpenFile.h): path is the full path as shown, folder the shown path
// up to and including its last "/". Empty for codes above 32, which are no
// failure.
std::string OpenErrorText(int code, std::string_view path, std::string_view folder);

// The text when a path is too long to hand to an application: name is the
// file's name as shown, lengthText the path's length in bytes as shown.
std::string PathTooLongText(std::string_view name, std::string_view lengthText);

// The text when no file exists at the shown path any more.
std::string ProgramNotFoundText(std::string_view path);

// --- Removing files ---

// Deleting or moving the selected row's file to the trash. path as drawn;
// the verb says what was refused: deleting, or moving to the trash.
std::string FileChangedSinceSearchText(std::string_view path, TRemoval how = TRemoval::Delete);
std::string LastCopyText(std::string_view path, TRemoval how = TRemoval::Delete);
// The entry under the name was another file, which could not go back under
// the name (taken again meanwhile) and lies at where now (as drawn).
std::string ChangedLeftAsideText(std::string_view path, std::string_view where);
// reason as TrashRowFile gives it (may be empty); the sentence ends with
// the full stop rule of GeneralErrorText.
std::string TrashFailedText(std::string_view path, std::string_view reason);
// The first cell of a row whose file the program deleted or moved to the
// trash.
std::string RemovedRowText(bool trashed);
// A folder of the path was replaced (by a link or a file) after the search.
std::string FolderReplacedText(std::string_view path, TRemoval how);
// The message for a removal that left the file where it was; empty when it
// goes unsaid (Refused: silently, as the deletion it replaces; Deleted).
// reason as drawn: the trash's reason, or where an entry left aside lies.
std::string RemovalRefusedText(TDeleteOutcome outcome, std::string_view path, TRemoval how,
                               std::string_view reason);

// Keeping the first file of each group. The question before it, naming
// how many files go and their bytes; the note when there is nothing to
// move; the summary after it, which names every file that could not be
// moved (refused, or the trash failed) with its reason, the first
// kFilesNamedInSummary of them and how many more. shownPath gives the drawn
// path of a row.
std::string KeepFirstQuestionText(uint64_t files, uint64_t bytes);
std::string NoCopiesToMoveText();
// "Markierte Dateien …" without a marked row.
std::string NothingMarkedText();
inline constexpr size_t kFilesNamedInSummary = 20;
// shownBytes draws other bytes (where an entry left aside lies); without
// it they are taken as they are.
std::string KeepFirstSummaryText(
    const TKeepFirstResult& done, const std::function<std::string(int row)>& shownPath,
    const std::function<std::string(std::string_view bytes)>& shownBytes = {});

// --- Cleaning up the duplicate view ---

// The dialog's texts: the rules, the actions, what the preview says of an
// entry, its total ("{n} Dateien, {bytes} Bytes werden frei").
std::string KeepRuleText(TKeepRule rule);
std::string CleanupActionText(TCleanupAction action);
std::string CleanupFateText(TCleanupFate fate, TCleanupAction action);
std::string CleanupTotalText(uint64_t files, uint64_t bytes);
// The reason an entry stayed, for the closing message; error as the
// outcome gives it, reason (drawn) for TrashFailed and ChangedLeftAside.
std::string CleanupOutcomeReason(TCleanupOutcome outcome, int error, std::string_view reason);
// A reference folder that names no folder (or no absolute one).
std::string MissingReferenceFolderText(std::string_view folder);
// The closing message: what was done, how many stayed for each reason,
// every file that stayed by name and reason (the first
// kFilesNamedInSummary), the reference folders that protect nothing, and
// what a stop left untried.
std::string CleanupSummaryText(
    const TCleanupResult& done, const TCleanupPlan& plan,
    const std::function<std::string(int row)>& shownPath,
    const std::function<std::string(std::string_view bytes)>& shownBytes = {});
// Undoing a batch moved to the trash: the buttons of the closing message,
// and what came back and what could not, by name and reason.
inline constexpr const char* kUndoButtonText = "Rückgängig";
std::string UndoSummaryText(uint64_t restored,
                            const std::vector<std::pair<std::string, TRestoreOutcome>>& refused);
// A stored value of the group [Aufraeumen] that is no rule, no action or no
// absolute folder.
std::string SettingNotAbsoluteFolderReason(std::string_view value);

// --- Saving and errors ---

// A save that failed with the errno value err: the file named, the reason
// told as the system gave it (a read-only file system, a full disk, a
// quota, a pipe without a reader ...). The full-stop rule applied.
std::string SaveFailedText(std::string_view path, int err);

// The warning when the table holds no row to save.
std::string NothingToSaveText();

// The sentence for a limit of the result table (the general error display
// shows it when a search lists more than the table can hold).
std::string RowStoreLimitText(TRowStoreLimit limit);

// The full-stop rule of every error the window shows: the text followed by a
// full stop when its last byte has a higher code than "." (so texts ending
// in ".", "!" or ")" get none; an empty text stays empty). The general error
// display shows exactly this.
std::string GeneralErrorText(std::string_view message);

// The general error display's texts for a failure without a text of its own.
inline constexpr const char* kOutOfMemoryText = "Zu wenig Arbeitsspeicher";
inline constexpr const char* kUnknownErrorText = "Unbekannter Fehler";

// --- The further search criteria ---
// The fields are named as the dialog labels them.

inline constexpr const char* kPhraseOptionsWithoutPhraseText =
    "Bitte den Text eingeben, den die Dateien enthalten sollen.";
inline constexpr const char* kPhraseBlankText = "Der gesuchte Text besteht nur aus Leerzeichen.";
inline constexpr const char* kPhraseCharsetText =
    "Der gesuchte Text enthält Zeichen, die der Zeichensatz des Systems nicht kennt.";
std::string PhraseTooLongText(int limit);
// A list field ("Nicht durchsuchen: Ordner", "Nicht listen: Dateien") or the
// mask field ("Filter") holding more than limit characters.
std::string ListTooLongText(std::string_view field, int limit);
std::string MaskTooLongText(int limit);
inline constexpr const char* kListOnlySeparatorsText =
    "Die Liste „Nicht durchsuchen / nicht listen“ enthält keinen Namen, nur „;“.";
inline constexpr const char* kListCharsetText =
    "Die Liste „Nicht durchsuchen / nicht listen“ enthält Zeichen, die der Zeichensatz des "
    "Systems nicht kennt.";
inline constexpr const char* kFolderWildcardText =
    "Ordner werden mit ihrem Namen angegeben, ohne „*“ und „?“.";

// Size fields; which is "mindestens" or "höchstens", text the field as typed.
std::string SizeNotANumberText(std::string_view which);
std::string SizeTooLargeText(std::string_view which);
// "." not between groups of three digits, or after the ",".
std::string SizeNotGermanText(std::string_view which, std::string_view text);
// "1,000": a "," before exactly three digits could be a thousands separator
// written the English way; asThousands and asDecimal are the two ways to
// write what was meant.
std::string SizeAmbiguousText(std::string_view which, std::string_view text,
                              std::string_view asThousands, std::string_view asDecimal);
inline constexpr const char* kSizeZeroText =
    "Eine Größe muss mindestens 1 Byte betragen; für keine Grenze das Feld leer lassen.";
inline constexpr const char* kSizeMinAboveMaxText =
    "Die Größe „mindestens“ liegt über der Größe „höchstens“.";

// Date fields; which is "nach" or "vor". first and last are the days a file
// system can hold, as date texts.
std::string DateNotValidText(std::string_view which, std::string_view text);
std::string DateOutOfRangeText(std::string_view which, std::string_view text,
                               std::string_view first, std::string_view last);
inline constexpr const char* kDateBeforeAheadOfAfterText =
    "Das Datum „vor“ liegt vor dem Datum „nach“.";

// --- Settings ---

// The settings file at path is not read at all: reason says why (not a
// regular file, too large, the system's error).
std::string SettingsFileNotReadText(std::string_view path, std::string_view reason);
// kind: 'd' a folder, 'p' a FIFO, 'c' or 'b' a device, 's' a socket.
std::string SettingsNotARegularFileReason(char kind);
std::string SettingsFileTooLargeReason(uint64_t limit);
// Values of the group [group] of the settings file at path that were
// dropped, each key with why; the others were read.
std::string SettingsValuesDroppedText(
    std::string_view path, std::string_view group,
    const std::vector<std::pair<std::string, std::string>>& dropped);
// Why a stored value could not be read: not a text; none of the words it
// may be; no date of the stored form. value is shown cut to a few dozen
// characters.
std::string SettingNotTextReason();
std::string SettingNotOneOfReason(std::string_view value, const std::vector<std::string>& words);
std::string SettingNotADateReason(std::string_view value);
// A stored width of the tree that is no whole number from least to most.
std::string SettingTreeWidthReason(std::string_view value, int least, int most);
// A phrase option stored without a phrase.
std::string SettingOptionWithoutPhraseReason();

}  // namespace trawlix
