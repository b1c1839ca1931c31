// A scale peer of the tests' own on 127.0.0.1, for the faults that the simulator does not
// play: it answers every whole frame it reads in a way the test chooses, counts the frames,
// and ends a connection when the other side has ended its own.
#pragma once

#include "platform/net.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

class TestPeer {
public:
    enum class Answer {
        Acknowledge,   // the scale's own "GL" acknowledgement
        Refuse,        // the scale's "NL" refusal, error 84
        Long,          // 30 bytes of "OK" and padding for every frame
        Doubled,       // "OK\r" twice for every frame
        BytePieces,    // "OK\r" one byte at a time, 2 ms apart
        GarbageAfter,  // "OK\r" for every frame, and 1 MB of garbage after the first
        FloodUnread,   // "OK\r" without end from the start, and reads nothing
    };

    explicit TestPeer(Answer answer);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    std::uint16_t Port() const { return m_listener.Port(); }
    // Whole frames read so far, over every connection.
    std::size_t Frames() const { return m_frames; }
    // Waits until `count` frames have been read and the connection has ended, or the time
    // is up; whether that happened.
    bool WaitForEnd(std::size_t count, int timeoutMs) const;

private:
    void Serve();
    void Reply(platform::TcpConnection& connection, bool first);

    const Answer m_answer;
    platform::TcpListener m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_frames{0};
    std::atomic<std::size_t> m_ended{0};
    std::thread m_thread;
};
