// The scale link and the upload over it, against the scale simulator on 127.0.0.1, with a
// short reply wait so that every peer fault is seen within a fraction of a second; and the
// reply reader fed from a byte source of the test's own.
#include "scale/frames.h"
#include "scale/link.h"
#include "scale/upload.h"
#include "tools/host_kit/utf.h"
#include "tools/scale_sim/scale_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using scale_sim::ScaleSimulator;
using scale_sim::SimFault;

constexpr auto kShortWait = 300ms;

TEST(ScaleLinkWait, TheAddInWaitsTenSeconds) {
    EXPECT_EQ(kReplyWait, 10s);
}

TEST(ScaleAddressText, IpAndPortTexts) {
    const auto at = [](const char* ip, const char* port) {
        return ParseScaleAddress(ToHost(ip), ToHost(port));
    };
    ASSERT_TRUE(at("127.0.0.1", "2000"));
    EXPECT_EQ(at("127.0.0.1", "2000")->ip, 0x7F000001u);
    EXPECT_EQ(at("127.0.0.1", "2000")->port, 2000);
    // inet_addr's short form names the same address.
    EXPECT_EQ(at("127.1", " 2000abc")->ip, 0x7F000001u);
    EXPECT_FALSE(at("scale-1", "2000"));
    EXPECT_FALSE(at("127.0.0.256", "2000"));
    EXPECT_FALSE(at("", "2000"));
    EXPECT_FALSE(at("127.0.0.1", ""));
    EXPECT_FALSE(at("127.0.0.1", "port"));
}

// A byte source that answers each read with the next of its pieces, or with a status.
class ScriptedSource : public ReplySource {
public:
    struct Piece {
        std::string bytes;
        platform::NetStatus status = platform::NetStatus::Ok;
    };
    explicit ScriptedSource(std::deque<Piece> pieces) : m_pieces(std::move(pieces)) {}
    platform::NetStatus Read(std::uint8_t* buffer, std::size_t size, int waitMs,
                             std::size_t& received) override {
        waits.push_back(waitMs);
        received = 0;
        if (m_pieces.empty())
            return platform::NetStatus::Timeout;
        Piece piece = m_pieces.front();
        m_pieces.pop_front();
        if (piece.status != platform::NetStatus::Ok)
            return piece.status;
        received = std::min(size, piece.bytes.size());
        std::copy(piece.bytes.begin(), piece.bytes.begin() + received, buffer);
        return platform::NetStatus::Ok;
    }
    std::vector<int> waits;

private:
    std::deque<Piece> m_pieces;
};

TEST(ScaleReplyReader, OneReadWhateverItHolds) {
    using platform::NetStatus;
    const struct {
        ScriptedSource::Piece piece;
        LinkStatus expected;
    } cases[] = {
        {{"OK\r"}, LinkStatus::Ok},
        {{"x"}, LinkStatus::Ok},
        {{std::string(40, 'G')}, LinkStatus::Ok},
        {{"", NetStatus::Timeout}, LinkStatus::NoReply},
        {{"", NetStatus::Closed}, LinkStatus::Closed},
        {{"", NetStatus::Failed}, LinkStatus::Failed},
    };
    for (const auto& c : cases) {
        ScriptedSource source({c.piece, {"next"}});
        std::uint8_t buffer[kPluReplySize];
        EXPECT_EQ(ReadReply(source, buffer, sizeof buffer, 250ms), c.expected) << c.piece.bytes;
        ASSERT_EQ(source.waits.size(), 1u);
        EXPECT_EQ(source.waits[0], 250);
    }
}

// A link with a short wait, pointed at a simulator of its own.
class LinkPeer : public ::testing::Test {
protected:
    void Start(SimFault fault, int closeAfter = 1) {
        scale_sim::SimOptions options;
        options.port = 0;
        options.fault = fault;
        options.closeAfter = closeAfter;
        options.delayMs = 100;
        scale = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = scale->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        address = ScaleAddress{platform::kLoopbackAddress, started.port};
    }
    LinkStatus Clear() {
        return link.Exchange(kClearBaseFrame.data(), kClearBaseFrame.size(), kClearBaseReplySize);
    }
    UploadResult Upload(int records) {
        std::string xml = "<Table>";
        for (int plu = 1; plu <= records; ++plu)
            xml += "<Record PLU=\"" + std::to_string(plu) + "\" Code=\"" + std::to_string(plu) +
                   "\" Name=\"Товар\" Price=\"1.00\"/>";
        const HostText goods = ToHost(xml + "</Table>");
        return UploadGoodsTable(goods.c_str(), goods.size(), link);
    }

    std::unique_ptr<ScaleSimulator> scale;
    ScaleAddress address;
    ScaleLink link{kShortWait};
};

TEST_F(LinkPeer, OpenExchangeAndClose) {
    Start(SimFault::None);
    EXPECT_FALSE(link.IsConnected());
    ASSERT_TRUE(link.Open(address));
    EXPECT_EQ(Clear(), LinkStatus::Ok);
    const UploadResult result = Upload(3);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.records, 3u);
    EXPECT_EQ(result.sent, 3u);
    EXPECT_TRUE(link.IsConnected());
    link.Close();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(scale->Arrivals(), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(scale->Counters().clears, 1u);
}

TEST_F(LinkPeer, OpenWithTheFlagSetMakesNoConnection) {
    Start(SimFault::None);
    ASSERT_TRUE(link.Open(address));
    ASSERT_TRUE(link.Open(address));
    EXPECT_EQ(Clear(), LinkStatus::Ok);
    link.Close();
    EXPECT_TRUE(scale->WaitUntil([](const auto& c) { return c.connections >= 1; }, 2s));
    EXPECT_EQ(scale->Counters().connections, 1u);
    // A flag written by hand opens nothing, and the first command finds no connection.
    link.SetConnected(true);
    EXPECT_EQ(Clear(), LinkStatus::NotSent);
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(LinkPeer, NothingToConnectTo) {
    Start(SimFault::None);
    const std::uint16_t port = address.port;
    scale->Stop();
    EXPECT_FALSE(link.Open(ScaleAddress{platform::kLoopbackAddress, port}));
    EXPECT_FALSE(link.Open(std::nullopt));
    EXPECT_FALSE(link.Probe(std::nullopt));
    EXPECT_FALSE(link.IsConnected());
}

// Each peer fault ends the command within the short wait, with its own status, and leaves the
// link closed and its flag clear.
TEST_F(LinkPeer, PeerFaultsEndTheCommand) {
    const struct {
        SimFault fault;
        int closeAfter;
        LinkStatus expected;
        std::size_t sentBefore; // records the scale answered
    } cases[] = {
        {SimFault::NoReply, 1, LinkStatus::NoReply, 0},
        {SimFault::CloseAfter, 2, LinkStatus::Closed, 2},
        {SimFault::Refuse, 1, LinkStatus::Closed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(scale_sim::SimFaultToName(c.fault));
        Start(c.fault, c.closeAfter);
        ASSERT_TRUE(link.Open(address));
        if (c.fault == SimFault::Refuse) {
            ASSERT_TRUE(scale->WaitUntil([](const auto& s) { return s.connections >= 1; }, 2s));
        }
        const Clock::time_point start = Clock::now();
        const UploadResult result = Upload(4);
        const auto took = Clock::now() - start;
        EXPECT_EQ(result.status, UploadStatus::LinkFailed);
        // A peer that closes at once may be seen when the frame is sent or when its reply is
        // awaited.
        if (c.fault == SimFault::Refuse) {
            EXPECT_TRUE(result.link == LinkStatus::Closed || result.link == LinkStatus::NotSent);
        } else {
            EXPECT_EQ(result.link, c.expected);
        }
        EXPECT_EQ(result.sent, c.sentBefore);
        EXPECT_LT(took, kShortWait + 1s);
        if (c.fault == SimFault::NoReply) {
            EXPECT_GE(took, kShortWait);
        }
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(Clear(), LinkStatus::NotSent);
        scale->Stop();
    }
}

TEST_F(LinkPeer, SlowAndShortRepliesAreReplies) {
    for (SimFault fault : {SimFault::ReplyDelay, SimFault::PartialReply}) {
        SCOPED_TRACE(scale_sim::SimFaultToName(fault));
        Start(fault);
        ASSERT_TRUE(link.Open(address));
        const UploadResult result = Upload(2);
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(result.sent, 2u);
        link.Close();
        scale->Stop();
    }
}

TEST_F(LinkPeer, UploadChecksTheTableBeforeTheLink) {
    Start(SimFault::None);
    const auto upload = [&](const std::string& xml) {
        const HostText goods = ToHost(xml);
        return UploadGoodsTable(goods.c_str(), goods.size(), link).status;
    };
    EXPECT_EQ(upload(""), UploadStatus::NotXml);
    EXPECT_EQ(upload("<Table>"), UploadStatus::NotXml);
    EXPECT_EQ(upload("<Goods/>"), UploadStatus::NoTable);
    EXPECT_EQ(upload(R"(<Table><Record PLU="x" Code="1" Name="a" Price="1"/></Table>)"),
              UploadStatus::BadRecord);
    EXPECT_EQ(upload("<Table/>"), UploadStatus::NotConnected);
    EXPECT_FALSE(ClearGoodsBase(link));
    ASSERT_TRUE(link.Open(address));
    EXPECT_EQ(upload("<Table/>"), UploadStatus::Done);
    EXPECT_TRUE(ClearGoodsBase(link));
    EXPECT_EQ(scale->Counters().frames, 1u);
}

} // namespace
