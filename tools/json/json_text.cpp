// JSON string literals and the compact writer.
#include "tools/json/json_text.h"

#include <utility>

namespace tool_json {

namespace {

// The short escapes JSON has for control characters; the others are written as \u00XX.
constexpr struct {
    char byte;
    char letter;
} kShortEscapes[] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendControl(std::string& out, unsigned char c) {
    for (const auto& escape : kShortEscapes) {
        if (escape.byte == static_cast<char>(c)) {
            out += '\\';
            out += escape.letter;
            return;
        }
    }
    out += "\\u00";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

} // namespace

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // char may be signed; without the cast a UTF-8 byte such as 0xD0 would be negative, pass
        // the test for control characters and be escaped.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            AppendControl(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendQuoted(out, text);
    return out;
}

// Runs before each key, value and opening bracket. It leaves the flag cleared, so nothing puts a
// comma right after '{' or '['; Int(1).Int(2) in an array gives [1,2].
void JsonWriter::BeforeValue() {
    if (m_afterValue)
        m_text += ',';
    m_afterValue = false;
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    m_text += '{';
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    m_text += '}';
    // A closed object is itself a value, so whatever follows it in the same container needs a
    // comma.
    m_afterValue = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    m_text += '[';
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    m_text += ']';
    m_afterValue = true;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    AppendQuoted(m_text, name);
    // The flag stays false, so the member's value follows the colon without a comma.
    m_text += ':';
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    BeforeValue();
    AppendQuoted(m_text, text);
    m_afterValue = true;
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
    m_afterValue = true;
    return *this;
}

JsonWriter& JsonWriter::Uint(std::uint64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
    m_afterValue = true;
    return *this;
}

std::string JsonWriter::Take() {
    // Without this the next text would begin with a comma.
    m_afterValue = false;
    return std::exchange(m_text, {});
}

} // namespace tool_json
