#include "app/Messages.h"

#include <algorithm>

#include "app/Formatting.h"
#include "results/OpenFile.h"

namespace trawlix {

// --- Opening files ---

std::string PathTooLongText(std::string_view name, std::string_view lengthText) {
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
  auto around = [](const char* before, std::string_view value, const char* after) {
    std::string text = before;
    text.append(value);
    text += after;
    return text;
  };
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
  if (code < 0 || code > 32) return {};
  return "Nicht näher spezifizierter Fehler " + std::to_string(code);
}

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

std::string KeepFirstSummaryText(const TKeepFirstResult& done, std::string_view failedPath) {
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
  if (const TKeepFirstOutcome* failure = done.FirstOf(TDeleteOutcome::TrashFailed))
    text += "\n" + TrashFailedText(failedPath, failure->Reason);
  if (done.NotTried)
    text += "\nAbgebrochen: " + CountOfFiles(done.NotTried) + " nicht mehr geprüft.";
  return text;
}

// --- Saving and errors ---

std::string GeneralErrorText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text.push_back('.');
  return text;
}

}  // namespace trawlix
