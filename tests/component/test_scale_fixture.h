// The scale link reached through the exports, against the scale simulator on 127.0.0.1.
#pragma once

#include "tests/host/test_host.h"
#include "tools/scale_sim/scale_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace scale_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using scale_sim::ScaleSimulator;
using scale_sim::SimFault;
using scale_sim::SimOptions;

// Property numbers of the catalogue.
constexpr int32_t kIsEnabled = 0;
constexpr int32_t kIp = 2;
constexpr int32_t kPort = 3;

const char kUploadFailed[] = "Неудалось выгрузить товары на весы.";
const char kTestFailed[] = "Неудалось провести тест устройства.";
const char kCheckSettings[] = "Проверьте правильность настройки оборудования.";

inline void SetText(Component& component, int32_t prop, const std::string& value) {
    HostText text = ToHost(value);
    tVariant cell = WideCell(text);
    ASSERT_TRUE(component.ext()->SetPropVal(prop, &cell));
}

inline void PointAt(Component& component, uint16_t port, const std::string& ip = "127.0.0.1") {
    SetText(component, kIp, ip);
    SetText(component, kPort, std::to_string(port));
}

inline bool IsEnabled(Component& component) {
    tVariant cell = EmptyCell();
    EXPECT_TRUE(component.ext()->GetPropVal(kIsEnabled, &cell));
    return cell.type == VTYPE_BOOL && cell.value.boolean;
}

// The boolean result of a scale method; any other cell counts as a fault.
inline bool ResultOf(const tVariant& result) {
    EXPECT_EQ(result.type, VTYPE_BOOL);
    return result.type == VTYPE_BOOL && result.value.boolean;
}

inline bool Open(Component& component) {
    std::vector<tVariant> params = {EmptyCell(), EmptyCell()};
    tVariant result = EmptyCell();
    EXPECT_TRUE(component.Func("OpenPort", result, params));
    return ResultOf(result);
}

inline void Close(Component& component) {
    std::vector<tVariant> params = {EmptyCell()};
    EXPECT_TRUE(component.Proc("ClosePort", params));
}

inline bool Clear(Component& component) {
    std::vector<tVariant> params = {EmptyCell()};
    tVariant result = EmptyCell();
    EXPECT_TRUE(component.Func("ClearBase", result, params));
    return ResultOf(result);
}

// What a call with two text cells gave back.
struct Outcome {
    bool call = false;
    bool result = false;
    std::string first, second;
    std::chrono::milliseconds took{0};
};

// Calls a scale method whose first two parameters are texts, and reads back the outcome.
inline Outcome CallWithTexts(Component& component, const char* method,
                             std::vector<tVariant>& params) {
    tVariant result = EmptyCell();
    Outcome outcome;
    const Clock::time_point start = Clock::now();
    outcome.call = component.Func(method, result, params);
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    outcome.result = ResultOf(result);
    outcome.first = CellText(params[0]);
    outcome.second = CellText(params[1]);
    return outcome;
}

inline Outcome TestDevice(Component& component, const std::string& secondBefore = "keep") {
    HostText first = ToHost("unset"), second = ToHost(secondBefore);
    std::vector<tVariant> params = {WideCell(first), WideCell(second)};
    return CallWithTexts(component, "TestDevice", params);
}

inline Outcome Upload(Component& component, const std::string& xml) {
    HostText first = ToHost("unset"), goods = ToHost(xml);
    std::vector<tVariant> params = {WideCell(first), WideCell(goods), EmptyCell()};
    return CallWithTexts(component, "UploadGoods", params);
}

inline void ExpectUploaded(const Outcome& outcome, const std::string& xml) {
    EXPECT_TRUE(outcome.call);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.first, "");
    EXPECT_EQ(outcome.second, xml);
}

// A failed upload: its fixed text first, and its reason second, which holds `reason`.
inline void ExpectUploadFailed(const Outcome& outcome, const std::string& reason) {
    EXPECT_FALSE(outcome.call);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.first, kUploadFailed);
    EXPECT_NE(outcome.second.find(reason), std::string::npos) << outcome.second;
}

// A goods record and its XML element.
struct Goods {
    int32_t plu, code;
    std::string name, price;
};

inline std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

inline std::string RecordXml(const Goods& goods, const char* element = "Record") {
    return std::string("<") + element + " PLU=\"" + std::to_string(goods.plu) + "\" Code=\"" +
           std::to_string(goods.code) + "\" Name=\"" + Escaped(goods.name) + "\" Price=\"" +
           goods.price + "\"/>";
}

inline std::string TableXml(const std::vector<Goods>& goods) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    for (const Goods& g : goods)
        xml += "  " + RecordXml(g) + "\n";
    return xml + "</Table>\n";
}

// A loopback port that was bound a moment ago and is closed now: connecting is refused.
inline uint16_t ClosedPort() {
    SimOptions options;
    options.port = 0;
    ScaleSimulator scale(options);
    const scale_sim::StartResult started = scale.Start();
    EXPECT_TRUE(started.Ok()) << started.error;
    scale.Stop();
    return started.port;
}

// A component pointed at a simulator of its own.
class ScaleLink : public ::testing::Test {
protected:
    void Start(SimFault fault = SimFault::None, int delayMs = 1000, int closeAfter = 1,
               scale_sim::ReplyForm reply = scale_sim::ReplyForm::Scale) {
        Start(fault, reply, [&](SimOptions& options) {
            options.delayMs = delayMs;
            options.closeAfter = closeAfter;
        });
    }
    // A simulator set up by `adjust` beyond the fault and the form of its answers.
    template <typename Adjust> void Start(SimFault fault, scale_sim::ReplyForm reply, Adjust adjust) {
        SimOptions options;
        options.port = 0;
        options.fault = fault;
        options.reply = reply;
        adjust(options);
        scale = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = scale->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        port = started.port;
        PointAt(component, port);
    }
    void SetUp() override { Start(); }

    // Whether the simulator has accepted this many connections within two seconds; it accepts
    // the next one only after the one before has ended.
    bool Accepted(uint64_t connections) {
        return scale->WaitUntil(
            [&](const scale_sim::SimCounters& c) { return c.connections >= connections; }, 2s);
    }

    Component component;
    std::unique_ptr<ScaleSimulator> scale;
    uint16_t port = 0;
};

} // namespace scale_test
