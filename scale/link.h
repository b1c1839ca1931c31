// The link to the scale: one TCP connection, each command a frame sent whole and then one
// reply read within a wait. The link also keeps the connection flag that the host sees as
// IsEnabled.
#pragma once

#include "host/types.h"
#include "platform/net.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// How long the scale may take to accept a connection and to answer each frame. The add-in
// always uses this; tests of the link give it a shorter one.
constexpr std::chrono::milliseconds kReplyWait{10000};

// Where the scale listens: an IPv4 address and a TCP port, in host byte order.
struct ScaleAddress {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

// The settings' Ip and Port texts as a scale address: Ip in the forms that inet_addr takes,
// in the device's text, without name resolution; Port as ParsePortText reads it. Nothing
// when either is not.
std::optional<ScaleAddress> ParseScaleAddress(const WideString& ip, const WideString& port);

// Outcome of a command on the link.
enum class LinkStatus {
    Ok,
    NotSent, // the frame could not be sent whole (nothing connected, or the system refused)
    NoReply, // nothing arrived within the wait
    Closed,  // the scale closed or reset the connection
    Failed,  // any other error of the system
};

// Where the bytes of a reply come from: one read of what has arrived, within a wait. The link
// reads from its connection; tests and fuzzing feed bytes of their own.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual platform::NetStatus Read(std::uint8_t* buffer, std::size_t size, int waitMs,
                                     std::size_t& received) = 0;
};

// Reads the reply to one frame: one read of 1 to `limit` bytes, whose content is not
// examined; Ok, or why no reply came.
LinkStatus ReadReply(ReplySource& source, std::uint8_t* buffer, std::size_t limit,
                     std::chrono::milliseconds wait);

class ScaleLink {
public:
    explicit ScaleLink(std::chrono::milliseconds wait = kReplyWait) : m_wait(wait) {}

    // The connection flag: true after a successful Open, false after Close, a probe or a
    // failed command. The host may also write it; that touches no connection.
    bool IsConnected() const { return m_connected; }
    void SetConnected(bool connected) { m_connected = connected; }

    // Connects unless the flag is already set (then nothing happens); a connection still held
    // while the flag was written false is closed first. Answers the flag.
    bool Open(const std::optional<ScaleAddress>& address);
    // Closes the connection held, if any, and clears the flag.
    void Close();
    // Closes what is held, connects and closes again at once; whether the scale accepted the
    // connection. The flag is clear afterwards.
    bool Probe(const std::optional<ScaleAddress>& address);

    // Sends the frame whole and reads its reply of at most `replyLimit` bytes. Anything but
    // Ok closes the connection and clears the flag.
    LinkStatus Exchange(const std::uint8_t* frame, std::size_t size, std::size_t replyLimit);

private:
    bool Connect(const std::optional<ScaleAddress>& address);

    std::chrono::milliseconds m_wait;
    platform::TcpConnection m_connection;
    bool m_connected = false;
};
