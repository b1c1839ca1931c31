// State shared by every component object of the loaded library.
#pragma once

#include "host/types.h"

// "CAddInNative", built when the library is loaded and released when it is unloaded.
extern WCHAR_T* g_classNames;
// The capability level the host reported; -1 until it reports one.
extern int32_t g_platformCapabilities;
