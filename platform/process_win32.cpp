/*
 * Asks Windows for the current process's handle count; a failed query gives nothing rather than
 * zero.
 */
#include "platform/process.h"

#include <windows.h>

namespace platform {

std::optional<std::size_t> OpenHandleCount() {
    DWORD count = 0;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &count))
        return std::nullopt;
    return static_cast<std::size_t>(count);
}

} // namespace platform
