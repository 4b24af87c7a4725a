// A slow matcher of "*" and "?" written from the rules alone, for the
// targets to hold the real matchers against: plain recursion over (mask
// position, name position), remembered so masks of many stars stay quick.
// Wildcards are read from the mask as typed; every other character, of the
// mask and of the name, folds through the platform's own folding (Unicode
// simple case folding of decoded UTF-8, or the locale's byte table under a
// single-byte locale).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/CaseFold.h"
#include "platform/Utf8.h"

namespace trawlix::fuzz {

// The characters of a text as the locale reads them, unfolded: decoded
// UTF-8, or one byte each under a single-byte locale.
inline std::u32string Characters(std::string_view s, bool utf8) {
  std::u32string out;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (utf8)
      out.push_back(DecodeUtf8(p, end));
    else
      out.push_back(static_cast<unsigned char>(*p++));
  }
  return out;
}

inline char32_t Fold(char32_t c, bool utf8) {
  return utf8 ? FoldChar(c) : LocaleLowerTable()[static_cast<uint8_t>(c)];
}

inline std::u32string FoldedCharacters(std::string_view s, bool utf8) {
  std::u32string out = Characters(s, utf8);
  for (char32_t& c : out) c = Fold(c, utf8);
  return out;
}

struct TGlobElem {
  enum Kind { Star, Any, Char } kind;
  char32_t c;
};

inline std::vector<TGlobElem> GlobPattern(std::string_view mask, bool utf8) {
  std::vector<TGlobElem> out;
  for (char32_t c : Characters(mask, utf8)) {
    if (c == U'*')
      out.push_back({TGlobElem::Star, 0});
    else if (c == U'?')
      out.push_back({TGlobElem::Any, 0});
    else
      out.push_back({TGlobElem::Char, Fold(c, utf8)});
  }
  return out;
}

// With trailingAnyMayBeEmpty, a "?" may stand for nothing once the name is
// used up (as "*" always may).
class TReferenceGlob {
 public:
  TReferenceGlob(const std::vector<TGlobElem>& pattern, const std::u32string& name,
                 bool trailingAnyMayBeEmpty = false)
      : p_(pattern),
        n_(name),
        trailingAny_(trailingAnyMayBeEmpty),
        memo_((p_.size() + 1) * (n_.size() + 1), -1) {}
  bool Match(size_t i = 0, size_t j = 0) {
    signed char& m = memo_[i * (n_.size() + 1) + j];
    if (m < 0) m = Compute(i, j);
    return m != 0;
  }

 private:
  bool Compute(size_t i, size_t j) {
    if (i == p_.size()) return j == n_.size();
    switch (p_[i].kind) {
      case TGlobElem::Star:
        return Match(i + 1, j) || (j < n_.size() && Match(i, j + 1));
      case TGlobElem::Any:
        if (j == n_.size()) return trailingAny_ && Match(i + 1, j);
        return Match(i + 1, j + 1);
      case TGlobElem::Char:
        return j < n_.size() && p_[i].c == n_[j] && Match(i + 1, j + 1);
    }
    return false;
  }
  const std::vector<TGlobElem>& p_;
  const std::u32string& n_;
  bool trailingAny_;
  std::vector<signed char> memo_;
};

inline bool ReferenceGlob(std::string_view mask, std::string_view name, bool utf8,
                          bool trailingAnyMayBeEmpty = false) {
  const std::vector<TGlobElem> pattern = GlobPattern(mask, utf8);
  const std::u32string chars = FoldedCharacters(name, utf8);
  return TReferenceGlob(pattern, chars, trailingAnyMayBeEmpty).Match();
}

}  // namespace trawlix::fuzz
