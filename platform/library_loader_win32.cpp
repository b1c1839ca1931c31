/*
 * Library and ThisProgramPath work through the wide system calls, converting between UTF-8 and
 * UTF-16 at the border. A Library owns one module handle, which Open releases before loading
 * another; the C functions pass the bare handle to the caller and never free it.
 */
#include "platform/library_loader.h"
#include "platform/library_loader_c.h"

#include <windows.h>

#include <vector>

namespace platform {

Library::~Library() {
    Close();
}

bool Library::Open(const std::string& path) {
    Close();
    // The length -1 makes the count include the terminating zero: "a.dll" gives 6 units. A failed
    // conversion gives 0 and leaves an empty name.
    int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(units > 0 ? units : 1, L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units);
    m_handle = LoadLibraryW(wide.data());
    if (m_handle == nullptr) {
        m_error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    m_error.clear();
    return true;
}

void Library::Close() {
    if (m_handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}

std::string ThisProgramPath() {
    std::vector<wchar_t> wide(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    // A path that does not fit returns the full buffer size, so a cut-off path also becomes "".
    if (n == 0 || n >= wide.size())
        return std::string();
    // n leaves out the terminator, so path gets no extra zero at its end.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), nullptr, 0,
                                          nullptr, nullptr);
    std::string path(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), &path[0], bytes, nullptr,
                            nullptr);
    return path;
}

void* Library::Find(const char* name) const {
    if (m_handle == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

} // namespace platform

extern "C" void* PlatformLoadLibrary(const char* path) {
    // The path is read in the ANSI code page here, not as UTF-8.
    return reinterpret_cast<void*>(LoadLibraryA(path));
}

extern "C" void* PlatformFindExport(void* library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
