/*
 * Decodes and encodes UTF-8 leniently. Any byte that starts no valid sequence decodes as
 * kInvalidByteBase plus that byte and consumes just that byte. This covers a bad lead byte, a
 * cut-off or broken sequence, an overlong form, a surrogate, or a value above U+10FFFF. AppendUtf8
 * writes such a value back as the single byte, so any byte string survives a decode and encode.
 */
#include "platform/Utf8.h"

namespace trawlix {

// p must be before end: the first byte is read unchecked.
char32_t DecodeUtf8(const char*& p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    ++p;
    return b0;
  }
  const ptrdiff_t avail = end - p;
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++p;
    return kInvalidByteBase + b0;
  }
  if (avail < len) {
    ++p;
    return kInvalidByteBase + b0;
  }
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      ++p;
      return kInvalidByteBase + b0;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // For example, C0 80 builds cp 0, below min 0x80, so this overlong form is rejected.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++p;
    return kInvalidByteBase + b0;
  }
  p += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Invalid-byte values are checked first so they come back as the one byte they stood for.
  if (c >= kInvalidByteBase) {
    out.push_back(static_cast<char>(c - kInvalidByteBase));
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t DecodeUtf8Before(const char* begin, const char* p) {
  const auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
  const char* q = p - 1;
  while (q > begin && p - q < 4 && (byte(q) & 0xC0) == 0x80) --q;
  const char* s = q;
  const char32_t c = DecodeUtf8(s, p);
  // For example, with C3 A4 before p, q stops at C3 and the decode ends exactly at p, giving
  // U+00E4.
  if (s == p) return c;
  // What starts there is no sequence that ends at p: the last byte stands
  // alone.
  s = p - 1;
  // For example, with 'a' then a stray 80 before p, the decode from 'a' ends before p, so 80
  // decodes alone as an invalid byte.
  return DecodeUtf8(s, p);
}

}  // namespace trawlix
