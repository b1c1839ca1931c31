// The clear-base and PLU write frames, byte for byte.
#include "scale/frames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Span {
    std::size_t offset;
    Bytes bytes;
};

// A 160-byte frame with the given bytes and zeros elsewhere.
Bytes FrameOf(const std::vector<Span>& spans) {
    // Offsets are not checked, so each span has to end within the 160 bytes.
    Bytes frame(kPluFrameSize, 0);
    for (const Span& span : spans)
        for (std::size_t i = 0; i < span.bytes.size(); ++i)
            frame[span.offset + i] = span.bytes[i];
    return frame;
}

Bytes Write(const PluRecord& record) {
    // The 0xEE filling exposes a byte that WritePluFrame leaves untouched, since it would differ
    // from the zeros in the expected frame.
    Bytes frame(kPluFrameSize, 0xEE);
    WritePluFrame(record, frame.data());
    return frame;
}

// The PLU write frame of PLU 1, code 123, "Сыр", 12.50.
const Bytes kExample = FrameOf({
    {0, {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x93, 0x00, 0x3A}},
    {10, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xD1, 0xFB, 0xF0}},
    {97, {0xC0, 0xC1, 0x38, 0x33}},
    {115, {0x7B, 0x00, 0x00, 0x00}},
    {123, {0xE2, 0x04, 0x00, 0x00}},
    {157, {0x3A, 0x3F, 0x0D}},
});

const std::string kSyr = "\xD1\xFB\xF0";

// The example with another name and its checksum summed here.
Bytes ExampleWithName(const std::string& field) {
    Bytes frame = kExample;
    // The name field covers offsets 17 to 96, directly before the 0xC0 at 97; a shorter name is
    // padded with zeros.
    for (std::size_t i = 0; i < 80; ++i)
        frame[17 + i] = i < field.size() ? static_cast<std::uint8_t>(field[i]) : 0;
    // The sum runs from offset 2 up to and including the 0x3A at 157, leaving out the first two
    // bytes, the checksum and the closing 0x0D. For kExample it is 1855, or 0x73F, and the low
    // byte 0x3F is stored at 158.
    unsigned sum = 0;
    for (std::size_t i = 2; i <= 157; ++i)
        sum += frame[i];
    frame[158] = static_cast<std::uint8_t>(sum & 0xFF);
    return frame;
}

TEST(Frames, ClearBaseFrame) {
    // The length 0x06 counts the six zeros between the two 0x3A bytes. The checksum is 0x2C + 0x06
    // + 0x3A + 0x3A = 0xA6.
    const Bytes expected = {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x06, 0x00, 0x3A,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0xA6, 0x0D};
    EXPECT_EQ(Bytes(kClearBaseFrame.begin(), kClearBaseFrame.end()), expected);
    EXPECT_EQ(FrameChecksum(kClearBaseFrame.data(), kClearBaseFrame.size()), 0xA6);
}

TEST(Frames, ThePluWriteExample) {
    EXPECT_EQ(Write({1, 123, 1250, kSyr}), kExample);
}

TEST(Frames, NameField) {
    const std::string eighty(80, 'A');
    struct Row {
        std::string name;
        std::string field;
    };
    // Eighty bytes fill the field with no terminating zero, and the eighty-first is dropped
    // without touching the bytes behind the field.
    const Row rows[] = {
        {"", ""},
        {eighty, eighty},
        {eighty + "Z", eighty},
        {std::string(200, '\xE9'), std::string(80, '\xE9')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.size());
        EXPECT_EQ(Write({1, 123, 1250, row.name}), ExampleWithName(row.field));
    }
}

TEST(Frames, NegativeNumbersInTwosComplement) {
    // Numbers are stored low byte first: INT32_MIN, 0x80000000, becomes 00 00 00 80, and -2
    // becomes FE FF FF FF.
    const Bytes frame = Write({-1, INT32_MIN, -2, ""});
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 16), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(frame.begin() + 115, frame.begin() + 119), Bytes({0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Bytes(frame.begin() + 123, frame.begin() + 127), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    // FrameChecksum takes the finished frame with its full size, and the checksum byte already in
    // place does not alter the result.
    EXPECT_EQ(frame[158], FrameChecksum(frame.data(), frame.size()));
}

// The frame buffer is reused for every record: nothing of a longer name survives.
TEST(Frames, EveryByteIsWrittenAnew) {
    Bytes frame(kPluFrameSize, 0);
    WritePluFrame({INT32_MAX, -1, INT32_MAX, std::string(90, 'x')}, frame.data());
    WritePluFrame({1, 123, 1250, kSyr}, frame.data());
    EXPECT_EQ(frame, kExample);
}

} // namespace
