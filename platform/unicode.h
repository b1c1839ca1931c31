// UTF-8 and UTF-16, the one conversion that wide file names, the add-in's reasons and the
// tools share. It is the same on every system; it lives here, beneath everything that uses it.
#pragma once

#include "host/types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
WideString Utf16FromUtf8(std::string_view utf8);

// `length` units of UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const WCHAR_T* text, std::size_t length);

} // namespace platform
