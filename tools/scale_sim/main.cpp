// scale-sim: runs the scale simulator until SIGINT or SIGTERM. Prints one line
// "listening on HOST:PORT" once it listens, so scripts wait for that line, not for a time.
#include "tools/scale_sim/scale_simulator.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int) {
    g_stopRequested = 1;
}

constexpr const char* kUsage =
    "usage: scale-sim [options]\n"
    "Plays a CL5000J label scale on TCP for tests: takes clear-base and PLU write frames,\n"
    "keeps the goods table, and answers every valid frame with \"OK\\r\".\n"
    "  --host ADDRESS     address to listen on, 127.x.x.x only (default 127.0.0.1)\n"
    "  --port N           port, 0 for any free one (default 2000)\n"
    "  --port-file FILE   write the bound port to FILE before the listening line\n"
    "  --json FILE        rewrite FILE with the table as JSON after every change\n"
    "  --json -           print the table as JSON on standard output at the end\n"
    "  --fault NAME       misbehave: none, no-reply, delay, close-after, partial-reply, refuse\n"
    "  --delay-ms N       reply delay for --fault delay (default 1000; implies it)\n"
    "  --close-after N    close a connection after replying to its Nth valid frame\n"
    "                     (default 1; implies --fault close-after)\n"
    "  --verbose          log connections and valid frames to stderr too\n"
    "  --help             show this text\n";

struct Arguments {
    scale_sim::SimOptions options;
    std::string portFile;
    bool jsonToStdout = false;
    bool help = false;
};

bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low &&
           value <= high;
}

// Reads the command line into arguments; an error text when it is not valid.
std::string ParseArguments(int argc, char** argv, Arguments& arguments) {
    scale_sim::SimOptions& options = arguments.options;
    bool faultNamed = false;
    bool delayGiven = false;
    bool closeGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            arguments.help = true;
            return {};
        }
        if (name == "--verbose") {
            options.logFrames = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::string(name) + " needs a value (or is unknown)";
        std::string_view value = argv[++i];
        long long number = 0;
        if (name == "--host") {
            if (!scale_sim::ParseLoopbackAddress(value))
                return "--host must be a loopback address 127.x.x.x, not " + std::string(value);
            options.host = value;
        } else if (name == "--port") {
            if (!ParseNumber(value, 0, 65535, number))
                return "--port must be a number from 0 to 65535";
            options.port = static_cast<std::uint16_t>(number);
        } else if (name == "--port-file") {
            arguments.portFile = value;
        } else if (name == "--json") {
            arguments.jsonToStdout = value == "-";
            options.jsonPath = arguments.jsonToStdout ? std::string() : std::string(value);
        } else if (name == "--fault") {
            std::optional<scale_sim::SimFault> fault = scale_sim::SimFaultFromName(value);
            if (!fault)
                return "unknown fault " + std::string(value);
            options.fault = *fault;
            faultNamed = true;
        } else if (name == "--delay-ms") {
            if (!ParseNumber(value, 0, 3600000, number))
                return "--delay-ms must be a number from 0 to 3600000";
            options.delayMs = static_cast<int>(number);
            delayGiven = true;
        } else if (name == "--close-after") {
            if (!ParseNumber(value, 1, 1000000, number))
                return "--close-after must be a number from 1 to 1000000";
            options.closeAfter = static_cast<int>(number);
            closeGiven = true;
        } else {
            return "unknown option " + std::string(name);
        }
    }
    if (delayGiven && closeGiven)
        return "--delay-ms and --close-after belong to different faults";
    scale_sim::SimFault implied = delayGiven   ? scale_sim::SimFault::ReplyDelay
                                  : closeGiven ? scale_sim::SimFault::CloseAfter
                                               : scale_sim::SimFault::None;
    if (implied != scale_sim::SimFault::None) {
        if (faultNamed && options.fault != implied)
            return std::string(delayGiven ? "--delay-ms" : "--close-after") +
                   " does not go with --fault " +
                   std::string(scale_sim::SimFaultToName(options.fault));
        options.fault = implied;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    std::string error = ParseArguments(argc, argv, arguments);
    if (!error.empty()) {
        std::fprintf(stderr, "scale-sim: %s (see scale-sim --help)\n", error.c_str());
        return 2;
    }
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    scale_sim::ScaleSimulator simulator(arguments.options);
    scale_sim::StartResult started = simulator.Start();
    if (!started.Ok()) {
        std::fprintf(stderr, "scale-sim: %s\n", started.error.c_str());
        return 1;
    }
    if (!arguments.portFile.empty() &&
        !scale_sim::ReplaceFile(arguments.portFile, std::to_string(started.port) + "\n", error)) {
        std::fprintf(stderr, "scale-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", arguments.options.host.c_str(),
                static_cast<unsigned>(started.port));
    std::fflush(stdout);

    while (g_stopRequested == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    simulator.Stop();

    if (arguments.jsonToStdout) {
        std::printf("%s\n", simulator.JsonText().c_str());
        std::fflush(stdout);
    }
    return 0;
}
