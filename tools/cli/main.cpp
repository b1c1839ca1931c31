// tavrolink: the command-line host of the Tavrolink add-in.
#include "platform/library_loader.h"
#include "platform/program_args.h"
#include "tools/cli/cli.h"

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

int main(int argc, char** argv) {
    return Run(platform::ProgramArguments(argc, argv));
}
