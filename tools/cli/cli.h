// tavrolink, the command-line host: loads the add-in library by path, plays the host's part
// and runs the main job (upload, clear, test, info) or any single method or property; reads
// a scale back over the scale's own protocol (read, verify, scale-info).
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Exit statuses.
enum CliStatus {
    kCliDone = 0,
    kCliFailed = 1,   // the add-in answered false, or the scale's work failed
    kCliUsage = 2,    // the command line is wrong
    kCliCannotRun = 3 // a file or the library cannot be used
};

// The program's standard streams.
struct CliStreams {
    std::istream& in; // read for "-" as a file
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false; // standard error is a terminal that a person watches
};

// Runs one command line; args[0] is the program's path, beside which the library is looked
// for by default. Writes results to out and messages to err; answers the exit status.
int RunCli(const std::vector<std::string>& args, const CliStreams& streams);
// The same with nothing on standard input and standard error no terminal.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
