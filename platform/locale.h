// The C run time's process locale.
#pragma once

#include "host/types.h"

namespace platform {

// Sets the locale of all categories to the given name; a name the run time does not know
// leaves the locale as it was.
void SetProcessLocale(const WCHAR_T* name);

} // namespace platform
