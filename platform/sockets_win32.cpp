// The scale link's TCP client on Windows Sockets 2. The socket stays blocking; a reply is
// awaited with select() and read with one recv().
#include "platform/sockets.h"

#include <winsock2.h>

#include <chrono>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// StartSockets casts the record's bytes to a WSADATA, so both its size and its alignment must
// suffice.
static_assert(sizeof(WSADATA) <= sizeof(SocketStartupRecord::bytes),
              "the start-up record holds a WSADATA");
static_assert(alignof(WSADATA) <= alignof(SocketStartupRecord), "and is aligned for one");

// Windows Sockets 2.1: major version 2 in the low byte, minor version 1 in the high byte.
constexpr WORD kSocketsVersion = MAKEWORD(2, 1);

SOCKET Sock(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// Must directly follow the failed call, as it reads the thread's last error. The codes of an ended
// connection become Closed.
LinkStatus StatusOfLastError() {
    const int code = ::WSAGetLastError();
    return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAENOTCONN ||
                   code == WSAESHUTDOWN
               ? LinkStatus::Closed
               : LinkStatus::Failed;
}

} // namespace

// The start-up belongs to the caller and must span the whole connection: ConnectIpv4 and
// CloseSocket neither take nor release one.
bool StartSockets(SocketStartupRecord& record) {
    return ::WSAStartup(kSocketsVersion, reinterpret_cast<WSADATA*>(record.bytes)) == 0;
}

void StopSockets() {
    ::WSACleanup();
}

std::optional<std::uint32_t> ParseIpv4Address(const char* text) {
    const unsigned long address = ::inet_addr(text);
    if (address == INADDR_NONE)
        return std::nullopt;
    // Stays in network byte order, because ConnectIpv4 stores the address without swapping it.
    return static_cast<std::uint32_t>(address);
}

SocketHandle ConnectIpv4(std::uint32_t address, std::uint16_t port) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    // A process that the host starts later must not inherit the connection.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(port);
    peer.sin_addr.s_addr = address;
    // The socket is still blocking, so this returns only once the connect has succeeded or failed.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return static_cast<SocketHandle>(s);
    ::closesocket(s);
    return kNoSocket;
}

LinkStatus SendAll(SocketHandle socket, const void* data, std::size_t size) {
    if (socket == kNoSocket)
        return LinkStatus::Failed;
    const char* next = static_cast<const char*>(data);
    // The system may take a part: if 600 of 1000 bytes go, the next round sends the other 400. A
    // size of zero is Ok without a call.
    while (size > 0) {
        // send takes an int, so a larger size goes out in several chunks.
        const int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
        const int sent = ::send(Sock(socket), next, chunk, 0);
        if (sent > 0) {
            next += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent == SOCKET_ERROR && ::WSAGetLastError() != WSAEINTR) {
            // Earlier chunks may already be on their way; the caller is not told how many bytes
            // went out.
            return StatusOfLastError();
        }
    }
    return LinkStatus::Ok;
}

LinkStatus ReceiveOnce(SocketHandle socket, void* buffer, std::size_t size, int waitMs,
                       std::size_t& received) {
    received = 0;
    if (socket == kNoSocket)
        return LinkStatus::Failed;
    // One fixed deadline for all rounds, so that interruptions do not lengthen the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const int chunk = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    for (;;) {
        // Rounded up, so that a remaining fraction of a microsecond does not become a wait of
        // zero.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
        // Once the deadline has passed, select gets zero and just looks once; a negative time
        // would be refused.
        const long long us = left.count() > 0 ? left.count() : 0;
        timeval tv;
        // 1,500,000 microseconds become 1 s and 500,000 microseconds.
        tv.tv_sec = static_cast<long>(us / 1000000);
        tv.tv_usec = static_cast<long>(us % 1000000);
        // select overwrites the set with its result, so each round builds a new one.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(Sock(socket), &readable);
        const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
        if (ready == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR)
            continue;
        if (ready == SOCKET_ERROR)
            return LinkStatus::Failed;
        if (ready == 0) {
            // select may return slightly early by this clock; the wait then goes on for the
            // remainder.
            if (Clock::now() < deadline)
                continue;
            return LinkStatus::TimedOut;
        }
        const int n = ::recv(Sock(socket), static_cast<char*>(buffer), chunk, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return LinkStatus::Ok;
        }
        if (n == 0)
            return LinkStatus::Closed;
        const int code = ::WSAGetLastError();
        // These two codes bring no data but do not end the connection, so the loop waits again
        // within the same deadline.
        if (code != WSAEINTR && code != WSAEWOULDBLOCK)
            return StatusOfLastError();
    }
}

void CloseSocket(SocketHandle& socket) {
    if (socket == kNoSocket)
        return;
    ::shutdown(Sock(socket), SD_BOTH);
    ::closesocket(Sock(socket));
    // Makes a second call do nothing, and SendAll and ReceiveOnce answer Failed.
    socket = kNoSocket;
}

} // namespace platform
