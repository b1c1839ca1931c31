// A stand-in for the CL5000J label scale on TCP. It answers the scale's frames as the scale
// does (PLU writes, erases and reads, version and status reads; see scale_memory.h for each
// answer and refusal) and keeps the goods table that the writes build. Tests run it
// in-process on its own thread; the scale-sim program runs it for scripts.
//
// Input handling, with the frame splitter of tools/scale_protocol:
// - Bytes before a frame start (an action byte W, R, G or N followed by an object byte L, V or
//   N) are dropped without an answer, and counted as one malformed frame per run of them.
// - A frame whose header (the comma, the colon, a length up to 512), closing colon, checksum
//   or carriage return is wrong is answered with N and error 84 (the object its second byte
//   names, DeptPLU 0), and reading starts again at the next frame start after its first byte,
//   so that a frame cut short does not swallow the frame that follows it.
// - A frame that gets no more bytes for half a second is answered with 84 as truncated; one
//   cut by the end of the connection is only counted, as nobody is left to answer.
// - Each whole frame gets exactly one answer from ScaleMemory, or none if it is a G or N frame.
// Damaged and truncated frames, frames of a wrong length or kind and stray bytes are
// malformed: counted, and logged to stderr one line each; so are refusals, which are not
// malformed. Erasing all PLUs empties the table but not the arrival list.
//
// With a JSON file, the table is written to it when Start() begins, when a connection ends,
// when the simulator stops, and at most every SimOptions::jsonIntervalMs while a connection
// is open and something has changed; never once per frame, so that large uploads stay fast.
#pragma once

#include "platform/net.h"
#include "tools/scale_protocol/scale_protocol.h"
#include "tools/scale_sim/scale_memory.h"
#include "tools/scale_sim/sim_faults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scale_sim {

// The answer to each write or erase with ReplyForm::Legacy.
inline constexpr std::string_view kLegacyReply = "OK\r";

struct SimCounters {
    std::uint64_t frames = 0;       // requests of a kind and length it takes, refused ones too
    std::uint64_t pluWrites = 0;    // PLU records stored
    std::uint64_t clears = 0;       // erase-all frames
    std::uint64_t erases = 0;       // single PLUs erased
    std::uint64_t reads = 0;        // PLU, version and status reads answered with the record
    std::uint64_t refusals = 0;     // N answers due, of any error number
    std::uint64_t malformed = 0;    // stray bytes, damaged frames, wrong lengths or kinds
    std::uint64_t connections = 0;  // connections accepted, refused ones included
    std::uint64_t nameWarnings = 0; // name bytes the table cannot show
    std::uint64_t jsonWrites = 0;   // times the JSON file was written
};

struct SimOptions {
    std::string host = "127.0.0.1"; // a 127.x.x.x address; nothing else is accepted
    std::uint16_t port = 2000;      // 0 picks a free port
    ReplyForm reply = ReplyForm::Scale;
    std::uint32_t scaleId = 1;      // the address of its answers, 1 to 65535
    std::size_t capacity = 0;       // PLUs it can hold; 0 for no limit
    SimFault fault = SimFault::None;
    int delayMs = 1000;             // wait before each answer with SimFault::ReplyDelay
    int closeAfter = 1;             // answers per connection with SimFault::CloseAfter
    std::uint64_t refuseAt = 1;     // the PLU write of the run refused with SimFault::RefusePlu
    std::uint8_t refuseError = scale_protocol::kErrorMemoryFull; // and its error number
    int splitMs = 20;               // the gap between the pieces with SimFault::SplitReply
    std::string jsonPath;           // when set, the table is written there as JsonText()
    int jsonIntervalMs = 500;       // the shortest time between two writes while connected
    bool logProblems = true;        // malformed frames, refusals and name warnings to stderr
    bool logFrames = false;         // also connections and the frames carried out
};

struct StartResult {
    std::uint16_t port = 0;
    std::string error;
    bool Ok() const { return error.empty(); }
};

// The address in host byte order when text is a dotted IPv4 address in 127.0.0.0/8.
std::optional<std::uint32_t> ParseLoopbackAddress(std::string_view text);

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
    // Ends the connection being served and the thread, and writes the JSON file if it is
    // behind; returns within about 100 ms plus that write.
    void Stop();

    // Snapshots, safe to take from any thread while the simulator runs.
    std::vector<GoodsRecord> Records() const;   // by department and PLU number
    std::vector<std::int32_t> Arrivals() const; // PLU numbers in the order stored
    // The record held for a DeptPLU, all 147 bytes as written.
    std::optional<scale_protocol::PluData> StoredPlu(std::uint32_t deptPlu) const;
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
    // Carries out one whole frame and answers it; false when the connection is to end.
    bool Answer(platform::TcpConnection& connection, const scale_protocol::Frame& frame,
                int& answeredHere);
    // Sends one answer in the reply form and with the fault in force; false when the
    // connection is to end.
    bool Send(platform::TcpConnection& connection, scale_protocol::Bytes answer,
              int& answeredHere);
    // Answers a damaged frame with error 84; false when the connection is to end.
    bool RefuseDamaged(platform::TcpConnection& connection,
                       const scale_protocol::FrameSplitter::Item& damaged, const std::string& when,
                       int& answeredHere);
    // Waits for the time or until the simulator stops; false when it stops.
    bool Pause(int ms) const;
    // Counts and logs a malformed frame, and its refusal if it gets one.
    void Malformed(const std::string& line, bool refused);
    void Problem(const std::string& line);
    void Note(const std::string& line) const;
    // Writes the JSON file if something changed since the last write: now, or only when
    // jsonIntervalMs have passed since then.
    void SaveJson(bool now);
    std::string JsonTextLocked() const;

    const SimOptions m_options;
    platform::TcpListener m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed; // state changed, or stopping
    ScaleMemory m_memory;
    SimCounters m_counters;
    std::deque<std::string> m_problems;
    bool m_jsonBehind = false; // the table or the counters changed since the last write
    std::chrono::steady_clock::time_point m_lastJsonWrite;
};

} // namespace scale_sim
