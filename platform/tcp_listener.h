// A small TCP server side for local test peers: one listening socket, the connections it
// accepts, and a client connect for tests. Every wait has a time-out so that loops can stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// 127.0.0.1 as a 32-bit IPv4 address in host byte order.
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

// Outcome of a socket operation that may wait.
enum class NetStatus {
    Ok,
    Timeout, // nothing happened within the time-out
    Closed,  // the peer ended the stream
    Failed,  // a system error; the connection is of no further use
};

struct TcpAccess;

// One connected TCP stream; closed on destruction. Sending never raises SIGPIPE.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool IsOpen() const { return m_handle != kNoHandle; }

    // Waits up to timeoutMs for data and reads at most size bytes of it; received > 0 with Ok.
    NetStatus Receive(void* buffer, std::size_t size, int timeoutMs, std::size_t& received);
    // Sends all bytes, waiting up to timeoutMs in all for the system to take them.
    NetStatus SendAll(const void* data, std::size_t size, int timeoutMs);
    // Ends the sending direction, then closes the socket.
    void Close();

private:
    friend struct TcpAccess;
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
};

// A listening socket on an IPv4 address; closed on destruction.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds address:port (host byte order; port 0 picks a free port) and listens.
    // False with Error() set when it fails.
    bool Open(std::uint32_t address, std::uint16_t port);
    void Close();
    bool IsOpen() const { return m_handle != kNoHandle; }
    // The port actually bound.
    std::uint16_t Port() const { return m_port; }
    const std::string& Error() const { return m_error; }

    // Waits up to timeoutMs for the next client; with Ok, connection holds it.
    NetStatus Accept(int timeoutMs, TcpConnection& connection);

private:
    friend struct TcpAccess;
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
    std::uint16_t m_port = 0;
    std::string m_error;
};

// Connects to address:port within timeoutMs; an unopened connection with error set when it
// fails. Meant for tests that play the client.
TcpConnection ConnectTcp(std::uint32_t address, std::uint16_t port, int timeoutMs,
                         std::string& error);

} // namespace platform
