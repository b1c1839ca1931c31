// Peers that answer otherwise than the scale, a change of scale between two OpenPorts, texts
// that would cost the parser too much, several threads on one object, and the resources that
// many connections leave behind: all through the exports.
#include "platform/process.h"
#include "tests/component/test_scale_fixture.h"
#include "tests/host/test_peer.h"

#include <thread>

namespace {

using namespace scale_test;

std::string GoodsTable(int records) {
    std::vector<scale_test::Goods> goods;
    for (int32_t plu = 1; plu <= records; ++plu)
        goods.push_back({plu, plu, "Товар " + std::to_string(plu), "1.00"});
    return TableXml(goods);
}

// Whatever a peer sends beyond a short answer, every frame reaches it, and the upload neither
// runs ahead of it nor loses frames when the connection is closed.
TEST(ScaleOtherPeers, EveryFrameReachesThePeer) {
    const struct {
        TestPeer::Answer answer;
        const char* what;
    } cases[] = {
        {TestPeer::Answer::Acknowledge, "the scale's acknowledgements"},
        {TestPeer::Answer::Long, "30-byte answers"},
        {TestPeer::Answer::Doubled, "two answers to every frame"},
        {TestPeer::Answer::BytePieces, "answers one byte at a time"},
        {TestPeer::Answer::GarbageAfter, "1 MB of garbage after the first answer"},
    };
    constexpr int kRecords = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestPeer peer(c.answer);
        Component component;
        PointAt(component, peer.Port());
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(Open(component));
        const std::string xml = GoodsTable(kRecords);
        ExpectUploaded(Upload(component, xml), xml);
        Close(component);
        EXPECT_TRUE(peer.WaitForEnd(kRecords, 5000));
        EXPECT_EQ(peer.Frames(), static_cast<size_t>(kRecords));
        EXPECT_LT(Clock::now() - start, 5s);
    }
}

// OpenPort goes to the scale that the settings name, and stays where it is for the same one.
TEST(ScaleSettings, OpenPortFollowsAChangeOfScale) {
    std::unique_ptr<ScaleSimulator> scales[2];
    uint16_t ports[2];
    for (int i = 0; i < 2; ++i) {
        SimOptions options;
        options.port = 0;
        scales[i] = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = scales[i]->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        ports[i] = started.port;
    }
    Component component;
    PointAt(component, ports[0]);
    ASSERT_TRUE(Open(component));
    ExpectUploaded(Upload(component, GoodsTable(1)), GoodsTable(1));
    SetText(component, kPort, std::to_string(ports[1]));
    ASSERT_TRUE(Open(component));
    ExpectUploaded(Upload(component, GoodsTable(2)), GoodsTable(2));
    EXPECT_EQ(scales[0]->Arrivals(), std::vector<int32_t>({1}));
    EXPECT_EQ(scales[1]->Arrivals(), std::vector<int32_t>({1, 2}));
    // The same address in another form is the same scale: no new connection.
    SetText(component, kIp, "127.1");
    ASSERT_TRUE(Open(component));
    EXPECT_TRUE(Clear(component));
    EXPECT_EQ(scales[1]->Counters().connections, 1u);
    // Settings that name no scale close the old connection and open none.
    SetText(component, kPort, "none");
    EXPECT_FALSE(Open(component));
    EXPECT_FALSE(IsEnabled(component));
}

TEST_F(ScaleLink, ATagWithTooManyAttributesIsRefusedAtOnce) {
    ASSERT_TRUE(Open(component));
    std::string xml = "<Table>\n<Record PLU=\"1\" Code=\"1\" Name=\"a\" Price=\"1\"";
    for (int i = 0; i < 1000000; ++i)
        xml += " a" + std::to_string(i) + "=\"\"";
    xml += "/></Table>";
    const Outcome outcome = Upload(component, xml);
    ExpectUploadFailed(outcome, "Элемент в строке 2 содержит больше 64 атрибутов; такой текст "
                                "товаров не разбирается.");
    EXPECT_LT(outcome.took, 3s);
    EXPECT_TRUE(IsEnabled(component));
    EXPECT_EQ(scale->Counters().frames, 0u);
}

// Hosts call from one thread; one that does not still gets whole commands, one after another.
TEST_F(ScaleLink, ThreadsOnOneObjectTakeTurns) {
    ASSERT_TRUE(Open(component));
    const std::string xml = GoodsTable(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                Upload(component, xml);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i) {
            Close(component);
            Open(component);
            IsEnabled(component);
            SetText(component, kPort, std::to_string(port));
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(scale->Counters().malformed, 0u);
    EXPECT_GT(scale->Counters().pluWrites, 0u);
}

// Many connections, made and failed, leave no handle behind.
TEST_F(ScaleLink, ConnectionsLeaveNoHandleBehind) {
    const std::optional<size_t> before = platform::OpenHandleCount();
    if (!before)
        GTEST_SKIP() << "the system does not tell the process's handles";
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(Open(component));
        Close(component);
    }
    SetText(component, kPort, std::to_string(ClosedPort()));
    for (int i = 0; i < 500; ++i)
        ASSERT_FALSE(Open(component));
    EXPECT_EQ(platform::OpenHandleCount(), before);
}

} // namespace
