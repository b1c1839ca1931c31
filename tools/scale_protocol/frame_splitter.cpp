// The frame splitter: frame starts, header and trailer checks, and finding the next frame
// after a damaged one.
#include "tools/scale_protocol/scale_protocol.h"

#include <cstdio>
#include <utility>

namespace scale_protocol {

namespace {

constexpr std::size_t kCommaOffset = 6;
constexpr std::size_t kLengthOffset = 7;
constexpr std::size_t kColonOffset = 9;
// Bytes given back are removed from the buffer's front once this many have piled up.
constexpr std::size_t kCompactAt = 64 * 1024;

constexpr struct {
    Damage damage;
    std::string_view text;
} kDamageTexts[] = {
    {Damage::BadHeader, "bad header"},
    {Damage::TooLong, "data length over 512"},
    {Damage::NoClosingColon, "no closing colon"},
    {Damage::BadChecksum, "bad checksum"},
    {Damage::NoCarriageReturn, "no carriage return"},
    {Damage::Truncated, "truncated frame"},
};

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::size_t DataLength(const std::uint8_t* frame) {
    return frame[kLengthOffset] | (static_cast<std::size_t>(frame[kLengthOffset + 1]) << 8);
}

} // namespace

std::string_view DamageText(Damage damage) {
    for (const auto& entry : kDamageTexts) {
        if (entry.damage == damage)
            return entry.text;
    }
    return "?";
}

void FrameSplitter::Append(const std::uint8_t* bytes, std::size_t size) {
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

std::size_t FrameSplitter::Buffered() const {
    return m_bytes.size() - m_begin;
}

bool FrameSplitter::InFrame() const {
    return !m_resyncing && Buffered() > 0;
}

FrameSplitter::Item FrameSplitter::Next() {
    std::size_t start = FindFrameStart(m_begin);
    if (start > m_begin) {
        std::size_t skipped = start - m_begin;
        Drop(skipped);
        if (!m_resyncing) {
            // One report for a run of stray bytes, however many pieces it arrives in.
            m_resyncing = true;
            Item item;
            item.kind = Kind::Skipped;
            item.size = skipped;
            item.detail = std::to_string(skipped) + " bytes outside a frame";
            return item;
        }
    }
    if (Buffered() < 2)
        return {};
    m_resyncing = false;
    if (Buffered() < kHeaderSize)
        return {};
    const std::uint8_t* frame = m_bytes.data() + m_begin;
    if (frame[kCommaOffset] != 0x2C || frame[kColonOffset] != 0x3A)
        return Reject(Damage::BadHeader,
                      frame[kCommaOffset] != 0x2C ? "bad header: no comma after the address"
                                                  : "bad header: no colon after the length");
    std::size_t length = DataLength(frame);
    if (length > kMaxDataSize)
        return Reject(Damage::TooLong, "data length " + std::to_string(length) +
                                           " over the limit of " + std::to_string(kMaxDataSize));
    std::size_t total = kHeaderSize + length + kTrailerSize;
    if (Buffered() < total)
        return {};
    std::size_t close = kHeaderSize + length;
    if (frame[close] != 0x3A)
        return Reject(Damage::NoClosingColon,
                      "no closing colon at offset " + std::to_string(close));
    std::uint8_t sum = Checksum(frame + 2, close - 1);
    if (frame[close + 1] != sum)
        return Reject(Damage::BadChecksum,
                      "bad checksum " + Hex(frame[close + 1]) + ", expected " + Hex(sum));
    if (frame[close + 2] != 0x0D)
        return Reject(Damage::NoCarriageReturn,
                      "no carriage return at offset " + std::to_string(close + 2));
    Item item;
    item.kind = Kind::Frame;
    item.size = total;
    item.frame.action = static_cast<char>(frame[0]);
    item.frame.object = static_cast<char>(frame[1]);
    for (std::size_t i = 0; i < 4; ++i)
        item.frame.address |= static_cast<std::uint32_t>(frame[2 + i]) << (8 * i);
    item.frame.data.assign(frame + kHeaderSize, frame + close);
    Drop(total);
    return item;
}

FrameSplitter::Item FrameSplitter::Abandon() {
    if (!InFrame())
        return {};
    return Reject(Damage::Truncated, Truncated());
}

// The first frame start at or after from: an action byte followed by an object byte, or a
// last action byte that the next byte may complete. The buffer's size when there is none.
std::size_t FrameSplitter::FindFrameStart(std::size_t from) const {
    for (std::size_t i = from; i < m_bytes.size(); ++i) {
        if (IsAction(m_bytes[i]) && (i + 1 == m_bytes.size() || IsObject(m_bytes[i + 1])))
            return i;
    }
    return m_bytes.size();
}

std::string FrameSplitter::Truncated() const {
    std::string expected;
    if (Buffered() >= kHeaderSize)
        expected = " of " +
                   std::to_string(kHeaderSize + DataLength(m_bytes.data() + m_begin) + kTrailerSize);
    return "truncated frame: " + std::to_string(Buffered()) + expected + " bytes";
}

// Gives up the first byte of a damaged frame; Next passes over the rest up to a frame start.
FrameSplitter::Item FrameSplitter::Reject(Damage damage, std::string detail) {
    Item item;
    item.kind = Kind::Damaged;
    item.damage = damage;
    item.detail = std::move(detail);
    item.object = Buffered() >= 2 ? static_cast<char>(m_bytes[m_begin + 1]) : 0;
    item.size = 1;
    Drop(1);
    m_resyncing = true;
    return item;
}

void FrameSplitter::Drop(std::size_t count) {
    m_begin += count;
    if (m_begin == m_bytes.size()) {
        m_bytes.clear();
        m_begin = 0;
    } else if (m_begin >= kCompactAt) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_begin));
        m_begin = 0;
    }
}

} // namespace scale_protocol
