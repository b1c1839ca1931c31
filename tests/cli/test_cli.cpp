// tavrolink run in-process: its command line, the main job against the scale simulator on
// 127.0.0.1, failures when the scale is absent, the check of an upload, batches and progress,
// reading the scale back over its protocol, and the JSON documents.
#include "platform/library_loader.h"
#include "tools/cli/cli.h"
#include "tools/cli/goods_check.h"
#include "tools/cli/host_side.h"
#include "tools/cli/json_reader.h"
#include "tools/cli/progress.h"
#include "tools/scale_sim/scale_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scale_sim::GoodsRecord;

// What one run of the command line left behind: the status RunCli returned and the two output
// streams as text. The runners below fill it by brace initialisation, so the order of the members
// matters.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// One hold on the library for the whole process, so that the runs share one load of it
// instead of loading and unloading it each time (as one host process would).
// Never released: the library stays loaded until the process ends.
void HoldLibrary() {
    // A function-local static is set up once, on the first call. It holds a pointer rather than
    // the object itself, so no destructor unloads the library during static destruction at exit.
    static platform::Library* held = new platform::Library;
    // The result of Open is not checked here: after a failed load a later call tries again, and
    // the run itself reports what went wrong through its status and error text.
    if (!held->IsOpen())
        held->Open(std::string("./") + ADDIN_LIBRARY_FILE);
}

// Runs the command line as the program at the given path would.
Outcome CliAs(const std::string& program, std::vector<std::string> args) {
    // Taken before RunCli, so that the library is already loaded when the run opens it and stays
    // loaded when the run closes it.
    HoldLibrary();
    // The program path goes in front, as in argv. Numbers in messages count from there: in
    // {"./tavrolink", "get", "\xC0\xAF"} the bad text is argument 2.
    args.insert(args.begin(), program);
    std::ostringstream out, err;
    const int status = RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

// The same with the text on standard input.
Outcome CliWithInput(const std::string& input, std::vector<std::string> args) {
    // Must stay in step with CliAs: the same hold on the library and the same program path in
    // front, but the streams are passed as a set so that the run reads the input given here.
    HoldLibrary();
    args.insert(args.begin(), "./tavrolink");
    // The stream holds the whole string, zero bytes included, so binary input such as UTF-16 text
    // reaches the run unshortened as long as the caller built the string with an explicit length.
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunCli(args, CliStreams{in, out, err, false});
    return {status, out.str(), err.str()};
}

// The program name puts the add-in library beside it: the tests run in the library's folder.
Outcome Cli(std::vector<std::string> args) {
    // No file need exist at this path, since RunCli runs inside the test process and the path
    // serves to find the library's folder.
    return CliAs("./tavrolink", std::move(args));
}

// The arguments as one line for SCOPED_TRACE, each with a space before it: {"get", "Ip"} gives "
// get Ip" and an empty list gives an empty text. Nothing is quoted, so it is meant for reading and
// not for running again.
std::string Lines(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += " " + arg;
    return text;
}

// A plain byte search: case counts, and an empty part is found in every text, so a check with an
// empty message would pass whatever was printed.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines without their newlines. A newline at the very end adds no empty line, but empty lines
// in between are kept: "a\n\nb\n" gives "a", "" and "b". Tests compare the result whole, or check
// its size before they index into it.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts newline characters, not pieces of text, so an unfinished last line does not count: "a\nb"
// gives 1 here and 2 lines in SplitLines. A result of 1 for a message therefore also shows that it
// ends its line.
int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// A tag of this run, so that test programs of several builds do not share their files.
const std::string& Unique() {
    // Computed once for each process, so every file and folder name of a run carries the same tag.
    // The random number and the clock together keep test programs that run at the same time apart.
    static const std::string tag =
        std::to_string(std::random_device()()) + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return tag;
}

// A file in the temporary folder, removed at the end of the test.
class TempFile {
public:
    // The name has to differ between objects that are alive together. Two with the same name would
    // share one path: the second would overwrite the first, and whichever ended first would remove
    // the file under the other. Objects in a loop body may reuse a name, since each ends before
    // the next begins.
    TempFile(const std::string& name, const std::string& contents)
        : m_path(std::filesystem::temp_directory_path() /
                 ("tavrolink_cli_" + Unique() + "_" + name)) {
        // Binary mode keeps "\n" and zero bytes as given on every platform, which the line numbers
        // and byte offsets in the tests depend on. The unnamed stream closes at the end of this
        // statement, so the contents are on disk before a run opens the file.
        std::ofstream(m_path, std::ios::binary) << contents;
    }
    ~TempFile() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program. A file that is left behind does not fail the test.
        std::filesystem::remove(m_path, ec);
    }
    // The path in UTF-8, the encoding the command line requires of its arguments.
    std::string Path() const { return m_path.u8string(); }

private:
    std::filesystem::path m_path;
};

// Options for a simulator that can run beside others. Port 0 lets the system pick a free port, so
// the number is known only after Start, from StartResult::port. Tests that need a fault or a scale
// id change the returned copy before they build a Sim.
scale_sim::SimOptions AnyPort() {
    scale_sim::SimOptions options;
    options.port = 0;
    options.logProblems = false;
    return options;
}

// A simulator of its own for a test that needs other options than WithScale's.
class Sim {
public:
    // Starts the simulator at once, so that the port is ready for the first command line. The
    // check is EXPECT and not ASSERT because ASSERT returns from the function, which GoogleTest
    // does not allow in a constructor; a failed start is recorded and the test goes on.
    explicit Sim(scale_sim::SimOptions options) : m_sim(options) {
        scale_sim::StartResult started = m_sim.Start();
        EXPECT_TRUE(started.Ok()) << started.error;
        port = std::to_string(started.port);
    }
    // Stops the simulator when the test or the loop pass that owns it ends, also when an ASSERT
    // leaves the test early.
    ~Sim() { m_sim.Stop(); }
    // Gives a test the simulator's own records and counters, as in sim->Arrivals(). The pointer is
    // valid as long as this object lives.
    scale_sim::ScaleSimulator* operator->() { return &m_sim; }
    // Kept as text because it goes straight into argument lists and expected messages.
    std::string port;

private:
    scale_sim::ScaleSimulator m_sim;
};

// A goods file of records PLU first..last, each on a line of its own from line 2.
std::string NumberedGoods(int first, int last, const std::string& price = "10.00") {
    std::string goods = "<Table>\n";
    for (int plu = first; plu <= last; ++plu)
        goods += "<Record PLU=\"" + std::to_string(plu) + "\" Code=\"" +
                 std::to_string(1000 + plu) + "\" Name=\"Товар " + std::to_string(plu) +
                 "\" Price=\"" + price + "\"/>\n";
    return goods + "</Table>\n";
}

// The document that --json printed; an empty object when it is not one.
JsonValue Document(const Outcome& run) {
    // Both checks are EXPECT, because ASSERT cannot be used in a function that returns a value.
    // After a parse failure the caller still gets an object to look into, and its own checks then
    // fail instead of crashing.
    JsonValue doc;
    std::string error;
    EXPECT_TRUE(ParseJson(run.out, doc, error)) << error << "\n" << run.out;
    // Exactly one newline: the document is not spread over several lines, ends its line, and has
    // nothing else printed beside it.
    EXPECT_EQ(LineCount(run.out), 1) << run.out;
    return doc;
}

// The names in the order in which the members are stored, not sorted, so that a comparison with an
// expected list also checks their order.
std::vector<std::string> Keys(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.members)
        keys.push_back(member.first);
    return keys;
}

// A member as text, number or count of items, for checks.
std::string Text(const JsonValue& object, const std::string& name) {
    // A missing member fails the check and gives an empty text instead of a null dereference, so
    // one absent name does not hide the results of the checks after it.
    const JsonValue* member = object.Member(name);
    EXPECT_NE(member, nullptr) << name;
    return member != nullptr ? member->text : std::string();
}
// Like Text, but a missing member gives -1, so that it is not taken for a real zero such as a
// count of no records.
int64_t Number(const JsonValue& object, const std::string& name) {
    const JsonValue* member = object.Member(name);
    EXPECT_NE(member, nullptr) << name;
    return member != nullptr ? member->number : -1;
}
// Returns a reference into the given document, so the document must outlive it. Tests that keep
// the reference first store the document in a variable; using a temporary document is fine only
// within one expression.
const JsonValue& Item(const JsonValue& object, const std::string& name) {
    // Static because the function returns a reference: a local object would be gone by the time
    // the caller looked at it. It has no members and no items, so a caller that goes on finds
    // nothing in it.
    static const JsonValue none;
    const JsonValue* member = object.Member(name);
    EXPECT_NE(member, nullptr) << name;
    return member != nullptr ? *member : none;
}

// A scale simulator on a free loopback port for each test.
class WithScale : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so a test never runs with an
    // empty port. TearDown is still called.
    void SetUp() override {
        scale_sim::StartResult started = simulator.Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        port = std::to_string(started.port);
    }
    void TearDown() override { simulator.Stop(); }

    // GoogleTest builds a new fixture object for each test, so records, arrivals and counters
    // start empty. That is why tests can compare the counters with exact numbers such as one
    // connection.
    scale_sim::ScaleSimulator simulator{AnyPort()};
    std::string port;
};

// ---- the command line ----

TEST(CliCommandLine, EveryCommandHasHelp) {
    // Each command is checked in three ways: the main help lists it, "help X" and "X --help" print
    // the same text, and its own help opens with its usage line. A new command belongs both here
    // and in the list of the second loop.
    const std::vector<std::string> commands = {"upload", "clear",  "test",       "info",
                                               "read",   "verify", "scale-info", "call",
                                               "get",    "set",    "expect",     "help"};
    const std::string main = Cli({"help"}).out;
    EXPECT_EQ(main, Cli({"--help"}).out);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The newline and two spaces before the name and the space after it tie the match to an
        // entry of the list. The bare word "set" or "help" could also turn up inside a sentence.
        EXPECT_TRUE(Contains(main, "\n  " + command + " ")) << "the main help lists " << command;
        EXPECT_EQ(Cli({"help", command}).out, Cli({command, "--help"}).out);
    }
    // The empty string stands for no command at all, that is "--help" alone. It goes through the
    // same checks as the commands, with the usage line compared only up to "usage: tavrolink ".
    for (const char* command : {"", "upload", "clear", "test", "info", "call", "get", "set",
                                "expect", "verify", "read", "scale-info", "help"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {"--help"};
        if (*command != '\0')
            args.insert(args.begin(), command);
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliDone);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this prefix. The other tests check their prefixes in the same way.
        EXPECT_EQ(run.out.rfind(std::string("usage: tavrolink ") + (*command ? command : ""), 0),
                  0u)
            << run.out;
        EXPECT_TRUE(Contains(run.out, "Exit status")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(Contains(Cli({"upload", "--help"}).out, "UTF-8"));
    // The help of call lists the add-in's methods in both languages.
    EXPECT_TRUE(Contains(Cli({"call", "--help"}).out, "UploadGoods (ВыгрузитьТовары)"));
    EXPECT_TRUE(Contains(Cli({"get", "-h"}).out, "Port (Порт)"));
}

// call --help tells what every parameter of every method holds, from the CLI's own table;
// a method or a parameter that the add-in has and the table lacks shows as not described.
TEST(CliCommandLine, CallHelpNamesEachParameter) {
    // The expected pieces fix the layout as well as the words: the name in both languages, the
    // kind of method with its result, then the parameters numbered from 1. A parameter that goes
    // both ways has an "in" and an "out" part, and a method without parameters says so on its
    // first line.
    const std::string help = Cli({"call", "--help"}).out;
    EXPECT_TRUE(Contains(help, "  UploadGoods (ВыгрузитьТовары), function -> bool: every record "
                               "was sent and the scale took it\n"
                               "      1 out: the failure text (empty on success)\n"
                               "      2 in: the goods XML; out: the reason of a failure\n"
                               "      3 unused\n"))
        << help;
    EXPECT_TRUE(Contains(help, "  GetVersion (ПолучитьНомерВерсии), function -> text: the "
                               "add-in's version, no parameters\n"))
        << help;
    // These two checks look for the fallback wording. They cover every method at once, so one
    // added to the add-in without an entry in the table fails here without being named in the
    // test.
    EXPECT_FALSE(Contains(help, "not described")) << help;
    EXPECT_FALSE(Contains(help, "-> its result")) << help;
}

TEST(CliCommandLine, MistakesGetOneLineAndTheirStatus) {
    const std::string goods = EXAMPLE_GOODS;
    // The table separates the statuses: kCliUsage for a command line that is wrong in itself,
    // kCliCannotRun for a file or library that cannot be used, kCliFailed when the work was tried
    // and refused. Message holds only a part of the expected line. The last case supplies no input
    // text, so its message counts on the test process having an empty standard input.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{}, kCliUsage, "no command given"},
        {{"frobnicate"}, kCliUsage, "unknown command frobnicate"},
        {{"upload"}, kCliUsage, "upload needs FILE.xml"},
        {{"clear", "extra"}, kCliUsage, "too many arguments for clear: extra"},
        {{"test", "--port", "0"}, kCliUsage, "--port must be a number from 1 to 65535"},
        {{"test", "--port=65536"}, kCliUsage, "--port must be a number from 1 to 65535"},
        {{"test", "--port"}, kCliUsage, "--port needs a value"},
        {{"test", "--speed", "9"}, kCliUsage, "unknown option --speed"},
        {{"expect", goods, "--ip", "127.0.0.1"}, kCliUsage, "expect does not take --ip"},
        {{"clear", "--wait", "1"}, kCliUsage, "clear does not take --wait"},
        {{"get", "\xC0\xAF"}, kCliUsage, "argument 2 is not UTF-8 text"},
        {{"call", "NoSuchMethod"}, kCliUsage, "the add-in has no method NoSuchMethod"},
        {{"call", "getversion"}, kCliUsage, "the add-in has no method getversion"},
        {{"get", "Адресс"}, kCliUsage, "the add-in has no property Адресс"},
        {{"call", "GetVersion", "x"}, kCliUsage, "GetVersion takes 0 parameter(s), not 1"},
        {{"call", "Loopback", "hex:ABC"}, kCliUsage, "hex: takes pairs"},
        {{"call", "Loopback", "u8:256"}, kCliUsage, "u8: takes a number from 0 to 255"},
        {{"set", "IsEnabled", "bool:yes"}, kCliUsage, "bool: takes true or false"},
        {{"set", "IsEnabled", "true"}, kCliFailed, "the add-in refused the value for IsEnabled"},
        {{"upload", "no-such-goods.xml"}, kCliCannotRun, "no such file: no-such-goods.xml"},
        {{"test", "--library", "./no-such-library"},
         kCliCannotRun,
         "cannot load the add-in library ./no-such-library"},
        {{"verify", goods, "no-such-table.json"}, kCliCannotRun, "no such file"},
        {{"verify", goods, goods}, kCliCannotRun, "unexpected character at offset 0"},
        {{"--version", "--port", "2001"}, kCliUsage, "--version does not take --port"},
        {{"info", "--version"}, kCliUsage, "--version takes no command"},
        // Addresses: no host names, no numbers beyond an IPv4 address.
        {{"test", "--ip", "127.0.0.256"}, kCliUsage, "\"127.0.0.256\" is not an IPv4 address"},
        {{"upload", goods, "--ip", "scale-1"}, kCliUsage, "\"scale-1\" is not an IPv4 address"},
        {{"read", "1", "--ip=scale-1"},
         kCliUsage,
         "is not an IPv4 address: give the scale's "
         "address as four numbers from 0 to 255"},
        {{"upload", goods, "--batch", "0"}, kCliUsage, "--batch must be a number of records"},
        {{"upload", goods, "--batch=100001"}, kCliUsage, "from 1 to 100000"},
        {{"upload", goods, "--progress=sometimes"},
         kCliUsage,
         "--progress takes auto, always or never"},
        {{"upload", goods, "--json=yes"}, kCliUsage, "--json takes no value"},
        {{"clear", "--json"}, kCliUsage, "clear does not take --json"},
        {{"expect", goods, "--dry-run"}, kCliUsage, "expect does not take --dry-run"},
        {{"read", "1", "--library", "x"}, kCliUsage, "read does not take --library"},
        {{"read"}, kCliUsage, "read needs PLU numbers or --all-from FILE"},
        {{"read", "0"}, kCliUsage, "\"0\" is not a PLU number from 1 to 999,999"},
        {{"read", "1000000"}, kCliUsage, "is not a PLU number"},
        {{"read", "5-3"}, kCliUsage, "or a range such as 1-100"},
        {{"read", "--all-from", "no-such-goods.xml"}, kCliCannotRun, "no such file"},
        {{"verify", goods, goods, "--port", "2001"},
         kCliUsage,
         "compares two files and takes no --port"},
        {{"verify", "a", "b", "c"}, kCliUsage, "too many arguments for verify: c"},
        {{"help", "frobnicate"}, kCliUsage, "no command frobnicate"},
        {{"upload", "-"}, kCliFailed, "standard input: the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Lines(c.args));
        Outcome run = Cli(c.args);
        // Every mistake has the same shape: one finished line on standard error that begins with
        // the program's name, and nothing on standard output, so that a script never takes part of
        // a message for a result.
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind("tavrolink: ", 0), 0u) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Methods and properties by their English and Russian names, with typed values.
TEST(CliCommandLine, GenericCallsGetAndSet) {
    // Here both streams are compared whole. Results, parameters and property values belong on
    // standard output; status lines and refusals belong on standard error. The type before the
    // colon of an argument, such as bool: or hex:, picks the type of the value passed, and plain
    // words go as text.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"get", "Порт", "--port", "2345"}, kCliDone, "2345\n", ""},
        {{"get", "Ip"}, kCliDone, "127.0.0.1\n", ""},
        {{"set", "Адрес", "127.0.0.1"}, kCliDone, "127.0.0.1\n", ""},
        {{"set", "ТипОборудования", "Весы"}, kCliDone, "Весы\n", ""},
        {{"set", "IsEnabled", "bool:true"}, kCliDone, "true\n", ""},
        {{"get", "IsTimerPresent"}, kCliDone, "true\n", ""},
        {{"call", "ПолучитьНомерВерсии"}, kCliDone, "result: text: 1.01b\n", ""},
        {{"call", "Loopback", "hex:00FF10"}, kCliDone, "result: binary: 3 bytes: 00 FF 10\n", ""},
        {{"call", "GetError"}, kCliDone, "param 1: text: Ошибка работы с оборудованием\n", ""},
        {{"call", "ShowInStatusLine", "Весы готовы"}, kCliDone, "", "status: Весы готовы\n"},
        {{"call", "SetParameters", "Port", "2001"}, kCliDone, "result: u8: 0\n", ""},
        // A refused call fails the run.
        {{"call", "Loopback", "text:not binary"},
         kCliFailed,
         "",
         "tavrolink: the add-in answered false to Loopback\n"},
        // No connection is open in a single call; the add-in's texts and result still show.
        {{"call", "UploadGoods", "text:", "file:" EXAMPLE_GOODS},
         kCliFailed,
         "result: bool: false\nparam 1: text: Неудалось выгрузить товары на весы.\n"
         "param 2: text: Соединение с весами не открыто: сначала вызовите OpenPort "
         "(Подключить).\n",
         "tavrolink: the add-in answered false to UploadGoods\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Lines(c.args));
        Outcome run = Cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // The default of 2000 stays in the listing next to the value in force, which --port set to
    // 2345 before the properties were read.
    Outcome info = Cli({"info", "--port", "2345"});
    EXPECT_EQ(info.status, kCliDone) << info.err;
    EXPECT_TRUE(Contains(info.out, "version: 1.01b\n")) << info.out;
    EXPECT_TRUE(Contains(info.out, "description: Весы с печатью этикеток - CAS\n")) << info.out;
    EXPECT_TRUE(Contains(info.out, "Port (Порт): STRING, default 2000, now 2345\n")) << info.out;
}

// ---- versions and where the library is found ----

// The tool's own version is the release version; the add-in's text is its own.
TEST(CliVersion, ShowsTheToolsVersionAndTheAddInsText) {
    // Adjacent string literals join at compile time, so TAVROLINK_VERSION has to be a literal and
    // not a variable.
    const std::string first = "tavrolink " TAVROLINK_VERSION "\n";
    Outcome run = Cli({"--version"});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    // Built from path parts so that the separator is the platform's own: "./" with the file name
    // on Linux, ".\" with it on Windows.
    const std::string beside = (std::filesystem::path(".") / ADDIN_LIBRARY_FILE).u8string();
    EXPECT_EQ(run.out, first + "add-in 1.01b (" + beside + ")\n");
    EXPECT_EQ(run.err, "");
    // Without the library the tool still tells its own version, then why it cannot go on.
    Outcome missing = Cli({"--version", "--library", "./no-such-library"});
    // The status tells of the missing library although the first line was printed. The tool's
    // version therefore has to be written before the library is opened.
    EXPECT_EQ(missing.status, kCliCannotRun);
    EXPECT_EQ(missing.out, first);
    EXPECT_TRUE(Contains(missing.err, "cannot load the add-in library ./no-such-library"))
        << missing.err;
    EXPECT_TRUE(Contains(Cli({"--help"}).out, "--version")) << "the main help names --version";
}

// As installed, the library is beside the program (Windows) or in ../lib from its folder
// (Linux); beside it wins when both are there.
TEST(CliVersion, FindsTheLibraryBesideTheProgramThenInLib) {
    namespace fs = std::filesystem;
    // A small installation of its own in the temporary folder. The three steps below build on each
    // other: no library at all, then one in lib only, then one in both folders. Copying to bin
    // first would hide whether lib is searched.
    const fs::path root = fs::temp_directory_path() / ("tavrolink_cli_" + Unique() + "_install");
    const fs::path bin = root / "bin";
    const fs::path lib = root / "lib";
    fs::create_directories(bin);
    fs::create_directories(lib);
    // Only a path: no file is created under this name, and the search for the library goes by its
    // folder.
    const std::string program = (bin / "tavrolink").u8string();
    // The expected text holds the normalised path, with no ".." in it, although lib is reached
    // from the program's folder by way of its parent.
    auto found = [&](const fs::path& folder) {
        return "add-in 1.01b (" + (folder / ADDIN_LIBRARY_FILE).lexically_normal().u8string() +
               ")\n";
    };

    Outcome none = CliAs(program, {"--version"});
    EXPECT_EQ(none.status, kCliCannotRun);
    // With no library in either place, the message names the place beside the program.
    EXPECT_TRUE(Contains(none.err, (bin / ADDIN_LIBRARY_FILE).u8string())) << none.err;

    // The source is relative to the current folder, so the tests have to be started in the folder
    // of the built library.
    fs::copy_file(ADDIN_LIBRARY_FILE, lib / ADDIN_LIBRARY_FILE);
    Outcome inLib = CliAs(program, {"--version"});
    EXPECT_EQ(inLib.status, kCliDone) << inLib.err;
    EXPECT_TRUE(Contains(inLib.out, found(lib))) << inLib.out;

    fs::copy_file(ADDIN_LIBRARY_FILE, bin / ADDIN_LIBRARY_FILE);
    Outcome beside = CliAs(program, {"--version"});
    EXPECT_EQ(beside.status, kCliDone) << beside.err;
    EXPECT_TRUE(Contains(beside.out, found(bin))) << beside.out;

    // Cleaning up must not decide the test: with an error code, a folder that cannot be removed is
    // passed over in silence.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The timer's events reach standard error from the add-in's own thread, one whole line each.
TEST(CliCommandLine, TimerEventsAreShownWhileWaiting) {
    // Without --wait the run could end before the timer fires. The number of events depends on
    // timing, so the test asks for at least one and checks the form of all that came.
    Outcome run = Cli({"call", "StartTimer", "--wait", "2"});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string prefix = "event ComponentNative Timer: ";
    std::istringstream lines(run.err);
    int events = 0;
    for (std::string line; std::getline(lines, line); ++events) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        // After the prefix there may be nothing but digits. Two events mixed into one line would
        // leave letters behind the number and fail here.
        EXPECT_EQ(line.find_first_not_of("0123456789", prefix.size()), std::string::npos) << line;
    }
    EXPECT_GE(events, 1);
}

// ---- the main job ----

TEST_F(WithScale, UploadOfTheExampleGoods) {
    Outcome run = Cli({"upload", EXAMPLE_GOODS, "--port", port});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.out, "uploaded " EXAMPLE_GOODS " to the scale at 127.0.0.1:" + port + "\n");
    // Two names do not show as written; then how many records went out.
    const std::vector<std::string> err = SplitLines(run.err);
    // ASSERT, because the three lines are indexed right after it. Warnings come in the order of
    // the file, and the count of records sent comes last.
    ASSERT_EQ(err.size(), 3u) << run.err;
    EXPECT_EQ(err[0], "tavrolink: warning: " EXAMPLE_GOODS ":24: record 19 (PLU 19): Name "
                      "\"Печенье «Юбилейное» овсяное, 250 г\": the scale prints « and » as '?' "
                      "(it has Latin and Russian letters, digits and punctuation)");
    EXPECT_EQ(err[1], "tavrolink: warning: " EXAMPLE_GOODS ":27: record 22 (PLU 22): Name is 109 "
                      "bytes on the scale, one a character; the scale keeps the first 80: "
                      "\"Набор конфет ассорти \"Вечерний Петербург\" с цельным миндалем, "
                      "фундуком и пралине\"");
    EXPECT_EQ(err[2], "sent 22 records in 1 batch");

    // Records written out by hand from examples/goods.xml, one for each rule they show.
    const GoodsRecord samples[] = {
        {1, 100101, "Молоко \"Домик в деревне\" 3,2%, 930 мл", 8990}, // entities, %, commas
        {2, 100102, "Кефир 1% Простоквашино, 900 г", 9450},           // "94,50"
        {3, 100115, "Сметана 20%, 315 г", 12000},                     // "120"
        {4, 100120, "Творог 9% \"Савушкин\", 200 г", 10990},          // "109.9"
        {6, 300410, "Мед цветочный натуральный, 500 г", 38900},       // ё
        {18, 800402, "Coca-Cola Zero, 0,5 л", 9900},                  // Latin letters
        {19, 900501, "Печенье ?Юбилейное? овсяное, 250 г", 7990}, // « and » are not on the scale
        {20, 900502, "Ершик для мытья посуды", 6500},             // Ё
        {21, 900503, "Пакет-майка ПНД, 1 шт.", 750},              // "7,5"
        {22, 900601,                                              // the first 80 characters
         "Набор конфет ассорти \"Вечерний Петербург\" с цельным миндалем, фундуком и пралине",
         129900},
    };
    // The simulator gives prices in hundredths, so 89.90 is 8990, and names as the scale holds
    // them.
    const std::vector<GoodsRecord> records = simulator.Records();
    // Needed before the indexing below: with 22 records numbered 1 to 22 without gaps, the record
    // of PLU p is at index p - 1.
    ASSERT_EQ(records.size(), 22u);
    for (const GoodsRecord& sample : samples) {
        SCOPED_TRACE(sample.plu);
        EXPECT_EQ(records[sample.plu - 1], sample) << records[sample.plu - 1].name;
    }
    std::vector<int32_t> order;
    for (int32_t plu = 1; plu <= 22; ++plu)
        order.push_back(plu);
    // Records() shows what the scale holds in the end; Arrivals() shows the order in which the
    // PLUs came. Only the second would reveal a record sent twice or out of turn.
    EXPECT_EQ(simulator.Arrivals(), order);
    EXPECT_EQ(simulator.Counters().malformed, 0u);

    // The check of the main job agrees, and prints the table it was given.
    TempFile table("received.json", simulator.JsonText());
    // Compares the goods file with a saved table and needs no connection. This second look goes
    // through the CLI's own reading of the goods and not through the add-in.
    Outcome check = Cli({"verify", EXAMPLE_GOODS, table.Path()});
    EXPECT_EQ(check.status, kCliDone) << check.err;
    EXPECT_TRUE(Contains(check.out, "      21      900503         7.50  Пакет-майка ПНД, 1 шт.\n"))
        << check.out;
    EXPECT_TRUE(Contains(check.out, "22 record(s) arrived as sent.")) << check.out;
}

// Both commands print one line that names the address used. The counter of clears shows that the
// command reached the scale and was not merely reported as done.
TEST_F(WithScale, ClearAndTest) {
    Outcome clear = Cli({"clear", "--port", port});
    EXPECT_EQ(clear.status, kCliDone) << clear.err;
    EXPECT_EQ(clear.out, "cleared the goods base of the scale at 127.0.0.1:" + port + "\n");
    EXPECT_EQ(simulator.Counters().clears, 1u);
    Outcome test = Cli({"test", "--port", port});
    EXPECT_EQ(test.status, kCliDone) << test.err;
    EXPECT_EQ(test.out, "the scale at 127.0.0.1:" + port + " answers\n");
}

// Before anything is sent, the file is checked with the CLI's own rules: every bad record at
// once, each with its line, attribute and value; with a bad record the scale is not reached.
TEST_F(WithScale, UploadChecksTheWholeFileFirst) {
    // Record n stands on line n + 1. Record 1 is good and must not be mentioned; record 5 has two
    // bad values, so it gets two messages with the same line number.
    TempFile goods("bad.xml",
                   "<Table>\n"
                   "<Record PLU=\"1\" Code=\"2\" Name=\"Сыр\" Price=\"12.50\"/>\n"
                   "<Record PLU=\"2\" Code=\"3\" Name=\"Хлеб\" Price=\"1.2.3\"/>\n"
                   "<Record PLU=\"3\" Code=\"4607001234567\" Name=\"Вода\" Price=\"45\"/>\n"
                   "<Record PLU=\"4\" Code=\"5\" Price=\"1\"/>\n"
                   "<Record PLU=\"x\" Code=\"6\" Name=\"Соль\" Price=\"21474836.48\"/>\n"
                   "</Table>\n");
    const std::string file = goods.Path();
    // The complete expected output in order: by record, and within record 5 the PLU before the
    // price. The last line sums up and says that nothing was sent.
    const std::vector<std::string> problems = {
        "tavrolink: " + file +
            ":3: record 2 (PLU 2): Price \"1.2.3\" is not a price: digits with "
            "at most one '.' or ',', such as 89.90, 7,5 or 120 (no sign, spaces or currency); at "
            "most "
            "21474836.47",
        "tavrolink: " + file +
            ":4: record 3 (PLU 3): Code \"4607001234567\" does not fit a "
            "signed 32-bit number, -2147483648 to 2147483647: give the shop's item code, not a "
            "longer barcode",
        "tavrolink: " + file +
            ":5: record 4 (PLU 4): has no Name attribute: every record needs "
            "PLU, Code, Name and Price (Name may be empty)",
        "tavrolink: " + file +
            ":6: record 5 (PLU x): PLU \"x\" is not a whole number: PLU "
            "numbers are 1 to 999,999",
        "tavrolink: " + file +
            ":6: record 5 (PLU x): Price \"21474836.48\" is over 21474836.47, "
            "the highest price the scale takes",
        "tavrolink: 5 bad records in " + file +
            ": nothing was sent; correct them and try "
            "again (see tavrolink upload --help)",
    };
    // The check is the same with and without --dry-run: same status, same text. Only a file
    // without bad records would make the two runs part ways.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "--dry-run" : "upload");
        std::vector<std::string> args = {"upload", file, "--port", port};
        if (dryRun)
            args.push_back("--dry-run");
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliFailed);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(SplitLines(run.err), problems);
    }
    // The same as a document: each bad record with its place, attribute and value.
    Outcome json = Cli({"upload", file, "--dry-run", "--json"});
    EXPECT_EQ(json.status, kCliFailed);
    const JsonValue doc = Document(json);
    EXPECT_EQ(Text(doc, "outcome"), "bad-goods");
    EXPECT_EQ(Text(doc, "mode"), "dry-run");
    const JsonValue& bad = Item(doc, "badRecords");
    ASSERT_EQ(bad.items.size(), 5u);
    EXPECT_EQ(Number(bad.items[1], "record"), 3);
    EXPECT_EQ(Number(bad.items[1], "line"), 4);
    EXPECT_EQ(Text(bad.items[1], "plu"), "3");
    EXPECT_EQ(Text(bad.items[1], "attribute"), "Code");
    EXPECT_EQ(Text(bad.items[1], "value"), "4607001234567");
    // Covers all three runs above, including the real upload without --dry-run.
    EXPECT_EQ(simulator.Counters().connections, 0u) << "the scale is not reached";
}

// Records that go, but not as written, get a warning each; --dry-run then says all is good.
TEST_F(WithScale, UploadWarnsOfWhatTheScaleChanges) {
    // The tab is written as &#9; because an XML parser turns a literal tab in an attribute into a
    // space, and the control character would be lost before the check saw it. The 81 letters are
    // one more than the scale keeps.
    TempFile goods("warnings.xml",
                   "<Table>\n"
                   "<Record PLU=\"0\" Code=\"1\" Name=\"Ноль\" Price=\"1\"/>\n"
                   "<Record PLU=\"1000000\" Code=\"1\" Name=\"Много\" Price=\"1\"/>\n"
                   "<Record PLU=\"7\" Code=\"1\" Name=\"Чай №5 ™\" Price=\"12.345\"/>\n"
                   "<Record PLU=\"7\" Code=\"2\" Name=\"a&#9;b\" Price=\"1\"/>\n"
                   "<Record PLU=\"8\" Code=\"3\" Name=\"" +
                       std::string(81, 'x') +
                       "\" Price=\"1\"/>\n"
                       "</Table>\n");
    const std::string file = goods.Path();
    Outcome run = Cli({"upload", file, "--dry-run", "--port", port});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    // The seven warnings come from five records: one each for PLU 0 and PLU 1000000, two for
    // record 3 (price and name), two for record 4 (repeated PLU and control character) and one for
    // the long name. Warnings do not change the status.
    EXPECT_EQ(run.out, file + ": 5 records, all good (7 warnings); nothing sent (--dry-run)\n");
    const std::string w = "tavrolink: warning: " + file;
    // The list is compared whole, so it also fixes the order. The price 12.345 is cut to 12.34,
    // not rounded, and a repeated PLU is reported at the later record with the place of the
    // earlier one.
    EXPECT_EQ(SplitLines(run.err),
              (std::vector<std::string>{
                  w + ":2: record 1 (PLU 0): PLU 0 is outside 1 to 999,999: the scale refuses it "
                      "(error 82), and the upload stops at this record",
                  w + ":3: record 2 (PLU 1000000): PLU 1,000,000 is outside 1 to 999,999: the "
                      "scale refuses it (error 82), and the upload stops at this record",
                  w + ":4: record 3 (PLU 7): Price \"12.345\" has more than two decimals: the "
                      "scale gets 12.34",
                  w + ":4: record 3 (PLU 7): Name \"Чай №5 ™\": the scale prints № and ™ as '?' "
                      "(it has Latin and Russian letters, digits and punctuation)",
                  w + ":5: record 4 (PLU 7): PLU 7 is also record 3 (line 4): the scale keeps "
                      "this later one",
                  w + ":5: record 4 (PLU 7): Name \"a<U+0009>b\" holds the control character(s) "
                      "U+0009, which the scale does not print: remove them",
                  w +
                      ":6: record 5 (PLU 8): Name is 81 bytes on the scale, one a character; the "
                      "scale keeps the first 80: \"" +
                      std::string(80, 'x') + "\"",
              }));
    EXPECT_EQ(simulator.Counters().connections, 0u) << "a dry run reaches no scale";
}

// How the goods file's bytes are taken: a UTF-8 mark is dropped, anything but UTF-8 is refused
// before the scale is reached.
TEST_F(WithScale, GoodsFilesMustBeUtf8) {
    const std::string record =
        "<Table><Record PLU=\"7\" Code=\"8\" Name=\"Мёд\" Price=\"1\"/></Table>";
    // The mark's three bytes must not reach the XML parser as text. The upload then goes through
    // as usual: ё arrives as е, and the price 1 arrives as 100 hundredths.
    TempFile marked("bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + record);
    Outcome run = Cli({"upload", marked.Path(), "--port", port});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    ASSERT_EQ(simulator.Records().size(), 1u);
    EXPECT_EQ(simulator.Records()[0], (GoodsRecord{7, 8, "Мед", 100}));

    // Each case is refused for its bytes alone. The UTF-16 text is built with an explicit length
    // of 6, since its zero bytes would otherwise end it. Offsets count from the start of the file:
    // 38 bytes stand before the first Cyrillic byte, and the zero byte is at 3 (mark) + 7
    // (<Table>) = 10.
    const struct {
        const char* name;
        std::string contents;
        std::string message;
    } refused[] = {
        {"utf16.xml", std::string("\xFF\xFE<\0T\0", 6), "is UTF-16 text"},
        {"cp1251.xml", "<?xml version='1.0' encoding='windows-1251'?>" + record,
         "declares the encoding windows-1251"},
        {"bytes.xml",
         "<Table><Record PLU=\"1\" Code=\"1\" Name=\"\xD1\xFB\xF0\" Price=\"1\"/></Table>",
         "is not UTF-8 text (byte offset 38)"},
        {"zero.xml", "\xEF\xBB\xBF<Table>" + std::string(1, '\0') + "</Table>",
         "holds a zero byte at offset 10"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name, c.contents);
        Outcome bad = Cli({"upload", file.Path(), "--port", port});
        EXPECT_EQ(bad.status, kCliCannotRun);
        EXPECT_TRUE(Contains(bad.err, c.message)) << bad.err;
    }
    // The one connection is that of the good upload at the top; none of the refused files added
    // another.
    EXPECT_EQ(simulator.Counters().connections, 1u);
}

TEST(CliNoScale, EveryScaleCommandFails) {
    std::string port;
    {
        // Starting and stopping a simulator yields a port number that was free a moment ago and
        // that nothing listens on now. A fixed number might belong to some other program.
        scale_sim::ScaleSimulator gone(AnyPort());
        scale_sim::StartResult started = gone.Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        port = std::to_string(started.port);
        gone.Stop(); // nothing listens there any more
    }
    const std::string cannot = "tavrolink: cannot connect to the scale at 127.0.0.1:" + port + "\n";
    // The file has to be faultless: with a bad record, upload would stop at its own check and
    // never try to connect.
    TempFile goods("clean.xml", NumberedGoods(1, 3));
    for (const char* command : {"upload", "clear"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--port", port};
        if (std::string(command) == "upload")
            args.push_back(goods.Path());
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliFailed);
        EXPECT_EQ(run.err, cannot);
    }
    // For test, the add-in's own two texts are shown as they are, without the program's name in
    // front. The generic call below returns the same texts as its parameters 1 and 2.
    Outcome test = Cli({"test", "--port", port});
    EXPECT_EQ(test.status, kCliFailed);
    EXPECT_EQ(test.err, "Неудалось провести тест устройства.\n"
                        "Проверьте правильность настройки оборудования.\n");
    Outcome call = Cli({"call", "ТестУстройства", "--port", port});
    EXPECT_EQ(call.status, kCliFailed);
    EXPECT_EQ(call.out, "result: bool: false\n"
                        "param 1: text: Неудалось провести тест устройства.\n"
                        "param 2: text: Проверьте правильность настройки оборудования.\n");
    // OpenPort has no texts to give, so the false result is all that is printed.
    Outcome open = Cli({"call", "OpenPort", "--port", port});
    EXPECT_EQ(open.status, kCliFailed);
    EXPECT_EQ(open.out, "result: bool: false\n");
    // The commands that read the scale over its protocol connect by themselves.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "1"}, {"verify", goods.Path()}, {"scale-info"}}) {
        SCOPED_TRACE(Lines(args));
        std::vector<std::string> full = args;
        full.insert(full.end(), {"--port", port});
        Outcome run = Cli(full);
        EXPECT_EQ(run.status, kCliFailed);
        // The newline is cut off the common message, because these commands add ": " and a reason
        // after it. The reason itself is not compared, only that it stays on the same line.
        EXPECT_EQ(run.err.rfind(cannot.substr(0, cannot.size() - 1) + ": ", 0), 0u) << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
    }
}

// ---- the check of an upload, which must not share the add-in's faults ----

TEST(UploadCheck, PriceAndNameRules) {
    // An empty price expectation means that the text is refused. Digits may be missing on either
    // side of the separator ("12." is 1200, ",5" is 50), an empty text is 0, and decimals after
    // the second are cut. The limit is the largest 32-bit number: 21474836.47 gives 2147483647,
    // and one hundredth more is refused.
    const struct {
        const char* text;
        std::optional<int32_t> price;
    } prices[] = {
        {"12.50", 1250},     {"12,5", 1250},      {"7", 700},
        {"0.99", 99},        {"12.345", 1234},    {"", 0},
        {"12.", 1200},       {",5", 50},          {"21474836.47", INT_MAX},
        {"21474836.48", {}}, {"99999999999", {}}, {"-1", {}},
        {" 1", {}},          {"1 ", {}},          {"1.2.3", {}},
        {"1,2.3", {}},       {"12р", {}},         {"+5", {}},
    };
    for (const auto& p : prices) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(PriceInHundredths(p.text), p.price);
    }
    const struct {
        std::string name;
        std::string shown;
    } names[] = {
        {"Мёд Ёлка", "Мед Елка"},
        {"АБВ абв эюя ЭЮЯ", "АБВ абв эюя ЭЮЯ"},
        {"№5 • «х»", "?5 ? ?х?"},
        {"\xF0\x9F\x8D\x8F!", "?"
                              "?!"}, // one character, two UTF-16 units
        {"a\tb", "a\xEF\xBF\xBD"
                 "b"}, // the simulator shows a control byte as U+FFFD
        {std::string(81, 'x'), std::string(80, 'x')},
        {"Ж" + std::string(80, 'x'), "Ж" + std::string(79, 'x')},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(ScaleName(n.name), n.shown);
    }
}

// Beyond 200 records the table shows its count, its first 10 rows and its last 10.
TEST(UploadCheck, ALongTableShowsItsEnds) {
    // 250 records are well over the limit. They all stand on one line, as the layout of the file
    // does not matter to the table.
    std::string goods = "<Table>";
    for (int plu = 1; plu <= 250; ++plu)
        goods += "<Record PLU=\"" + std::to_string(plu) + "\" Code=\"1\" Name=\"x\" Price=\"1\"/>";
    TempFile file("long.xml", goods + "</Table>");
    // The expected table is fed back as the received one, so the two agree and only the shortened
    // listing is under test.
    Outcome expect = Cli({"expect", file.Path()});
    ASSERT_EQ(expect.status, kCliDone) << expect.err;
    TempFile table("long.json", expect.out);
    Outcome run = Cli({"verify", file.Path(), table.Path()});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    // A title, a heading, 10 rows, an ellipsis, 10 rows and the verdict.
    EXPECT_EQ(LineCount(run.out), 24) << run.out;
    EXPECT_TRUE(Contains(run.out, "250 records; the first and the last 10:")) << run.out;
    // The last ten rows are 241 to 250, so 241 has to show while 200 falls into the gap. The
    // spaces around each number keep it from matching inside a code or a longer number.
    EXPECT_TRUE(Contains(run.out, "     241 ")) << run.out;
    EXPECT_FALSE(Contains(run.out, "     200 ")) << run.out;
}

TEST(UploadCheck, VerifyCatchesEveryKindOfDifference) {
    Outcome expect = Cli({"expect", EXAMPLE_GOODS});
    ASSERT_EQ(expect.status, kCliDone) << expect.err;
    // Gives a copy of the good table with the first match of a text replaced, so each case differs
    // from the goods in one place. A pattern that is not found fails the check; otherwise the
    // unchanged table would be compared and the case would test nothing.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = expect.out;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Contents and order of arrival are checked apart. Renaming PLU 22 to 23 in the records gives
    // two differences, one missing and one extra, and leaves the arrivals alone. Swapping the
    // first two arrivals leaves the records alone, and the lists part at frame 1; dropping the
    // last makes them part at frame 22.
    const struct {
        std::string table;
        std::vector<std::string> differences;
    } cases[] = {
        {expect.out, {}},
        {changed("\"price\":38900", "\"price\":38800"),
         {"PLU 6: price 389.00 expected, 388.00 received"}},
        {changed("Мед цветочный", "Мёд цветочный"),
         {"PLU 6: name \"Мед цветочный натуральный, 500 г\" expected, \"Мёд цветочный "
          "натуральный, 500 г\" received"}},
        {changed("\"code\":100101", "\"code\":100111"),
         {"PLU 1: code 100101 expected, 100111 received"}},
        {changed("{\"plu\":22,", "{\"plu\":23,"),
         {"PLU 22: not received", "PLU 23: received, but not in the goods"}},
        {changed("[1,2,", "[2,1,"), {"22 PLU frames arrived, 22 expected; they part at frame 1"}},
        {changed(",22]", "]"), {"21 PLU frames arrived, 22 expected; they part at frame 22"}},
        {changed("{\"records\"", "{\"malformed\":1,\"records\""),
         {"the scale could not take 1 frame(s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.differences.empty() ? "as sent" : c.differences[0]);
        TempFile table("table.json", c.table);
        Outcome run = Cli({"verify", EXAMPLE_GOODS, table.Path()});
        std::string lines;
        for (const std::string& line : c.differences)
            lines += line + "\n";
        if (c.differences.empty()) {
            EXPECT_EQ(run.status, kCliDone);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, kCliFailed);
            // Standard error must begin with exactly these lines, in this order. Only the summary
            // with the count of differences may follow, which the next check looks for.
            EXPECT_EQ(run.err.substr(0, lines.size()), lines);
            EXPECT_TRUE(Contains(run.err, "difference(s) between")) << run.err;
        }
        // A title, a heading and the records, then the verdict when all is well.
        EXPECT_EQ(LineCount(run.out), c.differences.empty() ? 25 : 24) << run.out;
    }
    // A saved expectation serves as well as the goods file.
    TempFile saved("expected.json", expect.out);
    // Any price that differs will do; here 7.50 becomes 0.75, the kind of change a lost digit
    // makes.
    TempFile table("table.json", changed("\"price\":750", "\"price\":75"));
    EXPECT_EQ(Cli({"verify", saved.Path(), saved.Path()}).status, kCliDone);
    EXPECT_EQ(Cli({"verify", saved.Path(), table.Path()}).status, kCliFailed);
}

// ---- set: what the add-in makes of a value ----

// set warns of an Ip or a Port that the add-in stores but cannot connect with (by the add-in's
// rule for Port: white space, digits, and whatever follows ignored), and says when the add-in
// kept its old value.
TEST(CliCommandLine, SetSaysWhatTheAddInMakesOfTheValue) {
    // Ends shared by several expected warnings. Each begins with the quote that closes the value,
    // so a case only adds the start of the message and the value itself.
    const std::string noPort = "\" but can connect to no port with it: give a number from 1 to "
                               "65535\n";
    const std::string noAddress = "\" but cannot connect with it: it is not an IPv4 address "
                                  "(host names are not looked up)\n";
    // Port and Ip are texts to the add-in, which is why "abc" is stored and the run still
    // succeeds: a warning does not change the status. Messages name the property in English even
    // when the Russian name was given. A refusal prints nothing on standard output and names the
    // value kept, such as 2345 from --port in the last case.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"set", "Port", " 2001"}, kCliDone, " 2001\n", ""},
        {{"set", "Port", "abc"},
         kCliDone,
         "abc\n",
         "tavrolink: warning: the add-in stores Port \"abc" + noPort},
        {{"set", "Порт", "70000"},
         kCliDone,
         "70000\n",
         "tavrolink: warning: the add-in stores Port \"70000" + noPort},
        {{"set", "Port", "-5"},
         kCliDone,
         "-5\n",
         "tavrolink: warning: the add-in stores Port \"-5" + noPort},
        {{"set", "Port", "2001x"},
         kCliDone,
         "2001x\n",
         "tavrolink: warning: the add-in reads Port \"2001x\" as port 2001: it ignores what "
         "follows the digits\n"},
        {{"set", "Ip", "scale-1"},
         kCliDone,
         "scale-1\n",
         "tavrolink: warning: the add-in stores Ip \"scale-1" + noAddress},
        {{"set", "Адрес", "127.0.0.256"},
         kCliDone,
         "127.0.0.256\n",
         "tavrolink: warning: the add-in stores Ip \"127.0.0.256" + noAddress},
        {{"set", "IsEnabled", "true"},
         kCliFailed,
         "",
         "tavrolink: the add-in refused the value for IsEnabled and kept its old value false (a "
         "typed value such as bool:true may be needed; see tavrolink set --help)\n"},
        {{"set", "Port", "u32:2001", "--port", "2345"},
         kCliFailed,
         "",
         "tavrolink: the add-in refused the value for Port and kept its old value 2345 (a typed "
         "value such as bool:true may be needed; see tavrolink set --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Lines(c.args));
        Outcome run = Cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// ---- batches, the add-in's reason, progress ----

// The batches go one after another on the one connection that OpenPort made.
TEST_F(WithScale, UploadInBatchesCountsWhatWentOut) {
    // Ten records in batches of four make batches of 4, 4 and 2.
    TempFile goods("ten.xml", NumberedGoods(1, 10));
    Outcome run = Cli({"upload", goods.Path(), "--port", port, "--batch", "4"});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.err, "sent 10 records in 3 batches\n");
    EXPECT_EQ(simulator.Arrivals(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // One connection for three batches shows that the port is not closed and opened again between
    // them.
    EXPECT_EQ(simulator.Counters().connections, 1u);
    ASSERT_EQ(simulator.Records().size(), 10u);
    EXPECT_EQ(simulator.Records()[9], (GoodsRecord{10, 1010, "Товар 10", 1000}));

    // The second upload writes the same records again, which does no harm: the document speaks
    // only of its own run. It also covers the form --batch=4 beside "--batch 4".
    const JsonValue doc =
        Document(Cli({"upload", goods.Path(), "--port", port, "--json", "--batch=4"}));
    EXPECT_EQ(Text(doc, "outcome"), "uploaded");
    EXPECT_EQ(Number(doc, "records"), 10);
    EXPECT_EQ(Number(doc, "sent"), 10);
    EXPECT_EQ(Number(doc, "batchSize"), 4);
    EXPECT_EQ(Number(doc, "batches"), 3);
    EXPECT_EQ(Number(doc, "batchesCompleted"), 3);
    // The member is there even when no batch failed, but it is empty, so a reader can look it up
    // without first testing whether it exists.
    EXPECT_TRUE(Item(doc, "failedBatch").members.empty());
}

// A batch that the scale refuses: the add-in's failure text with its reason right under it
// (its line numbers are the file's), the batches before it, and what the scale holds of it,
// read back over the protocol after ClosePort.
TEST(CliUploadFailure, AFailedBatchIsReadBack) {
    // The refusal must hit the middle of a batch, and the PLU it hits must already be on the scale
    // with another price. Only then does the read-back have all three cases to tell apart: taken,
    // still the old value, not there.
    scale_sim::SimOptions options = AnyPort();
    options.fault = scale_sim::SimFault::RefusePlu;
    options.refuseAt =
        8; // PLU writes of the run: 1 is the old PLU 7, 2 to 5 batch 1, 6 to 9 batch 2
    TempFile old("old.xml", NumberedGoods(7, 7, "99.00"));
    TempFile goods("ten.xml", NumberedGoods(1, 10));
    const std::string file = goods.Path();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        // A new simulator for each pass: the write to refuse is counted over the simulator's life,
        // and the second pass needs the same empty start as the first.
        Sim sim(options);
        // Puts PLU 7 on the scale at 99.00, where the new file has 10.00. This is the first of the
        // counted writes.
        ASSERT_EQ(Cli({"upload", old.Path(), "--port", sim.port}).status, kCliDone);
        std::vector<std::string> args = {"upload", file, "--port", sim.port, "--batch", "4"};
        if (json)
            args.push_back("--json");
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliFailed);
        EXPECT_EQ(SplitLines(run.err),
                  (std::vector<std::string>{
                      "Неудалось выгрузить товары на весы.",
                      "Весы отказались принять запись 3 (строка 8, PLU 7): память PLU заполнена "
                      "(ошибка 89). Весы приняли 2 из 4 записей.",
                      "tavrolink: batch 2 of 3 failed: records 5 to 8 of " + file +
                          ", lines 6 to 9 (the add-in numbers the records of each batch from 1; "
                          "its line numbers are the file's)",
                      "tavrolink: completed before it: batch 1, 4 records",
                      "tavrolink: read back, the scale holds 3 of the batch's 4 PLUs: 5-7; of "
                      "these, 1 holds other values than the file: 7",
                  }));
        // The refused write is not among the arrivals: the leading 7 is the old record, and 8 to
        // 10 are absent because the upload stops at the refusal.
        EXPECT_EQ(sim->Arrivals(), (std::vector<int32_t>{7, 1, 2, 3, 4, 5, 6}));
        if (!json) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        // Texts as they are: Cyrillic as itself, not as \u escapes.
        EXPECT_TRUE(Contains(run.out, "\"Неудалось выгрузить товары на весы.\"")) << run.out;
        const JsonValue doc = Document(run);
        EXPECT_EQ(Text(doc, "outcome"), "failed");
        EXPECT_EQ(Number(doc, "batchesCompleted"), 1);
        // Only whole batches count as sent. The two records that the scale took from the failed
        // batch are found under "held" instead.
        EXPECT_EQ(Number(doc, "sent"), 4);
        const JsonValue& failed = Item(doc, "failedBatch");
        EXPECT_EQ(Number(failed, "number"), 2);
        EXPECT_EQ(Number(failed, "firstRecord"), 5);
        EXPECT_EQ(Number(failed, "lastLine"), 9);
        EXPECT_EQ(Item(failed, "addinTexts").items.size(), 2u);
        EXPECT_EQ(Text(failed, "readBack"), "done");
        // ASSERT guards the indexing. The held PLUs are 5, 6 and 7 in ascending order, so the
        // third is the one with the old price.
        ASSERT_EQ(Item(failed, "held").items.size(), 3u);
        EXPECT_EQ(Item(failed, "held").items[2].number, 7);
        ASSERT_EQ(Item(failed, "differing").items.size(), 1u);
    }
}

// When the scale's answers are damaged, the upload stops at once and so does the read-back.
TEST(CliUploadFailure, AReadBackThatFailsSaysWhy) {
    scale_sim::SimOptions options = AnyPort();
    options.fault = scale_sim::SimFault::Garble;
    Sim sim(options);
    TempFile goods("three.xml", NumberedGoods(1, 3));
    Outcome run = Cli({"upload", goods.Path(), "--port", sim.port});
    EXPECT_EQ(run.status, kCliFailed);
    const std::vector<std::string> err = SplitLines(run.err);
    // Five lines: two texts from the add-in, the failed batch, the batches before it and the
    // outcome of the read-back. The second text is left unchecked on purpose of scope; the rest
    // are indexed below.
    ASSERT_EQ(err.size(), 5u) << run.err;
    EXPECT_EQ(err[0], "Неудалось выгрузить товары на весы.");
    EXPECT_EQ(err[2].rfind("tavrolink: batch 1 of 1 failed: records 1 to 3 of " + goods.Path() +
                               ", lines 2 to 4",
                           0),
              0u)
        << err[2];
    EXPECT_EQ(err[3], "tavrolink: no batch completed before it");
    EXPECT_EQ(err[4], "tavrolink: cannot read the batch back: the scale gave a damaged answer "
                      "(bad checksum) at the read of PLU 1")
        << run.err;
}

// Progress: the last line always, earlier ones at most every 250 ms, with the rate and the
// time left. The clock is given, so nothing here waits.
TEST(Progress, AtMostFourLinesASecondAndTheLastAlways) {
    using namespace std::chrono_literals;
    // Any fixed point will do as a start, as only differences from it are used.
    const ProgressMeter::Clock::time_point t0{};
    ProgressMeter meter(1000, t0);
    EXPECT_EQ(meter.Update(100, t0 + 100ms), "");
    // 200 records in 0.25 s make 800 a second, and the 800 that are left take one more second. The
    // call at 100 ms gave nothing because 250 ms had not yet passed.
    EXPECT_EQ(meter.Update(200, t0 + 250ms),
              "sent 200 of 1,000 records (20%), 800 records/s, about 0:01 left");
    // Only 150 ms after the last line shown, so nothing is printed. The next update at 500 ms
    // counts from that line and not from this silent call.
    EXPECT_EQ(meter.Update(300, t0 + 400ms), "");
    EXPECT_EQ(meter.Update(400, t0 + 500ms),
              "sent 400 of 1,000 records (40%), 800 records/s, about 0:01 left");
    // Shown although only 10 ms have passed, because all records are out. The line then gives the
    // time used instead of the time left; 1000 records in 0.51 s round to 1,961 a second.
    EXPECT_EQ(meter.Update(1000, t0 + 510ms),
              "sent 1,000 of 1,000 records (100%) in 0:01, 1,961 records/s");
    // With no records sent there is no rate, so the line leaves out both rate and time left
    // instead of dividing by zero.
    EXPECT_EQ(ProgressMeter::Line(0, 50000, 0s), "sent 0 of 50,000 records (0%)");
    // 10,000 records in 100 s are 100 a second; the other 40,000 need 400 s, which is 6:40.
    EXPECT_EQ(ProgressMeter::Line(10000, 50000, 100s),
              "sent 10,000 of 50,000 records (20%), 100 records/s, about 6:40 left");
    EXPECT_EQ(ClockText(3725), "1:02:05");
}

// On a terminal each progress line overwrites the one before; the next line ends it.
TEST(Progress, OnATerminalTheLineIsRewrittenInPlace) {
    // The second argument of Status says whether the line goes to a terminal, so both ways can be
    // tested on plain string streams.
    std::ostringstream out, err;
    Console console(out, err);
    console.Status("sent 100 of 1,000", true);
    console.Status("sent 1 of 1", true);
    console.Out("done");
    console.Status("off a terminal", false);
    // The shorter second line is padded with six spaces, from 11 characters to the 17 of the
    // first, so that no old text stays visible. Out first ends the open line with a newline on
    // standard error. Off a terminal there is no carriage return, and the line ends itself.
    EXPECT_EQ(err.str(), "\rsent 100 of 1,000\rsent 1 of 1      \noff a terminal\n");
    EXPECT_EQ(out.str(), "done\n");
}

// --progress=always puts the progress on standard error, as lines of their own here (it is no
// terminal), never into the document; auto shows none off a terminal, never none at all.
TEST_F(WithScale, ProgressOfALongUpload) {
    // A thousand records in batches of 100 give ten moments at which progress can be shown.
    TempFile goods("long.xml", NumberedGoods(1, 1000));
    Outcome run = Cli(
        {"upload", goods.Path(), "--port", port, "--batch", "100", "--progress=always", "--json"});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(Number(Document(run), "sent"), 1000);
    const std::vector<std::string> lines = SplitLines(run.err);
    // Also protects lines.back() below, which must not be called on an empty list.
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LE(lines.size(), 10u) << run.err; // at most one per batch
    // Every line but the last. Progress is reported after whole batches, so each count ends in 00.
    // Writing the bound as i + 1 keeps it free of a subtraction on an unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(Contains(lines[i], "00 of 1,000 records (") && Contains(lines[i], " left"))
            << lines[i];
    // The "0:0" at the end accepts any time below ten seconds; the rate after it depends on the
    // machine and is not compared.
    EXPECT_EQ(lines.back().rfind("sent 1,000 of 1,000 records (100%) in 0:0", 0), 0u)
        << lines.back();
    // Both modes leave just the summary line. The streams here are no terminal, so auto behaves
    // like never.
    for (const char* mode : {"--progress=never", "--progress=auto"}) {
        SCOPED_TRACE(mode);
        Outcome quiet = Cli({"upload", goods.Path(), "--port", port, "--batch", "100", mode});
        EXPECT_EQ(quiet.status, kCliDone) << quiet.err;
        EXPECT_EQ(quiet.err, "sent 1,000 records in 10 batches\n");
    }
}

// ---- reading the scale over its own protocol ----

// After an upload through the add-in, PLU 6 gets another price on the scale (uploaded again),
// and PLU 23 was never sent.
TEST_F(WithScale, ReadAndVerifyOverTheProtocol) {
    ASSERT_EQ(Cli({"upload", EXAMPLE_GOODS, "--port", port}).status, kCliDone);
    // The middle part of the summary line, shared by the checks below; each puts its count in
    // front and its verdict behind.
    const std::string summary = " PLUs of " EXAMPLE_GOODS " read back from the scale at "
                                "127.0.0.1:" +
                                port + ": ";
    Outcome same = Cli({"verify", EXAMPLE_GOODS, "--port", port});
    EXPECT_EQ(same.status, kCliDone) << same.err;
    EXPECT_EQ(same.out, "22" + summary + "all as in the file\n");
    EXPECT_EQ(same.err, "");

    // A file with one record: an upload replaces the PLUs it names and leaves the others on the
    // scale, so afterwards PLU 6 alone differs from the example goods.
    TempFile changed("changed.xml", "<Table><Record PLU=\"6\" Code=\"300410\" Name=\"Мёд "
                                    "цветочный натуральный, 500 г\" Price=\"388\"/></Table>");
    ASSERT_EQ(Cli({"upload", changed.Path(), "--port", port}).status, kCliDone);
    // A PLU that is not on the scale makes the run fail, yet every row is still printed, with the
    // missing one in its place in the list.
    Outcome read = Cli({"read", "1", "6", "19", "23", "--port", port});
    EXPECT_EQ(read.status, kCliFailed);
    EXPECT_EQ(read.out,
              "     PLU        Code        Price  Name\n"
              "       1      100101        89.90  Молоко \"Домик в деревне\" 3,2%, 930 мл\n"
              "       6      300410       388.00  Мед цветочный натуральный, 500 г\n"
              "      19      900501        79.90  Печенье ?Юбилейное? овсяное, 250 г\n"
              "      23  not on the scale\n");
    EXPECT_EQ(read.err, "tavrolink: 1 of 4 PLUs not on the scale or not read\n");
    Outcome all = Cli({"read", "--all-from", EXAMPLE_GOODS, "--port", port});
    EXPECT_EQ(all.status, kCliDone) << all.err;
    // A heading and 22 rows.
    EXPECT_EQ(LineCount(all.out), 23);
    Outcome range = Cli({"read", "20-23", "--port", port});
    // A range includes both ends: a heading and the four rows for 20, 21, 22 and 23, the last of
    // them missing on the scale.
    EXPECT_EQ(LineCount(range.out), 5) << range.out;

    Outcome differs = Cli({"verify", EXAMPLE_GOODS, "--port", port});
    EXPECT_EQ(differs.status, kCliFailed);
    // Only PLUs that differ get a line of their own, followed by the summary: 21 alike and 1
    // different make up the 22 of the file.
    EXPECT_EQ(differs.out, "PLU 6: price 389.00 in the file, 388.00 on the scale\n"
                           "22" +
                               summary + "21 as in the file, 1 differ, 0 missing\n");
    // PLU 1 has another code and another name but the same price, and PLU 23 was never uploaded.
    TempFile other("other.xml",
                   "<Table>"
                   "<Record PLU=\"1\" Code=\"100111\" Name=\"Молоко\" Price=\"89.90\"/>"
                   "<Record PLU=\"23\" Code=\"1\" Name=\"Нет\" Price=\"1\"/>"
                   "</Table>");
    Outcome missing = Cli({"verify", other.Path(), "--port", port, "--json"});
    EXPECT_EQ(missing.status, kCliFailed);
    const JsonValue doc = Document(missing);
    EXPECT_EQ(Text(doc, "form"), "scale");
    EXPECT_EQ(Number(doc, "records"), 2);
    EXPECT_EQ(Number(doc, "same"), 0);
    EXPECT_EQ(Number(doc, "differing"), 1);
    EXPECT_EQ(Number(doc, "missing"), 1);
    const JsonValue& differences = Item(doc, "differences");
    // The counts above go by PLU, this list by difference: PLU 1 is one differing record with two
    // entries, code and name, and PLU 23 adds the third.
    ASSERT_EQ(differences.items.size(), 3u) << missing.out;
    const char* const kinds[] = {"code", "name", "missing"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Text(differences.items[i], "kind"), kinds[i]);
    EXPECT_EQ(Text(differences.items[1], "received"), "Молоко \"Домик в деревне\" 3,2%, 930 мл");
    EXPECT_EQ(Text(differences.items[2], "text"), "PLU 23: not on the scale");

    // A byte outside the scale's letters reads back as '?' (the simulator's table shows it as
    // U+FFFD), and verify expects just that.
    TempFile control("control.xml",
                     "<Table><Record PLU=\"30\" Code=\"1\" Name=\"a&#9;b\" Price=\"1\"/></Table>");
    // The tab goes out with a warning at most and does not stop the upload, so there is something
    // to read back.
    ASSERT_EQ(Cli({"upload", control.Path(), "--port", port}).status, kCliDone);
    const JsonValue plu30 = Document(Cli({"read", "30", "--port", port, "--json"}));
    ASSERT_EQ(Item(plu30, "plus").items.size(), 1u);
    EXPECT_EQ(Text(Item(plu30, "plus").items[0], "name"), "a?b");
    EXPECT_EQ(Cli({"verify", control.Path(), "--port", port}).status, kCliDone);
}

// A scale that stops answering part way: what was read is shown, the rest named once.
TEST(CliRead, AScaleThatStopsAnsweringStopsTheRead) {
    // The connection closes after three answers, so the fourth read is the one that fails.
    scale_sim::SimOptions options = AnyPort();
    options.fault = scale_sim::SimFault::CloseAfter;
    options.closeAfter = 3;
    Sim sim(options);
    Outcome run = Cli({"read", "1-10", "--port", sim.port});
    EXPECT_EQ(run.status, kCliFailed);
    // Nothing was uploaded to this scale, so the three answers say that the PLUs are not there.
    // That is kept apart from "not read", where the scale gave no answer at all: PLU 4 carries the
    // reason, and the six after it are summed up in one line.
    EXPECT_EQ(run.out, "     PLU        Code        Price  Name\n"
                       "       1  not on the scale\n"
                       "       2  not on the scale\n"
                       "       3  not on the scale\n"
                       "       4  not read: the scale closed the connection\n"
                       "not read after that: 6 PLUs, 5-10\n");
    EXPECT_EQ(run.err, "tavrolink: the scale at 127.0.0.1:" + sim.port +
                           " closed the connection at the read of PLU 4; nothing more was read\n");
}

TEST(CliScaleInfo, ReadsTheVersionAndTheStatusRecords) {
    scale_sim::SimOptions options = AnyPort();
    // A number of its own, so that the output proves the id came from the scale's answer.
    options.scaleId = 7;
    Sim sim(options);
    Outcome run = Cli({"scale-info", "--port", sim.port});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.out, "scale at 127.0.0.1:" + sim.port +
                           "\n"
                           "  model:     5010\n"
                           "  type:      bench\n"
                           "  version:   1.0, data structures version 1\n"
                           "  class:     0, country 0\n"
                           "  scale id:  7\n"
                           "  weight:    0.000, stable, no load\n"
                           "  tare:      0.000\n");
    // The document has the same facts in a form for programs: the words "stable, no load" of the
    // text become the number 1 and the text "zero".
    const JsonValue doc = Document(Cli({"scale-info", "--port", sim.port, "--json"}));
    EXPECT_EQ(Number(Item(doc, "version"), "model"), 5010);
    EXPECT_EQ(Number(Item(doc, "version"), "scaleId"), 7);
    EXPECT_EQ(Text(Item(doc, "version"), "typeName"), "bench");
    EXPECT_EQ(Number(Item(doc, "status"), "stable"), 1);
    EXPECT_EQ(Text(Item(doc, "status"), "load"), "zero");
    EXPECT_EQ(Text(Item(doc, "status"), "weightText"), "0.000");
}

// A TCP port that takes connections but does not answer the scale's protocol: TestDevice
// passes, then the version read gets nothing in its 2 s.
TEST(CliScaleInfo, TestTellsAPortThatDoesNotAnswerTheProtocol) {
    scale_sim::SimOptions options = AnyPort();
    // The simulator accepts the connection and stays silent. That separates the two steps of test:
    // connecting works, and only the protocol's version read can show that something is wrong.
    options.fault = scale_sim::SimFault::NoReply;
    Sim sim(options);
    Outcome run = Cli({"test", "--port", sim.port, "--json"});
    EXPECT_EQ(run.status, kCliFailed);
    EXPECT_EQ(run.err, "tavrolink: 127.0.0.1:" + sim.port +
                           " takes connections (TestDevice passed), but nothing there answers "
                           "the scale's protocol: at a version read it did not answer within 2 "
                           "s. Check that this is the scale's address and port.\n");
    // The document is printed although the run failed. It gives each step its own result, and
    // "version" is present but empty because nothing was read.
    const JsonValue doc = Document(run);
    EXPECT_EQ(Text(doc, "testDevice"), "passed");
    EXPECT_EQ(Text(doc, "versionRead"), "no-answer");
    EXPECT_TRUE(Item(doc, "version").members.empty());
}

// "-" reads the goods from standard input, byte for byte as a file.
TEST_F(WithScale, GoodsFromStandardInput) {
    const std::string goods = NumberedGoods(1, 3);
    // Each run gets the goods again as a new input stream, since standard input can be read only
    // once.
    Outcome upload = CliWithInput(goods, {"upload", "-", "--port", port});
    EXPECT_EQ(upload.status, kCliDone) << upload.err;
    // The words "standard input" take the place where the other runs show the file's path.
    EXPECT_EQ(upload.out, "uploaded standard input to the scale at 127.0.0.1:" + port + "\n");
    EXPECT_EQ(simulator.Records().size(), 3u);
    Outcome expect = CliWithInput(goods, {"expect", "-"});
    EXPECT_EQ(expect.status, kCliDone) << expect.err;
    EXPECT_TRUE(Contains(expect.out, "{\"plu\":3,\"code\":1003,\"name\":\"Товар 3\""))
        << expect.out;
    Outcome verify = CliWithInput(goods, {"verify", "-", "--port", port});
    EXPECT_EQ(verify.out, "3 PLUs of standard input read back from the scale at 127.0.0.1:" + port +
                              ": all as in the file\n");
    Outcome read = CliWithInput(goods, {"read", "--all-from", "-", "--port", port});
    EXPECT_EQ(read.status, kCliDone) << read.err;
    // A heading and one row for each of the three PLUs.
    EXPECT_EQ(LineCount(read.out), 4);
    // The explicit length of 4 keeps the zero byte at the end, which a plain literal would lose.
    // Input is refused for its encoding just as a file is.
    Outcome utf16 = CliWithInput(std::string("\xFF\xFE<\0", 4), {"upload", "-", "--port", port});
    EXPECT_EQ(utf16.status, kCliCannotRun);
    EXPECT_EQ(utf16.err, "tavrolink: standard input is UTF-16 text; save it as UTF-8\n");
}

// ---- the JSON documents ----

// Every document: one line, the common members, then the command's own in this order, as the
// README lists them; a wrong command line gives the common members alone.
TEST_F(WithScale, JsonDocumentsHaveStableMembers) {
    // The read and verify cases below need these goods on the scale. The upload case writes the
    // same goods once more, so the saved table stays true whatever the order.
    ASSERT_EQ(Cli({"upload", EXAMPLE_GOODS, "--port", port}).status, kCliDone);
    TempFile table("table.json", simulator.JsonText());
    const std::vector<std::string> common = {"command", "exitStatus", "errors", "warnings"};
    // One list for both forms of verify: against a saved table and against the scale, the document
    // has the same members, so a reader need not know the form beforehand.
    const std::vector<std::string> verifyKeys = {"form",    "file",       "table",     "scale",
                                                 "records", "same",       "differing", "missing",
                                                 "notRead", "differences"};
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> keys;
    } cases[] = {
        {{"upload", EXAMPLE_GOODS, "--port", port},
         kCliDone,
         {"file", "scale", "mode", "outcome", "fileError", "records", "badRecords",
          "recordWarnings", "batchSize", "batches", "batchesCompleted", "sent", "elapsedMs",
          "failedBatch"}},
        {{"test", "--port", port},
         kCliDone,
         {"scale", "testDevice", "addinTexts", "versionRead", "versionWaitMs", "version"}},
        {{"info", "--port", port}, kCliDone, {"version", "name", "description", "settings"}},
        {{"read", "1", "--port", port}, kCliDone, {"scale", "plus", "held", "missing", "notRead"}},
        {{"verify", EXAMPLE_GOODS, "--port", port}, kCliDone, verifyKeys},
        {{"verify", EXAMPLE_GOODS, table.Path()}, kCliDone, verifyKeys},
        {{"scale-info", "--port", port}, kCliDone, {"scale", "version", "status"}},
        {{"read", "1", "--ip", "scale-1"}, kCliUsage, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Lines(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const JsonValue doc = Document(run);
        // The order is part of the check: the common members first, then the command's own. A
        // member that is added, dropped or moved makes the comparison fail.
        std::vector<std::string> keys = common;
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(Keys(doc), keys);
        EXPECT_EQ(Text(doc, "command"), c.args[0]);
        EXPECT_EQ(Number(doc, "exitStatus"), c.status);
        if (c.args[0] == "upload") {
            // The two warnings of the example goods, records 19 and 22, stand in both lists. The
            // check after it makes sure that Cyrillic text and « » are written as themselves and
            // not as escapes.
            EXPECT_EQ(Item(doc, "recordWarnings").items.size(), 2u);
            EXPECT_EQ(Item(doc, "warnings").items.size(), 2u);
            EXPECT_TRUE(Contains(run.out, "\"Печенье «Юбилейное» овсяное, 250 г\"")) << run.out;
        }
        if (c.args[0] == "test") {
            EXPECT_EQ(Number(Item(doc, "version"), "model"), 5010);
        }
        if (c.args[0] == "info") {
            // The settings are searched by name, so this check does not depend on their order. The
            // value must be the port given on the command line, not the default.
            bool port_shown = false;
            for (const JsonValue& setting : Item(doc, "settings").items)
                port_shown |= Text(setting, "name") == "Port" && Text(setting, "value") == port;
            EXPECT_TRUE(port_shown) << run.out;
        }
        // Even a wrong command line gives a whole document when --json is among the arguments,
        // with the mistake as its single error.
        if (c.status == kCliUsage) {
            EXPECT_EQ(Item(doc, "errors").items.size(), 1u);
        }
    }
}

} // namespace
