/*
 * Splits the process's UTF-16 command line into words and converts each to UTF-8, using argv only
 * when the split fails.
 */
#include "platform/program_args.h"

#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

std::string Utf8(const wchar_t* text) {
    // With length -1 the size includes the closing zero: "abc" gives 4, and the result is cut to
    // 3. An empty word gives 1.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(Utf8(words[i]));
    ::LocalFree(words);
    return args;
}

} // namespace platform
