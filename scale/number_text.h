// The texts that carry numbers to the scale link: the port, the goods' numbers and prices.
#pragma once

#include "host/types.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The `Port` text: leading white space (space, tab, line feed, vertical tab, form feed,
// carriage return), an optional sign, decimal digits; whatever follows the digits is ignored.
// Nothing when there are no digits or the number is not a port from 1 to 65535.
std::optional<std::uint16_t> ParsePortText(const WideString& text);

// A decimal integer that fits a signed 32-bit value: an optional '+' or '-' and at least one
// digit, nothing else (no white space, no hexadecimal).
std::optional<std::int32_t> ParseDecimalInt32(std::string_view text);

// A price in hundredths: optional integer digits, then optionally one separator ('.' or ',')
// and optional fraction digits. The first two fraction digits count, further ones are dropped
// ("12.345" gives 1234); "" gives 0 and "12." gives 1200. Nothing for any other text or a
// price that does not fit a signed 32-bit value.
std::optional<std::int32_t> ParsePrice(std::string_view text);
