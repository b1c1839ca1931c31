#include "scale/device_text.h"

#include <cstring>

namespace {

constexpr char16_t kCyrillicA = 0x0410;  // А
constexpr char16_t kCyrillicYa = 0x044F; // я
constexpr std::uint8_t kDeviceA = 0xC0;  // А in Windows-1251
constexpr char16_t kCapitalYo = 0x0401;  // Ё, folded to Е
constexpr char16_t kSmallYo = 0x0451;    // ё, folded to е
constexpr std::uint8_t kDeviceCapitalYe = 0xC5;
constexpr std::uint8_t kDeviceSmallYe = 0xE5;
constexpr std::uint8_t kNoDeviceByte = '?';

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Written with selects on 16-bit values rather than branches, so that the compiler converts
// many units at once: goods texts run to megabytes.
inline std::uint8_t ToDeviceByte(std::uint16_t unit) {
    std::uint8_t byte = unit <= 0x7F ? static_cast<std::uint8_t>(unit) : kNoDeviceByte;
    const std::uint16_t letter = static_cast<std::uint16_t>(unit - kCyrillicA);
    byte = letter <= kCyrillicYa - kCyrillicA ? static_cast<std::uint8_t>(kDeviceA + letter) : byte;
    byte = unit == kCapitalYo ? kDeviceCapitalYe : byte;
    byte = unit == kSmallYo ? kDeviceSmallYe : byte;
    return byte;
}

} // namespace

std::uint8_t DeviceByte(char16_t unit) {
    return ToDeviceByte(unit);
}

std::string EncodeDeviceText(const WCHAR_T* text, std::size_t length) {
    std::string bytes(length, '\0');
    // Whole blocks go through a local buffer, which nothing else can alias.
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= length; i += kBlock) {
        std::uint8_t block[kBlock];
        for (std::size_t j = 0; j < kBlock; ++j)
            block[j] = ToDeviceByte(static_cast<std::uint16_t>(text[i + j]));
        std::memcpy(&bytes[i], block, kBlock);
    }
    for (; i < length; ++i)
        bytes[i] = static_cast<char>(ToDeviceByte(static_cast<std::uint16_t>(text[i])));
    return bytes;
}

bool HasParserUtf8(std::string_view parsed) {
    bool found = false;
    for (char c : parsed)
        found |= IsContinuation(static_cast<unsigned char>(c));
    return found;
}

std::string FoldParserUtf8(std::string_view parsed) {
    std::string out;
    out.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size();) {
        const unsigned char lead = static_cast<unsigned char>(parsed[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t taken = 1;
        char32_t code = lead & (0x7F >> length);
        while (length > 1 && taken < length && i + taken < parsed.size() &&
               IsContinuation(static_cast<unsigned char>(parsed[i + taken]))) {
            code = (code << 6) | (static_cast<unsigned char>(parsed[i + taken]) & 0x3F);
            ++taken;
        }
        if (length > 1 && taken == length) {
            // A whole sequence from a character reference.
            if (code > 0xFFFF)
                out += "??";
            else
                out += static_cast<char>(DeviceByte(static_cast<char16_t>(code)));
        } else if (IsContinuation(lead)) {
            out += static_cast<char>(kNoDeviceByte);
        } else {
            // Device text: an ASCII byte or a Cyrillic letter not followed by a sequence.
            out += static_cast<char>(lead);
            taken = 1;
        }
        i += taken;
    }
    return out;
}
