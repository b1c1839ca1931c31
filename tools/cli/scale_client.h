// The computer's side of the scale's own protocol, for reading a scale directly over TCP
// (the add-in has no read method): one request at a time, each answer waited for within a
// bound, with the frames of tools/scale_protocol.
#pragma once

#include "platform/net.h"
#include "tools/scale_protocol/scale_protocol.h"

#include <cstdint>
#include <string>

class ScaleClient {
public:
    // How a request went.
    enum class Outcome {
        Answered, // the answer of the kind asked for, in frame
        Refused,  // an N answer, with its error number
        NoAnswer, // nothing (or only part of an answer) within the wait
        Closed,   // the scale closed the connection
        Damaged,  // an answer with a fault, or of another kind than asked for
        Failed,   // not connected, or the connection failed
    };

    struct Answer {
        Outcome outcome = Outcome::Failed;
        scale_protocol::Frame frame; // with Answered
        std::uint8_t error = 0;      // with Refused
        std::string detail;          // with Damaged: what is wrong
    };

    ~ScaleClient() { Close(); }

    // Connects within timeoutMs; false with the reason.
    bool Connect(std::uint32_t address, std::uint16_t port, int timeoutMs, std::string& error);
    bool IsOpen() const { return m_connection.IsOpen(); }
    // Closes without losing what the scale still has to read.
    void Close();

    // Sends the request and waits up to timeoutMs for the scale's answer about `object`: a
    // W frame of that object, or an N refusal. Bytes outside any frame are passed over. After
    // any outcome but Answered and Refused the connection is closed.
    Answer Ask(const scale_protocol::Bytes& request, char object, int timeoutMs);

private:
    platform::TcpConnection m_connection;
};

// What a failed Ask means, for a message: "did not answer within 2 s", "closed the
// connection", "refused it (error 98: data does not exist)"...
std::string DescribeAnswer(const ScaleClient::Answer& answer, int timeoutMs);
// "answered", "refused", "no-answer", "closed", "damaged", "failed", for --json.
const char* OutcomeName(ScaleClient::Outcome outcome);

struct ScaleRecord;

// One PLU read from a scale (DeptPLU 1,000,000 + plu, the add-in's department 1).
struct PluReading {
    enum State {
        Held,    // the scale holds it: record
        Missing, // the scale refused the read with error 98, no such data
        Refused, // the scale refused the read with another error
        Failed,  // no answer, a damaged one, or the connection ended: read no more
    } state = Failed;
    ScaleClient::Answer answer;
};
// The record read, as a ScaleRecord whose name shows the device's bytes (ASCII, А to я,
// other bytes as '?').
PluReading ReadPlu(ScaleClient& client, int32_t plu, int timeoutMs, ScaleRecord& record);
