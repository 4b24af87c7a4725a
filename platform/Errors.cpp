/*
 * Translates errno values into the program's error codes and those codes into messages. An errno
 * without a code of its own travels as kErrnoCodeBase plus the errno, and its text shows the bare
 * errno number. EInOutError carries the code, and RaiseErrno also attaches the original errno
 * before throwing.
 */
#include "platform/Errors.h"

#include <cerrno>

namespace trawlix {

EInOutError::EInOutError(int errorCode)
    : Exception(InOutErrorText(errorCode)), errorCode_(errorCode) {}

EInOutError::EInOutError(int errorCode, const std::string& message)
    : Exception(message), errorCode_(errorCode) {}

std::string InOutErrorText(int errorCode) {
  // E.g. EIO (5) arrives as kErrnoCodeBase+5 and reads "E/A-Fehler 5".
  if (errorCode >= kErrnoCodeBase)
    return "E/A-Fehler " + std::to_string(errorCode - kErrnoCodeBase);
  switch (errorCode) {
    case kErrFileNotFound:
      return "Datei nicht gefunden";
    case kErrPathNotFound:
      return "Ungültiger Dateiname";
    case kErrTooManyOpenFiles:
      return "Zu viele geöffnete Dateien";
    case kErrAccessDenied:
      return "Dateizugriff verweigert";
    case kErrReadBeyondEnd:
      return "Versuch hinter dem Dateiende zu lesen";
    case kErrDiskFull:
      return "Zu wenig Speicherplatz";
    case kErrInvalidNumeric:
      return "Ungültige numerische Eingabe";
    case kErrNoTrash:
      return "Auf diesem Dateisystem gibt es keinen Papierkorb";
    case kErrUnsafeTrash:
      return "Der Papierkorb dieses Dateisystems ist ein Link oder gehört einem anderen Benutzer";
    case kErrInTrash:
      return "Die Datei liegt bereits im Papierkorb";
    default:
      return "E/A-Fehler " + std::to_string(errorCode);
  }
}

int ErrnoToErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    default:
      break;
  }
  // An errno of no code of its own: its own number would be read as the
  // code of that number (EIO, 5, as access denied), so it travels marked.
  if (err < 0 || err >= kErrnoCodeBase) return kErrnoCodeBase;
  return kErrnoCodeBase + err;
}

std::string ErrnoText(int err) { return InOutErrorText(ErrnoToErrorCode(err)); }

void RaiseErrno(int err) {
  EInOutError error(ErrnoToErrorCode(err));
  // Keeps the raw errno beside the translated code, since several errno values share one code.
  error.SetSystemError(err);
  throw error;
}

}  // namespace trawlix
