// The number format of the window's texts. Pure functions, callable without
// a window. (The sentences built with it: app/Messages.h.)
#pragma once

#include <cstdint>
#include <string>

namespace trawlix {

// Decimal digits grouped in threes from the right, separated by ".":
// 1000 gives "1.000". Value is never negative where the window calls it; a
// negative value keeps its sign in front of the grouped digits.
std::string FormatGrouped(int64_t Value);

}  // namespace trawlix
