// The check of a goods file and of an upload: every record of the file with what the scale
// will hold of it, the bad records and the warnings, worked out here with rules of this
// program's own (not the component's code); and the comparison of what a file should leave on
// the scale with a table the scale simulator wrote or with what is read back from a scale.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScaleRecord {
    int32_t plu = 0;
    int32_t code = 0;
    std::string name;  // UTF-8, as the simulator shows the device's text
    int32_t price = 0; // hundredths
};

struct ScaleTable {
    std::map<int32_t, ScaleRecord> records; // by PLU number; a later write replaces
    std::vector<int32_t> arrivals;          // PLU numbers in the order the frames came
    bool hasArrivals = false;
    int64_t malformed = 0; // frames the simulator could not take
};

// The limits of the fields, as the scale takes them.
inline constexpr int32_t kLowestPlu = 1;
inline constexpr int32_t kHighestPlu = 999999;
inline constexpr std::size_t kNameBytes = 80;      // one device byte per UTF-16 code unit
inline constexpr std::size_t kMostAttributes = 64; // per tag, or the add-in refuses the text

// One record of a goods file: its attributes as the XML parser gives them (character
// references resolved) and, when it is good, what the scale will hold of it.
struct GoodsEntry {
    int number = 0; // in the table, from 1
    int line = 0;
    std::string plu, code, name, price; // "" when the attribute is missing
    bool good = false;
    ScaleRecord scale;      // with good
    std::string deviceName; // the name's device bytes, at most 80
};

// A bad record or a warning: where, which attribute with which value, and what to do.
struct GoodsIssue {
    int record = 0; // from 1
    int line = 0;
    std::string plu;       // the record's PLU attribute as written, "" when it has none
    std::string attribute; // PLU, Code, Name or Price; "" for the record as a whole
    std::string value;     // the attribute's value as written
    std::string message;   // a sentence: what is wrong and what it does or what to do
};

struct GoodsCheck {
    std::string fileError; // the text is no goods table: not XML, or no Table
    std::vector<GoodsEntry> records;
    std::vector<GoodsIssue> problems; // records the add-in would refuse: nothing may be sent
    std::vector<GoodsIssue> warnings; // records that go, but do not show on the scale as written
    bool Good() const { return fileError.empty() && problems.empty(); }
};

// Reads the goods XML as the component does and checks every record: the records are the
// first Record child of the top-level Table and every sibling element after it. A record
// needs PLU and Code as decimal signed 32-bit numbers, a Name (it may be empty) and a Price.
// Warnings: a PLU outside 1 to 999,999 (the scale refuses it), a PLU met before, more than two
// decimals of a price, name characters that print as '?', control characters in a name, a
// name over 80 bytes, a tag with more than 64 attributes.
GoodsCheck CheckGoods(const std::string& goodsXml);

// The price text in hundredths: digits, optionally one '.' or ',' and more digits; the first
// two fraction digits count, the rest are dropped. Nothing when the text is no such price or
// the value does not fit a signed 32-bit number.
std::optional<int32_t> PriceInHundredths(std::string_view text);

// The scale's bytes for a name: one device byte per UTF-16 code unit (ASCII as it is, А to я
// as 0xC0 to 0xFF, Ё and ё as Е and е, anything else '?'), the first 80 of them.
std::string DeviceName(const std::string& utf8);
// Device bytes in UTF-8, up to the first zero byte: printable ASCII as it is, 0xC0 to 0xFF as
// А to я, any other byte as `other` (the simulator writes U+FFFD, a read-back shows '?').
std::string ShownName(std::string_view deviceBytes, std::string_view other);
// A name as the simulator shows it: ShownName(DeviceName(utf8), U+FFFD).
std::string ScaleName(const std::string& utf8);

// The table that uploading the good records of a check into an empty base gives.
ScaleTable ExpectedTable(const GoodsCheck& check);
// The same from the goods XML; false with the first fault when the file is not a goods table
// that the component would send.
bool ExpectedTable(const std::string& goodsXml, ScaleTable& table, std::string& error);

// Reads {"records":[{"plu":..,"code":..,"name":"..","price":..},...],"arrivals":[...],
// "malformed":N,...}; other members are ignored.
bool ReadTableJson(const std::string& json, ScaleTable& table, std::string& error);
// The same form, records and arrivals only.
std::string TableJson(const ScaleTable& table);

// One difference between what was expected and what a table or a scale holds.
struct Difference {
    enum Kind {
        Missing, // the PLU is not there
        Code,
        Price,
        Name,
        Unexpected, // there, but not in the goods
        Order,      // the PLU frames arrived in another order (a simulator's table)
        Malformed,  // the simulator could not take some frames
        NotRead,    // the scale refused to read it, or it cannot be read
    } kind = Missing;
    int32_t plu = 0;      // 0 for Order and Malformed
    std::string expected; // the value as the goods give it (price as "89.90")
    std::string received; // as it arrived
    std::string text;     // the line shown for it
};

// "missing", "code", "price", "name", "unexpected", "order", "malformed", "not-read".
const char* DifferenceKindName(Difference::Kind kind);

// Every difference between what was expected and a simulator's table, in the order of the
// PLU numbers, then the order of arrival and the frames it could not take.
std::vector<Difference> CompareTables(const ScaleTable& expected, const ScaleTable& received);
// The differences of one PLU read back from a scale; nothing held is one Missing.
std::vector<Difference> CompareReadBack(const ScaleRecord& expected, const ScaleRecord* held);

// The lines of CompareTables, one per difference; empty when none.
std::vector<std::string> Differences(const ScaleTable& expected, const ScaleTable& received);

// The table for reading: a heading, then PLU, code, price and name of every record.
std::vector<std::string> TableLines(const ScaleTable& table);
std::string TableHeading();
std::string RecordLine(const ScaleRecord& record);
std::string PriceText(int32_t hundredths);

// What reading a good record back from a scale should give: its PLU, code and price, and
// its name as a read-back shows it (other bytes as '?').
ScaleRecord ExpectedReadBack(const GoodsEntry& entry);
// PLU numbers as ranges: "1-3, 7, 9-10".
std::string PluRanges(std::vector<int32_t> plus);
