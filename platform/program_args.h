// A program's command line as UTF-8 words, whatever the system's own form of it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The words of the command line, the program's name first. On Windows they are taken from the
// system's UTF-16 command line, so that any character survives the console's code page;
// elsewhere they are main's arguments as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace platform
