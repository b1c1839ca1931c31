// Names and sizes on systems whose wchar_t holds whole code points: the host's
// 16-bit text is decoded to code points before the run time converts it.
#define _FILE_OFFSET_BITS 64 // 64-bit file positions on 32-bit systems too

#include "platform/file_access.h"

#include "platform/unicode.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <optional>

namespace platform {

namespace {

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point at p, a surrogate pair joined (p then stands on its second half); nothing
// for half a pair, which is no character.
std::optional<char32_t> CodePointAt(const WCHAR_T*& p) {
    const char32_t c = *p;
    if (IsHighSurrogate(c) && IsLowSurrogate(p[1])) {
        ++p;
        return 0x10000 + ((c - 0xD800) << 10) + (*p - 0xDC00);
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c))
        return std::nullopt;
    return c;
}

} // namespace

bool DefaultMultibyteName(const WCHAR_T* name, std::string& multibyte) {
    multibyte.clear();
    std::string converted;
    ScopedCLocale locale("");
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const WCHAR_T* p = name; *p != 0; ++p) {
        const std::optional<char32_t> c = CodePointAt(p);
        if (!c)
            return false; // half a character has no multibyte form
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(*c), &state);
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

OpenedFile OpenRegularFile(const char* name) {
    // Opened without waiting, so that a FIFO without a writer does not block; the kind of
    // file is checked before anything is read.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, errno};
    struct stat status;
    int error = ::fstat(fd, &status) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    const int flags = error == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (error == 0 && (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        error = errno;
    std::FILE* file = error == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        error = error != 0 ? error : errno;
        ::close(fd);
    }
    return {file, error};
}

OpenedFile OpenRegularFileByWideName(const WCHAR_T* name) {
    std::size_t length = 0;
    while (name[length] != 0)
        ++length;
    return OpenRegularFile(Utf8FromUtf16(name, length).c_str());
}

int64_t FileSize(std::FILE* file) noexcept {
    static_assert(sizeof(off_t) >= 8, "file positions are 64-bit");
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

} // namespace platform
