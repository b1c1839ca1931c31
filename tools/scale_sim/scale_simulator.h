// A stand-in for the CL5000J label scale on TCP: takes the clear-base and PLU write frames,
// keeps the goods table they build, and answers each valid frame. Tests run it in-process on
// its own thread; the scale-sim program runs it for scripts.
//
// Input handling: bytes before a frame start ("WL") are dropped and counted as one malformed
// frame per run of them. A frame whose header, length, closing colon, checksum or carriage
// return is wrong is counted as malformed, and reading starts again at the next "WL" after its
// first byte, so a truncated frame does not swallow the frame that follows it. A frame that
// gets no more bytes for half a second, or is cut by the end of the connection, is malformed
// as truncated. A well-formed frame that is neither command is an unknown command, counted as
// malformed too. Malformed frames get no reply and are logged to stderr, one line each.
// Clearing the base empties the table but not the arrival list.
#pragma once

#include "platform/net.h"
#include "tools/scale_sim/sim_faults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scale_sim {

// The simulator's own answer to a valid frame, sent in one piece. It is not the real scale's
// reply, which the component does not examine; it only has to fit the 17 bytes read for it.
inline constexpr std::string_view kReply = "OK\r";

// Frames announcing more data bytes than this are malformed, and are rejected from the header.
inline constexpr std::size_t kMaxDataLength = 1024;

// One goods record as the scale stores it; the name is UTF-8.
struct GoodsRecord {
    std::int32_t plu = 0;
    std::int32_t code = 0;
    std::string name;
    std::int32_t price = 0; // hundredths
    bool operator==(const GoodsRecord& other) const {
        return plu == other.plu && code == other.code && name == other.name && price == other.price;
    }
};

struct SimCounters {
    std::uint64_t frames = 0;       // valid frames of either command
    std::uint64_t pluWrites = 0;    // PLU write frames
    std::uint64_t clears = 0;       // clear-base frames
    std::uint64_t malformed = 0;    // garbage runs, bad frames and unknown commands
    std::uint64_t connections = 0;  // connections accepted, refused ones included
    std::uint64_t nameWarnings = 0; // name bytes outside the device's code page
};

struct SimOptions {
    std::string host = "127.0.0.1"; // a 127.x.x.x address; nothing else is accepted
    std::uint16_t port = 2000;      // 0 picks a free port
    SimFault fault = SimFault::None;
    int delayMs = 1000;      // wait before each reply with SimFault::ReplyDelay
    int closeAfter = 1;      // valid frames per connection with SimFault::CloseAfter
    std::string jsonPath;    // when set, rewritten with JsonText() after every change
    bool logProblems = true; // malformed frames and name warnings to stderr
    bool logFrames = false;  // also connections and valid frames
};

struct StartResult {
    std::uint16_t port = 0;
    std::string error;
    bool Ok() const { return error.empty(); }
};

// The address in host byte order when text is a dotted IPv4 address in 127.0.0.0/8.
std::optional<std::uint32_t> ParseLoopbackAddress(std::string_view text);

// The UTF-8 text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

// Replaces the file's contents through a temporary file beside it, so that readers see either
// the old or the new contents. False with error set when it fails.
bool ReplaceFile(const std::string& path, const std::string& contents, std::string& error);

class ScaleSimulator {
public:
    explicit ScaleSimulator(SimOptions options);
    ~ScaleSimulator();
    ScaleSimulator(const ScaleSimulator&) = delete;
    ScaleSimulator& operator=(const ScaleSimulator&) = delete;

    // Binds, listens and starts serving on a thread of its own; the bound port or an error.
    StartResult Start();
    // Ends the connection being served and the thread; returns within about 100 ms.
    void Stop();

    // Snapshots, safe to take from any thread while the simulator runs.
    std::vector<GoodsRecord> Records() const;   // by PLU number
    std::vector<std::int32_t> Arrivals() const; // PLU numbers in the order written
    SimCounters Counters() const;
    std::vector<std::string> Problems() const; // the latest problem lines, oldest first
    // {"records":[...],"arrivals":[...],"clears":N,"frames":N,"malformed":N,...}
    std::string JsonText() const;

    // Waits until done(counters) holds or the time-out passes; whether it held.
    bool WaitUntil(const std::function<bool(const SimCounters&)>& done,
                   std::chrono::milliseconds timeout) const;
    bool WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void Serve(platform::TcpConnection& connection);
    // Carries out one well-formed frame and replies to it; false when the connection is to end.
    bool Answer(platform::TcpConnection& connection, const std::vector<std::uint8_t>& frame,
                int& repliedHere);
    void Problem(const std::string& line, bool malformed);
    void Note(const std::string& line) const;
    void Publish();
    std::string JsonTextLocked() const;

    const SimOptions m_options;
    platform::TcpListener m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed; // state changed, or stopping
    std::map<std::int32_t, GoodsRecord> m_records;
    std::vector<std::int32_t> m_arrivals;
    SimCounters m_counters;
    std::deque<std::string> m_problems;
};

} // namespace scale_sim
