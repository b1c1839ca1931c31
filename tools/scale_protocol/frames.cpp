// Frames of the scale's protocol: their bytes, the requests, the answers and reading answers.
#include "tools/scale_protocol/scale_protocol.h"

#include <utility>

namespace scale_protocol {

namespace {

constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::size_t kDeptPluSize = 4;

// Low byte first: 258 in two bytes gives 02 01. size may be at most 4, since a shift by 32 or more
// is undefined; bytes of value beyond size are dropped.
void PutLittleEndian(Bytes& out, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Needs four bytes at offset; its callers compare the data size first.
std::uint32_t GetUint32(const Bytes& data, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
    return value;
}

Bytes DeptPluData(std::uint32_t deptPlu) {
    Bytes data;
    PutLittleEndian(data, deptPlu, kDeptPluSize);
    return data;
}

Bytes Make(char action, char object, std::uint32_t address, Bytes data) {
    return EncodeFrame(Frame{action, object, address, std::move(data)});
}

// The exact size is part of the match because the opcodes alone do not tell layouts apart: W L
// carries an erase, a PLU record or a read answer.
bool Is(const Frame& frame, char action, char object, std::size_t size) {
    return frame.action == action && frame.object == object && frame.data.size() == size;
}

} // namespace

bool IsAction(std::uint8_t byte) {
    return byte == kWrite || byte == kRead || byte == kGood || byte == kNoGood;
}

// N is an action as well as an object, so only its position tells a refusal from a status.
bool IsObject(std::uint8_t byte) {
    return byte == kPlu || byte == kVersion || byte == kStatus;
}

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t size) {
    // Wrapping of the sum would not matter, since only its low byte is kept: 0xFF + 0x02 = 0x101
    // gives 0x01.
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

Bytes EncodeFrame(const Frame& frame) {
    if (frame.data.size() > kMaxDataSize)
        return {};
    Bytes out;
    out.reserve(kHeaderSize + frame.data.size() + kTrailerSize);
    out.push_back(static_cast<std::uint8_t>(frame.action));
    out.push_back(static_cast<std::uint8_t>(frame.object));
    PutLittleEndian(out, frame.address, 4);
    out.push_back(kComma);
    PutLittleEndian(out, static_cast<std::uint32_t>(frame.data.size()), 2);
    out.push_back(kColon);
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    out.push_back(kColon);
    // Must come after the closing colon and before the CR: the sum starts past the two opcode
    // bytes and takes in all that is written so far. With address 0 and no data it is 0x2C + 0x3A
    // + 0x3A = 0xA0.
    out.push_back(Checksum(out.data() + 2, out.size() - 2));
    out.push_back(kCarriageReturn);
    return out;
}

std::string_view ErrorText(std::uint8_t number) {
    for (const ErrorMeaning& meaning : kErrorMeanings) {
        if (meaning.number == number)
            return meaning.text;
    }
    return {};
}

Bytes PluWriteRequest(const PluData& plu) {
    return Make(kWrite, kPlu, 0, EncodePlu(plu));
}

// Department and number go as separate fields of 2 and 4 bytes, in the order and at the offsets
// that open a PLU record, not as a packed DeptPLU.
Bytes PluEraseRequest(std::uint16_t department, std::uint32_t plu) {
    Bytes data;
    PutLittleEndian(data, department, 2);
    PutLittleEndian(data, plu, 4);
    return Make(kWrite, kPlu, 0, std::move(data));
}

Bytes PluReadRequest(std::uint32_t deptPlu) {
    return Make(kRead, kPlu, 0, DeptPluData(deptPlu));
}

Bytes VersionReadRequest() {
    return Make(kRead, kVersion, 0, {});
}

Bytes StatusReadRequest() {
    return Make(kRead, kStatus, 0, {});
}

Bytes GoodAnswer(std::uint32_t scaleId, char object, std::uint32_t deptPlu) {
    return Make(kGood, object, scaleId, DeptPluData(deptPlu));
}

Bytes NoGoodAnswer(std::uint32_t scaleId, char object, std::uint32_t deptPlu,
                   std::uint8_t error) {
    Bytes data = DeptPluData(deptPlu);
    data.push_back(error);
    return Make(kNoGood, object, scaleId, std::move(data));
}

Bytes PluReadAnswer(std::uint32_t scaleId, const PluData& plu) {
    // The record's own numbers give the leading DeptPLU: department 2 and PLU 15 give 2000015.
    Bytes data = DeptPluData(MakeDeptPlu(plu.department, plu.pluNumber));
    Bytes record = EncodePlu(plu);
    data.insert(data.end(), record.begin(), record.end());
    return Make(kWrite, kPlu, scaleId, std::move(data));
}

Bytes VersionAnswer(std::uint32_t scaleId, const VersionRecord& version) {
    return Make(kWrite, kVersion, scaleId, EncodeVersion(version));
}

Bytes StatusAnswer(std::uint32_t scaleId, const StatusRecord& status) {
    return Make(kWrite, kStatus, scaleId, EncodeStatus(status));
}

std::optional<Acknowledgement> ReadAcknowledgement(const Frame& frame) {
    // The object is not looked at, so an acknowledgement for any object is read.
    if (frame.action == kGood && frame.data.size() == kDeptPluSize)
        return Acknowledgement{true, GetUint32(frame.data, 0), 0};
    if (frame.action == kNoGood && frame.data.size() == kDeptPluSize + 1)
        return Acknowledgement{false, GetUint32(frame.data, 0), frame.data[kDeptPluSize]};
    return std::nullopt;
}

std::optional<PluAnswer> ReadPluAnswer(const Frame& frame) {
    if (!Is(frame, kWrite, kPlu, kDeptPluSize + kPluDataSize))
        return std::nullopt;
    // The size test above leaves exactly 147 bytes after the DeptPLU, the one length DecodePlu
    // accepts, so the result always holds a record.
    std::optional<PluData> plu =
        DecodePlu(Bytes(frame.data.begin() + kDeptPluSize, frame.data.end()));
    return PluAnswer{GetUint32(frame.data, 0), *plu};
}

std::optional<VersionRecord> ReadVersionAnswer(const Frame& frame) {
    if (frame.action != kWrite || frame.object != kVersion)
        return std::nullopt;
    // The size is left to the decoder, which gives nothing for a wrong one.
    return DecodeVersion(frame.data);
}

std::optional<StatusRecord> ReadStatusAnswer(const Frame& frame) {
    if (frame.action != kWrite || frame.object != kStatus)
        return std::nullopt;
    return DecodeStatus(frame.data);
}

} // namespace scale_protocol
