#include "services/run_time_text.h"

#include <cstring>
#include <cwchar>

namespace {

// Appends one wide character of the run time: a 16-bit unit where wchar_t is the host's unit,
// otherwise a code point written as UTF-16 ('?' for one that UTF-16 cannot hold).
void AppendWideChar(std::basic_string<WCHAR_T>& text, wchar_t wc) {
    if constexpr (sizeof(wchar_t) == sizeof(WCHAR_T)) {
        text.push_back(static_cast<WCHAR_T>(wc));
    } else {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            text.push_back(static_cast<WCHAR_T>('?'));
        } else if (c >= 0x10000) {
            c -= 0x10000;
            text.push_back(static_cast<WCHAR_T>(0xD800 + (c >> 10)));
            text.push_back(static_cast<WCHAR_T>(0xDC00 + (c & 0x3FF)));
        } else {
            text.push_back(static_cast<WCHAR_T>(c));
        }
    }
}

} // namespace

std::basic_string<WCHAR_T> WideFromMultibyte(const char* text) {
    std::basic_string<WCHAR_T> wide;
    if (text == nullptr)
        return wide;
    const char* const end = text + std::strlen(text);
    std::mbstate_t state{};
    while (text < end) {
        wchar_t c = 0;
        const size_t n = std::mbrtowc(&c, text, static_cast<size_t>(end - text), &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            wide.push_back(static_cast<WCHAR_T>('?'));
            ++text;
            state = std::mbstate_t{};
            continue;
        }
        if (n == 0)
            break;
        text += n;
        AppendWideChar(wide, c);
    }
    return wide;
}

std::basic_string<WCHAR_T> ErrorMessage(int error) {
    return WideFromMultibyte(std::strerror(error));
}
