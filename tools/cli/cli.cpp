#include "tools/cli/cli.h"

#include "tools/cli/goods_check.h"
#include "tools/cli/host_side.h"
#include "tools/cli/text_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#ifndef TAVROLINK_LIBRARY_FILE
#error "TAVROLINK_LIBRARY_FILE names the add-in library's file"
#endif
#ifndef TAVROLINK_VERSION
#error "TAVROLINK_VERSION is the release version (the CMake project version)"
#endif

namespace {

const char kProgram[] = "tavrolink";
const char kLibraryFile[] = TAVROLINK_LIBRARY_FILE;
const char kVersion[] = TAVROLINK_VERSION;
const char kDefaultIp[] = "127.0.0.1";
const char kDefaultPort[] = "2000";
constexpr long kMaxWaitSeconds = 3600;

struct Options {
    std::string program;
    std::string command;
    std::vector<std::string> operands;
    std::string ip = kDefaultIp;
    std::string port = kDefaultPort;
    std::string library;
    long waitSeconds = 0;
    bool help = false;
    bool version = false;
    std::vector<std::string> given; // the options that were given, by name
};

struct Context {
    Options options;
    Console& console;

    void Fail(const std::string& message) { console.Err(std::string(kProgram) + ": " + message); }
    std::string Scale() const { return options.ip + ":" + options.port; }
};

using Runner = int (*)(Context&);

struct Command {
    const char* name;
    const char* operands; // as the usage line shows them
    int minOperands;
    int maxOperands; // -1: any number
    bool usesAddIn;  // takes --ip, --port and --library
    const char* summary;
    const char* details;
    Runner run;
};

// ---- help texts ----

const char kOptionsHelp[] =
    "Options:\n"
    "  --ip ADDRESS     the scale's IPv4 address (default 127.0.0.1)\n"
    "  --port N         the scale's TCP port, 1 to 65535 (default 2000)\n"
    "  --library PATH   the add-in library (default: " TAVROLINK_LIBRARY_FILE
    " beside this program, else in ../lib from its folder)\n"
    "  --help           this text\n"
    "The address and the port reach the add-in as its properties Ip and Port.\n";

const char kStatusHelp[] =
    "Exit status: 0 done; 1 the add-in or the scale reported a failure; 2 the command line\n"
    "is wrong; 3 a file or the add-in library cannot be used.\n";

const char kUploadDetails[] =
    "Uploads the goods in FILE.xml to the scale: connects (OpenPort), sends every record\n"
    "(UploadGoods) and disconnects (ClosePort). On failure the add-in's own texts are shown.\n"
    "\n"
    "The file is a table of records:\n"
    "  <Table>\n"
    "    <Record PLU=\"1\" Code=\"100101\" Name=\"Молоко 3,2%, 930 мл\" Price=\"89.90\"/>\n"
    "  </Table>\n"
    "PLU and Code are whole numbers; Price is rubles with up to two digits of kopecks after\n"
    "a point or a comma (\"89.90\", \"7,5\", \"120\"). The scale prints Latin letters, digits,\n"
    "punctuation and the Russian letters; Ё and ё print as Е and е, any other character as\n"
    "'?', and a name keeps its first 80 characters. One bad record stops the whole upload\n"
    "before anything is sent.\n"
    "\n"
    "The file must be UTF-8 text. A UTF-8 byte-order mark is ignored; a file in UTF-16 or\n"
    "another encoding, or whose XML declaration names another encoding, is refused: convert\n"
    "it to UTF-8 first.\n";

const char kClearDetails[] = "Clears the scale's goods base: OpenPort, ClearBase, ClosePort.\n";

const char kTestDetails[] =
    "Checks that the scale can be reached (TestDevice): connects and disconnects at once.\n"
    "On failure the add-in's own texts are shown.\n";

const char kInfoDetails[] =
    "Shows what the add-in reports about itself: its version (GetVersion), its description\n"
    "(GetInfo) and its settings (GetParameters), each setting with its current value.\n";

const char kCallDetails[] =
    "Calls one method of the add-in by its English or Russian name, as a host's code would.\n"
    "A function (one with a result) goes through CallAsFunc, a procedure through CallAsProc.\n"
    "Each ARG fills one parameter, in order; a plain ARG is a text. A prefix gives another\n"
    "kind:\n"
    "  text:VALUE     a text (for a text that starts with one of these prefixes)\n"
    "  bool:true      a boolean, true or false\n"
    "  u8:N  u32:N    an unsigned 8-bit or 32-bit number\n"
    "  narrow:VALUE   an 8-bit text (the UTF-8 bytes as they are)\n"
    "  hex:0A1B..     binary data\n"
    "  file:PATH      a text read from a UTF-8 file (as for upload)\n"
    "  empty:         an empty cell\n"
    "Parameters not given take the add-in's default value, or the empty text.\n"
    "Printed: the result (for a function) and every parameter the call changed.\n"
    "  --wait SECONDS keep the add-in loaded that long after the call, so that its events\n"
    "                 (after StartTimer) are shown\n"
    "Exit status 1 when the call answers false or its result is the boolean false.\n";

const char kGetDetails[] =
    "Reads a property by its English or Russian name and prints its value.\n";

const char kSetDetails[] =
    "Writes a property by its English or Russian name, then prints the value read back.\n"
    "VALUE takes the prefixes of call (bool:true for IsEnabled); a plain VALUE is a text.\n"
    "Each run of tavrolink starts a new add-in object, so a value lasts for that run only.\n";

const char kExpectDetails[] =
    "Prints, as JSON, the goods table that uploading FILE.xml into an empty base should leave\n"
    "on the scale (worked out by this program, not by the add-in): PLU, code, the name as the\n"
    "scale shows it, the price in kopecks, and the order in which the records are sent.\n";

const char kVerifyDetails[] =
    "Compares the table that the scale simulator wrote (scale-sim --json TABLE.json) with\n"
    "what was sent: EXPECTED is the goods file, or a JSON table as expect prints it. Prints\n"
    "the simulator's table and every difference; exit status 1 unless every record arrived\n"
    "as sent.\n";

int RunUpload(Context& context);
int RunClear(Context& context);
int RunTest(Context& context);
int RunInfo(Context& context);
int RunCall(Context& context);
int RunGet(Context& context);
int RunSet(Context& context);
int RunExpect(Context& context);
int RunVerify(Context& context);

const Command kCommands[] = {
    {"upload", "FILE.xml", 1, 1, true, "upload the goods in FILE.xml to the scale", kUploadDetails,
     RunUpload},
    {"clear", "", 0, 0, true, "clear the scale's goods base", kClearDetails, RunClear},
    {"test", "", 0, 0, true, "check that the scale can be reached", kTestDetails, RunTest},
    {"info", "", 0, 0, true, "show the add-in's version, description and settings", kInfoDetails,
     RunInfo},
    {"call", "NAME [ARG...]", 1, -1, true, "call a method of the add-in by its name", kCallDetails,
     RunCall},
    {"get", "NAME", 1, 1, true, "read a property of the add-in", kGetDetails, RunGet},
    {"set", "NAME VALUE", 2, 2, true, "write a property of the add-in", kSetDetails, RunSet},
    {"expect", "FILE.xml", 1, 1, false, "print the table an upload of FILE.xml should give",
     kExpectDetails, RunExpect},
    {"verify", "EXPECTED TABLE.json", 2, 2, false,
     "check a simulator's table against what was sent", kVerifyDetails, RunVerify},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::string UsageLine(const Command& command) {
    std::string line = std::string("usage: ") + kProgram + " " + command.name;
    if (*command.operands != '\0')
        line += std::string(" ") + command.operands;
    if (command.usesAddIn)
        line += " [--ip ADDRESS] [--port N] [--library PATH]";
    if (command.run == RunCall)
        line += " [--wait SECONDS]";
    return line;
}

std::string MainHelp() {
    std::string text = std::string("usage: ") + kProgram + " COMMAND [ARGUMENTS] [OPTIONS]\n" +
                       "Drives a CAS CL5000J label scale through the Tavrolink add-in library, "
                       "playing the host's part.\n\nCommands:\n";
    for (const Command& command : kCommands) {
        std::string left = std::string(command.name) + " " + command.operands;
        left.resize(std::max<std::size_t>(left.size() + 1, 28), ' ');
        text += "  " + left + command.summary + "\n";
    }
    text += std::string("\n") + kOptionsHelp + "\n" + kProgram +
            " --version [--library PATH] shows the version of this program and the add-in's\n"
            "version text (GetVersion).\n\n" +
            kStatusHelp + "\n" + kProgram + " COMMAND --help shows the help of one command.\n";
    return text;
}

std::string CommandHelp(const Command& command) {
    std::string text = UsageLine(command) + "\n" + command.details;
    if (command.usesAddIn)
        text += std::string("\n") + kOptionsHelp;
    return text + "\n" + kStatusHelp;
}

// ---- the command line ----

bool ParseWholeNumber(const std::string& text, unsigned long long limit,
                      unsigned long long& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool IsPort(const std::string& text) {
    unsigned long long value = 0;
    return ParseWholeNumber(text, 65535, value) && value >= 1;
}

// Reads the options and operands; an error text when they are not valid.
std::string ParseCommandLine(const std::vector<std::string>& args, Options& options) {
    options.program = args.empty() ? std::string(kProgram) : args[0];
    struct ValueOption {
        const char* name;
        std::string* value;
    };
    std::string wait;
    const ValueOption valued[] = {{"--ip", &options.ip},
                                  {"--port", &options.port},
                                  {"--library", &options.library},
                                  {"--wait", &wait}};
    bool operandsOnly = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::size_t bad = 0;
        if (!IsUtf8(arg, bad))
            return "argument " + std::to_string(i) + " is not UTF-8 text";
        if (operandsOnly || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h")) {
            if (options.command.empty())
                options.command = arg;
            else
                options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valued) {
            if (name == candidate.name)
                option = &candidate;
        }
        if (option == nullptr)
            return "unknown option " + name;
        if (equals != std::string::npos) {
            *option->value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            *option->value = args[++i];
        } else {
            return name + " needs a value";
        }
        options.given.push_back(name);
    }
    if (!IsPort(options.port))
        return "--port must be a number from 1 to 65535, not \"" + options.port + "\"";
    if (options.ip.empty())
        return "--ip needs an address";
    unsigned long long seconds = 0;
    if (!wait.empty() && !ParseWholeNumber(wait, kMaxWaitSeconds, seconds))
        return "--wait must be a number of seconds from 0 to " + std::to_string(kMaxWaitSeconds);
    options.waitSeconds = static_cast<long>(seconds);
    return {};
}

// The library beside the program; else the one in ../lib from the program's folder (where an
// install on Linux puts it), when that is there; the bare file name for the system to find
// when the program's folder is not known.
std::string DefaultLibrary(const std::string& program) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::u8path(program).parent_path();
    if (folder.empty())
        return kLibraryFile;
    const fs::path beside = folder / fs::u8path(kLibraryFile);
    const fs::path installed = (folder / ".." / "lib" / fs::u8path(kLibraryFile)).lexically_normal();
    std::error_code ec;
    if (!fs::exists(beside, ec) && fs::exists(installed, ec))
        return installed.u8string();
    return beside.u8string();
}

std::string LibraryPath(const Options& options) {
    return options.library.empty() ? DefaultLibrary(options.program) : options.library;
}

// ---- typed values for call and set ----

std::optional<std::vector<unsigned char>> HexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ')
            continue;
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

// The cell that an argument stands for; false with the reason (and the status) when it is
// not valid.
bool MakeCell(const std::string& arg, CellMaker& cells, tVariant& cell, std::string& error,
              int& status) {
    status = kCliUsage;
    const std::size_t colon = arg.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : arg.substr(0, colon);
    const std::string value = colon == std::string::npos ? arg : arg.substr(colon + 1);
    unsigned long long number = 0;
    if (prefix == "text") {
        cell = cells.Text(value);
    } else if (prefix == "narrow") {
        cell = cells.Narrow(value);
    } else if (prefix == "bool") {
        if (value != "true" && value != "false") {
            error = "bool: takes true or false, not \"" + value + "\"";
            return false;
        }
        cell = BoolCell(value == "true");
    } else if (prefix == "u8" || prefix == "u32") {
        const bool small = prefix == "u8";
        if (!ParseWholeNumber(value, small ? 0xFFull : 0xFFFFFFFFull, number)) {
            error = prefix + ": takes a number from 0 to " + (small ? "255" : "4294967295");
            return false;
        }
        cell = small ? U8Cell(static_cast<uint8_t>(number))
                     : U32Cell(static_cast<uint32_t>(number));
    } else if (prefix == "hex") {
        std::optional<std::vector<unsigned char>> bytes = HexBytes(value);
        if (!bytes) {
            error = "hex: takes pairs of hexadecimal digits, not \"" + value + "\"";
            return false;
        }
        cell = cells.Binary(std::move(*bytes));
    } else if (prefix == "file") {
        std::string text;
        if (!ReadUtf8File(value, text, error)) {
            status = kCliCannotRun;
            return false;
        }
        cell = cells.Text(text);
    } else if (prefix == "empty" && value.empty()) {
        cell = EmptyCell();
    } else {
        cell = cells.Text(arg);
    }
    return true;
}

// ---- the add-in ----

// Starts the add-in and hands it the scale's address; the exit status when that fails.
std::optional<int> StartAddIn(Context& context, HostedComponent& component) {
    const Options& options = context.options;
    const std::string library = LibraryPath(options);
    std::string error;
    if (!component.Start(library, error)) {
        context.Fail(error);
        return kCliCannotRun;
    }
    CellMaker cells;
    const struct {
        const char* name;
        const std::string& value;
    } settings[] = {{"Ip", options.ip}, {"Port", options.port}};
    for (const auto& setting : settings) {
        const int32_t prop = component.FindProp(setting.name);
        if (prop < 0 || !component.SetProp(prop, cells.Text(setting.value))) {
            context.Fail(std::string("the add-in refused the property ") + setting.name + " = " +
                         setting.value);
            return kCliFailed;
        }
    }
    return std::nullopt;
}

// Calls a method the main job needs; false with a message when the add-in has no such method
// or refuses the call.
bool CallNamed(Context& context, HostedComponent& component, const char* name,
               std::vector<tVariant> params, CellMaker& cells, CallOutcome& outcome) {
    const int32_t method = component.FindMethod(name);
    if (method < 0) {
        context.Fail(std::string("the add-in has no method ") + name);
        return false;
    }
    outcome = component.Call(method, std::move(params), cells);
    return true;
}

// Shows the texts the add-in wrote into the parameters, as they are; false when it wrote none.
bool ShowWrittenTexts(Context& context, const CallOutcome& outcome) {
    bool shown = false;
    for (std::size_t i = 0; i < outcome.params.size(); ++i) {
        if (!outcome.Changed(i))
            continue;
        const tVariant& cell = outcome.params[i];
        const std::string text = cell.type == VTYPE_WIDE_STRING ? CellText(cell) : std::string();
        if (!text.empty()) {
            context.console.Err(text);
            shown = true;
        }
    }
    return shown;
}

// Runs work between OpenPort and ClosePort; the exit status.
template <typename Work> int WithOpenPort(Context& context, Work work) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    CellMaker cells;
    CallOutcome opened;
    if (!CallNamed(context, component, "OpenPort", {}, cells, opened))
        return kCliFailed;
    if (!opened.answered) {
        context.Fail("the add-in refused OpenPort");
        return kCliFailed;
    }
    if (!opened.Succeeded()) {
        context.Fail("cannot connect to the scale at " + context.Scale());
        return kCliFailed;
    }
    int status = work(component, cells);
    CallOutcome closed;
    if (!CallNamed(context, component, "ClosePort", {}, cells, closed)) {
        status = kCliFailed;
    } else if (!closed.answered) {
        context.Fail("the add-in refused ClosePort");
        status = kCliFailed;
    }
    return status;
}

int RunUpload(Context& context) {
    const std::string& path = context.options.operands[0];
    std::string goods, error;
    if (!ReadUtf8File(path, goods, error)) {
        context.Fail(error);
        return kCliCannotRun;
    }
    return WithOpenPort(context, [&](HostedComponent& component, CellMaker& cells) {
        const std::vector<tVariant> params = {cells.Text(""), cells.Text(goods), cells.Text("")};
        CallOutcome outcome;
        if (!CallNamed(context, component, "UploadGoods", params, cells, outcome))
            return static_cast<int>(kCliFailed);
        if (!outcome.Succeeded()) {
            if (!ShowWrittenTexts(context, outcome))
                context.Fail("the add-in refused UploadGoods");
            return static_cast<int>(kCliFailed);
        }
        context.console.Out("uploaded " + path + " to the scale at " + context.Scale());
        return static_cast<int>(kCliDone);
    });
}

int RunClear(Context& context) {
    return WithOpenPort(context, [&](HostedComponent& component, CellMaker& cells) {
        CallOutcome outcome;
        if (!CallNamed(context, component, "ClearBase", {}, cells, outcome))
            return static_cast<int>(kCliFailed);
        if (!outcome.answered) {
            context.Fail("the add-in refused ClearBase");
            return static_cast<int>(kCliFailed);
        }
        if (!outcome.Succeeded()) {
            context.Fail("the scale at " + context.Scale() + " did not take the clear command");
            return static_cast<int>(kCliFailed);
        }
        context.console.Out("cleared the goods base of the scale at " + context.Scale());
        return static_cast<int>(kCliDone);
    });
}

int RunTest(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    CellMaker cells;
    const std::vector<tVariant> params = {cells.Text(""), cells.Text("")};
    CallOutcome outcome;
    if (!CallNamed(context, component, "TestDevice", params, cells, outcome))
        return kCliFailed;
    if (!outcome.Succeeded()) {
        if (!outcome.answered)
            context.Fail("the add-in refused TestDevice");
        else if (!ShowWrittenTexts(context, outcome))
            context.Fail("the scale at " + context.Scale() + " cannot be reached");
        return kCliFailed;
    }
    context.console.Out("the scale at " + context.Scale() + " answers");
    return kCliDone;
}

std::string ParamText(const CallOutcome& outcome, std::size_t index) {
    return index < outcome.params.size() && outcome.params[index].type == VTYPE_WIDE_STRING
               ? CellText(outcome.params[index])
               : std::string();
}

// The settings the settings document declares, each with its value as the add-in holds it.
std::vector<std::string> SettingLines(HostedComponent& component, const std::string& document) {
    tinyxml2::XMLDocument xml;
    if (xml.Parse(document.c_str(), document.size()) != tinyxml2::XML_SUCCESS)
        return {"  " + document};
    std::vector<std::string> lines;
    std::vector<const tinyxml2::XMLElement*> pending = {xml.RootElement()};
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        if (element == nullptr)
            continue;
        if (element->NextSiblingElement() != nullptr)
            pending.push_back(element->NextSiblingElement());
        pending.push_back(element->FirstChildElement());
        if (std::string(element->Name()) != "Parameter")
            continue;
        auto attribute = [&](const char* name) {
            const char* value = element->Attribute(name);
            return std::string(value != nullptr ? value : "");
        };
        std::string line = "  " + attribute("Name") + " (" + attribute("Caption") +
                           "): " + attribute("TypeValue") + ", default " +
                           attribute("DefaultValue");
        const int32_t prop = component.FindProp(attribute("Name"));
        tVariant value{};
        if (prop >= 0 && component.GetProp(prop, value))
            line += ", now " + CellValue(value);
        lines.push_back(line);
    }
    return lines;
}

int RunInfo(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    int status = kCliDone;
    CellMaker cells;
    auto call = [&](const char* name, std::vector<tVariant> params, CallOutcome& outcome) {
        if (!CallNamed(context, component, name, std::move(params), cells, outcome))
            outcome.answered = false;
        else if (!outcome.answered)
            context.Fail(std::string("the add-in refused ") + name);
        if (!outcome.answered)
            status = kCliFailed;
        return outcome.answered;
    };
    CallOutcome version, info, settings;
    if (call("GetVersion", {}, version))
        context.console.Out("version: " + CellValue(version.result));
    if (call("GetInfo", {}, info)) {
        context.console.Out("description: " + ParamText(info, 0));
        context.console.Out("             " + ParamText(info, 1));
    }
    if (call("GetParameters", {cells.Text("")}, settings)) {
        context.console.Out("settings:");
        for (const std::string& line : SettingLines(component, ParamText(settings, 0)))
            context.console.Out(line);
    }
    return status;
}

// Lists the add-in's methods or properties under a command's help, when the library loads.
void ListMembers(Context& context, bool methods) {
    HostedComponent component(context.console);
    const Options& options = context.options;
    std::string error;
    if (!component.Start(LibraryPath(options), error)) {
        context.console.Out("(The add-in's names are listed here when its library loads: " + error +
                            ")");
        return;
    }
    if (methods) {
        context.console.Out("Methods of the add-in (English and Russian name):");
        for (int32_t m = 0; m < component.MethodCount(); ++m)
            context.console.Out("  " + component.MethodNames(m) + ", " +
                                std::to_string(component.ParamCount(m)) + " parameter(s), " +
                                (component.IsFunction(m) ? "function" : "procedure"));
    } else {
        context.console.Out("Properties of the add-in (English and Russian name):");
        for (int32_t p = 0; p < component.PropCount(); ++p)
            context.console.Out("  " + component.PropNames(p));
    }
}

int RunCall(Context& context) {
    const std::vector<std::string>& operands = context.options.operands;
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    const int32_t method = component.FindMethod(operands[0]);
    if (method < 0) {
        context.Fail("the add-in has no method " + operands[0] + " (see " + kProgram +
                     " call --help)");
        return kCliUsage;
    }
    const std::size_t declared = static_cast<std::size_t>(component.ParamCount(method));
    if (operands.size() - 1 > declared) {
        context.Fail(operands[0] + " takes " + std::to_string(declared) + " parameter(s), not " +
                     std::to_string(operands.size() - 1));
        return kCliUsage;
    }
    CellMaker cells;
    std::vector<tVariant> params;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::string error;
        int status = kCliUsage;
        tVariant cell{};
        if (!MakeCell(operands[i], cells, cell, error, status)) {
            context.Fail(error);
            return status;
        }
        params.push_back(cell);
    }
    CallOutcome outcome = component.Call(method, params, cells);
    // A refused call may still have written its result (UploadGoods does).
    if (outcome.function && (outcome.answered || outcome.result.type != VTYPE_EMPTY))
        context.console.Out("result: " + DescribeCell(outcome.result));
    for (std::size_t i = 0; i < outcome.params.size(); ++i) {
        if (outcome.Changed(i))
            context.console.Out("param " + std::to_string(i + 1) + ": " +
                                DescribeCell(outcome.params[i]));
    }
    if (!outcome.answered)
        context.Fail("the add-in answered false to " + operands[0]);
    if (context.options.waitSeconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(context.options.waitSeconds));
    return outcome.Succeeded() ? kCliDone : kCliFailed;
}

std::optional<int32_t> FindProperty(Context& context, HostedComponent& component) {
    const std::string& name = context.options.operands[0];
    const int32_t prop = component.FindProp(name);
    if (prop < 0) {
        context.Fail("the add-in has no property " + name + " (see " + kProgram + " get --help)");
        return std::nullopt;
    }
    return prop;
}

int ShowProperty(Context& context, HostedComponent& component, int32_t prop) {
    tVariant value{};
    if (!component.GetProp(prop, value)) {
        context.Fail("the add-in refused to read " + context.options.operands[0]);
        return kCliFailed;
    }
    context.console.Out(CellValue(value));
    return kCliDone;
}

int RunGet(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    std::optional<int32_t> prop = FindProperty(context, component);
    return prop ? ShowProperty(context, component, *prop) : kCliUsage;
}

int RunSet(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    std::optional<int32_t> prop = FindProperty(context, component);
    if (!prop)
        return kCliUsage;
    CellMaker cells;
    tVariant cell{};
    std::string error;
    int status = kCliUsage;
    if (!MakeCell(context.options.operands[1], cells, cell, error, status)) {
        context.Fail(error);
        return status;
    }
    if (!component.SetProp(*prop, cell)) {
        context.Fail("the add-in refused the value for " + context.options.operands[0] +
                     " (a typed value such as bool:true may be needed; see " + kProgram +
                     " set --help)");
        return kCliFailed;
    }
    return ShowProperty(context, component, *prop);
}

// The table a file stands for: a goods file, or a JSON table such as expect prints.
bool ReadTable(Context& context, const std::string& path, bool goodsAllowed, ScaleTable& table) {
    std::string text, error;
    if (!ReadUtf8File(path, text, error)) {
        context.Fail(error);
        return false;
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && text[first] == '{';
    const bool read = json || !goodsAllowed ? ReadTableJson(text, table, error)
                                            : ExpectedTable(text, table, error);
    if (!read)
        context.Fail(path + ": " + error);
    return read;
}

int RunExpect(Context& context) {
    ScaleTable table;
    const std::string& path = context.options.operands[0];
    std::string text, error;
    if (!ReadUtf8File(path, text, error)) {
        context.Fail(error);
        return kCliCannotRun;
    }
    if (!ExpectedTable(text, table, error)) {
        context.Fail(path + ": " + error);
        return kCliCannotRun;
    }
    context.console.Out(TableJson(table));
    return kCliDone;
}

int RunVerify(Context& context) {
    ScaleTable expected, received;
    if (!ReadTable(context, context.options.operands[0], true, expected) ||
        !ReadTable(context, context.options.operands[1], false, received))
        return kCliCannotRun;
    // A long table shows its count and both ends; a short one shows in full.
    constexpr std::size_t kShownInFull = 200, kShownAtEachEnd = 10;
    const std::vector<std::string> lines = TableLines(received); // a heading, then the rows
    const std::size_t rows = lines.size() - 1;
    if (rows <= kShownInFull) {
        context.console.Out("The scale's goods table:");
        for (const std::string& line : lines)
            context.console.Out(line);
    } else {
        context.console.Out("The scale's goods table: " + std::to_string(rows) +
                            " records; the first and the last " +
                            std::to_string(kShownAtEachEnd) + ":");
        context.console.Out(lines[0]);
        for (std::size_t i = 1; i <= kShownAtEachEnd; ++i)
            context.console.Out(lines[i]);
        context.console.Out("     ...");
        for (std::size_t i = rows - kShownAtEachEnd + 1; i <= rows; ++i)
            context.console.Out(lines[i]);
    }
    const std::vector<std::string> differences = Differences(expected, received);
    for (const std::string& line : differences)
        context.console.Err(line);
    if (!differences.empty()) {
        context.Fail(std::to_string(differences.size()) + " difference(s) between " +
                     context.options.operands[0] + " and " + context.options.operands[1]);
        return kCliFailed;
    }
    context.console.Out(std::to_string(expected.records.size()) + " record(s) arrived as sent.");
    return kCliDone;
}

// This program's version, then the add-in's own version text and the library it came from.
// The first line shows even when the library cannot be loaded.
int RunVersion(Context& context) {
    context.console.Out(std::string(kProgram) + " " + kVersion);
    const std::string library = LibraryPath(context.options);
    HostedComponent component(context.console);
    std::string error;
    if (!component.Start(library, error)) {
        context.Fail(error);
        return kCliCannotRun;
    }
    CellMaker cells;
    CallOutcome version;
    if (!CallNamed(context, component, "GetVersion", {}, cells, version))
        return kCliFailed;
    if (!version.answered) {
        context.Fail("the add-in refused GetVersion");
        return kCliFailed;
    }
    context.console.Out("add-in " + CellValue(version.result) + " (" + library + ")");
    return kCliDone;
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Console console(out, err);
    Context context{Options(), console};
    const std::string error = ParseCommandLine(args, context.options);
    const Options& options = context.options;
    const Command* command = FindCommand(options.command);
    const std::string see = std::string(" (see ") + kProgram +
                            (command != nullptr ? std::string(" ") + command->name : "") +
                            " --help)";
    if (options.help && (options.command.empty() || command != nullptr)) {
        console.Out(command != nullptr ? CommandHelp(*command) : MainHelp());
        if (command != nullptr &&
            (command->run == RunCall || command->run == RunGet || command->run == RunSet))
            ListMembers(context, command->run == RunCall);
        return kCliDone;
    }
    if (!error.empty()) {
        context.Fail(error + see);
        return kCliUsage;
    }
    if (options.version) {
        if (!options.command.empty()) {
            context.Fail("--version takes no command (see " + std::string(kProgram) + " --help)");
            return kCliUsage;
        }
        for (const std::string& name : options.given) {
            if (name != "--library") {
                context.Fail("--version does not take " + name + " (see " +
                             std::string(kProgram) + " --help)");
                return kCliUsage;
            }
        }
        return RunVersion(context);
    }
    if (options.command.empty()) {
        context.Fail(std::string("no command given (see ") + kProgram + " --help)");
        return kCliUsage;
    }
    if (command == nullptr) {
        context.Fail("unknown command " + options.command + see);
        return kCliUsage;
    }
    const int given = static_cast<int>(options.operands.size());
    if (given < command->minOperands ||
        (command->maxOperands >= 0 && given > command->maxOperands)) {
        context.Fail(given < command->minOperands
                         ? std::string(command->name) + " needs " + command->operands + see
                         : "too many arguments for " + std::string(command->name) + ": " +
                               options.operands[command->maxOperands] + see);
        return kCliUsage;
    }
    for (const std::string& name : options.given) {
        const bool allowed = name == "--wait" ? command->run == RunCall : command->usesAddIn;
        if (!allowed) {
            context.Fail(std::string(command->name) + " does not take " + name + see);
            return kCliUsage;
        }
    }
    return command->run(context);
}
