// The benchmark's baseline: a plain TCP client, as simple as a socket program gets, written
// apart from the add-in's own network code so that a faster link cannot also speed up what it
// is compared with. Blocking sockets, no time-outs.
#pragma once

#include <cstddef>
#include <cstdint>

class PlainClient {
public:
    PlainClient() = default;
    ~PlainClient();
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    // Connects to 127.0.0.1 at the port.
    bool Connect(std::uint16_t port);
    // One blocking send of the whole frame, then one blocking receive of its reply.
    bool Exchange(const std::uint8_t* frame, std::size_t size);

private:
    std::intptr_t m_socket = -1;
};
