// Names and sizes on Windows, where wchar_t is the host's 16-bit unit: the wide name
// goes to the run time's wide-to-multibyte conversion as it is, and fopen gets the result in
// the default ANSI code page.
#include "platform/file_access.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(WCHAR_T), "wchar_t is the host's 16-bit unit");

bool DefaultMultibyteName(const WCHAR_T* name, std::string& multibyte) {
    multibyte.clear();
    ScopedCLocale locale("");
    // The run time answers -1 for a character the code page cannot represent.
    const size_t length = std::wcstombs(nullptr, name, 0);
    if (length == static_cast<size_t>(-1))
        return false;
    std::vector<char> buffer(length + 1, '\0');
    if (std::wcstombs(buffer.data(), name, buffer.size()) != length)
        return false;
    multibyte.assign(buffer.data(), length);
    return true;
}

namespace {

// Keeps a file that is on disk; a device such as NUL, a pipe or a console is closed again.
OpenedFile KeepIfOnDisk(std::FILE* file) {
    if (file == nullptr)
        return {nullptr, errno};
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (::GetFileType(handle) == FILE_TYPE_DISK)
        return {file, 0};
    std::fclose(file);
    return {nullptr, EINVAL};
}

bool IsDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

OpenedFile OpenRegularFile(const char* name) {
    if (IsDirectory(::GetFileAttributesA(name)))
        return {nullptr, EISDIR};
    return KeepIfOnDisk(std::fopen(name, "rb"));
}

OpenedFile OpenRegularFileByWideName(const WCHAR_T* name) {
    if (IsDirectory(::GetFileAttributesW(name)))
        return {nullptr, EISDIR};
    return KeepIfOnDisk(::_wfopen(name, L"rb"));
}

int64_t FileSize(std::FILE* file) noexcept {
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    const __int64 end = _ftelli64(file);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

} // namespace platform
