// A blocking TCP client for the scale link.
#pragma once

#include <cstdint>

namespace platform {

// The system's socket handle, held as an integer wide enough for any system.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Room for the system's socket start-up record (Windows Sockets fills it; other systems
// need none).
struct SocketStartupRecord {
    alignas(8) unsigned char bytes[512];
};

} // namespace platform
