/*
 * Parses JSON by recursive descent over a borrowed string, with one cursor that the reading
 * functions share and move forward. Value looks at the first character and hands over to the
 * function for that kind, which calls Value again for nested items. A failure returns false all
 * the way up, and Read adds the cursor's byte offset to the reason.
 */
#include "tools/cli/json_reader.h"

#include "tools/host_kit/utf.h"

namespace {

constexpr int64_t kLargestNumber = int64_t(1) << 53;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    bool Read(JsonValue& value, std::string& error) {
        // Only blanks may follow the value: "[1] x" fails with "unexpected text at offset 4".
        // Value sets m_error whenever it fails, so an empty one here means leftover text.
        if (!Value(value, 0) || (Skip(), m_at != m_text.size())) {
            error = m_error.empty() ? "unexpected text" : m_error;
            error += " at offset " + std::to_string(m_at);
            return false;
        }
        return true;
    }

private:
    // The outermost value has depth 0, so a value inside 32 containers still reads and one inside
    // 33 fails. This bounds the recursion.
    static constexpr int kMaxDepth = 32;

    void Skip() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }
    bool Take(char c) {
        Skip();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Does not look at what follows the word: "truex" matches here, and the x then fails in the
    // caller, which expects a comma, a closing bracket or the end.
    bool Word(const char* word) {
        const std::size_t n = std::char_traits<char>::length(word);
        if (m_text.compare(m_at, n, word) != 0)
            return false;
        m_at += n;
        return true;
    }
    bool Fail(const char* why) {
        // The first reason wins, so "bad escape" from a member name is not replaced by "a member
        // name expected" on the way out.
        if (m_error.empty())
            m_error = why;
        return false;
    }

    bool Value(JsonValue& value, int depth) {
        if (depth > kMaxDepth)
            return Fail("nested too deeply");
        Skip();
        if (m_at >= m_text.size())
            return Fail("unexpected end");
        const char c = m_text[m_at];
        if (c == '{')
            return ObjectValue(value, depth);
        if (c == '[')
            return ArrayValue(value, depth);
        if (c == '"') {
            value.kind = JsonValue::String;
            return StringValue(value.text);
        }
        if (c == '-' || IsDigit(c))
            return NumberValue(value);
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::Bool;
            // Word moved the cursor but not c, which still holds the first letter.
            value.boolean = c == 't';
            return true;
        }
        // Leaves kind untouched, so the caller must pass a fresh value, whose kind is Null.
        if (Word("null"))
            return true;
        return Fail("unexpected character");
    }

    bool ObjectValue(JsonValue& value, int depth) {
        value.kind = JsonValue::Object;
        ++m_at;
        // The empty object is settled before the loop, so a comma must be followed by another
        // member and {"a":1,} fails.
        if (Take('}'))
            return true;
        do {
            std::pair<std::string, JsonValue> member;
            Skip();
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !StringValue(member.first))
                return Fail("a member name expected");
            if (!Take(':'))
                return Fail("':' expected");
            if (!Value(member.second, depth + 1))
                return false;
            // Repeated names are all kept; Member finds the first.
            value.members.push_back(std::move(member));
        } while (Take(','));
        return Take('}') || Fail("'}' expected");
    }

    bool ArrayValue(JsonValue& value, int depth) {
        value.kind = JsonValue::Array;
        ++m_at;
        if (Take(']'))
            return true;
        do {
            value.items.emplace_back();
            if (!Value(value.items.back(), depth + 1))
                return false;
        } while (Take(','));
        return Take(']') || Fail("']' expected");
    }

    bool NumberValue(JsonValue& value) {
        value.kind = JsonValue::Number;
        const bool negative = m_text[m_at] == '-';
        if (negative)
            ++m_at;
        if (m_at >= m_text.size() || !IsDigit(m_text[m_at]))
            return Fail("digits expected");
        int64_t number = 0;
        while (m_at < m_text.size() && IsDigit(m_text[m_at])) {
            number = number * 10 + (m_text[m_at++] - '0');
            // Tested after each digit, so the product stays far below the int64_t limit before the
            // next one: at most 10 times 2^53, plus 9.
            if (number > kLargestNumber)
                return Fail("number out of range");
        }
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
            return Fail("whole numbers only");
        value.number = negative ? -number : number;
        return true;
    }

    // Reads four hex digits from just after the u: 0416 goes through 0, 4 and 65 to 1046, which is
    // 0x0416.
    bool Hex4(uint32_t& unit) {
        if (m_at + 4 > m_text.size())
            return Fail("bad \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = IsDigit(c)               ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return Fail("bad \\u escape");
            unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    bool StringValue(std::string& out) {
        ++m_at; // the opening quote
        HostText escaped;
        auto flush = [&] {
            out += FromHost(escaped);
            escaped.clear();
        };
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                flush();
                return true;
            }
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                flush();
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                break;
            const char e = m_text[m_at++];
            static const char kFrom[] = "\"\\/bfnrt";
            static const char kTo[] = "\"\\/\b\f\n\r\t";
            // The two tables pair by position: n is at 5 in kFrom, and kTo[5] is the line feed.
            // The length 8 leaves out the closing zero, so a zero byte is no escape.
            const char* simple = std::char_traits<char>::find(kFrom, 8, e);
            if (simple != nullptr) {
                flush();
                out += kTo[simple - kFrom];
            } else if (e == 'u') {
                uint32_t unit = 0;
                if (!Hex4(unit))
                    return false;
                escaped.push_back(static_cast<WCHAR_T>(unit));
            } else {
                return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }

    const std::string& m_text;
    std::size_t m_at = 0;
    std::string m_error;
};

} // namespace

const JsonValue* JsonValue::Member(const std::string& name) const {
    for (const auto& member : members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

// After a failure the value may hold the part read so far.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    return JsonReader(text).Read(value, error);
}
