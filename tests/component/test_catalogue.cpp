// Names, numbers, counts and defaults of the catalogue, reached as the host reaches them.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the component's tables of properties and methods through the host's interface, against
// rows written out by hand. A row's index is the number the component must use, so one index leads
// from a name in either language to the number and back to the names, flags and parameter count.
// Later tests probe the edges: near-miss names, numbers on both sides of the valid range, absent
// memory, defaults, and calls through the wrong entry point or with too few cells. Each test gets
// a new fixture, so recorded blocks and refusals do not carry over.
struct PropRow {
    const char* english;
    const char* russian;
    bool writable;
};

// Position is the property number: Ip is 2 and Port is 3. Moving a row changes the number the
// tests expect.
const PropRow kPropRows[] = {
    {"IsEnabled", "Включен", true},
    {"IsTimerPresent", "ЕстьТаймер", false},
    {"Ip", "Адрес", true},
    {"Port", "Порт", true},
    {"EquipmentType", "ТипОборудования", true},
};

struct MethodRow {
    const char* english;
    const char* russian;
    int32_t params;
    bool hasValue;
};

// Position is the method number, which some tests also use as a bare literal: 11 for GetInfo, 12
// for GetExtraAction, 16 for GetError. A row inserted in the middle shifts those as well.
const MethodRow kMethodRows[] = {
    {"OpenPort", "Подключить", 2, true},
    {"ClosePort", "Отключить", 1, false},
    {"ShowInStatusLine", "ПоказатьВСтрокеСтатуса", 1, false},
    {"StartTimer", "СтартТаймер", 0, false},
    {"StopTimer", "СтопТаймер", 0, false},
    {"LoadPicture", "ЗагрузитьКартинку", 1, true},
    {"ShowMessageBox", "ПоказатьСообщение", 0, false},
    {"Loopback", "Петля", 1, true},
    {"ClearBase", "ОчиститьТовары", 1, true},
    {"UploadGoods", "ВыгрузитьТовары", 3, true},
    {"GetVersion", "ПолучитьНомерВерсии", 0, true},
    {"GetInfo", "ПолучитьОписание", 7, false},
    {"GetExtraAction", "ПолучитьДополнительныеДействия", 1, false},
    {"GetParameters", "ПолучитьПараметры", 1, false},
    {"SetParameters", "УстановитьПараметр", 2, true},
    {"TestDevice", "ТестУстройства", 2, true},
    {"GetError", "ПолучитьОшибку", 1, false},
};

// These two bound the loops over the tables above, so they must match the row counts; a larger
// value would index past the end.
constexpr int32_t kProps = 5;
constexpr int32_t kMethods = 17;

class Catalogue : public ::testing::Test {
protected:
    Component component;
    ILanguageExtenderBase* ext() { return component.ext(); }

    // A name handed back by the component, checked to sit in a host block of the right size.
    std::string HandedName(const WCHAR_T* name) {
        // A null name becomes a readable text, so the caller's comparison fails with a message and
        // FromHost is not given null.
        if (name == nullptr)
            return "<null>";
        const std::string text = FromHost(name);
        // Compares with the block granted last, so the check has to run before the component asks
        // for another one.
        EXPECT_EQ(static_cast<const void*>(name), component.memory.Blocks().back().address);
        // Room for the text and a terminating zero, two bytes a unit: Ip needs (2 + 1) * 2 = 6
        // bytes.
        EXPECT_EQ(component.memory.LastSize(), (ToHost(text).size() + 1) * 2);
        return text;
    }
};

TEST_F(Catalogue, Counts) {
    EXPECT_EQ(ext()->GetNProps(), kProps);
    EXPECT_EQ(ext()->GetNMethods(), kMethods);
}

TEST_F(Catalogue, EveryPropertyNameInBothLanguages) {
    for (int32_t n = 0; n < kProps; ++n) {
        const PropRow& row = kPropRows[n];
        SCOPED_TRACE(row.english);
        EXPECT_EQ(component.Prop(row.english), n);
        EXPECT_EQ(component.Prop(row.russian), n);
        // The second argument picks the language, 0 for English and 1 for Russian.
        EXPECT_EQ(HandedName(ext()->GetPropName(n, 0)), row.english);
        EXPECT_EQ(HandedName(ext()->GetPropName(n, 1)), row.russian);
        EXPECT_TRUE(ext()->IsPropReadable(n));
        EXPECT_EQ(ext()->IsPropWritable(n), row.writable);
    }
}

TEST_F(Catalogue, EveryMethodNameInBothLanguages) {
    for (int32_t n = 0; n < kMethods; ++n) {
        const MethodRow& row = kMethodRows[n];
        SCOPED_TRACE(row.english);
        EXPECT_EQ(component.Method(row.english), n);
        EXPECT_EQ(component.Method(row.russian), n);
        EXPECT_EQ(HandedName(ext()->GetMethodName(n, 0)), row.english);
        EXPECT_EQ(HandedName(ext()->GetMethodName(n, 1)), row.russian);
        EXPECT_EQ(ext()->GetNParams(n), row.params);
        EXPECT_EQ(ext()->HasRetVal(n), row.hasValue);
    }
}

TEST_F(Catalogue, BlockSizesOfLongNames) {
    EXPECT_EQ(HandedName(ext()->GetPropName(4, 1)), "ТипОборудования");
    // 15 letters and the zero make 16 units, so 32 bytes; the method name below has 30 letters, so
    // 31 units and 62 bytes. Fixed numbers check the size without relying on ToHost, as HandedName
    // does.
    EXPECT_EQ(component.memory.LastSize(), 32u);
    EXPECT_EQ(HandedName(ext()->GetMethodName(12, 1)), "ПолучитьДополнительныеДействия");
    EXPECT_EQ(component.memory.LastSize(), 62u);
}

TEST_F(Catalogue, NamesThatAreNotInTheCatalogue) {
    // Lookup is exact: another case, a space at either end, a prefix (I), a longer name (Ipx) and
    // a name from the method table all give -1.
    const char* notProps[] = {"ip", "IP", "Ip ", " Ip", "адрес", "", "OpenPort", "Ipx", "I"};
    for (const char* name : notProps)
        EXPECT_EQ(component.Prop(name), -1) << name;
    const char* notMethods[] = {"openport", "OPENPORT",  "OpenPort ", "получитьошибку", "Port",
                                "",         "GetInfo\t", "Get",       "GetErrors"};
    for (const char* name : notMethods)
        EXPECT_EQ(component.Method(name), -1) << name;
    EXPECT_EQ(ext()->FindProp(nullptr), -1);
    EXPECT_EQ(ext()->FindMethod(nullptr), -1);
    // A real name still resolves after the misses.
    EXPECT_EQ(component.Method("GetInfo"), 11);
}

TEST_F(Catalogue, NumbersOutOfRange) {
    // Runs from one below the first number to one past the last method. Numbers 5 to 16 are
    // methods but not properties, which shows that each table has its own bound; -1 and 17 lie
    // outside both.
    for (int32_t n = -1; n <= kMethods; ++n) {
        SCOPED_TRACE(n);
        const bool prop = n >= 0 && n < kProps;
        const bool method = n >= 0 && n < kMethods;
        EXPECT_EQ(ext()->IsPropReadable(n), prop);
        if (!prop) {
            EXPECT_FALSE(ext()->IsPropWritable(n));
            EXPECT_EQ(ext()->GetPropName(n, 0), nullptr);
            // Holds a recognisable number, so a refused read that still wrote to the cell would be
            // noticed.
            tVariant cell = U32Cell(77), before = cell;
            EXPECT_FALSE(ext()->GetPropVal(n, &cell));
            EXPECT_FALSE(ext()->SetPropVal(n, &cell));
            EXPECT_TRUE(SameCell(cell, before));
        }
        if (!method) {
            EXPECT_EQ(ext()->GetMethodName(n, 0), nullptr);
            EXPECT_EQ(ext()->GetNParams(n), 0);
            EXPECT_FALSE(ext()->HasRetVal(n));
        }
    }
    // Number 0 is valid in both tables, so the null answer here is down to the language alone.
    for (int32_t alias : {-1, 2, 100}) {
        EXPECT_EQ(ext()->GetPropName(0, alias), nullptr);
        EXPECT_EQ(ext()->GetMethodName(0, alias), nullptr);
    }
    // No valid name was requested in this test, so a block here would mean memory taken before
    // number and language were checked.
    EXPECT_TRUE(component.memory.Blocks().empty());
}

TEST_F(Catalogue, NamesNeedTheMemoryManager) {
    Component bare(false);
    EXPECT_EQ(bare.ext()->GetPropName(0, 0), nullptr);
    EXPECT_EQ(bare.ext()->GetMethodName(0, 1), nullptr);
    component.memory.Refuse(true);
    EXPECT_EQ(ext()->GetPropName(0, 0), nullptr);
    EXPECT_EQ(ext()->GetMethodName(16, 1), nullptr);
    // One refusal for each name: a request asks the manager once and is not repeated.
    EXPECT_EQ(component.memory.refusals, 2);
}

TEST_F(Catalogue, DefaultValues) {
    struct Row {
        int32_t method, param;
        bool has;
        uint16_t type;
        const char* text; // for code 22
        uint32_t number;  // for code 16
    };
    // The first four rows are the defaults: address and port for OpenPort, two empty strings for
    // TestDevice. The others cover a parameter past the end or below zero, parameters that exist
    // but have no default (methods 1 and 9), and method numbers -1 and 17.
    const Row rows[] = {
        {0, 0, true, VTYPE_WIDE_STRING, "127.0.0.1", 0}, {0, 1, true, VTYPE_UINT32, nullptr, 2000},
        {15, 0, true, VTYPE_WIDE_STRING, "", 0},         {15, 1, true, VTYPE_WIDE_STRING, "", 0},
        {0, 2, false, VTYPE_EMPTY, nullptr, 0},          {0, -1, false, VTYPE_EMPTY, nullptr, 0},
        {1, 0, false, VTYPE_EMPTY, nullptr, 0},          {9, 0, false, VTYPE_EMPTY, nullptr, 0},
        {15, 2, false, VTYPE_EMPTY, nullptr, 0},         {-1, 0, false, VTYPE_EMPTY, nullptr, 0},
        {17, 0, false, VTYPE_EMPTY, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.method) + "/" + std::to_string(row.param));
        // Starts as a boolean with length 55, so a type or string length that the call leaves
        // unset shows up. Without a default the type must still become VTYPE_EMPTY.
        tVariant cell = BoolCell(true);
        cell.length = 55;
        EXPECT_EQ(ext()->GetParamDefValue(row.method, row.param, &cell), row.has);
        EXPECT_EQ(cell.type, row.type);
        if (row.type == VTYPE_WIDE_STRING) {
            EXPECT_EQ(CellText(cell), row.text);
            EXPECT_EQ(cell.length, ToHost(row.text).size());
        }
        if (row.type == VTYPE_UINT32) {
            EXPECT_EQ(cell.value.u32, row.number);
        }
    }
    // Defaults are the library's own texts, not host blocks.
    EXPECT_TRUE(component.memory.Blocks().empty());
    EXPECT_FALSE(ext()->GetParamDefValue(0, 0, nullptr));
}

// Numbers whose method the entry point does not carry out: false, and no cell touched.
TEST_F(Catalogue, EntryPointsRefuseMethodsOfTheOtherKind) {
    // SetParameters, number 14, is in both sets because it can be called either way.
    const std::set<int32_t> functions = {0, 5, 7, 8, 9, 10, 14, 15};
    const std::set<int32_t> procedures = {1, 2, 3, 4, 6, 11, 12, 13, 14, 16};
    for (int32_t n = -1; n <= kMethods; ++n) {
        SCOPED_TRACE(n);
        HostText text = ToHost("keep");
        // Eight cells exceed the largest declared count, 7 for GetInfo, so a refusal cannot come
        // from a lack of cells.
        std::vector<tVariant> params(8, WideCell(text));
        const std::vector<tVariant> paramsBefore = params;
        tVariant result = U32Cell(4242), resultBefore = result;
        // Calls are made just where a refusal is due: 0 goes to CallAsProc, 1 to CallAsFunc, -1
        // and 17 to both. No method is meant to run in this test.
        if (!functions.count(n)) {
            EXPECT_FALSE(ext()->CallAsFunc(n, &result, params.data(), 8));
        }
        if (!procedures.count(n)) {
            EXPECT_FALSE(ext()->CallAsProc(n, params.data(), 8));
        }
        // Number 14 was not called at all, so there is nothing to compare for it.
        if (!functions.count(n) || !procedures.count(n)) {
            EXPECT_TRUE(SameCell(result, resultBefore));
            for (size_t i = 0; i < params.size(); ++i)
                EXPECT_TRUE(SameCell(params[i], paramsBefore[i])) << i;
        }
    }
    EXPECT_TRUE(component.memory.Blocks().empty());
}

// A method given fewer cells than it touches, or no result cell, is refused untouched.
TEST_F(Catalogue, CallsWithTooFewCellsAreRefused) {
    // The cells needed can be fewer than the count the catalogue declares: UploadGoods declares 3
    // and needs 2, GetInfo declares 7 and needs 2.
    struct Row {
        const char* method;
        int32_t cells;
        bool asFunc;
    };
    const Row rows[] = {{"UploadGoods", 2, true},     {"GetInfo", 2, false},
                        {"GetExtraAction", 1, false}, {"GetParameters", 1, false},
                        {"SetParameters", 2, true},   {"SetParameters", 2, false},
                        {"TestDevice", 2, true},      {"GetError", 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const int32_t n = component.Method(row.method);
        HostText text = ToHost("Ip");
        std::vector<tVariant> params(8, WideCell(text));
        const std::vector<tVariant> before = params;
        tVariant result = U32Cell(1), resultBefore = result;
        // For GetInfo this tries -1, 0 and 1. The array really holds eight cells, so the count
        // passed in must cause the refusal.
        for (int32_t count = -1; count < row.cells; ++count) {
            if (row.asFunc) {
                EXPECT_FALSE(ext()->CallAsFunc(n, &result, params.data(), count));
            } else {
                EXPECT_FALSE(ext()->CallAsProc(n, params.data(), count));
            }
        }
        if (row.asFunc) {
            // Here the count is sufficient and a pointer is null instead: first the cells, then
            // the result.
            EXPECT_FALSE(ext()->CallAsFunc(n, &result, nullptr, row.cells));
            EXPECT_FALSE(ext()->CallAsFunc(n, nullptr, params.data(), 8));
        } else {
            EXPECT_FALSE(ext()->CallAsProc(n, nullptr, row.cells));
        }
        EXPECT_TRUE(SameCell(result, resultBefore));
        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_TRUE(SameCell(params[i], before[i]));
    }
    // Refusal has to come before memory is requested.
    EXPECT_TRUE(component.memory.Blocks().empty());
}

} // namespace
