// The TCP listener and its connections on POSIX sockets. All sockets are non-blocking and
// every wait is a poll() with a time-out, repeated with the time left after EINTR.
#include "platform/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace platform {

// The friend through which the free function ConnectTcp and the listener put a descriptor into a
// connection's private handle.
struct TcpAccess {
    // The connection owns fd from here on and closes it when destroyed.
    static TcpConnection Adopt(int fd) {
        TcpConnection connection;
        connection.m_handle = fd;
        return connection;
    }
};

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
// Sending to a peer that has gone then fails with EPIPE, which SendAll reports as Closed, instead
// of raising a signal.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
// Without the flag, the SO_NOSIGPIPE option in PrepareSocket takes over where the system has it.
constexpr int kSendFlags = 0;
#endif

std::string ErrorText(const char* what, int code) {
    return std::string(what) + ": " + std::system_category().message(code);
}

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Close-on-exec, non-blocking and, where the system has no MSG_NOSIGNAL, no SIGPIPE.
bool PrepareSocket(int fd) {
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    // F_SETFL replaces the whole set of flags, so the present ones are read first and O_NONBLOCK
    // is added to them.
    int flags = ::fcntl(fd, F_GETFL);
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && flags != -1 &&
           ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits until fd has one of events or the time is up: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Computed anew in each round, so that a signal does not restart the full wait.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, events, 0};
        // A negative time would make poll wait without end; a deadline already passed therefore
        // asks with 0.
        int rc = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        // An error or hang-up on the descriptor also counts as ready; the caller's next recv, send
        // or getsockopt finds out which.
        if (rc >= 0)
            return rc > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

// A negative time-out counts as 0: one look without waiting.
Clock::time_point Deadline(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// Address and port come in host byte order: port 8080, 0x1F90, is stored as the bytes 1F 90.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// The handle ends as -1, so closing again does nothing and cannot hit a descriptor number that the
// system has reused.
void CloseFd(std::intptr_t& handle) {
    if (handle != -1)
        ::close(Fd(handle)); // not repeated after EINTR: Linux has released the descriptor
    handle = -1;
}

} // namespace

TcpConnection::~TcpConnection() {
    Close();
}

// The source is left with kNoHandle, so its destructor does not close the descriptor that moved
// here.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    // Moving onto itself would otherwise close the very stream it is meant to keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}

NetStatus TcpConnection::Receive(void* buffer, std::size_t size, int timeoutMs,
                                 std::size_t& received) {
    received = 0;
    if (!IsOpen())
        return NetStatus::Failed;
    auto deadline = Deadline(timeoutMs);
    // The socket is non-blocking, so a recv that finds nothing after all returns here to wait for
    // what is left of the time.
    for (;;) {
        int ready = WaitFor(Fd(m_handle), POLLIN, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
        ssize_t n = ::recv(Fd(m_handle), buffer, size, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return NetStatus::Ok;
        }
        if (n == 0)
            return NetStatus::Closed;
        // A reset by the peer is reported like an orderly end, not as a system error.
        if (errno == ECONNRESET)
            return NetStatus::Closed;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return NetStatus::Failed;
    }
}

// Sends first and waits only when the system's buffer is full, so data that fits goes out even
// with a time-out of 0. After Timeout a part may already have been sent.
NetStatus TcpConnection::SendAll(const void* data, std::size_t size, int timeoutMs) {
    if (!IsOpen())
        return NetStatus::Failed;
    auto deadline = Deadline(timeoutMs);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(Fd(m_handle), next, size, kSendFlags);
        if (n > 0) {
            // If 600 of 1000 bytes are taken, the next round starts at byte 600 with 400 to go.
            next += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == EPIPE || errno == ECONNRESET ? NetStatus::Closed : NetStatus::Failed;
        int ready = WaitFor(Fd(m_handle), POLLOUT, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
    }
    return NetStatus::Ok;
}

// Shutting down the sending side lets the peer read an end of stream after the data already
// queued.
void TcpConnection::Close() {
    if (IsOpen())
        ::shutdown(Fd(m_handle), SHUT_WR);
    CloseFd(m_handle);
}

TcpListener::~TcpListener() {
    Close();
}

// A listener already open is closed first, so a failed Open leaves it closed, with port 0.
bool TcpListener::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) {
        m_error = ErrorText("socket", errno);
        return false;
    }
    // Stored at once, so that the failure path below can close it through CloseFd.
    m_handle = fd;
    int one = 1;
    // Lets a restarted listener take its port back while old connections linger in TIME_WAIT.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(address, port);
    socklen_t length = sizeof sa;
    // The chain stops at the first call that fails; step names it, and errno is still that call's
    // when the text is made.
    const char* step = nullptr;
    if (!PrepareSocket(fd))
        step = "fcntl";
    else if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        step = "bind";
    else if (::listen(fd, 8) != 0)
        step = "listen";
    else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        step = "getsockname";
    if (step != nullptr) {
        m_error = ErrorText(step, errno);
        CloseFd(m_handle);
        return false;
    }
    // getsockname has overwritten sa, so a requested port 0 is replaced by the one the system
    // picked.
    m_port = ntohs(sa.sin_port);
    m_error.clear();
    return true;
}

// m_error is left alone, so the text of an earlier failure stays readable.
void TcpListener::Close() {
    CloseFd(m_handle);
    m_port = 0;
}

NetStatus TcpListener::Accept(int timeoutMs, TcpConnection& connection) {
    if (!IsOpen())
        return NetStatus::Failed;
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        int ready = WaitFor(Fd(m_handle), POLLIN, deadline);
        if (ready <= 0)
            return ready == 0 ? NetStatus::Timeout : NetStatus::Failed;
        int fd = ::accept(Fd(m_handle), nullptr, nullptr);
        if (fd != -1) {
            // Owned before it is prepared, so that returning on failure closes the new descriptor.
            TcpConnection accepted = TcpAccess::Adopt(fd);
            if (!PrepareSocket(fd)) {
                m_error = ErrorText("fcntl", errno);
                return NetStatus::Failed;
            }
            // A stream that connection held before is closed by the move; on the failing paths it
            // stays as it was.
            connection = std::move(accepted);
            return NetStatus::Ok;
        }
        // A client that gave up between poll and accept leaves nothing to accept.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            m_error = ErrorText("accept", errno);
            return NetStatus::Failed;
        }
    }
}

TcpConnection ConnectTcp(std::uint32_t address, std::uint16_t port, int timeoutMs,
                         std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) {
        error = ErrorText("socket", errno);
        return {};
    }
    // The early returns below rely on this owner to close the socket.
    TcpConnection connection = TcpAccess::Adopt(fd);
    if (!PrepareSocket(fd)) {
        error = ErrorText("fcntl", errno);
        return {};
    }
    sockaddr_in sa = MakeAddress(address, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return connection;
    // With either of these codes the connect goes on in the background, and calling it again is
    // not needed.
    if (errno != EINPROGRESS && errno != EINTR) {
        error = ErrorText("connect", errno);
        return {};
    }
    // The time-out starts here, since the non-blocking connect itself did not wait.
    int ready = WaitFor(fd, POLLOUT, Deadline(timeoutMs));
    if (ready <= 0) {
        error = ready == 0 ? "connect: timed out" : ErrorText("poll", errno);
        return {};
    }
    // The socket becomes ready whether the connect worked or not; SO_ERROR tells which, with 0 for
    // success.
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    if (code != 0) {
        error = ErrorText("connect", code);
        return {};
    }
    return connection;
}

} // namespace platform
