// A blocking TCP client for the scale link: the system's socket start-up, one IPv4 connection,
// sending a frame whole and one read of the reply within a wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// The system's socket handle, held as an integer wide enough for any system.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Room for the system's socket start-up record (Windows Sockets fills it; other systems
// need none).
struct SocketStartupRecord {
    alignas(8) unsigned char bytes[512];
};

// Outcome of sending or receiving on a connection.
enum class LinkStatus {
    Ok,
    TimedOut, // nothing arrived within the wait
    Closed,   // the peer ended or reset the connection
    Failed,   // any other error, or no socket
};

// Starts the system's sockets for one connection (Windows Sockets 2.1 into the record); each
// true answer is balanced by one StopSockets.
bool StartSockets(SocketStartupRecord& record);
void StopSockets();

// The IPv4 address in network byte order, parsed as inet_addr parses it (no name resolution);
// nothing when the text is not an address.
std::optional<std::uint32_t> ParseIpv4Address(const char* text);

// A new TCP socket connected to the address (network byte order) and port (host byte order),
// waiting as long as the system's own connect time-out; kNoSocket, with nothing left open,
// when it fails.
SocketHandle ConnectIpv4(std::uint32_t address, std::uint16_t port);

// Sends all bytes; Ok only when every byte was handed to the system. Never raises SIGPIPE.
LinkStatus SendAll(SocketHandle socket, const void* data, std::size_t size);

// Waits up to waitMs for data and reads it once, at most size bytes; with Ok, received > 0.
// A wait interrupted by a signal goes on with the time that is left.
LinkStatus ReceiveOnce(SocketHandle socket, void* buffer, std::size_t size, int waitMs,
                       std::size_t& received);

// Shuts both directions down and closes the socket; the handle becomes kNoSocket.
void CloseSocket(SocketHandle& socket);

} // namespace platform
