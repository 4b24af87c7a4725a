#include "platform/Locale.h"

#include <cstdlib>
#include <string_view>

namespace trawlix {

namespace {

constexpr const char* kNeutralStandIn = "de_DE";

bool IsNeutral(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

// The variable's value, or empty when it is not set or empty.
std::string_view Setting(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

TEffectiveLocale EffectiveLocale(TLocaleCategory category) {
  std::string_view name = Setting("LC_ALL");
  if (name.empty()) name = Setting(category == TLocaleCategory::Collate ? "LC_COLLATE" : "LC_TIME");
  if (name.empty()) name = Setting("LANG");
  if (IsNeutral(name)) return {kNeutralStandIn, true};
  name = name.substr(0, name.find_first_of(".@"));
  // A name of a character set or modifier alone names no language.
  if (name.empty()) return {kNeutralStandIn, false};
  return {std::string(name), false};
}

}  // namespace trawlix
