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

}  // namespace trawlix
