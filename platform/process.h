// What the system tells of the running process.
#pragma once

#include <cstddef>
#include <optional>

namespace platform {

// The number of handles (descriptors on POSIX) that the process holds open; nothing where the
// system does not tell.
std::optional<std::size_t> OpenHandleCount();

} // namespace platform
