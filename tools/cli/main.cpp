// tavrolink: the command-line host of the Tavrolink add-in.
#include "platform/library_loader.h"
#include "tools/cli/cli.h"
#include "tools/host_kit/utf.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int Run(std::vector<std::string> args) {
    if (args.empty())
        args.emplace_back();
    // The program's own path, so that the library is found beside it.
    const std::string self = platform::ThisProgramPath();
    if (!self.empty())
        args[0] = self;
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
