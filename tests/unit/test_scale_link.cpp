// The scale link and the upload over it, against the scale simulator on 127.0.0.1, with a
// short reply wait so that every peer fault is seen within a fraction of a second; and the
// reply reader fed from a byte source of the test's own.
#include "scale/frames.h"
#include "scale/link.h"
#include "scale/upload.h"
#include "tests/host/test_peer.h"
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

// The scale's acknowledgement of PLU 1 of department 1, as the scale sends it.
const std::string kAcknowledgement("\x47\x4C\x01\x00\x00\x00\x2C\x04\x00\x3A\x41\x42\x0F\x00\x3A\x37\x0D",
                                   17);

// An answer frame of the scale with its checksum.
std::string AnswerFrame(char opcode, char object, const std::string& data) {
    std::string frame = {opcode, object, 1, 0, 0, 0, ','};
    frame += static_cast<char>(data.size() & 0xFF);
    frame += static_cast<char>(data.size() >> 8);
    frame += ':' + data + ':';
    unsigned sum = 0;
    for (std::size_t i = 2; i < frame.size(); ++i)
        sum += static_cast<unsigned char>(frame[i]);
    frame += static_cast<char>(sum & 0xFF);
    return frame + '\r';
}

// The refusal of PLU 1 of department 1 with an error number.
std::string Refusal(int error) {
    return AnswerFrame('N', 'L', std::string("\x41\x42\x0F\x00", 4) + static_cast<char>(error));
}

TEST(ScaleReplyReader, AnswerFramesAreReadWhole) {
    using platform::NetStatus;
    using Piece = ScriptedSource::Piece;
    const std::string refusal = Refusal(89);
    std::string badChecksum = kAcknowledgement;
    badChecksum[15] ^= 1;
    std::string noCarriageReturn = kAcknowledgement;
    noCarriageReturn[16] = '\n';
    std::string tooLong = kAcknowledgement;
    tooLong[8] = 0x02; // 516 data bytes
    const struct {
        const char* what;
        std::deque<Piece> pieces;
        LinkStatus status;
        int error;
        std::size_t reads; // how many reads the reply took
    } cases[] = {
        {"acknowledgement", {{kAcknowledgement}}, LinkStatus::Ok, 0, 1},
        {"acknowledgement in pieces",
         {{kAcknowledgement.substr(0, 1)}, {kAcknowledgement.substr(1, 8)}, {kAcknowledgement.substr(9)}},
         LinkStatus::Ok, 0, 3},
        {"refusal", {{refusal}}, LinkStatus::Refused, 89, 1},
        {"refusal after its first byte", {{refusal.substr(0, 1)}, {refusal.substr(1)}},
         LinkStatus::Refused, 89, 2},
        {"refusal without an error number", {{AnswerFrame('N', 'L', "ABCD")}}, LinkStatus::Refused,
         0, 1},
        {"wrong checksum", {{badChecksum}}, LinkStatus::Damaged, 0, 1},
        {"no carriage return", {{noCarriageReturn}}, LinkStatus::Damaged, 0, 1},
        {"length over 512", {{tooLong}}, LinkStatus::Damaged, 0, 1},
        {"bytes beyond the frame", {{kAcknowledgement + "G"}}, LinkStatus::Damaged, 0, 1},
        {"bytes beyond the largest frame",
         {{AnswerFrame('G', 'L', std::string(512, 'x')) + "x"}}, LinkStatus::Damaged, 0, 1},
        {"the largest frame", {{AnswerFrame('G', 'L', std::string(512, 'x'))}}, LinkStatus::Ok, 0,
         1},
        {"stops short", {{kAcknowledgement.substr(0, 12)}}, LinkStatus::NoReply, 0, 2},
        {"closed half way", {{refusal.substr(0, 5)}, {"", NetStatus::Closed}}, LinkStatus::Closed,
         0, 2},
        // Replies of other peers: taken as they come, one read, whatever they hold.
        {"legacy reply", {{"OK\r"}, {"OK\r"}}, LinkStatus::Ok, 0, 1},
        {"one byte", {{"x"}}, LinkStatus::Ok, 0, 1},
        {"lone G, then not a frame", {{"G"}, {"OOD\r"}, {"more"}}, LinkStatus::Ok, 0, 2},
        {"G of another object", {{"GV and more"}}, LinkStatus::Ok, 0, 1},
        {"long garbage", {{std::string(600, 'x')}}, LinkStatus::Ok, 0, 1},
        {"no reply", {{"", NetStatus::Timeout}}, LinkStatus::NoReply, 0, 1},
        {"closed", {{"", NetStatus::Closed}}, LinkStatus::Closed, 0, 1},
        {"failed", {{"", NetStatus::Failed}}, LinkStatus::Failed, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSource source(c.pieces);
        const Reply reply = ReadReply(source, 'L', 250ms);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.scaleError, c.error);
        EXPECT_EQ(source.waits.size(), c.reads);
        // Every read waits only for what is left of the one reply wait.
        for (int wait : source.waits)
            EXPECT_LE(wait, 250);
    }
}

// A link with a short wait, pointed at a simulator of its own.
class LinkPeer : public ::testing::Test {
protected:
    void Start(SimFault fault, int closeAfter = 1,
               scale_sim::ReplyForm reply = scale_sim::ReplyForm::Scale) {
        scale_sim::SimOptions options;
        options.port = 0;
        options.fault = fault;
        options.reply = reply;
        options.closeAfter = closeAfter;
        options.delayMs = 100;
        scale = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = scale->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        address = ScaleAddress{platform::kLoopbackAddress, started.port};
    }
    LinkStatus Clear() {
        return link.Exchange(kClearBaseFrame.data(), kClearBaseFrame.size()).status;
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
            EXPECT_TRUE(result.reply.status == LinkStatus::Closed ||
                        result.reply.status == LinkStatus::NotSent);
        } else {
            EXPECT_EQ(result.reply.status, c.expected);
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

// A slow answer is waited for, and so is the rest of an answer that comes in pieces; a lone
// byte of the scale's answer is not an answer, while another peer's one byte is its reply.
TEST_F(LinkPeer, SlowSplitAndShortReplies) {
    using scale_sim::ReplyForm;
    const struct {
        SimFault fault;
        ReplyForm reply;
        UploadStatus status;
    } cases[] = {
        {SimFault::ReplyDelay, ReplyForm::Scale, UploadStatus::Done},
        {SimFault::SplitReply, ReplyForm::Scale, UploadStatus::Done},
        {SimFault::PartialReply, ReplyForm::Legacy, UploadStatus::Done},
        {SimFault::PartialReply, ReplyForm::Scale, UploadStatus::LinkFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(scale_sim::SimFaultToName(c.fault)) +
                     (c.reply == ReplyForm::Legacy ? ", legacy" : ""));
        Start(c.fault, 1, c.reply);
        ASSERT_TRUE(link.Open(address));
        const Clock::time_point start = Clock::now();
        const UploadResult result = Upload(2);
        EXPECT_EQ(result.status, c.status);
        EXPECT_LT(Clock::now() - start, kShortWait + 1s);
        if (c.status == UploadStatus::LinkFailed) {
            EXPECT_EQ(result.reply.status, LinkStatus::NoReply);
            EXPECT_EQ(result.sent, 0u);
        } else {
            EXPECT_EQ(result.sent, 2u);
        }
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

// A peer that answers ahead and never reads: the sends fill its buffers, and the send that
// can go no further ends the upload within the wait instead of blocking for ever.
TEST(LinkBounds, APeerThatNeverReadsEndsTheUploadWithinTheWait) {
    TestPeer peer(TestPeer::Answer::FloodUnread);
    ScaleLink link(kShortWait);
    ASSERT_TRUE(link.Open(ScaleAddress{platform::kLoopbackAddress, peer.Port()}));
    std::string xml = "<Table>";
    for (int plu = 1; plu <= 200000; ++plu)
        xml += "<Record PLU=\"" + std::to_string(plu) + "\" Code=\"1\" Name=\"x\" Price=\"1\"/>";
    const HostText goods = ToHost(xml + "</Table>");
    const Clock::time_point start = Clock::now();
    const UploadResult result = UploadGoodsTable(goods.c_str(), goods.size(), link);
    EXPECT_EQ(result.status, UploadStatus::LinkFailed);
    EXPECT_EQ(result.reply.status, LinkStatus::NotSent);
    EXPECT_LT(result.sent, result.records);
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_FALSE(link.IsConnected());
}

// A listener that takes no more connections, as a scale that is off looks on a network: the
// connect gives up after the wait and leaves nothing open.
TEST(LinkBounds, AConnectThatIsNotAnsweredEndsWithinTheWait) {
    platform::TcpListener listener;
    ASSERT_TRUE(listener.Open(platform::kLoopbackAddress, 0)) << listener.Error();
    // Fills the listener's queue; the clients beyond it are not answered.
    std::vector<platform::TcpConnection> waiting;
    for (int i = 0; i < 64; ++i) {
        std::string error;
        platform::TcpConnection client =
            platform::ConnectTcp(platform::kLoopbackAddress, listener.Port(), 100, error);
        if (!client.IsOpen())
            break;
        waiting.push_back(std::move(client));
    }
    ScaleLink link(kShortWait);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(link.Open(ScaleAddress{platform::kLoopbackAddress, listener.Port()}));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kShortWait - 10ms);
    EXPECT_LT(took, kShortWait + 1s);
    EXPECT_FALSE(link.IsConnected());
}

} // namespace
