// The status line and the message-box exchange.
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

namespace {

// ShowInStatusLine returns true for every parameter list here, so the recorded lines are the only
// evidence of what got through. An empty wide string is still a text and is shown as "", whereas a
// null pointer shows nothing.
TEST(StatusLine, OnlyAWideStringReachesTheHost) {
    Component component;
    HostText text = ToHost("Выгрузка: 10 из 20"), empty;
    HostText nothing;
    tVariant nullWide = WideCell(nothing);
    // Right type, no text: the pointer has to be checked apart from the type.
    nullWide.value.wide = nullptr;
    char narrow[] = "narrow";
    tVariant narrowCell = EmptyCell();
    narrowCell.type = VTYPE_NARROW_STRING;
    narrowCell.value.narrow = narrow;
    struct Row {
        std::vector<tVariant> params;
        std::vector<std::string> shown;
    };
    const Row rows[] = {
        {{WideCell(text)}, {"Выгрузка: 10 из 20"}},
        {{WideCell(empty)}, {""}},
        {{}, {}},
        {{U32Cell(5)}, {}},
        {{BoolCell(true)}, {}},
        {{narrowCell}, {}},
        {{nullWide}, {}},
    };
    for (const Row& row : rows) {
        // Each row is compared with the full list of lines, so lines from the row before must go.
        component.connection.statusLines.clear();
        std::vector<tVariant> params = row.params;
        EXPECT_TRUE(component.Proc("ShowInStatusLine", params));
        EXPECT_EQ(component.connection.statusLines, row.shown);
    }
    EXPECT_TRUE(component.memory.Blocks().empty());

    Component bare(false);
    std::vector<tVariant> params = {WideCell(text)};
    EXPECT_TRUE(bare.Proc("ShowInStatusLine", params));
    EXPECT_TRUE(bare.connection.statusLines.empty());
}

// The capability level is the library's: every test puts it back to "never reported".
class MessageBox : public ::testing::Test {
protected:
    // The test framework runs this even after a fatal assertion, so a failing test cannot leak its
    // level into the next one.
    void TearDown() override { Library().setPlatformCapabilities(-1); }

    Component component;
    TestMsgBox box;
    TestPlatformInfo info;
};

// Below level 1 the component asks the host for no interface. From level 1 it requests both,
// queries the box once and reports the answer in an alert: Yes gives "OK", No and an untouched
// cell give "Cancel", and a failed query gives no alert.
TEST_F(MessageBox, TheExchangeByCapabilityLevelAndAnswer) {
    using Answer = TestMsgBox::Answer;
    struct Row {
        int32_t level;
        Answer answer;
        // Interface numbers in the order requested: 0 is the message box and 1 the platform
        // information, as the rows of the next test show.
        std::vector<int32_t> requests;
        std::vector<std::string> alerts;
    };
    const Row rows[] = {
        {-1, Answer::Yes, {}, {}},           {0, Answer::Yes, {}, {}},
        {1, Answer::Yes, {0, 1}, {"OK"}},    {2, Answer::Yes, {0, 1}, {"OK"}},
        {1, Answer::No, {0, 1}, {"Cancel"}}, {1, Answer::LeaveCell, {0, 1}, {"Cancel"}},
        {2, Answer::Fail, {0, 1}, {}},
    };
    component.connection.msgBox = &box;
    component.connection.platformInfo = &info;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.level) + "/" +
                     std::to_string(static_cast<int>(row.answer)));
        Library().setPlatformCapabilities(row.level);
        component.connection.interfaceRequests.clear();
        box.queries.clear();
        box.alerts.clear();
        // A non-empty value planted beforehand, so that the empty cell expected below must have
        // come from the component's own query.
        box.cellSeen = BoolCell(true);
        box.answer = row.answer;
        std::vector<tVariant> none;
        EXPECT_TRUE(component.Proc("ShowMessageBox", none));
        EXPECT_EQ(component.connection.interfaceRequests, row.requests);
        EXPECT_EQ(box.alerts, row.alerts);
        if (row.requests.empty()) {
            EXPECT_TRUE(box.queries.empty());
        } else {
            EXPECT_EQ(box.queries, std::vector<std::string>{"8.3.25.1445"});
            EXPECT_TRUE(SameCell(box.cellSeen, EmptyCell())); // every byte cleared
        }
    }
    EXPECT_TRUE(component.memory.Blocks().empty());
}

// With any of the three pieces missing, the call still returns true but neither queries nor
// alerts.
TEST_F(MessageBox, AHostWithoutTheBoxOrThePlatformInformation) {
    // Level 1 is enough for the exchange, so only the missing piece can stop it.
    Library().setPlatformCapabilities(1);
    struct Row {
        bool offerBox, offerInfo, giveRecord;
        // Without the box the component stops after its first request. Without the platform
        // information, or with an interface that gives no record, it has already made both.
        std::vector<int32_t> requests;
    };
    const Row rows[] = {
        {false, true, true, {0}},
        {true, false, true, {0, 1}},
        {true, true, false, {0, 1}},
    };
    for (const Row& row : rows) {
        // A new host for each row keeps requests and interface pointers from carrying over.
        Component host;
        TestMsgBox rowBox;
        TestPlatformInfo rowInfo;
        rowInfo.giveRecord = row.giveRecord;
        host.connection.msgBox = row.offerBox ? &rowBox : nullptr;
        host.connection.platformInfo = row.offerInfo ? &rowInfo : nullptr;
        std::vector<tVariant> none;
        EXPECT_TRUE(host.Proc("ShowMessageBox", none));
        EXPECT_EQ(host.connection.interfaceRequests, row.requests);
        EXPECT_TRUE(rowBox.queries.empty());
        EXPECT_TRUE(rowBox.alerts.empty());
    }
    // Even at a sufficient level, this component makes no interface request at all.
    Component bare(false);
    std::vector<tVariant> none;
    EXPECT_TRUE(bare.Proc("ShowMessageBox", none));
    EXPECT_TRUE(bare.connection.interfaceRequests.empty());
}

} // namespace
