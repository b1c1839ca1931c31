/*
 * Keeps one blocking TCP connection to the loopback address, over which frames and replies take
 * turns. Exchange needs a successful Connect first, since both work on the one stored descriptor.
 */
#include "bench/plain_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

PlainClient::~PlainClient() {
    if (m_socket != -1)
        ::close(static_cast<int>(m_socket));
}

bool PlainClient::Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1)
        return false;
    // Stored before connecting, so that the destructor closes the descriptor even when the
    // connection is refused.
    m_socket = fd;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

bool PlainClient::Exchange(const std::uint8_t* frame, std::size_t size) {
    char reply[600];
    const int fd = static_cast<int>(m_socket);
    // MSG_NOSIGNAL makes a broken connection a failed send instead of a SIGPIPE, which would end
    // the process by default.
    return ::send(fd, frame, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size) &&
           ::recv(fd, reply, sizeof reply, 0) > 0;
}
