// What the commands of tavrolink share: the command line as read, the console, the messages
// given (for --json), and the add-in and goods-file steps that several commands take.
#pragma once

#include "tools/cli/cli.h"
#include "tools/cli/goods_check.h"
#include "tools/cli/host_side.h"
#include "tools/cli/progress.h"
#include "tools/json/json_text.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

extern const char kProgram[];

// Answer waits of the commands that read the scale over its own protocol.
inline constexpr int kConnectWaitMs = 5000;
inline constexpr int kAnswerWaitMs = 5000;
// test's version read: enough for a scale on a shop's network, short enough to wait for.
inline constexpr int kProbeWaitMs = 2000;

inline constexpr std::size_t kDefaultBatch = 200;
inline constexpr std::size_t kLargestBatch = 100000;

struct Options {
    std::string program;
    std::string command;
    std::vector<std::string> operands;
    std::string ip = "127.0.0.1";
    std::string port = "2000";
    std::string library;
    std::string allFrom;
    long waitSeconds = 0;
    std::size_t batch = kDefaultBatch;
    ProgressMode progress = ProgressMode::Auto;
    bool help = false;
    bool version = false;
    bool json = false;
    bool dryRun = false;
    std::vector<std::string> given; // the options that were given, by name
};

struct Context {
    Options options;
    Console& console;
    std::istream* in = nullptr;
    bool errIsTerminal = false;
    std::vector<std::string> errors;   // every message of Fail, for --json
    std::vector<std::string> warnings; // every message of Warn, for --json

    // "tavrolink: MESSAGE" on standard error.
    void Fail(const std::string& message);
    // "tavrolink: warning: MESSAGE" on standard error.
    void Warn(const std::string& message);
    // A line of the result on standard output; none with --json, which prints its document.
    void Say(const std::string& line);
    std::string Scale() const { return options.ip + ":" + options.port; }
    uint16_t PortNumber() const;
    uint32_t Address() const; // the --ip address, checked when the command line was read
};

// ---- the JSON documents ----

// Begins the document of a command: {"command":..,"exitStatus":..,"errors":[..],
// "warnings":[..], then the caller's members; the caller ends the object.
void BeginDocument(tool_json::JsonWriter& json, const Context& context, const char* command,
                   int status);
// "scale":{"ip":"127.0.0.1","port":2000}
void ScaleMember(tool_json::JsonWriter& json, const Context& context);
void StringArray(tool_json::JsonWriter& json, const std::vector<std::string>& items);

// ---- goods files ----

// The goods file's text: the file, or standard input for "-". False, with a message given,
// when it cannot be read or is not UTF-8.
bool ReadGoodsText(Context& context, const std::string& path, std::string& text);
// The name of a goods file in messages: the path, or "standard input".
std::string FileName(const std::string& path);
// "FILE:LINE: record N (PLU P)", the place of an issue in messages.
std::string IssuePlace(const std::string& path, const GoodsIssue& issue);
// Gives every problem (as Fail) and warning (as Warn) of the check; with showWarnings false
// only the problems.
void ReportCheck(Context& context, const std::string& path, const GoodsCheck& check,
                 bool showWarnings = true);
// The issues as a JSON array of {"record","line","plu","attribute","value","message"}.
void IssuesArray(tool_json::JsonWriter& json, const std::vector<GoodsIssue>& issues);
// Reads and checks a goods file for a command that needs it good: the exit status when it is
// not (kCliCannotRun), with its problems given (not its warnings, which upload gives).
std::optional<int> ReadGoodGoods(Context& context, const std::string& path, GoodsCheck& check);

// ---- the add-in ----

// Starts the add-in and hands it the scale's address; the exit status when that fails.
std::optional<int> StartAddIn(Context& context, HostedComponent& component);
// Calls a method the main job needs; false with a message when the add-in has no such method.
bool CallNamed(Context& context, HostedComponent& component, const char* name,
               std::vector<tVariant> params, CellMaker& cells, CallOutcome& outcome);
// The texts the add-in wrote into the parameters, as they are.
std::vector<std::string> WrittenTexts(const CallOutcome& outcome);
// Shows them on standard error; false when it wrote none.
bool ShowWrittenTexts(Context& context, const CallOutcome& outcome);
// Runs work between OpenPort and ClosePort; the exit status. connected tells whether
// OpenPort connected.
int WithOpenPort(Context& context, const std::function<int(HostedComponent&, CellMaker&)>& work,
                 bool* connected = nullptr);

// ---- the commands in other files ----

int RunUpload(Context& context);
int RunTest(Context& context);
int RunRead(Context& context);
int RunVerify(Context& context);
int RunScaleInfo(Context& context);
int RunExpect(Context& context);
