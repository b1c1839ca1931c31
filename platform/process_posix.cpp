/*
 * Counts the entries that readdir lists in /proc/self/fd, and answers nothing where that folder
 * cannot be opened.
 */
#include "platform/process.h"

#include <dirent.h>

namespace platform {

std::optional<std::size_t> OpenHandleCount() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return std::nullopt;
    std::size_t count = 0;
    while (::readdir(folder) != nullptr)
        ++count;
    ::closedir(folder);
    return count;
}

} // namespace platform
