// The pieces behind the timer's time text and LoadPicture's conversions.
#include "platform/file_access.h"
#include "services/run_time_text.h"
#include "services/tick_time.h"
#include "tools/host_kit/utf.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(TickTime, The32BitCountAndItsText) {
    struct Row {
        long long now;
        const char* text;
    };
    // The last count that passes through is 2147471999; from 2147472000, still 11647 below the
    // 32-bit maximum, the result is -1. The text shows -1 as a 64-bit unsigned number, hence
    // 18446744073709551615.
    const Row rows[] = {
        {0, "0"},
        {1000000000, "1000000000"},
        {2147471999, "2147471999"},
        {2147472000, "18446744073709551615"},
        {2147483647, "18446744073709551615"},
        {-1, "18446744073709551615"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.now);
        WCHAR_T buffer[kTimeCountUnits];
        WriteTimeCount(TimeCount32(static_cast<std::time_t>(row.now)), buffer);
        EXPECT_EQ(FromHost(buffer), row.text);
    }
    // 2100 does not fit a 32-bit time_t, so there the cast would test some other number.
    if (sizeof(std::time_t) > 4) {
        EXPECT_EQ(TimeCount32(static_cast<std::time_t>(4102444800LL)), -1); // 2100
    }
}

#ifndef _WIN32
// Switches the current C locale for one test.
struct CurrentLocale : platform::ScopedCLocale {
    explicit CurrentLocale(const char* name) : ScopedCLocale(name) {
        // A null name only queries the locale, so a system without the wanted one shows up here
        // and not as a puzzling conversion error.
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), name);
    }
};

TEST(FileAccess, MessagesThatDoNotConvertStillGiveACompleteText) {
    CurrentLocale utf8("C.UTF-8");
    struct Row {
        const char* bytes;
        const char* text;
    };
    // A byte that cannot be decoded becomes one '?' and the text after it is still converted. The
    // literal is split after \xFF because the compiler would take the 'b' as another hex digit.
    const Row rows[] = {
        {"No such file", "No such file"},
        {"\xD0\x9D\xD0\xB5\xD1\x82", "Нет"},
        {"a\xFF"
         "b",
         "a?b"},
        {"cut \xD0", "cut ?"},
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"}, // outside the 16-bit plane: a surrogate pair
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FromHost(WideFromMultibyte(row.bytes)), row.text) << row.text;
    EXPECT_TRUE(WideFromMultibyte(nullptr).empty());
}

TEST(FileAccess, NamesTakeTheDefaultLocalesFormAndLeaveTheCurrentOne) {
    CurrentLocale c("C");
    const char* oldAll = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv. Later oldAll only
    // tells whether the variable was set.
    const std::string restore = oldAll ? oldAll : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    struct Row {
        HostText name;
        bool converts;
        std::string bytes;
    };
    // A surrogate without its partner makes the conversion fail, whereas an empty name converts to
    // an empty one.
    const Row rows[] = {
        {ToHost("plain.bin"), true, "plain.bin"},
        {ToHost("картинка"), true, "картинка"},
        {ToHost("\xF0\x9F\x98\x80"), true, "\xF0\x9F\x98\x80"},
        {HostText{u'a', 0xD800}, false, ""},
        {HostText{0xDC00, u'a'}, false, ""},
        {HostText{}, true, ""},
    };
    for (const Row& row : rows) {
        // The old content must be gone after a failure too: the refused rows expect an empty
        // string, not "stale".
        std::string bytes = "stale";
        EXPECT_EQ(platform::DefaultMultibyteName(row.name.c_str(), bytes), row.converts);
        EXPECT_EQ(bytes, row.bytes);
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    }
    if (oldAll)
        setenv("LC_ALL", restore.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
#endif

} // namespace
