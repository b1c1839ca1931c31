/*
 * Gives the host its way into the library: creating and destroying component objects, listing the
 * class names and taking the capability level. The name list is built at load, so asking for it
 * only returns a pointer. The capability level stays in a global that the message box method reads
 * later.
 */
#include "host/exports.h"

#include "addin/CAddInNative.h"
#include "addin/library_state.h"
#include "addin/no_throw.h"

#include <algorithm>
#include <cstdint>
#include <new>

WCHAR_T* g_classNames = nullptr;
int32_t g_platformCapabilities = -1;

namespace {

const WCHAR_T kClassName[] = WIDE("CAddInNative");

// Builds the class-name list at load and releases it at unload.
struct ClassNamesLifetime {
    ClassNamesLifetime() {
        constexpr size_t units = sizeof(kClassName) / sizeof(kClassName[0]);
        // A failed allocation leaves the list null instead of throwing during load.
        g_classNames = new (std::nothrow) WCHAR_T[units]();
        if (g_classNames != nullptr)
            std::copy(kClassName, kClassName + units, g_classNames);
    }
    ~ClassNamesLifetime() {
        delete[] g_classNames;
        g_classNames = nullptr;
    }
} g_classNamesLifetime;

} // namespace

long GetClassObject(const WCHAR_T* /*className*/, IComponentBase** slot) {
    return NoThrow(0L, [&]() -> long {
        // The slot must be empty, so a live object's pointer is not overwritten.
        if (slot == nullptr || *slot != nullptr)
            return 0;
        IComponentBase* component = new CAddInNative();
        *slot = component;
        // With a 32-bit long, an address of 0x100000000 would be cut to 0, hence the 1 below.
        long value = static_cast<long>(reinterpret_cast<std::intptr_t>(component));
        // Where long is narrower than a pointer, the value must still never read as failure.
        return value != 0 ? value : 1;
    });
}

long DestroyObject(IComponentBase** slot) {
    return NoThrow(-1L, [&]() -> long {
        if (slot == nullptr || *slot == nullptr)
            return -1;
        delete *slot;
        *slot = nullptr;
        return 0;
    });
}

const WCHAR_T* GetClassNames() {
    return g_classNames;
}

int32_t SetPlatformCapabilities(int32_t capabilities) {
    g_platformCapabilities = capabilities;
    return 1;
}
