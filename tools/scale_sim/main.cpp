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

// The only link between the signal handler and main. A handler may portably write only an object
// of this type, and volatile makes the wait loop in main read it afresh on each pass. Nothing sets
// it back to 0, so a stop request that arrives before the loop begins still counts.
volatile std::sig_atomic_t g_stopRequested = 0;

// Only sets the flag. Stopping the simulator and printing the table are left to main, because
// locks, memory allocation and stdio must not be used inside a signal handler.
extern "C" void OnStopSignal(int) {
    g_stopRequested = 1;
}

// What each fault does, for the help text.
struct FaultHelp {
    scale_sim::SimFault fault;
    std::string_view text;
};

// The help lists the faults in this order. The names are not kept here: Usage gets them from
// SimFaultToName, so they match what main prints in its messages about --fault.
constexpr FaultHelp kFaultHelp[] = {
    {scale_sim::SimFault::None, "answer every frame at once (the default)"},
    {scale_sim::SimFault::NoReply, "take every frame, answer none"},
    {scale_sim::SimFault::ReplyDelay, "answer after --delay-ms"},
    {scale_sim::SimFault::CloseAfter, "close a connection after --close-after answers"},
    {scale_sim::SimFault::PartialReply, "send only the first byte of each answer"},
    {scale_sim::SimFault::Refuse, "close each connection at once, reading nothing"},
    {scale_sim::SimFault::RefusePlu, "refuse the --refuse-at PLU write with --error"},
    {scale_sim::SimFault::Garble, "answer with frames whose checksum is wrong"},
    {scale_sim::SimFault::SplitReply, "send each answer's first byte, then the rest"}, // + gap
};

// The help text; the defaults and the error numbers come from where they are defined.
std::string Usage() {
    // A default-constructed SimOptions supplies the default times and the refusal number, so those
    // parts of the text follow the struct. The other defaults are written out in the text and must
    // be kept in step by hand.
    const scale_sim::SimOptions defaults;
    std::string text =
        "usage: scale-sim [options]\n"
        "Plays a CL5000J label scale on TCP for tests. It answers as the scale does: PLU writes\n"
        "and erases with G L (or N L and an error number), PLU reads with the record as stored,\n"
        "version and status reads with its own records (model 5010, version 1.0; no load,\n"
        "stable), and keeps the goods table that the writes build.\n"
        "  --host ADDRESS     address to listen on, 127.x.x.x only (default 127.0.0.1)\n"
        "  --port N           port, 0 for any free one (default 2000)\n"
        "  --port-file FILE   write the bound port to FILE before the listening line\n"
        "  --reply FORM       scale: the scale's answer frames (default); legacy: \"OK\\r\" for\n"
        "                     each write or erase carried out, nothing for a refused or damaged\n"
        "                     frame\n"
        "  --scale-id N       the address of its answers and the id in its version, 1 to 65535\n"
        "                     (default 1)\n"
        "  --capacity N       PLUs it can hold; a write of one more is refused with error 89\n"
        "                     (default 0: no limit)\n"
        "  --json FILE        write the table as JSON to FILE when a connection ends, when it\n"
        "                     stops, and at most every " +
        std::to_string(defaults.jsonIntervalMs) +
        " ms while a connection is open\n"
        "  --json -           print the table as JSON on standard output at the end\n"
        "  --fault NAME       misbehave on purpose, one of:\n";
    for (const FaultHelp& fault : kFaultHelp) {
        std::string name(scale_sim::SimFaultToName(fault.fault));
        // Pads the name to a column of 15 characters: "close-after" has 11 and gets 4 spaces. A
        // name must not be longer than 15, because the subtraction is unsigned and would wrap to a
        // huge count, which makes the string constructor throw.
        text += "                     " + name + std::string(15 - name.size(), ' ') +
                std::string(fault.text);
        // This row's text in the table is unfinished on purpose: the gap is a run-time value from
        // SimOptions, which a constexpr string_view cannot include.
        if (fault.fault == scale_sim::SimFault::SplitReply)
            text += " " + std::to_string(defaults.splitMs) + " ms later";
        text += "\n";
    }
    text +=
        "  --delay-ms N       answer delay for --fault delay (default " +
        std::to_string(defaults.delayMs) +
        "; implies it)\n"
        "  --close-after N    close a connection after its Nth answer (default 1; implies\n"
        "                     --fault close-after)\n"
        "  --refuse-at N      refuse the Nth PLU write of the run and do not store it (default\n"
        "                     1; implies --fault refuse-plu)\n"
        "  --error E          the error number of that refusal (default " +
        std::to_string(defaults.refuseError) +
        "; implies --fault\n"
        "                     refuse-plu), one of the numbers below\n"
        "  --verbose          log connections and the frames carried out to stderr too\n"
        "  --help             show this text\n"
        "Error numbers of the scale's refusals:\n";
    for (const auto& meaning : scale_protocol::kErrorMeanings)
        text += "  " + std::to_string(meaning.number) + "  " + std::string(meaning.text) + "\n";
    text += "The simulator refuses with 84 a damaged or truncated frame, 97 a wrong data length,\n"
            "95 a version or status write, 82 a PLU number outside 1..999999, 98 a read or erase\n"
            "of a PLU it does not hold, 89 a new PLU beyond its capacity. Stray bytes outside\n"
            "frames, and G or N frames, get no answer.\n";
    return text;
}

// The error numbers, for a message: "99, 98, ...".
std::string ErrorNumbers() {
    // Walks the same table as the help text, so the list in the --error message and the list in
    // the help agree.
    std::string list;
    for (const auto& meaning : scale_protocol::kErrorMeanings)
        list += (list.empty() ? "" : ", ") + std::to_string(meaning.number);
    return list;
}

// What the command line asks for. The options go to the simulator; the other fields are handled by
// main itself.
struct Arguments {
    scale_sim::SimOptions options;
    std::string portFile;
    bool jsonToStdout = false;
    bool help = false;
};

// Accepts text only if the whole of it is one decimal number within low to high, both included.
// "12x" fails because parsing stops before the end, and empty text, a leading space or a plus sign
// fail as well. A number too large for long long is reported through ec. An out-of-range number
// may already be in value, so use it only when the result is true.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low &&
           value <= high;
}

// The numeric options: their range, where the value goes, and the fault each one implies.
struct NumberOption {
    std::string_view name;
    long long low, high;
    // Called only after the range check, which is what lets the casts in the table narrow without
    // loss: --port stops at 65535, the largest 16-bit value. Keep each range within the type of
    // its field.
    void (*store)(scale_sim::SimOptions&, long long);
    scale_sim::SimFault implies; // None when it implies none
};

// A row here is enough for ParseArguments to accept a numeric option, but its help line has to be
// added to Usage separately.
const NumberOption kNumberOptions[] = {
    {"--port", 0, 65535,
     [](scale_sim::SimOptions& o, long long n) { o.port = static_cast<std::uint16_t>(n); },
     scale_sim::SimFault::None},
    {"--scale-id", 1, 65535,
     [](scale_sim::SimOptions& o, long long n) { o.scaleId = static_cast<std::uint32_t>(n); },
     scale_sim::SimFault::None},
    {"--capacity", 0, 100000000,
     [](scale_sim::SimOptions& o, long long n) { o.capacity = static_cast<std::size_t>(n); },
     scale_sim::SimFault::None},
    {"--delay-ms", 0, 3600000,
     [](scale_sim::SimOptions& o, long long n) { o.delayMs = static_cast<int>(n); },
     scale_sim::SimFault::ReplyDelay},
    {"--close-after", 1, 1000000,
     [](scale_sim::SimOptions& o, long long n) { o.closeAfter = static_cast<int>(n); },
     scale_sim::SimFault::CloseAfter},
    {"--refuse-at", 1, 1000000000,
     [](scale_sim::SimOptions& o, long long n) { o.refuseAt = static_cast<std::uint64_t>(n); },
     scale_sim::SimFault::RefusePlu},
};

// The value of --error: one of the scale's error numbers.
bool ParseErrorNumber(std::string_view text, std::uint8_t& error) {
    long long number = 0;
    // The limit of 255 must be tested before the cast: 340 would otherwise turn into 84 and pass
    // as a known number. A number without an error text is refused, and error stays unchanged on
    // failure.
    if (!ParseNumber(text, 0, 255, number) ||
        scale_protocol::ErrorText(static_cast<std::uint8_t>(number)).empty())
        return false;
    error = static_cast<std::uint8_t>(number);
    return true;
}

// Reads the command line into arguments; an error text when it is not valid.
std::string ParseArguments(int argc, char** argv, Arguments& arguments) {
    scale_sim::SimOptions& options = arguments.options;
    bool faultNamed = false;
    // The first option that implied a fault, and that fault.
    std::string implying;
    scale_sim::SimFault implied = scale_sim::SimFault::None;
    // Lets several options imply the same fault but not different ones: --refuse-at 3 with --error
    // 82 agree on RefusePlu, while --delay-ms 5 with --close-after 2 give an error. Each agreeing
    // option replaces the name in implying, so a message names the latest one.
    auto imply = [&](std::string_view name, scale_sim::SimFault fault) -> std::string {
        if (implied != scale_sim::SimFault::None && implied != fault)
            return implying + " and " + std::string(name) + " belong to different faults";
        implying = name;
        implied = fault;
        return {};
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        // Returns at once, so whatever follows is not checked, while a mistake before it is still
        // reported.
        if (name == "--help" || name == "-h") {
            arguments.help = true;
            return {};
        }
        if (name == "--verbose") {
            options.logFrames = true;
            continue;
        }
        // All options from here on take a value, so an unknown word at the end of the line also
        // lands here; hence the wording.
        if (i + 1 >= argc)
            return std::string(name) + " needs a value (or is unknown)";
        // Takes the next word whatever it looks like, even one that starts with dashes, and moves
        // i past it.
        std::string_view value = argv[++i];
        const NumberOption* numeric = nullptr;
        for (const NumberOption& option : kNumberOptions) {
            if (option.name == name)
                numeric = &option;
        }
        if (numeric != nullptr) {
            long long number = 0;
            if (!ParseNumber(value, numeric->low, numeric->high, number))
                return std::string(name) + " must be a number from " +
                       std::to_string(numeric->low) + " to " + std::to_string(numeric->high);
            numeric->store(options, number);
            if (numeric->implies != scale_sim::SimFault::None) {
                std::string conflict = imply(name, numeric->implies);
                if (!conflict.empty())
                    return conflict;
            }
        } else if (name == "--error") {
            if (!ParseErrorNumber(value, options.refuseError))
                return "--error must be one of the scale's error numbers: " + ErrorNumbers();
            std::string conflict = imply(name, scale_sim::SimFault::RefusePlu);
            if (!conflict.empty())
                return conflict;
        } else if (name == "--host") {
            // The parsed address serves only as the test; the text as typed is what gets stored.
            if (!scale_sim::ParseLoopbackAddress(value))
                return "--host must be a loopback address 127.x.x.x, not " + std::string(value);
            options.host = value;
        } else if (name == "--port-file") {
            arguments.portFile = value;
        } else if (name == "--reply") {
            std::optional<scale_sim::ReplyForm> form = scale_sim::ReplyFormFromName(value);
            if (!form)
                return "--reply must be scale or legacy, not " + std::string(value);
            options.reply = *form;
        } else if (name == "--json") {
            // Sets both fields each time, so the last --json decides alone: "-" clears an earlier
            // file path, and a file turns standard output off again.
            arguments.jsonToStdout = value == "-";
            options.jsonPath = arguments.jsonToStdout ? std::string() : std::string(value);
        } else if (name == "--fault") {
            std::optional<scale_sim::SimFault> fault = scale_sim::SimFaultFromName(value);
            if (!fault)
                return "unknown fault " + std::string(value);
            // Compared with the implied fault only after the loop, so the order of --fault and the
            // options that imply one does not matter.
            options.fault = *fault;
            faultNamed = true;
        } else {
            return "unknown option " + std::string(name);
        }
    }
    // faultNamed is needed because None is both the default and a fault that can be named:
    // --delay-ms 5 alone selects ReplyDelay, but together with --fault for None it is an error.
    if (implied != scale_sim::SimFault::None) {
        if (faultNamed && options.fault != implied)
            return implying + " does not go with --fault " +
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
        // Exit code 2 means a bad command line; 1 means that starting or writing the port file
        // failed.
        return 2;
    }
    if (arguments.help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }

    // Installed before Start, so a signal during startup sets the flag and leads to the normal
    // stop below instead of killing the process.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    scale_sim::ScaleSimulator simulator(arguments.options);
    scale_sim::StartResult started = simulator.Start();
    if (!started.Ok()) {
        std::fprintf(stderr, "scale-sim: %s\n", started.error.c_str());
        return 1;
    }
    // Written before the listening line, so a script that has seen the line can read the file. It
    // holds the port from the start result, because the requested one may be 0.
    if (!arguments.portFile.empty() &&
        !scale_sim::ReplaceFile(arguments.portFile, std::to_string(started.port) + "\n", error)) {
        std::fprintf(stderr, "scale-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", arguments.options.host.c_str(),
                static_cast<unsigned>(started.port));
    // Output to a pipe or file is normally held in a buffer; without the flush a waiting script
    // would not see the line while the simulator runs.
    std::fflush(stdout);

    // Polls the flag, so a stop request is noticed within about 50 ms.
    while (g_stopRequested == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    simulator.Stop();

    if (arguments.jsonToStdout) {
        std::printf("%s\n", simulator.JsonText().c_str());
        std::fflush(stdout);
    }
    return 0;
}
