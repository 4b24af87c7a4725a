#include "app/Messages.h"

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

// --- Saving and errors ---

std::string GeneralErrorText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text.push_back('.');
  return text;
}

}  // namespace trawlix
