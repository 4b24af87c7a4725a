#include "engine/ExclusionMask.h"

#include <string>

#include "platform/CaseFold.h"
#include "platform/Mask.h"

namespace trawlix {

namespace {

// ASCII letters without regard to case, every other byte exactly.
bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Extension: from the last "." to the end; base: the rest.
void SplitName(std::string_view name, std::string_view& base, std::string_view& ext) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    ext = {};
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

}  // namespace

bool WildcardMatch(std::string_view Name, std::string_view Mask) {
  // Letters fold as in the name masks of the walk: byte by byte where that
  // is exact, by characters otherwise.
  thread_local std::string name, mask;
  if (FoldBytesForMatch(Name, name) && FoldBytesForMatch(Mask, mask))
    return GlobMatch(std::string_view(mask), std::string_view(name),
                     /*trailingAnyMayBeEmpty=*/true);
  thread_local std::u32string nameChars, maskChars;
  FoldToUtf32(Name, nameChars);
  FoldToUtf32(Mask, maskChars);
  return GlobMatch(std::u32string_view(maskChars), std::u32string_view(nameChars), true);
}

bool FileNameMatch(std::string_view FileName, std::string_view Mask) {
  std::string_view fb, fe, mb, me;
  SplitName(FileName, fb, fe);
  SplitName(Mask, mb, me);
  if (me.empty()) return WildcardMatch(fb, mb);
  if (fe.empty()) fe = ".";
  return WildcardMatch(fe, me) && WildcardMatch(fb, mb);
}

bool ExclusionMatch(std::string_view Folder, std::string_view FileName, std::string_view Entry) {
  const size_t slash = Entry.rfind('/');
  const std::string_view folderPart =
      slash == std::string_view::npos ? std::string_view() : Entry.substr(0, slash + 1);
  const std::string_view nameMask =
      slash == std::string_view::npos ? Entry : Entry.substr(slash + 1);

  // Paths have no drive here: the folder part is always the folder's tail.
  if (!folderPart.empty()) {
    if (Folder.size() < folderPart.size()) return false;
    if (!EqualsAsciiIgnoreCase(Folder.substr(Folder.size() - folderPart.size()), folderPart))
      return false;
  }
  if (nameMask.empty()) return true;
  return FileNameMatch(FileName, nameMask);
}

bool IsExcludedBy(const std::vector<std::string>& Masks, const std::string& Folder,
                  const std::string& FileName) {
  for (auto it = Masks.rbegin(); it != Masks.rend(); ++it)
    if (ExclusionMatch(Folder, FileName, *it)) return true;
  return false;
}

}  // namespace trawlix
