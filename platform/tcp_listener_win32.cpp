// The TCP listener and its connections on Windows Sockets 2. All sockets are non-blocking and
// every wait is a select() with a time-out. Each open socket holds one WSAStartup, released by
// one WSACleanup when it is closed.
#include "platform/tcp_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <utility>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(const char* what, int code) {
    return std::string(what) + ": Windows Sockets error " + std::to_string(code);
}

// The handle is kept as an intptr_t, so INVALID_SOCKET and the -1 that CloseSocket tests for are
// the same bits.
SOCKET Sock(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

bool StartSockets() {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// A new socket with its own WSAStartup; INVALID_SOCKET with code set when it fails.
SOCKET OpenSocket(int& code) {
    if (!StartSockets()) {
        // StartSockets reports only success or failure, so a fixed code stands for whatever
        // WSAStartup returned.
        code = WSASYSNOTREADY;
        return INVALID_SOCKET;
    }
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        // Read before WSACleanup, which could replace the thread's last error.
        code = ::WSAGetLastError();
        ::WSACleanup();
    }
    return s;
}

// Takes the handle by reference and resets it to -1, so a second call does nothing and no
// WSACleanup is released twice.
void CloseSocket(std::intptr_t& handle) {
    if (handle != -1) {
        ::closesocket(Sock(handle));
        ::WSACleanup();
    }
    handle = -1;
}

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Callers work out one end point and pass it to each wait, so retries never extend the total time.
// Zero or a negative time-out gives a deadline of now, which still lets WaitFor poll once.
Clock::time_point Deadline(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

enum class Wait { Read, Write, Connect };

// Waits until s is ready or the time is up: 1 ready, 0 time-out, -1 error.
int WaitFor(SOCKET s, Wait what, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A deadline already past becomes zero, which makes select() poll instead of block; a negative
    // timeval would be invalid.
    long long us = left.count() > 0 ? left.count() : 0;
    timeval tv;
    // 2,500,000 microseconds left become 2 seconds and 500,000 microseconds, since tv_usec must
    // stay below one second.
    tv.tv_sec = static_cast<long>(us / 1000000);
    tv.tv_usec = static_cast<long>(us % 1000000);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    bool reading = what == Wait::Read;
    // Winsock ignores the first argument. It reports a failed non-blocking connect in the except
    // set, not the write set, so without &failed a refused connection would look like a time-out.
    int rc = ::select(0, reading ? &ready : nullptr, reading ? nullptr : &ready,
                      what == Wait::Connect ? &failed : nullptr, &tv);
    if (rc == SOCKET_ERROR)
        return -1;
    return rc > 0 ? 1 : 0;
}

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

} // namespace

struct TcpAccess {
    // Takes over the socket together with its WSAStartup, because closing the connection calls
    // WSACleanup too.
    static TcpConnection Adopt(SOCKET s) {
        TcpConnection connection;
        connection.m_handle = static_cast<std::intptr_t>(s);
        return connection;
    }
};

TcpConnection::~TcpConnection() {
    Close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    // Without this test a self-move would close the very socket it should keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}

// Returns after the first successful recv(), so received may be less than size; a caller that
// needs an exact amount must call again.
NetStatus TcpConnection::Receive(void* buffer, std::size_t size, int timeoutMs,
                                 std::size_t& received) {
    received = 0;
    if (!IsOpen())
        return NetStatus::Failed;
    auto deadline = Deadline(timeoutMs);
    // recv() takes its length as an int, so larger buffers are capped at 0x7FFFFFFF bytes.
    int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    for (;;) {
        int ready = WaitFor(Sock(m_handle), Wait::Read, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
        int n = ::recv(Sock(m_handle), static_cast<char*>(buffer), chunk, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return NetStatus::Ok;
        }
        if (n == 0)
            return NetStatus::Closed;
        int code = ::WSAGetLastError();
        if (code == WSAECONNRESET || code == WSAECONNABORTED)
            return NetStatus::Closed;
        // A socket reported ready can still have nothing to read; both of these codes lead back to
        // waiting on the same deadline.
        if (code != WSAEWOULDBLOCK && code != WSAEINTR)
            return NetStatus::Failed;
    }
}

// Sends first and waits only when the socket's buffer is full, so the deadline counts only then.
// On a time-out or failure part of the data may already be sent, and the caller is not told how
// much.
NetStatus TcpConnection::SendAll(const void* data, std::size_t size, int timeoutMs) {
    if (!IsOpen())
        return NetStatus::Failed;
    auto deadline = Deadline(timeoutMs);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
        int n = ::send(Sock(m_handle), next, chunk, 0);
        if (n > 0) {
            next += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        int code = ::WSAGetLastError();
        if (code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN)
            return NetStatus::Closed;
        if (code != WSAEWOULDBLOCK && code != WSAEINTR)
            return NetStatus::Failed;
        int ready = WaitFor(Sock(m_handle), Wait::Write, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
    }
    return NetStatus::Ok;
}

// Shutting down the sending side tells the peer that no more data follows, before the handle is
// released.
void TcpConnection::Close() {
    if (IsOpen())
        ::shutdown(Sock(m_handle), SD_SEND);
    CloseSocket(m_handle);
}

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::Open(std::uint32_t address, std::uint16_t port) {
    // Allows reopening: an earlier listening socket is released first, and m_port is back to 0 if
    // any step below fails.
    Close();
    int code = 0;
    SOCKET s = OpenSocket(code);
    if (s == INVALID_SOCKET) {
        m_error = ErrorText("socket", code);
        return false;
    }
    m_handle = static_cast<std::intptr_t>(s);
    // Keeps other programs from binding the same port beside this one.
    BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in sa = MakeAddress(address, port);
    int length = sizeof sa;
    // The chain stops at the first call that fails and step keeps its name, so the last error
    // still belongs to that call.
    const char* step = nullptr;
    if (!SetNonBlocking(s))
        step = "ioctlsocket";
    else if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        step = "bind";
    else if (::listen(s, 8) != 0)
        step = "listen";
    else if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        step = "getsockname";
    if (step != nullptr) {
        // The message is built before CloseSocket, whose own calls could change the last error.
        m_error = ErrorText(step, ::WSAGetLastError());
        CloseSocket(m_handle);
        return false;
    }
    // getsockname() has overwritten sa with the bound address, so asking for port 0 yields the
    // port the system picked.
    m_port = ntohs(sa.sin_port);
    m_error.clear();
    return true;
}

void TcpListener::Close() {
    CloseSocket(m_handle);
    m_port = 0;
}

NetStatus TcpListener::Accept(int timeoutMs, TcpConnection& connection) {
    if (!IsOpen())
        return NetStatus::Failed;
    // Clients that vanish before accept() send the loop round again, but all rounds share this
    // deadline.
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        int ready = WaitFor(Sock(m_handle), Wait::Read, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
        SOCKET s = ::accept(Sock(m_handle), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            // The accepted socket holds a start-up of its own, so it may outlive the listener.
            if (!StartSockets()) {
                ::closesocket(s);
                m_error = ErrorText("WSAStartup", WSASYSNOTREADY);
                return NetStatus::Failed;
            }
            // From here accepted owns the socket and its start-up, so the early return below
            // releases both through its destructor.
            TcpConnection accepted = TcpAccess::Adopt(s);
            if (!SetNonBlocking(s)) {
                m_error = ErrorText("ioctlsocket", ::WSAGetLastError());
                return NetStatus::Failed;
            }
            // The caller's connection changes only on success; the move assignment first closes
            // any socket it still held.
            connection = std::move(accepted);
            return NetStatus::Ok;
        }
        // A client that gave up between select and accept leaves nothing to accept.
        int code = ::WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINTR && code != WSAECONNRESET) {
            m_error = ErrorText("accept", code);
            return NetStatus::Failed;
        }
    }
}

TcpConnection ConnectTcp(std::uint32_t address, std::uint16_t port, int timeoutMs,
                         std::string& error) {
    int code = 0;
    SOCKET s = OpenSocket(code);
    if (s == INVALID_SOCKET) {
        error = ErrorText("socket", code);
        return {};
    }
    // Ownership passes to connection at once, so each failing return below closes the socket and
    // releases its start-up.
    TcpConnection connection = TcpAccess::Adopt(s);
    if (!SetNonBlocking(s)) {
        error = ErrorText("ioctlsocket", ::WSAGetLastError());
        return {};
    }
    sockaddr_in sa = MakeAddress(address, port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return connection;
    code = ::WSAGetLastError();
    // WSAEWOULDBLOCK means the attempt is under way; any other code is a final failure.
    if (code != WSAEWOULDBLOCK) {
        error = ErrorText("connect", code);
        return {};
    }
    int ready = WaitFor(s, Wait::Connect, Deadline(timeoutMs));
    if (ready <= 0) {
        error = ready == 0 ? "connect: timed out" : ErrorText("select", ::WSAGetLastError());
        return {};
    }
    // code still holds WSAEWOULDBLOCK, so it is cleared before SO_ERROR is read into it. Readiness
    // only says the attempt has ended; SO_ERROR tells a connection (0) from a refusal.
    code = 0;
    int length = sizeof code;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
    if (code != 0) {
        error = ErrorText("connect", code);
        return {};
    }
    return connection;
}

} // namespace platform
