// The commands that read the scale over its own protocol (read, verify, scale-info, and the
// version read of test), and those that work out what an upload should give (expect, and
// verify of a simulator's table).
#include "tools/cli/cli_context.h"
#include "tools/cli/scale_client.h"
#include "tools/cli/text_file.h"

#include <cstdio>
#include <set>

namespace sp = scale_protocol;

namespace {

// ---- test ----

struct TestReport {
    // The two stages report separately: a stage that was never reached keeps "not-run", which
    // tells it apart from one that ran and failed.
    std::string testDevice = "not-run";  // "passed", "failed"
    std::vector<std::string> texts;      // the add-in's, on failure
    std::string versionRead = "not-run"; // OutcomeName of the version read
    std::optional<sp::VersionRecord> version;
};

void VersionMembers(tool_json::JsonWriter& json, const std::optional<sp::VersionRecord>& version);

// Tests in two stages: the add-in's own TestDevice, then a version read on a separate connection.
// The second runs only if the first passed, and the result is `kCliDone` only if something there
// answers in the scale's protocol.
int Test(Context& context, TestReport& report) {
    HostedComponent component(context.console);
    if (std::optional<int> failed = StartAddIn(context, component))
        return *failed;
    CellMaker cells;
    const std::vector<tVariant> params = {cells.Text(""), cells.Text("")};
    CallOutcome outcome;
    // If the call itself could not be made, the report still says "not-run", since nothing was
    // learnt about the scale.
    if (!CallNamed(context, component, "TestDevice", params, cells, outcome))
        return kCliFailed;
    if (!outcome.Succeeded()) {
        report.testDevice = "failed";
        report.texts = WrittenTexts(outcome);
        // Three cases give three messages: the add-in did not answer the call, it answered with
        // texts that are shown as they are, or it left no text to show and a general message
        // stands in.
        if (!outcome.answered)
            context.Fail("the add-in refused TestDevice");
        else if (!ShowWrittenTexts(context, outcome))
            context.Fail("the scale at " + context.Scale() + " cannot be reached");
        return kCliFailed;
    }
    report.testDevice = "passed";

    // The port takes connections; does a scale answer there?
    ScaleClient client;
    std::string error;
    ScaleClient::Answer answer;
    // If this connection fails, `answer` keeps its default `Failed` and `error` holds the reason;
    // the final message uses `error` to tell that case from a failed read.
    if (client.Connect(context.Address(), context.PortNumber(), kProbeWaitMs, error))
        answer = client.Ask(sp::VersionReadRequest(), sp::kVersion, kProbeWaitMs);
    if (answer.outcome == ScaleClient::Outcome::Answered) {
        report.version = sp::ReadVersionAnswer(answer.frame);
        if (!report.version) {
            // A frame of the right kind with an unreadable record is turned into `Damaged`, so
            // that it is reported as "damaged" and does not pass the test below.
            answer.outcome = ScaleClient::Outcome::Damaged;
            answer.detail = "a version record of the wrong length";
        }
    }
    report.versionRead = OutcomeName(answer.outcome);
    // A refusal is an answer in the scale's protocol too.
    if (answer.outcome == ScaleClient::Outcome::Answered ||
        answer.outcome == ScaleClient::Outcome::Refused) {
        context.Say("the scale at " + context.Scale() + " answers");
        return kCliDone;
    }
    context.Fail(context.Scale() +
                 " takes connections (TestDevice passed), but nothing there answers the "
                 "scale's protocol: at a version read it " +
                 (error.empty() ? DescribeAnswer(answer, kProbeWaitMs)
                                : "refused a second connection: " + error) +
                 ". Check that this is the scale's address and port.");
    return kCliFailed;
}

// ---- scale-info ----

struct CodeName {
    std::uint8_t code;
    const char* name;
};

const CodeName kTypeNames[] = {
    {sp::kTypeBench, "bench"},
    {sp::kTypePole, "pole"},
    {sp::kTypeHanging, "hanging"},
    {sp::kTypeSelfService, "self-service"},
};

const CodeName kLoadNames[] = {
    {sp::kLoadZero, "zero"},
    {sp::kLoadOn, "on"},
    {sp::kLoadOver, "over"},
};

// The array size is deduced, so a table can grow without a change here. A code not in the table
// gives null, which callers must replace before building a string.
template <std::size_t N> const char* NameOf(const CodeName (&names)[N], std::uint8_t code) {
    for (const CodeName& entry : names)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

std::string TypeName(std::uint8_t type) {
    // An unlisted type keeps its number in the text: code 200, if not listed, would show as "type
    // 200".
    const char* name = NameOf(kTypeNames, type);
    return name != nullptr ? name : "type " + std::to_string(type);
}

std::string LoadName(std::uint8_t load) {
    const char* name = NameOf(kLoadNames, load);
    // The number is not repeated here because the JSON gives it beside this name as `loadFlag`.
    return name != nullptr ? name : "unknown";
}

// A fixed-point number with its decimals: 1234 with 3 gives "1.234".
std::string Fixed(std::int64_t value, unsigned decimals) {
    // The sign is taken off first, so that the zero padding and the point work on digits alone; it
    // is put back at the end.
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (decimals > 9)
        decimals = 9;
    if (decimals > 0) {
        // Pads until one digit stands before the point: 5 with 3 decimals becomes "0005", then
        // "0.005". Without it the insert position below would be computed from too short a string.
        if (digits.size() <= decimals)
            digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, ".");
    }
    return (negative ? "-" : "") + digits;
}

std::string VersionText(const sp::VersionRecord& version) {
    return std::to_string(version.mainVersion) + "." + std::to_string(version.subVersion);
}

// Writes one whole object, which is empty when there is no version. The caller must have written
// the key before it, as both `test` and `scale-info` do.
void VersionMembers(tool_json::JsonWriter& json, const std::optional<sp::VersionRecord>& version) {
    json.BeginObject();
    if (version) {
        json.Key("model").Uint(version->modelNumber);
        json.Key("type").Uint(version->type).Key("typeName").String(TypeName(version->type));
        json.Key("version").String(VersionText(*version));
        json.Key("mainVersion").Uint(version->mainVersion);
        json.Key("subVersion").Uint(version->subVersion);
        json.Key("dataVersion").Uint(version->dataVersion);
        json.Key("scaleClass").Uint(version->scaleClass);
        json.Key("country").Uint(version->countryNumber);
        json.Key("scaleId").Uint(version->scaleId);
    }
    json.EndObject();
}

struct InfoReport {
    std::optional<sp::VersionRecord> version;
    std::optional<sp::StatusRecord> status;
};

// Makes both reads on one connection and shows whatever was obtained, even when one of them
// failed. Any failed read makes the result `kCliFailed`, and a later success does not reset it.
int ScaleInfo(Context& context, InfoReport& report) {
    ScaleClient client;
    std::string error;
    if (!client.Connect(context.Address(), context.PortNumber(), kConnectWaitMs, error)) {
        context.Fail("cannot connect to the scale at " + context.Scale() + ": " + error);
        return kCliFailed;
    }
    int status = kCliDone;
    const struct {
        const char* what;
        sp::Bytes request;
        char object;
    } reads[] = {{"version", sp::VersionReadRequest(), sp::kVersion},
                 {"status", sp::StatusReadRequest(), sp::kStatus}};
    for (const auto& read : reads) {
        // A refused version read leaves the connection open, so the status is still asked for.
        // After a timeout or a broken answer it is closed, and the loop stops without a second
        // message about the same cause.
        if (!client.IsOpen())
            break;
        ScaleClient::Answer answer = client.Ask(read.request, read.object, kAnswerWaitMs);
        if (answer.outcome == ScaleClient::Outcome::Answered) {
            const bool version = read.object == sp::kVersion;
            if (version)
                report.version = sp::ReadVersionAnswer(answer.frame);
            else
                report.status = sp::ReadStatusAnswer(answer.frame);
            // Only a record that could be decoded skips the failure path. An answer of the wrong
            // length is relabelled below so that it shares the message of the other failures.
            if (version ? report.version.has_value() : report.status.has_value())
                continue;
            answer.outcome = ScaleClient::Outcome::Damaged;
            answer.detail = std::string("a ") + read.what + " record of the wrong length";
        }
        context.Fail("the scale at " + context.Scale() + " " +
                     DescribeAnswer(answer, kAnswerWaitMs) + " at the " + read.what + " read");
        status = kCliFailed;
    }
    context.Say("scale at " + context.Scale());
    if (const auto& v = report.version) {
        context.Say("  model:     " + std::to_string(v->modelNumber));
        context.Say("  type:      " + TypeName(v->type));
        context.Say("  version:   " + VersionText(*v) + ", data structures version " +
                    std::to_string(v->dataVersion));
        context.Say("  class:     " + std::to_string(v->scaleClass) + ", country " +
                    std::to_string(v->countryNumber));
        context.Say("  scale id:  " + std::to_string(v->scaleId));
    }
    // The weight and the tare are whole numbers scaled by the same `weightDecimals`: 1250 with 3
    // decimals shows as "1.250". An unlisted load flag is shown by its number.
    if (const auto& s = report.status) {
        const std::string load = s->loadFlag == sp::kLoadZero ? "no load"
                                 : s->loadFlag == sp::kLoadOn ? "loaded"
                                 : s->loadFlag == sp::kLoadOver
                                     ? "overloaded"
                                     : "load flag " + std::to_string(s->loadFlag);
        context.Say("  weight:    " + Fixed(s->weight, s->weightDecimals) + ", " +
                    (s->stable ? "stable" : "not stable") + ", " + load);
        context.Say("  tare:      " + Fixed(s->tare, s->weightDecimals));
    }
    return status;
}

// The "version" and "status" keys are written even when their read failed, with an empty object as
// the value, so a consumer finds both in each document.
std::string ScaleInfoJson(const Context& context, const InfoReport& report, int status) {
    tool_json::JsonWriter json;
    BeginDocument(json, context, "scale-info", status);
    ScaleMember(json, context);
    json.Key("version");
    VersionMembers(json, report.version);
    json.Key("status").BeginObject();
    if (const auto& s = report.status) {
        json.Key("load").String(LoadName(s->loadFlag)).Key("loadFlag").Uint(s->loadFlag);
        json.Key("stable").Uint(s->stable);
        json.Key("weight")
            .Int(s->weight)
            .Key("weightText")
            .String(Fixed(s->weight, s->weightDecimals));
        json.Key("weightDecimals").Uint(s->weightDecimals).Key("weightUnit").Uint(s->weightUnit);
        json.Key("tare").Uint(s->tare).Key("tareText").String(Fixed(s->tare, s->weightDecimals));
        json.Key("tareFlag").Uint(s->tareFlag).Key("dualRange").Uint(s->dualRange);
        json.Key("unitPrice").Uint(s->unitPrice).Key("totalPrice").Uint(s->totalPrice);
        json.Key("priceDecimals").Uint(s->priceDecimals);
        json.Key("pluNumber").Uint(s->pluNumber).Key("department").Uint(s->department);
    }
    json.EndObject();
    return json.EndObject().Take();
}

// ---- read ----

struct PluLine {
    int32_t plu = 0;
    std::string state = "not-read"; // "held", "missing", "refused", "not-read"
    ScaleRecord record;
    std::uint8_t error = 0;
    std::string detail;
    bool asked = false; // false for those after the scale stopped answering
};

// The PLUs that were not asked for, as ranges.
std::string Unasked(const std::vector<PluLine>& lines, std::size_t& count) {
    // Collects only lines with no attempt made; a PLU whose read failed was asked for and is
    // reported with its own reason. The number of PLUs goes out through `count`, the text as the
    // result.
    std::vector<int32_t> plus;
    for (const PluLine& line : lines) {
        if (!line.asked)
            plus.push_back(line.plu);
    }
    count = plus.size();
    return PluRanges(plus);
}

// "N" or "N-M", each from 1 to 999,999.
bool ParsePluRange(const std::string& text, int32_t& first, int32_t& last) {
    auto number = [](const std::string& digits, int32_t& value) {
        // The length limit comes before the conversion, so `std::stoi` gets at most 999999 and
        // cannot overflow. Allowing digits alone rules out signs and spaces; leading zeros pass,
        // so "007" is 7.
        if (digits.empty() || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(digits);
        return value >= kLowestPlu && value <= kHighestPlu;
    };
    // Splits at the first dash only. "1-2-3" fails because "2-3" is not all digits, "-5" because
    // its first part is empty, and "100-1" because the range runs backwards.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return number(text, first) && number(text, last);
    return number(text.substr(0, dash), first) && number(text.substr(dash + 1), last) &&
           first <= last;
}

// Reads the PLUs in order on one connection; false when the scale stopped answering.
bool ReadPlus(Context& context, ScaleClient& client, std::vector<PluLine>& lines) {
    for (PluLine& line : lines) {
        // Set before the range check, so that a PLU the scale cannot take is listed with its own
        // reason and not among those left over when the scale stopped answering.
        line.asked = true;
        // Such a number can come from a goods file, as operands were checked earlier. No request
        // is sent for it, and reading goes on with the next.
        if (line.plu < kLowestPlu || line.plu > kHighestPlu) {
            line.detail = "the scale takes PLU numbers 1 to 999,999";
            continue;
        }
        const PluReading reading = ReadPlu(client, line.plu, kAnswerWaitMs, line.record);
        switch (reading.state) {
        case PluReading::Held:
            line.state = "held";
            break;
        case PluReading::Missing:
            line.state = "missing";
            break;
        // A refusal concerns this PLU alone and leaves the connection usable, so the loop
        // continues.
        case PluReading::Refused:
            line.state = "refused";
            line.error = reading.answer.error;
            line.detail = "the scale " + DescribeAnswer(reading.answer, kAnswerWaitMs);
            break;
        case PluReading::Failed:
            // The state stays "not-read" and the reason goes into `detail`. The connection is
            // closed by now, so the remaining lines are left with `asked` false.
            line.detail = "the scale " + DescribeAnswer(reading.answer, kAnswerWaitMs);
            context.Fail("the scale at " + context.Scale() + " " +
                         DescribeAnswer(reading.answer, kAnswerWaitMs) + " at the read of PLU " +
                         std::to_string(line.plu) + "; nothing more was read");
            return false;
        }
    }
    return true;
}

// Gathers the PLUs from operands and file, reads them, then prints one row for each PLU that was
// asked for. Operands and the file are checked before connecting, so a mistake there costs no
// contact with the scale. `lines` is filled for the JSON as well.
int Read(Context& context, std::vector<PluLine>& lines) {
    std::vector<int32_t> plus;
    std::set<int32_t> seen;
    // The set drops repeats while the vector keeps the order of first mention: "5 1-6" reads 5, 1,
    // 2, 3, 4, 6.
    auto add = [&](int32_t plu) {
        if (seen.insert(plu).second)
            plus.push_back(plu);
    };
    for (const std::string& operand : context.options.operands) {
        int32_t first = 0, last = 0;
        if (!ParsePluRange(operand, first, last)) {
            context.Fail("\"" + operand +
                         "\" is not a PLU number from 1 to 999,999 or a range such as 1-100 "
                         "(see " +
                         kProgram + " read --help)");
            return kCliUsage;
        }
        for (int32_t plu = first; plu <= last; ++plu)
            add(plu);
    }
    // The file adds to any operands given; it does not replace them. Only when both are absent is
    // the command unusable.
    if (!context.options.allFrom.empty()) {
        GoodsCheck check;
        if (std::optional<int> failed = ReadGoodGoods(context, context.options.allFrom, check))
            return *failed;
        for (const GoodsEntry& entry : check.records)
            add(entry.scale.plu);
    } else if (context.options.operands.empty()) {
        context.Fail(std::string("read needs PLU numbers or --all-from FILE (see ") + kProgram +
                     " read --help)");
        return kCliUsage;
    }
    for (int32_t plu : plus) {
        PluLine line;
        line.plu = plu;
        lines.push_back(line);
    }
    ScaleClient client;
    std::string error;
    if (!client.Connect(context.Address(), context.PortNumber(), kConnectWaitMs, error)) {
        context.Fail("cannot connect to the scale at " + context.Scale() + ": " + error);
        return kCliFailed;
    }
    const bool whole = ReadPlus(context, client, lines);
    context.Say(TableHeading());
    std::size_t absent = 0;
    for (const PluLine& line : lines) {
        // Counts each PLU that is not held, including refused ones and those never asked for, so
        // it decides the exit status along with `whole`.
        absent += line.state != "held";
        if (!line.asked)
            continue;
        char number[16];
        // Eleven characters for the longest 32-bit number, two spaces and the terminator make 14,
        // so the buffer is large enough even for an out-of-range PLU.
        std::snprintf(number, sizeof number, "%8ld  ", static_cast<long>(line.plu));
        if (line.state == "held")
            context.Say(RecordLine(line.record));
        else if (line.state == "missing")
            context.Say(number + std::string("not on the scale"));
        else
            context.Say(number + std::string("not read: ") + line.detail);
    }
    std::size_t unasked = 0;
    const std::string ranges = Unasked(lines, unasked);
    if (unasked > 0)
        context.Say("not read after that: " + Counted(unasked, "PLU", "PLUs") + ", " + ranges);
    // When the reading broke off, `ReadPlus` has already given the failure message; this one is
    // for a complete run with gaps.
    if (absent > 0 && whole)
        context.Fail(CountText(absent) + " of " + Counted(lines.size(), "PLU", "PLUs") +
                     " not on the scale or not read");
    return absent > 0 || !whole ? kCliFailed : kCliDone;
}

std::string ReadJson(const Context& context, const std::vector<PluLine>& lines, int status) {
    tool_json::JsonWriter json;
    BeginDocument(json, context, "read", status);
    ScaleMember(json, context);
    std::size_t held = 0, missing = 0;
    json.Key("plus").BeginArray();
    for (const PluLine& line : lines) {
        held += line.state == "held";
        missing += line.state == "missing";
        json.BeginObject().Key("plu").Int(line.plu).Key("state").String(line.state);
        json.Key("code").Int(line.record.code).Key("price").Int(line.record.price);
        // The price text is filled only for a held PLU, so that a price which was never read is
        // not shown as an amount.
        json.Key("priceText").String(line.state == "held" ? PriceText(line.record.price) : "");
        json.Key("name").String(line.record.name).Key("error").Uint(line.error);
        json.Key("detail").String(line.detail).EndObject();
    }
    json.EndArray();
    json.Key("held").Uint(held).Key("missing").Uint(missing);
    // The remainder takes in refused, out-of-range and never-asked PLUs: of 10 lines with 6 held
    // and 1 missing, 3 are not read. The three counts therefore add up to the number of lines.
    json.Key("notRead").Uint(lines.size() - held - missing);
    return json.EndObject().Take();
}

// ---- verify ----

struct VerifyReport {
    std::string form; // "scale" or "table"
    std::size_t records = 0, same = 0, differing = 0, missing = 0, notRead = 0;
    std::vector<Difference> differences;
};

// Derives the counts from the list, so `records` and `differences` must be filled in first. It
// adds to `missing` and `notRead`, so it is meant to run once on a report.
void CountDifferences(VerifyReport& report) {
    // A set, because one PLU may differ in code, price and name at once but is one differing PLU.
    // With 10 records, one wrong in both price and name, one missing and one not read, 7 are the
    // same.
    std::set<int32_t> differing;
    for (const Difference& d : report.differences) {
        if (d.kind == Difference::Missing)
            ++report.missing;
        else if (d.kind == Difference::NotRead)
            ++report.notRead;
        else if (d.kind == Difference::Code || d.kind == Difference::Price ||
                 d.kind == Difference::Name)
            differing.insert(d.plu);
    }
    report.differing = differing.size();
    report.same = report.records - report.differing - report.missing - report.notRead;
}

// The goods file against what the scale holds, read back over the scale's protocol.
int VerifyScale(Context& context, VerifyReport& report) {
    const std::string& path = context.options.operands[0];
    GoodsCheck check;
    if (std::optional<int> failed = ReadGoodGoods(context, path, check))
        return *failed;
    // By PLU; a PLU met twice: the later record is the one the scale keeps.
    std::map<int32_t, const GoodsEntry*> expected;
    // The map holds pointers into `check.records`, so `check` must outlive it and its records must
    // not be changed meanwhile. Assigning by key lets the later record win.
    for (const GoodsEntry& entry : check.records)
        expected[entry.scale.plu] = &entry;
    report.records = expected.size();
    ScaleClient client;
    std::string error;
    if (!client.Connect(context.Address(), context.PortNumber(), kConnectWaitMs, error)) {
        context.Fail("cannot connect to the scale at " + context.Scale() + ": " + error);
        return kCliFailed;
    }
    std::vector<PluLine> lines;
    // The map's order makes the scale be read in ascending PLU order, whatever the order in the
    // file.
    for (const auto& entry : expected) {
        PluLine line;
        line.plu = entry.first;
        lines.push_back(line);
    }
    // The result is not needed here: lines without an answer become `NotRead` differences below,
    // which make the command fail.
    ReadPlus(context, client, lines);
    for (const PluLine& line : lines) {
        // The comparison is with the record as it is expected to read back, not with the goods
        // entry itself.
        const ScaleRecord want = ExpectedReadBack(*expected[line.plu]);
        if (line.state == "held" || line.state == "missing") {
            // A null record tells the comparison that the scale does not hold this PLU, so missing
            // and held PLUs go through the same call.
            for (Difference& d :
                 CompareReadBack(want, line.state == "held" ? &line.record : nullptr))
                report.differences.push_back(std::move(d));
            continue;
        }
        // Everything neither held nor missing lands here: refused, out of range, broken off or
        // never asked. Its contents are unknown, so it is counted apart from a real difference.
        Difference d;
        d.kind = Difference::NotRead;
        d.plu = line.plu;
        d.text =
            "PLU " + std::to_string(line.plu) + ": not read" +
            (line.asked ? ": " + line.detail : std::string(" after the scale stopped answering"));
        report.differences.push_back(d);
    }
    CountDifferences(report);
    // Only the printed output is shortened with this set; `report.differences` keeps one entry for
    // each PLU not asked for, so the JSON stays complete.
    std::set<int32_t> unaskedPlus;
    for (const PluLine& line : lines) {
        if (!line.asked)
            unaskedPlus.insert(line.plu);
    }
    for (const Difference& d : report.differences) {
        // Those after the scale stopped answering are named once, as ranges.
        if (d.kind != Difference::NotRead || unaskedPlus.count(d.plu) == 0)
            context.Say(d.text);
    }
    std::size_t unasked = 0;
    const std::string ranges = Unasked(lines, unasked);
    if (unasked > 0)
        context.Say("not read after that: " + Counted(unasked, "PLU", "PLUs") + ", " + ranges);
    std::string summary = Counted(report.records, "PLU", "PLUs") + " of " + FileName(path) +
                          " read back from the scale at " + context.Scale() + ": ";
    if (report.differences.empty()) {
        summary += "all as in the file";
    } else {
        // The not-read count is added only when there is one; the other three are given whenever
        // there is a difference, zeros included.
        summary += CountText(report.same) + " as in the file, " + CountText(report.differing) +
                   " differ, " + CountText(report.missing) + " missing";
        if (report.notRead > 0)
            summary += ", " + CountText(report.notRead) + " not read";
    }
    context.Say(summary);
    return report.differences.empty() ? kCliDone : kCliFailed;
}

// The table a file stands for: a goods file, or a JSON table such as expect prints.
bool ReadTable(Context& context, const std::string& path, bool goodsAllowed, ScaleTable& table) {
    std::string text;
    if (!ReadGoodsText(context, path, text))
        return false;
    // The form is told by the first character that is not white space: "{" means a JSON table. The
    // file's name plays no part.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && text[first] == '{';
    // Where goods are not allowed, any text is parsed as JSON, so a goods file given as the
    // received table ends in the parser's error message.
    if (json || !goodsAllowed) {
        std::string error;
        if (!ReadTableJson(text, table, error)) {
            context.Fail(FileName(path) + ": " + error);
            return false;
        }
        return true;
    }
    const GoodsCheck check = CheckGoods(text);
    // The check is reported before its result is tested, so the user sees the findings also when
    // the file is rejected.
    ReportCheck(context, path, check, false);
    if (!check.Good())
        return false;
    table = ExpectedTable(check);
    return true;
}

// The goods file against the table that the scale simulator wrote.
int VerifyTable(Context& context, VerifyReport& report) {
    const std::vector<std::string>& files = context.options.operands;
    // Looks at the options actually given on the command line. A scale address means nothing when
    // two files are compared, so it is refused, not ignored.
    for (const std::string& name : context.options.given) {
        if (name == "--ip" || name == "--port") {
            context.Fail("verify EXPECTED TABLE.json compares two files and takes no " + name +
                         "; verify FILE.xml reads the scale (see " + kProgram + " verify --help)");
            return kCliUsage;
        }
    }
    ScaleTable expected, received;
    // The expected file is read first, and if that fails the second is not opened. Either failure
    // means that no comparison took place, which has its own exit code.
    if (!ReadTable(context, files[0], true, expected) ||
        !ReadTable(context, files[1], false, received))
        return kCliCannotRun;
    report.records = expected.records.size();
    // A long table shows its count and both ends; a short one shows in full.
    constexpr std::size_t kShownInFull = 200, kShownAtEachEnd = 10;
    const std::vector<std::string> lines = TableLines(received); // a heading, then the rows
    // Relies on the heading being present; without it the subtraction would wrap for an empty
    // list. It also makes row i sit at index i.
    const std::size_t rows = lines.size() - 1;
    if (rows <= kShownInFull) {
        context.Say("The scale's goods table:");
        for (const std::string& line : lines)
            context.Say(line);
    } else {
        context.Say("The scale's goods table: " + std::to_string(rows) +
                    " records; the first and the last " + std::to_string(kShownAtEachEnd) + ":");
        context.Say(lines[0]);
        for (std::size_t i = 1; i <= kShownAtEachEnd; ++i)
            context.Say(lines[i]);
        context.Say("     ...");
        // With 250 rows this runs from 241 to 250, the last ten. As long tables have more than 200
        // rows, the two ends cannot overlap.
        for (std::size_t i = rows - kShownAtEachEnd + 1; i <= rows; ++i)
            context.Say(lines[i]);
    }
    // The count fields serve the JSON; the exit status depends on the list alone, so a difference
    // of any kind fails the command.
    report.differences = CompareTables(expected, received);
    CountDifferences(report);
    for (const Difference& d : report.differences)
        context.console.Err(d.text);
    if (!report.differences.empty()) {
        context.Fail(std::to_string(report.differences.size()) + " difference(s) between " +
                     FileName(files[0]) + " and " + FileName(files[1]));
        return kCliFailed;
    }
    context.Say(std::to_string(expected.records.size()) + " record(s) arrived as sent.");
    return kCliDone;
}

std::string VerifyJson(const Context& context, const VerifyReport& report, int status) {
    const std::vector<std::string>& files = context.options.operands;
    tool_json::JsonWriter json;
    BeginDocument(json, context, "verify", status);
    json.Key("form").String(report.form).Key("file").String(files[0]);
    // The second file exists only in the table form, so the size is tested before it is indexed.
    json.Key("table").String(files.size() > 1 ? files[1] : "");
    // The "scale" key is present in both forms, but holds an empty object when no scale was
    // involved.
    if (report.form == "scale")
        ScaleMember(json, context);
    else
        json.Key("scale").BeginObject().EndObject();
    json.Key("records").Uint(report.records).Key("same").Uint(report.same);
    json.Key("differing").Uint(report.differing).Key("missing").Uint(report.missing);
    json.Key("notRead").Uint(report.notRead).Key("differences").BeginArray();
    for (const Difference& d : report.differences) {
        json.BeginObject().Key("plu").Int(d.plu).Key("kind").String(DifferenceKindName(d.kind));
        json.Key("expected").String(d.expected).Key("received").String(d.received);
        json.Key("text").String(d.text).EndObject();
    }
    json.EndArray();
    return json.EndObject().Take();
}

} // namespace

// The report is written as JSON whatever the status, so a failed test still yields a document with
// the stages that were reached.
int RunTest(Context& context) {
    TestReport report;
    const int status = Test(context, report);
    if (context.options.json) {
        tool_json::JsonWriter json;
        BeginDocument(json, context, "test", status);
        ScaleMember(json, context);
        json.Key("testDevice").String(report.testDevice).Key("addinTexts");
        StringArray(json, report.texts);
        json.Key("versionRead").String(report.versionRead).Key("versionWaitMs").Int(kProbeWaitMs);
        json.Key("version");
        VersionMembers(json, report.version);
        context.console.Out(json.EndObject().Take());
    }
    return status;
}

int RunScaleInfo(Context& context) {
    InfoReport report;
    const int status = ScaleInfo(context, report);
    if (context.options.json)
        context.console.Out(ScaleInfoJson(context, report, status));
    return status;
}

int RunRead(Context& context) {
    // Filled by `Read` as it goes; it stays empty after a usage error or a bad file, and the JSON
    // then has an empty "plus" array.
    std::vector<PluLine> lines;
    const int status = Read(context, lines);
    if (context.options.json)
        context.console.Out(ReadJson(context, lines, status));
    return status;
}

int RunVerify(Context& context) {
    VerifyReport report;
    // The number of operands picks the form: one file is checked against the scale, otherwise two
    // files are compared. The operands are indexed without a check, so their number must have been
    // validated before this call.
    report.form = context.options.operands.size() == 1 ? "scale" : "table";
    const int status =
        report.form == "scale" ? VerifyScale(context, report) : VerifyTable(context, report);
    if (context.options.json)
        context.console.Out(VerifyJson(context, report, status));
    return status;
}

// Needs no scale: it works out the table from the goods file alone. Nothing is printed as a table
// unless the file passes the check, so the output can be kept as the expected side of a later
// `verify`.
int RunExpect(Context& context) {
    const std::string& path = context.options.operands[0];
    std::string text;
    if (!ReadGoodsText(context, path, text))
        return kCliCannotRun;
    const GoodsCheck check = CheckGoods(text);
    ReportCheck(context, path, check, false);
    if (!check.Good())
        return kCliCannotRun;
    context.console.Out(TableJson(ExpectedTable(check)));
    return kCliDone;
}
