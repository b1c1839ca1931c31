#include "scale/link.h"

#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/number_text.h"

#include <algorithm>
#include <string>

namespace {

int Milliseconds(std::chrono::milliseconds wait) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 0x7FFFFFFF));
}

LinkStatus StatusOf(platform::NetStatus status) {
    switch (status) {
    case platform::NetStatus::Ok:
        return LinkStatus::Ok;
    case platform::NetStatus::Timeout:
        return LinkStatus::NoReply;
    case platform::NetStatus::Closed:
        return LinkStatus::Closed;
    case platform::NetStatus::Failed:
        break;
    }
    return LinkStatus::Failed;
}

// The replies of the link's own connection.
class ConnectionSource : public ReplySource {
public:
    explicit ConnectionSource(platform::TcpConnection& connection) : m_connection(connection) {}
    platform::NetStatus Read(std::uint8_t* buffer, std::size_t size, int waitMs,
                             std::size_t& received) override {
        return m_connection.Receive(buffer, size, waitMs, received);
    }

private:
    platform::TcpConnection& m_connection;
};

} // namespace

std::optional<ScaleAddress> ParseScaleAddress(const WideString& ip, const WideString& port) {
    const std::string text = EncodeDeviceText(ip.c_str(), ip.size());
    const std::optional<std::uint32_t> address = platform::ParseIpv4Address(text.c_str());
    const std::optional<std::uint16_t> number = ParsePortText(port);
    if (!address || !number)
        return std::nullopt;
    return ScaleAddress{*address, *number};
}

LinkStatus ReadReply(ReplySource& source, std::uint8_t* buffer, std::size_t limit,
                     std::chrono::milliseconds wait) {
    std::size_t received = 0;
    return StatusOf(source.Read(buffer, limit, Milliseconds(wait), received));
}

bool ScaleLink::Connect(const std::optional<ScaleAddress>& address) {
    m_connection.Close();
    if (!address)
        return false;
    std::string error;
    m_connection = platform::ConnectTcp(address->ip, address->port, Milliseconds(m_wait), error);
    return m_connection.IsOpen();
}

bool ScaleLink::Open(const std::optional<ScaleAddress>& address) {
    if (!m_connected)
        m_connected = Connect(address);
    return m_connected;
}

void ScaleLink::Close() {
    m_connection.Close();
    m_connected = false;
}

bool ScaleLink::Probe(const std::optional<ScaleAddress>& address) {
    const bool reached = Connect(address);
    Close();
    return reached;
}

LinkStatus ScaleLink::Exchange(const std::uint8_t* frame, std::size_t size,
                               std::size_t replyLimit) {
    const platform::NetStatus sent = m_connection.SendAll(frame, size, Milliseconds(m_wait));
    LinkStatus status = sent == platform::NetStatus::Ok       ? LinkStatus::Ok
                        : sent == platform::NetStatus::Closed ? LinkStatus::Closed
                                                              : LinkStatus::NotSent;
    if (status == LinkStatus::Ok) {
        std::uint8_t reply[kLargestFrameSize];
        ConnectionSource source(m_connection);
        status = ReadReply(source, reply, std::min(replyLimit, sizeof reply), m_wait);
    }
    if (status != LinkStatus::Ok)
        Close();
    return status;
}
