/*
 * Builds PLU write frames and checks the framing of received ones. WritePluFrame lays a record at
 * fixed offsets over a zeroed buffer and closes it with FrameChecksum. IsWholeFrame compares the
 * size with FrameDataLength, then runs the same sum over the received bytes.
 */
#include "scale/frames.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes 7 and 8 hold the data length 0x93, 147, which is kPluFrameSize less the 13 bytes of
// kFrameOverhead; the three must change together.
constexpr std::uint8_t kPluHeader[] = {0x57, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x93, 0x00, 0x3A};
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// PLU write frame fields by offset.
constexpr std::size_t kRecordKindOffset = 10; // 01 00
constexpr std::size_t kPluOffset = 12;
constexpr std::size_t kNameMarkOffset = 16; // 01
constexpr std::size_t kNameOffset = 17;
constexpr std::size_t kFormatOffset = 97; // C0 C1 38 33
constexpr std::uint8_t kFormatBytes[] = {0xC0, 0xC1, 0x38, 0x33};
constexpr std::size_t kCodeOffset = 115;
constexpr std::size_t kPriceOffset = 123;
constexpr std::size_t kClosingColonOffset = 157;
constexpr std::size_t kChecksumOffset = 158;
constexpr std::size_t kCarriageReturnOffset = 159;

void PutInt32(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace

// In kClearBaseFrame the non-zero bytes summed are 0x2C + 0x06 + 0x3A + 0x3A = 0xA6.
std::uint8_t FrameChecksum(const std::uint8_t* frame, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 2; i + 2 < size; ++i)
        sum += frame[i];
    return static_cast<std::uint8_t>(sum);
}

std::size_t FrameDataLength(const std::uint8_t* frame) {
    return static_cast<std::size_t>(frame[7] | (frame[8] << 8));
}

bool IsWholeFrame(const std::uint8_t* frame, std::size_t size) {
    // The minimum size is tested first, since FrameDataLength reads bytes 7 and 8.
    if (size < kFrameOverhead || FrameDataLength(frame) + kFrameOverhead != size)
        return false;
    return frame[6] == kComma && frame[9] == kColon && frame[size - 3] == kColon &&
           frame[size - 2] == FrameChecksum(frame, size) && frame[size - 1] == kCarriageReturn;
}

void WritePluFrame(const PluRecord& record, std::uint8_t* frame) {
    std::memset(frame, 0, kPluFrameSize);
    std::memcpy(frame, kPluHeader, sizeof kPluHeader);
    frame[kRecordKindOffset] = 0x01;
    PutInt32(frame + kPluOffset, record.plu);
    frame[kNameMarkOffset] = 0x01;
    // An empty view may hold a null pointer, which memcpy must not be given. A short name keeps
    // the zeros of the memset behind it.
    if (!record.name.empty())
        std::memcpy(frame + kNameOffset, record.name.data(),
                    std::min(record.name.size(), kNameFieldSize));
    std::memcpy(frame + kFormatOffset, kFormatBytes, sizeof kFormatBytes);
    PutInt32(frame + kCodeOffset, record.code);
    PutInt32(frame + kPriceOffset, record.price);
    frame[kClosingColonOffset] = kColon;
    // Sums the data and the closing colon, so it has to come after all of them are written.
    frame[kChecksumOffset] = FrameChecksum(frame, kPluFrameSize);
    frame[kCarriageReturnOffset] = kCarriageReturn;
}
