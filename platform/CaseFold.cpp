/*
 * Folds letter case so text can be compared without regard to case. ASCII letters are lowered
 * directly, and any other code point is looked up in a pair table by binary search. FoldUtf8 and
 * FoldToUtf32 decode UTF-8 one character at a time and pass each through FoldChar. A byte-lowering
 * table for the locale's codeset is built once, on first use, and serves FoldBytesForMatch.
 * ReloadLocaleCase rebuilds that table.
 */
#include "platform/CaseFold.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <mutex>

namespace trawlix {

namespace {

struct FoldPair {
  char32_t from;
  char32_t to;
};

// FoldChar's binary search needs these pairs sorted by from in ascending order.
constexpr FoldPair kFoldTable[] = {
#include "CaseFoldTable.inc"
};

}  // namespace

char32_t FoldChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // Values at or above kInvalidByteBase stand for undecodable bytes (ToUtf16 treats them so) and
  // pass through unfolded.
  if (c >= kInvalidByteBase) return c;
  const auto* it = std::lower_bound(std::begin(kFoldTable), std::end(kFoldTable), c,
                                    [](const FoldPair& p, char32_t v) { return p.from < v; });
  if (it != std::end(kFoldTable) && it->from == c) return it->to;
  return c;
}

std::string FoldUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      // Same result as FoldChar for ASCII, without the decode call.
      out.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b));
      ++p;
      continue;
    }
    // DecodeUtf8 advances p past the sequence it read, which keeps the loop moving.
    AppendUtf8(out, FoldChar(DecodeUtf8(p, end)));
  }
  return out;
}

void FoldToUtf32(std::string_view text, std::u32string& out) {
  out.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) out.push_back(FoldChar(DecodeUtf8(p, end)));
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

namespace {

struct TLocaleCase {
  uint8_t lower[256];
  bool utf8 = true;
};

TLocaleCase g_localeCase;
std::once_flag g_localeCaseOnce;

void FillLocaleCase() {
  const bool utf8 = LocaleIsUtf8();
  for (int b = 0; b < 256; ++b) {
    // In UTF-8 only ASCII letters are lowered, so lead and continuation bytes of multibyte
    // characters are never altered.
    if (utf8)
      g_localeCase.lower[b] = static_cast<uint8_t>((b >= 'A' && b <= 'Z') ? b + 32 : b);
    else
      g_localeCase.lower[b] = static_cast<uint8_t>(std::tolower(b));
  }
  g_localeCase.utf8 = utf8;
}

const TLocaleCase& LocaleCase() {
  std::call_once(g_localeCaseOnce, FillLocaleCase);
  return g_localeCase;
}

}  // namespace

const uint8_t* LocaleLowerTable() { return LocaleCase().lower; }
bool LocaleCaseUtf8() { return LocaleCase().utf8; }

void ReloadLocaleCase() {
  bool filled = false;
  // Fills through the flag if no one has yet, so a later LocaleCase call cannot fill a second
  // time; otherwise it refills directly.
  std::call_once(g_localeCaseOnce, [&] {
    FillLocaleCase();
    filled = true;
  });
  if (!filled) FillLocaleCase();
}

bool FoldBytesForMatch(std::string_view text, std::string& bytes) {
  const TLocaleCase& lc = LocaleCase();
  // Non-ASCII text in UTF-8 cannot be folded byte by byte; false leaves bytes untouched and the
  // caller must fold otherwise.
  if (lc.utf8 && !IsAscii(text)) return false;
  bytes.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    bytes[i] = static_cast<char>(lc.lower[static_cast<uint8_t>(text[i])]);
  return true;
}

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  if (!cs) return true;
  return std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0 ||
         std::strcmp(cs, "ANSI_X3.4-1968") == 0;
}

}  // namespace trawlix
