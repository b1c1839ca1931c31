// One command on the link against the scale simulator: the bound of the reply wait, and a
// peer that has gone.
#include "platform/sockets.h"
#include "scale/frames.h"
#include "scale/link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/scale_sim/scale_simulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::LinkStatus;

// Compares the constant alone; the tests below pass their own shorter waits to ExchangeFrame, so
// none of them has to last ten seconds.
TEST(ScaleLinkWait, TheLibraryWaitsTenSecondsForAReply) {
    EXPECT_EQ(kReplyWait, 10s);
}

using scale_sim::ScaleSimulator;
using scale_sim::SimFault;

// 127.0.0.1 in network byte order, as inet_addr gives it.
std::uint32_t Loopback() {
    return *platform::ParseIpv4Address("127.0.0.1");
}

class ScalePeer : public ::testing::Test {
protected:
    // started_ is set once StartSockets has succeeded, so TearDown knows whether StopSockets is
    // due even after an ASSERT left this function early.
    void Start(SimFault fault) {
        scale_sim::SimOptions options;
        // Port 0 lets the system pick a free port, which the simulator hands back in started.port.
        options.port = 0;
        options.fault = fault;
        scale = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = scale->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        ASSERT_TRUE(platform::StartSockets(record));
        started_ = true;
        socket = platform::ConnectIpv4(Loopback(), started.port);
        ASSERT_NE(socket, platform::kNoSocket);
    }
    // The socket is closed before StopSockets, while the socket library is still up.
    void TearDown() override {
        platform::CloseSocket(socket);
        if (started_)
            platform::StopSockets();
    }

    LinkStatus Clear(std::chrono::milliseconds wait) {
        std::uint8_t reply[kClearBaseReplySize];
        return ExchangeFrame(socket, kClearBaseFrame.data(), kClearBaseFrame.size(), reply,
                             sizeof reply, wait);
    }

    std::unique_ptr<ScaleSimulator> scale;
    platform::SocketStartupRecord record;
    bool started_ = false;
    platform::SocketHandle socket = platform::kNoSocket;
};

TEST_F(ScalePeer, AReplyEndsTheWait) {
    Start(SimFault::None);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Clear(5s), LinkStatus::Ok);
    EXPECT_EQ(Clear(5s), LinkStatus::Ok);
    // Two waits that ran to their end would take 10 s, so less than 2 s shows that the replies
    // ended them.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(scale->Counters().clears, 2u);
}

TEST_F(ScalePeer, ASilentPeerIsWaitedForNoLongerThanTheWait) {
    Start(SimFault::NoReply);
    // Two lengths show that the bound follows the argument: 200 ms must take from 200 to under 700
    // ms, 50 ms from 50 to under 550 ms.
    for (auto wait : {200ms, 50ms}) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Clear(wait), LinkStatus::TimedOut);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, wait);
        EXPECT_LT(took, wait + 500ms);
    }
    // Both frames reached the simulator, so the timeouts came from the missing reply and not from
    // a failed send.
    EXPECT_TRUE(scale->WaitForFrames(2, 1s));
}

// Sending to a peer that has gone reports it, and raises no SIGPIPE that would end the process.
TEST_F(ScalePeer, APeerThatHasGone) {
    Start(SimFault::Refuse);
    ASSERT_TRUE(
        scale->WaitUntil([](const scale_sim::SimCounters& c) { return c.connections >= 1; }, 2s));
    LinkStatus status = LinkStatus::Ok;
    // TCP can accept a first send after the peer has closed, so sending is repeated, up to 50
    // times 10 ms apart, until an error shows.
    for (int i = 0; i < 50 && status == LinkStatus::Ok; ++i) {
        status = platform::SendAll(socket, kClearBaseFrame.data(), kClearBaseFrame.size());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, LinkStatus::Closed);
    std::uint8_t reply[kClearBaseReplySize];
    std::size_t received = 0;
    EXPECT_NE(platform::ReceiveOnce(socket, reply, sizeof reply, 200, received), LinkStatus::Ok);
}

} // namespace
