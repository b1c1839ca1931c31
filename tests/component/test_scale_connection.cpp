// OpenPort, ClosePort and TestDevice over TCP on 127.0.0.1, and what becomes of the connection.
#include "tests/component/test_scale_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef __linux__
#include <filesystem>
#endif

namespace {

using namespace scale_test;

// Opens, closes and probes the TCP link through the exports and watches both ends of it. The
// ScaleLink fixture starts a simulator on a free port and points its component there before each
// test body runs. The simulator takes the next connection only after the one before has ended, so
// Accepted(n) also proves that the earlier connections are gone. IsEnabled shows the component's
// flag alone; a successful Clear shows that a working socket stands behind it.
TEST(ScaleConnection, OpenPortNeedsAnIpAndAPort) {
    Component component;
    EXPECT_FALSE(Open(component));
    EXPECT_FALSE(IsEnabled(component));
}

TEST_F(ScaleLink, OpenCloseAndOpenAgain) {
    EXPECT_TRUE(Open(component));
    EXPECT_TRUE(IsEnabled(component));
    EXPECT_TRUE(Accepted(1));
    // While connected, OpenPort makes no second connection.
    EXPECT_TRUE(Open(component));
    Close(component);
    EXPECT_FALSE(IsEnabled(component));
    // Closing a closed port is harmless and does not get in the way of the next OpenPort.
    Close(component);
    EXPECT_TRUE(Open(component));
    EXPECT_TRUE(Accepted(2));
    EXPECT_TRUE(Clear(component));
    // Accepted is content with more connections than asked for; this exact count shows that the
    // OpenPort made while connected added none.
    EXPECT_EQ(scale->Counters().connections, 2u);
    EXPECT_EQ(scale->Counters().clears, 1u);
}

TEST_F(ScaleLink, PortTexts) {
    const std::string p = std::to_string(port);
    struct Row {
        std::string text;
        bool connects;
    };
    // Leading blanks, a plus sign and zeros are passed over, and reading stops at the first
    // character that is no digit. The number must lie in 1 to 65535. With port 40000, the row port
    // + 65536 holds 105536, whose low 16 bits are 40000 again: it has to be refused for its size,
    // not cut down to a port that would connect.
    const Row rows[] = {
        {p, true},
        {" \t" + p, true},
        {p + "abc", true},
        {"+" + p, true},
        {"000" + p, true},
        {"", false},
        {"abc", false},
        {"-" + p, false},
        {"0", false},
        {"65536", false},
        // Numbers whose low 16 bits are the port.
        {std::to_string(port + 65536), false},
        {std::to_string(port + 4294967296LL), false},
        {"99999999999999999999", false},
    };
    uint64_t connections = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("Port \"" + row.text + "\"");
        SetText(component, kPort, row.text);
        EXPECT_EQ(Open(component), row.connects);
        EXPECT_EQ(IsEnabled(component), row.connects);
        // Without this, the next row would start from an open connection and not show what its own
        // text does.
        Close(component);
        connections += row.connects ? 1 : 0;
    }
    // A connect can succeed before the simulator has accepted it, so the test waits first and then
    // compares the exact number.
    EXPECT_TRUE(Accepted(connections));
    EXPECT_EQ(scale->Counters().connections, connections);
}

TEST_F(ScaleLink, IpTexts) {
    struct Row {
        std::string text;
        bool connects;
    };
    // No name is looked up, so "localhost" fails, while "127.1" is read as 127.0.0.1. Characters
    // beyond ASCII must be refused before any narrowing to bytes could turn them into digits.
    const Row rows[] = {
        {"127.0.0.1", true},
        {"127.1", true}, // a form inet_addr takes
        {"", false},
        {"localhost", false},
        {"127.0.0.256", false},
        {"127.0.0.1.1", false},
        {"127.0.0.\xC4\xB1", false}, // U+0131, whose low byte is '1'
        {"127.0.0.1\xE2\x80\xA2", false},
        {"\xEF\xBC\x91\x32\x37.0.0.1", false}, // a full-width digit one
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("Ip \"" + row.text + "\"");
        SetText(component, kIp, row.text);
        EXPECT_EQ(Open(component), row.connects);
        Close(component);
    }
}

TEST_F(ScaleLink, TestDeviceSucceeds) {
    const Outcome outcome = TestDevice(component);
    EXPECT_TRUE(outcome.call);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.first, "");
    // The second text is written on failure only, so the caller's own value survives a success.
    EXPECT_EQ(outcome.second, "keep");
    EXPECT_FALSE(IsEnabled(component));
    EXPECT_TRUE(Accepted(1));
}

TEST_F(ScaleLink, TestDeviceFailsWithItsTexts) {
    const uint16_t closed = ClosedPort();
    // Three causes, a refused connection, a port without digits and a name in place of an address,
    // lead to the same two texts.
    const std::string settings[][2] = {
        {"127.0.0.1", std::to_string(closed)},
        {"127.0.0.1", "no port"},
        {"localhost", std::to_string(port)},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting[0] + ":" + setting[1]);
        SetText(component, kIp, setting[0]);
        SetText(component, kPort, setting[1]);
        // Earlier blocks stay in the list, so this count marks where those of the coming call
        // begin.
        const size_t blocks = component.memory.Blocks().size();
        const Outcome outcome = TestDevice(component);
        // The failure is told by the result alone; the call itself succeeds, unlike a failed
        // UploadGoods.
        EXPECT_TRUE(outcome.call);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.first, kTestFailed);
        EXPECT_EQ(outcome.second, kCheckSettings);
        // Both texts are host blocks of their exact size.
        ASSERT_EQ(component.memory.Blocks().size(), blocks + 2);
        EXPECT_EQ(component.memory.Blocks()[blocks].size, (ToHost(kTestFailed).size() + 1) * 2);
        EXPECT_EQ(component.memory.Blocks()[blocks + 1].size,
                  (ToHost(kCheckSettings).size() + 1) * 2);
    }
}

TEST_F(ScaleLink, TestDeviceWhileConnectedClosesTheOpenConnection) {
    ASSERT_TRUE(Open(component));
    EXPECT_TRUE(TestDevice(component).result);
    // The simulator takes the probe only once the first connection has ended.
    EXPECT_TRUE(Accepted(2));
    EXPECT_FALSE(IsEnabled(component));
    EXPECT_FALSE(Clear(component));
    // Neither the probe nor the refused Clear sent a command to the scale.
    EXPECT_EQ(scale->Counters().frames, 0u);

    // A failed probe leaves the component disconnected too.
    ASSERT_TRUE(Open(component));
    SetText(component, kPort, std::to_string(ClosedPort()));
    EXPECT_FALSE(TestDevice(component).result);
    EXPECT_TRUE(Accepted(3));
    EXPECT_FALSE(IsEnabled(component));
}

TEST_F(ScaleLink, DoneAndDestructionCloseTheConnection) {
    // A second client of the same simulator: it is accepted only if the component under test has
    // let go of its connection.
    Component probe;
    PointAt(probe, port);
    ASSERT_TRUE(Open(component));
    component.initDone()->Done();
    EXPECT_FALSE(IsEnabled(component));
    ASSERT_TRUE(Open(probe));
    EXPECT_TRUE(Accepted(2));
    {
        // Destroyed at the end of this block without Close or Done, so the fourth acceptance below
        // depends on the destructor closing the socket.
        Component leaving;
        PointAt(leaving, port);
        Close(probe);
        ASSERT_TRUE(Open(leaving));
        EXPECT_TRUE(Accepted(3));
    }
    ASSERT_TRUE(Open(probe));
    EXPECT_TRUE(Accepted(4));
}

// IsEnabled written by the host changes the flag only; the socket held still goes once.
TEST_F(ScaleLink, IsEnabledWrittenByTheHost) {
    tVariant on = BoolCell(true), off = BoolCell(false);
    ASSERT_TRUE(component.ext()->SetPropVal(kIsEnabled, &on));
    // The flag is set but no socket exists, so the command fails and takes the flag back to false.
    EXPECT_FALSE(Clear(component));
    EXPECT_FALSE(IsEnabled(component));

    ASSERT_TRUE(Open(component));
    EXPECT_TRUE(Accepted(1));
    ASSERT_TRUE(component.ext()->SetPropVal(kIsEnabled, &off));
    // With the flag off, OpenPort connects anew although a socket is still held. The old one must
    // be closed, or the simulator would not accept the second.
    ASSERT_TRUE(Open(component));
    EXPECT_TRUE(Accepted(2));
    EXPECT_TRUE(Clear(component));
    EXPECT_EQ(scale->Counters().clears, 1u);
}

#ifdef __linux__
// The iterator's own descriptor is counted too, but equally in both calls, so it drops out of the
// comparison.
size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}
#endif

TEST(ScaleConnection, FailedOpenPortsLeaveNoDescriptorBehind) {
#ifndef __linux__
    GTEST_SKIP() << "counts /proc/self/fd";
#else
    // Fetched before the first count, so that the short-lived simulator behind it does not disturb
    // the numbers.
    const std::string closed = std::to_string(ClosedPort());
    const std::string settings[][2] = {
        {"127.0.0.1", closed},
        {"127.0.0.1", "0"},
        {"no address", closed},
    };
    Component component;
    const size_t before = OpenDescriptors();
    int connected = 0;
    for (int i = 0; i < 1000; ++i) {
        // The settings take turns: of 1000 rounds, 334 use the refused connection and 333 each of
        // the others, so even one descriptor lost per failure would show clearly.
        const auto& setting = settings[i % 3];
        SetText(component, kIp, setting[0]);
        SetText(component, kPort, setting[1]);
        connected += Open(component) ? 1 : 0;
    }
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(OpenDescriptors(), before);
#endif
}

} // namespace
