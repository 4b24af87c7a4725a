// Name masks (platform/Mask.h) against a slow matcher written here from the
// rules alone: "*" any run of characters, "?" exactly one, letters without
// regard to case (each character folded by the platform's own folding),
// a trailing ".*" that also takes names without a dot, a trailing lone "."
// that takes only names without one. The two must agree on every mask and
// name, under a UTF-8 and a single-byte locale.
//
// Input: one byte whose lowest bit picks the locale (0 C.UTF-8, 1
// de_DE.ISO-8859-1), then the mask, a NUL byte and the name.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReferenceGlob.h"
#include "platform/CaseFold.h"
#include "platform/Mask.h"

using namespace trawlix;

namespace {

using fuzz::FoldedCharacters;
using fuzz::GlobPattern;
using fuzz::TGlobElem;
using fuzz::TReferenceGlob;

bool ReferenceMatches(std::string_view mask, std::string_view name, bool utf8) {
  const bool optionalExt = mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*";
  const bool noDot =
      !optionalExt && !mask.empty() && mask.back() == '.' && mask != "." && mask != "..";
  const bool hasDot = name.find('.') != std::string_view::npos;
  if (noDot && hasDot) return false;
  std::vector<TGlobElem> pattern =
      GlobPattern(noDot ? mask.substr(0, mask.size() - 1) : mask, utf8);
  const std::u32string chars = FoldedCharacters(name, utf8);
  if (TReferenceGlob(pattern, chars).Match()) return true;
  if (optionalExt && !hasDot) {
    pattern.resize(pattern.size() - 2);
    return TReferenceGlob(pattern, chars).Match();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1200) return 0;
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
  const auto parts = fuzz::SplitInput(data + 1, size - 1, 2);
  const std::string_view mask = parts[0], name = parts[1];

  const TNameMask compiled{mask};
  const bool real = compiled.Matches(name);
  const bool expected = ReferenceMatches(mask, name, utf8);
  FUZZ_CHECK(real == expected, std::string(mask) + '|' + std::string(name));
  if (compiled.MatchesEverything())
    FUZZ_CHECK(expected, std::string(mask) + '|' + std::string(name));
  // Asked again, the same answer (the matcher keeps per-thread buffers).
  FUZZ_CHECK(compiled.Matches(name) == real, std::string(mask));

  // A literal mask selects exactly its own bytes.
  FUZZ_CHECK(TNameMask::Literal(mask).Matches(name) == (mask == name), std::string(mask));
  return 0;
}
