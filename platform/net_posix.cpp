// The socket primitives on POSIX.
#include "platform/net_os.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::net_os {

namespace {

#ifdef MSG_NOSIGNAL
// A send to a peer that has gone then fails with EPIPE, which IoOfErrno reports as Closed, instead
// of raising a signal.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

std::string ErrorText(const char* what, int code) {
    return std::string(what) + ": " + std::system_category().message(code);
}

// Reads errno, so it has to run before any other call can change it. A blocking socket whose own
// time-out expires also sets EAGAIN, which is how ReceiveBlocking comes to see WouldBlock.
Io IoOfErrno() {
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels would not compile.
    case EWOULDBLOCK:
#endif
        return Io::WouldBlock;
    case EINTR:
        return Io::Interrupted;
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
        return Io::Closed;
    default:
        return Io::Failed;
    }
}

// Close-on-exec, non-blocking and, where the system has no MSG_NOSIGNAL, no SIGPIPE.
bool Prepare(int fd) {
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    // The present flags are read first so that O_NONBLOCK is added to them rather than replacing
    // them.
    const int flags = ::fcntl(fd, F_GETFL);
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && flags != -1 &&
           ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Takes host byte order and stores network order: 0x7F000001 becomes the bytes 7F 00 00 01, and
// port 8080 (0x1F90) becomes 1F 90.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

} // namespace

Handle OpenSocket(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) {
        error = ErrorText("socket", errno);
        return kNoHandle;
    }
    if (!Prepare(fd)) {
        // The text is made before the close, which may overwrite errno.
        error = ErrorText("fcntl", errno);
        ::close(fd);
        return kNoHandle;
    }
    return fd;
}

void CloseSocket(Handle handle, bool shutdown) {
    if (shutdown)
        ::shutdown(Fd(handle), SHUT_RDWR);
    ::close(Fd(handle)); // not repeated after EINTR: the descriptor is released either way
}

bool SetBlocking(Handle handle) {
    // Clears only the O_NONBLOCK that Prepare set; the other flags stay.
    const int flags = ::fcntl(Fd(handle), F_GETFL);
    return flags != -1 && ::fcntl(Fd(handle), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool SetTimeout(Handle handle, bool receive, int waitMs) {
    timeval tv;
    // Split so that the microseconds stay below one million: 1500 ms gives 1 s and 500000 us. A
    // waitMs of 0 gives a zero timeval, which means no time-out.
    tv.tv_sec = waitMs / 1000;
    tv.tv_usec = (waitMs % 1000) * 1000;
    return ::setsockopt(Fd(handle), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv,
                        sizeof tv) == 0;
}

void ShutdownSend(Handle handle) {
    ::shutdown(Fd(handle), SHUT_WR);
}

Io Wait(Handle handle, Readiness what, int waitMs) {
    // A background connect shows its end, good or bad, as writability, so Connect polls for the
    // same event as Write.
    pollfd entry{Fd(handle), static_cast<short>(what == Readiness::Read ? POLLIN : POLLOUT), 0};
    const int rc = ::poll(&entry, 1, waitMs);
    // poll also counts an error or a hang-up as ready; the receive, send or ConnectResult that
    // follows brings out the reason.
    if (rc > 0)
        return Io::Done;
    if (rc == 0)
        return Io::WouldBlock;
    return errno == EINTR ? Io::Interrupted : Io::Failed;
}

Io Receive(Handle handle, void* buffer, std::size_t size, std::size_t& done) {
    done = 0;
    const ssize_t n = ::recv(Fd(handle), buffer, size, 0);
    if (n > 0) {
        done = static_cast<std::size_t>(n);
        return Io::Done;
    }
    // Zero bytes mean that the peer ended its stream. A size of 0 could give the same answer, so
    // callers pass a buffer with room.
    return n == 0 ? Io::Closed : IoOfErrno();
}

Io Send(Handle handle, const void* data, std::size_t size, std::size_t& done) {
    done = 0;
    const ssize_t n = ::send(Fd(handle), data, size, kSendFlags);
    if (n >= 0) {
        // May be less than size; SendAll moves on by this count and sends the rest.
        done = static_cast<std::size_t>(n);
        return Io::Done;
    }
    return IoOfErrno();
}

Io StartConnect(Handle handle, std::uint32_t address, std::uint16_t port, std::string& error) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (::connect(Fd(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return Io::Done;
    // Cut short by a signal, the connect goes on in the background like one in progress.
    if (errno == EINPROGRESS || errno == EINTR)
        return Io::WouldBlock;
    error = ErrorText("connect", errno);
    return Io::Failed;
}

bool ConnectResult(Handle handle, std::string& error) {
    int code = 0;
    socklen_t length = sizeof code;
    // SO_ERROR hands over the pending error and clears it, so the outcome can be read only once
    // per connect. If the query itself fails, its errno takes the place of the outcome.
    if (::getsockopt(Fd(handle), SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    if (code == 0)
        return true;
    error = ErrorText("connect", code);
    return false;
}

bool Bind(Handle handle, std::uint32_t address, std::uint16_t port) {
    int one = 1;
    // Lets a restarted listener take its port back while old connections linger in TIME_WAIT.
    ::setsockopt(Fd(handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = MakeAddress(address, port);
    return ::bind(Fd(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool Listen(Handle handle) {
    // The 8 is a hint to the system for how many clients may queue until Accept takes them.
    return ::listen(Fd(handle), 8) == 0;
}

// After a bind to port 0 this is the way to learn which port the system picked.
std::optional<std::uint16_t> LocalPort(Handle handle) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return std::nullopt;
    return ntohs(sa.sin_port);
}

std::string LastError(const char* what) {
    // Must directly follow the failed call, while errno is still that call's.
    return ErrorText(what, errno);
}

Handle Accept(Handle listener, Io& io, std::string& error) {
    const int fd = ::accept(Fd(listener), nullptr, nullptr);
    if (fd == -1) {
        // ECONNABORTED means that the client left before it was accepted. As WouldBlock it sends
        // the caller back to waiting for the next one, within the same deadline.
        io = errno == ECONNABORTED ? Io::WouldBlock : IoOfErrno();
        if (io == Io::Failed || io == Io::Closed)
            error = ErrorText("accept", errno);
        return kNoHandle;
    }
    // Whether an accepted socket takes over the listener's flags differs between systems, so they
    // are set anew.
    if (!Prepare(fd)) {
        error = ErrorText("fcntl", errno);
        ::close(fd);
        io = Io::Failed;
        return kNoHandle;
    }
    io = Io::Done;
    return fd;
}

std::optional<std::uint32_t> ParseIpv4(const char* text) {
    const in_addr_t address = ::inet_addr(text);
    if (address == INADDR_NONE)
        return std::nullopt;
    return ntohl(address);
}

} // namespace platform::net_os
