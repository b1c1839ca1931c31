// The system-specific parts of reading a file that the host names: the file name's multibyte
// form and the size of a file.
#pragma once

#include "host/types.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Switches the C locale, all categories, to the given name for the life of the object and
// restores the one in force before on every path. A name the run time does not know leaves
// the locale as it was.
class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* name) {
        if (const char* current = std::setlocale(LC_ALL, nullptr)) {
            m_saved = current;
            m_switched = std::setlocale(LC_ALL, name) != nullptr;
        }
    }
    ~ScopedCLocale() {
        if (m_switched)
            std::setlocale(LC_ALL, m_saved.c_str());
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    std::string m_saved;
    bool m_switched = false;
};

// The multibyte form of a wide file name under the environment's default locale (the C
// locale is switched to "" for the conversion and restored before returning). False, with
// `multibyte` left empty, when a character of the name has no multibyte form there.
bool DefaultMultibyteName(const WCHAR_T* name, std::string& multibyte);

// A file opened for binary reading, or why it was not (an errno value).
struct OpenedFile {
    std::FILE* file = nullptr;
    int error = 0;
};

// Opens a file for binary reading, without ever blocking on a special file: only a regular
// file is opened; a directory gives EISDIR and any other kind (a FIFO, a device) EINVAL, with
// nothing left open.
OpenedFile OpenRegularFile(const char* name);
// The same by the wide name itself, for a name that the default code page cannot represent:
// the system's wide open on Windows, the name in UTF-8 elsewhere.
OpenedFile OpenRegularFileByWideName(const WCHAR_T* name);

// The size of an open file in bytes, as a 64-bit count on every system, with the position
// left at the end; -1 when it cannot be found.
int64_t FileSize(std::FILE* file) noexcept;

} // namespace platform
