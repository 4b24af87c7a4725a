/*
 * Converts between local file paths and file URIs, and between path lists and text lists. FileUri
 * percent-encodes every byte outside a fixed set of kept characters. The list builders join such
 * URIs with CRLF line endings, or after a "copy" line, or join the plain paths with newlines. In
 * the other direction, UrisOfList splits text into lines and PathOfFileUri turns one URI back into
 * the path's raw bytes.
 */
#include "app/UriList.h"

#include <cstring>

namespace trawlix {

namespace {

bool KeptAsIs(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The c != 0 test is needed because strchr also matches the string's terminating NUL, so a zero
  // byte would otherwise count as kept.
  return c != 0 && std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    // Only s is lowered, so prefix must be passed in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Worst case every byte grows to three characters, e.g. a space becomes "%20".
  uri.reserve(uri.size() + path.size() * 3);
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string UriListOf(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) list += FileUri(p) + "\r\n";
  return list;
}

std::string CopiedFilesOf(const std::vector<std::string>& paths) {
  std::string text = "copy";
  // The result starts with the line "copy", puts each URI on its own line after it and has no
  // trailing newline.
  for (const std::string& p : paths) text += "\n" + FileUri(p);
  return text;
}

std::string PathsTextOf(const std::vector<std::string>& paths) {
  std::string text;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += '\n';
    text += paths[i];
  }
  return text;
}

std::optional<std::string> PathOfFileUri(std::string_view uri) {
  if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  // Without "//", as in "file:/tmp/a", the rest is already the path.
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length test makes a host like "localhostx" fail, since StartsWithNoCase alone would
    // accept it.
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
      return std::nullopt;
    rest.remove_prefix(slash);
  }
  // Query and fragment are cut before decoding, so an encoded "%23" stays part of the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // An escape needs two more characters, so a trailing "%4" rejects the whole URI instead of
    // being kept literally.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

std::vector<std::string> UrisOfList(std::string_view list) {
  std::vector<std::string> uris;
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // With no newline left, the last line is taken whole and the loop ends.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines and lines starting with '#' are skipped; apart from one trailing CR, no other
    // trimming is done.
    if (line.empty() || line.front() == '#') continue;
    uris.emplace_back(line);
  }
  return uris;
}

}  // namespace trawlix
