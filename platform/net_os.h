// The system's socket primitives beneath platform/net.h: one call each, no loops and no
// clocks. net.cpp builds the waits, retries and time-outs on them once for every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::net_os {

using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

// Outcome of one primitive.
enum class Io {
    Done,
    WouldBlock,  // nothing to do yet; wait and try again
    Interrupted, // a signal cut the call short; try again
    Closed,      // the peer ended or reset the connection
    Failed,
};

enum class Readiness { Read, Write, Connect };

// A new non-blocking, non-inheritable TCP socket, holding a start-up of the system's sockets;
// kNoHandle with error set when it fails.
Handle OpenSocket(std::string& error);
// Shuts both directions down (when `shutdown`), closes the socket and releases its start-up.
void CloseSocket(Handle handle, bool shutdown);

// Makes the socket blocking, so that each receive and send waits within the socket's own
// time-outs; false when the system refuses.
bool SetBlocking(Handle handle);
// The socket's time-out for each receive (or each send), in milliseconds; 0 waits for ever.
bool SetTimeout(Handle handle, bool receive, int waitMs);

// Ends the sending direction; the peer reads the end of the stream.
void ShutdownSend(Handle handle);

// Waits up to waitMs (0: only looks) for the socket to be ready.
Io Wait(Handle handle, Readiness what, int waitMs);
// One receive or send; `done` is the count of bytes moved with Done. A receive that ends the
// stream answers Closed; one that the socket's time-out ended answers WouldBlock.
Io Receive(Handle handle, void* buffer, std::size_t size, std::size_t& done);
Io Send(Handle handle, const void* data, std::size_t size, std::size_t& done);

// Starts connecting to address:port (host byte order): Done, WouldBlock while it goes on in
// the background, or Failed with error set.
Io StartConnect(Handle handle, std::uint32_t address, std::uint16_t port, std::string& error);
// The outcome of a background connect once the socket is writable; false with error set.
bool ConnectResult(Handle handle, std::string& error);

// Binds address:port, with address reuse (or exclusive use, where that is the system's way).
bool Bind(Handle handle, std::uint32_t address, std::uint16_t port);
bool Listen(Handle handle);
// The port that the socket is bound to.
std::optional<std::uint16_t> LocalPort(Handle handle);
// "what: " and the system's text for the latest error of a socket call.
std::string LastError(const char* what);
// The next client, as a socket prepared like OpenSocket's; kNoHandle with the reason as `io`
// (WouldBlock: nobody is waiting any more).
Handle Accept(Handle listener, Io& io, std::string& error);

// inet_addr in host byte order.
std::optional<std::uint32_t> ParseIpv4(const char* text);

} // namespace platform::net_os
