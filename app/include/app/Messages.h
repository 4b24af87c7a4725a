// Every sentence the window shows the user about files it opens, removes or
// saves is made here, from the outcomes and codes that results/ and engine/
// report. German whatever the locale. Pure functions, callable without a
// window.
#pragma once

#include <string>
#include <string_view>

namespace trawlix {

// --- Opening files ---

// --- Removing files ---

// --- Saving and errors ---

}  // namespace trawlix
