// The scale simulator as a peer: frames sent over TCP on 127.0.0.1 by a raw client here.
#include "platform/net.h"
#include "tools/scale_sim/scale_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::NetStatus;
using scale_sim::GoodsRecord;
using scale_sim::SimFault;
using scale_sim::SimOptions;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kOk(scale_sim::kReply);

// The clear-base frame exactly as the component sends it.
const Bytes kClearFrame = {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x06, 0x00, 0x3A,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0xA6, 0x0D};

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void PutInt32(Bytes& frame, std::size_t offset, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        frame[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Writes the closing colon's checksum: the low byte of the sum of offsets 2 to size - 3.
void Seal(Bytes& frame) {
    if (frame.size() < 4)
        return;
    unsigned sum = 0;
    for (std::size_t i = 2; i + 2 < frame.size(); ++i)
        sum += frame[i];
    frame[frame.size() - 2] = static_cast<std::uint8_t>(sum);
}

// A well-formed frame around the data.
Bytes MakeFrame(const Bytes& data) {
    Bytes frame = {'W',
                   'L',
                   0,
                   0,
                   0,
                   0,
                   0x2C,
                   static_cast<std::uint8_t>(data.size()),
                   static_cast<std::uint8_t>(data.size() >> 8),
                   0x3A};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), {0x3A, 0x00, 0x0D});
    Seal(frame);
    return frame;
}

Bytes PluFrame(std::int32_t plu, std::int32_t code, const Bytes& name, std::int32_t price) {
    Bytes data(147, 0);
    Bytes frame = MakeFrame(data);
    frame[10] = 0x01;
    PutInt32(frame, 12, plu);
    frame[16] = 0x01;
    for (std::size_t i = 0; i < name.size() && i < 80; ++i)
        frame[17 + i] = name[i];
    const std::uint8_t format[] = {0xC0, 0xC1, 0x38, 0x33};
    std::copy(std::begin(format), std::end(format), frame.begin() + 97);
    PutInt32(frame, 115, code);
    PutInt32(frame, 123, price);
    Seal(frame);
    return frame;
}

Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

const Bytes kCheese = {0xD1, 0xFB, 0xF0}; // "Сыр" in the device's code page

// A raw TCP client of the simulator.
class Client {
public:
    explicit Client(std::uint16_t port) {
        std::string error;
        m_connection = platform::ConnectTcp(platform::kLoopbackAddress, port, 2000, error);
        EXPECT_TRUE(m_connection.IsOpen()) << error;
    }

    bool Send(const Bytes& bytes) {
        return m_connection.SendAll(bytes.data(), bytes.size(), 2000) == NetStatus::Ok;
    }

    // Reads until want bytes came, the stream ended or the time is up.
    std::string Read(std::size_t want, std::chrono::milliseconds timeout) {
        std::string got;
        auto deadline = Clock::now() + timeout;
        while (got.size() < want) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            char buffer[256];
            std::size_t n = 0;
            m_last = m_connection.Receive(buffer, std::min(sizeof buffer, want - got.size()),
                                          static_cast<int>(left.count()), n);
            if (m_last != NetStatus::Ok)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    // Whether the simulator ends the connection within the time-out.
    bool EndsWithin(std::chrono::milliseconds timeout) {
        Read(1, timeout);
        return m_last == NetStatus::Closed || m_last == NetStatus::Failed;
    }

    void Close() { m_connection.Close(); }

private:
    platform::TcpConnection m_connection;
    NetStatus m_last = NetStatus::Ok;
};

class ScaleSimulatorTest : public ::testing::Test {
protected:
    // Starts a simulator on a free port of 127.0.0.1.
    void Start(SimOptions options = {}) {
        options.port = 0;
        m_sim = std::make_unique<scale_sim::ScaleSimulator>(options);
        scale_sim::StartResult started = m_sim->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        ASSERT_NE(started.port, 0);
        m_port = started.port;
    }

    std::unique_ptr<scale_sim::ScaleSimulator> m_sim;
    std::uint16_t m_port = 0;
};

TEST_F(ScaleSimulatorTest, FramesBuildTheGoodsTable) {
    // The frame helper agrees with the known example: PLU 1, code 123, "Сыр", 12.50.
    Bytes example = PluFrame(1, 123, kCheese, 1250);
    ASSERT_EQ(example.size(), 160u);
    EXPECT_EQ(Bytes(example.begin() + 157, example.end()), (Bytes{0x3A, 0x3F, 0x0D}));
    EXPECT_EQ(MakeFrame(Bytes(6, 0)), kClearFrame);

    Start();
    Client client(m_port);
    ASSERT_TRUE(client.Send(example));
    EXPECT_EQ(client.Read(3, 2s), kOk);
    ASSERT_TRUE(client.Send(PluFrame(-5, -1, Text("Milk 1L"), 0)));
    EXPECT_EQ(client.Read(3, 2s), kOk);
    ASSERT_TRUE(client.Send(PluFrame(1, 124, Join(kCheese, Text(" 2")), 99999)));
    EXPECT_EQ(client.Read(3, 2s), kOk);

    EXPECT_EQ(m_sim->Records(),
              (std::vector<GoodsRecord>{{-5, -1, "Milk 1L", 0}, {1, 124, "Сыр 2", 99999}}));
    EXPECT_EQ(m_sim->Arrivals(), (std::vector<std::int32_t>{1, -5, 1}));

    ASSERT_TRUE(client.Send(kClearFrame));
    EXPECT_EQ(client.Read(3, 2s), kOk);
    EXPECT_TRUE(m_sim->Records().empty());

    // Two frames in one piece get two replies, and the table stays sorted by PLU.
    ASSERT_TRUE(
        client.Send(Join(PluFrame(7, 70, Text("b"), 700), PluFrame(3, 30, Text("a"), 300))));
    EXPECT_EQ(client.Read(6, 2s), kOk + kOk);
    EXPECT_EQ(m_sim->Records(), (std::vector<GoodsRecord>{{3, 30, "a", 300}, {7, 70, "b", 700}}));
    EXPECT_EQ(m_sim->Arrivals(), (std::vector<std::int32_t>{1, -5, 1, 7, 3}));

    scale_sim::SimCounters c = m_sim->Counters();
    EXPECT_EQ(c.frames, 6u);
    EXPECT_EQ(c.pluWrites, 5u);
    EXPECT_EQ(c.clears, 1u);
    EXPECT_EQ(c.malformed, 0u);
    EXPECT_EQ(c.connections, 1u);
}

TEST_F(ScaleSimulatorTest, NamesAreDecodedFromTheDeviceCodePage) {
    struct Case {
        Bytes name;
        std::string utf8;
        std::uint64_t warnings;
    };
    const Case cases[] = {
        {kCheese, "Сыр", 0},
        {{0xC0, 0xDF, 0xE0, 0xFF}, "АЯая", 0},
        {{0x20, 0x41, 0x3F, 0x7E}, " A?~", 0},
        {{0xA8, 0x41}, "\uFFFDA", 1}, // Ё is not in the code page
        {{0x7F, 0x01, 0xBF}, "\uFFFD\uFFFD\uFFFD", 3},
        {Bytes(80, 'x'), std::string(80, 'x'), 0}, // fills the field, no terminator
        {{}, "", 0},
    };
    Start();
    Client client(m_port);
    std::int32_t plu = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(client.Send(PluFrame(++plu, 0, c.name, 0)));
        EXPECT_EQ(client.Read(3, 2s), kOk);
    }
    std::vector<GoodsRecord> records = m_sim->Records();
    ASSERT_EQ(records.size(), std::size(cases));
    std::uint64_t warnings = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, cases[i].utf8) << "case " << i;
        warnings += cases[i].warnings;
    }
    EXPECT_EQ(m_sim->Counters().nameWarnings, warnings);
    EXPECT_EQ(m_sim->Counters().malformed, 0u);
}

TEST(JsonQuote, EscapesWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Сыр", "\"Сыр\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1F\x00", 3), R"("\u0001\u001F\u0000")"},
        {"/~\x7F", "\"/~\x7F\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_sim::JsonQuote(c.text), c.json) << c.text;
}

TEST_F(ScaleSimulatorTest, JsonTextAndFileShowTheTable) {
    // A name of its own, so that test runs side by side do not share the file.
    std::string path =
        ::testing::TempDir() + "scale_sim_table_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json";
    SimOptions options;
    options.jsonPath = path;
    Start(options);
    Client client(m_port);
    ASSERT_TRUE(client.Send(PluFrame(2, 20, Text(R"(say "hi" \ )"), 250)));
    EXPECT_EQ(client.Read(3, 2s), kOk);
    ASSERT_TRUE(client.Send(PluFrame(1, 123, kCheese, 1250)));
    EXPECT_EQ(client.Read(3, 2s), kOk);

    const std::string expected =
        R"({"records":[{"plu":1,"code":123,"name":"Сыр","price":1250},)"
        R"({"plu":2,"code":20,"name":"say \"hi\" \\ ","price":250}],"arrivals":[2,1],)"
        R"("clears":0,"frames":2,"plu_writes":2,"malformed":0,"connections":1,"name_warnings":0})";
    EXPECT_EQ(m_sim->JsonText(), expected);
    // The file is rewritten before the reply goes out.
    std::ifstream in(path, std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), expected);
    in.close();
    m_sim->Stop();
    std::remove(path.c_str());
}

TEST_F(ScaleSimulatorTest, MalformedInputIsCountedAndTheNextFrameStillUnderstood) {
    auto changed = [](Bytes frame, std::size_t offset, std::uint8_t value, bool seal) {
        frame[offset] = value;
        if (seal)
            Seal(frame);
        return frame;
    };
    Bytes garbage;
    for (int i = 0; i < 64 * 1024; ++i)
        garbage.push_back(static_cast<std::uint8_t>(i % 0x57)); // never 'W'
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"bad header", changed(kClearFrame, 3, 0x01, true), "bad header"},
        {"bad checksum", changed(kClearFrame, 17, 0xA7, false), "bad checksum 0xA7, expected 0xA6"},
        {"bad closing colon", changed(kClearFrame, 16, 0x3B, true), "no closing colon"},
        {"bad carriage return", changed(kClearFrame, 18, 0x0A, false), "no carriage return"},
        {"length too big", {'W', 'L', 0, 0, 0, 0, 0x2C, 0xFF, 0xFF, 0x3A}, "over the limit"},
        {"garbage", Text("hello W WX\r\n"), "bytes outside a frame"},
        {"long garbage", garbage, "bytes outside a frame"},
        {"unknown length", MakeFrame({1, 2, 3, 4}), "unknown command: data length 4"},
        {"clear with data", MakeFrame({1, 0, 0, 0, 0, 0}), "unknown command: 6 data bytes"},
        {"PLU fixed byte", changed(PluFrame(1, 2, kCheese, 3), 99, 0x39, true), "format bytes"},
        {"PLU name tail", changed(PluFrame(1, 2, kCheese, 3), 21, 'B', true), "name's end"},
        {"truncated, then silence", Bytes(kClearFrame.begin(), kClearFrame.begin() + 12),
         "truncated frame: 12 of 19 bytes and then nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Client client(m_port);
        ASSERT_TRUE(client.Send(c.bytes));
        // A partial frame counts only once it has gone stale.
        if (std::string(c.what).rfind("truncated", 0) == 0) {
            ASSERT_TRUE(m_sim->WaitUntil([](auto& n) { return n.malformed == 1; }, 3s));
        }
        ASSERT_TRUE(client.Send(kClearFrame));
        EXPECT_EQ(client.Read(3, 3s), kOk);
        scale_sim::SimCounters n = m_sim->Counters();
        EXPECT_EQ(n.malformed, 1u);
        EXPECT_EQ(n.frames, 1u);
        EXPECT_EQ(n.clears, 1u);
        std::vector<std::string> problems = m_sim->Problems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
        m_sim->Stop();
    }
}

TEST_F(ScaleSimulatorTest, FrameCutByDisconnectIsMalformedAndTheNextClientIsServed) {
    Start();
    {
        Client client(m_port);
        Bytes frame = PluFrame(1, 2, kCheese, 3);
        ASSERT_TRUE(client.Send(Bytes(frame.begin(), frame.begin() + 50)));
        client.Close();
    }
    ASSERT_TRUE(m_sim->WaitUntil([](auto& n) { return n.malformed == 1; }, 2s));
    std::vector<std::string> problems = m_sim->Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("truncated frame: 50 of 160 bytes when the connection ended"),
              std::string::npos)
        << problems[0];

    Client next(m_port);
    ASSERT_TRUE(next.Send(kClearFrame));
    EXPECT_EQ(next.Read(3, 2s), kOk);
    EXPECT_EQ(m_sim->Counters().connections, 2u);
    EXPECT_EQ(m_sim->Counters().frames, 1u);
}

// Good frames mixed with corrupted frames and random bytes: every good frame is still taken.
TEST_F(ScaleSimulatorTest, NoGoodFrameIsLostAmongBadBytes) {
    std::mt19937 random(20240601); // fixed, so that a failure repeats
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::map<std::int32_t, GoodsRecord> expected;
    std::uint64_t goodFrames = 0;
    Bytes stream;
    for (int piece = 0; piece < 300; ++piece) {
        unsigned kind = below(20);
        Bytes bytes;
        Bytes name(below(81));
        for (auto& b : name)
            b = static_cast<std::uint8_t>(0x20 + below(0x5F)); // printable ASCII, 'W' and 'L' too
        auto plu = static_cast<std::int32_t>(below(30));
        auto price = static_cast<std::int32_t>(below(100000));
        bytes = kind < 2 ? kClearFrame : PluFrame(plu, plu * 10, name, price);
        if (kind < 11) {
            ++goodFrames;
            if (kind < 2)
                expected.clear();
            else
                expected[plu] =
                    GoodsRecord{plu, plu * 10, std::string(name.begin(), name.end()), price};
        } else if (kind < 16) {
            // One byte changed: the checksum, the framing or the length no longer holds.
            std::size_t at = below(static_cast<unsigned>(bytes.size()));
            bytes[at] = static_cast<std::uint8_t>(bytes[at] + 1 + below(255));
        } else {
            bytes.resize(1 + below(300));
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
        }
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }

    SimOptions quiet;
    quiet.logProblems = false;
    Start(quiet);
    Client client(m_port);
    for (std::size_t at = 0; at < stream.size(); at += 1000)
        ASSERT_TRUE(client.Send(Bytes(
            stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1000, stream.size())))));
    std::string replies = client.Read(3 * goodFrames, 10s);
    EXPECT_EQ(replies.size(), 3 * goodFrames);
    EXPECT_EQ(m_sim->Counters().frames, goodFrames);
    std::vector<GoodsRecord> records;
    for (const auto& entry : expected)
        records.push_back(entry.second);
    EXPECT_EQ(m_sim->Records(), records);
    EXPECT_GT(m_sim->Counters().malformed, 0u);
}

// Each fault mode against its time bound.

TEST_F(ScaleSimulatorTest, NoReplyTakesFramesSilently) {
    SimOptions options;
    options.fault = SimFault::NoReply;
    Start(options);
    Client client(m_port);
    ASSERT_TRUE(client.Send(PluFrame(1, 2, kCheese, 3)));
    ASSERT_TRUE(m_sim->WaitForFrames(1, 2s));
    EXPECT_EQ(client.Read(1, 300ms), "");
    EXPECT_EQ(m_sim->Records().size(), 1u);
}

TEST_F(ScaleSimulatorTest, ReplyDelayHoldsTheReplyForItsTime) {
    SimOptions options;
    options.fault = SimFault::ReplyDelay;
    options.delayMs = 400;
    Start(options);
    Client client(m_port);
    auto sent = Clock::now();
    ASSERT_TRUE(client.Send(kClearFrame));
    EXPECT_EQ(client.Read(1, 200ms), ""); // well before the delay: nothing yet
    EXPECT_EQ(client.Read(3, 1400ms), kOk);
    auto took = Clock::now() - sent;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 1400ms);
}

TEST_F(ScaleSimulatorTest, CloseAfterEndsEachConnectionAfterItsNthReply) {
    SimOptions options;
    options.fault = SimFault::CloseAfter;
    options.closeAfter = 2;
    Start(options);
    for (int round = 0; round < 2; ++round) {
        Client client(m_port);
        ASSERT_TRUE(client.Send(PluFrame(1, 0, {}, 0)));
        EXPECT_EQ(client.Read(3, 2s), kOk);
        ASSERT_TRUE(client.Send(PluFrame(2, 0, {}, 0)));
        EXPECT_EQ(client.Read(3, 2s), kOk);
        EXPECT_TRUE(client.EndsWithin(1s));
    }
    EXPECT_EQ(m_sim->Counters().frames, 4u);
    EXPECT_EQ(m_sim->Counters().connections, 2u);
}

TEST_F(ScaleSimulatorTest, PartialReplySendsOnlyTheFirstByte) {
    SimOptions options;
    options.fault = SimFault::PartialReply;
    Start(options);
    Client client(m_port);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(client.Send(kClearFrame));
        EXPECT_EQ(client.Read(3, 400ms), kOk.substr(0, 1));
    }
    EXPECT_EQ(m_sim->Counters().clears, 2u);
}

TEST_F(ScaleSimulatorTest, RefuseClosesEachConnectionUnread) {
    SimOptions options;
    options.fault = SimFault::Refuse;
    Start(options);
    Client client(m_port);
    client.Send(kClearFrame); // may fail once the simulator has closed
    EXPECT_TRUE(client.EndsWithin(1s));
    EXPECT_EQ(m_sim->Counters().connections, 1u);
    EXPECT_EQ(m_sim->Counters().frames, 0u);
    EXPECT_EQ(m_sim->Counters().malformed, 0u);
}

TEST_F(ScaleSimulatorTest, StopReturnsPromptlyWhileAClientWaits) {
    struct Case {
        const char* what;
        SimFault fault;
        bool sendFrame;
    };
    const Case cases[] = {
        {"idle client", SimFault::None, false},
        {"reply delayed by 10 s", SimFault::ReplyDelay, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.fault = c.fault;
        options.delayMs = 10000;
        Start(options);
        Client client(m_port);
        if (c.sendFrame) {
            ASSERT_TRUE(client.Send(kClearFrame));
            ASSERT_TRUE(m_sim->WaitForFrames(1, 2s));
        } else {
            ASSERT_TRUE(m_sim->WaitUntil([](auto& n) { return n.connections == 1; }, 2s));
        }
        auto begin = Clock::now();
        m_sim->Stop();
        EXPECT_LT(Clock::now() - begin, 500ms);
        EXPECT_TRUE(client.EndsWithin(1s));
    }
}

TEST(ScaleSimulatorStart, TakesLoopbackAddressesOnly) {
    struct Case {
        const char* text;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},   {"127.255.1.2", true},  {"0.0.0.0", false}, {"128.0.0.1", false},
        {"localhost", false},  {"127.0.0.256", false}, {"127.0.0", false}, {"127.0.0.1.", false},
        {" 127.0.0.1", false}, {"0127.0.0.1", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_sim::ParseLoopbackAddress(c.text).has_value(), c.loopback) << c.text;

    SimOptions options;
    options.host = "0.0.0.0";
    options.port = 0;
    scale_sim::ScaleSimulator sim(options);
    scale_sim::StartResult started = sim.Start();
    EXPECT_FALSE(started.Ok());
    EXPECT_EQ(started.port, 0);
}

} // namespace
