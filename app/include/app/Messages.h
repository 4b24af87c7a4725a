// Every sentence the window shows the user about files it opens, removes or
// saves is made here, from the outcomes and codes that results/ and engine/
// report. German whatever the locale. Pure functions, callable without a
// window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "results/DeleteFile.h"
#include "results/DuplicateView.h"

namespace trawlix {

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
// reason as TrashRowFile gives it (may be empty); the sentence ends with
// the full stop rule of GeneralErrorText.
std::string TrashFailedText(std::string_view path, std::string_view reason);
// The message for a removal that left the file where it was; empty when it
// goes unsaid (Refused: silently, as the deletion it replaces; Deleted).
std::string RemovalRefusedText(TDeleteOutcome outcome, std::string_view path, TRemoval how,
                               std::string_view reason);

// Keeping the first file of each group. The question before it, naming
// how many files go and their bytes; the note when there is nothing to
// move; the summary after it. failedPath is the drawn path of the first
// file the trash failed to take (done.FirstOf(TrashFailed)), if any.
std::string KeepFirstQuestionText(uint64_t files, uint64_t bytes);
std::string NoCopiesToMoveText();
std::string KeepFirstSummaryText(const TKeepFirstResult& done, std::string_view failedPath);

// --- Saving and errors ---

// The full-stop rule of every error the window shows: the text followed by a
// full stop when its last byte has a higher code than "." (so texts ending
// in ".", "!" or ")" get none; an empty text stays empty). The general error
// display shows exactly this.
std::string GeneralErrorText(std::string_view message);

// The general error display's texts for a failure without a text of its own.
inline constexpr const char* kOutOfMemoryText = "Zu wenig Arbeitsspeicher";
inline constexpr const char* kUnknownErrorText = "Unbekannter Fehler";

}  // namespace trawlix
