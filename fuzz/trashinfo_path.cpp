// The path of a trash record (platform/Trash.h): any bytes encoded and
// decoded again give the same bytes; the encoding holds only what a URI path
// may hold unescaped ("/" and the unreserved characters: letters, digits,
// "-", "_", ".", "!", "~", "*", "'", "(", ")") and escapes of two upper-case
// hex digits, and equals a slow encoder written here from the header's
// rules; decoding any text agrees with a slow decoder written here (it
// refuses exactly where a "%" is not followed by two hex digits), and text
// that decodes encodes back to itself exactly when it is in canonical form.
// The whole record holds the path on its one Path line.
//
// Input: the bytes, used both as a path and as a record's Path value.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Trash.h"

using namespace trawlix;

namespace {

FUZZ_NO_COVERAGE bool IsHexDigit(char c, bool upperOnly) {
  return std::string_view(upperOnly ? "0123456789ABCDEF" : "0123456789ABCDEFabcdef").find(c) !=
         std::string_view::npos;
}

FUZZ_NO_COVERAGE int HexValue(char c) {
  return static_cast<int>(std::string_view("0123456789abcdef").find(c | 0x20));
}

// Left as they are by the encoder: its own, narrower choice among the
// unreserved characters.
FUZZ_NO_COVERAGE bool KeptAsIs(unsigned char c) {
  static const std::string_view kKept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/";
  return c != 0 && kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

// What a URI path may hold without escaping ("/" and the unreserved marks).
FUZZ_NO_COVERAGE bool UriUnreserved(char c) {
  static const std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()/";
  return c != 0 && kAllowed.find(c) != std::string_view::npos;
}

FUZZ_NO_COVERAGE std::string ReferenceEncode(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out += ch;
      continue;
    }
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    out += escape;
  }
  return out;
}

FUZZ_NO_COVERAGE bool ReferenceDecode(std::string_view text, std::string& bytes) {
  bytes.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      bytes += text[i++];
      continue;
    }
    if (text.size() - i < 3 || !IsHexDigit(text[i + 1], false) || !IsHexDigit(text[i + 2], false))
      return false;
    bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 3;
  }
  return true;
}

// Canonical: only kept characters, and escapes of upper-case hex for bytes
// that are not kept.
FUZZ_NO_COVERAGE bool IsCanonical(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      if (!KeptAsIs(static_cast<unsigned char>(text[i]))) return false;
      ++i;
      continue;
    }
    if (text.size() - i < 3 || !IsHexDigit(text[i + 1], true) || !IsHexDigit(text[i + 2], true))
      return false;
    if (KeptAsIs(static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]))))
      return false;
    i += 3;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string detail(input);

  // Bytes -> Path value -> bytes.
  const std::string encoded = EncodeTrashInfoPath(input);
  FUZZ_CHECK(encoded == ReferenceEncode(input), detail);
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      FUZZ_CHECK(i + 2 < encoded.size() && IsHexDigit(encoded[i + 1], true) &&
                     IsHexDigit(encoded[i + 2], true),
                 detail);
      i += 2;
    } else {
      FUZZ_CHECK(UriUnreserved(encoded[i]), detail);
    }
  }
  FUZZ_CHECK(IsCanonical(encoded), detail);
  std::string back;
  FUZZ_CHECK(DecodeTrashInfoPath(encoded, back), detail);
  FUZZ_CHECK(back == input, detail);

  // The whole record: three lines, the Path line holding the encoding.
  const std::string record = TrashInfoText(input, 0);
  FUZZ_CHECK(record.rfind("[Trash Info]\nPath=" + encoded + "\nDeletionDate=", 0) == 0, detail);
  size_t lines = 0;
  for (const char c : record) lines += c == '\n';
  FUZZ_CHECK(lines == 3 && record.back() == '\n', detail);

  // Any text as a Path value.
  std::string decoded, expected;
  const bool ok = DecodeTrashInfoPath(input, decoded);
  FUZZ_CHECK(ok == ReferenceDecode(input, expected), detail);
  if (!ok) return 0;
  FUZZ_CHECK(decoded == expected, detail);
  const std::string canonical = EncodeTrashInfoPath(decoded);
  FUZZ_CHECK((canonical == input) == IsCanonical(input), detail);
  std::string again;
  FUZZ_CHECK(DecodeTrashInfoPath(canonical, again) && again == decoded, detail);
  return 0;
}
