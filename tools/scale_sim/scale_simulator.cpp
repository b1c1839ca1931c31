// The scale simulator: frame reading, the two commands, the goods table and its JSON form.
#include "tools/scale_sim/scale_simulator.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace scale_sim {

namespace {

using platform::NetStatus;
using platform::TcpConnection;

// How long a wait for a client or for data lasts before the stop flag is looked at again.
constexpr int kPollMs = 50;
constexpr int kSendTimeoutMs = 1000;
// A frame that has begun and gets no more bytes for this long is dropped as truncated.
constexpr int kStaleFrameMs = 500;
constexpr std::size_t kProblemsKept = 64;

// Frame layout: "WL", four zero bytes, ',', data length (16-bit), ':', data, ':', checksum, CR.
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTrailerSize = 3;
constexpr std::size_t kLengthOffset = 7;
constexpr std::size_t kDataOffset = 10;
constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// Data of the clear-base command: six zero bytes.
constexpr std::size_t kClearDataLength = 6;

// PLU write command: offsets in the frame.
constexpr std::size_t kPluDataLength = 147;
constexpr std::size_t kPluNumberOffset = 12;
constexpr std::size_t kNameOffset = 17;
constexpr std::size_t kNameSize = 80;
constexpr std::size_t kCodeOffset = 115;
constexpr std::size_t kPriceOffset = 123;

// Bytes of the PLU write frame that never change; empty bytes stand for zeros.
struct FixedField {
    std::size_t offset;
    std::size_t size;
    std::string_view bytes;
    const char* what;
};

constexpr FixedField kPluFixedFields[] = {
    {10, 2, std::string_view("\x01\x00", 2), "record kind"},
    {16, 1, std::string_view("\x01", 1), "name mark"},
    {97, 4, std::string_view("\xC0\xC1\x38\x33", 4), "format bytes"},
    {101, 14, {}, "reserved bytes after the name"},
    {119, 4, {}, "reserved bytes after the code"},
    {127, 30, {}, "reserved bytes after the price"},
};

std::size_t DataLength(const std::vector<std::uint8_t>& bytes) {
    return bytes[kLengthOffset] | (static_cast<std::size_t>(bytes[kLengthOffset + 1]) << 8);
}

std::int32_t ReadInt32(const std::vector<std::uint8_t>& frame, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(frame[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Splits a byte stream into frames. Next() gives each complete frame or each fault in order.
class FrameReader {
public:
    struct Item {
        std::vector<std::uint8_t> frame; // a well-formed frame, or empty with reason
        std::string reason;
    };

    void Append(const std::uint8_t* data, std::size_t size) {
        m_pending.insert(m_pending.end(), data, data + size);
    }

    // The next frame or fault; nothing while the next frame is still incomplete.
    std::optional<Item> Next() {
        std::size_t start = FindFrameStart();
        if (start > 0) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + start);
            if (!m_resyncing) {
                m_resyncing = true;
                return Item{{}, std::to_string(start) + " bytes outside a frame"};
            }
        }
        if (m_pending.size() < 2)
            return std::nullopt;
        m_resyncing = false;
        if (m_pending.size() < kHeaderSize)
            return std::nullopt;
        if (m_pending[2] != 0 || m_pending[3] != 0 || m_pending[4] != 0 || m_pending[5] != 0 ||
            m_pending[6] != kComma || m_pending[9] != kColon)
            return Reject("bad header");
        std::size_t length = DataLength(m_pending);
        if (length > kMaxDataLength)
            return Reject("data length " + std::to_string(length) + " over the limit of " +
                          std::to_string(kMaxDataLength));
        std::size_t total = kHeaderSize + length + kTrailerSize;
        if (m_pending.size() < total)
            return std::nullopt;
        std::size_t close = kDataOffset + length;
        if (m_pending[close] != kColon)
            return Reject("no closing colon at offset " + std::to_string(close));
        unsigned sum = 0;
        for (std::size_t i = 2; i <= close; ++i)
            sum += m_pending[i];
        if (m_pending[close + 1] != (sum & 0xFFu))
            return Reject("bad checksum " + Hex(m_pending[close + 1]) + ", expected " + Hex(sum));
        if (m_pending[close + 2] != kCarriageReturn)
            return Reject("no carriage return at offset " + std::to_string(close + 2));
        Item item{{m_pending.begin(), m_pending.begin() + total}, {}};
        m_pending.erase(m_pending.begin(), m_pending.begin() + total);
        return item;
    }

    // Whether a frame has begun and is not complete yet.
    bool HasPartialFrame() const { return !m_resyncing && !m_pending.empty(); }

    // What is wrong with the bytes left when the stream ends, if anything.
    std::optional<std::string> Finish() const {
        if (!HasPartialFrame())
            return std::nullopt;
        return Truncated("when the connection ended");
    }

    // Gives up on a partial frame that stopped growing, so that a frame sent after it is read.
    std::optional<Item> Expire() {
        if (!HasPartialFrame())
            return std::nullopt;
        return Reject(Truncated("and then nothing for " + std::to_string(kStaleFrameMs) + " ms"));
    }

private:
    // Index of the first "WL", or of a last lone 'W' that may begin one; the size if neither.
    std::size_t FindFrameStart() const {
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i] == 'W' && (i + 1 == m_pending.size() || m_pending[i + 1] == 'L'))
                return i;
        }
        return m_pending.size();
    }

    std::string Truncated(const std::string& when) const {
        std::string expected;
        if (m_pending.size() >= kHeaderSize)
            expected = " of " + std::to_string(kHeaderSize + DataLength(m_pending) + kTrailerSize);
        return "truncated frame: " + std::to_string(m_pending.size()) + expected + " bytes " + when;
    }

    // Drops the first byte of a bad frame and the bytes up to the next frame start unreported.
    std::optional<Item> Reject(std::string reason) {
        m_pending.erase(m_pending.begin());
        m_resyncing = true;
        return Item{{}, std::move(reason)};
    }

    std::vector<std::uint8_t> m_pending;
    bool m_resyncing = false; // dropping bytes after a fault that was reported already
};

// The device's 8-bit text as UTF-8: printable ASCII as it is, 0xC0 to 0xFF as U+0410 to
// U+044F (the Windows-1251 Cyrillic letters), every other byte as U+FFFD, counted in foreign.
std::string DecodeDeviceText(const std::uint8_t* bytes, std::size_t size, std::size_t& foreign) {
    std::string text;
    foreign = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = bytes[i];
        if (b >= 0x20 && b <= 0x7E) {
            text += static_cast<char>(b);
        } else if (b >= 0xC0) {
            unsigned letter = 0x410u + (b - 0xC0u);
            text += static_cast<char>(0xC0u | (letter >> 6));
            text += static_cast<char>(0x80u | (letter & 0x3Fu));
        } else {
            text += "\xEF\xBF\xBD";
            ++foreign;
        }
    }
    return text;
}

struct Command {
    enum Kind { Clear, PluWrite, Unknown } kind = Unknown;
    GoodsRecord record;
    std::size_t foreignNameBytes = 0;
    std::string reason; // why it is unknown
};

Command Unknown(std::string reason) {
    Command command;
    command.reason = std::move(reason);
    return command;
}

Command DecodeCommand(const std::vector<std::uint8_t>& frame) {
    std::size_t length = frame.size() - kHeaderSize - kTrailerSize;
    if (length == kClearDataLength) {
        for (std::size_t i = 0; i < kClearDataLength; ++i) {
            if (frame[kDataOffset + i] != 0)
                return Unknown("6 data bytes that are not all zero");
        }
        Command command;
        command.kind = Command::Clear;
        return command;
    }
    if (length != kPluDataLength)
        return Unknown("data length " + std::to_string(length));
    for (const FixedField& field : kPluFixedFields) {
        for (std::size_t i = 0; i < field.size; ++i) {
            std::uint8_t want = field.bytes.empty() ? 0 : static_cast<std::uint8_t>(field.bytes[i]);
            if (frame[field.offset + i] != want)
                return Unknown(std::string(field.what) + ": byte " + Hex(frame[field.offset + i]) +
                               " at offset " + std::to_string(field.offset + i) + ", expected " +
                               Hex(want));
        }
    }
    const std::uint8_t* name = frame.data() + kNameOffset;
    std::size_t nameLength = 0;
    while (nameLength < kNameSize && name[nameLength] != 0)
        ++nameLength;
    for (std::size_t i = nameLength; i < kNameSize; ++i) {
        if (name[i] != 0)
            return Unknown("name field: byte " + Hex(name[i]) + " at offset " +
                           std::to_string(kNameOffset + i) + " after the name's end");
    }
    Command command;
    command.kind = Command::PluWrite;
    command.record.plu = ReadInt32(frame, kPluNumberOffset);
    command.record.code = ReadInt32(frame, kCodeOffset);
    command.record.price = ReadInt32(frame, kPriceOffset);
    command.record.name = DecodeDeviceText(name, nameLength, command.foreignNameBytes);
    return command;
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
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (pos != text.size() || (address >> 24) != 127)
        return std::nullopt;
    return address;
}

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

bool ReplaceFile(const std::string& path, const std::string& contents, std::string& error) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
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
        std::filesystem::remove(temporary, code);
        return false;
    }
    return true;
}

ScaleSimulator::ScaleSimulator(SimOptions options) : m_options(std::move(options)) {}

ScaleSimulator::~ScaleSimulator() {
    Stop();
}

StartResult ScaleSimulator::Start() {
    if (m_thread.joinable())
        return {0, "already running"};
    std::optional<std::uint32_t> address = ParseLoopbackAddress(m_options.host);
    if (!address)
        return {0, "host " + m_options.host + " is not a loopback address (127.x.x.x)"};
    if (m_options.delayMs < 0)
        return {0, "the reply delay must not be negative"};
    if (m_options.closeAfter < 1)
        return {0, "the frame count before closing must be at least 1"};
    if (!m_listener.Open(*address, m_options.port))
        return {0, "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                       ": " + m_listener.Error()};
    if (!m_options.jsonPath.empty()) {
        std::string error;
        if (!ReplaceFile(m_options.jsonPath, JsonText(), error)) {
            m_listener.Close();
            return {0, error};
        }
    }
    m_stopping = false;
    m_thread = std::thread(&ScaleSimulator::Run, this);
    return {m_listener.Port(), {}};
}

void ScaleSimulator::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
}

std::vector<GoodsRecord> ScaleSimulator::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<GoodsRecord> records;
    for (const auto& entry : m_records)
        records.push_back(entry.second);
    return records;
}

std::vector<std::int32_t> ScaleSimulator::Arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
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

std::string ScaleSimulator::JsonTextLocked() const {
    std::string out = "{\"records\":[";
    const char* separator = "";
    for (const auto& entry : m_records) {
        const GoodsRecord& r = entry.second;
        out += separator;
        out += "{\"plu\":" + std::to_string(r.plu) + ",\"code\":" + std::to_string(r.code) +
               ",\"name\":" + JsonQuote(r.name) + ",\"price\":" + std::to_string(r.price) + "}";
        separator = ",";
    }
    out += "],\"arrivals\":[";
    separator = "";
    for (std::int32_t plu : m_arrivals) {
        out += separator + std::to_string(plu);
        separator = ",";
    }
    const SimCounters& c = m_counters;
    out += "],\"clears\":" + std::to_string(c.clears) + ",\"frames\":" + std::to_string(c.frames) +
           ",\"plu_writes\":" + std::to_string(c.pluWrites) +
           ",\"malformed\":" + std::to_string(c.malformed) +
           ",\"connections\":" + std::to_string(c.connections) +
           ",\"name_warnings\":" + std::to_string(c.nameWarnings) + "}";
    return out;
}

bool ScaleSimulator::WaitUntil(const std::function<bool(const SimCounters&)>& done,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_counters); });
}

bool ScaleSimulator::WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([count](const SimCounters& c) { return c.frames >= count; }, timeout);
}

void ScaleSimulator::Run() {
    while (!m_stopping) {
        TcpConnection connection;
        NetStatus status = m_listener.Accept(kPollMs, connection);
        if (status == NetStatus::Timeout)
            continue;
        if (status != NetStatus::Ok) {
            Problem("accept failed: " + m_listener.Error(), false);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs),
                               [this] { return m_stopping.load(); });
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counters.connections;
        }
        Publish();
        if (m_options.fault == SimFault::Refuse) {
            Note("connection refused");
            continue;
        }
        Note("connection opened");
        Serve(connection);
        Note("connection closed");
    }
}

void ScaleSimulator::Serve(TcpConnection& connection) {
    using Clock = std::chrono::steady_clock;
    FrameReader reader;
    int repliedHere = 0;
    std::uint8_t chunk[4096];
    Clock::time_point lastData = Clock::now();
    while (!m_stopping) {
        std::size_t received = 0;
        NetStatus status = connection.Receive(chunk, sizeof chunk, kPollMs, received);
        if (status == NetStatus::Timeout) {
            if (!reader.HasPartialFrame() ||
                Clock::now() - lastData < std::chrono::milliseconds(kStaleFrameMs))
                continue;
            if (std::optional<FrameReader::Item> item = reader.Expire())
                Problem("malformed: " + item->reason, true);
        } else if (status != NetStatus::Ok) {
            if (std::optional<std::string> reason = reader.Finish())
                Problem("malformed: " + *reason, true);
            return;
        } else {
            reader.Append(chunk, received);
            lastData = Clock::now();
        }
        while (std::optional<FrameReader::Item> item = reader.Next()) {
            if (item->frame.empty()) {
                Problem("malformed: " + item->reason, true);
                continue;
            }
            if (!Answer(connection, item->frame, repliedHere))
                return;
        }
    }
}

bool ScaleSimulator::Answer(TcpConnection& connection, const std::vector<std::uint8_t>& frame,
                            int& repliedHere) {
    Command command = DecodeCommand(frame);
    if (command.kind == Command::Unknown) {
        Problem("unknown command: " + command.reason, true);
        return true;
    }
    if (command.foreignNameBytes > 0)
        Problem("PLU " + std::to_string(command.record.plu) + ": " +
                    std::to_string(command.foreignNameBytes) +
                    " name bytes outside the device's code page, shown as U+FFFD",
                false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counters.frames;
        if (command.kind == Command::Clear) {
            ++m_counters.clears;
            m_records.clear();
        } else {
            ++m_counters.pluWrites;
            m_counters.nameWarnings += command.foreignNameBytes;
            m_arrivals.push_back(command.record.plu);
            m_records[command.record.plu] = command.record;
        }
    }
    Publish();
    if (command.kind == Command::Clear)
        Note("clear base");
    else
        Note("PLU " + std::to_string(command.record.plu) + " written");

    std::string_view reply = kReply;
    switch (m_options.fault) {
    case SimFault::NoReply:
        return true;
    case SimFault::ReplyDelay: {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(m_options.delayMs),
                               [this] { return m_stopping.load(); }))
            return false;
        break;
    }
    case SimFault::PartialReply:
        reply = reply.substr(0, 1);
        break;
    default:
        break;
    }
    NetStatus sent = connection.SendAll(reply.data(), reply.size(), kSendTimeoutMs);
    if (sent != NetStatus::Ok) {
        Note("reply not sent; closing the connection");
        return false;
    }
    // With CloseAfter the connection ends after the reply to its Nth valid frame.
    return !(m_options.fault == SimFault::CloseAfter && ++repliedHere >= m_options.closeAfter);
}

void ScaleSimulator::Problem(const std::string& line, bool malformed) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (malformed)
            ++m_counters.malformed;
        m_problems.push_back(line);
        if (m_problems.size() > kProblemsKept)
            m_problems.pop_front();
    }
    if (m_options.logProblems)
        std::fprintf(stderr, "scale-sim: %s\n", line.c_str());
    Publish();
}

void ScaleSimulator::Note(const std::string& line) const {
    if (m_options.logFrames)
        std::fprintf(stderr, "scale-sim: %s\n", line.c_str());
}

// Rewrites the JSON file, if any, before waking the waiters, so that they find it up to date.
void ScaleSimulator::Publish() {
    std::string error;
    if (!m_options.jsonPath.empty() && !ReplaceFile(m_options.jsonPath, JsonText(), error) &&
        m_options.logProblems)
        std::fprintf(stderr, "scale-sim: %s\n", error.c_str());
    m_changed.notify_all();
}

} // namespace scale_sim
