// What the fuzz targets share: cutting an input into parts, switching the
// C library's locale between inputs, and a stop that libFuzzer reports as a
// finding, with the input that caused it.
#pragma once

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix::fuzz {

// Stops the run: libFuzzer saves the input as a crash.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes):", detail.size());
    for (unsigned char c : detail) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                            \
  do {                                                                                      \
    if (!(cond)) ::trawlix::fuzz::Fail(__FILE__ ":" FUZZ_STR(__LINE__) ": " #cond, detail); \
  } while (0)
#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)

// For the slow references of the targets: their comparisons would only feed
// the fuzzer's coverage with noise, and tracing them costs most of the time.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// Reads an input front to back: bytes, little-endian numbers and texts
// of a length byte and that many bytes; zeros past the end.
class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool AtEnd() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  template <class T>
  T Number() {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t{Byte()} << (8 * i);
    return static_cast<T>(v);
  }
  std::string Text() {
    const size_t n = std::min<size_t>(Byte(), static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The input cut at NUL bytes into at most `parts` pieces; the last piece
// keeps any further NUL bytes. Missing pieces are empty.
inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string_view> out;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (out.size() + 1 < parts) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  out.push_back(rest);
  out.resize(parts);
  return out;
}

// Switches LC_ALL between inputs (the German locales are made by
// scripts/setup.sh). Missing: the locale is not there and the previous one
// stays; Changed: the caller refills what it derived from the old one.
enum class TLocaleSwitch { Missing, Same, Changed };
inline TLocaleSwitch UseLocale(const char* name) {
  static std::string current;
  if (current == name) return TLocaleSwitch::Same;
  if (!std::setlocale(LC_ALL, name)) return TLocaleSwitch::Missing;
  current = name;
  return TLocaleSwitch::Changed;
}

}  // namespace trawlix::fuzz
