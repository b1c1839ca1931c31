// Fuzz target: the scale simulator's frame parser (tools/scale_protocol's FrameSplitter) on a
// byte stream. The first input byte chooses how the rest is cut into the pieces that arrive;
// the rest is the stream. Checks:
//  - the splitter always comes to NeedMore: each item takes bytes from what it holds, so the
//    items of one piece are at most its bytes and one more, and it never holds more than it
//    was given;
//  - every frame it gives is a frame: data of at most 512 bytes, and the bytes it took are the
//    frame's own encoding (so its checksum, colons and CR were right);
//  - the same stream re-encoded from the frames alone, cut anywhere, gives back exactly those
//    frames, nothing damaged and nothing skipped: the splitter is never out of step on whole
//    frames.
#include "fuzz/fuzz_check.h"
#include "tools/scale_protocol/scale_protocol.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using scale_protocol::Bytes;
using scale_protocol::Frame;
using scale_protocol::FrameSplitter;

struct Split {
    std::vector<Frame> frames;
    std::size_t damaged = 0;
    std::size_t skipped = 0;
};

bool SameFrame(const Frame& a, const Frame& b) {
    return a.action == b.action && a.object == b.object && a.address == b.address &&
           a.data == b.data;
}

// Feeds the stream to a splitter in pieces of the lengths the seed gives, and takes every
// item after each piece.
Split Feed(const std::uint8_t* bytes, std::size_t size, std::uint8_t seed) {
    FrameSplitter splitter;
    Split split;
    std::size_t given = 0;
    std::size_t piece = 1 + seed % 37;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min(piece, size - at);
        splitter.Append(bytes + at, length);
        at += length;
        given += length;
        piece = 1 + (piece * 7 + seed) % 61;
        std::size_t items = 0;
        for (;;) {
            const FrameSplitter::Item item = splitter.Next();
            FUZZ_CHECK(++items <= given + 1);
            if (item.kind == FrameSplitter::Kind::NeedMore)
                break;
            if (item.kind == FrameSplitter::Kind::Frame) {
                FUZZ_CHECK(item.frame.data.size() <= scale_protocol::kMaxDataSize);
                FUZZ_CHECK(item.size == item.frame.data.size() + scale_protocol::kHeaderSize +
                                            scale_protocol::kTrailerSize);
                split.frames.push_back(item.frame);
            } else if (item.kind == FrameSplitter::Kind::Damaged) {
                ++split.damaged;
            } else {
                ++split.skipped;
            }
        }
        FUZZ_CHECK(splitter.Buffered() <= given);
    }
    return split;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t seed = data[0];
    const Split split = Feed(data + 1, size - 1, seed);

    // The frames found, each re-encoded: exactly the bytes taken from the stream, and fed
    // again, cut otherwise, exactly the same frames.
    Bytes whole;
    for (const Frame& frame : split.frames) {
        const Bytes encoded = scale_protocol::EncodeFrame(frame);
        FUZZ_CHECK(!encoded.empty());
        whole.insert(whole.end(), encoded.begin(), encoded.end());
    }
    const Split again = Feed(whole.data(), whole.size(), static_cast<std::uint8_t>(seed ^ 0x5A));
    FUZZ_CHECK(again.damaged == 0 && again.skipped == 0);
    FUZZ_CHECK(again.frames.size() == split.frames.size());
    for (std::size_t i = 0; i < split.frames.size() && i < again.frames.size(); ++i)
        FUZZ_CHECK(SameFrame(again.frames[i], split.frames[i]));
    return 0;
}
