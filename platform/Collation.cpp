/*
 * Builds ICU sort keys for names, so that comparing two keys byte by byte gives the collation
 * order of the names. Text is decoded to UTF-16, with undecodable bytes turned into U+FFFD. The
 * key is then written straight into the caller's string, and the buffer is grown until
 * ucol_getSortKey fits. For invalid text the raw bytes follow the key, so two different malformed
 * names still get different keys. User() shares one collator that is built on its first call.
 */
#include "platform/Collation.h"

#include <unicode/ucol.h>

#include <stdexcept>
#include <vector>

#include "platform/CaseFold.h"
#include "platform/Locale.h"

namespace trawlix {

namespace {

// Decodes text into UTF-16 for ICU; stray bytes become U+FFFD. Returns
// whether the text was valid UTF-8.
bool ToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  bool valid = true;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
      ++p;
      continue;
    }
    char32_t c = DecodeUtf8(p, end);
    if (c >= kInvalidByteBase) {
      valid = false;
      c = 0xFFFD;
    }
    // Supplementary code points become a surrogate pair: U+1F600 gives 0xF600, then
    // 0xD800+0x3D=0xD83D and 0xDC00+0x200=0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return valid;
}

}  // namespace

std::string TCollator::UserLocale() { return EffectiveLocale(TLocaleCategory::Collate).name; }

TCollator::TCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  // An unknown or failing locale falls back to ICU's root collation; only if that fails too does
  // construction throw.
  if (U_FAILURE(status) || !collator_) {
    status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);
  }
  if (U_FAILURE(status) || !collator_)
    throw std::runtime_error("Die Sortierfolge kann nicht geladen werden");
  // Secondary strength weighs base letters and accents but not case, so "Abc" and "abc" get equal
  // keys.
  ucol_setStrength(collator_, UCOL_SECONDARY);
  // Punctuation and blanks take part in the order, as every character of a
  // name does.
  status = U_ZERO_ERROR;
  ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

TCollator::~TCollator() {
  if (collator_) ucol_close(collator_);
}

const TCollator& TCollator::User() {
  static const TCollator collator;
  return collator;
}

void TCollator::AppendSortKey(std::string_view text, std::string& out) const {
  // One conversion buffer per thread, reused across calls, so concurrent callers of this const
  // method never share it.
  thread_local std::u16string utf16;
  const bool valid = ToUtf16(text, utf16);
  const size_t start = out.size();
  // First guess; e.g. 10 UTF-16 units give 56 bytes. If ICU reports a larger n, the loop retries
  // with exactly n bytes.
  size_t room = utf16.size() * 4 + 16;
  for (;;) {
    out.resize(start + room);
    auto* dst = reinterpret_cast<uint8_t*>(out.data() + start);
    const int32_t n =
        ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(utf16.data()),
                        static_cast<int32_t>(utf16.size()), dst, static_cast<int32_t>(room));
    if (n <= 0) {  // cannot happen for a valid collator; keep the order total anyway
      out.resize(start);
      out.push_back('\0');
      break;
    }
    if (static_cast<size_t>(n) <= room) {
      out.resize(start + static_cast<size_t>(n));  // n counts the closing zero byte
      break;
    }
    room = static_cast<size_t>(n);
  }
  // Keys of valid text end in a zero byte, so a name with the same ICU key plus raw bytes sorts
  // right after it and stays distinct.
  if (!valid) out.append(text);
}

std::string TCollator::SortKey(std::string_view text) const {
  std::string key;
  AppendSortKey(text, key);
  return key;
}

int TCollator::Compare(std::string_view a, std::string_view b) const {
  // Builds both keys on every call; callers sorting many names do better to keep SortKey results.
  const std::string ka = SortKey(a), kb = SortKey(b);
  const int c = ka.compare(kb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace trawlix
