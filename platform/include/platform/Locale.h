// The locale the program works in, per category of the environment.
//
// The environment names a locale per category as the C library reads it:
// LC_ALL, else the category's own variable, else LANG. The neutral locale
// (no name, "C", "POSIX", "C.<charset>") counts as German: the program
// speaks German whatever the locale, and there its names order and its dates
// read as German ones do.
//
// Reads the environment on every call; any thread may call it while nobody
// changes the environment.
#pragma once

#include <string>

namespace trawlix {

enum class TLocaleCategory {
  Collate,  // LC_COLLATE: the order of names
  Time,     // LC_TIME: the date texts
};

struct TEffectiveLocale {
  // The locale's name without character set or modifier, as ICU and Qt take
  // it: "de_DE" from "de_DE.UTF-8@euro"; "de_DE" for the neutral locale.
  std::string name;
  // True when the environment names the neutral locale (name is then the
  // German one).
  bool neutral = false;
};

TEffectiveLocale EffectiveLocale(TLocaleCategory category);

}  // namespace trawlix
