// The scale link's TCP client on POSIX sockets. The socket stays blocking; a reply is awaited
// with poll() and read with one recv(). Calls interrupted by a signal are resumed.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif
// Readiness has been seen before each read; should it not hold, the read must not block.
#ifdef MSG_DONTWAIT
constexpr int kReceiveFlags = MSG_DONTWAIT;
#else
constexpr int kReceiveFlags = 0;
#endif

int Fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

// A stream socket that a child process of the host does not inherit and that, where the
// system lacks MSG_NOSIGNAL, does not raise SIGPIPE either.
int NewStreamSocket() {
#ifdef SOCK_CLOEXEC
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd != -1)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    if (fd != -1) {
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
    }
#endif
    return fd;
}

// A connect() cut short by a signal goes on in the background; this waits for its outcome,
// still bounded by the system's own connect time-out.
bool FinishInterruptedConnect(int fd) {
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        int rc = ::poll(&entry, 1, -1);
        if (rc > 0)
            break;
        if (rc < 0 && errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

LinkStatus StatusOfErrno() {
    return errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN ? LinkStatus::Closed
                                                                      : LinkStatus::Failed;
}

} // namespace

bool StartSockets(SocketStartupRecord&) {
    return true;
}

void StopSockets() {}

std::optional<std::uint32_t> ParseIpv4Address(const char* text) {
    const in_addr_t address = ::inet_addr(text);
    if (address == INADDR_NONE)
        return std::nullopt;
    return static_cast<std::uint32_t>(address);
}

SocketHandle ConnectIpv4(std::uint32_t address, std::uint16_t port) {
    const int fd = NewStreamSocket();
    if (fd == -1)
        return kNoSocket;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (rc == 0 || (errno == EINTR && FinishInterruptedConnect(fd)))
        return fd;
    ::close(fd);
    return kNoSocket;
}

LinkStatus SendAll(SocketHandle socket, const void* data, std::size_t size) {
    if (socket == kNoSocket)
        return LinkStatus::Failed;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(Fd(socket), next, size, kSendFlags);
        if (sent > 0) {
            next += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR) {
            return StatusOfErrno();
        }
    }
    return LinkStatus::Ok;
}

LinkStatus ReceiveOnce(SocketHandle socket, void* buffer, std::size_t size, int waitMs,
                       std::size_t& received) {
    received = 0;
    if (socket == kNoSocket)
        return LinkStatus::Failed;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{Fd(socket), POLLIN, 0};
        const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return LinkStatus::Failed;
        if (ready == 0) {
            // poll() may wake a little early by the clock; only a wait used up counts.
            if (Clock::now() < deadline)
                continue;
            return LinkStatus::TimedOut;
        }
        const ssize_t n = ::recv(Fd(socket), buffer, size, kReceiveFlags);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return LinkStatus::Ok;
        }
        if (n == 0)
            return LinkStatus::Closed;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return StatusOfErrno();
    }
}

void CloseSocket(SocketHandle& socket) {
    if (socket == kNoSocket)
        return;
    ::shutdown(Fd(socket), SHUT_RDWR);
    ::close(Fd(socket)); // not repeated after EINTR: the descriptor is released either way
    socket = kNoSocket;
}

} // namespace platform
