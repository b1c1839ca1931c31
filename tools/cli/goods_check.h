// The check of an upload: the goods table that a goods file should leave on the scale, worked
// out here with rules of this program's own (not the component's code), compared with the
// table that the scale simulator wrote as JSON.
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

// The price text in hundredths: digits, optionally one '.' or ',' and more digits; the first
// two fraction digits count, the rest are dropped. Nothing when the text is no such price or
// the value does not fit a signed 32-bit number.
std::optional<int32_t> PriceInHundredths(std::string_view text);

// A name as the scale shows it: one device byte per UTF-16 code unit (ASCII as it is, А to я
// as themselves, Ё and ё as Е and е, anything else '?'), the first 80 of them; then read back
// as the simulator shows bytes: printable ASCII and the letters as they are, others U+FFFD.
std::string ScaleName(const std::string& utf8);

// The table that uploading the goods XML into an empty base gives; false with the reason
// when the file is not a goods table that the component would send.
bool ExpectedTable(const std::string& goodsXml, ScaleTable& table, std::string& error);

// Reads {"records":[{"plu":..,"code":..,"name":"..","price":..},...],"arrivals":[...],
// "malformed":N,...}; other members are ignored.
bool ReadTableJson(const std::string& json, ScaleTable& table, std::string& error);
// The same form, records and arrivals only.
std::string TableJson(const ScaleTable& table);

// One line per difference between what was expected and what arrived; empty when none.
std::vector<std::string> Differences(const ScaleTable& expected, const ScaleTable& received);

// The table for reading: a heading, then PLU, code, price and name of every record.
std::vector<std::string> TableLines(const ScaleTable& table);
std::string PriceText(int32_t hundredths);
