/*
 * Turns a goods text in XML into records as the scale is to hold them, and compares such records
 * with what a scale received or holds. CheckGoods parses the text and has CheckRecord judge each
 * record: a problem keeps a record from becoming good, a warning does not. ExpectedTable then
 * gathers the good records into a ScaleTable, ReadTableJson builds one from JSON, and
 * CompareTables lists how two of them differ, while CompareReadBack does so for a single record.
 * Names pass through DeviceName and ShownName before they are compared, so that what the scale's
 * character set cannot hold does not count as a difference.
 */
#include "tools/cli/goods_check.h"

#include "tools/cli/json_reader.h"
#include "tools/host_kit/utf.h"
#include "tools/json/json_text.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace {

// Both limits are 64-bit, so that comparisons and sums such as kInt32Max + 1 are done in 64 bits
// and cannot overflow.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
const char kReplacementUtf8[] = "\xEF\xBF\xBD";
const char kEveryAttribute[] = "every record needs PLU, Code, Name and Price";

// Compares with ASCII digits directly: isdigit would depend on the locale and is undefined for the
// negative char values that UTF-8 bytes can give.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer with an optional sign that fits a signed 32-bit value.
std::optional<int32_t> WholeNumber(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    // An empty text or a sign alone is no number. CheckRecord relies on this for a missing PLU or
    // Code, whose text is empty.
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Stops before a long run of digits can overflow the 64-bit value. The limit is one above
        // the largest positive number because 2147483648 is still valid after a minus; the range
        // check below refuses it without one.
        if (value > kInt32Max + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < kInt32Min || value > kInt32Max)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// An optional sign and digits only: a whole number, though perhaps too large.
bool LooksWhole(std::string_view text) {
    // Used only to word a message once WholeNumber has refused the text: "99999999999" is called
    // too large, "12a" not a whole number.
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
    }
    return true;
}

// Digits with at most one separator: a price, though perhaps too large.
bool LooksLikePrice(std::string_view text) {
    // Like LooksWhole, this only picks the wording after PriceInHundredths has refused a text:
    // "99999999999" is over the highest price, "1.2.3" is no price at all.
    int separators = 0;
    for (char c : text) {
        if (c == '.' || c == ',')
            ++separators;
        else if (!IsDigit(c))
            return false;
    }
    return separators <= 1;
}

// The digits after the separator.
std::size_t Decimals(std::string_view text) {
    // For "7,5" the separator is at 1 and the size is 3, so the result is 3 - 1 - 1 = 1.
    const std::size_t separator = text.find_first_of(".,");
    return separator == std::string_view::npos ? 0 : text.size() - separator - 1;
}

// The device's byte for one UTF-16 code unit.
unsigned char DeviceByte(uint32_t unit) {
    constexpr uint32_t kCapitalA = 0x0410, kSmallYa = 0x044F;
    constexpr uint32_t kCapitalYo = 0x0401, kSmallYo = 0x0451;
    if (unit < 0x80)
        return static_cast<unsigned char>(unit);
    // The letters А to я lie in one unbroken run in both sets, so an offset is enough: U+0410
    // gives 0xC0 and U+044F gives 0xFF. Ё and ё lie outside the run and are sent as Е and е.
    if (unit >= kCapitalA && unit <= kSmallYa)
        return static_cast<unsigned char>(0xC0 + (unit - kCapitalA));
    if (unit == kCapitalYo)
        return 0xC5; // Е
    if (unit == kSmallYo)
        return 0xE5; // е
    // Anything else becomes '?'. ForeignCharacters uses this very result to find the characters
    // that are lost, so a changed substitute must be changed there too.
    return '?';
}

// Takes UTF-16 units as well as single UTF-8 bytes: the bytes of a multi-byte character are 0x80
// or more, so Visible passes them through whole.
bool IsControl(uint32_t unit) {
    return unit < 0x20 || unit == 0x7F;
}

// A value for a message: control characters as <U+0009>, the rest as it is.
std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte)) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Quote(const std::string& text) {
    return "\"" + Visible(text) + "\"";
}

// The characters of a name that print as '?' and its control characters, each once.
void ForeignCharacters(const HostText& units, std::vector<std::string>& questioned,
                       std::vector<std::string>& controls) {
    // One set serves both lists: control characters enter it as "U+0009", the others as their own
    // text, so a character repeated in the name is reported once, in order of first appearance.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<uint16_t>(units[i]);
        HostText character(1, units[i]);
        // A character beyond U+FFFF takes two UTF-16 units. They are kept together because half a
        // pair has no UTF-8 text to show in the message.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size())
            character.push_back(units[++i]);
        if (IsControl(unit)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unit);
            if (seen.insert(code).second)
                controls.push_back(code);
        } else if (unit != '?' && DeviceByte(unit) == '?') {
            // A '?' that stands in the name itself is excluded above, since it prints as what it
            // is.
            const std::string text = FromHost(character);
            if (seen.insert(text).second)
                questioned.push_back(text);
        }
    }
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

std::string WithThousands(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so that an insertion does not shift the places still to come: 1000000
    // becomes 1000,000 and then 1,000,000. The sign is added last and so is not counted as a
    // digit.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return (value < 0 ? "-" : "") + digits;
}

// Checks the elements of the document for tags the add-in would refuse.
void CheckAttributeCounts(const tinyxml2::XMLDocument& document,
                          const std::map<const tinyxml2::XMLElement*, const GoodsEntry*>& records,
                          std::vector<GoodsIssue>& warnings) {
    // Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the
    // call stack. It covers every element, not just the records, since the limit applies to any
    // tag.
    std::vector<const tinyxml2::XMLElement*> pending = {document.FirstChildElement()};
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        if (element == nullptr)
            continue;
        // The child is pushed last and so popped first, which gives the warnings in document
        // order. Null pointers are pushed too and dropped by the check above.
        pending.push_back(element->NextSiblingElement());
        pending.push_back(element->FirstChildElement());
        std::size_t count = 0;
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr;
             a = a->Next())
            ++count;
        if (count <= kMostAttributes)
            continue;
        GoodsIssue issue;
        issue.line = element->GetLineNum();
        auto record = records.find(element);
        // An element that is not a checked record gets a warning with its line only.
        if (record != records.end()) {
            issue.record = record->second->number;
            issue.plu = record->second->plu;
        }
        issue.message = "the tag <" + std::string(element->Name()) + "> holds " +
                        std::to_string(count) +
                        " attributes: the add-in refuses a goods text "
                        "with a tag of more than " +
                        std::to_string(kMostAttributes) +
                        " (tavrolink itself sends only PLU, Code, Name and Price)";
        warnings.push_back(issue);
    }
}

// Checks one record; its problems and warnings go to the check.
void CheckRecord(GoodsEntry& entry, const char* const values[4], GoodsCheck& check,
                 std::map<int32_t, const GoodsEntry*>& seen) {
    static const char* const kNames[4] = {"PLU", "Code", "Name", "Price"};
    // Adds an issue to either list with the record's place filled in. The field is an index into
    // kNames and values, which must keep the same order: PLU, Code, Name, Price.
    auto issue = [&](std::vector<GoodsIssue>& list, int field, std::string message) {
        GoodsIssue item;
        item.record = entry.number;
        item.line = entry.line;
        item.plu = entry.plu;
        item.attribute = field >= 0 ? kNames[field] : "";
        item.value = field >= 0 && values[field] != nullptr ? values[field] : "";
        item.message = std::move(message);
        list.push_back(std::move(item));
    };
    // The list is shared by all records, so growth past this count is what tells that this record
    // has a problem.
    const std::size_t before = check.problems.size();
    for (int k = 0; k < 4; ++k) {
        if (values[k] == nullptr)
            issue(check.problems, k,
                  std::string("has no ") + kNames[k] + " attribute: " + kEveryAttribute +
                      (k == 2 ? " (Name may be empty)" : ""));
    }
    // A missing attribute parses as no number ("" would be a price of 0).
    const std::optional<int32_t> plu = WholeNumber(entry.plu);
    const std::optional<int32_t> code = WholeNumber(entry.code);
    const std::optional<int32_t> price =
        PriceInHundredths(values[3] != nullptr ? std::string_view(entry.price) : "x");
    // The test of values[0] keeps a missing attribute, already reported above, from being reported
    // a second time as a bad number. Code and Price are guarded in the same way.
    if (values[0] != nullptr && !plu)
        issue(check.problems, 0,
              "PLU " + Quote(entry.plu) +
                  (LooksWhole(entry.plu) ? " is too large" : " is not a whole number") +
                  ": PLU numbers are 1 to 999,999");
    if (values[1] != nullptr && !code)
        issue(check.problems, 1,
              "Code " + Quote(entry.code) +
                  (LooksWhole(entry.code) ? " does not fit" : " is not a whole number that fits") +
                  " a signed 32-bit number, -2147483648 to 2147483647: give the shop's item "
                  "code, not a longer barcode");
    if (values[3] != nullptr && !price)
        issue(check.problems, 3,
              "Price " + Quote(entry.price) +
                  (LooksLikePrice(entry.price)
                       ? " is over 21474836.47, the highest price the scale takes"
                       : " is not a price: digits with at most one '.' or ',', such as 89.90, "
                         "7,5 or 120 (no sign, spaces or currency); at most 21474836.47"));

    // Only a warning: the number can be sent, and it is the scale that refuses it. The record can
    // therefore still become good and count in ExpectedTable.
    if (plu && (*plu < kLowestPlu || *plu > kHighestPlu))
        issue(check.warnings, 0,
              "PLU " + WithThousands(*plu) +
                  " is outside 1 to 999,999: the scale refuses it (error 82), and the upload "
                  "stops at this record");
    if (plu) {
        auto earlier = seen.find(*plu);
        if (earlier != seen.end())
            issue(check.warnings, 0,
                  "PLU " + std::to_string(*plu) + " is also record " +
                      std::to_string(earlier->second->number) + " (line " +
                      std::to_string(earlier->second->line) + "): the scale keeps this later one");
        // The latest record replaces the earlier one, so a third record with the same PLU names
        // the second. Records with problems in other attributes are remembered here too.
        seen[*plu] = &entry;
    }
    // PriceInHundredths cuts the further digits without rounding: 7.999 is sent as 799 and shown
    // here as 7.99.
    if (price && Decimals(entry.price) > 2)
        issue(check.warnings, 3,
              "Price " + Quote(entry.price) + " has more than two decimals: the scale gets " +
                  PriceText(*price));
    if (values[2] != nullptr) {
        const HostText units = ToHost(entry.name);
        std::vector<std::string> questioned, controls;
        ForeignCharacters(units, questioned, controls);
        if (!questioned.empty())
            issue(check.warnings, 2,
                  "Name " + Quote(entry.name) + ": the scale prints " + Joined(questioned) +
                      " as '?' (it has Latin and Russian letters, digits and punctuation)");
        if (!controls.empty())
            issue(check.warnings, 2,
                  "Name " + Quote(entry.name) + " holds the control character(s) " +
                      Joined(controls) + ", which the scale does not print: remove them");
        // Counts UTF-16 units, as DeviceName does, since each unit becomes one byte. A character
        // that takes two units therefore uses two bytes of the limit and prints as two '?'.
        if (units.size() > kNameBytes)
            issue(check.warnings, 2,
                  "Name is " + std::to_string(units.size()) +
                      " bytes on the scale, one a character; the scale keeps the first " +
                      std::to_string(kNameBytes) + ": " +
                      Quote(ShownName(DeviceName(entry.name), "?")));
    }
    // Stops here on a problem, leaving deviceName and scale unset: code that reads them must test
    // good first, as ExpectedTable does.
    if (check.problems.size() != before)
        return;
    entry.good = true;
    entry.deviceName = DeviceName(entry.name);
    // All three numbers have values at this point, because a missing or unreadable one would have
    // been a problem; the zeros are never used.
    entry.scale = ScaleRecord{plu.value_or(0), code.value_or(0),
                              ShownName(entry.deviceName, kReplacementUtf8), price.value_or(0)};
}

} // namespace

// A set fileError means that the text as a whole could not be used and that no records were read.
// Otherwise all records are checked, so that one run shows all their problems rather than the
// first alone.
GoodsCheck CheckGoods(const std::string& goodsXml) {
    GoodsCheck check;
    if (goodsXml.find_first_not_of(" \t\r\n") == std::string::npos) {
        check.fileError = "the file is empty: goods are written as <Table><Record PLU=\"1\" "
                          "Code=\"100101\" Name=\"...\" Price=\"89.90\"/>...</Table>";
        return check;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(goodsXml.c_str(), goodsXml.size()) != tinyxml2::XML_SUCCESS) {
        check.fileError = std::string("not well-formed XML: ") + document.ErrorName() +
                          " at line " + std::to_string(document.ErrorLineNum());
        return check;
    }
    const tinyxml2::XMLElement* table = document.FirstChildElement("Table");
    if (table == nullptr) {
        check.fileError = "no Table element at the top: goods are written as <Table><Record "
                          "PLU=\"1\" Code=\"100101\" Name=\"...\" Price=\"89.90\"/>...</Table>";
        return check;
    }
    std::vector<const tinyxml2::XMLElement*> elements;
    for (const tinyxml2::XMLElement* e = table->FirstChildElement("Record"); e != nullptr;
         e = e->NextSiblingElement())
        elements.push_back(e);
    // Sized once before the loop, because seen and byElement keep pointers to the entries; adding
    // entries one by one could move them and leave those pointers dangling.
    check.records.resize(elements.size());
    std::map<int32_t, const GoodsEntry*> seen;
    std::map<const tinyxml2::XMLElement*, const GoodsEntry*> byElement;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        GoodsEntry& entry = check.records[i];
        entry.number = static_cast<int>(i + 1);
        entry.line = elements[i]->GetLineNum();
        static const char* const kNames[4] = {"PLU", "Code", "Name", "Price"};
        // These pointers belong to the XML document. Null means that the attribute is missing, a
        // difference that the copied texts lose, since they are empty in both cases; hence
        // CheckRecord gets both.
        const char* values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = elements[i]->Attribute(kNames[k]);
        std::string* fields[4] = {&entry.plu, &entry.code, &entry.name, &entry.price};
        for (int k = 0; k < 4; ++k)
            *fields[k] = values[k] != nullptr ? values[k] : "";
        CheckRecord(entry, values, check, seen);
        byElement[elements[i]] = &entry;
    }
    // Runs after the loop because it needs the complete map from elements to records, so its
    // warnings follow those of the records.
    CheckAttributeCounts(document, byElement, check.warnings);
    return check;
}

// Reads the price in integers, so no binary rounding comes in: "89.90" gives 89 * 100 + 90 = 8990.
// An empty text gives 0, which is why CheckRecord passes "x" for a missing price.
std::optional<int32_t> PriceInHundredths(std::string_view text) {
    std::size_t i = 0;
    int64_t whole = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Ends a long run of digits early; a whole part within this limit can be multiplied by 100
        // in 64 bits without overflow.
        if (whole > kInt32Max)
            return std::nullopt;
    }
    int64_t fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        // The place goes 10, 1, 0, so the first decimal counts tens, the second counts ones and
        // later ones add nothing: "7,5" gives 750 and "7.999" gives 799.
        int place = 10;
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            fraction += (text[i] - '0') * place;
            place /= 10;
        }
    }
    // Anything left over, such as a sign, a space, a letter or a second separator, makes the text
    // no price.
    if (i != text.size())
        return std::nullopt;
    const int64_t value = whole * 100 + fraction;
    if (value > kInt32Max)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Gives the name as the scale's bytes, one for each UTF-16 unit, cut at kNameBytes. The cut is
// made on device bytes, so it never leaves half a UTF-8 letter.
std::string DeviceName(const std::string& utf8) {
    const HostText units = ToHost(utf8);
    std::string bytes;
    for (std::size_t i = 0; i < units.size() && i < kNameBytes; ++i)
        bytes += static_cast<char>(DeviceByte(static_cast<uint16_t>(units[i])));
    return bytes;
}

// The way back from device bytes to UTF-8. The caller chooses what stands for a byte with no shown
// character, and two names can be compared only if both were made with the same choice.
std::string ShownName(std::string_view deviceBytes, std::string_view other) {
    std::string out;
    for (char c : deviceBytes) {
        const auto b = static_cast<unsigned char>(c);
        // A zero byte ends the name, so padding after it is not shown.
        if (b == 0)
            break;
        if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else if (b >= 0xC0) {
            // Windows-1251's А to я are U+0410 to U+044F in this order.
            const unsigned letter = 0x0410u + (b - 0xC0u);
            // Builds the two-byte UTF-8 form, which is enough for letters below U+0800: 0xC0 is
            // U+0410 and gives the bytes D0 90, 0xFF is U+044F and gives D1 8F.
            out += static_cast<char>(0xC0u | (letter >> 6));
            out += static_cast<char>(0x80u | (letter & 0x3Fu));
        } else {
            out += other;
        }
    }
    return out;
}

// Taking a name there and back gives the form to compare with: Ё comes out as Е, and a long name
// is cut.
std::string ScaleName(const std::string& utf8) {
    return ShownName(DeviceName(utf8), kReplacementUtf8);
}

ScaleTable ExpectedTable(const GoodsCheck& check) {
    ScaleTable table;
    table.hasArrivals = true;
    for (const GoodsEntry& entry : check.records) {
        if (!entry.good)
            continue;
        // For records with PLU 5, 7 and 5 the table keeps two records, with the later 5 in place
        // of the first, while arrivals keeps 5, 7, 5, one for each record sent.
        table.records[entry.scale.plu] = entry.scale;
        table.arrivals.push_back(entry.scale.plu);
    }
    return table;
}

// Stricter than the overload above, which skips bad records: here the first problem fails the
// whole text. The table is left as it was on failure, and warnings are not passed on.
bool ExpectedTable(const std::string& goodsXml, ScaleTable& table, std::string& error) {
    const GoodsCheck check = CheckGoods(goodsXml);
    if (!check.fileError.empty()) {
        error = check.fileError;
        return false;
    }
    if (!check.problems.empty()) {
        const GoodsIssue& first = check.problems.front();
        error = "record " + std::to_string(first.record) + " (line " + std::to_string(first.line) +
                "): " + first.message;
        return false;
    }
    table = ExpectedTable(check);
    return true;
}

namespace {

// Answers false for a missing member, one that is not a number, or one out of range; the range is
// tested before the cast, which could otherwise change the value.
bool Int32Member(const JsonValue& object, const char* name, int32_t& value) {
    const JsonValue* member = object.Member(name);
    if (member == nullptr || member->kind != JsonValue::Number || member->number < kInt32Min ||
        member->number > kInt32Max)
        return false;
    value = static_cast<int32_t>(member->number);
    return true;
}

Difference Make(Difference::Kind kind, int32_t plu, std::string expected, std::string received,
                std::string text) {
    Difference d;
    d.kind = kind;
    d.plu = plu;
    d.expected = std::move(expected);
    d.received = std::move(received);
    d.text = std::move(text);
    return d;
}

// The differences of one record that is there; `where` names where it is ("received").
void CompareRecord(const ScaleRecord& want, const ScaleRecord& got, const std::string& expected,
                   const std::string& where, std::vector<Difference>& out) {
    // Adds up to three differences, since code, price and name are compared independently. Names
    // are compared byte by byte as UTF-8, so both must have been made by ShownName with the same
    // substitute.
    const std::string plu = "PLU " + std::to_string(want.plu);
    if (got.code != want.code)
        out.push_back(Make(Difference::Code, want.plu, std::to_string(want.code),
                           std::to_string(got.code),
                           plu + ": code " + std::to_string(want.code) + " " + expected + ", " +
                               std::to_string(got.code) + " " + where));
    if (got.price != want.price)
        out.push_back(Make(Difference::Price, want.plu, PriceText(want.price), PriceText(got.price),
                           plu + ": price " + PriceText(want.price) + " " + expected + ", " +
                               PriceText(got.price) + " " + where));
    if (got.name != want.name)
        out.push_back(Make(Difference::Name, want.plu, want.name, got.name,
                           plu + ": name \"" + want.name + "\" " + expected + ", \"" + got.name +
                               "\" " + where));
}

} // namespace

bool ReadTableJson(const std::string& json, ScaleTable& table, std::string& error) {
    JsonValue root;
    if (!ParseJson(json, root, error))
        return false;
    const JsonValue* records = root.kind == JsonValue::Object ? root.Member("records") : nullptr;
    if (records == nullptr || records->kind != JsonValue::Array) {
        error = "no \"records\" list";
        return false;
    }
    // The table is cleared only once the text has parsed and has a list of records; an error found
    // after this point leaves it partly filled.
    table = ScaleTable();
    for (std::size_t i = 0; i < records->items.size(); ++i) {
        const JsonValue& item = records->items[i];
        ScaleRecord record;
        const JsonValue* name = item.Member("name");
        if (!Int32Member(item, "plu", record.plu) || !Int32Member(item, "code", record.code) ||
            !Int32Member(item, "price", record.price) || name == nullptr ||
            name->kind != JsonValue::String) {
            error = "record " + std::to_string(i + 1) + " lacks plu, code, name or price";
            return false;
        }
        record.name = name->text;
        // A PLU that appears twice keeps its last record, the same rule as in ExpectedTable.
        table.records[record.plu] = record;
    }
    // The member is optional. Without it hasArrivals stays false, and CompareTables then leaves
    // out the comparison of order instead of reporting every frame as lost.
    if (const JsonValue* arrivals = root.Member("arrivals")) {
        table.hasArrivals = true;
        for (const JsonValue& item : arrivals->items) {
            if (item.kind != JsonValue::Number || item.number < kInt32Min ||
                item.number > kInt32Max) {
                error = "\"arrivals\" holds something other than PLU numbers";
                return false;
            }
            table.arrivals.push_back(static_cast<int32_t>(item.number));
        }
    }
    if (const JsonValue* malformed = root.Member("malformed"))
        table.malformed = malformed->number;
    return true;
}

// Writes the form that ReadTableJson reads, with prices as whole hundredths. The arrivals list is
// written even when empty, so a table read from this text has hasArrivals set.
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

const char* DifferenceKindName(Difference::Kind kind) {
    // In the order of the kinds.
    static const char* const kNames[] = {"missing",   "code",  "price",     "name",
                                         "unexpected", "order", "malformed", "not-read"};
    // This checks the number of names, not their order: a kind inserted or moved in the enum needs
    // its name at the same position here.
    static_assert(sizeof kNames / sizeof kNames[0] == Difference::NotRead + 1,
                  "a name for every kind of difference");
    return kind >= 0 && kind <= Difference::NotRead ? kNames[kind] : "?";
}

// Lists differences in a fixed order: expected records that are missing or changed, then
// unexpected ones, then the order of arrival, then malformed frames. An empty result means that
// the tables agree.
std::vector<Difference> CompareTables(const ScaleTable& expected, const ScaleTable& received) {
    std::vector<Difference> out;
    for (const auto& entry : expected.records) {
        const ScaleRecord& want = entry.second;
        auto found = received.records.find(want.plu);
        if (found == received.records.end())
            out.push_back(Make(Difference::Missing, want.plu, "", "",
                               "PLU " + std::to_string(want.plu) + ": not received"));
        else
            CompareRecord(want, found->second, "expected", "received", out);
    }
    for (const auto& entry : received.records) {
        if (expected.records.count(entry.first) == 0)
            out.push_back(
                Make(Difference::Unexpected, entry.first, "", "",
                     "PLU " + std::to_string(entry.first) + ": received, but not in the goods"));
    }
    // Catches what the records alone cannot show, such as a repeated PLU sent once too often or
    // frames in another order.
    if (expected.hasArrivals && received.hasArrivals && expected.arrivals != received.arrivals) {
        std::size_t i = 0;
        // Finds the first place where the lists part, or the end of the shorter one. With 5, 7, 5
        // expected and 5, 5 received, i stops at 1 and the message names frame 2.
        while (i < expected.arrivals.size() && i < received.arrivals.size() &&
               expected.arrivals[i] == received.arrivals[i])
            ++i;
        out.push_back(Make(Difference::Order, 0, std::to_string(expected.arrivals.size()),
                           std::to_string(received.arrivals.size()),
                           std::to_string(received.arrivals.size()) + " PLU frames arrived, " +
                               std::to_string(expected.arrivals.size()) +
                               " expected; they part at frame " + std::to_string(i + 1)));
    }
    if (received.malformed > 0)
        out.push_back(
            Make(Difference::Malformed, 0, "0", std::to_string(received.malformed),
                 "the scale could not take " + std::to_string(received.malformed) + " frame(s)"));
    return out;
}

// Compares one record read from the scale; a null held means that the scale has no such record.
// The expected side should come from ExpectedReadBack, whose names use '?'.
std::vector<Difference> CompareReadBack(const ScaleRecord& expected, const ScaleRecord* held) {
    std::vector<Difference> out;
    if (held == nullptr)
        out.push_back(Make(Difference::Missing, expected.plu, "", "",
                           "PLU " + std::to_string(expected.plu) + ": not on the scale"));
    else
        CompareRecord(expected, *held, "in the file", "on the scale", out);
    return out;
}

std::vector<std::string> Differences(const ScaleTable& expected, const ScaleTable& received) {
    std::vector<std::string> lines;
    for (const Difference& d : CompareTables(expected, received))
        lines.push_back(d.text);
    return lines;
}

std::string PriceText(int32_t hundredths) {
    // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t value = hundredths;
    const int64_t magnitude = value < 0 ? -value : value;
    char text[32];
    // The sign is printed apart from the number, since a small negative amount has a whole part of
    // 0 and would lose it: -5 gives -0.05.
    std::snprintf(text, sizeof text, "%s%lld.%02lld", value < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    return text;
}

// The column widths must match those in RecordLine. They hold the widest 32-bit values: 11
// characters for -2147483648 and 12 for -21474836.48.
std::string TableHeading() {
    char heading[64];
    std::snprintf(heading, sizeof heading, "%8s %11s %12s  %s", "PLU", "Code", "Price", "Name");
    return heading;
}

std::string RecordLine(const ScaleRecord& r) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%8ld %11ld %12s  ", static_cast<long>(r.plu),
                  static_cast<long>(r.code), PriceText(r.price).c_str());
    // The name is added outside the fixed buffer, so its length cannot cut the line.
    return numbers + r.name;
}

std::vector<std::string> TableLines(const ScaleTable& table) {
    std::vector<std::string> lines = {TableHeading()};
    for (const auto& entry : table.records)
        lines.push_back(RecordLine(entry.second));
    return lines;
}

// Gives a good entry as a read-back should show it: the same as entry.scale, except that a byte
// with no shown character becomes '?' instead of the replacement character.
ScaleRecord ExpectedReadBack(const GoodsEntry& entry) {
    ScaleRecord record = entry.scale;
    record.name = ShownName(entry.deviceName, "?");
    return record;
}

// Works on its own copy, sorted and without duplicates, so the caller's order does not matter: 3,
// 1, 2, 2, 7 gives "1-3, 7". An empty list gives an empty text.
std::string PluRanges(std::vector<int32_t> plus) {
    std::sort(plus.begin(), plus.end());
    plus.erase(std::unique(plus.begin(), plus.end()), plus.end());
    std::string text;
    for (std::size_t i = 0; i < plus.size();) {
        // Extends j to the end of a run of consecutive numbers. Adding 1 cannot overflow, because
        // a larger number still follows whenever it is done.
        std::size_t j = i;
        while (j + 1 < plus.size() && plus[j + 1] == plus[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(plus[i]);
        if (j > i)
            text += "-" + std::to_string(plus[j]);
        i = j + 1;
    }
    return text;
}
