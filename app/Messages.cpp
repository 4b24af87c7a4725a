#include "app/Messages.h"

#include <algorithm>

#include "app/Formatting.h"

namespace trawlix {

// --- Opening files ---

// --- Removing files ---

namespace {

const char* RemovalVerb(TRemoval how) {
  return how == TRemoval::Trash ? "in den Papierkorb verschoben" : "gelöscht";
}

std::string CountOfFiles(uint64_t n) {
  return n == 1 ? "1 Datei" : FormatGrouped(static_cast<int64_t>(n)) + " Dateien";
}
std::string CountOfBytes(uint64_t n) {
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
  std::string text =
      "Die Datei \"" + std::string(path) + "\" konnte nicht in den Papierkorb verschoben werden";
  if (!reason.empty()) text += ": " + std::string(reason);
  return GeneralErrorText(text);
}

std::string RemovalRefusedText(TDeleteOutcome outcome, std::string_view path, TRemoval how,
                               std::string_view reason) {
  switch (outcome) {
    case TDeleteOutcome::Changed:
      return FileChangedSinceSearchText(path, how);
    case TDeleteOutcome::LastCopy:
      return LastCopyText(path, how);
    case TDeleteOutcome::TrashFailed:
      return TrashFailedText(path, reason);
    case TDeleteOutcome::ChangedLeftAside:
      return ChangedLeftAsideText(path, reason);
    case TDeleteOutcome::Deleted:
    case TDeleteOutcome::Refused:
      break;
  }
  return {};
}

std::string KeepFirstQuestionText(uint64_t files, uint64_t bytes) {
  return CountOfFiles(files) + " mit zusammen " + CountOfBytes(bytes) +
         (files == 1 ? " wird" : " werden") +
         " in den Papierkorb verschoben; von jeder Gruppe bleibt die erste Datei. Fortfahren?";
}

std::string NoCopiesToMoveText() { return "Es gibt keine Kopien zum Verschieben."; }

std::string KeepFirstSummaryText(const TKeepFirstResult& done, std::string_view failedPath,
                                 std::string_view asidePath, std::string_view asideWhere) {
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
  if (done.FirstOf(TDeleteOutcome::ChangedLeftAside))
    text += "\n" + ChangedLeftAsideText(asidePath, asideWhere);
  if (const TKeepFirstOutcome* failure = done.FirstOf(TDeleteOutcome::TrashFailed))
    text += "\n" + TrashFailedText(failedPath, failure->Reason);
  if (done.NotTried)
    text += "\nAbgebrochen: " + CountOfFiles(done.NotTried) + " nicht mehr geprüft.";
  return text;
}

// --- Saving and errors ---

}  // namespace trawlix
