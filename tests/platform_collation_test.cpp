/*
 * Checks which locale TCollator::UserLocale takes from LC_ALL, and that comparisons follow that
 * locale. C and POSIX count as German, and the character set and modifier are dropped. Swedish and
 * German sort Ä differently, and German ignores case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Collation.h"

namespace trawlix {
namespace {

// Built on the first call and shared by every later use, so the German cases reuse one collator.
const TCollator& German() {
  static const TCollator collator("de_DE");
  return collator;
}

TEST(Collator, FollowsTheEnvironmentAndCountsCAsGerman) {
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  const struct {
    const char* env;
    const char* locale;
  } cases[] = {
      {"C", "de_DE"}, {"POSIX", "de_DE"}, {"sv_SE.UTF-8", "sv_SE"}, {"de_DE.UTF-8@euro", "de_DE"}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.env, 1);
    EXPECT_EQ(TCollator::UserLocale(), c.locale) << c.env;
  }
  // LC_ALL is put back before the comparisons, so later tests see the caller's environment.
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
  // Swedish puts Ä after Z, German with A.
  EXPECT_LT(TCollator("sv_SE").Compare("Z", "Ä"), 0);
  EXPECT_GT(German().Compare("Z", "Ä"), 0);
  EXPECT_EQ(German().Compare("brief", "BRIEF"), 0);
  EXPECT_NE(German().Compare("a\xE4", "a\xF6"), 0);
}
}  // namespace
}  // namespace trawlix
