// Exclusion lists (engine/ExclusionMask.h): a ";"-separated list cut into
// entries as the criteria cut it, then every entry matched against a folder
// and a file name, each answer held against a matcher written here from the
// rules of the header: the folder part (up to the entry's last "/") the
// tail of the folder, ASCII letters without regard to case; the name mask
// matched by base and extension taken separately, "?" at the end of a part
// also standing for nothing. The list answers, the plan's folder list
// answers and the entries' answers must agree.
//
// Input: one byte whose lowest bit picks the locale (0 C.UTF-8, 1
// de_DE.ISO-8859-1), then the list, a NUL byte, the folder (a "/" is added
// at its end when missing), a NUL byte and the file name.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReferenceGlob.h"
#include "engine/ExclusionMask.h"
#include "engine/TargetSearch.h"
#include "platform/CaseFold.h"
#include "platform/EntryList.h"

using namespace trawlix;

namespace {

bool AsciiTailMatches(std::string_view folder, std::string_view tail) {
  if (folder.size() < tail.size()) return false;
  folder.remove_prefix(folder.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(folder[i]) != lower(tail[i])) return false;
  }
  return true;
}

// Base and extension: the extension runs from the last "." on.
std::pair<std::string_view, std::string_view> Split(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool ReferenceNameMatch(std::string_view file, std::string_view mask, bool utf8) {
  auto [fileBase, fileExt] = Split(file);
  const auto [maskBase, maskExt] = Split(mask);
  if (maskExt.empty()) return fuzz::ReferenceGlob(maskBase, fileBase, utf8, true);
  if (fileExt.empty()) fileExt = ".";
  return fuzz::ReferenceGlob(maskExt, fileExt, utf8, true) &&
         fuzz::ReferenceGlob(maskBase, fileBase, utf8, true);
}

bool ReferenceExclusion(std::string_view folder, std::string_view file, std::string_view entry,
                        bool utf8) {
  const size_t slash = entry.rfind('/');
  if (slash != std::string_view::npos && !AsciiTailMatches(folder, entry.substr(0, slash + 1)))
    return false;
  const std::string_view mask = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  return mask.empty() || ReferenceNameMatch(file, mask, utf8);
}

bool Trimmed(std::string_view s) {
  return !s.empty() && static_cast<unsigned char>(s.front()) > 32 &&
         static_cast<unsigned char>(s.back()) > 32;
}

// What the cut into entries must give: trimmed, non-empty entries without
// ";", no two alike (by folded text when ignoring case), and every piece of
// the text among them.
void CheckSplit(std::string_view text, bool ignoreCase) {
  const std::vector<std::string> entries = SplitEntries(text, ignoreCase);
  auto key = [ignoreCase](std::string_view s) { return ignoreCase ? FoldUtf8(s) : std::string(s); };
  std::vector<std::string> keys;
  for (const std::string& e : entries) {
    FUZZ_CHECK(Trimmed(e) && e.find(';') == std::string::npos, e);
    for (const std::string& k : keys) FUZZ_CHECK(k != key(e), e);
    keys.push_back(key(e));
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 32)
      piece.remove_prefix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 32) piece.remove_suffix(1);
    if (piece.empty()) continue;
    bool found = false;
    for (const std::string& k : keys) found = found || k == key(piece);
    FUZZ_CHECK(found, std::string(piece));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1500) return 0;
  const bool utf8 = (data[0] & 1) == 0;
  switch (fuzz::UseLocale(utf8 ? "C.UTF-8" : "de_DE.ISO-8859-1")) {
    case fuzz::TLocaleSwitch::Missing:
      return 0;
    case fuzz::TLocaleSwitch::Changed:
      ReloadLocaleCase();
      break;
    case fuzz::TLocaleSwitch::Same:
      break;
  }
  const auto parts = fuzz::SplitInput(data + 1, size - 1, 3);
  const std::string_view text = parts[0];
  std::string folder(parts[1]);
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string file(parts[2]);

  CheckSplit(text, true);
  CheckSplit(text, false);

  const std::vector<std::string> entries = SplitEntries(text);
  bool anyFile = false, anyFolder = false;
  for (const std::string& entry : entries) {
    const bool real = ExclusionMatch(folder, file, entry);
    FUZZ_CHECK(real == ReferenceExclusion(folder, file, entry, utf8),
               entry + '|' + folder + '|' + file);
    anyFile = anyFile || real;
    if (entry.back() == '/') {
      // An entry naming a folder as a whole leaves out every file in it.
      const bool folderMatch = AsciiTailMatches(folder, entry);
      FUZZ_CHECK(ExclusionMatch(folder, std::string_view(), entry) == folderMatch,
                 entry + '|' + folder);
      anyFolder = anyFolder || folderMatch;
    }
  }
  FUZZ_CHECK(IsExcludedBy(entries, folder, file) == anyFile, std::string(text));

  TTargetFolderList plan;
  plan.ExcludedMasks() = entries;
  FUZZ_CHECK(plan.IsExcluded(folder, file) == anyFile, std::string(text));
  FUZZ_CHECK(plan.IsFolderExcluded(folder) == anyFolder, std::string(text) + '|' + folder);

  // The entries uncut: a list holding ";" in an entry is taken as it is.
  const std::vector<std::string> whole{std::string(text)};
  FUZZ_CHECK(IsExcludedBy(whole, folder, file) == ReferenceExclusion(folder, file, text, utf8),
             std::string(text));
  return 0;
}
