// The scale's frames, in both directions: an opcode letter and an object letter, a 4-byte
// address (0 from the computer, the scale id from the scale), ',', the data length L (16-bit),
// ':', L data bytes, ':', a checksum and a carriage return; numbers are little-endian. The
// computer writes with "WL" (a PLU, or an erase); the scale answers "GL" (accepted) or "NL"
// (refused, with its error number).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t kClearBaseFrameSize = 19;
constexpr std::size_t kPluFrameSize = 160;
constexpr std::size_t kNameFieldSize = 80;

constexpr std::size_t kFrameObjectOffset = 1; // the object letter
constexpr std::size_t kFrameDataOffset = 10;
// The bytes before the data: letters, address, comma, length, colon.
constexpr std::size_t kFrameHeaderSize = kFrameDataOffset;
// The bytes of a frame besides its data.
constexpr std::size_t kFrameOverhead = 13;
// Every frame carries at most 512 data bytes, so no frame in either direction is longer than
// the largest frame.
constexpr std::size_t kLargestDataLength = 512;
constexpr std::size_t kLargestFrameSize = kLargestDataLength + kFrameOverhead;

constexpr std::uint8_t kGoodOpcode = 'G';
constexpr std::uint8_t kNoGoodOpcode = 'N';
// A refusal's data: the DeptPLU (4 bytes) it answers, then the error number (1 byte).
constexpr std::size_t kRefusalErrorOffset = 4;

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

// The data length L in a frame's header.
std::size_t FrameDataLength(const std::uint8_t* frame);

// Whether the `size` bytes, of which the header gives the data length, are one whole frame:
// comma, colons, checksum and carriage return where they belong.
bool IsWholeFrame(const std::uint8_t* frame, std::size_t size);

// Writes all kPluFrameSize bytes of the record's PLU write frame.
void WritePluFrame(const PluRecord& record, std::uint8_t* frame);
