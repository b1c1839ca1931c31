// Loading a shared library by path and finding its exported functions, as a host does.
#pragma once

#include <string>

namespace platform {

class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library at the given path (UTF-8); false with Error() set when it fails.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // The address of an exported function, or null.
    void* Find(const char* name) const;
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// The full path (UTF-8) of the running program, or "" when the system does not tell.
std::string ThisProgramPath();

} // namespace platform
