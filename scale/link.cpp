#include "scale/link.h"

platform::LinkStatus ExchangeFrame(platform::SocketHandle socket, const std::uint8_t* frame,
                                   std::size_t size, std::uint8_t* reply, std::size_t replySize,
                                   std::chrono::milliseconds wait) {
    const platform::LinkStatus sent = platform::SendAll(socket, frame, size);
    if (sent != platform::LinkStatus::Ok)
        return sent;
    std::size_t received = 0;
    return platform::ReceiveOnce(socket, reply, replySize, static_cast<int>(wait.count()),
                                 received);
}
