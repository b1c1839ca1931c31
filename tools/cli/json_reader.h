// A small JSON reader for the tools' own documents: the simulator's table, a saved
// expectation, and (in the tests) the documents that --json prints. Whole numbers only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    int64_t number = 0; // whole numbers up to 2^53 in magnitude
    std::string text;   // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members; // in the order written

    // The member of that name, or null.
    const JsonValue* Member(const std::string& name) const;
};

// Reads one JSON value that fills the whole text; false with the reason and its offset.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);
