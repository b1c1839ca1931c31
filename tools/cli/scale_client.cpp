/*
 * Talks to a scale over one TCP connection and turns what comes back into an outcome and a
 * message. `Ask` sends a request, feeds received bytes to a frame splitter until a frame or the
 * deadline ends the wait, and leaves the connection open only after an answer or a refusal.
 * `ReadPlu` builds on it: it asks for one PLU, checks that the record is the one requested and
 * fills the caller's record. `Connect` must succeed before `Ask` can do anything, and again after
 * an outcome that closed the connection.
 */
#include "tools/cli/scale_client.h"

#include "tools/cli/goods_check.h"

#include <chrono>
#include <cstdio>

namespace sp = scale_protocol;

bool ScaleClient::Connect(std::uint32_t address, std::uint16_t port, int timeoutMs,
                          std::string& error) {
    Close();
    m_connection = platform::ConnectTcp(address, port, timeoutMs, error);
    return m_connection.IsOpen();
}

void ScaleClient::Close() {
    if (m_connection.IsOpen())
        m_connection.CloseGracefully();
}

ScaleClient::Answer ScaleClient::Ask(const sp::Bytes& request, char object, int timeoutMs) {
    Answer answer;
    // The default `Answer` already says `Failed`, so a request without a connection needs no
    // outcome of its own.
    if (!m_connection.IsOpen())
        return answer;
    // Each way out after this point passes through here. Closing on the broken outcomes keeps a
    // late or half-read answer from being taken for the reply to the next request.
    auto end = [&](Outcome outcome, std::string detail = {}) {
        answer.outcome = outcome;
        answer.detail = std::move(detail);
        if (outcome != Outcome::Answered && outcome != Outcome::Refused)
            m_connection.Close();
        return answer;
    };
    const platform::NetStatus sent =
        m_connection.SendAll(request.data(), request.size(), timeoutMs);
    if (sent != platform::NetStatus::Ok)
        return end(sent == platform::NetStatus::Closed ? Outcome::Closed : Outcome::Failed);

    using Clock = std::chrono::steady_clock;
    // The wait is counted from the end of the send and is one deadline for the whole answer, so a
    // scale that trickles bytes cannot extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    sp::FrameSplitter splitter;
    std::uint8_t buffer[1024];
    for (;;) {
        // Frames already buffered are used up before more is received, since one receive can bring
        // several pieces. On the first pass the splitter is empty and this loop ends at once.
        for (sp::FrameSplitter::Item item = splitter.Next();
             item.kind != sp::FrameSplitter::Kind::NeedMore; item = splitter.Next()) {
            if (item.kind == sp::FrameSplitter::Kind::Skipped)
                continue;
            if (item.kind == sp::FrameSplitter::Kind::Damaged)
                return end(Outcome::Damaged, std::string(sp::DamageText(item.damage)));
            const sp::Frame& frame = item.frame;
            // A refusal counts only when it names the object asked about; one for another object
            // ends below as an answer of another kind.
            if (frame.action == sp::kNoGood && frame.object == object) {
                const std::optional<sp::Acknowledgement> refusal = sp::ReadAcknowledgement(frame);
                if (!refusal)
                    return end(Outcome::Damaged, "a refusal of the wrong length");
                answer.error = refusal->error;
                return end(Outcome::Refused);
            }
            if (frame.action == sp::kWrite && frame.object == object) {
                answer.frame = frame;
                return end(Outcome::Answered);
            }
            return end(Outcome::Damaged, std::string("an answer of another kind (") + frame.action +
                                             frame.object + ")");
        }
        // The cast drops fractions, so 0.4 ms left becomes 0 and ends the wait here instead of
        // starting a receive with no time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return end(Outcome::NoAnswer, splitter.InFrame() ? "part of an answer" : "");
        std::size_t received = 0;
        const platform::NetStatus status =
            m_connection.Receive(buffer, sizeof buffer, static_cast<int>(left), received);
        if (status == platform::NetStatus::Timeout)
            return end(Outcome::NoAnswer, splitter.InFrame() ? "part of an answer" : "");
        if (status == platform::NetStatus::Closed)
            return end(Outcome::Closed);
        if (status != platform::NetStatus::Ok)
            return end(Outcome::Failed);
        splitter.Append(buffer, received);
    }
}

std::string DescribeAnswer(const ScaleClient::Answer& answer, int timeoutMs) {
    switch (answer.outcome) {
    case ScaleClient::Outcome::Answered:
        return "answered";
    case ScaleClient::Outcome::Refused: {
        const std::string_view meaning = sp::ErrorText(answer.error);
        return "refused it (error " + std::to_string(answer.error) +
               (meaning.empty() ? std::string() : ": " + std::string(meaning)) + ")";
    }
    case ScaleClient::Outcome::NoAnswer: {
        char seconds[32];
        // `%g` drops trailing zeros: 2000 ms gives "2" and 1500 ms gives "1.5".
        std::snprintf(seconds, sizeof seconds, "%g", timeoutMs / 1000.0);
        return std::string(answer.detail.empty() ? "did not answer"
                                                 : "sent only part of an answer") +
               " within " + seconds + " s";
    }
    case ScaleClient::Outcome::Closed:
        return "closed the connection";
    case ScaleClient::Outcome::Damaged:
        return "gave a damaged answer (" + answer.detail + ")";
    case ScaleClient::Outcome::Failed:
        break;
    }
    return "cannot be reached: the connection failed";
}

const char* OutcomeName(ScaleClient::Outcome outcome) {
    switch (outcome) {
    case ScaleClient::Outcome::Answered:
        return "answered";
    case ScaleClient::Outcome::Refused:
        return "refused";
    case ScaleClient::Outcome::NoAnswer:
        return "no-answer";
    case ScaleClient::Outcome::Closed:
        return "closed";
    case ScaleClient::Outcome::Damaged:
        return "damaged";
    case ScaleClient::Outcome::Failed:
        break;
    }
    return "failed";
}

PluReading ReadPlu(ScaleClient& client, int32_t plu, int timeoutMs, ScaleRecord& record) {
    PluReading reading;
    const std::uint32_t deptPlu = sp::MakeDeptPlu(1, static_cast<std::uint32_t>(plu));
    reading.answer = client.Ask(sp::PluReadRequest(deptPlu), sp::kPlu, timeoutMs);
    const ScaleClient::Answer& answer = reading.answer;
    // A refusal leaves the connection open, so the caller can go on to the next PLU after either
    // of these states.
    if (answer.outcome == ScaleClient::Outcome::Refused) {
        reading.state =
            answer.error == sp::kErrorNoData ? PluReading::Missing : PluReading::Refused;
        return reading;
    }
    // `state` keeps its initial `Failed` here, and `answer` tells why.
    if (answer.outcome != ScaleClient::Outcome::Answered)
        return reading;
    const std::optional<sp::PluAnswer> read = sp::ReadPluAnswer(answer.frame);
    // A well-formed record of another PLU is treated as damage, as its price and name would
    // otherwise be reported under the wrong number.
    if (!read || read->deptPlu != deptPlu) {
        reading.answer.outcome = ScaleClient::Outcome::Damaged;
        reading.answer.detail = !read ? "a PLU record of the wrong length"
                                      : "the record of DeptPLU " + std::to_string(read->deptPlu) +
                                            ", not " + std::to_string(deptPlu);
        // `Ask` saw a proper frame and left the connection open; closing it here keeps the rule
        // that a damaged answer ends the connection.
        client.Close();
        return reading;
    }
    // The name is held in two fields and joined before conversion. `record` is written only from
    // here on, so it stays untouched unless the state is `Held`.
    std::string name(read->plu.name1.begin(), read->plu.name1.end());
    name.append(read->plu.name2.begin(), read->plu.name2.end());
    record.plu = static_cast<int32_t>(read->plu.pluNumber);
    record.code = static_cast<int32_t>(read->plu.itemCode);
    record.price = static_cast<int32_t>(read->plu.unitPrice);
    record.name = ShownName(name, "?");
    reading.state = PluReading::Held;
    return reading;
}
