/*
 * Wraps the system's dynamic loader, once as a class that owns one handle and once as C functions
 * that never unload. Library::Open drops the old library before loading the new one, so after a
 * failed Open nothing is loaded.
 */
#include "platform/library_loader.h"
#include "platform/library_loader_c.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

Library::~Library() {
    Close();
}

bool Library::Open(const std::string& path) {
    Close();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = dlerror();
        m_error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    m_error.clear();
    return true;
}

void Library::Close() {
    if (m_handle != nullptr)
        dlclose(m_handle);
    m_handle = nullptr;
}

std::string ThisProgramPath() {
    char path[PATH_MAX];
    // readlink adds no terminator and cuts a long path silently, so a count that fills the whole
    // buffer is taken as cut off and gives "".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, n) : std::string();
}

void* Library::Find(const char* name) const {
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

} // namespace platform

extern "C" void* PlatformLoadLibrary(const char* path) {
    return dlopen(path, RTLD_NOW);
}

extern "C" void* PlatformFindExport(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}
