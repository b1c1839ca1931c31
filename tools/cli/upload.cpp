// tavrolink upload: the check of the whole file, then the records in batches through the
// add-in, with a progress line, and an account of a failed batch read back from the scale.
#include "tools/cli/cli_context.h"
#include "tools/cli/scale_client.h"

#include <chrono>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

// Upload fills the place and the add-in's texts, then ReadBack fills the rest. A number of 0 marks
// the whole struct as unused, and both Upload and UploadJson test it. With batches of 100, the
// third covers indexes 200 to 299 and is stored as number 3, first 201, last 300.
struct FailedBatch {
    std::size_t number = 0;          // from 1; 0 when no batch failed
    std::size_t first = 0, last = 0; // its records' numbers in the file, from 1
    int firstLine = 0, lastLine = 0;
    std::vector<std::string> texts;   // what the add-in wrote
    std::string readBack = "not-run"; // "done", "failed" or "not-run"
    std::string readError;
    std::vector<int32_t> held;      // its PLUs that the scale holds
    std::vector<int32_t> differing; // of those, the ones that hold other values than the file
};

// Upload fills this as it goes and sets outcome before each of its returns, so UploadJson can
// describe a run that stopped at any step. completed and sent count only batches that succeeded.
struct UploadReport {
    std::string outcome = "not-run";
    GoodsCheck check;
    std::size_t batches = 0, completed = 0, sent = 0;
    FailedBatch failed;
    long long elapsedMs = 0;
};

// Appends a blank, the name and the quoted value. Only the value is escaped, so the name must
// already be a valid XML name. An apostrophe needs no escape inside double quotes.
void AppendAttribute(std::string& xml, const char* name, const std::string& value) {
    xml += ' ';
    xml += name;
    xml += "=\"";
    for (char c : value) {
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        case '"':
            xml += "&quot;";
            break;
        // The unsigned cast keeps UTF-8 bytes of 0x80 and above out of the control range where
        // char is signed. A tab becomes a reference to 9, since a parser turns a raw one in an
        // attribute into a blank.
        default:
            // A control character as a reference, so that the parser gives it back as it is.
            if (static_cast<unsigned char>(c) < 0x20)
                xml += "&#" + std::to_string(static_cast<int>(c)) + ";";
            else
                xml += c;
        }
    }
    xml += '"';
}

// The goods text of records [from, to): each record on its line of the file, so that the
// add-in's line numbers are the file's.
std::string BatchXml(const std::vector<GoodsEntry>& records, std::size_t from, std::size_t to) {
    std::string xml = "<Table>";
    int line = 1;
    for (std::size_t i = from; i < to; ++i) {
        const GoodsEntry& record = records[i];
        if (record.line > line) {
            xml.append(static_cast<std::size_t>(record.line - line), '\n');
            line = record.line;
        }
        xml += "<Record";
        AppendAttribute(xml, "PLU", record.plu);
        AppendAttribute(xml, "Code", record.code);
        AppendAttribute(xml, "Name", record.name);
        AppendAttribute(xml, "Price", record.price);
        xml += "/>";
    }
    // An empty range gives a table element with no records, which is what Upload sends for an
    // empty file.
    return xml + "</Table>";
}

std::string Batches(std::size_t count) {
    return CountText(count) + (count == 1 ? " batch" : " batches");
}

// Reads the failed batch's PLUs back from the scale over its own protocol.
void ReadBack(Context& context, const GoodsCheck& check, FailedBatch& failed) {
    ScaleClient client;
    std::string error;
    if (!client.Connect(context.Address(), context.PortNumber(), kConnectWaitMs, error)) {
        failed.readBack = "failed";
        failed.readError = "cannot connect to the scale at " + context.Scale() + ": " + error;
        return;
    }
    // A PLU met twice in the batch: the later record is the one the scale should hold.
    std::map<int32_t, const GoodsEntry*> latest;
    // first counts from 1, hence the subtraction. For an empty table first is 1 and last is 0, so
    // the loop does not run.
    for (std::size_t i = failed.first - 1; i < failed.last; ++i)
        latest[check.records[i].scale.plu] = &check.records[i];
    // The map is ordered by number, so held and differing come out ascending and without
    // duplicates.
    for (const auto& entry : latest) {
        const int32_t plu = entry.first;
        if (plu < kLowestPlu || plu > kHighestPlu)
            continue; // the scale takes no such number; reading it would name another PLU
        ScaleRecord held;
        const PluReading reading = ReadPlu(client, plu, kAnswerWaitMs, held);
        // One failed read ends the whole read-back. The PLUs gathered before it stay in held and
        // differing and still reach the JSON, so those lists are complete only when readBack is
        // "done".
        if (reading.state == PluReading::Failed) {
            failed.readBack = "failed";
            failed.readError = "the scale " + DescribeAnswer(reading.answer, kAnswerWaitMs) +
                               " at the read of PLU " + std::to_string(plu);
            return;
        }
        // The read got an answer but no record, so this PLU is left out of held; that is not an
        // error.
        if (reading.state != PluReading::Held)
            continue;
        failed.held.push_back(plu);
        // An empty comparison means that the scale's record agrees with the file. A PLU is added
        // here only after it went into held, so differing is a subset of held.
        if (!CompareReadBack(ExpectedReadBack(*entry.second), &held).empty())
            failed.differing.push_back(plu);
    }
    failed.readBack = "done";
}

// Tells where the upload stopped, what was completed before it, and what the scale now holds of
// the failed batch. ReadBack must have run first, since its result picks the last message.
void ReportFailedBatch(Context& context, const std::string& path, const UploadReport& report) {
    const FailedBatch& failed = report.failed;
    std::string where = "batch " + std::to_string(failed.number) + " of " +
                        std::to_string(report.batches) + " failed: records " +
                        CountText(failed.first) + " to " + CountText(failed.last) + " of " +
                        FileName(path) + ", lines " + std::to_string(failed.firstLine) + " to " +
                        std::to_string(failed.lastLine);
    // In the first batch the add-in's record numbers and the file's are the same, so the note
    // would add nothing.
    if (failed.number > 1)
        where += " (the add-in numbers the records of each batch from 1; its line numbers are "
                 "the file's)";
    context.Fail(where);
    if (report.completed == 0)
        context.Fail("no batch completed before it");
    else
        context.Fail("completed before it: " +
                     std::string(report.completed == 1
                                     ? "batch 1"
                                     : "batches 1 to " + std::to_string(report.completed)) +
                     ", " + Counted(report.sent, "record", "records"));
    if (failed.readBack != "done") {
        context.Fail("cannot read the batch back: " + failed.readError);
        return;
    }
    // Counts different PLUs, not records, to match held, where a repeated PLU stands once. Records
    // with PLUs 5, 5 and 7 make 2. Numbers that ReadBack skipped as out of range are counted too.
    const std::size_t plus = [&] {
        std::set<int32_t> distinct;
        for (std::size_t i = failed.first - 1; i < failed.last; ++i)
            distinct.insert(report.check.records[i].scale.plu);
        return distinct.size();
    }();
    if (failed.held.empty()) {
        context.Fail("read back, the scale holds none of the batch's " + CountText(plus) + " PLUs");
        return;
    }
    std::string held = "read back, the scale holds " + CountText(failed.held.size()) +
                       " of the batch's " + CountText(plus) + " PLUs: " + PluRanges(failed.held);
    if (!failed.differing.empty())
        held += "; of these, " + CountText(failed.differing.size()) +
                (failed.differing.size() == 1 ? " holds" : " hold") +
                " other values than the file: " + PluRanges(failed.differing);
    context.Fail(held);
}

// Reads and checks the file, sends it in batches through one open port, and on a refused batch
// reads that batch back. Returns the exit status, while the details go into report for the JSON.
int Upload(Context& context, const std::string& path, UploadReport& report) {
    std::string text;
    if (!ReadGoodsText(context, path, text)) {
        report.outcome = "unreadable";
        return kCliCannotRun;
    }
    // The whole file is checked before the port is opened, so a bad record near the end cannot
    // leave the scale with half a file.
    report.check = CheckGoods(text);
    const GoodsCheck& check = report.check;
    ReportCheck(context, path, check);
    if (!check.Good()) {
        report.outcome = "bad-goods";
        // The check can fail without listing bad records; a count of them would then mislead, so
        // it is left out.
        if (!check.problems.empty())
            context.Fail(Counted(check.problems.size(), "bad record", "bad records") + " in " +
                         FileName(path) + ": nothing was sent; correct them and try again (see " +
                         kProgram + " upload --help)");
        return kCliFailed;
    }
    const std::size_t total = check.records.size();
    // This divides the record count below, so it must not be zero.
    const std::size_t batch = context.options.batch;
    if (context.options.dryRun) {
        report.outcome = "checked";
        context.Say(FileName(path) + ": " + Counted(total, "record", "records") +
                    (total == 1 ? ", good" : ", all good") +
                    (check.warnings.empty()
                         ? std::string()
                         : " (" + Counted(check.warnings.size(), "warning", "warnings") + ")") +
                    "; nothing sent (--dry-run)");
        return kCliDone;
    }
    // An empty table still goes, as one batch: the add-in connects and sends nothing.
    report.batches = total == 0 ? 1 : (total + batch - 1) / batch;

    // In Auto mode progress needs both a terminal and more than kProgressFrom records. The choice
    // also decides whether the closing "sent" line is written.
    const ProgressMode mode = context.options.progress;
    const bool progress =
        mode == ProgressMode::Always ||
        (mode == ProgressMode::Auto && context.errIsTerminal && total > kProgressFrom);
    const Clock::time_point start = Clock::now();
    ProgressMeter meter(total, start);
    // Set through the last argument of WithOpenPort. It separates a run that never got a
    // connection from one that failed later, which status alone does not tell.
    bool connected = false;
    int status = WithOpenPort(
        context,
        [&](HostedComponent& component, CellMaker& cells) {
            // With 250 records and batches of 100 there are three passes: 0 to 100, 100 to 200 and
            // 200 to 250, where min trims the last. The batches go in file order, and the first
            // failure ends the loop.
            for (std::size_t b = 0; b < report.batches; ++b) {
                const std::size_t from = b * batch, to = std::min(total, from + batch);
                CellMaker goods; // one batch's text at a time
                const std::vector<tVariant> params = {
                    cells.Text(""), goods.Text(BatchXml(check.records, from, to)), cells.Text("")};
                CallOutcome outcome;
                // This return leaves failed.number at 0, so no read-back follows and the run ends
                // in the plain failure branch further down.
                if (!CallNamed(context, component, "UploadGoods", params, goods, outcome))
                    return static_cast<int>(kCliFailed);
                if (!outcome.Succeeded()) {
                    FailedBatch& failed = report.failed;
                    failed.number = b + 1;
                    failed.first = from + 1;
                    failed.last = to;
                    failed.firstLine = to > from ? check.records[from].line : 1;
                    failed.lastLine = to > from ? check.records[to - 1].line : 1;
                    failed.texts = WrittenTexts(outcome);
                    if (!ShowWrittenTexts(context, outcome))
                        context.Fail("the add-in refused UploadGoods");
                    return static_cast<int>(kCliFailed);
                }
                // Advanced only after the add-in accepted the batch, so after a failure both still
                // describe the last batch that went through.
                report.completed = b + 1;
                report.sent = to;
                if (progress) {
                    const std::string line = meter.Update(to, Clock::now());
                    if (!line.empty())
                        context.console.Status(line, context.errIsTerminal);
                }
            }
            return static_cast<int>(kCliDone);
        },
        &connected);
    context.console.EndStatus();
    // Covers all of WithOpenPort, connecting included, but not the read-back after a failure.
    report.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (!connected) {
        report.outcome = status == kCliCannotRun ? "not-run" : "cannot-connect";
        return status;
    }
    // Tested before status, because a refused batch also gives a failing status and would
    // otherwise end below without the read-back.
    if (report.failed.number != 0) {
        report.outcome = "failed";
        // After ClosePort: a scale takes one connection at a time.
        ReadBack(context, check, report.failed);
        ReportFailedBatch(context, path, report);
        return kCliFailed;
    }
    if (status != kCliDone) {
        report.outcome = "failed";
        return status;
    }
    report.outcome = "uploaded";
    context.Say("uploaded " + FileName(path) + " to the scale at " + context.Scale());
    // The progress display already showed the count, and with JSON the same figures are in the
    // document, so the line is dropped in both cases.
    if (!progress && !context.options.json)
        context.console.Err("sent " + Counted(report.sent, "record", "records") + " in " +
                            Batches(report.batches));
    return kCliDone;
}

void IntArray(tool_json::JsonWriter& json, const std::vector<int32_t>& items) {
    json.BeginArray();
    for (int32_t item : items)
        json.Int(item);
    json.EndArray();
}

// Writes the same top-level keys for each outcome; steps that were not reached show their initial
// values. failedBatch is an empty object unless a batch was refused, so readers must expect its
// members to be absent.
std::string UploadJson(const Context& context, const std::string& path, const UploadReport& report,
                       int status) {
    tool_json::JsonWriter json;
    BeginDocument(json, context, "upload", status);
    json.Key("file").String(path);
    ScaleMember(json, context);
    json.Key("mode").String(context.options.dryRun ? "dry-run" : "upload");
    json.Key("outcome").String(report.outcome);
    json.Key("fileError").String(report.check.fileError);
    json.Key("records").Uint(report.check.records.size());
    json.Key("badRecords");
    IssuesArray(json, report.check.problems);
    json.Key("recordWarnings");
    IssuesArray(json, report.check.warnings);
    json.Key("batchSize").Uint(context.options.batch);
    json.Key("batches").Uint(report.batches);
    json.Key("batchesCompleted").Uint(report.completed);
    json.Key("sent").Uint(report.sent);
    json.Key("elapsedMs").Int(report.elapsedMs);
    json.Key("failedBatch").BeginObject();
    const FailedBatch& failed = report.failed;
    if (failed.number != 0) {
        json.Key("number").Uint(failed.number);
        json.Key("firstRecord").Uint(failed.first).Key("lastRecord").Uint(failed.last);
        json.Key("firstLine").Int(failed.firstLine).Key("lastLine").Int(failed.lastLine);
        json.Key("addinTexts");
        StringArray(json, failed.texts);
        json.Key("readBack").String(failed.readBack).Key("readError").String(failed.readError);
        json.Key("held");
        IntArray(json, failed.held);
        json.Key("differing");
        IntArray(json, failed.differing);
    }
    json.EndObject();
    return json.EndObject().Take();
}

} // namespace

// Needs at least one operand, since the first is taken without a test. The JSON is written last,
// from the finished report, and carries the same status that is returned.
int RunUpload(Context& context) {
    const std::string& path = context.options.operands[0];
    UploadReport report;
    const int status = Upload(context, path, report);
    if (context.options.json)
        context.console.Out(UploadJson(context, path, report, status));
    return status;
}
