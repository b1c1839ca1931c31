// The tools' JSON text: string literals and the writer's commas.
#include "tools/json/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonQuoted, EscapesWhatJsonRequiresAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Сыр", "\"Сыр\""},
        {"Ёж «Юг» — €", "\"Ёж «Юг» — €\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1F\x00", 3), R"("\u0001\u001F\u0000")"},
        {"/~\x7F", "\"/~\x7F\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool_json::Quoted(c.text), c.json) << c.text;
        // The "x" already in the string shows that AppendQuoted adds to the end and does not
        // overwrite.
        std::string out = "x";
        tool_json::AppendQuoted(out, c.text);
        EXPECT_EQ(out, "x" + c.json);
    }
}

TEST(JsonWriter, PutsCommasBetweenMembersAndItemsOnly) {
    tool_json::JsonWriter json;
    json.BeginObject().Key("empty").BeginArray().EndArray();
    // 18446744073709551615 is 2^64 - 1, so a detour through a signed 64-bit type would lose it.
    json.Key("list").BeginArray().Int(-1).Uint(18446744073709551615u).String("Мёд");
    json.BeginObject().EndObject().BeginArray().Int(0).EndArray().EndArray();
    json.Key("say \"hi\"").BeginObject().Key("a").Int(1).Key("b").Int(2).EndObject();
    json.EndObject();
    const std::string expected = R"({"empty":[],"list":[-1,18446744073709551615,"Мёд",{},[0]],)"
                                 R"("say \"hi\"":{"a":1,"b":2}})";
    // Text is compared before Take because Take leaves the writer empty.
    EXPECT_EQ(json.Text(), expected);
    EXPECT_EQ(json.Take(), expected);
    // After Take the writer starts again, without a comma before its first value.
    EXPECT_EQ(json.Int(5).Take(), "5");
}

} // namespace
