// The scale's command frames: "WL", four zero bytes, ',', the data length (16-bit), ':', the
// data, ':', a checksum and a carriage return; numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t kClearBaseFrameSize = 19;
constexpr std::size_t kPluFrameSize = 160;
constexpr std::size_t kNameFieldSize = 80;

// Every frame carries at most 512 data bytes, so no frame in either direction is longer than
// this.
constexpr std::size_t kLargestFrameSize = 512 + 13;

// Largest reply read after each frame: the reply is one read of at most this many bytes.
constexpr std::size_t kClearBaseReplySize = 19;
constexpr std::size_t kPluReplySize = 17;

// Clears the scale's goods base: six zero data bytes.
constexpr std::array<std::uint8_t, kClearBaseFrameSize> kClearBaseFrame = {
    0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x06, 0x00, 0x3A,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A, 0xA6, 0x0D};

// One goods record as the PLU write frame carries it; the name is in device bytes.
struct PluRecord {
    std::int32_t plu = 0;
    std::int32_t code = 0;
    std::int32_t price = 0; // hundredths
    std::string_view name;  // the first kNameFieldSize bytes are sent
};

// The low 8 bits of the sum of the bytes from offset 2 through the closing colon, for a frame
// of the given total size.
std::uint8_t FrameChecksum(const std::uint8_t* frame, std::size_t size);

// Writes all kPluFrameSize bytes of the record's PLU write frame.
void WritePluFrame(const PluRecord& record, std::uint8_t* frame);
