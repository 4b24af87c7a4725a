/*
 * Tests which locale EffectiveLocale reports for collation and for time, and whether it counts
 * that locale as neutral. LC_ALL comes first, then the category's own variable, then LANG. An
 * empty variable counts as unset, and C, POSIX and C.UTF-8 are neutral and reported as de_DE.
 * ScopedLocaleEnvironment sets all four variables for one case and restores them when it goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/Locale.h"

namespace trawlix {
namespace {

// Sets the locale variables for one case and puts the caller's back.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment(const char* all, const char* collate, const char* time,
                          const char* lang) {
    // Each value is saved as an optional so an unset variable is restored with unsetenv, not as an
    // empty string.
    for (const char* v : kVariables) {
      const char* value = std::getenv(v);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // The order of values must match kVariables, since both are walked by the same index.
    const char* values[] = {all, collate, time, lang};
    for (size_t i = 0; i < std::size(kVariables); ++i) Set(kVariables[i], values[i]);
  }
  ~ScopedLocaleEnvironment() {
    for (size_t i = 0; i < std::size(kVariables); ++i)
      Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // Copying is deleted so each saved environment is restored exactly once.
  ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
  ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

 private:
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_COLLATE", "LC_TIME", "LANG"};
  // A null value unsets the variable, which is how the cases spell not set.
  static void Set(const char* variable, const char* value) {
    if (value)
      setenv(variable, value, 1);
    else
      unsetenv(variable);
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST(EffectiveLocale, CategoryVariablesInTheirOrderAndTheNeutralLocaleAsGerman) {
  const struct {
    const char *all, *collate, *time, *lang;
    const char* collateName;
    bool collateNeutral;
    const char* timeName;
    bool timeNeutral;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "de_DE", true, "de_DE", true},
      {"C", nullptr, nullptr, nullptr, "de_DE", true, "de_DE", true},
      {"POSIX", "sv_SE.UTF-8", nullptr, nullptr, "de_DE", true, "de_DE", true},
      {"C.UTF-8", nullptr, nullptr, "sv_SE.UTF-8", "de_DE", true, "de_DE", true},
      {nullptr, nullptr, nullptr, "sv_SE.UTF-8", "sv_SE", false, "sv_SE", false},
      // Each category reads its own variable before LANG.
      {nullptr, "sv_SE.UTF-8", "en_GB.UTF-8", "C", "sv_SE", false, "en_GB", false},
      {nullptr, "C", nullptr, "fr_FR.UTF-8", "de_DE", true, "fr_FR", false},
      // LC_ALL beats them all; an empty variable counts as not set.
      {"de_AT.UTF-8@euro", "sv_SE.UTF-8", "en_GB.UTF-8", nullptr, "de_AT", false, "de_AT", false},
      {"", "", "en_US.ISO-8859-1", "sv_SE", "sv_SE", false, "en_US", false},
      // A character set alone names no language: German, yet not the
      // neutral locale.
      {".UTF-8", nullptr, nullptr, nullptr, "de_DE", false, "de_DE", false},
  };
  for (const auto& c : cases) {
    // Constructed inside the loop, so each case's environment is undone before the next case sets
    // its own.
    const ScopedLocaleEnvironment env(c.all, c.collate, c.time, c.lang);
    // Unset variables print as -, so a failing case can be told apart from one where a variable
    // was empty.
    const std::string label = std::string(c.all ? c.all : "-") + "/" +
                              (c.collate ? c.collate : "-") + "/" + (c.time ? c.time : "-") + "/" +
                              (c.lang ? c.lang : "-");
    // Both categories are read under the same environment, which lets one case show LC_COLLATE and
    // LC_TIME winning separately over LANG.
    const TEffectiveLocale collate = EffectiveLocale(TLocaleCategory::Collate);
    const TEffectiveLocale time = EffectiveLocale(TLocaleCategory::Time);
    EXPECT_EQ(collate.name, c.collateName) << label;
    EXPECT_EQ(collate.neutral, c.collateNeutral) << label;
    EXPECT_EQ(time.name, c.timeName) << label;
    EXPECT_EQ(time.neutral, c.timeNeutral) << label;
  }
}

}  // namespace
}  // namespace trawlix
