// Names and sizes on systems whose wchar_t holds whole code points: the host's
// 16-bit text is decoded to code points before the run time converts it.
#define _FILE_OFFSET_BITS 64 // 64-bit file positions on 32-bit systems too

#include "platform/file_access.h"

#include <stdio.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool DefaultMultibyteName(const WCHAR_T* name, std::string& multibyte) {
    multibyte.clear();
    std::string converted;
    ScopedCLocale locale("");
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const WCHAR_T* p = name; *p != 0; ++p) {
        char32_t c = *p;
        if (IsHighSurrogate(c) && IsLowSurrogate(p[1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            return false; // half a character has no multibyte form
        }
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (n == static_cast<size_t>(-1))
            return false;
        converted.append(bytes, n);
    }
    // Back to the initial shift state; the terminating zero that comes with it is not kept.
    const size_t n = std::wcrtomb(bytes, L'\0', &state);
    if (n == static_cast<size_t>(-1) || n == 0)
        return false;
    converted.append(bytes, n - 1);
    multibyte = std::move(converted);
    return true;
}

int64_t FileSize(std::FILE* file) noexcept {
    static_assert(sizeof(off_t) >= 8, "file positions are 64-bit");
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

} // namespace platform
