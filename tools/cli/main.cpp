// tavrolink: the command-line host of the Tavrolink add-in.
#include "platform/library_loader.h"
#include "platform/program_args.h"
#include "platform/terminal.h"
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
    // A goods file on standard input is read byte for byte, as a file is.
    platform::UseBinaryStandardInput();
    const CliStreams streams{std::cin, std::cout, std::cerr,
                             platform::IsTerminal(platform::StandardStream::Error)};
    return RunCli(args, streams);
}

} // namespace

int main(int argc, char** argv) {
    return Run(platform::ProgramArguments(argc, argv));
}
