/*
 * Parses the port, the goods' integers and the prices by hand, without locale or exceptions. The
 * three parsers share ReadDigits, which moves the caller's index past the digits and stops at a
 * limit; each parser then judges signs, missing digits and what follows. Sums are kept in 64 bits
 * and narrowed only after the range check.
 */
#include "scale/number_text.h"

namespace {

constexpr std::int64_t kInt32Max = 2147483647;
// One more than kInt32Max, as the negative range reaches one further.
constexpr std::int64_t kInt32MinMagnitude = 2147483648;
constexpr std::int64_t kLowestPort = 1;
constexpr std::int64_t kHighestPort = 65535;

template <typename Char> bool IsDigit(Char c) {
    return c >= '0' && c <= '9';
}

// What strtol counts as white space in the C locale.
bool IsSpace(WCHAR_T c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the digits at text[i...] into value; false once the value passes limit. Leading zeros
// never overflow.
template <typename Text>
bool ReadDigits(const Text& text, std::size_t& i, std::int64_t limit, std::int64_t& value) {
    value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::uint16_t> ParsePortText(const WideString& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t value = 0;
    // Any number past the highest port is refused, within the 32-bit range or beyond it.
    if (!ReadDigits(text, i, kHighestPort, value) || i == digits || negative)
        return std::nullopt;
    if (value < kLowestPort)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::int32_t> ParseDecimalInt32(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t value = 0;
    // "-2147483648" passes through the larger limit, "2147483648" does not; a lone "+" fails as i
    // == digits.
    if (!ReadDigits(text, i, negative ? kInt32MinMagnitude : kInt32Max, value) || i == digits ||
        i != text.size())
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::int32_t> ParsePrice(std::string_view text) {
    std::size_t i = 0;
    std::int64_t whole = 0;
    // The limit is 21474836 whole units; the cents are checked later.
    if (!ReadDigits(text, i, kInt32Max / 100, whole))
        return std::nullopt;
    std::int64_t fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        // The first digit counts tens, so "1.5" gives 150 and "1.05" gives 105.
        for (int place = 0; i < text.size() && IsDigit(text[i]); ++i, ++place) {
            if (place == 0)
                fraction += 10 * (text[i] - '0');
            else if (place == 1)
                fraction += text[i] - '0';
        }
    }
    const std::int64_t price = whole * 100 + fraction;
    // "21474836.47" just fits, "21474836.48" does not. A sign is never consumed, so "-1" fails the
    // length test.
    if (i != text.size() || price > kInt32Max)
        return std::nullopt;
    return static_cast<std::int32_t>(price);
}
