// Every sentence the window shows the user is made here: the counters and
// messages of a search and of the duplicate scan, and what it says about
// files it opens, removes or saves, from the outcomes and codes that
// results/ and engine/ report. German whatever the locale. Pure functions,
// callable without a window. (The captions of the controls stay with their
// creation, app/Tx_layout.cpp.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/RowStore.h"

namespace trawlix {

// --- Searching ---

// The two count labels below the result table. They read as one sentence:
// "  3 Dateien mit 12.345 Bytes in" "  2 Unterverzeichnissen."
std::string FileCountLabelText(int32_t fileCount, int64_t totalBytes);
std::string DirCountLabelText(int32_t folderCount);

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
// The message for a removal that left the file where it was; empty when it
// goes unsaid (Refused: silently, as the deletion it replaces; Deleted).
// reason as drawn: the trash's reason, or where an entry left aside lies.
std::string RemovalRefusedText(TDeleteOutcome outcome, std::string_view path, TRemoval how,
                               std::string_view reason);

// Keeping the first file of each group. The question before it, naming
// how many files go and their bytes; the note when there is nothing to
// move; the summary after it. failedPath is the drawn path of the first
// file the trash failed to take (done.FirstOf(TrashFailed)), if any;
// asidePath and asideWhere those of the first row whose entry was another
// file left in the trash (done.FirstOf(ChangedLeftAside)) and where it lies.
std::string KeepFirstQuestionText(uint64_t files, uint64_t bytes);
std::string NoCopiesToMoveText();
std::string KeepFirstSummaryText(const TKeepFirstResult& done, std::string_view failedPath,
                                 std::string_view asidePath = {}, std::string_view asideWhere = {});

// --- Saving and errors ---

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

}  // namespace trawlix
