/*
 * Runs a small TCP server on its own thread that answers frames in one chosen way, well or badly.
 * The constructor opens the listener and then starts Serve, which takes one connection at a time,
 * cuts whole frames out of the received bytes and calls Reply for each. The waits for a connection
 * and for bytes are short, so that the stop flag is looked at often. Two atomic counters tell the
 * test's thread how far the server has come.
 */
#include "tests/host/test_peer.h"

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 20;
// Bytes of a frame besides its data: 10 up to the colon after the length, then the closing colon,
// the checksum and the carriage return.
constexpr std::size_t kFrameOverhead = 13;

// The scale's acknowledgement of PLU 1 of department 1.
const std::string kAcknowledgement("\x47\x4C\x01\x00\x00\x00\x2C\x04\x00\x3A\x41\x42\x0F\x00\x3A\x37\x0D",
                                   17);
// The scale's refusal of DeptPLU 0 with error 84.
const std::string kRefusal("\x4E\x4C\x01\x00\x00\x00\x2C\x05\x00\x3A\x00\x00\x00\x00\x54\x3A\xFA\x0D",
                           18);
const std::string kOk = "OK\r";

} // namespace

TestPeer::TestPeer(Answer answer) : m_answer(answer) {
    // Port 0 lets the system pick a free port. The listener has to be open before the thread
    // starts to accept on it.
    m_listener.Open(platform::kLoopbackAddress, 0);
    m_thread = std::thread([this] { Serve(); });
}

TestPeer::~TestPeer() {
    // Serve has to end before the members it uses are destroyed, and destroying a thread that is
    // still joinable would end the process.
    m_stopping = true;
    m_thread.join();
}

bool TestPeer::WaitForEnd(std::size_t count, int timeoutMs) const {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (m_frames >= count && m_ended > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void TestPeer::Reply(platform::TcpConnection& connection, bool first) {
    switch (m_answer) {
    case Answer::Acknowledge:
        connection.SendAll(kAcknowledgement.data(), kAcknowledgement.size(), 1000);
        break;
    case Answer::Refuse:
        connection.SendAll(kRefusal.data(), kRefusal.size(), 1000);
        break;
    case Answer::Long: {
        const std::string answer = "OK" + std::string(27, '.') + "\r";
        connection.SendAll(answer.data(), answer.size(), 1000);
        break;
    }
    case Answer::Doubled:
        connection.SendAll((kOk + kOk).data(), 2 * kOk.size(), 1000);
        break;
    case Answer::BytePieces:
        for (char c : kOk) {
            connection.SendAll(&c, 1, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        break;
    case Answer::GarbageAfter:
        connection.SendAll(kOk.data(), kOk.size(), 1000);
        if (first) {
            const std::string garbage(1 << 20, 'x');
            connection.SendAll(garbage.data(), garbage.size(), 5000);
        }
        break;
    case Answer::FloodUnread:
        break;
    }
}

void TestPeer::Serve() {
    while (!m_stopping) {
        platform::TcpConnection connection;
        if (m_listener.Accept(kPollMs, connection) != platform::NetStatus::Ok)
            continue;
        if (m_answer == Answer::FloodUnread) {
            // Answers ahead of every frame and never reads, until the other side goes.
            std::string flood;
            for (int i = 0; i < 1000; ++i)
                flood += kOk;
            while (!m_stopping) {
                // A timeout is expected once the unread answers have filled the buffers, so only
                // another failure ends the loop.
                const platform::NetStatus sent = connection.SendAll(flood.data(), flood.size(), kPollMs);
                if (sent != platform::NetStatus::Ok && sent != platform::NetStatus::Timeout)
                    break;
            }
            ++m_ended;
            continue;
        }
        std::vector<char> pending;
        bool first = true;
        while (!m_stopping) {
            char buffer[4096];
            std::size_t received = 0;
            const platform::NetStatus status =
                connection.Receive(buffer, sizeof buffer, kPollMs, received);
            if (status == platform::NetStatus::Timeout)
                continue;
            if (status != platform::NetStatus::Ok)
                break;
            pending.insert(pending.end(), buffer, buffer + received);
            // Whole frames by their own length: two letters, address, ',', length, ':'...
            while (pending.size() >= 9) {
                // Low byte first: 0x06, 0x00 gives 6, so that frame takes 6 + 13 = 19 bytes. The
                // unsigned casts keep a byte above 0x7F from turning negative.
                const std::size_t length = static_cast<unsigned char>(pending[7]) |
                                           (static_cast<unsigned char>(pending[8]) << 8);
                if (pending.size() < length + kFrameOverhead)
                    break;
                pending.erase(pending.begin(),
                              pending.begin() + static_cast<std::ptrdiff_t>(length + kFrameOverhead));
                // Counted before the reply goes out, so a test that has the answer already finds
                // its frame in Frames().
                ++m_frames;
                Reply(connection, first);
                first = false;
            }
        }
        connection.Close();
        ++m_ended;
    }
}
