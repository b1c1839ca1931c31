// Fuzz target: reading the scale's answer to a frame (ReadReply) from bytes that arrive in
// pieces. The input:
//   byte 0         the wait, one of kWaits (low 3 bits);
//   byte 1         n, the number of piece bytes (low 4 bits, plus one);
//   the next n     the pieces, used in turn (see PieceOf);
//   the rest       the stream.
// Three checks on each input:
//  - the stream as it is, read reply after reply until it runs out. Every ReadReply ends
//    within the stream's bytes + 2 reads, offers no more room than its buffer has (seen by
//    AddressSanitizer), waits from 0 to its wait, reads nothing once the bytes it took decide
//    the reply, and answers what they say (ExpectedReply);
//  - whole G/N answer frames built from the stream (FramesOf), each alone in its own source
//    and split at the pieces: each is taken whole and nothing more, Ok for G, Refused with the
//    error number for N, never Damaged;
//  - the same frames back to back in one source, read one after another: with pieces that end
//    at each frame's end, every ReadReply takes exactly its frame; with pieces that run on
//    into the next frame, the exchange whose frame arrived with bytes beyond it is Damaged
//    (the reader takes whatever has arrived), and the sequence ends there.
#include "fuzz/fuzz_check.h"
#include "scale/frames.h"
#include "scale/link.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::NetStatus;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kObject = 'L';
// From none at all to longer than a read's wait can say in milliseconds.
constexpr std::chrono::milliseconds kWaits[] = {0ms, 1ms, 2ms, 300ms, kReplyWait, 1min, 1h, 720h};

// One arrival at the source: some bytes of the stream, or a status without bytes.
struct Piece {
    std::size_t length = 0;
    NetStatus status = NetStatus::Ok;
};

constexpr std::size_t kAllLeft = SIZE_MAX;

// A piece byte: 0x00-0xF7 that many bytes plus one; 0xF8-0xFB 512, 525 (the largest frame),
// 526 and 1050 bytes; 0xFC all that is left; 0xFD-0xFF a read that times out, finds the
// connection closed or fails. Where statuses are not wanted, they are one byte.
Piece PieceOf(std::uint8_t code, bool statuses) {
    constexpr std::size_t kLong[] = {512, kLargestFrameSize, kLargestFrameSize + 1,
                                     2 * kLargestFrameSize};
    constexpr NetStatus kStatuses[] = {NetStatus::Timeout, NetStatus::Closed, NetStatus::Failed};
    if (code < 0xF8)
        return {code + 1u};
    if (code < 0xFC)
        return {kLong[code - 0xF8]};
    if (code == 0xFC)
        return {kAllLeft};
    if (!statuses)
        return {1};
    return {0, kStatuses[code - 0xFD]};
}

// The piece bytes, taken in turn from where the previous caller stopped.
class PieceCodes {
public:
    PieceCodes(const std::uint8_t* codes, std::size_t count) : m_codes(codes), m_count(count) {}
    // Pieces for `size` bytes; the last one ends with them. Statuses come only from the first
    // round through the codes, so that the bytes are always reached.
    std::vector<Piece> Split(std::size_t size, bool statuses) {
        std::vector<Piece> pieces;
        std::size_t left = size;
        while (left > 0) {
            Piece piece = PieceOf(m_codes[m_next % m_count], statuses && m_next < m_count);
            ++m_next;
            if (piece.status == NetStatus::Ok) {
                piece.length = std::min(piece.length, left);
                left -= piece.length;
            }
            pieces.push_back(piece);
        }
        return pieces;
    }

private:
    const std::uint8_t* m_codes;
    std::size_t m_count;
    std::size_t m_next = 0;
};

// A byte source that hands out the stream piece by piece, a read at a time, never more than a
// piece, and times out once it has handed out everything. It never waits. It checks each read
// that ReadReply makes, and keeps what one ReadReply took.
class PieceSource : public ReplySource {
public:
    PieceSource(const Bytes& stream, std::vector<Piece> pieces)
        : m_stream(stream), m_pieces(std::move(pieces)) {}

    // Before each ReadReply: its wait.
    void Begin(std::chrono::milliseconds wait) {
        m_wait = wait;
        m_taken.clear();
        m_before = 0;
        m_reads = 0;
        m_status = NetStatus::Ok;
    }

    NetStatus Read(std::uint8_t* buffer, std::size_t size, int waitMs,
                   std::size_t& received) override {
        // A reply cannot be read in more reads than it has bytes, besides the one that tells
        // it ended and the first.
        FUZZ_CHECK(++m_reads <= m_stream.size() + 2);
        FUZZ_CHECK(size >= 1);
        FUZZ_CHECK(waitMs >= 0 && waitMs <= m_wait.count());
        m_before = m_taken.size();
        // Fills all the room the reader says its buffer has, so that AddressSanitizer sees a
        // claim beyond the buffer.
        std::memset(buffer, 0xA5, size);
        received = 0;
        if (m_next == m_pieces.size())
            return m_status = NetStatus::Timeout;
        Piece& piece = m_pieces[m_next];
        if (piece.status != NetStatus::Ok) {
            ++m_next;
            return m_status = piece.status;
        }
        received = std::min(size, piece.length - m_inPiece);
        std::memcpy(buffer, m_stream.data() + m_position, received);
        m_taken.insert(m_taken.end(), buffer, buffer + received);
        m_position += received;
        m_inPiece += received;
        if (m_inPiece == piece.length) {
            ++m_next;
            m_inPiece = 0;
        }
        return m_status = NetStatus::Ok;
    }

    // What the latest ReadReply took, and how much of it before its last read.
    const Bytes& Taken() const { return m_taken; }
    std::size_t TakenBeforeLastRead() const { return m_before; }
    // The status of its last read.
    NetStatus LastStatus() const { return m_status; }
    // Bytes that had arrived with its last read and were left in the source: the rest of a
    // piece that the read did not take whole.
    std::size_t Pending() const { return m_inPiece == 0 ? 0 : m_pieces[m_next].length - m_inPiece; }
    std::size_t Position() const { return m_position; }
    bool Exhausted() const { return m_next == m_pieces.size(); }

private:
    const Bytes& m_stream;
    std::vector<Piece> m_pieces;
    std::size_t m_next = 0;     // the piece that the next read takes from
    std::size_t m_inPiece = 0;  // how much of it was taken already
    std::size_t m_position = 0; // in the stream
    std::chrono::milliseconds m_wait{0};
    Bytes m_taken;
    std::size_t m_before = 0;
    std::size_t m_reads = 0;
    NetStatus m_status = NetStatus::Ok;
};

bool IsAnswerOpcode(std::uint8_t byte) {
    return byte == kGoodOpcode || byte == kNoGoodOpcode;
}

std::size_t DataLength(const Bytes& bytes) {
    return static_cast<std::size_t>(bytes[7] | (bytes[8] << 8));
}

// A refusal's error number: data byte 4, 0 when the data is shorter.
int RefusalError(const Bytes& frame) {
    return DataLength(frame) > kRefusalErrorOffset ? frame[kFrameDataOffset + kRefusalErrorOffset]
                                                   : 0;
}

// Whether the first `count` bytes taken decide the reply, so that the reader must read no
// more: a reply that is not an answer frame is decided by its first read (or by its second
// byte after a lone G or N); an answer frame by a length over 512 or by all its bytes.
bool Decided(const Bytes& taken, std::size_t count) {
    if (count == 0)
        return false;
    if (!IsAnswerOpcode(taken[0]))
        return true;
    if (count < 2)
        return false;
    if (taken[1] != kObject)
        return true;
    if (count < kFrameHeaderSize)
        return false;
    const std::size_t length = DataLength(taken);
    return length > kLargestDataLength || count >= length + kFrameOverhead;
}

// The reply that the bytes a ReadReply took say, when they decide it, with `pending` bytes
// that had arrived with them and were left.
Reply ExpectedReply(const Bytes& taken, std::size_t pending) {
    if (!IsAnswerOpcode(taken[0]) || taken[1] != kObject)
        return {LinkStatus::Ok};
    const std::size_t length = DataLength(taken);
    if (length > kLargestDataLength || taken.size() != length + kFrameOverhead ||
        !IsWholeFrame(taken.data(), taken.size()) || pending > 0)
        return {LinkStatus::Damaged};
    if (taken[0] == kGoodOpcode)
        return {LinkStatus::Ok};
    return {LinkStatus::Refused, RefusalError(taken)};
}

LinkStatus StatusOf(NetStatus status) {
    switch (status) {
    case NetStatus::Ok:
        break;
    case NetStatus::Timeout:
        return LinkStatus::NoReply;
    case NetStatus::Closed:
        return LinkStatus::Closed;
    case NetStatus::Failed:
        return LinkStatus::Failed;
    }
    return LinkStatus::Ok;
}

bool Same(const Reply& a, const Reply& b) {
    return a.status == b.status && a.scaleError == b.scaleError;
}

const char* NameOf(LinkStatus status) {
    switch (status) {
    case LinkStatus::Ok:
        return "Ok";
    case LinkStatus::Refused:
        return "Refused";
    case LinkStatus::NotSent:
        return "NotSent";
    case LinkStatus::NoReply:
        return "NoReply";
    case LinkStatus::Closed:
        return "Closed";
    case LinkStatus::Damaged:
        return "Damaged";
    case LinkStatus::Failed:
        break;
    }
    return "Failed";
}

// The reply agrees with what the source handed out: a status of the source when the bytes did
// not decide it yet, otherwise what the bytes say; and it took no read after they decided it.
void CheckReply(const PieceSource& source, const Reply& reply) {
    const Bytes& taken = source.Taken();
    FUZZ_CHECK(reply.status != LinkStatus::NotSent);
    FUZZ_CHECK(reply.status == LinkStatus::Refused || reply.scaleError == 0);
    FUZZ_CHECK(!Decided(taken, source.TakenBeforeLastRead()));
    if (source.LastStatus() != NetStatus::Ok) {
        FUZZ_CHECK(!Decided(taken, taken.size()));
        FUZZ_CHECK(reply.status == StatusOf(source.LastStatus()));
        FUZZ_CHECK(reply.scaleError == 0);
        return;
    }
    FUZZ_CHECK(Decided(taken, taken.size()));
    const Reply expected = ExpectedReply(taken, source.Pending());
    if (!Same(reply, expected))
        std::fprintf(stderr,
                     "ReadReply took %lu bytes (%lu more had arrived with them): %s %d, "
                     "where they say %s %d\n",
                     static_cast<unsigned long>(taken.size()),
                     static_cast<unsigned long>(source.Pending()), NameOf(reply.status),
                     reply.scaleError, NameOf(expected.status), expected.scaleError);
    FUZZ_CHECK(Same(reply, expected));
}

// Answer frames from the stream: per frame an opcode byte (odd: N, even: G), the 4-byte id,
// the 16-bit length modulo 513, then that many data bytes (zeros where the stream ends).
std::vector<Bytes> FramesOf(const Bytes& stream) {
    constexpr std::size_t kMostFrames = 16;
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + 7 <= stream.size() && frames.size() < kMostFrames) {
        const std::uint8_t* d = stream.data() + at;
        const std::size_t length = (d[5] | (d[6] << 8)) % (kLargestDataLength + 1);
        const std::uint8_t op = (d[0] & 1) ? kNoGoodOpcode : kGoodOpcode;
        const auto low = static_cast<std::uint8_t>(length);
        const auto high = static_cast<std::uint8_t>(length >> 8);
        const std::uint8_t header[] = {op, kObject, d[1], d[2], d[3], d[4], ',', low, high, ':'};
        Bytes frame(std::begin(header), std::end(header));
        at += 7;
        const std::size_t given = std::min(length, stream.size() - at);
        frame.insert(frame.end(), stream.begin() + at, stream.begin() + at + given);
        frame.resize(kFrameHeaderSize + length, 0);
        at += given;
        frame.push_back(':');
        unsigned sum = 0;
        for (std::size_t i = 2; i < frame.size(); ++i)
            sum += frame[i];
        frame.push_back(static_cast<std::uint8_t>(sum));
        frame.push_back('\r');
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The reply to a whole answer frame.
Reply ReplyTo(const Bytes& frame) {
    if (frame[0] == kGoodOpcode)
        return {LinkStatus::Ok};
    return {LinkStatus::Refused, RefusalError(frame)};
}

// Reads the frames back to back from one source: each exchange takes exactly its frame, except
// that one whose frame arrived with bytes beyond it, which is Damaged and ends the sequence.
void ReadInSequence(const std::vector<Bytes>& frames, std::vector<Piece> pieces,
                    std::chrono::milliseconds wait, bool mayRunOn) {
    Bytes stream;
    for (const Bytes& frame : frames)
        stream.insert(stream.end(), frame.begin(), frame.end());
    PieceSource source(stream, std::move(pieces));
    std::size_t end = 0;
    for (const Bytes& frame : frames) {
        end += frame.size();
        source.Begin(wait);
        const Reply reply = ReadReply(source, kObject, wait);
        CheckReply(source, reply);
        if (reply.status == LinkStatus::Damaged) {
            FUZZ_CHECK(mayRunOn && source.Position() + source.Pending() > end);
            return;
        }
        FUZZ_CHECK(source.Position() == end);
        FUZZ_CHECK(Same(reply, ReplyTo(frame)));
    }
    FUZZ_CHECK(source.Exhausted());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::chrono::milliseconds wait = kWaits[data[0] & 7];
    const std::size_t codeCount = std::min<std::size_t>((data[1] & 0x0F) + 1, size - 2);
    if (codeCount == 0)
        return 0;
    PieceCodes codes(data + 2, codeCount);
    const Bytes stream(data + 2 + codeCount, data + size);

    // The stream as it is, reply after reply. Each ReadReply takes a byte or a status, until
    // the source is out of both and the reply times out with nothing taken.
    {
        PieceSource source(stream, codes.Split(stream.size(), true));
        for (std::size_t exchanges = 0;; ++exchanges) {
            FUZZ_CHECK(exchanges <= stream.size() + codeCount + 1);
            source.Begin(wait);
            const Reply reply = ReadReply(source, kObject, wait);
            CheckReply(source, reply);
            if (source.Exhausted() && source.Taken().empty())
                break;
        }
        FUZZ_CHECK(source.Position() == stream.size());
    }

    // Whole answer frames, each alone, then back to back.
    const std::vector<Bytes> frames = FramesOf(stream);
    std::vector<Piece> endingAtFrames;
    for (const Bytes& frame : frames) {
        std::vector<Piece> pieces = codes.Split(frame.size(), false);
        endingAtFrames.insert(endingAtFrames.end(), pieces.begin(), pieces.end());
        PieceSource source(frame, std::move(pieces));
        source.Begin(wait);
        const Reply reply = ReadReply(source, kObject, wait);
        CheckReply(source, reply);
        FUZZ_CHECK(source.Taken() == frame);
        FUZZ_CHECK(source.Exhausted());
        FUZZ_CHECK(Same(reply, ReplyTo(frame)));
    }
    ReadInSequence(frames, std::move(endingAtFrames), wait, false);
    std::size_t total = 0;
    for (const Bytes& frame : frames)
        total += frame.size();
    ReadInSequence(frames, codes.Split(total, false), wait, true);
    return 0;
}
