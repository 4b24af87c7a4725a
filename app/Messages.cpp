#include "app/Messages.h"

namespace trawlix {

// --- Opening files ---

// --- Removing files ---

// --- Saving and errors ---

}  // namespace trawlix
