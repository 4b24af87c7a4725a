/*
 * Builds German-style number text, with a dot between each group of three digits, and the
 * status-line labels for file counts, bytes, files read, subfolders and unreadable folders. Each
 * label picks singular wording only for a count of exactly one.
 */
#include "app/Formatting.h"

namespace trawlix {

std::string FormatGrouped(int64_t Value) {
  const bool negative = Value < 0;
  // Work on the magnitude as unsigned so that INT64_MIN does not overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A dot goes before each digit whose remaining digit count, n - i, is a multiple of three. For
    // 1234567, n is 7, so dots come before i = 1 and i = 4, giving 1.234.567.
    if (i > 0 && (n - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string FileCountLabelText(int32_t fileCount, int64_t totalBytes) {
  if (fileCount == 1) return "  1 Datei mit " + FormatGrouped(totalBytes) + " Bytes in";
  return "  " + FormatGrouped(fileCount) + " Dateien mit " + FormatGrouped(totalBytes) + " Bytes in";
}

std::string ContentProgressLabelText(uint32_t filesRead, int32_t found) {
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

}  // namespace trawlix
