// The equipment framework's service methods: their texts and documents, and SetParameters.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// Exercises the service methods that hand texts and XML documents to the host, and SetParameters,
// which writes a property by name. One table lists each text with its target cell, length and
// block size, and several tests walk it with memory granted, refused or absent. Calls write into
// the fixture's shared cells, so these are refilled with wide strings before each pass. The
// SetParameters tests read the properties back to see what was really stored.
const char kSettingsDocument[] =
    R"(<?xml version="1.0" encoding="UTF-8" ?><Settings>)"
    R"(<Page Caption="Параметры">)"
    R"(<Group Caption="Параметры подключения">)"
    R"(<Parameter Name = "Ip" Caption = "Адрес" TypeValue = "STRING" DefaultValue = "127.0.0.1"></Parameter>)"
    R"(<Parameter Name = "Port" Caption = "Порт" TypeValue = "STRING" DefaultValue = "2000"></Parameter>)"
    R"(</Group></Page></Settings>)";
// Texts are compared exactly, so spacing counts: the space before ?> is one of the 58 units.
const char kActionsDocument[] = R"(<?xml version="1.0" encoding="UTF-8" ?><Actions></Actions>)";

// A text that a method writes: into the result cell (cell -1) or into a parameter cell.
struct TextRow {
    const char* method;
    int cell;
    const char* text;
    // Counts 16-bit units without the terminating zero, while blockSize counts bytes with it: 5
    // units need (5 + 1) * 2 = 12 bytes.
    uint32_t length;
    uint32_t blockSize;
};

// GetInfo has two rows because one call fills two cells; the tests call it again for each row.
const TextRow kTexts[] = {
    {"GetVersion", -1, "1.01b", 5, 12},
    {"GetInfo", 0, "Весы с печатью этикеток - CAS", 29, 60},
    {"GetInfo", 1, "Драйвер весов CAS CL5000J", 25, 52},
    {"GetError", 0, "Ошибка работы с оборудованием", 29, 60},
    {"GetParameters", 0, kSettingsDocument, 338, 678},
    {"GetExtraAction", 0, kActionsDocument, 58, 118},
};

class Driver : public ::testing::Test {
protected:
    Component component;
    // Must stay declared before params: members are initialised in declaration order, and the
    // initialiser of params uses it.
    HostText empty;

    // Seven cells, each a wide string (so that every method writes), and a result cell.
    std::vector<tVariant> params = std::vector<tVariant>(7, WideCell(empty));
    // Starts as a number, so finding a wide string here later proves that the method wrote it.
    tVariant result = U32Cell(99);

    // HasRetVal decides between the two entry points, so the table needs no column for it.
    // SetParameters has a value and would go to Func, so its procedure form must be called through
    // Proc directly.
    bool Call(const char* method) {
        return component.ext()->HasRetVal(component.Method(method))
                   ? component.Func(method, result, params)
                   : component.Proc(method, params);
    }

    std::string Property(const char* name) {
        tVariant cell = EmptyCell();
        EXPECT_TRUE(component.ext()->GetPropVal(component.Prop(name), &cell));
        return CellText(cell);
    }
};

TEST_F(Driver, EveryTextExactlyInAHostBlockOfItsSize) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.cell));
        params.assign(7, WideCell(empty));
        ASSERT_TRUE(Call(row.method));
        const tVariant& cell = row.cell < 0 ? result : params[row.cell];
        ASSERT_EQ(cell.type, VTYPE_WIDE_STRING);
        EXPECT_EQ(CellText(cell), row.text);
        EXPECT_EQ(cell.length, row.length);
        // Checks the table itself: the length written by hand must agree with the converted text.
        EXPECT_EQ(ToHost(row.text).size(), row.length);
        const auto& blocks = component.memory.Blocks();
        // Searches by address because GetInfo takes two blocks, and its first text is not in the
        // one granted last.
        const auto block =
            std::find_if(blocks.begin(), blocks.end(), [&](const RecordingMemoryManager::Block& b) {
                return b.address == static_cast<void*>(cell.value.wide);
            });
        ASSERT_NE(block, blocks.end());
        EXPECT_EQ(block->size, row.blockSize);
        // The zero sits right after the text: for GetVersion at index 5, the last of the 6 units
        // in its block.
        EXPECT_EQ(cell.value.wide[row.length], 0);
    }
}

// GetInfo and GetError write whatever the cells held; GetInfo leaves cells three to seven.
TEST_F(Driver, GetInfoAndGetErrorReplaceAnyCellAndTouchNoOther) {
    std::vector<unsigned char> bytes = {1, 2, 3};
    HostText text = ToHost("keep");
    params = {BoolCell(true), U32Cell(7),        U32Cell(3),     WideCell(text),
              EmptyCell(),    BinaryCell(bytes), BoolCell(false)};
    const std::vector<tVariant> before = params;
    ASSERT_TRUE(Call("GetInfo"));
    EXPECT_EQ(CellText(params[0]), "Весы с печатью этикеток - CAS");
    EXPECT_EQ(CellText(params[1]), "Драйвер весов CAS CL5000J");
    for (size_t i = 2; i < params.size(); ++i)
        EXPECT_TRUE(SameCell(params[i], before[i])) << i;

    params = {U32Cell(5)};
    ASSERT_TRUE(component.Proc("GetError", params));
    EXPECT_EQ(CellText(params[0]), "Ошибка работы с оборудованием");
}

// The documents go only into a cell that already holds a wide string.
TEST_F(Driver, DocumentsNeedAWideStringCell) {
    std::vector<unsigned char> bytes = {9};
    for (const char* method : {"GetParameters", "GetExtraAction"}) {
        for (tVariant cell : {EmptyCell(), BoolCell(true), U32Cell(338), BinaryCell(bytes)}) {
            SCOPED_TRACE(method);
            params = {cell};
            // The answer is true although nothing was written, so it does not tell the caller that
            // a document arrived.
            EXPECT_TRUE(component.Proc(method, params));
            EXPECT_TRUE(SameCell(params[0], cell));
        }
    }
    EXPECT_TRUE(component.memory.Blocks().empty());
}

TEST_F(Driver, SettingsDocumentIgnoresTheCurrentSettings) {
    params = {WideCell(empty)};
    ASSERT_TRUE(component.Proc("GetParameters", params));
    const std::string first = CellText(params[0]);
    HostText ip = ToHost("Ip"), address = ToHost("scale-1");
    std::vector<tVariant> set = {WideCell(ip), WideCell(address)};
    ASSERT_TRUE(component.Proc("SetParameters", set));
    params = {WideCell(empty)};
    ASSERT_TRUE(component.Proc("GetParameters", params));
    EXPECT_EQ(CellText(params[0]), first);
    // Two equal documents could both be wrong, so the text itself is compared too.
    EXPECT_EQ(first, kSettingsDocument);
}

// When the text cannot be handed over the call answers false: the cell carries no text.
TEST_F(Driver, TextsThatCannotBeHandedOverAnswerFalse) {
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.method);
        component.memory.Refuse(true);
        params.assign(7, WideCell(empty));
        EXPECT_FALSE(Call(row.method));
        const tVariant& cell = row.cell < 0 ? result : params[row.cell];
        // A refused block does not leave the cell alone: it becomes a wide string with a null
        // pointer and length 0. For GetVersion this replaces the number that result started with.
        EXPECT_EQ(cell.type, VTYPE_WIDE_STRING);
        EXPECT_EQ(cell.value.wide, nullptr);
        EXPECT_EQ(cell.length, 0u);
    }
    // GetInfo with only its first block granted: the first text is there, the answer false.
    component.memory.Refuse(false);
    // GetInfo requests the block for cell 0 first, so the single grant covers that text and cell 1
    // ends with a null pointer.
    component.memory.RefuseAfter(1);
    params.assign(7, WideCell(empty));
    EXPECT_FALSE(Call("GetInfo"));
    EXPECT_EQ(CellText(params[0]), "Весы с печатью этикеток - CAS");
    EXPECT_EQ(params[1].value.wide, nullptr);
}

// Before the host has handed over its memory manager nothing is written at all.
TEST_F(Driver, TextsNeedTheMemoryManager) {
    Component bare(false);
    for (const TextRow& row : kTexts) {
        SCOPED_TRACE(row.method);
        params.assign(7, WideCell(empty));
        const std::vector<tVariant> before = params;
        tVariant out = U32Cell(1), outBefore = out;
        const int32_t n = bare.Method(row.method);
        // Uses the entry points directly because Call works on the fixture's own component. In
        // contrast to a refused block, a missing manager leaves the cells exactly as they were.
        EXPECT_FALSE(row.cell < 0 ? bare.ext()->CallAsFunc(n, &out, params.data(), 7)
                                  : bare.ext()->CallAsProc(n, params.data(), 7));
        EXPECT_TRUE(SameCell(out, outBefore));
        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_TRUE(SameCell(params[i], before[i])) << i;
    }
}

TEST_F(Driver, SetParametersThroughBothEntryPoints) {
    // funcAnswer applies to the function form alone; the procedure form must answer true for each
    // row, even the one with a boolean as name.
    struct Row {
        const char* name; // null: the first cell holds a boolean
        const char* ip;   // the properties afterwards
        const char* port;
        bool funcAnswer;
    };
    // Names match exactly, in either language. An unknown one, such as port in lower case or an
    // empty text, still answers true and changes neither property; a name cell of the wrong type
    // makes the function answer false.
    const Row rows[] = {
        {"Ip", "value", "", true},   {"Адрес", "value", "", true}, {"Порт", "", "value", true},
        {"Port", "", "value", true}, {"port", "", "", true},       {"IP", "", "", true},
        {"", "", "", true},          {nullptr, "", "", false},
    };
    for (bool asFunc : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name ? row.name : "<boolean>") +
                         (asFunc ? " func" : " proc"));
            // A new component for each row, since an Ip stored by one row would still be there in
            // the next, where an empty text is expected.
            Component fresh;
            HostText name = ToHost(row.name ? row.name : ""), value = ToHost("value");
            std::vector<tVariant> cells = {row.name ? WideCell(name) : BoolCell(true),
                                           WideCell(value)};
            tVariant out = U32Cell(0xABCDEF), outBefore = out;
            if (asFunc) {
                EXPECT_EQ(fresh.Func("SetParameters", out, cells), row.funcAnswer);
                // A true answer comes with a zero of type VTYPE_UINT8, also for an unknown name,
                // so the result does not show whether a property changed.
                if (row.funcAnswer) {
                    EXPECT_EQ(out.type, VTYPE_UINT8);
                    EXPECT_EQ(out.value.u8, 0);
                } else {
                    EXPECT_TRUE(SameCell(out, outBefore));
                }
            } else {
                EXPECT_TRUE(fresh.Proc("SetParameters", cells));
            }
            // Reads both properties each time, so a value stored in the wrong one is caught.
            for (auto [prop, expected] : {std::pair{"Ip", row.ip}, std::pair{"Port", row.port}}) {
                tVariant cell = EmptyCell();
                ASSERT_TRUE(fresh.ext()->GetPropVal(fresh.Prop(prop), &cell));
                EXPECT_EQ(CellText(cell), expected) << prop;
            }
        }
    }
}

// The value goes through the property write, which refuses what it refuses.
TEST_F(Driver, SetParametersValueThatThePropertyRefuses) {
    HostText ip = ToHost("Ip"), enabled = ToHost("IsEnabled");
    // Ip refuses a number, yet the call answers true; reading the property back is what shows that
    // nothing was stored.
    std::vector<tVariant> cells = {WideCell(ip), U32Cell(1)};
    ASSERT_TRUE(component.Func("SetParameters", result, cells));
    EXPECT_EQ(result.type, VTYPE_UINT8);
    EXPECT_EQ(Property("Ip"), "");
    // SetParameters also reaches a property that the settings document does not list, provided the
    // value has a type the property takes.
    cells = {WideCell(enabled), BoolCell(true)};
    ASSERT_TRUE(component.Proc("SetParameters", cells));
    tVariant flag = EmptyCell();
    // 0 is the property number of IsEnabled.
    ASSERT_TRUE(component.ext()->GetPropVal(0, &flag));
    EXPECT_TRUE(flag.value.boolean);
}

} // namespace
