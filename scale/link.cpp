/*
 * Runs the TCP conversation with the scale: connect, send one frame, read its reply, and drop the
 * link when that fails. Exchange sends and passes the connection to ReadReply through a
 * ConnectionSource, so the framing logic knows only the ReplySource interface. Connect changes the
 * connection and m_address, while its callers settle m_connected. The flag and the connection are
 * separate state: the host can set the flag with nothing connected.
 */
#include "scale/link.h"

#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/number_text.h"

#include <algorithm>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
bool IsAnswerOpcode(std::uint8_t byte) {
    return byte == kGoodOpcode || byte == kNoGoodOpcode;
}

// A deadline already passed gives a negative count, which becomes 0, a read that does not wait; a
// count too large for int is capped.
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

// Both texts are parsed before either result is tested; one bad text is enough to give nothing.
std::optional<ScaleAddress> ParseScaleAddress(const WideString& ip, const WideString& port) {
    const std::string text = EncodeDeviceText(ip.c_str(), ip.size());
    const std::optional<std::uint32_t> address = platform::ParseIpv4Address(text.c_str());
    const std::optional<std::uint16_t> number = ParsePortText(port);
    if (!address || !number)
        return std::nullopt;
    return ScaleAddress{*address, *number};
}

Reply ReadReply(ReplySource& source, std::uint8_t object, std::chrono::milliseconds wait) {
    // One deadline covers all the reads, so a peer that sends byte by byte cannot stretch the
    // wait.
    const Clock::time_point deadline = Clock::now() + wait;
    // One byte more than the largest frame, so that bytes beyond even the largest answer are
    // seen in the same read.
    std::uint8_t buffer[kLargestFrameSize + 1];
    std::size_t have = 0;
    // Reads what has arrived next, within what is left of the wait (none once it has passed).
    const auto readMore = [&]() -> LinkStatus {
        // Rounded up, so that a remaining 0.4 ms asks for 1 ms and not for 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        std::size_t received = 0;
        const LinkStatus status =
            StatusOf(source.Read(buffer + have, sizeof buffer - have, Milliseconds(left), received));
        have += received;
        return status;
    };
    LinkStatus status = readMore();
    // A lone 'G' or 'N' is read on until the second byte tells what the reply is.
    while (status == LinkStatus::Ok && have == 1 && IsAnswerOpcode(buffer[0]))
        status = readMore();
    // A reply that is no answer frame leaves here with Ok. The opcode is tested before buffer[1],
    // which a one-byte reply has not filled.
    if (status != LinkStatus::Ok || !IsAnswerOpcode(buffer[0]) || buffer[1] != object)
        return {status};
    while (status == LinkStatus::Ok && have < kFrameHeaderSize)
        status = readMore();
    if (status != LinkStatus::Ok)
        return {status};
    const std::size_t length = FrameDataLength(buffer);
    // The field can say up to 65535, so it is checked before the loop reads that much. With at
    // most 512 the frame is 525 bytes, and the loop below always has room left in the 526-byte
    // buffer.
    if (length > kLargestDataLength)
        return {LinkStatus::Damaged};
    const std::size_t size = length + kFrameOverhead;
    while (status == LinkStatus::Ok && have < size)
        status = readMore();
    if (status != LinkStatus::Ok)
        return {status};
    // The first read may have brought more than the frame, so `have` can exceed `size`.
    if (have != size || !IsWholeFrame(buffer, size))
        return {LinkStatus::Damaged};
    if (buffer[0] == kGoodOpcode)
        return {LinkStatus::Ok};
    // The error number is the fifth data byte, frame offset 14; a refusal with fewer than five
    // data bytes gives 0.
    return {LinkStatus::Refused, length >= kRefusalErrorOffset + 1 ? buffer[kFrameDataOffset + kRefusalErrorOffset] : 0};
}

bool ScaleLink::Connect(const std::optional<ScaleAddress>& address) {
    // The old connection goes even when no address is given, so a failed Connect leaves nothing
    // held.
    m_connection.CloseGracefully();
    m_address.reset();
    if (!address)
        return false;
    std::string error;
    m_connection = platform::ConnectTcp(address->ip, address->port, Milliseconds(m_wait), error);
    // Each reply then costs one receive, within a time-out of the socket; each send is bounded
    // by the same wait.
    if (m_connection.IsOpen() && !m_connection.UseSocketTimeouts(Milliseconds(m_wait)))
        m_connection.Close();
    if (m_connection.IsOpen())
        m_address = address;
    return m_connection.IsOpen();
}

bool ScaleLink::Open(const std::optional<ScaleAddress>& address) {
    // An absent address also differs from the one held: Open then closes the connection and
    // answers false.
    const bool elsewhere = m_connection.IsOpen() && m_address != address;
    if (!m_connected || elsewhere)
        m_connected = Connect(address);
    return m_connected;
}

void ScaleLink::Close() {
    Release(true);
}

void ScaleLink::Release(bool graceful) {
    if (graceful)
        m_connection.CloseGracefully();
    else
        m_connection.Close();
    m_address.reset();
    m_connected = false;
}

// Takes the place of a connection already held, so an open link does not survive a probe.
bool ScaleLink::Probe(const std::optional<ScaleAddress>& address) {
    const bool reached = Connect(address);
    Close();
    return reached;
}

// The object letter is taken from the frame sent: after "WL" only "GL" or "NL" counts as an answer
// frame. A failed link is not reused, since a late reply would be taken for the answer to the next
// frame.
Reply ScaleLink::Exchange(const std::uint8_t* frame, std::size_t size) {
    const platform::NetStatus sent = m_connection.SendAll(frame, size, Milliseconds(m_wait));
    Reply reply;
    if (sent == platform::NetStatus::Ok) {
        ConnectionSource source(m_connection);
        reply = ReadReply(source, frame[kFrameObjectOffset], m_wait);
    } else {
        reply.status = sent == platform::NetStatus::Closed ? LinkStatus::Closed : LinkStatus::NotSent;
    }
    // A failed link is closed at once: nothing it still holds is worth waiting for.
    if (reply.status != LinkStatus::Ok && reply.status != LinkStatus::Refused)
        Release(false);
    return reply;
}
