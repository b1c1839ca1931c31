/*
 * Converts through the platform layer, which takes a length with UTF-16 text.
 */
#include "tools/host_kit/utf.h"

#include "platform/unicode.h"

HostText ToHost(const std::string& utf8) {
    return platform::Utf16FromUtf8(utf8);
}

std::string FromHost(const WCHAR_T* text) {
    if (text == nullptr)
        return std::string();
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return platform::Utf8FromUtf16(text, length);
}

// Passes the stored size, so a zero inside the text does not end it.
std::string FromHost(const HostText& text) {
    return platform::Utf8FromUtf16(text.c_str(), text.size());
}
