// The scale simulator: serving connections, answering frames with the faults in force, the
// counters, and the goods table as JSON.
#include "tools/scale_sim/scale_simulator.h"

#include "tools/json/json_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace scale_sim {

namespace {

namespace sp = scale_protocol;
using platform::NetStatus;
using platform::TcpConnection;
using Clock = std::chrono::steady_clock;

// How long a wait for a client or for data lasts before the stop flag is looked at again.
constexpr int kPollMs = 50;
// Applies to each SendAll call by itself, so an answer sent in two pieces can take up to twice
// this plus the gap.
constexpr int kSendTimeoutMs = 1000;
// A frame that has begun and gets no more bytes for this long is refused as truncated.
constexpr int kStaleFrameMs = 500;
// Problem() drops the oldest line past this number, so a long run of bad input cannot grow the
// list without bound.
constexpr std::size_t kProblemsKept = 64;

// The refusal settings are copied only under RefusePlu. SimOptions::refuseAt is 1 by default, so
// copying it always would hand the memory a refusal order under the other faults too.
MemorySettings MemoryOf(const SimOptions& options) {
    MemorySettings settings;
    settings.scaleId = options.scaleId;
    settings.capacity = options.capacity;
    if (options.fault == SimFault::RefusePlu) {
        settings.refuseAt = options.refuseAt;
        settings.refuseError = options.refuseError;
    }
    return settings;
}

// What is wrong with the options, if anything.
std::string OptionsError(const SimOptions& options) {
    // Start() dereferences the parsed address without a test of its own, so this check has to come
    // first.
    if (!ParseLoopbackAddress(options.host))
        return "host " + options.host + " is not a loopback address (127.x.x.x)";
    if (options.scaleId < 1 || options.scaleId > 65535)
        return "the scale id must be from 1 to 65535";
    if (options.delayMs < 0 || options.splitMs < 0 || options.jsonIntervalMs < 0)
        return "the reply delay, the split gap and the JSON interval must not be negative";
    if (options.closeAfter < 1)
        return "the answer count before closing must be at least 1";
    if (options.refuseAt < 1)
        return "the PLU write to refuse is counted from 1";
    // Garbling flips the byte before the last one, which in the legacy reply would be the K and
    // not a checksum.
    if (options.fault == SimFault::Garble && options.reply == ReplyForm::Legacy)
        return "the garble fault needs the scale's reply form: \"OK\\r\" has no checksum";
    return {};
}

} // namespace

std::optional<std::uint32_t> ParseLoopbackAddress(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Up to four digits are read, one more than is valid, so that an overlong part is caught
        // by the digit count below while value stays at 9999 or less and cannot overflow.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    // Text left over after the fourth part, such as a port or a space, makes the whole address
    // invalid.
    if (pos != text.size() || (address >> 24) != 127)
        return std::nullopt;
    return address;
}

bool ReplaceFile(const std::string& path, const std::string& contents, std::string& error) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closing flushes the buffered bytes, so the test below also sees a write that fails only
        // at that point, and the file is no longer open when it is renamed.
        out.close();
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot rename " + temporary + " to " + path + ": " + code.message();
        // The error text is built before this call, because remove() overwrites code with its own
        // result.
        std::filesystem::remove(temporary, code);
        return false;
    }
    return true;
}

// The options parameter is empty after the move, so the memory is set up from m_options. That
// works because the class declares m_options before m_memory, and members are initialised in that
// order.
ScaleSimulator::ScaleSimulator(SimOptions options)
    : m_options(std::move(options)), m_memory(MemoryOf(m_options)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread must be joined
// here even if the owner never called Stop().
ScaleSimulator::~ScaleSimulator() {
    Stop();
}

StartResult ScaleSimulator::Start() {
    // The thread stays joinable until Stop() joins it, so a second Start() is turned away until
    // then.
    if (m_thread.joinable())
        return {0, "already running"};
    std::string invalid = OptionsError(m_options);
    if (!invalid.empty())
        return {0, invalid};
    if (!m_listener.Open(*ParseLoopbackAddress(m_options.host), m_options.port))
        return {0, "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                       ": " + m_listener.Error()};
    // The first write is done before the thread exists, so an unusable path is reported to the
    // caller instead of only being logged later. JsonText() takes the mutex itself, so the lock
    // below is taken only afterwards.
    if (!m_options.jsonPath.empty()) {
        std::string error;
        if (!ReplaceFile(m_options.jsonPath, JsonText(), error)) {
            m_listener.Close();
            return {0, error};
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counters.jsonWrites;
        m_lastJsonWrite = Clock::now();
    }
    // Cleared before the thread is created, or Run() could see the flag of an earlier Stop() and
    // return at once. The table and counters are not reset, so they carry over into the new run.
    m_stopping = false;
    m_thread = std::thread(&ScaleSimulator::Run, this);
    return {m_listener.Port(), {}};
}

void ScaleSimulator::Stop() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise it could change between the
        // predicate test in Pause() and its sleep, and the notification would be missed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The order matters: the thread uses the listener until it ends, and the last JSON write must
    // include what the thread did last. With no thread running the join is skipped, so repeated
    // calls are allowed.
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
    SaveJson(true);
}

std::vector<GoodsRecord> ScaleSimulator::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<GoodsRecord> records;
    records.reserve(m_memory.Plus().size());
    for (const auto& entry : m_memory.Plus())
        records.push_back(entry.second.view);
    return records;
}

std::vector<std::int32_t> ScaleSimulator::Arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memory.Arrivals();
}

// Returns a copy, which stays valid when a later frame overwrites or erases the record.
std::optional<sp::PluData> ScaleSimulator::StoredPlu(std::uint32_t deptPlu) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto held = m_memory.Plus().find(deptPlu);
    if (held == m_memory.Plus().end())
        return std::nullopt;
    return held->second.data;
}

SimCounters ScaleSimulator::Counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

std::vector<std::string> ScaleSimulator::Problems() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_problems.begin(), m_problems.end()};
}

std::string ScaleSimulator::JsonText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return JsonTextLocked();
}

// The caller must hold m_mutex, which is not recursive; JsonText() would therefore deadlock in
// SaveJson(). The erase, read, refusal and JSON write counts are left out of the text.
std::string ScaleSimulator::JsonTextLocked() const {
    tool_json::JsonWriter json;
    json.BeginObject().Key("records").BeginArray();
    for (const auto& entry : m_memory.Plus()) {
        const GoodsRecord& r = entry.second.view;
        json.BeginObject()
            .Key("plu").Int(r.plu)
            .Key("code").Int(r.code)
            .Key("name").String(r.name)
            .Key("price").Int(r.price)
            .EndObject();
    }
    json.EndArray().Key("arrivals").BeginArray();
    for (std::int32_t plu : m_memory.Arrivals())
        json.Int(plu);
    const SimCounters& c = m_counters;
    json.EndArray()
        .Key("clears").Uint(c.clears)
        .Key("frames").Uint(c.frames)
        .Key("plu_writes").Uint(c.pluWrites)
        .Key("malformed").Uint(c.malformed)
        .Key("connections").Uint(c.connections)
        .Key("name_warnings").Uint(c.nameWarnings)
        .EndObject();
    return json.Take();
}

// The predicate runs with m_mutex held, so it must look only at the counters it is given and not
// call back into the simulator's locking methods. It is tested before the first wait, so a
// condition that already holds returns at once.
bool ScaleSimulator::WaitUntil(const std::function<bool(const SimCounters&)>& done,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_counters); });
}

// Frames are counted before their answer is sent, so true does not mean that the client has its
// answer. Refused frames count, malformed ones do not.
bool ScaleSimulator::WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([count](const SimCounters& c) { return c.frames >= count; }, timeout);
}

// Connections are served one after another on this thread; a second client waits until Serve()
// returns for the first.
void ScaleSimulator::Run() {
    while (!m_stopping) {
        TcpConnection connection;
        NetStatus status = m_listener.Accept(kPollMs, connection);
        if (status == NetStatus::Timeout)
            continue;
        if (status != NetStatus::Ok) {
            Problem("accept failed: " + m_listener.Error());
            // Keeps a lasting accept error from spinning the loop. The result can be ignored, as
            // the loop tests the stop flag itself.
            Pause(kPollMs);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.connections;
            m_jsonBehind = true;
        }
        m_changed.notify_all();
        if (m_options.fault == SimFault::Refuse) {
            connection.Close();
            Note("connection refused");
        } else {
            Note("connection opened");
            Serve(connection);
            connection.Close();
            Note("connection closed");
        }
        SaveJson(true);
    }
}

void ScaleSimulator::Serve(TcpConnection& connection) {
    // A new splitter for each connection, so that half a frame from one client is not joined to
    // the bytes of the next.
    sp::FrameSplitter splitter;
    // Send() raises this only under CloseAfter and only after a successful send. With closeAfter
    // 2, the first answer makes it 1 and serving goes on; the second makes it 2, Send() returns
    // false, and that result passes up through Answer() or RefuseDamaged() to end this method.
    int answeredHere = 0;
    std::uint8_t chunk[4096];
    Clock::time_point lastData = Clock::now();
    while (!m_stopping) {
        // Called on every turn, including those where the receive timed out, so that changes held
        // back by the interval still reach the file while the client is silent.
        SaveJson(false);
        std::size_t received = 0;
        NetStatus status = connection.Receive(chunk, sizeof chunk, kPollMs, received);
        if (status == NetStatus::Timeout) {
            // Silence between frames is allowed for any length of time; only a begun frame goes
            // stale. As the check follows a 50 ms receive, the refusal comes a little after 500
            // ms.
            if (!splitter.InFrame() ||
                Clock::now() - lastData < std::chrono::milliseconds(kStaleFrameMs))
                continue;
            sp::FrameSplitter::Item stale = splitter.Abandon();
            if (!RefuseDamaged(connection, stale,
                               " and then nothing for " + std::to_string(kStaleFrameMs) + " ms",
                               answeredHere))
                return;
        } else if (status != NetStatus::Ok) {
            if (splitter.InFrame())
                Malformed("malformed: " + splitter.Abandon().detail + " when the connection ended",
                          false);
            return;
        } else {
            splitter.Append(chunk, received);
            lastData = Clock::now();
        }
        // One receive can bring several frames, or the end of one and the start of another, so
        // items are taken until the splitter needs more bytes. The loop also runs after a stale
        // frame was abandoned.
        for (;;) {
            sp::FrameSplitter::Item item = splitter.Next();
            if (item.kind == sp::FrameSplitter::Kind::NeedMore)
                break;
            if (item.kind == sp::FrameSplitter::Kind::Skipped) {
                Malformed("malformed: " + item.detail, false);
            } else if (item.kind == sp::FrameSplitter::Kind::Damaged) {
                if (!RefuseDamaged(connection, item, "", answeredHere))
                    return;
            } else if (!Answer(connection, item.frame, answeredHere)) {
                return;
            }
        }
    }
}

bool ScaleSimulator::Answer(TcpConnection& connection, const sp::Frame& frame,
                            int& answeredHere) {
    // The lock covers only the table and the counters. Sending happens after it is released,
    // because Pause() locks the same mutex and a slow client would otherwise block the snapshot
    // methods.
    ScaleMemory::Result result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        result = m_memory.Take(frame);
        SimCounters& c = m_counters;
        if (result.kind == ScaleMemory::Kind::Malformed)
            ++c.malformed;
        else
            ++c.frames;
        // Refusal is tested first, so a refused PLU write adds to frames and refusals but not to
        // pluWrites. A malformed frame that is refused adds to malformed and refusals.
        if (result.refused)
            ++c.refusals;
        else if (result.kind == ScaleMemory::Kind::Write)
            ++c.pluWrites;
        else if (result.kind == ScaleMemory::Kind::Erase)
            ++c.erases;
        else if (result.kind == ScaleMemory::Kind::EraseAll)
            ++c.clears;
        else if (result.kind == ScaleMemory::Kind::Read)
            ++c.reads;
        c.nameWarnings += result.nameWarnings;
        m_jsonBehind = true;
    }
    m_changed.notify_all();
    if (result.kind == ScaleMemory::Kind::Malformed)
        Problem("malformed: " + result.line);
    else if (result.refused)
        Problem("refused: " + result.line);
    else
        Note(result.line);
    if (result.nameWarnings > 0)
        Problem(result.line + ": " + std::to_string(result.nameWarnings) +
                " name bytes outside the device's code page or after the name's end");
    return Send(connection, std::move(result.answer), answeredHere);
}

bool ScaleSimulator::Send(TcpConnection& connection, sp::Bytes answer, int& answeredHere) {
    // Only write and erase results are replaced: a good one becomes the three legacy bytes, a
    // refusal becomes silence. Answers that start with another byte, such as read data, pass
    // unchanged.
    if (m_options.reply == ReplyForm::Legacy && !answer.empty()) {
        if (answer[0] == sp::kGood)
            answer.assign(kLegacyReply.begin(), kLegacyReply.end());
        else if (answer[0] == sp::kNoGood)
            answer.clear();
    }
    // Tested before the fault is applied, so a frame without an answer causes no delay and does
    // not count towards closeAfter.
    if (answer.empty())
        return true;
    // The number of bytes in the first send. While it equals the whole size, the second send below
    // is skipped.
    std::size_t first = answer.size();
    switch (m_options.fault) {
    case SimFault::NoReply:
        return true;
    case SimFault::ReplyDelay:
        if (!Pause(m_options.delayMs))
            return false;
        break;
    case SimFault::PartialReply:
        // The answer itself is cut, not just the first piece, or the rest would follow as it does
        // with SplitReply.
        answer.resize(1);
        first = 1;
        break;
    case SimFault::Garble:
        // Flipping all bits guarantees a value that differs from the right one. The answer must
        // have at least two bytes here.
        answer[answer.size() - 2] ^= 0xFF;
        break;
    case SimFault::SplitReply:
        first = 1;
        break;
    default:
        break;
    }
    NetStatus sent = connection.SendAll(answer.data(), first, kSendTimeoutMs);
    if (sent == NetStatus::Ok && first < answer.size()) {
        if (!Pause(m_options.splitMs))
            return false;
        sent = connection.SendAll(answer.data() + first, answer.size() - first, kSendTimeoutMs);
    }
    if (sent != NetStatus::Ok) {
        Note("answer not sent; closing the connection");
        return false;
    }
    // With CloseAfter the connection ends after its Nth answer.
    return !(m_options.fault == SimFault::CloseAfter && ++answeredHere >= m_options.closeAfter);
}

// wait_for() returns the predicate's value, so true from it means stopping and is inverted.
// Notifications for other changes wake the wait, but it resumes until the time is up.
bool ScaleSimulator::Pause(int ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return m_stopping.load(); });
}

// Malformed() locks the mutex itself, so it is called before the lock below. The refusal is
// counted as due even if the fault or the legacy form then keeps it from being sent.
bool ScaleSimulator::RefuseDamaged(TcpConnection& connection,
                                   const sp::FrameSplitter::Item& damaged,
                                   const std::string& when, int& answeredHere) {
    Malformed("malformed: " + damaged.detail + when, true);
    sp::Bytes answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answer = m_memory.Refusal(damaged.object, sp::kErrorFrame);
    }
    return Send(connection, std::move(answer), answeredHere);
}

void ScaleSimulator::Malformed(const std::string& line, bool refused) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counters.malformed;
        if (refused)
            ++m_counters.refusals;
        m_jsonBehind = true;
    }
    // Called outside the block above, since Problem() takes the same mutex.
    Problem(line);
}

void ScaleSimulator::Problem(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_problems.push_back(line);
        if (m_problems.size() > kProblemsKept)
            m_problems.pop_front();
    }
    if (m_options.logProblems)
        std::fprintf(stderr, "scale-sim: %s\n", line.c_str());
    m_changed.notify_all();
}

// Takes no lock and stores nothing, so these lines do not appear in Problems().
void ScaleSimulator::Note(const std::string& line) const {
    if (m_options.logFrames)
        std::fprintf(stderr, "scale-sim: %s\n", line.c_str());
}

// Runs on the serving thread, or in Stop() after that thread is joined, so two writes do not meet
// on the same temporary file.
void ScaleSimulator::SaveJson(bool now) {
    if (m_options.jsonPath.empty())
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_jsonBehind ||
            (!now && Clock::now() - m_lastJsonWrite <
                         std::chrono::milliseconds(m_options.jsonIntervalMs)))
            return;
        // The text is taken and the flag cleared under one lock, so the flag matches what the text
        // holds. The slow file work then happens without the lock.
        text = JsonTextLocked();
        m_jsonBehind = false;
    }
    std::string error;
    bool written = ReplaceFile(m_options.jsonPath, text, error);
    if (!written && m_options.logProblems)
        std::fprintf(stderr, "scale-sim: %s\n", error.c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved on after a failure too, so that retries with now false keep to the interval
        // instead of running on every turn of Serve(). Counting the write does not mark the file
        // as behind, or each write would call for another.
        m_lastJsonWrite = Clock::now();
        if (written)
            ++m_counters.jsonWrites;
        else
            m_jsonBehind = true; // tried again at the next chance
    }
    m_changed.notify_all();
}

} // namespace scale_sim
