// What the fuzz targets share: cutting an input into parts, switching the
// C library's locale between inputs, and a stop that libFuzzer reports as a
// finding, with the input that caused it.
#pragma once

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
