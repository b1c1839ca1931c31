// The scale simulator as a peer: frames sent over TCP on 127.0.0.1 by a raw client here, and
// its answers compared with frames written out here byte by byte.
#include "platform/net.h"
#include "tools/scale_protocol/scale_protocol.h"
#include "tools/scale_sim/scale_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace sp = scale_protocol;
using platform::NetStatus;
using scale_sim::GoodsRecord;
using scale_sim::ReplyForm;
using scale_sim::SimFault;
using scale_sim::SimOptions;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The clear-base frame exactly as the component sends it: erase all PLUs.
const Bytes kClearFrame = {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x06, 0x00, 0x3A,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0xA6, 0x0D};
// The scale's acknowledgement of PLU 1 of department 1 (DeptPLU 1000001), from scale 1.
const Bytes kAckOfPlu1 = {0x47, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x04, 0x00,
                          0x3A, 0x41, 0x42, 0x0F, 0x00, 0x3A, 0x37, 0x0D};

// Takes a by value and appends to that copy, so the caller's bytes stay as they were and frame =
// Join(frame, more) works without care for aliasing.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The characters go over one by one with no change of code page. ASCII names can therefore be
// written as text, while Cyrillic ones have to be given as device bytes, as kCheese is.
Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// Writes the value low byte first over four bytes that must already exist; the offset is not
// checked. The shifts work on the unsigned form, so negative numbers come out in two's complement:
// -5 becomes FB FF FF FF.
void PutInt32(Bytes& frame, std::size_t offset, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        frame[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The four bytes as a vector, for joining into frame data. 1000001 is 0x000F4241 and gives 41 42
// 0F 00, the bytes seen in kAckOfPlu1.
Bytes Le32(std::uint32_t value) {
    Bytes bytes(4);
    PutInt32(bytes, 0, static_cast<std::int32_t>(value));
    return bytes;
}

// Writes the checksum before the CR: the low byte of the sum of offsets 2 to size - 3.
void Seal(Bytes& frame) {
    // For kClearFrame the sum is 0x2C + 0x06 + 0x3A + 0x3A = 0xA6. The two opening letters, the
    // checksum byte itself and the CR are left out, so a frame can be sealed again after a change
    // and the old checksum does not matter.
    unsigned sum = 0;
    for (std::size_t i = 2; i + 2 < frame.size(); ++i)
        sum += frame[i];
    frame[frame.size() - 2] = static_cast<std::uint8_t>(sum);
}

// A well-formed frame around the data.
Bytes MakeFrame(const Bytes& data, char action = 'W', char object = 'L',
                std::uint32_t address = 0) {
    // Layout: action and object letters, four address bytes, a comma, the data length in two bytes
    // low first, a colon, the data from offset 10, a colon, the checksum and a CR. That is 13
    // bytes around the data, so 6 data bytes make a frame of 19 and 147 make one of 160.
    Bytes frame = {static_cast<std::uint8_t>(action), static_cast<std::uint8_t>(object)};
    frame = Join(frame, Le32(address));
    // The length field has 16 bits, so the data must stay below 65536 bytes for the length to be
    // true.
    frame.insert(frame.end(), {0x2C, static_cast<std::uint8_t>(data.size()),
                               static_cast<std::uint8_t>(data.size() >> 8), 0x3A});
    frame = Join(frame, data);
    // The zero holds the place of the checksum until Seal fills it in.
    frame.insert(frame.end(), {0x3A, 0x00, 0x0D});
    Seal(frame);
    return frame;
}

// DeptPLU of a PLU of department 1, in 32 bits.
constexpr std::uint32_t Dept1(std::int64_t plu) {
    // A PLU outside the range is not stopped here, because the tests need the number that a
    // refusal carries: -5 gives 999995, and 1000000 gives 2000000, which reads like PLU 0 of
    // department 2.
    return static_cast<std::uint32_t>(1000000 + plu);
}

// The component's PLU write: department 1, type 1, the name over both lines, the format bytes
// it puts in name 3, the item code and the price. The department can be changed for tests.
Bytes PluFrame(std::int32_t plu, std::int32_t code, const Bytes& name, std::int32_t price,
               std::uint8_t department = 1) {
    // The frame is made with 147 zero data bytes and then filled in by offsets counted from the
    // start of the frame, so each is 10 more than the offset within the data: the PLU at 12 is
    // data byte 2. Fields not set here stay zero.
    Bytes frame = MakeFrame(Bytes(147, 0));
    frame[10] = department;
    PutInt32(frame, 12, plu);
    frame[16] = 0x01;
    // At most 80 bytes are taken, at offsets 17 to 96. A shorter name is ended by the zeros
    // already there, while one of 80 bytes has no terminator.
    for (std::size_t i = 0; i < name.size() && i < 80; ++i)
        frame[17 + i] = name[i];
    // These bytes start at 97, straight after the 80 bytes of the name (17 + 80), so a name that
    // ran longer would collide with them.
    const std::uint8_t format[] = {0xC0, 0xC1, 0x38, 0x33};
    std::copy(std::begin(format), std::end(format), frame.begin() + 97);
    PutInt32(frame, 115, code);
    PutInt32(frame, 123, price);
    // The checksum made by MakeFrame was that of an all-zero record, so the frame has to be sealed
    // again after the last field is set.
    Seal(frame);
    return frame;
}

// A valid write for tests that care about the number alone: PLU 7 gets code 70, the name "p7" and
// price 100.
Bytes Plu(std::int32_t plu) {
    return PluFrame(plu, plu * 10, Text("p" + std::to_string(plu)), 100);
}

// An erase uses the same W and L letters as a PLU write and differs in its data: six bytes, the
// department in two and the PLU in four. Department 0 with PLU 0 gives kClearFrame, which erases
// everything.
Bytes EraseFrame(std::uint16_t department, std::uint32_t plu) {
    Bytes data = {static_cast<std::uint8_t>(department), static_cast<std::uint8_t>(department >> 8)};
    return MakeFrame(Join(data, Le32(plu)));
}

// A read names the PLU by the single number DeptPLU, unlike an erase, which carries department and
// PLU as separate fields.
Bytes ReadFrame(std::uint32_t deptPlu) {
    return MakeFrame(Le32(deptPlu), 'R', 'L');
}

// Reads of the version and of the status carry no data, so these frames are 13 bytes long, with
// the checksum at offset 11.
const Bytes kVersionRead = MakeFrame({}, 'R', 'V');
const Bytes kStatusRead = MakeFrame({}, 'R', 'N');

// The simulator's answers as the scale frames them.
Bytes Ack(std::uint32_t deptPlu, std::uint32_t id = 1) {
    // Requests go out with address 0, and an answer carries the scale's id in that field. With
    // four data bytes an acknowledgement is 17 bytes long.
    return MakeFrame(Le32(deptPlu), 'G', 'L', id);
}

// The data is DeptPLU followed by one error byte, so a refusal has 18 bytes, one more than an
// acknowledgement. The object letter is that of the refused request, L, V or N.
Bytes Refusal(std::uint32_t deptPlu, std::uint8_t error, char object = 'L', std::uint32_t id = 1) {
    Bytes data = Le32(deptPlu);
    data.push_back(error);
    return MakeFrame(data, 'N', object, id);
}

// Its version record: class 0, model 5010, bench, the scale id, version 1.0, data version 1.
Bytes VersionAnswer(std::uint16_t id = 1) {
    // The bytes 92 13 are 0x1392, which is 5010. The id appears twice in the answer, in the
    // address and in the data, low byte first both times: 300 becomes 2C 01.
    const Bytes data = {0x00, 0x92, 0x13, 0x01, static_cast<std::uint8_t>(id),
                        static_cast<std::uint8_t>(id >> 8), 0x01, 0x00, 0x00, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    return MakeFrame(data, 'W', 'V', id);
}

// Its status: no load, stable, three weight decimals, two price decimals, all else zero.
Bytes StatusAnswer(std::uint16_t id = 1) {
    // Thirty data bytes; those not set below must be zero in the simulator's answer, since the
    // whole frame is compared.
    Bytes data(30, 0);
    data[1] = 1;
    data[5] = 3;
    data[6] = 2;
    return MakeFrame(data, 'W', 'N', id);
}

const Bytes kCheese = {0xD1, 0xFB, 0xF0}; // "Сыр" in the device's code page

// A file that cannot be opened gives an empty string, so a test can poll for a file. Binary mode
// keeps line ends as they are, which an exact comparison needs.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    return file.str();
}

// A file name of its own, so that test runs side by side do not share the file.
std::string TempPath(const char* stem) {
    return ::testing::TempDir() + stem +
           std::to_string(Clock::now().time_since_epoch().count()) + ".json";
}

// A raw TCP client of the simulator.
class Client {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // connection is recorded and the test goes on to fail at its first exchange.
    explicit Client(std::uint16_t port) {
        std::string error;
        m_connection = platform::ConnectTcp(platform::kLoopbackAddress, port, 2000, error);
        EXPECT_TRUE(m_connection.IsOpen()) << error;
    }

    // True means that the platform took the bytes, not that the simulator has acted on them. A
    // test that looks at the simulator's state next must first read an answer or wait on its
    // counters.
    bool Send(const Bytes& bytes) {
        return m_connection.SendAll(bytes.data(), bytes.size(), 2000) == NetStatus::Ok;
    }

    // Reads until want bytes came, the stream ended or the time is up.
    Bytes Read(std::size_t want, std::chrono::milliseconds timeout) {
        // The time-out covers the whole call and is not renewed by each piece that arrives. The
        // result may be shorter than want, and the caller's comparison then shows what is missing.
        Bytes got;
        auto deadline = Clock::now() + timeout;
        while (got.size() < want) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The time left is cut to whole milliseconds, so less than one counts as none and
            // Receive is given a time-out of at least 1 ms.
            if (left.count() <= 0)
                break;
            std::uint8_t buffer[4096];
            std::size_t n = 0;
            // No more than the missing bytes are asked for. Anything after them stays in the
            // connection for the next read, where a surplus answer shows up as a mismatch.
            m_last = m_connection.Receive(buffer, std::min(sizeof buffer, want - got.size()),
                                          static_cast<int>(left.count()), n);
            // Any status but Ok ends the reading, and m_last keeps it for EndsWithin. The bytes
            // that came before are still returned.
            if (m_last != NetStatus::Ok)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Whatever one read brings within the time-out.
    Bytes ReadSome(std::chrono::milliseconds timeout) {
        // Makes one receive call and does not wait for a set amount, so the caller can see how the
        // stream was cut into pieces. With nothing received n stays 0 and the result is empty.
        std::uint8_t buffer[4096];
        std::size_t n = 0;
        m_last = m_connection.Receive(buffer, sizeof buffer, static_cast<int>(timeout.count()), n);
        return Bytes(buffer, buffer + n);
    }

    // Sends the request and reads as many bytes as the expected answer has.
    Bytes Exchange(const Bytes& request, const Bytes& expected) {
        // Reading stops at the expected length. An answer that is too short costs the full 3 s and
        // then differs; the excess of one that is too long is met by the next read on this client.
        EXPECT_TRUE(Send(request));
        return Read(expected.size(), 3s);
    }

    // Whether the simulator ends the connection within the time-out; bytes before the end
    // are passed over.
    bool EndsWithin(std::chrono::milliseconds timeout) {
        // The largest size_t as the wanted count cannot be reached, so the read goes on until the
        // stream ends or the time is up.
        Read(std::size_t(-1), timeout);
        // An end may be an orderly close or a broken connection. TCP can reset a connection that
        // is closed with unread data in it, so Failed is accepted as well as Closed.
        return m_last == NetStatus::Closed || m_last == NetStatus::Failed;
    }

    void Close() { m_connection.Close(); }

private:
    platform::TcpConnection m_connection;
    // Outcome of the latest Receive, set by Read and ReadSome and used by EndsWithin.
    NetStatus m_last = NetStatus::Ok;
};

// Holds one simulator at a time. GoogleTest makes a new fixture for each test, and tests that loop
// over cases call Start again, which puts a new simulator with fresh counters in place of the old
// one.
class ScaleSimulatorTest : public ::testing::Test {
protected:
    // Starts a simulator on a free port of 127.0.0.1.
    void Start(SimOptions options = {}) {
        // Overrides whatever port the caller set: port 0 lets the system choose a free one, so
        // tests running at once do not clash. The port chosen comes back in the start result.
        options.port = 0;
        m_sim = std::make_unique<scale_sim::ScaleSimulator>(options);
        scale_sim::StartResult started = m_sim->Start();
        // A fatal assertion here leaves Start but not the test that called it. m_port then keeps
        // its earlier value, 0 on the first start.
        ASSERT_TRUE(started.Ok()) << started.error;
        ASSERT_NE(started.port, 0);
        m_port = started.port;
    }

    // Keeps the order of Records, which is by PLU number, so expected lists must be written in
    // ascending order.
    std::vector<std::int32_t> HeldPlus() const {
        std::vector<std::int32_t> plus;
        for (const GoodsRecord& record : m_sim->Records())
            plus.push_back(record.plu);
        return plus;
    }

    // Null until Start has been called.
    std::unique_ptr<scale_sim::ScaleSimulator> m_sim;
    std::uint16_t m_port = 0;
};

// The helpers are first checked against bytes written out by hand. The later tests build both
// requests and expected answers with them, so an error shared by both sides would otherwise go
// unseen.
TEST_F(ScaleSimulatorTest, FramesBuildTheGoodsTable) {
    // The frame helper agrees with the known example: PLU 1, code 123, "Сыр", 12.50.
    Bytes example = PluFrame(1, 123, kCheese, 1250);
    // Has to be fatal, because the next line takes iterators at offset 157.
    ASSERT_EQ(example.size(), 160u);
    // The tail is the colon, the checksum and the CR. The bytes from offset 2 to the colon add up
    // to 1855, which is 7 * 256 + 63, so the checksum is 0x3F.
    EXPECT_EQ(Bytes(example.begin() + 157, example.end()), (Bytes{0x3A, 0x3F, 0x0D}));
    EXPECT_EQ(EraseFrame(0, 0), kClearFrame);
    EXPECT_EQ(Ack(Dept1(1)), kAckOfPlu1);

    Start();
    Client client(m_port);
    EXPECT_EQ(client.Exchange(example, kAckOfPlu1), kAckOfPlu1);
    // A PLU number the scale cannot hold is refused, with DeptPLU as the scale computes it.
    EXPECT_EQ(client.Exchange(PluFrame(-5, -1, Text("Milk 1L"), 0), Refusal(Dept1(-5), 82)),
              Refusal(Dept1(-5), 82));
    EXPECT_EQ(client.Exchange(PluFrame(1, 124, Join(kCheese, Text(" 2")), 99999), kAckOfPlu1),
              kAckOfPlu1);
    EXPECT_EQ(client.Exchange(PluFrame(999999, -1, Text("Milk 1L"), 0), Ack(Dept1(999999))),
              Ack(Dept1(999999)));

    // The second write of PLU 1 has replaced the first one's code, name and price, and the refused
    // PLU -5 has left no record.
    EXPECT_EQ(m_sim->Records(), (std::vector<GoodsRecord>{{1, 124, "Сыр 2", 99999},
                                                           {999999, -1, "Milk 1L", 0}}));
    // Arrivals lists each accepted write in order, so PLU 1 appears twice although the table holds
    // it once. The refused write is not in it.
    EXPECT_EQ(m_sim->Arrivals(), (std::vector<std::int32_t>{1, 1, 999999}));

    EXPECT_EQ(client.Exchange(kClearFrame, Ack(0)), Ack(0));
    EXPECT_TRUE(m_sim->Records().empty());

    // Two frames in one piece get two answers, and the table stays sorted by PLU.
    ASSERT_TRUE(
        client.Send(Join(PluFrame(7, 70, Text("b"), 700), PluFrame(3, 30, Text("a"), 300))));
    // Two acknowledgements of 17 bytes each, in the order of sending, 7 before 3, while the table
    // below has 3 first.
    EXPECT_EQ(client.Read(34, 2s), Join(Ack(Dept1(7)), Ack(Dept1(3))));
    EXPECT_EQ(m_sim->Records(), (std::vector<GoodsRecord>{{3, 30, "a", 300}, {7, 70, "b", 700}}));
    // The clear emptied the table but not this list, which goes on from the three earlier writes.
    EXPECT_EQ(m_sim->Arrivals(), (std::vector<std::int32_t>{1, 1, 999999, 7, 3}));

    // Of the seven frames five are accepted writes (1, 1, 999999, 7 and 3), one is the refused
    // write of PLU -5 and one the clear. A refused write counts as a frame but not as a PLU write.
    scale_sim::SimCounters c = m_sim->Counters();
    EXPECT_EQ(c.frames, 7u);
    EXPECT_EQ(c.pluWrites, 5u);
    EXPECT_EQ(c.refusals, 1u);
    EXPECT_EQ(c.clears, 1u);
    EXPECT_EQ(c.malformed, 0u);
    EXPECT_EQ(c.connections, 1u);
}

TEST_F(ScaleSimulatorTest, NamesAreDecodedFromTheDeviceCodePage) {
    struct Case {
        Bytes name;
        std::string utf8;
        // How many name warnings this name should add: one for each byte without a character in
        // the code page, and in the last case one each for the b and c behind the first zero.
        std::uint64_t warnings;
    };
    const Case cases[] = {
        {kCheese, "Сыр", 0},
        {{0xC0, 0xDF, 0xE0, 0xFF}, "АЯая", 0},
        {{0x20, 0x41, 0x3F, 0x7E}, " A?~", 0},
        {{0xA8, 0x41}, "\uFFFDA", 1}, // Ё is not in the code page
        {{0x7F, 0x01, 0xBF}, "\uFFFD\uFFFD\uFFFD", 3},
        {Bytes(80, 'x'), std::string(80, 'x'), 0}, // fills both lines, no terminator
        {{}, "", 0},
        {{'a', 0, 'b', 0, 'c'}, "a", 2}, // bytes after the name's end are not shown
    };
    SimOptions quiet;
    quiet.logProblems = false;
    Start(quiet);
    Client client(m_port);
    std::int32_t plu = 0;
    for (const Case& c : cases) {
        // Numbers start at 1 because PLU 0 is refused. Rising numbers also keep the sorted table
        // in the order of the cases, so that records[i] below belongs to cases[i].
        ++plu;
        EXPECT_EQ(client.Exchange(PluFrame(plu, 0, c.name, 0), Ack(Dept1(plu))), Ack(Dept1(plu)));
    }
    std::vector<GoodsRecord> records = m_sim->Records();
    ASSERT_EQ(records.size(), std::size(cases));
    std::uint64_t warnings = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, cases[i].utf8) << "case " << i;
        warnings += cases[i].warnings;
    }
    // The counter runs over the whole simulator, so it is compared with the sum of all cases, 1 +
    // 3 + 2 = 6. A doubtful name does not make its frame malformed.
    EXPECT_EQ(m_sim->Counters().nameWarnings, warnings);
    EXPECT_EQ(m_sim->Counters().malformed, 0u);
}

TEST_F(ScaleSimulatorTest, JsonTextAndFileShowTheTable) {
    std::string path = TempPath("scale_sim_table_");
    SimOptions options;
    options.jsonPath = path;
    Start(options);
    Client client(m_port);
    // PLU 2 is sent before PLU 1, so the text must show sorted records but arrivals as [2,1]. The
    // name has quotes and a backslash, which must come out escaped.
    EXPECT_EQ(client.Exchange(PluFrame(2, 20, Text(R"(say "hi" \ )"), 250), Ack(Dept1(2))),
              Ack(Dept1(2)));
    EXPECT_EQ(client.Exchange(PluFrame(1, 123, kCheese, 1250), kAckOfPlu1), kAckOfPlu1);

    const std::string expected =
        R"({"records":[{"plu":1,"code":123,"name":"Сыр","price":1250},)"
        R"({"plu":2,"code":20,"name":"say \"hi\" \\ ","price":250}],"arrivals":[2,1],)"
        R"("clears":0,"frames":2,"plu_writes":2,"malformed":0,"connections":1,"name_warnings":0})";
    EXPECT_EQ(m_sim->JsonText(), expected);
    // The file is read after Stop, which leaves it holding the final table, so no wait for the
    // write interval is needed.
    m_sim->Stop();
    EXPECT_EQ(ReadFile(path), expected);
    std::remove(path.c_str());
}

// The file while a connection stays open: written within about one interval of a change (the
// bound is 2 s, four intervals), and only a few times during a burst of frames, never per frame.
TEST_F(ScaleSimulatorTest, JsonFileFollowsAnOpenConnectionAtMostEveryInterval) {
    std::string path = TempPath("scale_sim_open_");
    SimOptions options;
    options.jsonPath = path;
    Start(options);
    Client client(m_port);
    EXPECT_EQ(client.Exchange(Plu(1), Ack(Dept1(1))), Ack(Dept1(1)));
    auto begin = Clock::now();
    bool shown = false;
    while (!shown && Clock::now() - begin < 2s) {
        // No further frame is sent during the wait, so JsonText stays the same and the file has to
        // catch up with it. A file that is older or not yet complete differs and is read again 20
        // ms later.
        shown = ReadFile(path) == m_sim->JsonText();
        if (!shown)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(shown) << ReadFile(path);

    // The burst writes PLUs 1 to 100 twenty times over, 2000 frames of 160 bytes. Its 34000 bytes
    // of acknowledgements are not read until the whole burst has been sent.
    constexpr int kBurst = 2000;
    Bytes burst, acks;
    for (int i = 0; i < kBurst; ++i) {
        burst = Join(burst, Plu(1 + i % 100));
        acks = Join(acks, Ack(Dept1(1 + i % 100)));
    }
    // Taken before the burst, so that writes of the file made earlier in the test are not counted
    // against it.
    const std::uint64_t before = m_sim->Counters().jsonWrites;
    const auto burstBegin = Clock::now();
    ASSERT_TRUE(client.Send(burst));
    EXPECT_EQ(client.Read(acks.size(), 20s), acks);
    const auto took = Clock::now() - burstBegin;
    const std::uint64_t writes = m_sim->Counters().jsonWrites - before;
    // One write for each full 500 ms, and two more for the edges of the burst: 1200 ms allow 2 + 2
    // = 4. One write per frame would give 2000.
    EXPECT_LE(writes, static_cast<std::uint64_t>(took / 500ms) + 2) << "in " << (took / 1ms) << " ms";
    m_sim->Stop();
    EXPECT_EQ(ReadFile(path), m_sim->JsonText());
    std::remove(path.c_str());
}

// With an interval far longer than the test, only the end of a connection and the stop write
// the file; the end of a connection within 2 s.
TEST_F(ScaleSimulatorTest, JsonFileIsWrittenWhenAConnectionEndsAndWhenItStops) {
    std::string path = TempPath("scale_sim_end_");
    SimOptions options;
    options.jsonPath = path;
    options.jsonIntervalMs = 3600 * 1000;
    Start(options);
    // Start has already written the file, with an empty table. This text serves below to show that
    // the frames have not caused another write.
    const std::string empty = ReadFile(path);
    EXPECT_EQ(empty, m_sim->JsonText());
    {
        Client client(m_port);
        EXPECT_EQ(client.Exchange(Plu(1), Ack(Dept1(1))), Ack(Dept1(1)));
        EXPECT_EQ(client.Exchange(Plu(2), Ack(Dept1(2))), Ack(Dept1(2)));
        EXPECT_EQ(ReadFile(path), empty); // nothing written per frame
        client.Close();
    }
    // The simulator notices the end of the connection in its own time after Close returns, hence
    // the wait. The count of 2 is made up of the write at the start and the one for this
    // connection.
    ASSERT_TRUE(m_sim->WaitUntil([](auto& c) { return c.jsonWrites == 2; }, 2s));
    EXPECT_EQ(ReadFile(path), m_sim->JsonText());
    EXPECT_NE(ReadFile(path).find(R"("arrivals":[1,2])"), std::string::npos);

    // This client is still connected when Stop is called, so the third arrival reaches the file
    // through the stop and not through a connection ended by the client.
    Client second(m_port);
    EXPECT_EQ(second.Exchange(Plu(3), Ack(Dept1(3))), Ack(Dept1(3)));
    m_sim->Stop();
    EXPECT_EQ(ReadFile(path), m_sim->JsonText());
    EXPECT_NE(ReadFile(path).find(R"("arrivals":[1,2,3])"), std::string::npos);
    std::remove(path.c_str());
}

TEST_F(ScaleSimulatorTest, MalformedInputIsAnsweredOrDroppedAndTheNextFrameUnderstood) {
    // Changes one byte in a copy of the frame. With seal the checksum is made to fit again, so the
    // changed field is the one fault left to find; without it the checksum or the CR is itself the
    // fault.
    auto changed = [](Bytes frame, std::size_t offset, std::uint8_t value, bool seal) {
        frame[offset] = value;
        if (seal)
            Seal(frame);
        return frame;
    };
    Bytes garbage;
    // The values run from 0 to 0x56 and start over, so W (0x57) does not occur, and the object
    // letters L, V and N follow K, U and M. No two bytes look like the start of a frame.
    for (int i = 0; i < 64 * 1024; ++i)
        garbage.push_back(static_cast<std::uint8_t>(i % 0x57)); // no action byte before an object
    // The answer where the frame gives no usable PLU: DeptPLU 0 with error 84 and object L. The
    // damaged version read below has the same error but keeps its V.
    const Bytes frameFault = Refusal(0, 84);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
        Bytes answer; // empty: none
    };
    // Numbers in the reasons follow from low byte first: 0x01 at offset 3 is the second address
    // byte and makes 256, and the length bytes 01 02 make 0x0201 = 513, one over the limit. That
    // case sends ten bytes, so its header alone must bring the refusal.
    const Case cases[] = {
        {"address not 0", changed(kClearFrame, 3, 0x01, true), "bad header: address 256",
         frameFault},
        {"no comma", changed(kClearFrame, 6, 0x2D, true), "bad header: no comma", frameFault},
        {"bad checksum", changed(kClearFrame, 17, 0xA7, false), "bad checksum 0xA7, expected 0xA6",
         frameFault},
        {"bad closing colon", changed(kClearFrame, 16, 0x3B, true), "no closing colon",
         frameFault},
        {"bad carriage return", changed(kClearFrame, 18, 0x0A, false), "no carriage return",
         frameFault},
        {"length too big", {'W', 'L', 0, 0, 0, 0, 0x2C, 0x01, 0x02, 0x3A}, "over the limit of 512",
         frameFault},
        {"damaged version read", changed(kVersionRead, 11, 0x00, false), "bad checksum",
         Refusal(0, 84, 'V')},
        {"truncated, then silence", Bytes(kClearFrame.begin(), kClearFrame.begin() + 12),
         "truncated frame: 12 of 19 bytes and then nothing", frameFault},
        {"PLU write of another length", MakeFrame({1, 2, 3, 4}), "a PLU write with 4 data bytes",
         Refusal(0, 97)},
        {"PLU read of another length", MakeFrame({1, 2, 3, 4, 5}, 'R', 'L'), "with 5 data bytes",
         Refusal(0, 97)},
        {"status read with data", MakeFrame({1}, 'R', 'N'), "with 1 data bytes",
         Refusal(0, 97, 'N')},
        {"version write", MakeFrame(Bytes(16, 0), 'W', 'V'), "a write of the version",
         Refusal(0, 95, 'V')},
        {"status write", MakeFrame(Bytes(30, 0), 'W', 'N'), "a write of the status",
         Refusal(0, 95, 'N')},
        {"garbage", Text("hello W WX\r\n"), "bytes outside a frame", {}},
        {"long garbage", garbage, "bytes outside a frame", {}},
        {"an answer frame", kAckOfPlu1, "an answer frame (GL)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Client client(m_port);
        ASSERT_TRUE(client.Send(c.bytes));
        // A truncated frame is answered once it has gone stale, after half a second.
        if (!c.answer.empty()) {
            EXPECT_EQ(client.Read(c.answer.size(), 3s), c.answer);
        }
        // The good frame follows on the same connection. Where no answer was due, its
        // acknowledgement must be the first thing read, which also proves that the bad bytes were
        // passed over in silence.
        EXPECT_EQ(client.Exchange(kClearFrame, Ack(0)), Ack(0));
        scale_sim::SimCounters n = m_sim->Counters();
        // One fault counts once however many bytes it covers, even for the 65536 bytes of long
        // garbage. The frames counter is 1 for the clear alone, so a frame with a wrong length or
        // a forbidden write is not counted there.
        EXPECT_EQ(n.malformed, 1u);
        EXPECT_EQ(n.frames, 1u);
        EXPECT_EQ(n.clears, 1u);
        EXPECT_EQ(n.refusals, c.answer.empty() ? 0u : 1u);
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
        // The first 50 bytes include the whole header, so the simulator knows that 160 were due,
        // and the message can name both numbers.
        Bytes frame = PluFrame(1, 2, kCheese, 3);
        ASSERT_TRUE(client.Send(Bytes(frame.begin(), frame.begin() + 50)));
        client.Close();
    }
    // There is no answer to wait for once the client has gone, so the test waits on the counter
    // before it looks at the problems.
    ASSERT_TRUE(m_sim->WaitUntil([](auto& n) { return n.malformed == 1; }, 2s));
    std::vector<std::string> problems = m_sim->Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("truncated frame: 50 of 160 bytes when the connection ended"),
              std::string::npos)
        << problems[0];

    // The rest of the cut frame must not be waited for on the new connection: this clear has to be
    // read from its first byte. No refusal is counted for the cut frame.
    Client next(m_port);
    EXPECT_EQ(next.Exchange(kClearFrame, Ack(0)), Ack(0));
    EXPECT_EQ(m_sim->Counters().connections, 2u);
    EXPECT_EQ(m_sim->Counters().frames, 1u);
    EXPECT_EQ(m_sim->Counters().refusals, 0u);
}

// Good frames mixed with corrupted frames and random bytes: every good frame is still taken,
// and its acknowledgement comes in order among the refusals of the bad ones.
TEST_F(ScaleSimulatorTest, NoGoodFrameIsLostAmongBadBytes) {
    std::mt19937 random(20240601); // fixed, so that a failure repeats
    // Gives 0 to n - 1, so n must not be 0. The output of mt19937 is fixed by the standard while
    // that of the library's distributions is not, so the remainder gives the same stream on every
    // platform.
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    // A model of the table kept beside the stream: ordered by PLU like Records, emptied by a clear
    // and overwritten by a repeated write.
    std::map<std::int32_t, GoodsRecord> expected;
    std::vector<std::uint32_t> acknowledged; // DeptPLU of each good frame, in order
    Bytes stream;
    for (int piece = 0; piece < 300; ++piece) {
        // Out of 20 values 0 and 1 give a clear, 2 to 10 a good write, 11 to 15 a frame with one
        // byte changed and 16 to 19 random bytes.
        unsigned kind = below(20);
        Bytes bytes;
        Bytes name(below(81));
        for (auto& b : name)
            b = static_cast<std::uint8_t>(0x20 + below(0x5F)); // printable ASCII, opcodes too
        auto plu = static_cast<std::int32_t>(1 + below(30));
        auto price = static_cast<std::int32_t>(below(100000));
        bytes = kind < 2 ? kClearFrame : PluFrame(plu, plu * 10, name, price);
        if (kind < 11) {
            // A clear is acknowledged with DeptPLU 0, a write with its own number.
            acknowledged.push_back(kind < 2 ? 0 : Dept1(plu));
            if (kind < 2)
                expected.clear();
            else
                expected[plu] =
                    GoodsRecord{plu, plu * 10, std::string(name.begin(), name.end()), price};
        } else if (kind < 16) {
            // One byte changed: the checksum, the framing, the length or the kind no longer holds.
            std::size_t at = below(static_cast<unsigned>(bytes.size()));
            // Adds 1 to 255 modulo 256, so the byte cannot end up with its old value and the frame
            // is damaged for certain.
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
    // Pieces of 1000 bytes do not line up with frames of 160 or 19 bytes, so frames are cut across
    // sends and must be put together again.
    for (std::size_t at = 0; at < stream.size(); at += 1000)
        ASSERT_TRUE(client.Send(Bytes(
            stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1000, stream.size())))));

    // Every answer is a whole frame; the G answers are the good frames' (10 s in all).
    sp::FrameSplitter answers;
    // DeptPLU of each good acknowledgement in the order received, to be compared with
    // acknowledged.
    std::vector<std::uint32_t> goods;
    std::uint64_t refusals = 0;
    const auto deadline = Clock::now() + 10s;
    // Ends once as many good answers have come as there were good frames, or after 10 s. Refusals
    // behind the last good answer may be left unread, so their exact number is not checked.
    while (goods.size() < acknowledged.size() && Clock::now() < deadline) {
        Bytes some = client.ReadSome(500ms);
        answers.Append(some.data(), some.size());
        // One read may bring several answers and part of another. All whole ones are taken here,
        // and the rest waits in the splitter for the next Append.
        for (sp::FrameSplitter::Item item = answers.Next();
             item.kind != sp::FrameSplitter::Kind::NeedMore; item = answers.Next()) {
            ASSERT_EQ(item.kind, sp::FrameSplitter::Kind::Frame) << item.detail;
            std::optional<sp::Acknowledgement> ack = sp::ReadAcknowledgement(item.frame);
            ASSERT_TRUE(ack.has_value());
            if (ack->good)
                goods.push_back(ack->deptPlu);
            else
                ++refusals;
        }
    }
    // Compares order as well as content, so a good frame that was lost, repeated or answered out
    // of turn shows here.
    EXPECT_EQ(goods, acknowledged);
    EXPECT_GT(refusals, 0u);
    EXPECT_EQ(m_sim->Counters().frames, acknowledged.size());
    std::vector<GoodsRecord> records;
    for (const auto& entry : expected)
        records.push_back(entry.second);
    EXPECT_EQ(m_sim->Records(), records);
    EXPECT_GT(m_sim->Counters().malformed, 0u);
}

// Requests and the answers they get, in order, one simulator for each case. Every case ends
// with a version read, whose exact answer shows that no answer came that was not expected.
TEST_F(ScaleSimulatorTest, ExchangesAsTheScale) {
    struct Step {
        Bytes request;
        Bytes answer; // empty: none
    };
    // A null setup leaves the default options. The setups capture nothing, which lets them convert
    // to plain function pointers.
    struct Case {
        const char* what;
        void (*setup)(SimOptions&);
        std::vector<Step> steps;
        std::vector<std::int32_t> held; // PLU numbers held afterwards
    };
    const Bytes ok = Text(std::string(scale_sim::kLegacyReply));
    const Bytes plu2 = Plu(2);
    // A PLU read is answered with DeptPLU and then the 147 data bytes of the write: from offset 10
    // up to the last three bytes, which are the closing colon, the checksum and the CR.
    const Bytes plu2Read =
        MakeFrame(Join(Le32(Dept1(2)), Bytes(plu2.begin() + 10, plu2.end() - 3)), 'W', 'L', 1);
    // Refusals repeat the number as computed even when it is out of range: PLU 5 of department 0
    // gives 5. An erase for department 0 clears the table when its PLU is 0 too; with PLU 5 it is
    // refused.
    const Case cases[] = {
        {"82: PLU numbers and departments out of range in writes, reads and erases",
         nullptr,
         {{Plu(0), Refusal(Dept1(0), 82)},
          {Plu(1000000), Refusal(Dept1(1000000), 82)},
          {PluFrame(5, 0, {}, 0, 0), Refusal(5, 82)},
          {ReadFrame(Dept1(0)), Refusal(Dept1(0), 82)},
          {ReadFrame(5), Refusal(5, 82)},
          {EraseFrame(1, 0), Refusal(Dept1(0), 82)},
          {EraseFrame(1, 1000000), Refusal(Dept1(1000000), 82)},
          {EraseFrame(0, 5), Refusal(5, 82)},
          {Plu(1), Ack(Dept1(1))},
          {Plu(999999), Ack(Dept1(999999))}},
         {1, 999999}},
        {"98: reads and erases of PLUs not held; an erase takes one PLU",
         nullptr,
         {{ReadFrame(Dept1(7)), Refusal(Dept1(7), 98)},
          {EraseFrame(1, 7), Refusal(Dept1(7), 98)},
          {Plu(7), Ack(Dept1(7))},
          {Plu(8), Ack(Dept1(8))},
          {EraseFrame(1, 7), Ack(Dept1(7))},
          {ReadFrame(Dept1(7)), Refusal(Dept1(7), 98)},
          {EraseFrame(1, 7), Refusal(Dept1(7), 98)},
          {PluFrame(8, 0, {}, 0, 2), Ack(2000008)}, // the same number in another department
          {EraseFrame(2, 8), Ack(2000008)}},
         {8}},
        {"98 after erasing all",
         nullptr,
         {{Plu(8), Ack(Dept1(8))}, {kClearFrame, Ack(0)}, {ReadFrame(Dept1(8)), Refusal(Dept1(8), 98)}},
         {}},
        {"89: room for 2 PLUs; overwriting one is not a new one",
         [](SimOptions& o) { o.capacity = 2; },
         {{Plu(1), Ack(Dept1(1))},
          {Plu(2), Ack(Dept1(2))},
          {Plu(3), Refusal(Dept1(3), 89)},
          {Plu(2), Ack(Dept1(2))},
          {EraseFrame(1, 1), Ack(Dept1(1))},
          {Plu(3), Ack(Dept1(3))}},
         {2, 3}},
        {"refuse-plu: the 2nd PLU write of the run, 89 by default, that one only",
         [](SimOptions& o) {
             // Writes are counted over the run, not by PLU number. The erase between does not
             // count, so the first write of PLU 2 is the second and is refused; its repeat is the
             // third and is taken.
             o.fault = SimFault::RefusePlu;
             o.refuseAt = 2;
         },
         {{Plu(1), Ack(Dept1(1))},
          {EraseFrame(1, 1), Ack(Dept1(1))}, // an erase is not a write
          {Plu(2), Refusal(Dept1(2), 89)},
          {Plu(2), Ack(Dept1(2))}},
         {2}},
        {"the scale id in every answer",
         [](SimOptions& o) { o.scaleId = 300; },
         {{Plu(1), Ack(Dept1(1), 300)},
          {ReadFrame(Dept1(2)), Refusal(Dept1(2), 98, 'L', 300)},
          {kStatusRead, StatusAnswer(300)},
          {kClearFrame, Ack(0, 300)}},
         {}},
        {"status read",
         nullptr,
         {{kStatusRead, StatusAnswer()}, {kVersionRead, VersionAnswer()}},
         {}},
        {"legacy: OK for what is carried out, nothing for refusals or damage, reads as the scale",
         [](SimOptions& o) {
             // The cut clear frame below lacks its checksum and CR, so the status read sent next
             // supplies their places with R and N. R is 0x52 and not 0xA6, so the clear fails, and
             // the status read must still be found whole and answered.
             o.reply = ReplyForm::Legacy;
             o.logProblems = false;
         },
         {{Plu(1), ok},
          {Plu(0), {}},
          {EraseFrame(1, 9), {}},
          {MakeFrame({1, 2, 3, 4}), {}},
          {Bytes(kClearFrame.begin(), kClearFrame.end() - 2), {}}, // cut: its checksum fails
          {kStatusRead, StatusAnswer()},
          {plu2, ok},
          {EraseFrame(1, 1), ok},
          {ReadFrame(Dept1(2)), plu2Read},
          {kClearFrame, ok}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        if (c.setup != nullptr)
            c.setup(options);
        Start(options);
        Client client(m_port);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // A step without an answer is sent and not waited on. Should the simulator answer it
            // after all, the next exchange, at the latest the version read, would find those bytes
            // first and fail.
            if (c.steps[i].answer.empty())
                ASSERT_TRUE(client.Send(c.steps[i].request));
            else
                EXPECT_EQ(client.Exchange(c.steps[i].request, c.steps[i].answer),
                          c.steps[i].answer);
        }
        // The version answer carries the scale's id, so it is built from the options of the case:
        // 300 in one of them.
        const Bytes version = VersionAnswer(static_cast<std::uint16_t>(options.scaleId));
        EXPECT_EQ(client.Exchange(kVersionRead, version), version);
        EXPECT_EQ(HeldPlus(), c.held);
        m_sim->Stop();
    }
}

// Every byte of a record is kept: a read gives back exactly what was written.
TEST_F(ScaleSimulatorTest, ARecordIsReadBackAsStored) {
    // A multiple of 7 does not repeat modulo 256 within 147 steps, so the bytes of the pattern all
    // differ, and bytes lost, swapped or moved would be noticed.
    Bytes data(147);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Department and PLU must be valid or the write is refused, so they replace the first six
    // bytes of the pattern.
    data[0] = 0x01; // department 1
    data[1] = 0x00;
    PutInt32(data, 2, 42);
    SimOptions quiet;
    quiet.logProblems = false;
    Start(quiet);
    Client client(m_port);
    EXPECT_EQ(client.Exchange(MakeFrame(data), Ack(Dept1(42))), Ack(Dept1(42)));
    // The answer has 4 + 147 data bytes and 13 of framing, 164 in all.
    const Bytes answer = MakeFrame(Join(Le32(Dept1(42)), data), 'W', 'L', 1);
    EXPECT_EQ(answer.size(), 164u);
    EXPECT_EQ(client.Exchange(ReadFrame(Dept1(42)), answer), answer);
    // Looks at the record inside the simulator too: decoded into PluData and encoded again, it
    // must give the same 147 bytes.
    std::optional<sp::PluData> stored = m_sim->StoredPlu(Dept1(42));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(sp::EncodePlu(*stored), data);

    // Written again, it is read back as written the second time.
    data[146] ^= 0xFF;
    // The last byte of the record has been inverted, so an answer from the first write, or one
    // that loses the end of the record, would differ.
    EXPECT_EQ(client.Exchange(MakeFrame(data), Ack(Dept1(42))), Ack(Dept1(42)));
    const Bytes again = MakeFrame(Join(Le32(Dept1(42)), data), 'W', 'L', 1);
    EXPECT_EQ(client.Exchange(ReadFrame(Dept1(42)), again), again);
    EXPECT_EQ(m_sim->Counters().reads, 2u);
}

TEST_F(ScaleSimulatorTest, RefusePluProvokesEachErrorNumber) {
    // Goes through the protocol's own table, so an error number added there is tested without a
    // change here.
    for (const sp::ErrorMeaning& meaning : sp::kErrorMeanings) {
        SCOPED_TRACE(static_cast<int>(meaning.number));
        SimOptions options;
        options.fault = SimFault::RefusePlu;
        options.refuseError = meaning.number;
        options.logProblems = false;
        Start(options);
        Client client(m_port);
        const Bytes refusal = Refusal(Dept1(5), meaning.number);
        // The first write meets the fault and must not be stored. The same write sent again is
        // accepted, which shows that the refusal applies once and leaves the connection usable.
        EXPECT_EQ(client.Exchange(Plu(5), refusal), refusal);
        EXPECT_TRUE(m_sim->Records().empty());
        EXPECT_EQ(client.Exchange(Plu(5), Ack(Dept1(5))), Ack(Dept1(5)));
        m_sim->Stop();
    }
}

// Each fault mode against its time bound.

TEST_F(ScaleSimulatorTest, NoReplyTakesFramesSilently) {
    SimOptions options;
    options.fault = SimFault::NoReply;
    Start(options);
    Client client(m_port);
    ASSERT_TRUE(client.Send(PluFrame(1, 2, kCheese, 3)));
    // With no reply to wait for, the frame count tells when the frame has been taken. The silence
    // that follows is then that of a handled frame, and the record must be there.
    ASSERT_TRUE(m_sim->WaitForFrames(1, 2s));
    EXPECT_EQ(client.Read(1, 300ms), Bytes());
    EXPECT_EQ(m_sim->Records().size(), 1u);
}

TEST_F(ScaleSimulatorTest, ReplyDelayHoldsTheAnswerForItsTime) {
    SimOptions options;
    options.fault = SimFault::ReplyDelay;
    options.delayMs = 400;
    Start(options);
    Client client(m_port);
    // Taken before the send, so the measured time includes all of the delay and cannot come out
    // below 400 ms if the simulator keeps to it.
    auto sent = Clock::now();
    ASSERT_TRUE(client.Send(kClearFrame));
    EXPECT_EQ(client.Read(1, 200ms), Bytes()); // well before the delay: nothing yet
    EXPECT_EQ(client.Read(17, 1400ms), Ack(0));
    auto took = Clock::now() - sent;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 1400ms);
}

TEST_F(ScaleSimulatorTest, CloseAfterEndsEachConnectionAfterItsNthAnswer) {
    SimOptions options;
    options.fault = SimFault::CloseAfter;
    options.closeAfter = 2;
    Start(options);
    // The answers are counted for each connection anew: the second client also gets two before its
    // connection ends, which makes four frames over two connections.
    for (int round = 0; round < 2; ++round) {
        Client client(m_port);
        EXPECT_EQ(client.Exchange(PluFrame(1, 0, {}, 0), kAckOfPlu1), kAckOfPlu1);
        EXPECT_EQ(client.Exchange(PluFrame(2, 0, {}, 0), Ack(Dept1(2))), Ack(Dept1(2)));
        EXPECT_TRUE(client.EndsWithin(1s));
    }
    EXPECT_EQ(m_sim->Counters().frames, 4u);
    EXPECT_EQ(m_sim->Counters().connections, 2u);
}

TEST_F(ScaleSimulatorTest, PartialReplySendsOnlyTheFirstByte) {
    for (ReplyForm form : {ReplyForm::Scale, ReplyForm::Legacy}) {
        SimOptions options;
        options.fault = SimFault::PartialReply;
        options.reply = form;
        Start(options);
        Client client(m_port);
        // The second round shows that the connection stays open after a partial reply and that the
        // missing bytes of the first do not arrive late: they would be read ahead of, or along
        // with, the new first byte.
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(client.Send(kClearFrame));
            // The first byte, and nothing more within 400 ms.
            EXPECT_EQ(client.Read(17, 400ms), Bytes(1, form == ReplyForm::Scale ? 'G' : 'O'));
        }
        // Both clears were carried out although neither was fully answered.
        EXPECT_EQ(m_sim->Counters().clears, 2u);
        m_sim->Stop();
    }
}

TEST_F(ScaleSimulatorTest, RefuseClosesEachConnectionUnread) {
    SimOptions options;
    options.fault = SimFault::Refuse;
    Start(options);
    Client client(m_port);
    client.Send(kClearFrame); // may fail once the simulator has closed
    EXPECT_TRUE(client.EndsWithin(1s));
    // The connection is accepted and counted before it is closed. The bytes sent are neither a
    // frame nor malformed, because they are not read.
    EXPECT_EQ(m_sim->Counters().connections, 1u);
    EXPECT_EQ(m_sim->Counters().frames, 0u);
    EXPECT_EQ(m_sim->Counters().malformed, 0u);
}

// Every answer comes whole within 2 s but with its checksum wrong; the frame is carried out.
TEST_F(ScaleSimulatorTest, GarbleSpoilsTheChecksumOfEachAnswer) {
    SimOptions options;
    options.fault = SimFault::Garble;
    options.logProblems = false;
    Start(options);
    Client client(m_port);
    // One each of an acknowledgement, a refusal and a version record, with the answer as it would
    // be without the fault.
    const std::pair<Bytes, Bytes> exchanges[] = {
        {Plu(1), kAckOfPlu1}, {Plu(0), Refusal(Dept1(0), 82)}, {kVersionRead, VersionAnswer()}};
    for (const auto& [request, proper] : exchanges) {
        ASSERT_TRUE(client.Send(request));
        Bytes got = client.Read(proper.size(), 2s);
        ASSERT_EQ(got.size(), proper.size());
        const std::size_t checksum = proper.size() - 2;
        EXPECT_NE(got[checksum], proper[checksum]);
        // The splitter has to find a frame of the right shape and name the checksum as the damage,
        // so the length, the colons and the CR are intact.
        sp::FrameSplitter reader;
        reader.Append(got.data(), got.size());
        sp::FrameSplitter::Item item = reader.Next();
        EXPECT_EQ(item.kind, sp::FrameSplitter::Kind::Damaged);
        EXPECT_EQ(item.damage, sp::Damage::BadChecksum);
        // With the proper checksum put back the answer must match in full, which shows that no
        // other byte was changed.
        got[checksum] = proper[checksum];
        EXPECT_EQ(got, proper);
    }
    EXPECT_EQ(HeldPlus(), std::vector<std::int32_t>{1});
}

// The first byte alone, the rest after the gap: a read before the gap has passed can hold only
// the first byte; the answer is whole within the gap and 3 s, and never before the gap.
TEST_F(ScaleSimulatorTest, SplitReplySendsTheFirstByteAloneAndTheRestAfterTheGap) {
    // The short gap and the long one are both held to the same rules; each starts a simulator of
    // its own.
    for (int gapMs : {20, 400}) {
        SCOPED_TRACE(gapMs);
        const std::chrono::milliseconds gap(gapMs);
        SimOptions options;
        options.fault = SimFault::SplitReply;
        options.splitMs = gapMs;
        Start(options);
        Client client(m_port);
        for (const Bytes& answer : {kAckOfPlu1, Ack(0)}) {
            const auto sent = Clock::now();
            ASSERT_TRUE(client.Send(answer == kAckOfPlu1 ? Plu(1) : kClearFrame));
            Bytes first = client.ReadSome(3s);
            const auto firstAt = Clock::now();
            ASSERT_FALSE(first.empty());
            // If this thread was held up past the gap, both parts may be waiting and come in one
            // read. The size of the first piece is therefore checked only when it arrived early
            // enough to be alone.
            if (firstAt - sent < gap) {
                EXPECT_EQ(first.size(), 1u);
            }
            // If the first read already brought everything, zero bytes are wanted and Read returns
            // at once.
            Bytes whole = Join(first, client.Read(answer.size() - first.size(), 3s));
            const auto took = Clock::now() - sent;
            EXPECT_EQ(whole, answer);
            EXPECT_GE(took, gap);
            EXPECT_LT(took, gap + 3s);
        }
        m_sim->Stop();
    }
}

TEST_F(ScaleSimulatorTest, StopReturnsPromptlyWhileAClientWaits) {
    struct Case {
        const char* what;
        SimFault fault;
        bool sendFrame;
    };
    const Case cases[] = {
        {"idle client", SimFault::None, false},
        {"answer delayed by 10 s", SimFault::ReplyDelay, true},
        {"answer split by 10 s", SimFault::SplitReply, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.fault = c.fault;
        // Both times are set for all cases; the fault decides which of them, if any, takes effect.
        options.delayMs = 10000;
        options.splitMs = 10000;
        Start(options);
        Client client(m_port);
        if (c.sendFrame) {
            ASSERT_TRUE(client.Send(kClearFrame));
            // Stop must come while the answer is being held back, so the test first makes sure
            // that the frame has been taken.
            ASSERT_TRUE(m_sim->WaitForFrames(1, 2s));
        } else {
            // The idle client sends nothing, so the connection count shows that the simulator is
            // serving it.
            ASSERT_TRUE(m_sim->WaitUntil([](auto& n) { return n.connections == 1; }, 2s));
        }
        auto begin = Clock::now();
        m_sim->Stop();
        // Half a second against a pending 10 s: Stop has to break off the delay or gap and not sit
        // it out.
        EXPECT_LT(Clock::now() - begin, 500ms);
        EXPECT_TRUE(client.EndsWithin(1s));
    }
}

TEST(ScaleSimulatorStart, TakesLoopbackAddressesOnly) {
    struct Case {
        const char* text;
        bool loopback;
    };
    // All of 127.x.x.x is accepted, and nothing but four plain decimal numbers: names, a part over
    // 255, missing parts, a trailing dot, a leading space and a leading zero are turned down.
    const Case cases[] = {
        {"127.0.0.1", true},   {"127.255.1.2", true},  {"0.0.0.0", false}, {"128.0.0.1", false},
        {"localhost", false},  {"127.0.0.256", false}, {"127.0.0", false}, {"127.0.0.1.", false},
        {" 127.0.0.1", false}, {"0127.0.0.1", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_sim::ParseLoopbackAddress(c.text).has_value(), c.loopback) << c.text;
}

TEST(ScaleSimulatorStart, RefusesOptionsThatCannotWork) {
    struct Case {
        const char* what;
        void (*setup)(SimOptions&);
        // A part of the message that Start must give, so the wording around it is free to change.
        const char* error;
    };
    const Case cases[] = {
        {"not a loopback host", [](SimOptions& o) { o.host = "localhost"; }, "not a loopback"},
        {"scale id 0", [](SimOptions& o) { o.scaleId = 0; }, "scale id"},
        {"scale id over 16 bits", [](SimOptions& o) { o.scaleId = 65536; }, "scale id"},
        {"no PLU write to refuse", [](SimOptions& o) { o.refuseAt = 0; }, "counted from 1"},
        {"negative split gap", [](SimOptions& o) { o.splitMs = -1; }, "negative"},
        {"garbled legacy replies",
         [](SimOptions& o) {
             o.fault = SimFault::Garble;
             o.reply = ReplyForm::Legacy;
         },
         "garble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.port = 0;
        c.setup(options);
        // Built without the fixture, whose Start asserts success. The constructor accepts the
        // options, and the fault is reported by Start, with port 0 and an error text.
        scale_sim::ScaleSimulator sim(options);
        scale_sim::StartResult started = sim.Start();
        EXPECT_FALSE(started.Ok());
        EXPECT_EQ(started.port, 0);
        EXPECT_NE(started.error.find(c.error), std::string::npos) << started.error;
    }
}

} // namespace
