/*
 * Opens the add-in library and binds its four exports to function pointers, which may be called
 * only after Load has returned true.
 */
#include "tools/host_kit/addin_library.h"

namespace {

template <typename Fn> bool Bind(const platform::Library& library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(library.Find(name));
    return fn != nullptr;
}

} // namespace

bool AddInLibrary::Load(const std::string& path) {
    if (!m_library.Open(path)) {
        m_error = m_library.Error();
        return false;
    }
    // Binding stops at the first missing export, so the message names just that one. The library
    // is then closed, and pointers already bound must not be used.
    const char* missing = !Bind(m_library, "GetClassObject", getClassObject) ? "GetClassObject"
                          : !Bind(m_library, "DestroyObject", destroyObject) ? "DestroyObject"
                          : !Bind(m_library, "GetClassNames", getClassNames) ? "GetClassNames"
                          : !Bind(m_library, "SetPlatformCapabilities", setPlatformCapabilities)
                              ? "SetPlatformCapabilities"
                              : nullptr;
    if (missing != nullptr) {
        m_error = path + " does not export " + missing;
        m_library.Close();
        return false;
    }
    return true;
}
