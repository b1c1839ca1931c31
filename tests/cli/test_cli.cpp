// tavrolink run in-process: its command line, the main job against the scale simulator on
// 127.0.0.1, failures when the scale is absent, and the check of an upload.
#include "platform/library_loader.h"
#include "tools/cli/cli.h"
#include "tools/cli/goods_check.h"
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

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// One hold on the library for the whole process, so that the runs share one load of it
// instead of loading and unloading it each time (as one host process would).
// Never released: the library stays loaded until the process ends.
void HoldLibrary() {
    static platform::Library* held = new platform::Library;
    if (!held->IsOpen())
        held->Open(std::string("./") + ADDIN_LIBRARY_FILE);
}

// Runs the command line as the program at the given path would.
Outcome CliAs(const std::string& program, std::vector<std::string> args) {
    HoldLibrary();
    args.insert(args.begin(), program);
    std::ostringstream out, err;
    const int status = RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

// The program name puts the add-in library beside it: the tests run in the library's folder.
Outcome Cli(std::vector<std::string> args) {
    return CliAs("./tavrolink", std::move(args));
}

std::string Lines(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += " " + arg;
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// A tag of this run, so that test programs of several builds do not share their files.
const std::string& Unique() {
    static const std::string tag =
        std::to_string(std::random_device()()) + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return tag;
}

// A file in the temporary folder, removed at the end of the test.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& contents)
        : m_path(std::filesystem::temp_directory_path() /
                 ("tavrolink_cli_" + Unique() + "_" + name)) {
        std::ofstream(m_path, std::ios::binary) << contents;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    std::string Path() const { return m_path.u8string(); }

private:
    std::filesystem::path m_path;
};

scale_sim::SimOptions AnyPort() {
    scale_sim::SimOptions options;
    options.port = 0;
    options.logProblems = false;
    return options;
}

// A scale simulator on a free loopback port for each test.
class WithScale : public ::testing::Test {
protected:
    void SetUp() override {
        scale_sim::StartResult started = simulator.Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        port = std::to_string(started.port);
    }
    void TearDown() override { simulator.Stop(); }

    scale_sim::ScaleSimulator simulator{AnyPort()};
    std::string port;
};

// ---- the command line ----

TEST(CliCommandLine, EveryCommandHasHelp) {
    for (const char* command :
         {"", "upload", "clear", "test", "info", "call", "get", "set", "expect", "verify"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {"--help"};
        if (*command != '\0')
            args.insert(args.begin(), command);
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliDone);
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

TEST(CliCommandLine, MistakesGetOneLineAndTheirStatus) {
    const std::string goods = EXAMPLE_GOODS;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Lines(c.args));
        Outcome run = Cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind("tavrolink: ", 0), 0u) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Methods and properties by their English and Russian names, with typed values.
TEST(CliCommandLine, GenericCallsGetAndSet) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"get", "Порт", "--port", "2345"}, kCliDone, "2345\n", ""},
        {{"get", "Ip"}, kCliDone, "127.0.0.1\n", ""},
        {{"set", "Адрес", "весы-1"}, kCliDone, "весы-1\n", ""},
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
    Outcome info = Cli({"info", "--port", "2345"});
    EXPECT_EQ(info.status, kCliDone) << info.err;
    EXPECT_TRUE(Contains(info.out, "version: 1.01b\n")) << info.out;
    EXPECT_TRUE(Contains(info.out, "description: Весы с печатью этикеток - CAS\n")) << info.out;
    EXPECT_TRUE(Contains(info.out, "Port (Порт): STRING, default 2000, now 2345\n")) << info.out;
}

// ---- versions and where the library is found ----

// The tool's own version is the release version; the add-in's text is its own.
TEST(CliVersion, ShowsTheToolsVersionAndTheAddInsText) {
    const std::string first = "tavrolink " TAVROLINK_VERSION "\n";
    Outcome run = Cli({"--version"});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    const std::string beside = (std::filesystem::path(".") / ADDIN_LIBRARY_FILE).u8string();
    EXPECT_EQ(run.out, first + "add-in 1.01b (" + beside + ")\n");
    EXPECT_EQ(run.err, "");
    // Without the library the tool still tells its own version, then why it cannot go on.
    Outcome missing = Cli({"--version", "--library", "./no-such-library"});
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
    const fs::path root = fs::temp_directory_path() / ("tavrolink_cli_" + Unique() + "_install");
    const fs::path bin = root / "bin";
    const fs::path lib = root / "lib";
    fs::create_directories(bin);
    fs::create_directories(lib);
    const std::string program = (bin / "tavrolink").u8string();
    auto found = [&](const fs::path& folder) {
        return "add-in 1.01b (" + (folder / ADDIN_LIBRARY_FILE).lexically_normal().u8string() +
               ")\n";
    };

    Outcome none = CliAs(program, {"--version"});
    EXPECT_EQ(none.status, kCliCannotRun);
    EXPECT_TRUE(Contains(none.err, (bin / ADDIN_LIBRARY_FILE).u8string())) << none.err;

    fs::copy_file(ADDIN_LIBRARY_FILE, lib / ADDIN_LIBRARY_FILE);
    Outcome inLib = CliAs(program, {"--version"});
    EXPECT_EQ(inLib.status, kCliDone) << inLib.err;
    EXPECT_TRUE(Contains(inLib.out, found(lib))) << inLib.out;

    fs::copy_file(ADDIN_LIBRARY_FILE, bin / ADDIN_LIBRARY_FILE);
    Outcome beside = CliAs(program, {"--version"});
    EXPECT_EQ(beside.status, kCliDone) << beside.err;
    EXPECT_TRUE(Contains(beside.out, found(bin))) << beside.out;

    std::error_code ec;
    fs::remove_all(root, ec);
}

// The timer's events reach standard error from the add-in's own thread, one whole line each.
TEST(CliCommandLine, TimerEventsAreShownWhileWaiting) {
    Outcome run = Cli({"call", "StartTimer", "--wait", "2"});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string prefix = "event ComponentNative Timer: ";
    std::istringstream lines(run.err);
    int events = 0;
    for (std::string line; std::getline(lines, line); ++events) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789", prefix.size()), std::string::npos) << line;
    }
    EXPECT_GE(events, 1);
}

// ---- the main job ----

TEST_F(WithScale, UploadOfTheExampleGoods) {
    Outcome run = Cli({"upload", EXAMPLE_GOODS, "--port", port});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    EXPECT_EQ(run.out, "uploaded " EXAMPLE_GOODS " to the scale at 127.0.0.1:" + port + "\n");
    EXPECT_EQ(run.err, "");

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
    const std::vector<GoodsRecord> records = simulator.Records();
    ASSERT_EQ(records.size(), 22u);
    for (const GoodsRecord& sample : samples) {
        SCOPED_TRACE(sample.plu);
        EXPECT_EQ(records[sample.plu - 1], sample) << records[sample.plu - 1].name;
    }
    std::vector<int32_t> order;
    for (int32_t plu = 1; plu <= 22; ++plu)
        order.push_back(plu);
    EXPECT_EQ(simulator.Arrivals(), order);
    EXPECT_EQ(simulator.Counters().malformed, 0u);

    // The check of the main job agrees, and prints the table it was given.
    TempFile table("received.json", simulator.JsonText());
    Outcome check = Cli({"verify", EXAMPLE_GOODS, table.Path()});
    EXPECT_EQ(check.status, kCliDone) << check.err;
    EXPECT_TRUE(Contains(check.out, "      21      900503         7.50  Пакет-майка ПНД, 1 шт.\n"))
        << check.out;
    EXPECT_TRUE(Contains(check.out, "22 record(s) arrived as sent.")) << check.out;
}

TEST_F(WithScale, ClearAndTest) {
    Outcome clear = Cli({"clear", "--port", port});
    EXPECT_EQ(clear.status, kCliDone) << clear.err;
    EXPECT_EQ(clear.out, "cleared the goods base of the scale at 127.0.0.1:" + port + "\n");
    EXPECT_EQ(simulator.Counters().clears, 1u);
    Outcome test = Cli({"test", "--port", port});
    EXPECT_EQ(test.status, kCliDone) << test.err;
    EXPECT_EQ(test.out, "the scale at 127.0.0.1:" + port + " answers\n");
}

TEST_F(WithScale, AnInvalidRecordShowsTheAddInsTextAndSendsNothing) {
    TempFile goods("bad_price.xml",
                   "<Table><Record PLU=\"1\" Code=\"2\" Name=\"Сыр\" Price=\"12.50\"/>"
                   "<Record PLU=\"2\" Code=\"3\" Name=\"Хлеб\" Price=\"1.2.3\"/>"
                   "</Table>");
    Outcome run = Cli({"upload", goods.Path(), "--port", port});
    EXPECT_EQ(run.status, kCliFailed);
    EXPECT_EQ(run.err, "Неудалось выгрузить товары на весы.\n"
                       "Запись 2 (строка 1, PLU 2): атрибут Price «1.2.3» не является ценой: "
                       "нужны цифры, не больше двух после точки или запятой, не больше "
                       "21474836,47. Ничего не отправлено на весы.\n");
    EXPECT_EQ(simulator.Counters().pluWrites, 0u);
}

// How the goods file's bytes are taken: a UTF-8 mark is dropped, anything but UTF-8 is refused
// before the scale is reached.
TEST_F(WithScale, GoodsFilesMustBeUtf8) {
    const std::string record =
        "<Table><Record PLU=\"7\" Code=\"8\" Name=\"Мёд\" Price=\"1\"/></Table>";
    TempFile marked("bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + record);
    Outcome run = Cli({"upload", marked.Path(), "--port", port});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    ASSERT_EQ(simulator.Records().size(), 1u);
    EXPECT_EQ(simulator.Records()[0], (GoodsRecord{7, 8, "Мед", 100}));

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
    EXPECT_EQ(simulator.Counters().connections, 1u);
}

TEST(CliNoScale, EveryScaleCommandFails) {
    std::string port;
    {
        scale_sim::ScaleSimulator gone(AnyPort());
        scale_sim::StartResult started = gone.Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        port = std::to_string(started.port);
        gone.Stop(); // nothing listens there any more
    }
    const std::string cannot = "tavrolink: cannot connect to the scale at 127.0.0.1:" + port + "\n";
    for (const char* command : {"upload", "clear"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--port", port};
        if (std::string(command) == "upload")
            args.push_back(EXAMPLE_GOODS);
        Outcome run = Cli(args);
        EXPECT_EQ(run.status, kCliFailed);
        EXPECT_EQ(run.err, cannot);
    }
    Outcome test = Cli({"test", "--port", port});
    EXPECT_EQ(test.status, kCliFailed);
    EXPECT_EQ(test.err, "Неудалось провести тест устройства.\n"
                        "Проверьте правильность настройки оборудования.\n");
    Outcome call = Cli({"call", "ТестУстройства", "--port", port});
    EXPECT_EQ(call.status, kCliFailed);
    EXPECT_EQ(call.out, "result: bool: false\n"
                        "param 1: text: Неудалось провести тест устройства.\n"
                        "param 2: text: Проверьте правильность настройки оборудования.\n");
    Outcome open = Cli({"call", "OpenPort", "--port", port});
    EXPECT_EQ(open.status, kCliFailed);
    EXPECT_EQ(open.out, "result: bool: false\n");
}

// ---- the check of an upload, which must not share the add-in's faults ----

TEST(UploadCheck, PriceAndNameRules) {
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
    std::string goods = "<Table>";
    for (int plu = 1; plu <= 250; ++plu)
        goods += "<Record PLU=\"" + std::to_string(plu) + "\" Code=\"1\" Name=\"x\" Price=\"1\"/>";
    TempFile file("long.xml", goods + "</Table>");
    Outcome expect = Cli({"expect", file.Path()});
    ASSERT_EQ(expect.status, kCliDone) << expect.err;
    TempFile table("long.json", expect.out);
    Outcome run = Cli({"verify", file.Path(), table.Path()});
    EXPECT_EQ(run.status, kCliDone) << run.err;
    // A title, a heading, 10 rows, an ellipsis, 10 rows and the verdict.
    EXPECT_EQ(LineCount(run.out), 24) << run.out;
    EXPECT_TRUE(Contains(run.out, "250 records; the first and the last 10:")) << run.out;
    EXPECT_TRUE(Contains(run.out, "     241 ")) << run.out;
    EXPECT_FALSE(Contains(run.out, "     200 ")) << run.out;
}

TEST(UploadCheck, VerifyCatchesEveryKindOfDifference) {
    Outcome expect = Cli({"expect", EXAMPLE_GOODS});
    ASSERT_EQ(expect.status, kCliDone) << expect.err;
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = expect.out;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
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
            EXPECT_EQ(run.err.substr(0, lines.size()), lines);
            EXPECT_TRUE(Contains(run.err, "difference(s) between")) << run.err;
        }
        // A title, a heading and the records, then the verdict when all is well.
        EXPECT_EQ(LineCount(run.out), c.differences.empty() ? 25 : 24) << run.out;
    }
    // A saved expectation serves as well as the goods file.
    TempFile saved("expected.json", expect.out);
    TempFile table("table.json", changed("\"price\":750", "\"price\":75"));
    EXPECT_EQ(Cli({"verify", saved.Path(), saved.Path()}).status, kCliDone);
    EXPECT_EQ(Cli({"verify", saved.Path(), table.Path()}).status, kCliFailed);
}

} // namespace
