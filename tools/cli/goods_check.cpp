#include "tools/cli/goods_check.h"

#include "tools/host_kit/utf.h"
#include "tools/json/json_text.h"

#include <tinyxml2.h>

#include <cstdio>
#include <limits>

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr std::size_t kNameBytes = 80;
const char kReplacementUtf8[] = "\xEF\xBF\xBD";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer with an optional sign that fits a signed 32-bit value.
std::optional<int32_t> WholeNumber(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > kInt32Max + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < kInt32Min || value > kInt32Max)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The device's byte for one UTF-16 code unit.
unsigned char DeviceByte(uint32_t unit) {
    constexpr uint32_t kCapitalA = 0x0410, kSmallYa = 0x044F;
    constexpr uint32_t kCapitalYo = 0x0401, kSmallYo = 0x0451;
    if (unit < 0x80)
        return static_cast<unsigned char>(unit);
    if (unit >= kCapitalA && unit <= kSmallYa)
        return static_cast<unsigned char>(0xC0 + (unit - kCapitalA));
    if (unit == kCapitalYo)
        return 0xC5; // Е
    if (unit == kSmallYo)
        return 0xE5; // е
    return '?';
}

// A device byte as the simulator writes it in UTF-8.
void AppendShown(std::string& out, unsigned char b) {
    if (b >= 0x20 && b <= 0x7E) {
        out += static_cast<char>(b);
    } else if (b >= 0xC0) {
        const unsigned letter = 0x0410u + (b - 0xC0u);
        out += static_cast<char>(0xC0u | (letter >> 6));
        out += static_cast<char>(0x80u | (letter & 0x3Fu));
    } else {
        out += kReplacementUtf8;
    }
}

// ---- a small JSON reader for the simulator's table ----

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    int64_t number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Member(const std::string& name) const {
        for (const auto& member : members) {
            if (member.first == name)
                return &member.second;
        }
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    bool Read(Json& value, std::string& error) {
        if (!Value(value, 0) || (Skip(), m_at != m_text.size())) {
            error = m_error.empty() ? "unexpected text" : m_error;
            error += " at offset " + std::to_string(m_at);
            return false;
        }
        return true;
    }

private:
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
    bool Word(const char* word) {
        const std::size_t n = std::char_traits<char>::length(word);
        if (m_text.compare(m_at, n, word) != 0)
            return false;
        m_at += n;
        return true;
    }
    bool Fail(const char* why) {
        if (m_error.empty())
            m_error = why;
        return false;
    }

    bool Value(Json& value, int depth) {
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
            value.kind = Json::String;
            return StringValue(value.text);
        }
        if (c == '-' || IsDigit(c))
            return NumberValue(value);
        if (Word("true") || Word("false")) {
            value.kind = Json::Bool;
            value.boolean = c == 't';
            return true;
        }
        if (Word("null"))
            return true;
        return Fail("unexpected character");
    }

    bool ObjectValue(Json& value, int depth) {
        value.kind = Json::Object;
        ++m_at;
        if (Take('}'))
            return true;
        do {
            std::pair<std::string, Json> member;
            Skip();
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !StringValue(member.first))
                return Fail("a member name expected");
            if (!Take(':'))
                return Fail("':' expected");
            if (!Value(member.second, depth + 1))
                return false;
            value.members.push_back(std::move(member));
        } while (Take(','));
        return Take('}') || Fail("'}' expected");
    }

    bool ArrayValue(Json& value, int depth) {
        value.kind = Json::Array;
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

    bool NumberValue(Json& value) {
        value.kind = Json::Number;
        const bool negative = m_text[m_at] == '-';
        if (negative)
            ++m_at;
        if (m_at >= m_text.size() || !IsDigit(m_text[m_at]))
            return Fail("digits expected");
        int64_t number = 0;
        while (m_at < m_text.size() && IsDigit(m_text[m_at])) {
            number = number * 10 + (m_text[m_at++] - '0');
            if (number > kInt32Max + 1)
                return Fail("number out of range");
        }
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
            return Fail("whole numbers only");
        value.number = negative ? -number : number;
        return true;
    }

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

bool Int32Member(const Json& object, const char* name, int32_t& value) {
    const Json* member = object.Member(name);
    if (member == nullptr || member->kind != Json::Number || member->number < kInt32Min ||
        member->number > kInt32Max)
        return false;
    value = static_cast<int32_t>(member->number);
    return true;
}

std::string RecordLine(const ScaleRecord& r) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%8ld %11ld %12s  ", static_cast<long>(r.plu),
                  static_cast<long>(r.code), PriceText(r.price).c_str());
    return numbers + r.name;
}

} // namespace

std::optional<int32_t> PriceInHundredths(std::string_view text) {
    std::size_t i = 0;
    int64_t whole = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > kInt32Max)
            return std::nullopt;
    }
    int64_t fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        int place = 10;
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            fraction += (text[i] - '0') * place;
            place /= 10;
        }
    }
    if (i != text.size())
        return std::nullopt;
    const int64_t value = whole * 100 + fraction;
    if (value > kInt32Max)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string ScaleName(const std::string& utf8) {
    const HostText units = ToHost(utf8);
    std::string shown;
    for (std::size_t i = 0; i < units.size() && i < kNameBytes; ++i)
        AppendShown(shown, DeviceByte(static_cast<uint16_t>(units[i])));
    return shown;
}

bool ExpectedTable(const std::string& goodsXml, ScaleTable& table, std::string& error) {
    tinyxml2::XMLDocument document;
    if (document.Parse(goodsXml.c_str(), goodsXml.size()) != tinyxml2::XML_SUCCESS) {
        error = std::string("not well-formed XML: ") + document.ErrorStr();
        return false;
    }
    const tinyxml2::XMLElement* goods = document.FirstChildElement("Table");
    if (goods == nullptr) {
        error = "no Table element at the top";
        return false;
    }
    table = ScaleTable();
    table.hasArrivals = true;
    int number = 0;
    for (const tinyxml2::XMLElement* record = goods->FirstChildElement("Record"); record != nullptr;
         record = record->NextSiblingElement()) {
        ++number;
        const std::string where = "record " + std::to_string(number) + " (line " +
                                  std::to_string(record->GetLineNum()) + ")";
        const char* values[4];
        static const char* const kNames[4] = {"PLU", "Code", "Name", "Price"};
        for (int k = 0; k < 4; ++k) {
            values[k] = record->Attribute(kNames[k]);
            if (values[k] == nullptr) {
                error = where + " has no " + kNames[k];
                return false;
            }
        }
        const std::optional<int32_t> plu = WholeNumber(values[0]);
        const std::optional<int32_t> code = WholeNumber(values[1]);
        const std::optional<int32_t> price = PriceInHundredths(values[3]);
        if (!plu || !code || !price) {
            const int bad = !plu ? 0 : !code ? 1 : 3;
            error = where + ": " + kNames[bad] + " \"" + values[bad] + "\" is not " +
                    (bad == 3 ? "a price" : "a whole number");
            return false;
        }
        table.records[*plu] = ScaleRecord{*plu, *code, ScaleName(values[2]), *price};
        table.arrivals.push_back(*plu);
    }
    return true;
}

bool ReadTableJson(const std::string& json, ScaleTable& table, std::string& error) {
    Json root;
    if (!JsonReader(json).Read(root, error))
        return false;
    const Json* records = root.kind == Json::Object ? root.Member("records") : nullptr;
    if (records == nullptr || records->kind != Json::Array) {
        error = "no \"records\" list";
        return false;
    }
    table = ScaleTable();
    for (std::size_t i = 0; i < records->items.size(); ++i) {
        const Json& item = records->items[i];
        ScaleRecord record;
        const Json* name = item.Member("name");
        if (!Int32Member(item, "plu", record.plu) || !Int32Member(item, "code", record.code) ||
            !Int32Member(item, "price", record.price) || name == nullptr ||
            name->kind != Json::String) {
            error = "record " + std::to_string(i + 1) + " lacks plu, code, name or price";
            return false;
        }
        record.name = name->text;
        table.records[record.plu] = record;
    }
    if (const Json* arrivals = root.Member("arrivals")) {
        table.hasArrivals = true;
        for (const Json& item : arrivals->items) {
            if (item.kind != Json::Number || item.number < kInt32Min || item.number > kInt32Max) {
                error = "\"arrivals\" holds something other than PLU numbers";
                return false;
            }
            table.arrivals.push_back(static_cast<int32_t>(item.number));
        }
    }
    if (const Json* malformed = root.Member("malformed"))
        table.malformed = malformed->number;
    return true;
}

std::string TableJson(const ScaleTable& table) {
    std::string out = "{\"records\":[";
    const char* separator = "\n  ";
    for (const auto& entry : table.records) {
        const ScaleRecord& r = entry.second;
        out += separator;
        out += "{\"plu\":" + std::to_string(r.plu) + ",\"code\":" + std::to_string(r.code) +
               ",\"name\":" + tool_json::Quoted(r.name) + ",\"price\":" + std::to_string(r.price) +
               "}";
        separator = ",\n  ";
    }
    out += "\n],\"arrivals\":[";
    separator = "";
    for (int32_t plu : table.arrivals) {
        out += separator + std::to_string(plu);
        separator = ",";
    }
    return out + "]}";
}

std::vector<std::string> Differences(const ScaleTable& expected, const ScaleTable& received) {
    std::vector<std::string> lines;
    for (const auto& entry : expected.records) {
        const ScaleRecord& want = entry.second;
        const std::string plu = "PLU " + std::to_string(want.plu);
        auto found = received.records.find(want.plu);
        if (found == received.records.end()) {
            lines.push_back(plu + ": not received");
            continue;
        }
        const ScaleRecord& got = found->second;
        if (got.code != want.code)
            lines.push_back(plu + ": code " + std::to_string(want.code) + " expected, " +
                            std::to_string(got.code) + " received");
        if (got.price != want.price)
            lines.push_back(plu + ": price " + PriceText(want.price) + " expected, " +
                            PriceText(got.price) + " received");
        if (got.name != want.name)
            lines.push_back(plu + ": name \"" + want.name + "\" expected, \"" + got.name +
                            "\" received");
    }
    for (const auto& entry : received.records) {
        if (expected.records.count(entry.first) == 0)
            lines.push_back("PLU " + std::to_string(entry.first) +
                            ": received, but not in the goods");
    }
    if (expected.hasArrivals && received.hasArrivals && expected.arrivals != received.arrivals) {
        std::size_t i = 0;
        while (i < expected.arrivals.size() && i < received.arrivals.size() &&
               expected.arrivals[i] == received.arrivals[i])
            ++i;
        lines.push_back(std::to_string(received.arrivals.size()) + " PLU frames arrived, " +
                        std::to_string(expected.arrivals.size()) +
                        " expected; they part at frame " + std::to_string(i + 1));
    }
    if (received.malformed > 0)
        lines.push_back("the scale could not take " + std::to_string(received.malformed) +
                        " frame(s)");
    return lines;
}

std::string PriceText(int32_t hundredths) {
    const int64_t value = hundredths;
    const int64_t magnitude = value < 0 ? -value : value;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", value < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    return text;
}

std::vector<std::string> TableLines(const ScaleTable& table) {
    std::vector<std::string> lines;
    char heading[64];
    std::snprintf(heading, sizeof heading, "%8s %11s %12s  %s", "PLU", "Code", "Price", "Name");
    lines.push_back(heading);
    for (const auto& entry : table.records)
        lines.push_back(RecordLine(entry.second));
    return lines;
}
