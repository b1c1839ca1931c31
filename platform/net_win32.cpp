// The socket primitives on Windows Sockets 2. Each socket holds one WSAStartup (version 2.1),
// released by one WSACleanup when it is closed.
#include "platform/net_os.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform::net_os {

namespace {

// Windows Sockets 2.1: major version 2 in the low byte, minor version 1 in the high byte.
constexpr WORD kSocketsVersion = MAKEWORD(2, 1);
// One call moves at most this many bytes: send and recv take an int.
constexpr std::size_t kLargestChunk = 0x7FFFFFFF;

// Turns back the cast by which OpenSocket and Accept made a SOCKET into a Handle.
SOCKET Sock(Handle handle) {
    return static_cast<SOCKET>(handle);
}

// ErrorText("connect", 10061) gives "connect: Windows Sockets error 10061".
std::string ErrorText(const char* what, int code) {
    return std::string(what) + ": Windows Sockets error " + std::to_string(code);
}

// Sorts the code of a failed recv, send or accept. A code not listed here counts as Failed.
Io IoOfCode(int code) {
    switch (code) {
    case WSAEWOULDBLOCK:
    case WSAETIMEDOUT: // a blocking call that its time-out ended
        return Io::WouldBlock;
    case WSAEINTR:
        return Io::Interrupted;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return Io::Closed;
    default:
        return Io::Failed;
    }
}

// Non-blocking, and not inherited by a process that the host starts later.
bool Prepare(SOCKET s) {
    u_long on = 1;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // The answer tells of the ioctlsocket call alone, so callers put that name into their error
    // text.
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// The system counts start-ups: each true answer needs one WSACleanup, a false one needs none.
bool StartSockets() {
    WSADATA record; // filled by the system, never read
    return ::WSAStartup(kSocketsVersion, &record) == 0;
}

// Takes both values in host byte order. 0x7F000001 and port 80 are stored as the bytes 127, 0, 0,
// 1 and 0, 80.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// A size of 3,000,000,000 is cut to 2,147,483,647; Receive and Send report through done how much
// was really moved.
int Chunk(std::size_t size) {
    return static_cast<int>(size > kLargestChunk ? kLargestChunk : size);
}

} // namespace

// Each failure undoes the steps before it in reverse order, so kNoHandle leaves neither a socket
// nor a start-up behind.
Handle OpenSocket(std::string& error) {
    if (!StartSockets()) {
        error = ErrorText("WSAStartup", WSASYSNOTREADY);
        return kNoHandle;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        // The code is read before WSACleanup, which could replace it.
        error = ErrorText("socket", ::WSAGetLastError());
        ::WSACleanup();
        return kNoHandle;
    }
    if (!Prepare(s)) {
        error = ErrorText("ioctlsocket", ::WSAGetLastError());
        ::closesocket(s);
        ::WSACleanup();
        return kNoHandle;
    }
    return static_cast<Handle>(s);
}

// Call it once per handle: a second call would release a start-up that belongs to another socket.
void CloseSocket(Handle handle, bool shutdown) {
    if (shutdown)
        ::shutdown(Sock(handle), SD_BOTH);
    ::closesocket(Sock(handle));
    ::WSACleanup();
}

// Reverses the mode set by Prepare. The limits of SetTimeout matter only after this, since a
// non-blocking call returns without waiting.
bool SetBlocking(Handle handle) {
    u_long off = 0;
    return ::ioctlsocket(Sock(handle), FIONBIO, &off) == 0;
}

bool SetTimeout(Handle handle, bool receive, int waitMs) {
    // Windows takes this option as a DWORD of milliseconds, not as a timeval; zero means no limit.
    const DWORD ms = static_cast<DWORD>(waitMs);
    return ::setsockopt(Sock(handle), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO,
                        reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

// The peer reads the end of the stream, while Receive can still fetch what it sends.
void ShutdownSend(Handle handle) {
    ::shutdown(Sock(handle), SD_SEND);
}

// Done says only that the socket is ready. After Readiness::Connect it covers failure too, and
// ConnectResult tells which it was.
Io Wait(Handle handle, Readiness what, int waitMs) {
    timeval tv;
    // 2500 ms becomes 2 s and 500,000 microseconds.
    tv.tv_sec = waitMs / 1000;
    tv.tv_usec = (waitMs % 1000) * 1000;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Sock(handle), &ready);
    FD_SET(Sock(handle), &failed);
    // Whatever is not Read waits for writability, which is also how a finished connect shows
    // itself.
    const bool reading = what == Readiness::Read;
    // A connect that fails is reported among the exceptions, not as writable.
    const int rc = ::select(0, reading ? &ready : nullptr, reading ? nullptr : &ready,
                            what == Readiness::Connect ? &failed : nullptr, &tv);
    if (rc > 0)
        return Io::Done;
    if (rc == 0)
        return Io::WouldBlock;
    return ::WSAGetLastError() == WSAEINTR ? Io::Interrupted : Io::Failed;
}

Io Receive(Handle handle, void* buffer, std::size_t size, std::size_t& done) {
    done = 0;
    const int n = ::recv(Sock(handle), static_cast<char*>(buffer), Chunk(size), 0);
    if (n > 0) {
        done = static_cast<std::size_t>(n);
        return Io::Done;
    }
    // Zero bytes mean that the peer ended its stream in order; a reset arrives as an error code
    // instead.
    return n == 0 ? Io::Closed : IoOfCode(::WSAGetLastError());
}

// With Done, done may be less than size; the caller has to send the rest itself.
Io Send(Handle handle, const void* data, std::size_t size, std::size_t& done) {
    done = 0;
    const int n = ::send(Sock(handle), static_cast<const char*>(data), Chunk(size), 0);
    if (n != SOCKET_ERROR) {
        done = static_cast<std::size_t>(n);
        return Io::Done;
    }
    return IoOfCode(::WSAGetLastError());
}

Io StartConnect(Handle handle, std::uint32_t address, std::uint16_t port, std::string& error) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (::connect(Sock(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return Io::Done;
    const int code = ::WSAGetLastError();
    // The usual answer of a non-blocking socket: the connect goes on in the background, error
    // stays untouched, and Wait followed by ConnectResult gives the outcome.
    if (code == WSAEWOULDBLOCK)
        return Io::WouldBlock;
    error = ErrorText("connect", code);
    return Io::Failed;
}

// The outcome of a background connect is kept with the socket as SO_ERROR, not in WSAGetLastError;
// zero means connected.
bool ConnectResult(Handle handle, std::string& error) {
    int code = 0;
    int length = sizeof code;
    ::getsockopt(Sock(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
    if (code == 0)
        return true;
    error = ErrorText("connect", code);
    return false;
}

// The exclusive option must be set before bind to take effect. Port 0 lets the system choose one,
// which LocalPort then reads.
bool Bind(Handle handle, std::uint32_t address, std::uint16_t port) {
    // Keeps other programs from binding the same port beside this one.
    BOOL on = TRUE;
    ::setsockopt(Sock(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    const sockaddr_in sa = MakeAddress(address, port);
    return ::bind(Sock(handle), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool Listen(Handle handle) {
    return ::listen(Sock(handle), 8) == 0;
}

std::optional<std::uint16_t> LocalPort(Handle handle) {
    sockaddr_in sa{};
    int length = sizeof sa;
    if (::getsockname(Sock(handle), reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return std::nullopt;
    return ntohs(sa.sin_port);
}

// Call it straight after the failed call, before another socket call replaces the code.
std::string LastError(const char* what) {
    return ErrorText(what, ::WSAGetLastError());
}

Handle Accept(Handle listener, Io& io, std::string& error) {
    const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        const int code = ::WSAGetLastError();
        // A reset here concerns a client that left before it was accepted. The listener still
        // works, so this is not the Closed that IoOfCode would give.
        io = code == WSAECONNRESET ? Io::WouldBlock : IoOfCode(code);
        // error is written only for outcomes other than a wait or an interruption.
        if (io == Io::Failed || io == Io::Closed)
            error = ErrorText("accept", code);
        return kNoHandle;
    }
    // The accepted socket holds a start-up of its own, so that it may outlive the listener.
    if (!StartSockets()) {
        ::closesocket(s);
        error = ErrorText("WSAStartup", WSASYSNOTREADY);
        io = Io::Failed;
        return kNoHandle;
    }
    if (!Prepare(s)) {
        error = ErrorText("ioctlsocket", ::WSAGetLastError());
        // From here the socket owns a start-up, so CloseSocket releases both; the branch above had
        // only the socket to close.
        CloseSocket(static_cast<Handle>(s), false);
        io = Io::Failed;
        return kNoHandle;
    }
    io = Io::Done;
    return static_cast<Handle>(s);
}

std::optional<std::uint32_t> ParseIpv4(const char* text) {
    // Like every Windows Sockets call, inet_addr is made within a start-up.
    if (!StartSockets())
        return std::nullopt;
    const unsigned long address = ::inet_addr(text);
    ::WSACleanup();
    if (address == INADDR_NONE)
        return std::nullopt;
    return ntohl(address);
}

} // namespace platform::net_os
