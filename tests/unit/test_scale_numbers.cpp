// Prices, goods numbers and the port, as texts.
#include "scale/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

// ParsePrice gives hundredths: "12,5" is 12 * 100 + 50 = 1250.
TEST(NumberText, Prices) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> price;
    };
    // Digits after the second decimal are dropped, not rounded, so "12.999999" gives 1299, and a
    // missing whole or decimal part counts as zero. 21474836.47 gives 2147483647, the largest
    // value; one hundredth more is refused. Leading zeros do not count towards that limit.
    const Row rows[] = {
        {"12.50", 1250},
        {"12,5", 1250},
        {"7", 700},
        {"0.99", 99},
        {"12.345", 1234},
        {"12.500", 1250},
        {"12.999999", 1299},
        {"", 0},
        {"12.", 1200},
        {"12,", 1200},
        {".5", 50},
        {",05", 5},
        {".", 0},
        {"0", 0},
        {"1234.56", 123456},
        {"123456789", std::nullopt},
        {"21474836.47", INT32_MAX},
        {"0000000000000021474836.47", INT32_MAX},
        {"21474836.48", std::nullopt},
        {"21474837", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"1..2", std::nullopt},
        {"12.5a", std::nullopt},
        {"1e3", std::nullopt},
        {"12;50", std::nullopt},
        {"abc", std::nullopt},
        {"\xD1\xF0", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ParsePrice(row.text), row.price) << '"' << row.text << '"';
}

TEST(NumberText, GoodsNumbers) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // The whole text has to be the number, so blanks, a fraction or an empty text are refused.
    // 4294967297 is 2^32 + 1, which would pass as 1 if the value wrapped at 32 bits.
    const Row rows[] = {
        {"1", 1},
        {"0", 0},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"000000000002147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967297", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5a", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"--5", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ParseDecimalInt32(row.text), row.value) << '"' << row.text << '"';
}

TEST(NumberText, Ports) {
    struct Row {
        std::u16string text;
        std::optional<std::uint16_t> port;
    };
    // Looser than the goods numbers: ASCII white space in front is skipped and whatever follows
    // the digits is ignored. A no-break space or a full-width digit is neither. 4294969296 is 2^32
    // + 2000 and must not wrap to 2000.
    const Row rows[] = {
        {u"2000", 2000},
        {u"  2000", 2000},
        {u"\t\n\v\f\r 2000", 2000},
        {u"2000abc", 2000},
        {u"2000 3000", 2000},
        {u"+2000", 2000},
        {u"002000", 2000},
        {u"1", 1},
        {u"65535", 65535},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"+", std::nullopt},
        {u"- 2000", std::nullopt},
        {u"0", std::nullopt},
        {u"-2000", std::nullopt},
        {u"65536", std::nullopt},
        {u"67536", std::nullopt}, // whose low 16 bits are 2000
        {u"2147483647", std::nullopt},
        {u"4294969296", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"\u00A02000", std::nullopt},
        {u"\uFF12000", std::nullopt},
    };
    for (const Row& row : rows) {
        // Copied one UTF-16 unit at a time, which is enough because no character here needs a
        // surrogate pair.
        const WideString text(row.text.begin(), row.text.end());
        EXPECT_EQ(ParsePortText(text), row.port) << row.text.size();
    }
}

} // namespace
