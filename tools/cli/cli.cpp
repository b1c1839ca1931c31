/*
 * Turns a command line into one run of a command against the add-in library or the scale, and
 * gives back an exit status. RunCli parses the arguments into the Context's options, answers
 * requests for help and version, checks operands and options against the command table, then calls
 * the command's runner. The add-in's commands load it through StartAddIn, which also hands over
 * the address and the port; work that needs a connection runs inside WithOpenPort. Fail and Warn
 * print a message and keep it in the Context, so a JSON document has to be begun after the last of
 * them.
 */
#include "tools/cli/cli.h"

#include "platform/net.h"
#include "tools/cli/cli_context.h"
#include "tools/cli/text_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#ifndef TAVROLINK_LIBRARY_FILE
#error "TAVROLINK_LIBRARY_FILE names the add-in library's file"
#endif
#ifndef TAVROLINK_VERSION
#error "TAVROLINK_VERSION is the release version (the CMake project version)"
#endif

const char kProgram[] = "tavrolink";

namespace {

// A bare file name, which DefaultLibrary joins to a folder. The macro has to be a string literal,
// since kLibraryOptionHelp pastes it between other literals.
const char kLibraryFile[] = TAVROLINK_LIBRARY_FILE;
const char kVersion[] = TAVROLINK_VERSION;
// The upper end of --wait, one hour. It also keeps the cast to long in ParseCommandLine lossless.
constexpr long kMaxWaitSeconds = 3600;

} // namespace

// ---- what the commands share ----

void Context::Fail(const std::string& message) {
    // Kept without the program's name, which is put in front only on the error stream. Fail does
    // not touch the exit status: the caller has to return one.
    errors.push_back(message);
    console.Err(std::string(kProgram) + ": " + message);
}

// Kept apart from the errors, as BeginDocument writes the two lists under separate keys. A warning
// leaves the exit status as it is.
void Context::Warn(const std::string& message) {
    warnings.push_back(message);
    console.Err(std::string(kProgram) + ": warning: " + message);
}

// Silent under --json, so that standard output carries nothing but the document. Text that has to
// appear in either case goes straight to console.Out.
void Context::Say(const std::string& line) {
    if (!options.json)
        console.Out(line);
}

// Relies on ParseCommandLine having passed the text through IsPort: std::stoul throws on a text
// without a number, and the cast would wrap a value above 65535.
uint16_t Context::PortNumber() const {
    return static_cast<uint16_t>(std::stoul(options.port));
}

// ParseCommandLine refuses an address that does not parse, so after an accepted command line the
// fallback is not used.
uint32_t Context::Address() const {
    return platform::ParseIpv4Address(options.ip.c_str()).value_or(platform::kLoopbackAddress);
}

// Writes just the array, so the caller has to have written its key. An empty list gives an empty
// array, not a missing member.
void StringArray(tool_json::JsonWriter& json, const std::vector<std::string>& items) {
    json.BeginArray();
    for (const std::string& item : items)
        json.String(item);
    json.EndArray();
}

// Leaves the object open: the caller adds its own members and then ends it. The status and both
// message lists are copied as they stand now, so a Fail or Warn after this call would be missing
// from the document.
void BeginDocument(tool_json::JsonWriter& json, const Context& context, const char* command,
                   int status) {
    json.BeginObject().Key("command").String(command).Key("exitStatus").Int(status);
    json.Key("errors");
    StringArray(json, context.errors);
    json.Key("warnings");
    StringArray(json, context.warnings);
}

void ScaleMember(tool_json::JsonWriter& json, const Context& context) {
    unsigned long port = 0;
    // std::stoul throws when the text is no number or is too large; the port is then written as 0
    // and the document is still completed.
    try {
        port = std::stoul(context.options.port);
    } catch (...) {
    }
    json.Key("scale").BeginObject().Key("ip").String(context.options.ip).Key("port").Uint(port);
    json.EndObject();
}

std::string FileName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

// On false the reason has already been reported through Fail, so the caller has only to return its
// status.
bool ReadGoodsText(Context& context, const std::string& path, std::string& text) {
    std::string error;
    bool read = false;
    if (path == "-") {
        // Used when the Context has no input stream: "-" then reads as an empty input instead of
        // going through a null pointer.
        static std::istringstream nothing;
        read = ReadUtf8Stream(context.in != nullptr ? *context.in : nothing, FileName(path), text,
                              error);
    } else {
        read = ReadUtf8File(path, text, error);
    }
    if (!read)
        context.Fail(error);
    return read;
}

// Gives for instance "goods.xml:4: record 2 (PLU 17)", to which ReportCheck adds the message.
// Records count from 1; an issue with record 0 belongs to no record, so it gets the file and the
// line alone.
std::string IssuePlace(const std::string& path, const GoodsIssue& issue) {
    std::string place = FileName(path) + ":" + std::to_string(issue.line) + ":";
    if (issue.record > 0) {
        place += " record " + std::to_string(issue.record);
        if (!issue.plu.empty())
            place += " (PLU " + issue.plu + ")";
    }
    return place;
}

// Problems go through Fail and so also end up among a document's errors. Warnings are left out on
// request, for callers that need the goods but do not judge them.
void ReportCheck(Context& context, const std::string& path, const GoodsCheck& check,
                 bool showWarnings) {
    if (!check.fileError.empty())
        context.Fail(FileName(path) + ": " + check.fileError);
    for (const GoodsIssue& problem : check.problems)
        context.Fail(IssuePlace(path, problem) + ": " + problem.message);
    if (showWarnings) {
        for (const GoodsIssue& warning : check.warnings)
            context.Warn(IssuePlace(path, warning) + ": " + warning.message);
    }
}

// All six members are written for each issue, also when a text is empty, so a reader of the JSON
// need not test for a missing key.
void IssuesArray(tool_json::JsonWriter& json, const std::vector<GoodsIssue>& issues) {
    json.BeginArray();
    for (const GoodsIssue& issue : issues) {
        json.BeginObject()
            .Key("record")
            .Int(issue.record)
            .Key("line")
            .Int(issue.line)
            .Key("plu")
            .String(issue.plu)
            .Key("attribute")
            .String(issue.attribute)
            .Key("value")
            .String(issue.value)
            .Key("message")
            .String(issue.message)
            .EndObject();
    }
    json.EndArray();
}

// No value means that the goods are good and check holds them; otherwise the value is the exit
// status to return, with the reasons already reported.
std::optional<int> ReadGoodGoods(Context& context, const std::string& path, GoodsCheck& check) {
    std::string text;
    if (!ReadGoodsText(context, path, text))
        return kCliCannotRun;
    check = CheckGoods(text);
    ReportCheck(context, path, check, false);
    if (!check.Good()) {
        // The closing count is for bad records. When the file as a whole was refused, ReportCheck
        // has already said why and there is nothing to count.
        if (!check.problems.empty())
            context.Fail(Counted(check.problems.size(), "bad record", "bad records") + " in " +
                         FileName(path) + " (see " + kProgram + " upload --help)");
        return kCliCannotRun;
    }
    return std::nullopt;
}

namespace {

// ---- the commands and their help ----

// The options a command takes.
enum OptionSet : unsigned {
    // One bit each, so that a command's set is joined with | and tested with &. A new option takes
    // the next power of two and also needs its place in ParseCommandLine, in UsageLine's list, in
    // RunCli's list and in the rows of kCommands.
    kOptScale = 1,     // --ip, --port
    kOptLibrary = 2,   // --library
    kOptWait = 4,      // --wait
    kOptJson = 8,      // --json
    kOptBatch = 16,    // --batch
    kOptDryRun = 32,   // --dry-run
    kOptProgress = 64, // --progress
    kOptAllFrom = 128, // --all-from
};

using Runner = int (*)(Context&);

// One row of kCommands: it drives the help texts as well as the checks that RunCli makes before it
// calls run.
struct Command {
    const char* name;
    const char* operands; // as the usage line shows them
    // Counted without the command's own name: "set Port 2000" has two operands.
    int minOperands;
    int maxOperands; // -1: any number
    // Bits of OptionSet. RunCli refuses a given option whose bit is not set here, and the usage
    // line shows those that are.
    unsigned options;
    const char* summary;
    const char* details;
    // Called after the operand count has been checked, so a runner may index its required operands
    // without testing for them.
    Runner run;
};

// Shared by the main help and by the help of each command that has kOptScale. ParseCommandLine
// sets no defaults for these two, so the values named here have to agree with what Options starts
// with.
const char kScaleOptionsHelp[] =
    "  --ip ADDRESS     the scale's IPv4 address (default 127.0.0.1); no host names\n"
    "  --port N         the scale's TCP port, 1 to 65535 (default 2000)\n";
// The order of the two places is the one DefaultLibrary follows; a change there has to be made
// here too.
const char kLibraryOptionHelp[] =
    "  --library PATH   the add-in library (default: " TAVROLINK_LIBRARY_FILE
    " beside this program,\n"
    "                   else in ../lib from its folder)\n";
const char kJsonOptionHelp[] =
    "  --json           print one JSON document on standard output instead of the text\n"
    "                   (its members are in the README); messages stay on standard error\n";

const char kStatusHelp[] =
    "Exit status: 0 done; 1 the add-in or the scale reported a failure; 2 the command line\n"
    "is wrong; 3 a file or the add-in library cannot be used.\n";

// CommandHelp appends this to the help of upload and verify, so the format is described in one
// place for both.
const char kGoodsFormatHelp[] =
    "The file is a table of records (\"-\" reads it from standard input):\n"
    "  <Table>\n"
    "    <Record PLU=\"1\" Code=\"100101\" Name=\"Молоко 3,2%, 930 мл\" Price=\"89.90\"/>\n"
    "  </Table>\n"
    "  PLU    a whole number; the scale takes 1 to 999,999 (others get a warning)\n"
    "  Code   a whole number that fits a signed 32-bit number, -2147483648 to 2147483647\n"
    "  Price  rubles, with a point or a comma (\"89.90\", \"7,5\", \"120\"), at most\n"
    "         21474836.47; two decimals count, more are dropped (with a warning)\n"
    "  Name   may be empty; the scale keeps 80 bytes, one per character. It prints Latin\n"
    "         letters, digits, punctuation and the Russian letters; Ё and ё print as Е and е,\n"
    "         any other character as '?' (with a warning).\n"
    "The file must be UTF-8 text. A UTF-8 byte-order mark is ignored; a file in UTF-16 or\n"
    "another encoding, or whose XML declaration names another encoding, is refused: convert\n"
    "it to UTF-8 first.\n";

// The range of --batch is written out here, while ParseCommandLine checks against kLargestBatch
// and builds its message from it. Changing the constant means changing this text too.
const char kUploadDetails[] =
    "Uploads the goods in FILE.xml to the scale through the add-in: connects (OpenPort),\n"
    "sends the records in batches (UploadGoods, one goods text per batch) and disconnects\n"
    "(ClosePort).\n"
    "\n"
    "First the whole file is checked with this program's own rules: every bad record is\n"
    "shown with its line, attribute and value, and then nothing is sent. Records that will\n"
    "not show on the scale as written get a warning: characters that print as '?', control\n"
    "characters and names over 80 bytes, a PLU met twice, a PLU outside 1 to 999,999.\n"
    "\n"
    "When a batch fails, the add-in's texts are shown (its failure text, then the reason),\n"
    "the upload stops, the batches that completed are named, and the PLUs of the failed\n"
    "batch are read back over the scale's protocol to list those the scale holds. The add-in\n"
    "numbers the records of each batch from 1; its line numbers are the file's.\n"
    "\n"
    "  --dry-run           check the file and stop: exit status 0 when every record is\n"
    "                      good, 1 otherwise; nothing is loaded or sent\n"
    "  --batch N           records per batch, 1 to 100000 (default 200)\n"
    "  --progress=WHEN     auto (default): a progress line on standard error when it is a\n"
    "                      terminal and the file has more than 300 records; always; never\n"
    "\n";

const char kClearDetails[] = "Clears the scale's goods base: OpenPort, ClearBase, ClosePort.\n";

const char kTestDetails[] =
    "Checks that the scale can be reached (the add-in's TestDevice: it connects and\n"
    "disconnects at once) and, when it can, that it answers the scale's protocol: a version\n"
    "read must be answered within 2 s. A TCP port that takes connections but does not answer\n"
    "is reported as such (exit status 1). On failure the add-in's own texts are shown.\n";

const char kInfoDetails[] =
    "Shows what the add-in reports about itself: its version (GetVersion), its description\n"
    "(GetInfo) and its settings (GetParameters), each setting with its current value.\n";

// The prefixes listed are the ones MakeCell tests for. Any other text before a colon is no prefix,
// and the argument is then passed whole as a text.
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
    "It says when the add-in kept its old value, and warns when an Ip is no IPv4 address or\n"
    "a Port holds no port the add-in could connect to (the add-in still stores them).\n"
    "Each run of tavrolink starts a new add-in object, so a value lasts for that run only.\n";

const char kExpectDetails[] =
    "Prints, as JSON, the goods table that uploading FILE.xml into an empty base should leave\n"
    "on the scale (worked out by this program, not by the add-in): PLU, code, the name as the\n"
    "scale simulator shows it, the price in kopecks, and the order in which the records are\n"
    "sent. \"-\" reads the goods from standard input.\n";

const char kVerifyDetails[] =
    "With one file, reads every PLU of the goods file back from the scale over the scale's own\n"
    "protocol (any scale, the simulator too) and prints each difference (a PLU the scale does\n"
    "not hold, another name, price or code) and a summary line.\n"
    "\n"
    "With two files, compares the table that the scale simulator wrote (scale-sim --json\n"
    "TABLE.json) with what was sent: EXPECTED is the goods file, or a JSON table as expect\n"
    "prints it. Prints the simulator's table and every difference, the order of arrival too.\n"
    "This form takes no --ip or --port.\n"
    "\n"
    "\"-\" reads the goods file from standard input. Exit status 1 unless every record is on\n"
    "the scale as in the file.\n";

const char kReadDetails[] =
    "Reads PLUs from the scale over the scale's own protocol and prints PLU, code, price and\n"
    "name as the scale holds them (the name from the scale's code page: ASCII, and А to я as\n"
    "Windows-1251 has them; other bytes as '?'). A PLU the scale does not hold is reported as\n"
    "such. PLU is a number from 1 to 999,999 or a range such as 1-100.\n"
    "  --all-from FILE  the PLUs of a goods file (\"-\" for standard input)\n"
    "Exit status 1 when a PLU is not on the scale or cannot be read.\n";

const char kScaleInfoDetails[] =
    "Reads the scale's version and status records over the scale's own protocol and prints\n"
    "the model, the type, the versions, the scale id, the weight and whether it is stable.\n";

const char kHelpDetails[] = "Shows the help of tavrolink, or of one command.\n";

// Declared ahead because the table needs the runners' addresses, while RunHelp, through
// FindCommand, needs the table.
int RunClear(Context& context);
int RunInfo(Context& context);
int RunCall(Context& context);
int RunGet(Context& context);
int RunSet(Context& context);
int RunHelp(Context& context);

// The order of the rows is the order in which the main help lists the commands. read may come
// without operands because --all-from can name the PLUs instead, and verify takes one or two
// files, for its two forms.
const Command kCommands[] = {
    {"upload", "FILE.xml", 1, 1,
     kOptScale | kOptLibrary | kOptJson | kOptBatch | kOptDryRun | kOptProgress,
     "check the goods in FILE.xml and upload them to the scale", kUploadDetails, RunUpload},
    {"clear", "", 0, 0, kOptScale | kOptLibrary, "clear the scale's goods base", kClearDetails,
     RunClear},
    {"test", "", 0, 0, kOptScale | kOptLibrary | kOptJson,
     "check that the scale can be reached and answers", kTestDetails, RunTest},
    {"info", "", 0, 0, kOptScale | kOptLibrary | kOptJson,
     "show the add-in's version, description and settings", kInfoDetails, RunInfo},
    {"read", "[PLU...]", 0, -1, kOptScale | kOptJson | kOptAllFrom, "read PLUs back from the scale",
     kReadDetails, RunRead},
    {"verify", "FILE.xml | EXPECTED TABLE.json", 1, 2, kOptScale | kOptJson,
     "check what the scale holds against a goods file", kVerifyDetails, RunVerify},
    {"scale-info", "", 0, 0, kOptScale | kOptJson, "show the scale's version and status",
     kScaleInfoDetails, RunScaleInfo},
    {"call", "NAME [ARG...]", 1, -1, kOptScale | kOptLibrary | kOptWait,
     "call a method of the add-in by its name", kCallDetails, RunCall},
    {"get", "NAME", 1, 1, kOptScale | kOptLibrary, "read a property of the add-in", kGetDetails,
     RunGet},
    {"set", "NAME VALUE", 2, 2, kOptScale | kOptLibrary, "write a property of the add-in",
     kSetDetails, RunSet},
    {"expect", "FILE.xml", 1, 1, 0, "print the table an upload of FILE.xml should give",
     kExpectDetails, RunExpect},
    {"help", "[COMMAND]", 0, 1, 0, "show this help, or a command's", kHelpDetails, RunHelp},
};

// Compares the whole name, with case. An unknown or empty name gives nullptr, which RunCli and
// RunHelp turn into a usage error or the main help. The pointer leads into the constant table and
// stays valid for the whole run.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// For get this gives "usage: tavrolink get NAME [--ip ADDRESS] [--port N] [--library PATH]".
std::string UsageLine(const Command& command) {
    std::string line = std::string("usage: ") + kProgram + " " + command.name;
    if (*command.operands != '\0')
        line += std::string(" ") + command.operands;
    // The order here is the order on the usage line; it does not depend on the values of the bits.
    const struct {
        unsigned option;
        const char* text;
    } shown[] = {
        {kOptAllFrom, " [--all-from FILE]"},
        {kOptDryRun, " [--dry-run]"},
        {kOptBatch, " [--batch N]"},
        {kOptProgress, " [--progress=auto|always|never]"},
        {kOptScale, " [--ip ADDRESS] [--port N]"},
        {kOptLibrary, " [--library PATH]"},
        {kOptWait, " [--wait SECONDS]"},
        {kOptJson, " [--json]"},
    };
    for (const auto& option : shown) {
        if (command.options & option.option)
            line += option.text;
    }
    return line;
}

// Built from kCommands, so a new row shows up without a change here.
std::string MainHelp() {
    std::string text = std::string("usage: ") + kProgram + " COMMAND [ARGUMENTS] [OPTIONS]\n" +
                       "Drives a CAS CL5000J label scale through the Tavrolink add-in library, "
                       "playing the host's part,\nand reads the scale back over its own "
                       "protocol.\n\nCommands:\n";
    for (const Command& command : kCommands) {
        std::string left = std::string(command.name) + " " + command.operands;
        // Pads the name and operands to 39 characters so that the summaries line up. The longest
        // row, verify, has 37 and gets two blanks; a row of 39 or more would push its summary to
        // the right but still keep one blank.
        left.resize(std::max<std::size_t>(left.size() + 1, 39), ' ');
        text += "  " + left + command.summary + "\n";
    }
    text += std::string("\nOptions of the commands that reach the scale or the add-in:\n") +
            kScaleOptionsHelp + kLibraryOptionHelp + kJsonOptionHelp +
            "  --help           the help of the command\n"
            "The address and the port reach the add-in as its properties Ip and Port.\n\n" +
            kProgram +
            " --version [--library PATH] shows the version of this program and the add-in's\n"
            "version text (GetVersion).\n\n" +
            kStatusHelp + "\n" + kProgram + " help COMMAND or " + kProgram +
            " COMMAND --help shows the help of one command.\n";
    return text;
}

// Joins the usage line, the command's details, the goods format where it applies, the shared
// option texts and the exit statuses.
std::string CommandHelp(const Command& command) {
    std::string text = UsageLine(command) + "\n" + command.details;
    if (command.run == RunUpload || command.run == RunVerify)
        text += std::string("\n") + kGoodsFormatHelp;
    // Tested as a group first, so that the heading does not appear above nothing: expect and help
    // have none of the three options.
    if (command.options & (kOptScale | kOptLibrary | kOptJson)) {
        text += "\nOptions:\n";
        if (command.options & kOptScale)
            text += kScaleOptionsHelp;
        if (command.options & kOptLibrary)
            text += kLibraryOptionHelp;
        if (command.options & kOptJson)
            text += kJsonOptionHelp;
        // Tested a second time because this sentence belongs after the list of options, below the
        // --json lines as well.
        if (command.options & kOptLibrary)
            text += "The address and the port reach the add-in as its properties Ip and Port.\n";
    }
    return text + "\n" + kStatusHelp;
}

// ---- what each method's parameters hold, for call --help ----

struct MethodHelp {
    // Has to be spelled as the add-in's English method name, since FindMethodHelp compares the two
    // texts exactly.
    const char* name;   // English
    const char* result; // what a function answers; nullptr for a procedure
    // In the order of the method's parameters, the first at index 0. ListMembers shows "(not
    // described here)" for a parameter past the end.
    std::vector<const char*> params;
};

// Texts only: the methods, their kind and their parameter counts come from the loaded library in
// ListMembers. A method without an entry here is still listed, with general words in place of its
// description.
const MethodHelp kMethodHelp[] = {
    {"OpenPort",
     "bool: connected to the scale that Ip and Port name",
     {"unused (default 127.0.0.1; the address is the Ip property)",
      "unused (default 2000; the port is the Port property)"}},
    {"ClosePort", nullptr, {"unused"}},
    {"ShowInStatusLine", nullptr, {"in: the text for the host's status line"}},
    {"StartTimer", nullptr, {}},
    {"StopTimer", nullptr, {}},
    {"LoadPicture", "binary: the file's bytes", {"in: the file's name (a text or narrow:)"}},
    {"ShowMessageBox", nullptr, {}},
    {"Loopback", "binary: a copy of parameter 1", {"in: binary data (hex:...)"}},
    {"ClearBase", "bool: the scale cleared its goods base", {"unused"}},
    {"UploadGoods",
     "bool: every record was sent and the scale took it",
     {"out: the failure text (empty on success)", "in: the goods XML; out: the reason of a failure",
      "unused"}},
    {"GetVersion", "text: the add-in's version", {}},
    {"GetInfo",
     nullptr,
     {"out: the equipment's name", "out: the add-in's description", "kept as passed",
      "kept as passed", "kept as passed", "kept as passed", "kept as passed"}},
    {"GetExtraAction", nullptr, {"out: the extra actions (XML), when a text is passed"}},
    {"GetParameters", nullptr, {"out: the settings document (XML), when a text is passed"}},
    {"SetParameters",
     "u8: 0",
     {"in: the setting's name (a property's, English or Russian)",
      "in: the value (a text for Ip and Port)"}},
    {"TestDevice",
     "bool: the scale can be reached",
     {"out: the failure text (empty on success)", "out: what to check, on failure"}},
    {"GetError", nullptr, {"out: the equipment's error text"}},
};

const MethodHelp* FindMethodHelp(const std::string& name) {
    for (const MethodHelp& help : kMethodHelp) {
        if (name == help.name)
            return &help;
    }
    return nullptr;
}

// ---- the command line ----

bool ParseWholeNumber(const std::string& text, unsigned long long limit,
                      unsigned long long& value) {
    // The largest 64-bit number has 20 digits. The length is tested before the value, so a longer
    // row of leading zeros is refused too.
    if (text.empty() || text.size() > 20)
        return false;
    // Written from the first digit on, so after a failure it may hold part of the number; callers
    // use it only when the result is true.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the value cannot pass the limit or overflow. With limit
        // 65535 and "65536", value is 6553 and digit 6: (65535 - 6) / 10 is 6552, so it is
        // refused. With the last digit 5 the bound is 6553 and the number passes. A limit below 9
        // could make the subtraction wrap.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Stricter than the add-in's own rule in AddInPort: no blanks, no sign and nothing after the
// digits. Zero parses as a number and is refused by the second test.
bool IsPort(const std::string& text) {
    unsigned long long value = 0;
    return ParseWholeNumber(text, 65535, value) && value >= 1;
}

std::string NotAnAddress(const std::string& text) {
    return "\"" + text +
           "\" is not an IPv4 address: give the scale's address as four numbers from 0 to "
           "255, such as 127.0.0.1 (host names are not looked up)";
}

// Reads the options and operands; an error text when they are not valid.
std::string ParseCommandLine(const std::vector<std::string>& args, Options& options) {
    // DefaultLibrary takes the program's folder from this. The bare program name has no folder, so
    // the library is then left to the system's search.
    options.program = args.empty() ? std::string(kProgram) : args[0];
    struct ValueOption {
        const char* name;
        std::string* value;
    };
    // Held as texts until the loop is done and checked afterwards; when an option is repeated, the
    // last value counts.
    std::string wait, batch, progress;
    // Each name points at the text it fills, so the loop below needs no branch per option.
    const ValueOption valued[] = {{"--ip", &options.ip},
                                  {"--port", &options.port},
                                  {"--library", &options.library},
                                  {"--wait", &wait},
                                  {"--batch", &batch},
                                  {"--progress", &progress},
                                  {"--all-from", &options.allFrom}};
    const struct {
        const char* name;
        bool* value;
    } flags[] = {{"--json", &options.json}, {"--dry-run", &options.dryRun}};
    bool operandsOnly = false;
    // Starts after args[0], the program itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::size_t bad = 0;
        // Comes before the argument is used, so a message that quotes the argument stays UTF-8;
        // this message names it by its number instead.
        if (!IsUtf8(arg, bad))
            return "argument " + std::to_string(i) + " is not UTF-8 text";
        // Besides plain words, "-" alone (standard input) and a negative number such as "-7" are
        // operands, because an option needs two dashes or has to be exactly "-h". After "--"
        // everything is an operand. The first operand becomes the command, the others its
        // arguments.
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
            // Help and version are not added to given, so RunCli does not look for them among the
            // options a command takes.
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        // Without "=" the position is npos, and substr then gives the whole argument as the name.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        bool flag = false;
        for (const auto& candidate : flags) {
            if (name == candidate.name) {
                if (equals != std::string::npos)
                    return name + " takes no value";
                *candidate.value = flag = true;
                // The list of names actually typed. RunCli uses it to refuse an option the command
                // does not take, which the values alone could not show because of the defaults.
                options.given.push_back(name);
            }
        }
        if (flag)
            continue;
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valued) {
            if (name == candidate.name)
                option = &candidate;
        }
        if (option == nullptr)
            return "unknown option " + name;
        // Takes "--port=2000" as well as "--port 2000". The second form uses up the next argument
        // whatever it looks like, and the increment keeps the loop from reading it again.
        if (equals != std::string::npos) {
            *option->value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            *option->value = args[++i];
        } else {
            return name + " needs a value";
        }
        options.given.push_back(name);
    }
    // The values are checked after the whole line has been read, so command, help and json are
    // already set when one of these checks fails, and RunCli can still show the help or write the
    // error as JSON. A mistake found inside the loop leaves whatever came after it unread.
    if (!IsPort(options.port))
        return "--port must be a number from 1 to 65535, not \"" + options.port + "\"";
    if (options.ip.empty())
        return "--ip needs an address";
    // Address() counts on this check, since it has no way to report a text that does not parse.
    if (!platform::ParseIpv4Address(options.ip.c_str()))
        return "--ip " + NotAnAddress(options.ip);
    unsigned long long number = 0;
    if (!wait.empty() && !ParseWholeNumber(wait, kMaxWaitSeconds, number))
        return "--wait must be a number of seconds from 0 to " + std::to_string(kMaxWaitSeconds);
    // Without --wait the number is still 0, which RunCall takes as no wait.
    options.waitSeconds = static_cast<long>(number);
    if (!batch.empty()) {
        // Zero is a valid whole number for ParseWholeNumber, so it needs a test of its own.
        // Without --batch, options.batch keeps its starting value.
        if (!ParseWholeNumber(batch, kLargestBatch, number) || number == 0)
            return "--batch must be a number of records from 1 to " +
                   std::to_string(kLargestBatch) + ", not \"" + batch + "\"";
        options.batch = static_cast<std::size_t>(number);
    }
    if (!progress.empty()) {
        const struct {
            const char* name;
            ProgressMode mode;
        } modes[] = {{"auto", ProgressMode::Auto},
                     {"always", ProgressMode::Always},
                     {"never", ProgressMode::Never}};
        bool known = false;
        for (const auto& mode : modes) {
            if (progress == mode.name) {
                options.progress = mode.mode;
                known = true;
            }
        }
        if (!known)
            return "--progress takes auto, always or never, not \"" + progress + "\"";
    }
    // An empty text means that the command line is valid.
    return {};
}

// The library beside the program; else the one in ../lib from the program's folder (where an
// install on Linux puts it), when that is there; the bare file name for the system to find
// when the program's folder is not known.
std::string DefaultLibrary(const std::string& program) {
    namespace fs = std::filesystem;
    // The arguments are UTF-8 texts, so u8path is needed for names outside ASCII on Windows, where
    // a plain path would take them in the system's code page.
    const fs::path folder = fs::u8path(program).parent_path();
    // A program started by its bare name, through the search path, gives no folder to look in.
    if (folder.empty())
        return kLibraryFile;
    const fs::path beside = folder / fs::u8path(kLibraryFile);
    // lexically_normal works on the text alone: "/opt/t/bin/../lib/NAME" becomes "/opt/t/lib/NAME"
    // without a look at the disk.
    const fs::path installed =
        (folder / ".." / "lib" / fs::u8path(kLibraryFile)).lexically_normal();
    // With an error code, exists does not throw: a place that cannot be examined counts as one
    // where the library is not there.
    std::error_code ec;
    if (!fs::exists(beside, ec) && fs::exists(installed, ec))
        return installed.u8string();
    // Also the answer when neither file exists, so the load then fails on the path beside the
    // program.
    return beside.u8string();
}

// A path given with --library is used as it is, without a search in other places.
std::string LibraryPath(const Options& options) {
    return options.library.empty() ? DefaultLibrary(options.program) : options.library;
}

// ---- typed values for call and set ----

std::optional<std::vector<unsigned char>> HexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    // The first digit of a pair that waits for its second, or -1 when none does. "0A 1B" gives 0 *
    // 16 + 10 = 10 and 1 * 16 + 11 = 27; blanks are skipped wherever they stand.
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
    // An odd number of digits leaves one waiting, so "0A1" is refused. An empty text is valid and
    // gives no bytes.
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

// The cell that an argument stands for; false with the reason (and the status) when it is
// not valid.
bool MakeCell(const std::string& arg, CellMaker& cells, tVariant& cell, std::string& error,
              int& status) {
    // Most failures here are mistakes on the command line; file: is the one case that changes the
    // status.
    status = kCliUsage;
    // Only the first colon separates, so "text:a:b" is the text "a:b". Without a colon the prefix
    // is empty and matches none of the cases.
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
        // The limit is the largest value of the type, so the casts below lose nothing: u8:255
        // passes and u8:256 is refused.
        if (!ParseWholeNumber(value, small ? 0xFFull : 0xFFFFFFFFull, number)) {
            error = prefix + ": takes a number from 0 to " + (small ? "255" : "4294967295");
            return false;
        }
        cell =
            small ? U8Cell(static_cast<uint8_t>(number)) : U32Cell(static_cast<uint32_t>(number));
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
            // A file that cannot be read is not a mistake in the command's form, so it has the
            // status for files.
            status = kCliCannotRun;
            return false;
        }
        cell = cells.Text(text);
    } else if (prefix == "empty" && value.empty()) {
        cell = EmptyCell();
    } else {
        // An unknown prefix is not an error: "12:30" is passed whole, colon included, and so is
        // "empty:x". A text that starts with a real prefix needs text: in front.
        cell = cells.Text(arg);
    }
    return true;
}

} // namespace

// ---- the add-in ----

std::optional<int> StartAddIn(Context& context, HostedComponent& component) {
    const Options& options = context.options;
    // An empty result means that the add-in runs and holds the address and the port. Otherwise the
    // result is the exit status, and the reason has been reported.
    const std::string library = LibraryPath(options);
    std::string error;
    if (!component.Start(library, error)) {
        context.Fail(error);
        return kCliCannotRun;
    }
    CellMaker cells;
    // Set before the caller makes a call, because OpenPort connects to what these properties hold.
    // Both go over as texts, the port too, whether typed or left at the default.
    const struct {
        const char* name;
        const std::string& value;
    } settings[] = {{"Ip", options.ip}, {"Port", options.port}};
    for (const auto& setting : settings) {
        const int32_t prop = component.FindProp(setting.name);
        // A missing property and a refused value are reported alike. The short-circuit keeps a
        // negative index from reaching SetProp.
        if (prop < 0 || !component.SetProp(prop, cells.Text(setting.value))) {
            context.Fail(std::string("the add-in refused the property ") + setting.name + " = " +
                         setting.value);
            return kCliFailed;
        }
    }
    return std::nullopt;
}

// True says only that the method exists and was called. Whether the add-in accepted the call is in
// outcome.answered, so callers test that next. On false the missing method has been reported and
// outcome is as the caller passed it.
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

// Collects, in parameter order, the texts that a call wrote back. A changed cell of another type
// or an empty text is left out, so an empty list means that the add-in gave no words.
std::vector<std::string> WrittenTexts(const CallOutcome& outcome) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < outcome.params.size(); ++i) {
        if (!outcome.Changed(i))
            continue;
        const tVariant& cell = outcome.params[i];
        const std::string text = cell.type == VTYPE_WIDE_STRING ? CellText(cell) : std::string();
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

// Prints to the error stream without Fail, so the texts carry no program name and do not join the
// Context's errors. The result lets a caller tell whether there was anything to show.
bool ShowWrittenTexts(Context& context, const CallOutcome& outcome) {
    const std::vector<std::string> texts = WrittenTexts(outcome);
    for (const std::string& text : texts)
        context.console.Err(text);
    return !texts.empty();
}

// Runs work between OpenPort and ClosePort on one loaded add-in. The optional connected tells the
// caller whether a failure came before the connection or after it, which the status alone does
// not.
int WithOpenPort(Context& context, const std::function<int(HostedComponent&, CellMaker&)>& work,
                 bool* connected) {
    // Cleared first, so that each early return below leaves it right.
    if (connected != nullptr)
        *connected = false;
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    CellMaker cells;
    CallOutcome opened;
    if (!CallNamed(context, component, "OpenPort", {}, cells, opened))
        return kCliFailed;
    // The call can go wrong in two ways: refused by the add-in (not answered), or answered with a
    // result that means failure. The second is the one that speaks about the scale.
    if (!opened.answered) {
        context.Fail("the add-in refused OpenPort");
        return kCliFailed;
    }
    if (!opened.Succeeded()) {
        context.Fail("cannot connect to the scale at " + context.Scale());
        return kCliFailed;
    }
    if (connected != nullptr)
        *connected = true;
    // ClosePort follows whatever status work returns, so a failed command does not leave the port
    // open. If closing fails, kCliFailed replaces the status of the work, even a good one;
    // otherwise the status of the work stands.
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

namespace {

// ---- the add-in's commands ----

int RunClear(Context& context) {
    // The port is already open when this function runs, and WithOpenPort closes it afterwards, so
    // the returns here need no cleanup.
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
        // Said before ClosePort is called, so the line can appear even when closing then fails and
        // the exit status is kCliFailed.
        context.Say("cleared the goods base of the scale at " + context.Scale());
        return static_cast<int>(kCliDone);
    });
}

// Gives an empty text for a parameter that is not there or is not a wide text, so callers can read
// by position without testing the count.
std::string ParamText(const CallOutcome& outcome, std::size_t index) {
    return index < outcome.params.size() && outcome.params[index].type == VTYPE_WIDE_STRING
               ? CellText(outcome.params[index])
               : std::string();
}

// One entry of the add-in's settings document. An attribute missing from the document is an empty
// text here.
struct Setting {
    std::string name, caption, type, defaultValue, value;
    // Tells a value that is empty from one that could not be read; the text output shows "now"
    // only when this is set.
    bool hasValue = false;
};

// The settings the settings document declares, each with its value as the add-in holds it;
// nothing when the document is not XML.
std::optional<std::vector<Setting>> Settings(HostedComponent& component,
                                             const std::string& document) {
    tinyxml2::XMLDocument xml;
    if (xml.Parse(document.c_str(), document.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    std::vector<Setting> settings;
    // A stack in place of recursion. The next sibling is pushed before the first child, so the
    // child comes off first and the settings keep the document's order. Missing children, or a
    // missing root, go in as null and are dropped when taken off.
    std::vector<const tinyxml2::XMLElement*> pending = {xml.RootElement()};
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        if (element == nullptr)
            continue;
        if (element->NextSiblingElement() != nullptr)
            pending.push_back(element->NextSiblingElement());
        pending.push_back(element->FirstChildElement());
        // Tested after the pushes, so the walk also goes below and beside elements that are not
        // settings.
        if (std::string(element->Name()) != "Parameter")
            continue;
        auto attribute = [&](const char* name) {
            const char* value = element->Attribute(name);
            return std::string(value != nullptr ? value : "");
        };
        Setting setting;
        setting.name = attribute("Name");
        setting.caption = attribute("Caption");
        setting.type = attribute("TypeValue");
        setting.defaultValue = attribute("DefaultValue");
        const int32_t prop = component.FindProp(setting.name);
        tVariant value{};
        // A setting that names no readable property is still listed, just without a current value.
        if (prop >= 0 && component.GetProp(prop, value)) {
            setting.value = CellValue(value);
            setting.hasValue = true;
        }
        settings.push_back(setting);
    }
    return settings;
}

// Needs no connection to the scale: the add-in is loaded and given its settings, but OpenPort is
// not called. A failed call does not end the command, so the rest is still shown and the status
// tells of the failure.
int RunInfo(Context& context) {
    HostedComponent component(context.console);
    std::string version, name, description;
    std::optional<std::vector<Setting>> settings;
    int status = kCliDone;
    if (std::optional<int> failed = StartAddIn(context, component)) {
        status = *failed;
    } else {
        CellMaker cells;
        // Brings a missing method and a refused call down to one answer, false, with the reason
        // reported and the status set. answered has to be cleared by hand in the first case,
        // because no call filled the outcome.
        auto call = [&](const char* method, std::vector<tVariant> params, CallOutcome& outcome) {
            if (!CallNamed(context, component, method, std::move(params), cells, outcome))
                outcome.answered = false;
            else if (!outcome.answered)
                context.Fail(std::string("the add-in refused ") + method);
            if (!outcome.answered)
                status = kCliFailed;
            return outcome.answered;
        };
        CallOutcome versionCall, info, document;
        if (call("GetVersion", {}, versionCall)) {
            version = CellValue(versionCall.result);
            context.Say("version: " + version);
        }
        if (call("GetInfo", {}, info)) {
            name = ParamText(info, 0);
            description = ParamText(info, 1);
            context.Say("description: " + name);
            context.Say("             " + description);
        }
        // The empty text is there to be overwritten: as kMethodHelp says, the add-in gives the
        // document when a text is passed.
        if (call("GetParameters", {cells.Text("")}, document)) {
            const std::string text = ParamText(document, 0);
            settings = Settings(component, text);
            context.Say("settings:");
            // When the document is not XML, it is shown as it came instead of being lost.
            if (!settings)
                context.Say("  " + text);
            for (const Setting& s : settings.value_or(std::vector<Setting>())) {
                context.Say("  " + s.name + " (" + s.caption + "): " + s.type + ", default " +
                            s.defaultValue + (s.hasValue ? ", now " + s.value : ""));
            }
        }
    }
    // Comes last, so that the document holds the errors of all the calls above. It is written
    // after a failed start too, with empty texts and an empty list of settings.
    if (context.options.json) {
        tool_json::JsonWriter json;
        BeginDocument(json, context, "info", status);
        json.Key("version").String(version).Key("name").String(name);
        json.Key("description").String(description).Key("settings").BeginArray();
        for (const Setting& s : settings.value_or(std::vector<Setting>())) {
            json.BeginObject().Key("name").String(s.name).Key("caption").String(s.caption);
            json.Key("type").String(s.type).Key("default").String(s.defaultValue);
            json.Key("value").String(s.value).EndObject();
        }
        json.EndArray().EndObject();
        context.console.Out(json.Take());
    }
    return status;
}

// Lists the add-in's methods or properties under a command's help, when the library loads.
void ListMembers(Context& context, bool methods) {
    // A library that does not load is noted on standard output and is no failure, since the help
    // itself has been shown. Start is used without StartAddIn because listing names needs no
    // address or port.
    HostedComponent component(context.console);
    const Options& options = context.options;
    std::string error;
    if (!component.Start(LibraryPath(options), error)) {
        context.console.Out("(The add-in's names are listed here when its library loads: " + error +
                            ")");
        return;
    }
    // This branch serves get and set; call has the methods listed.
    if (!methods) {
        context.console.Out("Properties of the add-in (English and Russian name):");
        for (int32_t p = 0; p < component.PropCount(); ++p)
            context.console.Out("  " + component.PropNames(p));
        return;
    }
    context.console.Out("Methods of the add-in (English and Russian name), with what each "
                        "parameter holds:");
    for (int32_t m = 0; m < component.MethodCount(); ++m) {
        const int32_t count = component.ParamCount(m);
        const bool function = component.IsFunction(m);
        // May be null for a method the table does not know, which is why each use below tests it
        // first.
        const MethodHelp* help = FindMethodHelp(component.EnglishMethodName(m));
        std::string line =
            "  " + component.MethodNames(m) + ", " + (function ? "function" : "procedure");
        if (function)
            line += std::string(" -> ") +
                    (help != nullptr && help->result != nullptr ? help->result : "its result");
        if (count == 0)
            line += ", no parameters";
        context.console.Out(line);
        // Numbered from 1, as RunCall numbers the parameters it prints.
        for (int32_t p = 0; p < count; ++p) {
            const bool described =
                help != nullptr && static_cast<std::size_t>(p) < help->params.size();
            context.console.Out(
                "      " + std::to_string(p + 1) + " " +
                (described ? help->params[static_cast<std::size_t>(p)] : "(not described here)"));
        }
    }
}

int RunCall(Context& context) {
    // operands[0] is the method's name; the command table demands at least one operand, so it is
    // there.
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
    // Checked before the arguments are turned into cells, so a call with too many of them reads no
    // file. For a method with one parameter, "NAME a b" has three operands, and 3 - 1 = 2 is over
    // the limit. Fewer than declared is allowed.
    if (operands.size() - 1 > declared) {
        context.Fail(operands[0] + " takes " + std::to_string(declared) + " parameter(s), not " +
                     std::to_string(operands.size() - 1));
        return kCliUsage;
    }
    CellMaker cells;
    std::vector<tVariant> params;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::string error;
        // MakeCell sets this to the status that fits the mistake, so it is returned instead of a
        // fixed one.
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
    // Shown for a refused call as well, because the parameters can carry the add-in's reason.
    for (std::size_t i = 0; i < outcome.params.size(); ++i) {
        if (outcome.Changed(i))
            context.console.Out("param " + std::to_string(i + 1) + ": " +
                                DescribeCell(outcome.params[i]));
    }
    if (!outcome.answered)
        context.Fail("the add-in answered false to " + operands[0]);
    // The component is still in scope, so the add-in stays loaded during the sleep and its events
    // can arrive. The wait also follows a failed call.
    if (context.options.waitSeconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(context.options.waitSeconds));
    // More than a test of answered: a function that answers but returns the boolean false gives
    // kCliFailed too.
    return outcome.Succeeded() ? kCliDone : kCliFailed;
}

// An empty result has been reported already; both callers turn it into kCliUsage.
std::optional<int32_t> FindProperty(Context& context, HostedComponent& component) {
    const std::string& name = context.options.operands[0];
    const int32_t prop = component.FindProp(name);
    if (prop < 0) {
        context.Fail("the add-in has no property " + name + " (see " + kProgram + " get --help)");
        return std::nullopt;
    }
    return prop;
}

// Prints with console.Out, as neither get nor set takes --json. set uses it as well, so what it
// prints is read from the add-in and is not the argument repeated.
int ShowProperty(Context& context, HostedComponent& component, int32_t prop) {
    tVariant value{};
    if (!component.GetProp(prop, value)) {
        context.Fail("the add-in refused to read " + context.options.operands[0]);
        return kCliFailed;
    }
    context.console.Out(CellValue(value));
    return kCliDone;
}

// StartAddIn has already written Ip and Port, so "get Port --port 3000" reads the property after
// 3000 was put into it.
int RunGet(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    std::optional<int32_t> prop = FindProperty(context, component);
    return prop ? ShowProperty(context, component, *prop) : kCliUsage;
}

// Spelled out because std::isspace depends on the locale and must not be given a negative char,
// which a byte of a UTF-8 text can be.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The port the add-in takes from a Port text, by its rule: white space, an optional sign,
// decimal digits, and whatever follows ignored; nothing when that gives no port from 1 to
// 65535. rest tells whether something follows the digits.
std::optional<unsigned> AddInPort(const std::string& text, bool& rest) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    // Steps over either sign and remembers a minus. A second sign is not skipped, so "+-5" has no
    // digits and gives no port.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Stopping here keeps a long row of digits from overflowing the value. rest is not written
        // on this path, so the caller has to give it a starting value.
        if (value > 65535)
            return std::nullopt;
    }
    // For " 2000abc" the digits end at "a": the port is 2000 and rest is true.
    rest = i < text.size();
    // A sign or blanks without digits leave i where the digits would begin. "-2000" and "0" have
    // digits but give no port.
    if (i == digits || negative || value < 1)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

// Warns when an address or a port text, which the add-in stores as it is, cannot be
// connected to.
void WarnOfSetting(Context& context, HostedComponent& component, int32_t prop,
                   const std::string& text) {
    // Compares property numbers and not names, so the warning also comes when the property was
    // given by its Russian name.
    if (prop == component.FindProp("Port")) {
        bool rest = false;
        const std::optional<unsigned> port = AddInPort(text, rest);
        if (!port)
            context.Warn("the add-in stores Port \"" + text +
                         "\" but can connect to no port with it: give a number from 1 to 65535");
        else if (rest)
            context.Warn("the add-in reads Port \"" + text + "\" as port " + std::to_string(*port) +
                         ": it ignores what follows the digits");
    } else if (prop == component.FindProp("Ip") && !platform::ParseIpv4Address(text.c_str())) {
        context.Warn("the add-in stores Ip \"" + text +
                     "\" but cannot connect with it: it is not an IPv4 address (host names are "
                     "not looked up)");
    }
}

// Reads the old value, writes the new one and reads again, because the add-in can accept a write
// and still hold something else.
int RunSet(Context& context) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    std::optional<int32_t> prop = FindProperty(context, component);
    if (!prop)
        return kCliUsage;
    const std::string& name = context.options.operands[0];
    CellMaker cells;
    tVariant cell{};
    std::string error;
    int status = kCliUsage;
    if (!MakeCell(context.options.operands[1], cells, cell, error, status)) {
        context.Fail(error);
        return status;
    }
    // Without a value when the property cannot be read; the messages below then leave the old
    // value out.
    tVariant old{};
    const std::optional<std::string> before =
        component.GetProp(*prop, old) ? std::optional<std::string>(CellValue(old)) : std::nullopt;
    // Taken as text through CellValue, the same way as the value read back, so that the two can be
    // compared.
    const std::string given = CellValue(cell);
    if (!component.SetProp(*prop, cell)) {
        context.Fail("the add-in refused the value for " + name +
                     (before ? " and kept its old value " + *before : std::string()) +
                     " (a typed value such as bool:true may be needed; see " + kProgram +
                     " set --help)");
        return kCliFailed;
    }
    // Only a text can be an address or a port that the add-in stores as written, so cells of other
    // types are not judged.
    if (cell.type == VTYPE_WIDE_STRING)
        WarnOfSetting(context, component, *prop, CellText(cell));
    tVariant now{};
    // Three outcomes: the new value was taken (no warning), the old one was kept, or the add-in
    // holds a third value, for instance one it has adjusted. The warnings do not change the exit
    // status.
    if (component.GetProp(*prop, now) && CellValue(now) != given) {
        if (before && CellValue(now) == *before)
            context.Warn("the add-in kept its old value of " + name + ", not " + given);
        else
            context.Warn("the add-in holds " + name + " as " + CellValue(now) + ", not " + given);
    }
    return ShowProperty(context, component, *prop);
}

// This program's version, then the add-in's own version text and the library it came from.
// The first line shows even when the library cannot be loaded.
int RunVersion(Context& context) {
    context.console.Out(std::string(kProgram) + " " + kVersion);
    // Worked out here and not left to StartAddIn, because the path is printed at the end. Start
    // alone is enough: --version refuses --ip and --port, so there is nothing to hand over.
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

// The help of a command, with the add-in's names under call, get and set.
int ShowHelp(Context& context, const Command* command) {
    // A null command asks for the main help.
    context.console.Out(command != nullptr ? CommandHelp(*command) : MainHelp());
    if (command != nullptr &&
        (command->run == RunCall || command->run == RunGet || command->run == RunSet))
        ListMembers(context, command->run == RunCall);
    return kCliDone;
}

// An unknown name is a usage error here, while no name at all shows the main help with status 0.
int RunHelp(Context& context) {
    if (context.options.operands.empty())
        return ShowHelp(context, nullptr);
    const Command* command = FindCommand(context.options.operands[0]);
    if (command == nullptr) {
        context.Fail("no command " + context.options.operands[0] + " (see " + kProgram + " help)");
        return kCliUsage;
    }
    return ShowHelp(context, command);
}

// The command line's mistake; also as a document when --json was asked of a command that
// takes it.
int UsageError(Context& context, const std::string& message) {
    // Comes before the document is begun, so that the message is among its errors.
    context.Fail(message);
    // Looked up again by name, because the mistake may be that the command is missing or unknown;
    // no document is written then. Otherwise the document holds the common members and nothing
    // more.
    const Command* command = FindCommand(context.options.command);
    if (context.options.json && command != nullptr && (command->options & kOptJson) != 0) {
        tool_json::JsonWriter json;
        BeginDocument(json, context, command->name, kCliUsage);
        json.EndObject();
        context.console.Out(json.Take());
    }
    return kCliUsage;
}

} // namespace

// For callers without an input: "-" reads an empty stream, and the error stream counts as no
// terminal.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::istringstream nothing;
    return RunCli(args, CliStreams{nothing, out, err, false});
}

int RunCli(const std::vector<std::string>& args, const CliStreams& streams) {
    Console console(streams.out, streams.err);
    // Lives for the whole command; the streams and the console it refers to have to outlast it.
    Context context{Options(), console, nullptr, false, {}, {}};
    context.in = &streams.in;
    context.errIsTerminal = streams.errIsTerminal;
    // Kept and not acted on at once, because a request for help goes before a mistake in the same
    // line.
    const std::string error = ParseCommandLine(args, context.options);
    const Options& options = context.options;
    const Command* command = FindCommand(options.command);
    const std::string see = std::string(" (see ") + kProgram +
                            (command != nullptr ? std::string(" ") + command->name : "") +
                            " --help)";
    // "upload --batch 0 --help" shows the help, since the value of --batch is checked after the
    // line has been read. "upload --bogus --help" is an error: parsing stopped before --help. With
    // an unknown command the help is skipped as well, and the checks below report it.
    if (options.help && (options.command.empty() || command != nullptr))
        return ShowHelp(context, command);
    if (!error.empty())
        return UsageError(context, error + see);
    // Handled before the test for a missing command, since --version stands alone. The library is
    // the one thing it may be given, because the add-in's version is read from it.
    if (options.version) {
        if (!options.command.empty())
            return UsageError(context, "--version takes no command (see " + std::string(kProgram) +
                                           " --help)");
        for (const std::string& name : options.given) {
            if (name != "--library")
                return UsageError(context, "--version does not take " + name + " (see " +
                                               std::string(kProgram) + " --help)");
        }
        return RunVersion(context);
    }
    if (options.command.empty())
        return UsageError(context, std::string("no command given (see ") + kProgram + " help)");
    if (command == nullptr)
        return UsageError(context,
                          "unknown command " + options.command + " (see " + kProgram + " help)");
    // Made signed, because maxOperands is -1 for a command that takes any number.
    const int given = static_cast<int>(options.operands.size());
    // The message about too many names the first one over the limit: for verify with three files,
    // operands[2].
    if (given < command->minOperands || (command->maxOperands >= 0 && given > command->maxOperands))
        return UsageError(context,
                          given < command->minOperands
                              ? std::string(command->name) + " needs " + command->operands + see
                              : "too many arguments for " + std::string(command->name) + ": " +
                                    options.operands[command->maxOperands] + see);
    // Ties each option's spelling to its bit. An option that ParseCommandLine accepts but that has
    // no row here would pass for every command.
    const struct {
        const char* name;
        unsigned option;
    } kinds[] = {
        {"--ip", kOptScale},       {"--port", kOptScale},        {"--library", kOptLibrary},
        {"--wait", kOptWait},      {"--json", kOptJson},         {"--batch", kOptBatch},
        {"--dry-run", kOptDryRun}, {"--progress", kOptProgress}, {"--all-from", kOptAllFrom}};
    // Goes through the options that were typed, so defaults do not count. An option that would
    // have no effect, such as --ip with expect, is refused and not quietly ignored.
    for (const std::string& name : options.given) {
        for (const auto& kind : kinds) {
            if (name == kind.name && (command->options & kind.option) == 0)
                return UsageError(context,
                                  std::string(command->name) + " does not take " + name + see);
        }
    }
    // From here on the runner owns the exit status, with operands and options already checked.
    return command->run(context);
}
