/*
 * Runs the same send-and-receive exchange over Winsock, which has to be started before the first
 * socket call. Connect starts it and the destructor ends it, with the stored socket as the sign
 * that both are due.
 */
#include "bench/plain_client.h"

#include <winsock2.h>

PlainClient::~PlainClient() {
    if (m_socket != -1) {
        ::closesocket(static_cast<SOCKET>(m_socket));
        ::WSACleanup();
    }
}

bool PlainClient::Connect(std::uint16_t port) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        ::WSACleanup();
        // The socket member is still -1 here, so the destructor will not call WSACleanup a second
        // time.
        return false;
    }
    m_socket = static_cast<std::intptr_t>(s);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

bool PlainClient::Exchange(const std::uint8_t* frame, std::size_t size) {
    char reply[600];
    const SOCKET s = static_cast<SOCKET>(m_socket);
    // A receive of 0 bytes means the peer closed the connection, and counts as a failure like an
    // error does.
    return ::send(s, reinterpret_cast<const char*>(frame), static_cast<int>(size), 0) ==
               static_cast<int>(size) &&
           ::recv(s, reply, sizeof reply, 0) > 0;
}
