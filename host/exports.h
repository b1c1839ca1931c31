// The four functions that an add-in library exports to the host, by name and with C linkage.
#pragma once

#include "host/interfaces.h"

#if defined(_WIN32)
#define ADDIN_API __declspec(dllexport)
#else
#define ADDIN_API __attribute__((visibility("default")))
#endif

extern "C" {
// Creates a component in an empty slot; answers the stored pointer's value, or 0.
ADDIN_API long GetClassObject(const WCHAR_T* className, IComponentBase** slot);
// Ends the component in the slot and empties it; answers 0, or -1 for an empty slot.
ADDIN_API long DestroyObject(IComponentBase** slot);
// The list of the library's class names.
ADDIN_API const WCHAR_T* GetClassNames();
// Takes the host's capability level; answers 1.
ADDIN_API int32_t SetPlatformCapabilities(int32_t capabilities);
}

// The same functions as a host that loads the library by name sees them.
using GetClassObjectFn = long (*)(const WCHAR_T*, IComponentBase**);
using DestroyObjectFn = long (*)(IComponentBase**);
using GetClassNamesFn = const WCHAR_T* (*)();
using SetPlatformCapabilitiesFn = int32_t (*)(int32_t);
