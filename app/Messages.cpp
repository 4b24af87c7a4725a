/*
 * Turns counts, paths, error codes and outcome enums into the German texts shown in status lines,
 * tooltips and message boxes. Numbers pass through FormatGrouped, and many error texts go through
 * GeneralErrorText so that they end with a period. The keep-first and cleanup summaries walk a
 * result's outcome list, name at most kFilesNamedInSummary files that were not handled, and count
 * the rest. They take optional callbacks that turn a row into a shown path and stored bytes into
 * shown text. Removal refusals, cleanup outcomes and restore outcomes are mapped to reasons by
 * switches over their enums.
 */
#include "app/Messages.h"

#include <algorithm>
#include <cerrno>

#include "app/Formatting.h"
#include "platform/Errors.h"
#include "results/OpenFile.h"

namespace trawlix {

// --- Searching ---

std::string FileCountLabelText(int32_t fileCount, int64_t totalBytes) {
  // Only a count of exactly one takes the singular, so 0 reads as "  0 Dateien mit 0 Bytes in".
  if (fileCount == 1) return "  1 Datei mit " + FormatGrouped(totalBytes) + " Bytes in";
  return "  " + FormatGrouped(fileCount) + " Dateien mit " + FormatGrouped(totalBytes) +
         " Bytes in";
}

std::string ContentProgressLabelText(uint32_t filesRead, int32_t found) {
  // Every uint32_t fits into FormatGrouped's int64_t parameter, so filesRead is printed without
  // loss.
  return "  " + FormatGrouped(filesRead) + (filesRead == 1 ? " Datei" : " Dateien") + " gelesen, " +
         FormatGrouped(found) + " gefunden in";
}

std::string DirCountLabelText(int32_t folderCount) {
  if (folderCount == 1) return "  1 Unterverzeichnis.";
  return "  " + FormatGrouped(folderCount) + " Unterverzeichnissen.";
}

std::string UnreadableNoteText(int64_t folders) {
  if (folders == 1) return "  1 Ordner konnte nicht gelesen werden.";
  return "  " + FormatGrouped(folders) + " Ordner konnten nicht gelesen werden.";
}

std::string UnreadFoldersTipText(const std::vector<std::pair<std::string, int>>& listed,
                                 uint64_t folders) {
  std::string tip = "Nicht gelesen:";
  // Each listed pair becomes its own line: the folder followed by the text for its error code.
  for (const auto& [folder, code] : listed)
    tip += "\n" + folder + " (" + InOutErrorText(code) + ")";
  // The surplus is summarised only when folders exceeds the listed count, so the unsigned
  // subtraction cannot wrap. For example, 25 folders with 10 listed adds "… und 15 weitere".
  if (folders > listed.size())
    tip +=
        "\n\u2026 und " + FormatGrouped(static_cast<int64_t>(folders - listed.size())) + " weitere";
  return tip;
}

std::string NothingFoundText() { return "Keine passenden Dateien gefunden!"; }

std::string SearchStoppedText(int64_t files) {
  return "Stop nach " + FormatGrouped(files) + " Dateien.";
}

// --- Sorting and the duplicate scan ---

std::string NothingToSortText() { return "Es gibt nichts zum Sortieren."; }

std::string NothingToFilterText() { return "Es gibt nichts zum Filtern."; }

std::string ScanProgressText(int64_t row, int64_t total) {
  return "  prüfe Datei " + FormatGrouped(row) + " von " + FormatGrouped(total) + " in";
}

std::string DuplicateCountLabelText(int64_t lines, int64_t passedOver, bool stopped) {
  // A passedOver of 0 adds nothing, 1 adds the singular note, and any other value adds the grouped
  // count.
  const std::string passed = passedOver == 0 ? std::string()
                             : passedOver == 1
                                 ? " (1 Datei übergangen)"
                                 : " (" + FormatGrouped(passedOver) + " Dateien übergangen)";
  // The stop wording needs both a stop and at least one duplicate. A stop with zero duplicates
  // falls back to the plain count form.
  if (stopped && lines > 0)
    return "Stop nach " + FormatGrouped(lines) + " Duplikaten" + passed + " in";
  return "  " + FormatGrouped(lines) + " Duplikate" + passed + " in";
}

std::string NoDuplicatesFoundText() { return "Keine doppelten Dateien > 1K gefunden!"; }

// --- Opening files ---

std::string PathTooLongText(std::string_view name, std::string_view lengthText) {
  // The length arrives already as text, so it is inserted exactly as the caller formatted it.
  std::string text = "Die Datei \"";
  text.append(name);
  text += "\" kann nicht mit einer Anwendung geöffnet werden: ihr Pfad ist ";
  text.append(lengthText);
  text += " Bytes lang, länger als das System einer Anwendung übergeben kann.";
  return text;
}

std::string ProgramNotFoundText(std::string_view path) {
  std::string text = "Programm \"";
  text.append(path);
  text += "\" nicht gefunden.";
  return text;
}

std::string OpenErrorText(int code, std::string_view path, std::string_view folder) {
  // Joins a fixed prefix, a path or folder, and a fixed suffix into one string.
  auto around = [](const char* before, std::string_view value, const char* after) {
    std::string text = before;
    text.append(value);
    text += after;
    return text;
  };
  // Each handled code maps to its own text; only some of those texts include the path or the
  // folder.
  switch (code) {
    case 0:
      return "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig";
    case kOpenFileNotFound:
      return around("Die Datei \"", path, "\" wurde nicht gefunden.");
    case 3:
      return around("Das Verzeichnis \"", folder, "\" wurde nicht gefunden.");
    case 5:
      return "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf "
             "eine "
             "gesperrte Datei im Netz.";
    case 6:
      return "Bibliothek forderte separate Datensegmente für jede Task an.";
    case 8:
      return around("Zuwenig Speicher, um die Anwendung \"", path, "\" zu starten.");
    case 10:
      return "Falsche Windows-Version.";
    case 11:
      return around("Ungültige ausführbare Datei \"", path,
                    "\". Entweder keine Windows-Anwendung oder Fehler in der EXE-Datei.");
    case 12:
      return "Anwendung für ein anderes Betriebssystem.";
    case 13:
      return "Anwendung für MS-DOS 4.0.";
    case 14:
      return around("Typ der ausführbaren Datei \"", path, "\" unbekannt.");
    case 15:
      return "Versuch, eine Real-Mode-Anwendung (für eine frühere Windows-Version) zu laden.";
    case 16:
      return "Versuch, eine zweite Instanz einer ausführbaren Datei mit mehreren Datensegmenten, "
             "die nicht "
             "als nur lesbar gekennzeichnet waren, zu laden.";
    case 19:
      return "Versuch, eine komprimierte ausführbare Datei zu laden. Die Datei muß dekomprimiert "
             "werden, "
             "bevor sie geladen werden kann.";
    case 20:
      return "Ungültige dynamische Linkbibliothek (DLL). Eine der DLLs, die benötigt wurde, um die "
             "Anwendung auszuführen, war beschädigt.";
    case 21:
      return around("Die Anwendung \"", path, "\" benötigt Windows-32-Bit-Erweiterungen.");
    case kOpenNoApplication:
      return around("Die Datei \"", path, "\" ist nicht mit einer Anwendung verknüpft.");
    default:
      break;
  }
  // Codes outside 0 to 32 give an empty string. Any unlisted code inside that range gives the
  // generic text with its number, so 7 yields "Nicht näher spezifizierter Fehler 7" while 33
  // yields "".
  if (code < 0 || code > 32) return {};
  return "Nicht näher spezifizierter Fehler " + std::to_string(code);
}

// --- Removing files ---

namespace {

// Trash yields the trash phrase, and any other TRemoval value yields "gelöscht".
const char* RemovalVerb(TRemoval how) {
  return how == TRemoval::Trash ? "in den Papierkorb verschoben" : "gelöscht";
}

std::string CountOfFiles(uint64_t n) {
  return n == 1 ? "1 Datei" : FormatGrouped(static_cast<int64_t>(n)) + " Dateien";
}
std::string CountOfBytes(uint64_t n) {
  // The byte count is clamped to INT64_MAX before the signed cast, so a very large unsigned value
  // cannot print as a negative number.
  return FormatGrouped(static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX))) + " Bytes";
}

}  // namespace

std::string FileChangedSinceSearchText(std::string_view path, TRemoval how) {
  return "Die Datei \"" + std::string(path) +
         "\" wurde nach der Suche geändert oder ersetzt und wird nicht " + RemovalVerb(how) + ".";
}

std::string ChangedLeftAsideText(std::string_view path, std::string_view where) {
  return "Die Datei \"" + std::string(path) +
         "\" wurde nach der Suche ersetzt. Die Datei, die stattdessen unter diesem Namen lag, "
         "konnte nicht zurück, weil der Name inzwischen wieder belegt ist; sie liegt jetzt unter "
         "\"" +
         std::string(where) + "\".";
}

std::string LastCopyText(std::string_view path, TRemoval how) {
  return "Die Datei \"" + std::string(path) + "\" wird nicht " + RemovalVerb(how) +
         ": Es gibt keine andere unveränderte Kopie mit demselben Inhalt mehr.";
}

std::string TrashFailedText(std::string_view path, std::string_view reason) {
  // A reason that names the file itself (the trash's own texts may) is not
  // preceded by the name a second time.
  const bool named = !path.empty() && reason.find(path) != std::string_view::npos;
  std::string text = named ? std::string("Eine Datei") : "Die Datei \"" + std::string(path) + "\"";
  text += " konnte nicht in den Papierkorb verschoben werden";
  if (!reason.empty()) text += ": " + std::string(reason);
  // The assembled text ends with the reason or the fixed phrase, and GeneralErrorText adds a
  // closing period when one is needed.
  return GeneralErrorText(text);
}

std::string RemovedRowText(bool trashed) {
  return trashed ? "(in den Papierkorb verschoben)" : "(gelöscht)";
}

std::string FolderReplacedText(std::string_view path, TRemoval how) {
  return "Die Datei \"" + std::string(path) + "\" wird nicht " + RemovalVerb(how) +
         ": Ein Ordner ihres Pfades wurde nach der Suche durch eine Verknüpfung oder eine Datei "
         "ersetzt.";
}

std::string RemovalRefusedText(TDeleteOutcome outcome, std::string_view path, TRemoval how,
                               std::string_view reason) {
  // For ChangedLeftAside the reason parameter carries the path where the replaced file now lies.
  // Deleted and Refused produce an empty string.
  switch (outcome) {
    case TDeleteOutcome::Changed:
      return FileChangedSinceSearchText(path, how);
    case TDeleteOutcome::LastCopy:
      return LastCopyText(path, how);
    case TDeleteOutcome::TrashFailed:
      return TrashFailedText(path, reason);
    case TDeleteOutcome::ChangedLeftAside:
      return ChangedLeftAsideText(path, reason);
    case TDeleteOutcome::FolderReplaced:
      return FolderReplacedText(path, how);
    case TDeleteOutcome::Deleted:
    case TDeleteOutcome::Refused:
      break;
  }
  return {};
}

std::string KeepFirstQuestionText(uint64_t files, uint64_t bytes) {
  // The verb agrees with the count: 1 gives "1 Datei … wird", and any other count gives "werden".
  return CountOfFiles(files) + " mit zusammen " + CountOfBytes(bytes) +
         (files == 1 ? " wird" : " werden") +
         " in den Papierkorb verschoben; von jeder Gruppe bleibt die erste Datei. Fortfahren?";
}

std::string NoCopiesToMoveText() { return "Es gibt keine Kopien zum Verschieben."; }

std::string NothingMarkedText() {
  return "Es sind keine Dateien markiert. Die Leertaste markiert die hervorgehobene Zeile.";
}

std::string KeepFirstSummaryText(
    const TKeepFirstResult& done, const std::function<std::string(int row)>& shownPath,
    const std::function<std::string(std::string_view bytes)>& shownBytes) {
  // The moved line always appears. The Changed, LastCopy and Failed lines are added only when
  // their counts are nonzero, and the per-file lines follow them.
  std::string text = CountOfFiles(done.Moved) + " mit " + CountOfBytes(done.MovedBytes) +
                     " in den Papierkorb verschoben.";
  if (done.Changed)
    text += "\n" + CountOfFiles(done.Changed) +
            " nach der Suche geändert oder ersetzt: nicht verschoben.";
  if (done.LastCopy)
    text += "\n" + CountOfFiles(done.LastCopy) + " als letzte unveränderte Kopie behalten.";
  if (done.Failed)
    text += "\n" + CountOfFiles(done.Failed) +
            " nicht verschoben (fehlt, schreibgeschützt oder kein Zugriff).";
  // Every file that could not be moved, by name and reason, as far as a
  // message box can hold them.
  size_t named = 0, unnamed = 0;
  for (const TKeepFirstOutcome& o : done.Outcomes) {
    std::string line;
    // Without a shownPath callback the path is empty, and the lines are built with an empty name.
    const std::string path = shownPath ? shownPath(o.Row) : std::string();
    switch (o.Outcome) {
      case TDeleteOutcome::TrashFailed:
        line = TrashFailedText(path, o.Reason);
        break;
      case TDeleteOutcome::FolderReplaced:
        line = FolderReplacedText(path, TRemoval::Trash);
        break;
      case TDeleteOutcome::ChangedLeftAside:
        // Here Reason holds the stored bytes of the place where the replaced file now lies.
        // shownBytes converts it for display when given; otherwise it is used as is.
        line = ChangedLeftAsideText(path, shownBytes ? shownBytes(o.Reason) : o.Reason);
        break;
      case TDeleteOutcome::Refused:
        line = "Die Datei \"" + path + "\" wurde nicht verschoben.";
        break;
      default:
        // Every other outcome is skipped and counts toward neither named nor unnamed.
        continue;
    }
    // Once kFilesNamedInSummary lines are named, further lines are still built but only counted.
    // With a limit of 10 and 13 listable outcomes, 10 lines appear, followed by "… und 3 Dateien
    // mehr."
    if (named == kFilesNamedInSummary) {
      ++unnamed;
      continue;
    }
    ++named;
    text += "\n" + line;
  }
  if (unnamed) text += "\n… und " + CountOfFiles(unnamed) + " mehr.";
  // NotTried counts the files left unchecked after the run was cancelled; the line appears only
  // when it is nonzero.
  if (done.NotTried)
    text += "\nAbgebrochen: " + CountOfFiles(done.NotTried) + " nicht mehr geprüft.";
  return text;
}

// --- Cleaning up the duplicate view ---

std::string KeepRuleText(TKeepRule rule) {
  // ErsteZeile, and any value outside the listed enumerators, falls through to the first-row text.
  switch (rule) {
    case TKeepRule::Referenzordner:
      return "liegt in einem Referenzordner";
    case TKeepRule::Aelteste:
      return "älteste Änderung";
    case TKeepRule::Neueste:
      return "neueste Änderung";
    case TKeepRule::KuerzesterPfad:
      return "kürzester Pfad";
    case TKeepRule::LaengsterPfad:
      return "längster Pfad";
    case TKeepRule::GeringsteTiefe:
      return "geringste Ordnertiefe";
    case TKeepRule::OhneKopieZusatz:
      return "Name ohne Kopie-Zusatz";
    case TKeepRule::ErsteZeile:
      break;
  }
  return "erste Zeile der Tabelle";
}

std::string CleanupActionText(TCleanupAction action) {
  // Reflink, and any unlisted value, falls through to the reflink text.
  switch (action) {
    case TCleanupAction::Papierkorb:
      return "In den Papierkorb verschieben";
    case TCleanupAction::Loeschen:
      return "Endgültig löschen";
    case TCleanupAction::HarteVerknuepfung:
      return "Durch harte Verknüpfung ersetzen";
    case TCleanupAction::Reflink:
      break;
  }
  return "Speicherplatz teilen (Reflink)";
}

std::string CleanupFateText(TCleanupFate fate, TCleanupAction action) {
  // Only Act consults the action. Every other fate reads as kept, whatever the action.
  switch (fate) {
    case TCleanupFate::Kept:
      return "bleibt";
    case TCleanupFate::Reference:
      return "bleibt (Referenzordner)";
    case TCleanupFate::InTrash:
      return "bleibt (liegt im Papierkorb)";
    case TCleanupFate::Unmarked:
      return "bleibt (nicht markiert)";
    case TCleanupFate::AllMarked:
      return "bleibt (alle Kopien der Gruppe sind markiert)";
    case TCleanupFate::Act:
      break;
  }
  switch (action) {
    case TCleanupAction::Papierkorb:
      return "wird in den Papierkorb verschoben";
    case TCleanupAction::Loeschen:
      return "wird gelöscht";
    case TCleanupAction::HarteVerknuepfung:
      return "wird durch eine harte Verknüpfung ersetzt";
    case TCleanupAction::Reflink:
      break;
  }
  return "teilt den Speicherplatz";
}

std::string CleanupTotalText(uint64_t files, uint64_t bytes) {
  // Both values are clamped to INT64_MAX before formatting. The wording is plural even for a
  // single file.
  return FormatGrouped(static_cast<int64_t>(std::min<uint64_t>(files, INT64_MAX))) + " Dateien, " +
         FormatGrouped(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX))) +
         " Bytes werden frei";
}

namespace {

std::string CleanupErrnoReason(int err) {
  // A few errno values get tailored texts, and EPERM and EACCES share one. Anything else uses
  // ErrnoText.
  switch (err) {
    case EROFS:
      return "Das Dateisystem ist schreibgeschützt eingehängt";
    case ENOSPC:
      return "Das Dateisystem ist voll";
    case EDQUOT:
      return "Das Speicherkontingent ist erschöpft";
    case EMLINK:
      return "Die Datei hat schon so viele Namen, wie das Dateisystem erlaubt";
    case EPERM:
    case EACCES:
      return "Zugriff verweigert";
    default:
      return ErrnoText(err);
  }
}

const char* CleanupDoneText(TCleanupAction action) {
  // Each text starts with a space so that it follows the file count directly.
  switch (action) {
    case TCleanupAction::Papierkorb:
      return " in den Papierkorb verschoben.";
    case TCleanupAction::Loeschen:
      return " gelöscht.";
    case TCleanupAction::HarteVerknuepfung:
      return " durch harte Verknüpfungen ersetzt.";
    case TCleanupAction::Reflink:
      break;
  }
  return " teilen jetzt ihren Speicherplatz.";
}

}  // namespace

std::string CleanupOutcomeReason(TCleanupOutcome outcome, int error, std::string_view reason) {
  // Done gives an empty string. ChangedLeftAside embeds reason as the place where the replaced
  // file lies, and TrashFailed appends reason only when it is nonempty. Failed, and any unlisted
  // value, falls back to the errno text, so error is read only in that case.
  switch (outcome) {
    case TCleanupOutcome::Done:
      return {};
    case TCleanupOutcome::Missing:
      return "Die Datei ist nicht mehr vorhanden";
    case TCleanupOutcome::ReadOnly:
      return "Die Datei ist schreibgeschützt";
    case TCleanupOutcome::Immutable:
      return "Die Datei ist als unveränderlich markiert (chattr +i)";
    case TCleanupOutcome::Refused:
      return "Das System verweigert den Zugriff";
    case TCleanupOutcome::Changed:
      return "Die Datei wurde nach der Suche geändert oder ersetzt";
    case TCleanupOutcome::ChangedLeftAside:
      return "Die Datei wurde nach der Suche ersetzt; die Datei, die stattdessen unter ihrem Namen "
             "lag, liegt jetzt unter \"" +
             std::string(reason) + "\"";
    case TCleanupOutcome::KeptChanged:
      return "Die Datei, die bleiben sollte, wurde nach der Suche geändert, ersetzt oder entfernt";
    case TCleanupOutcome::LastCopy:
      return "Es gibt keine andere unveränderte Kopie mit demselben Inhalt mehr";
    case TCleanupOutcome::TrashFailed:
      return "Der Papierkorb nimmt sie nicht auf" +
             (reason.empty() ? std::string() : ": " + std::string(reason));
    case TCleanupOutcome::FolderReplaced:
      return "Ein Ordner ihres Pfades wurde nach der Suche durch eine Verknüpfung oder eine Datei "
             "ersetzt";
    case TCleanupOutcome::OtherFileSystem:
      return "Sie liegt auf einem anderen Dateisystem als die Datei, die bleibt";
    case TCleanupOutcome::CannotShare:
      return "Das Dateisystem kann keinen Speicherplatz zwischen Dateien teilen";
    case TCleanupOutcome::Failed:
      break;
  }
  return CleanupErrnoReason(error);
}

std::string UndoSummaryText(uint64_t restored,
                            const std::vector<std::pair<std::string, TRestoreOutcome>>& refused) {
  std::string text = CountOfFiles(restored) + " aus dem Papierkorb zurückgeholt.";
  size_t named = 0;
  for (const auto& [path, outcome] : refused) {
    // The comparison uses the count before the increment, so the entry at index
    // kFilesNamedInSummary triggers the remainder line and ends the loop. With a limit of 10 and
    // 12 refusals, 10 are named and "… und 2 Dateien mehr." follows.
    if (named++ == kFilesNamedInSummary) {
      text += "\n… und " + CountOfFiles(refused.size() - kFilesNamedInSummary) + " mehr.";
      break;
    }
    std::string reason;
    switch (outcome) {
      case TRestoreOutcome::NameTaken:
        reason = "Der Name ist inzwischen wieder belegt; die Datei bleibt im Papierkorb.";
        break;
      case TRestoreOutcome::NotInTrash:
        reason = "Der Papierkorb enthält die Datei nicht mehr.";
        break;
      case TRestoreOutcome::FolderGone:
        reason =
            "Ihr Ordner fehlt oder ist jetzt eine Verknüpfung; die Datei bleibt im Papierkorb.";
        break;
      // A Restored entry in the refused list gets the same generic text as Failed.
      case TRestoreOutcome::Failed:
      case TRestoreOutcome::Restored:
        reason = "Sie konnte nicht zurückgeholt werden; sie bleibt im Papierkorb.";
        break;
    }
    text += "\n\"" + path + "\": " + reason;
  }
  return text;
}

std::string MissingReferenceFolderText(std::string_view folder) {
  return "Den Referenzordner \"" + std::string(folder) + "\" gibt es nicht; er schützt nichts.";
}

std::string CleanupSummaryText(
    const TCleanupResult& done, const TCleanupPlan& plan,
    const std::function<std::string(int row)>& shownPath,
    const std::function<std::string(std::string_view bytes)>& shownBytes) {
  std::string text = CountOfFiles(done.Done) + " mit " + CountOfBytes(done.DoneBytes) +
                     CleanupDoneText(plan.Choices.Action);
  // The number that stayed is the outcome count minus done.Done, and its header line appears only
  // when that number is nonzero.
  const uint64_t stayed = done.Outcomes.size() - done.Done;
  if (stayed) text += "\n" + CountOfFiles(stayed) + " unverändert geblieben:";
  size_t named = 0, unnamed = 0;
  for (const TCleanupDone& o : done.Outcomes) {
    // Successful entries are never listed; the others are named up to the limit and then only
    // counted.
    if (o.Outcome == TCleanupOutcome::Done) continue;
    if (named == kFilesNamedInSummary) {
      ++unnamed;
      continue;
    }
    ++named;
    // Only a ChangedLeftAside reason holds stored path bytes that need shownBytes; other reasons
    // are used as given.
    const std::string reason = o.Outcome == TCleanupOutcome::ChangedLeftAside && shownBytes
                                   ? shownBytes(o.Reason)
                                   : o.Reason;
    text += "\n\"" + (shownPath ? shownPath(o.Row) : std::string()) +
            "\": " + GeneralErrorText(CleanupOutcomeReason(o.Outcome, o.Error, reason));
  }
  if (unnamed) text += "\n… und " + CountOfFiles(unnamed) + " mehr.";
  // Each missing reference folder gets its own line after the named files, with no limit on their
  // number.
  for (const std::string& folder : plan.MissingReferenceFolders)
    text += "\n" + MissingReferenceFolderText(shownBytes ? shownBytes(folder) : folder);
  if (done.NotTried)
    text += "\nAbgebrochen: " + CountOfFiles(done.NotTried) + " nicht mehr geprüft.";
  return text;
}

// --- Saving and errors ---

std::string SaveFailedText(std::string_view path, int err) {
  std::string reason;
  // ENXIO and EPIPE get pipe-specific texts, as do a few other errno values. Any other code goes
  // to ErrnoText.
  switch (err) {
    case EROFS:
      reason = "Das Dateisystem ist schreibgeschützt eingehängt";
      break;
    case EDQUOT:
      reason = "Das Speicherkontingent ist erschöpft";
      break;
    case EFBIG:
      reason = "Die Datei wäre zu groß für das Dateisystem";
      break;
    case ENXIO:
      reason = "Niemand liest aus der Pipe";
      break;
    case EPIPE:
      reason = "Der Leser hat die Pipe geschlossen";
      break;
    case ETIMEDOUT:
      reason = "Der Empfänger hat 10 Sekunden lang nichts angenommen";
      break;
    default:
      reason = ErrnoText(err);  // a full disk: "Zu wenig Speicherplatz"
      break;
  }
  return GeneralErrorText("Die Datei \"" + std::string(path) +
                          "\" kann nicht gespeichert werden: " + reason);
}

std::string NothingToSaveText() { return "Es gibt nichts zum Speichern."; }

std::string RowStoreLimitText(TRowStoreLimit limit) {
  // TableFull, and any unlisted value, falls through to the full-table text.
  switch (limit) {
    case TRowStoreLimit::NameTooLong:
      return "Der Dateiname ist zu lang für die Ergebnistabelle.";
    case TRowStoreLimit::TooManyFolders:
      return "Die Ergebnistabelle kann keine weiteren Verzeichnisse aufnehmen.";
    case TRowStoreLimit::TableFull:
      break;
  }
  return "Die Ergebnistabelle ist voll.";
}

std::string GeneralErrorText(std::string_view message) {
  std::string text(message);
  // A period is added when the last byte is above '.' as an unsigned value. "Zugriff verweigert"
  // gains one, and so does text ending in "?" or a multibyte character, since bytes of 0x80 and up
  // qualify. Text ending in ")" or "!" stays unchanged, and an empty string stays empty.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text.push_back('.');
  return text;
}

// --- The further search criteria ---

namespace {

// Wraps the text in German low and high quotation marks.
std::string Quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

}  // namespace

std::string PhraseTooLongText(int limit) {
  return "Der gesuchte Text ist zu lang (höchstens " + FormatGrouped(limit) + " Zeichen).";
}

std::string ListTooLongText(std::string_view field, int limit) {
  return "Die Liste " + Quoted(field) + " ist zu lang (höchstens " + FormatGrouped(limit) +
         " Zeichen).";
}

std::string MaskTooLongText(int limit) {
  return "Die Maske im Feld „Filter“ ist zu lang (höchstens " + FormatGrouped(limit) + " Zeichen).";
}

std::string SizeNotANumberText(std::string_view which) {
  return "Die Größe " + Quoted(which) + " ist keine Zahl.";
}

std::string SizeTooLargeText(std::string_view which) {
  return "Die Größe " + Quoted(which) + " ist zu groß.";
}

std::string SizeNotGermanText(std::string_view which, std::string_view text) {
  return "Die Größe " + Quoted(which) + " (" + Quoted(text) +
         ") ist keine Zahl in deutscher Schreibweise: Der Punkt trennt Tausender (1.000), das "
         "Komma die Nachkommastellen (1,5).";
}

std::string SizeAmbiguousText(std::string_view which, std::string_view text,
                              std::string_view asThousands, std::string_view asDecimal) {
  // Both suggested spellings arrive preformatted from the caller and are only quoted here.
  return "Die Größe " + Quoted(which) + " (" + Quoted(text) + ") ist mehrdeutig: als Tausender " +
         Quoted(asThousands) + " schreiben, als Dezimalzahl " + Quoted(asDecimal) + ".";
}

std::string DateNotValidText(std::string_view which, std::string_view text) {
  return "Das Datum " + Quoted(which) + " (" + Quoted(text) + ") ist kein gültiges Datum.";
}

std::string DateOutOfRangeText(std::string_view which, std::string_view text,
                               std::string_view first, std::string_view last) {
  return "Das Datum " + Quoted(which) + " (" + Quoted(text) +
         ") liegt außerhalb dessen, was ein Dateisystem speichern kann (" + std::string(first) +
         " bis " + std::string(last) + ").";
}

// --- Settings ---

namespace {

// A stored value as a message shows it: cut after a few dozen characters
// (whole UTF-8 sequences), so a value of any length leaves a readable box.
std::string ShownValue(std::string_view value) {
  constexpr size_t kShown = 40;
  // Values of up to 40 bytes are shown whole.
  if (value.size() <= kShown) return Quoted(value);
  size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return Quoted(std::string(value.substr(0, end)) + "…");
}

}  // namespace

std::string SettingsFileNotReadText(std::string_view path, std::string_view reason) {
  return GeneralErrorText("FEHLER:  Die Einstellungsdatei \"" + std::string(path) +
                          "\" wird nicht gelesen: " + std::string(reason));
}

std::string SettingsNotARegularFileReason(char kind) {
  // Only 'd', 'p' and 's' have their own wording; any other kind character reads as a device.
  const char* what = kind == 'd'   ? "ein Ordner"
                     : kind == 'p' ? "eine benannte Pipe"
                     : kind == 's' ? "ein Socket"
                                   : "ein Gerät";
  return std::string("Sie ist keine gewöhnliche Datei, sondern ") + what;
}

std::string SettingsFileTooLargeReason(uint64_t limit) {
  // The limit is cast to int64_t for FormatGrouped without clamping.
  return "Sie ist größer als " + FormatGrouped(static_cast<int64_t>(limit)) + " Bytes";
}

std::string SettingsValuesDroppedText(
    std::string_view path, std::string_view group,
    const std::vector<std::pair<std::string, std::string>>& dropped) {
  std::string text = "FEHLER:  In der Einstellungsdatei \"" + std::string(path) +
                     "\" können diese Werte der Gruppe [" + std::string(group) +
                     "] nicht gelesen werden; sie werden übergangen, die anderen gelten:";
  // Each dropped value becomes a line "key: reason", and GeneralErrorText adds the closing period.
  for (const auto& [key, reason] : dropped) text += "\n" + key + ": " + GeneralErrorText(reason);
  return text;
}

std::string SettingNotTextReason() { return "Der Wert ist kein Text."; }

std::string SettingNotOneOfReason(std::string_view value, const std::vector<std::string>& words) {
  std::string text = ShownValue(value) + " ist keiner der Werte";
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? " " : i + 1 == words.size() ? " und " : ", ") + Quoted(words[i]);
  return text + ".";
}

std::string SettingNotADateReason(std::string_view value) {
  return ShownValue(value) + " ist kein Datum der Form JJJJ-MM-TT.";
}

std::string SettingTreeWidthReason(std::string_view value, int least, int most) {
  // The lower bound is printed plainly with std::to_string, while the upper bound gets thousands
  // dots, so 1000 reads as 1.000.
  return ShownValue(value) + " ist keine ganze Zahl von " + std::to_string(least) + " bis " +
         FormatGrouped(most) + ".";
}

std::string SettingNotAbsoluteFolderReason(std::string_view value) {
  return ShownValue(value) + " ist kein vollständiger Ordnerpfad (der mit „/“ beginnt).";
}

std::string SettingOptionWithoutPhraseReason() {
  return "Die Einstellung gilt nur zusammen mit einem gesuchten Text (Text).";
}

}  // namespace trawlix
