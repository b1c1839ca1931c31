// The link to the scale: one TCP connection, each command a frame sent whole and then its
// reply read within a wait. The link also keeps the connection flag that the host sees as
// IsEnabled.
//
// A CL5000J answers a write with a frame of its own: 'G' (accepted) or 'N' (refused), the
// object letter of the frame it answers, its scale id, ',', the data length L, ':', L data
// bytes, ':', the checksum and CR. Such an answer is read whole; a peer that answers otherwise
// is taken at its first read, whatever it sent.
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
    bool operator==(const ScaleAddress& other) const {
        return ip == other.ip && port == other.port;
    }
    bool operator!=(const ScaleAddress& other) const { return !(*this == other); }
};

// The settings' Ip and Port texts as a scale address: Ip in the forms that inet_addr takes,
// in the device's text, without name resolution; Port as ParsePortText reads it. Nothing
// when either is not.
std::optional<ScaleAddress> ParseScaleAddress(const WideString& ip, const WideString& port);

// Outcome of a command on the link.
enum class LinkStatus {
    Ok,
    Refused, // the scale answered 'N' with its error number; the connection stays open
    NotSent, // the frame could not be sent whole (nothing connected, or the system refused)
    NoReply, // no reply, or not all of it, arrived within the wait
    Closed,  // the scale closed or reset the connection
    Damaged, // the scale's answer frame was damaged
    Failed,  // any other error of the system
};

// The reply to one frame.
struct Reply {
    LinkStatus status = LinkStatus::Ok;
    int scaleError = 0; // with Refused: the scale's error number, 0 when it gave none
};

// Where the bytes of a reply come from: one read of what has arrived, within a wait. The link
// reads from its connection; tests and fuzzing feed bytes of their own.
class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual platform::NetStatus Read(std::uint8_t* buffer, std::size_t size, int waitMs,
                                     std::size_t& received) = 0;
};

// Reads the reply to a frame whose object letter is `object`, within the wait. The first
// read takes whatever has arrived, up to one byte more than the largest frame. A reply that begins with 'G' or
// 'N' and the object letter is an answer frame: it is read on until all of it is in; a length
// over 512, a wrong checksum, a missing colon or CR, or bytes beyond the frame make it
// Damaged. Any other reply is that first read, not examined.
Reply ReadReply(ReplySource& source, std::uint8_t object, std::chrono::milliseconds wait);

class ScaleLink {
public:
    explicit ScaleLink(std::chrono::milliseconds wait = kReplyWait) : m_wait(wait) {}

    // The connection flag: true after a successful Open, false after Close, a probe or a
    // failed command. The host may also write it; that touches no connection.
    bool IsConnected() const { return m_connected; }
    // How long a connect, a send and each reply may take.
    std::chrono::milliseconds Wait() const { return m_wait; }
    void SetConnected(bool connected) { m_connected = connected; }

    // Connects unless the flag is already set; a connection still held while the flag was
    // written false is closed first. With the flag set, a connection held to another address
    // or port is closed and the address given is connected instead, so that goods go to the
    // scale that the settings name; one held to the same address, or none held, stays as it
    // is. Answers the flag.
    bool Open(const std::optional<ScaleAddress>& address);
    // Closes the connection held, if any, without losing what the scale has not yet read,
    // and clears the flag.
    void Close();
    // Closes what is held, connects and closes again at once; whether the scale accepted the
    // connection. The flag is clear afterwards.
    bool Probe(const std::optional<ScaleAddress>& address);

    // Sends the frame whole and reads its reply. Anything but Ok and Refused closes the
    // connection and clears the flag.
    Reply Exchange(const std::uint8_t* frame, std::size_t size);

private:
    bool Connect(const std::optional<ScaleAddress>& address);
    // Lets go of the connection held (gracefully, or at once after a link failure) and
    // clears the flag.
    void Release(bool graceful);

    std::chrono::milliseconds m_wait;
    platform::TcpConnection m_connection;
    std::optional<ScaleAddress> m_address; // of the connection held
    bool m_connected = false;
};
