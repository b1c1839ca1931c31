// TCP over IPv4 for the scale link and for local test peers: connections with a bounded wait
// on every operation, a listener, and the textual IPv4 address. Each open socket holds one
// start-up of the system's sockets (Windows Sockets 2.1), released when it is closed, so
// that every start-up is balanced whatever the order of closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// 127.0.0.1 as a 32-bit IPv4 address in host byte order.
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

// Outcome of a socket operation that may wait.
enum class NetStatus {
    Ok,
    Timeout, // nothing happened within the time-out
    Closed,  // the peer ended or reset the connection
    Failed,  // any other error; the connection is of no further use
};

// The IPv4 address of a dotted text, in host byte order, in every form that inet_addr takes
// ("127.0.0.1", "127.1", "0x7f.1"); no name resolution. Nothing when the text is not one.
std::optional<std::uint32_t> ParseIpv4Address(const char* text);

struct TcpAccess;

// One connected TCP stream; closed on destruction. Sending never raises SIGPIPE, and a child
// process started later does not inherit the socket.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool IsOpen() const { return m_handle != kNoHandle; }

    // Makes the connection blocking, each receive and each send bounded by a time-out of the
    // socket, the send time-out set once to sendMs. A reply that has arrived, or arrives
    // within the wait, then costs one system call. False, the connection unchanged, when the
    // system refuses.
    bool UseSocketTimeouts(int sendMs);

    // Waits up to timeoutMs for data and reads at most size bytes of it; received > 0 with Ok.
    // A wait cut short by a signal or by the clock goes on with the time that is left.
    NetStatus Receive(void* buffer, std::size_t size, int timeoutMs, std::size_t& received);
    // Sends all bytes, waiting up to timeoutMs in all for the system to take them (with
    // socket time-outs: each send within the send time-out).
    NetStatus SendAll(const void* data, std::size_t size, int timeoutMs);
    // Shuts both directions down, then closes the socket at once; bytes the peer sent and
    // this side has not read make the system reset the connection.
    void Close();
    // Closes without losing what the peer has not yet read: stops sending, reads and drops
    // what the peer still sends until it closes its side, nothing arrives for idleMs, or
    // lingerMs have passed, then closes.
    void CloseGracefully(int idleMs = 100, int lingerMs = 1000);

private:
    friend struct TcpAccess;
    static constexpr std::intptr_t kNoHandle = -1;
    static constexpr int kNoTimeout = -1;
    NetStatus ReceiveBlocking(void* buffer, std::size_t size, int timeoutMs,
                              std::size_t& received);
    std::intptr_t m_handle = kNoHandle;
    bool m_socketTimeouts = false;
    int m_receiveTimeoutMs = kNoTimeout; // the socket's receive time-out, as last set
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

// Connects to address:port (host byte order) within timeoutMs; an unopened connection, with
// nothing left open and error set, when it fails.
TcpConnection ConnectTcp(std::uint32_t address, std::uint16_t port, int timeoutMs,
                         std::string& error);

} // namespace platform
