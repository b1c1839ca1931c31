// Reading and writing the properties, with accepted and refused cells.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

namespace {

// Writes and reads the properties by number and checks what a refused cell leaves behind. Number 0
// is a writable boolean, 1 a boolean that refuses writing, and 2 to 4 hold texts. Values come back
// through Read, which turns a cell into text and, for a string, also checks the memory block it
// was handed over in. GoogleTest builds a new fixture for each test, so no property value carries
// over.
class Properties : public ::testing::Test {
protected:
    Component component;
    ILanguageExtenderBase* ext() { return component.ext(); }

    std::string Read(int32_t prop) {
        tVariant cell = BoolCell(false);
        if (!ext()->GetPropVal(prop, &cell))
            return "<refused>";
        if (cell.type == VTYPE_BOOL)
            return cell.value.boolean ? "true" : "false";
        EXPECT_EQ(cell.length, ToHost(CellText(cell)).size());
        // Looks at the newest block, so nothing may allocate from this memory manager between
        // GetPropVal and this check.
        EXPECT_EQ(static_cast<void*>(cell.value.wide), component.memory.Blocks().back().address);
        // The length leaves out the terminator, the block includes it: "2000" has length 4 and
        // takes (4 + 1) * 2 = 10 bytes.
        EXPECT_EQ(component.memory.LastSize(), (cell.length + 1) * 2);
        return CellText(cell);
    }
};

TEST_F(Properties, ValuesOfANewObject) {
    EXPECT_EQ(Read(0), "false");
    EXPECT_EQ(Read(1), "true");
    for (int32_t prop : {2, 3, 4})
        EXPECT_EQ(Read(prop), "");
    // An empty text is a 2-byte block holding the terminator.
    EXPECT_EQ(component.memory.LastSize(), 2u);
}

TEST_F(Properties, StringPropertiesTakeAnyWideTextUnchecked) {
    // Setting a property does not judge the text; whether it is a usable address or port shows
    // when OpenPort reads it.
    const char* texts[] = {"127.0.0.1", "", " 2000 ", "весы-1", "a\tb", "not an address"};
    for (int32_t prop : {2, 3, 4}) {
        for (const char* text : texts) {
            HostText storage = ToHost(text);
            tVariant cell = WideCell(storage);
            cell.length = 999; // the length word is not used
            ASSERT_TRUE(ext()->SetPropVal(prop, &cell));
            EXPECT_EQ(Read(prop), text);
        }
    }
    // Russian names reach the same fields.
    HostText port = ToHost("2000");
    tVariant cell = WideCell(port);
    ASSERT_TRUE(ext()->SetPropVal(component.Prop("Порт"), &cell));
    EXPECT_EQ(Read(component.Prop("Port")), "2000");
}

TEST_F(Properties, IsEnabledTakesOnlyABoolean) {
    tVariant on = BoolCell(true);
    EXPECT_TRUE(ext()->SetPropVal(0, &on));
    EXPECT_EQ(Read(0), "true");
    HostText text = ToHost("false");
    tVariant wide = WideCell(text), before = wide;
    // A text is not converted, even when it spells a boolean: the flag stays true.
    EXPECT_FALSE(ext()->SetPropVal(0, &wide));
    EXPECT_TRUE(SameCell(wide, before));
    EXPECT_EQ(Read(0), "true");
}

TEST_F(Properties, RefusedCellsAreLeftAsTheyWere) {
    HostText ip = ToHost("10");
    // A known value to start from, so that a refused write which cleared the field would show in
    // the last reads.
    tVariant set = WideCell(ip);
    ASSERT_TRUE(ext()->SetPropVal(2, &set));
    std::vector<unsigned char> bytes = {1, 2, 3};
    HostText empty;
    tVariant nullWide = WideCell(empty);
    // The type still says wide string, so a check of the type alone would let this cell through.
    nullWide.value.wide = nullptr;
    const tVariant refused[] = {U32Cell(2000), BoolCell(true), EmptyCell(), BinaryCell(bytes),
                                nullWide};
    // Property 0 is left out because it would accept the boolean cell. Property 1 refuses even
    // that one, and the valid text below.
    for (int32_t prop : {1, 2, 3, 4}) {
        // Taken by value, so a change made by one call could not reach the cells used for the next
        // property.
        for (tVariant cell : refused) {
            const tVariant before = cell;
            EXPECT_FALSE(ext()->SetPropVal(prop, &cell)) << prop;
            EXPECT_TRUE(SameCell(cell, before));
        }
    }
    HostText t = ToHost("x");
    tVariant wide = WideCell(t);
    EXPECT_FALSE(ext()->SetPropVal(1, &wide));
    EXPECT_FALSE(ext()->SetPropVal(2, nullptr));
    EXPECT_FALSE(ext()->GetPropVal(2, nullptr));
    EXPECT_EQ(Read(2), "10");
    EXPECT_EQ(Read(1), "true");
}

// A text that cannot be handed over leaves a code-22 cell with no pointer, and the read fails.
TEST_F(Properties, StringThatCannotBeHandedOver) {
    HostText ip = ToHost("127.0.0.1");
    tVariant set = WideCell(ip);
    ASSERT_TRUE(ext()->SetPropVal(2, &set));
    component.memory.Refuse(true);
    tVariant cell = BoolCell(true);
    // Type, length and value start out different from the expected ones, so the checks below show
    // that the failed read rewrote the cell.
    cell.length = 5;
    EXPECT_FALSE(ext()->GetPropVal(2, &cell));
    EXPECT_EQ(cell.type, VTYPE_WIDE_STRING);
    EXPECT_EQ(cell.value.wide, nullptr);
    EXPECT_EQ(cell.length, 0u);

    // Having no memory manager at all must end the same way as having one that refuses.
    Component bare(false);
    tVariant other = U32Cell(3);
    EXPECT_FALSE(bare.ext()->GetPropVal(3, &other));
    EXPECT_EQ(other.type, VTYPE_WIDE_STRING);
    EXPECT_EQ(other.value.wide, nullptr);
    // Booleans need no memory.
    tVariant flag = EmptyCell();
    EXPECT_TRUE(bare.ext()->GetPropVal(1, &flag));
    EXPECT_TRUE(flag.value.boolean);
}

} // namespace
