// The device's 8-bit text: every UTF-16 code unit, and the parser's UTF-8 turned back into it.
#include "scale/device_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rule, written out: ASCII as itself, the 64 letters in this order from 0xC0, Ё and ё as
// Е and е, '?' for everything else.
const char16_t kLetters[] = u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя";

unsigned Expected(unsigned unit) {
    if (unit < 0x80)
        return unit;
    for (unsigned k = 0; k < 64; ++k)
        if (kLetters[k] == unit)
            return 0xC0 + k;
    if (unit == u'Ё')
        return 0xC5;
    if (unit == u'ё')
        return 0xE5;
    return '?';
}

std::string Bytes(std::initializer_list<unsigned> bytes) {
    std::string out;
    for (unsigned b : bytes)
        out += static_cast<char>(b);
    return out;
}

std::string Encode(const std::u16string& text) {
    std::basic_string<WCHAR_T> units(text.begin(), text.end());
    return EncodeDeviceText(units.data(), units.size());
}

TEST(DeviceText, EveryCodeUnitFollowsTheRule) {
    std::basic_string<WCHAR_T> all;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit)
        all.push_back(static_cast<WCHAR_T>(unit));
    const std::string bytes = EncodeDeviceText(all.data(), all.size());
    ASSERT_EQ(bytes.size(), all.size());
    EXPECT_EQ(bytes.c_str()[bytes.size()], '\0');
    int wrong = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const unsigned got = static_cast<unsigned char>(bytes[unit]);
        if (got != Expected(unit) || DeviceByte(static_cast<char16_t>(unit)) != got) {
            ADD_FAILURE() << std::hex << "U+" << unit << " gives 0x" << got;
            if (++wrong == 10)
                break;
        }
    }
}

TEST(DeviceText, Texts) {
    struct Row {
        std::u16string text;
        std::string bytes;
    };
    const Row rows[] = {
        {u"", ""},
        {u"Сыр 1кг", Bytes({0xD1, 0xFB, 0xF0, 0x20, 0x31, 0xEA, 0xE3})},
        {u"Ёж", Bytes({0xC5, 0xE6})},
        {u"Мёд", Bytes({0xCC, 0xE5, 0xE4})},
        // Characters whose low byte is markup or a digit stay out of the text.
        {u"a\u2022b\u2122\u0131", "a?b??"},
        {u"\u2116 5", "? 5"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"\U0001F600", "??"},
        {u"\u007F\u0080\u00FF\u0400\u0450\u0452", Bytes({0x7F, '?', '?', '?', '?', '?'})},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Encode(row.text), row.bytes);
}

TEST(DeviceText, ParserUtf8FromCharacterReferences) {
    struct Row {
        std::string parsed;
        std::string device;
    };
    const Row rows[] = {
        {"", ""},
        {Bytes({0xD1, 0xFB, 0xF0, 0x20, 0x31}), Bytes({0xD1, 0xFB, 0xF0, 0x20, 0x31})},
        {Bytes({0xD0, 0x9C, 0xD1, 0x91, 0xD0, 0xB4}), Bytes({0xCC, 0xE5, 0xE4})}, // Мёд
        {Bytes({0xDF, 0xD0, 0x9C}), Bytes({0xDF, 0xCC})}, // Я as device byte, then М
        {Bytes({'a', 0xE2, 0x80, 0xA2, 'b'}), "a?b"},
        {Bytes({0xC2, 0xA0}), "?"},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), "??"},
        {Bytes({0xFF, 0xF0, 0xE0}), Bytes({0xFF, 0xF0, 0xE0})},
        {Bytes({0x80, 'x'}), "?x"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FoldParserUtf8(row.parsed), row.device);
        EXPECT_EQ(HasParserUtf8(row.parsed), row.parsed != row.device);
    }
}

} // namespace
