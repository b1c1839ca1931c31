// JSON text for the tools: a UTF-8 string as a JSON literal, and a writer of compact JSON that
// puts the commas itself. Text stays UTF-8: Cyrillic and every other non-ASCII letter is
// written as itself, never as a \u escape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tool_json {

// Appends text as a JSON string literal, quotes included: '"' and '\' escaped, control
// characters as \b \f \n \r \t or \u00XX, every other byte as it is.
void AppendQuoted(std::string& out, std::string_view text);

// The same literal as a string of its own.
std::string Quoted(std::string_view text);

// Compact JSON built value by value: writer.BeginObject().Key("a").Int(1).EndObject().
// It checks nothing; the caller opens and closes in order and gives each member a key.
class JsonWriter {
public:
    JsonWriter& BeginObject();               // {
    JsonWriter& EndObject();                 // }
    JsonWriter& BeginArray();                // [
    JsonWriter& EndArray();                  // ]
    JsonWriter& Key(std::string_view name);  // "name": the next value belongs to it
    JsonWriter& String(std::string_view text); // a string literal, as AppendQuoted writes it
    JsonWriter& Int(std::int64_t value);     // a signed whole number
    JsonWriter& Uint(std::uint64_t value);   // an unsigned whole number

    const std::string& Text() const { return m_text; } // the text so far
    std::string Take();                                // the text; the writer starts again

private:
    void BeforeValue();

    std::string m_text;
    bool m_afterValue = false; // a comma goes before the next key or value
};

} // namespace tool_json
