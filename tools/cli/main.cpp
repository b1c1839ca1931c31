// tavrolink: the command-line host of the Tavrolink add-in.
#include "tools/cli/cli.h"
#include "tools/host_kit/utf.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The program's own path, so that the library is found beside it. A name without a folder
// (found through PATH) is looked up where the system keeps it; on Windows the system looks
// for a library in the program's folder first anyway.
std::string ProgramPath(const std::string& argv0) {
#ifndef _WIN32
    if (std::filesystem::u8path(argv0).parent_path().empty()) {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            return self.u8string();
    }
#endif
    return argv0;
}

int Run(std::vector<std::string> args) {
    if (args.empty())
        args.emplace_back();
    args[0] = ProgramPath(args[0]);
    return RunCli(args, std::cout, std::cerr);
}

} // namespace

#ifdef _WIN32
// The command line as UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(FromHost(argv[i]));
    return Run(std::move(args));
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
