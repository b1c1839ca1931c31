// Reading the goods XML into records: which elements count, and which tables are refused.
#include "scale/device_text.h"
#include "scale/goods.h"
#include "tools/host_kit/utf.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The device text of a UTF-8 document, as the upload hands it to the table.
std::string Device(const std::string& utf8) {
    // The text goes through UTF-16 because EncodeDeviceText works on code units; a character the
    // device lacks, such as the bullet, becomes '?' here.
    const HostText text = ToHost(utf8);
    return EncodeDeviceText(text.c_str(), text.size());
}

struct Expected {
    std::int32_t plu, code, price;
    std::string name; // UTF-8, turned into device bytes for the comparison
};

void ExpectRecords(const GoodsTable& table, const std::vector<Expected>& expected) {
    // A wrong count leaves this function at once, so the loop cannot index past the shorter list.
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(table.Records().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const PluRecord& got = table.Records()[i];
        EXPECT_EQ(got.plu, expected[i].plu);
        EXPECT_EQ(got.code, expected[i].code);
        EXPECT_EQ(got.price, expected[i].price);
        // The expected name takes the same conversion as the document, so "Мёд" and "Мед" compare
        // equal: the device has no ё.
        EXPECT_EQ(std::string(got.name), Device(expected[i].name));
    }
}

TEST(Goods, RecordsInDocumentOrder) {
    GoodsTable table;
    // Counting starts at the first Record directly under the root Table. From there on sibling
    // elements count whatever their name, so Other gives a record, while the Item before it, the
    // nested Inner and the second Table do not. Prices become hundredths: "7" gives 700, "0,99"
    // with a comma gives 99, and "12.345" gives 1234 because further digits are cut off, not
    // rounded.
    const std::string xml = Device(R"(<?xml version="1.0" encoding="windows-1251"?>
<!-- goods -->
<Table Shop="1">
  <Item PLU="90" Code="90" Name="before the first record" Price="1"/>
  <Record PLU="1" Code="123" Name="Сыр" Price="12.50" Extra="x"><Inner PLU="77"/>text</Record>
  <!-- between -->
  <Record PLU="-2" Code="2147483647" Name="" Price="7"/>
  text between
  <Other PLU="3" Code="-2147483648" Name="Мёд &amp; &lt;чай&gt; &quot;1&quot;" Price="0,99"/>
  <Record Code="4" Price="12.345" Name="Чай • зелёный" PLU="4"/>
</Table>
<Table><Record PLU="5" Code="5" Name="second table" Price="1"/></Table>)");
    ASSERT_EQ(table.Load(xml.c_str()), GoodsStatus::Ok);
    ExpectRecords(table, {{1, 123, 1250, "Сыр"},
                          {-2, INT32_MAX, 700, ""},
                          {3, INT32_MIN, 99, "Мед & <чай> \"1\""},
                          {4, 4, 1234, "Чай ? зеленый"}});
}

TEST(Goods, CharacterReferencesReachTheNameInDeviceBytes) {
    GoodsTable table;
    // The references stand for characters that are not in device bytes in the document itself: M
    // and ё given by number have to end up as the same bytes as typed letters, the bullet 8226 as
    // '?', and &#49; as a digit that the PLU accepts.
    const std::string xml = Device(
        R"(<Table><Record PLU="&#49;" Code="1" Name="&#1052;&#x451;&#1076; &#8226; &#65;" Price="1"/></Table>)");
    ASSERT_EQ(table.Load(xml.c_str()), GoodsStatus::Ok);
    ExpectRecords(table, {{1, 1, 100, "Мед ? A"}});
}

TEST(Goods, TablesWithoutRecordsAreEmpty) {
    // A table without records is a success, not an error. The name must match as a whole, so
    // Records starts nothing, and a Record after the closing Table tag lies outside it.
    for (const char* xml : {"<Table/>", "<Table></Table>", "<Table><Item PLU=\"1\"/></Table>",
                            "<Table><!-- c --> text <Records/></Table><Record/>"}) {
        GoodsTable table;
        EXPECT_EQ(table.Load(Device(xml).c_str()), GoodsStatus::Ok) << xml;
        EXPECT_TRUE(table.Records().empty());
    }
}

TEST(Goods, RefusedDocuments) {
    struct Row {
        const char* xml;
        GoodsStatus status;
    };
    // NotXml covers text the parser rejects, a repeated attribute included. NoTable means that the
    // text parsed but its root is not exactly Table: a nested Table or a lower-case one does not
    // count, nor does a document holding just a comment.
    const Row rows[] = {
        {"", GoodsStatus::NotXml},
        {"   ", GoodsStatus::NotXml},
        {"<Table>", GoodsStatus::NotXml},
        {"<Table><Record PLU=\"1\" Code=\"1\" Name=\"a\" Price=\"1\"></Table>",
         GoodsStatus::NotXml},
        {"<Table><Record PLU=\"1\" PLU=\"2\"/></Table>", GoodsStatus::NotXml},
        {"not xml", GoodsStatus::NotXml},
        {"<Goods><Record PLU=\"1\" Code=\"1\" Name=\"a\" Price=\"1\"/></Goods>",
         GoodsStatus::NoTable},
        {"<Root><Table><Record PLU=\"1\" Code=\"1\" Name=\"a\" Price=\"1\"/></Table></Root>",
         GoodsStatus::NoTable},
        {"<table><Record PLU=\"1\" Code=\"1\" Name=\"a\" Price=\"1\"/></table>",
         GoodsStatus::NoTable},
        {"<!-- only a comment -->", GoodsStatus::NoTable},
    };
    for (const Row& row : rows) {
        GoodsTable table;
        EXPECT_EQ(table.Load(Device(row.xml).c_str()), row.status) << row.xml;
        EXPECT_TRUE(table.Records().empty());
    }
}

// One bad record refuses the whole table, wherever it stands.
TEST(Goods, BadRecords) {
    const std::string good = R"(<Record PLU="1" Code="2" Name="a" Price="3"/>)";
    // All four attributes are required, with names in exact case, and a number must fill its whole
    // value: no blanks, hex prefix or trailing letters. The two large values are each one past
    // INT32_MAX, 2147483648 directly and 21474836.48 once turned into hundredths. A minus sign is
    // refused in the price, though a PLU or code may be negative.
    const char* bad[] = {
        R"(<Record Code="2" Name="a" Price="3"/>)",
        R"(<Record PLU="1" Name="a" Price="3"/>)",
        R"(<Record PLU="1" Code="2" Price="3"/>)",
        R"(<Record PLU="1" Code="2" Name="a"/>)",
        R"(<Record PLU="" Code="2" Name="a" Price="3"/>)",
        R"(<Record PLU=" 1" Code="2" Name="a" Price="3"/>)",
        R"(<Record PLU="0x10" Code="2" Name="a" Price="3"/>)",
        R"(<Record PLU="1" Code="2abc" Name="a" Price="3"/>)",
        R"(<Record PLU="1" Code="2147483648" Name="a" Price="3"/>)",
        R"(<Record PLU="1" Code="2" Name="a" Price="12.5.0"/>)",
        R"(<Record PLU="1" Code="2" Name="a" Price="-3"/>)",
        R"(<Record PLU="1" Code="2" Name="a" Price="21474836.48"/>)",
        R"(<Record PLU="1" Code="2" Name="a" Price="1 000"/>)",
        R"(<Record plu="1" Code="2" Name="a" Price="3"/>)",
    };
    for (const char* record : bad) {
        // With the bad record last, two good ones come before it; Records must be empty even then,
        // so a refused table never leaves a partial list.
        for (std::size_t at = 0; at < 3; ++at) {
            std::string xml = "<Table>";
            for (std::size_t i = 0; i < 3; ++i)
                xml += i == at ? record : good;
            xml += "</Table>";
            SCOPED_TRACE(xml);
            GoodsTable table;
            EXPECT_EQ(table.Load(Device(xml).c_str()), GoodsStatus::BadRecord);
            EXPECT_TRUE(table.Records().empty());
        }
    }
}

// The same table object loads one document after another without carrying anything over.
TEST(Goods, LoadingAgainStartsAfresh) {
    GoodsTable table;
    // The first document holds more records than the second, so a leftover would show in the
    // count.
    ASSERT_EQ(table.Load(Device(R"(<Table><Record PLU="1" Code="1" Name="&#1052;" Price="1"/>
        <Record PLU="2" Code="2" Name="b" Price="2"/></Table>)")
                             .c_str()),
              GoodsStatus::Ok);
    ASSERT_EQ(
        table.Load(
            Device(R"(<Table><Record PLU="3" Code="3" Name="c" Price="3"/></Table>)").c_str()),
        GoodsStatus::Ok);
    ExpectRecords(table, {{3, 3, 300, "c"}});
    // A failed load also drops the record of the successful load before it.
    EXPECT_EQ(table.Load(""), GoodsStatus::NotXml);
    EXPECT_TRUE(table.Records().empty());
}

// A tag with more attributes than a goods table ever needs is found before the parser sees it,
// in one pass that steps over quoted values and markup that holds no attributes.
TEST(Goods, CrowdedTagsAreFoundBeforeParsing) {
    // Numbered names a0, a1 and so on keep the attributes distinct, as a repeated name would
    // itself make the document malformed.
    const auto attributes = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        return text;
    };
    // The limit is inclusive: kMostAttributes in one tag still pass, one more does not.
    const std::string most = attributes(kMostAttributes), tooMany = attributes(kMostAttributes + 1);
    const std::string equals(200, '=');
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"<Table><Record" + most + "/></Table>", 0},
        {"<Table><Record" + tooMany + "/></Table>", 1},
        {"<Table>\n<Record/>\n<Record\n" + tooMany + ">\n</Record></Table>", 3},
        {"<Table><Record a=\"" + equals + "\" b='" + equals + "'/></Table>", 0},
        {"<Table><!-- " + equals + " --><![CDATA[" + equals + "]]><?pi " + equals + "?></Table>",
         0},
        {"<!DOCTYPE Table [<!ENTITY e \"" + equals + "\"> <!ATTLIST R a CDATA \"=\">]>\n<Table" +
             tooMany + "/>",
         2},
        {"<Table></Table" + tooMany + ">", 0},
        {"<Table><Record" + tooMany, 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(LineOfCrowdedTag(c.text), c.line);
    }
    GoodsTable table;
    // The text is plain ASCII, so it equals its device bytes and needs no Device call. Load
    // reports the crowded tag with a status of its own, and Fault carries the line.
    EXPECT_EQ(table.Load(("<Table>\n<Record" + tooMany + "/></Table>").c_str()),
              GoodsStatus::TooManyAttributes);
    EXPECT_EQ(table.Fault().line, 2);
}

} // namespace
