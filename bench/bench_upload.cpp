// The scale link's costs beside the scale's own round trip, in one run:
//  1. UploadGoods of 10,000 records through the exports to the simulator on loopback, against
//     a plain socket program (bench/plain_client.h: a blocking send and one blocking receive,
//     no time-outs) that sends the same 160-byte frames to the same simulator and reads one
//     reply after each; the two alternate several times and their medians are compared;
//     then the cost per record through the exports at 1,000, 10,000 and 100,000 records;
//  2. the component's own cost per record in process: device text, parse, checks, frame;
//  3. the peak memory growth of an upload of 100,000 records (Linux: VmHWM), against the size
//     of the goods text as UTF-16. The simulator runs in this process too; its PLU numbers
//     repeat so that its table stays small, and only its list of arrivals grows (400 KB).
// Targets: upload within 1.05 times the plain socket (1.10 for the Windows DLLs), own cost
// under 2 us per record, the cost per record flat within 10 % from 1,000 to 100,000 records,
// peak memory growth under 3.5 times the goods text on a table of short names and under 2
// times on the benchmark's goods. Exits 1 when an upload fails, 2 when a target is missed.
#include "bench/plain_client.h"
#include "scale/device_text.h"
#include "scale/frames.h"
#include "scale/goods.h"
#include "tests/host/test_host.h"
#include "tools/scale_sim/scale_simulator.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kRecords = 10000;
constexpr int kMemoryRecords = 100000;
constexpr int kRounds = 9;
constexpr int kOwnCostRounds = 31;

const char* const kNames[] = {
    "Сыр Российский 45%",
    "Молоко пастеризованное 3,2% 1 л",
    "Мёд цветочный «Алтайский»",
    "Колбаса докторская (ГОСТ) в/у",
    "Яблоки Голден, кг",
    "Рыба & морепродукты: сёмга с/с",
    "Набор конфет «Ассорти» шоколадных ручной работы в подарочной коробке, 500 г, Россия",
    "Хлеб \"Бородинский\" нарезной",
};

// A goods table of n records as UTF-8 XML; PLU numbers run through 1 to pluRange.
std::string GoodsXml(int n, int pluRange) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    char price[32];
    for (int i = 0; i < n; ++i) {
        std::string name = kNames[i % std::size(kNames)];
        std::string escaped;
        for (char c : name)
            escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
        std::snprintf(price, sizeof price, i % 3 == 0 ? "%d" : "%d.%02d", 10 + i % 2000, i % 100);
        xml += "  <Record PLU=\"" + std::to_string(1 + i % pluRange) + "\" Code=\"" +
               std::to_string(200000 + i) + "\" Name=\"" + escaped + " " + std::to_string(i) +
               "\" Price=\"" + price + "\"/>\n";
    }
    return xml + "</Table>\n";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void SetText(Component& component, int32_t prop, const std::string& value) {
    HostText text = ToHost(value);
    tVariant cell = WideCell(text);
    component.ext()->SetPropVal(prop, &cell);
}

bool Call(Component& component, const char* method, std::vector<tVariant> params) {
    tVariant result = EmptyCell();
    return component.Func(method, result, params) && result.type == VTYPE_BOOL &&
           result.value.boolean;
}

// Seconds for one UploadGoods on a fresh connection, or nothing when it fails. A clear-base
// command first waits until the simulator serves this connection.
std::optional<double> TimeComponentUpload(Component& component, HostText& goods) {
    if (!Call(component, "OpenPort", {EmptyCell(), EmptyCell()}) ||
        !Call(component, "ClearBase", {EmptyCell()}))
        return std::nullopt;
    HostText first;
    const Clock::time_point start = Clock::now();
    const bool ok = Call(component, "UploadGoods", {WideCell(first), WideCell(goods), EmptyCell()});
    const double took = Seconds(Clock::now() - start).count();
    std::vector<tVariant> none = {EmptyCell()};
    component.Proc("ClosePort", none);
    return ok ? std::optional<double>(took) : std::nullopt;
}

using Frame = std::array<std::uint8_t, kPluFrameSize>;

// A figure of /proc/self/status in bytes, or 0 where there is none.
long long StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size())) * 1024;
    return 0;
}

// The same frames through a plain socket program, in the same way.
std::optional<double> TimePlainSocket(std::uint16_t port, const std::vector<Frame>& frames) {
    PlainClient client;
    if (!client.Connect(port) || !client.Exchange(kClearBaseFrame.data(), kClearBaseFrame.size()))
        return std::nullopt;
    const Clock::time_point start = Clock::now();
    for (const Frame& frame : frames)
        if (!client.Exchange(frame.data(), frame.size()))
            return std::nullopt;
    return Seconds(Clock::now() - start).count();
}

// A table of short names, as a shop's scale holds: 16 to 23 Cyrillic letters each.
std::string ShortNamesXml(int n) {
    std::string xml = "<Table>\n";
    const std::string letters = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ";
    char price[32];
    for (int i = 0; i < n; ++i) {
        std::string name;
        for (int k = 0; k < 16 + i % 8; ++k)
            name += letters.substr(2 * ((i + k) % 27), 2);
        std::snprintf(price, sizeof price, "%d.%02d", 1 + i % 999, i % 100);
        xml += "<Record PLU=\"" + std::to_string(1 + i % 1000) + "\" Code=\"" +
               std::to_string(100000 + i) + "\" Name=\"" + name + "\" Price=\"" + price +
               "\"/>\n";
    }
    return xml + "</Table>\n";
}

// The peak memory growth of one upload, as a multiple of the goods text as UTF-16; nothing
// where the system does not tell.
std::optional<double> PeakGrowth(Component& component, HostText& goods, double& seconds) {
    if (!Call(component, "OpenPort", {EmptyCell(), EmptyCell()}) ||
        !Call(component, "ClearBase", {EmptyCell()}))
        return std::nullopt;
    // Resets the peak to the present size where the system allows it.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = StatusBytes("VmHWM");
    HostText first;
    const Clock::time_point start = Clock::now();
    const bool ok = Call(component, "UploadGoods", {WideCell(first), WideCell(goods), EmptyCell()});
    seconds = Seconds(Clock::now() - start).count();
    const long long peak = StatusBytes("VmHWM");
    std::vector<tVariant> none = {EmptyCell()};
    component.Proc("ClosePort", none);
    if (!ok || !TAVROLINK_BENCH_MEMORY || before == 0 || peak == 0)
        return std::nullopt;
    return (peak - before) / static_cast<double>(goods.size() * sizeof(WCHAR_T));
}

bool Report(const char* what, double value, double target, const char* unit) {
    const bool met = value < target;
    std::printf("  %-44s %10.3f %-6s (target < %.2f: %s)\n", what, value, unit, target,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::printf("usage: bench_upload\n\n"
                    "Measures an upload of goods through the add-in's exports to the scale\n"
                    "simulator on 127.0.0.1, in this process, against a plain socket program\n"
                    "sending the same frames: the median of %d alternating rounds of %d records\n"
                    "and their ratio, the add-in's own cost per record in process, the cost per\n"
                    "record at 1,000, 10,000 and 100,000 records, and the peak memory growth of\n"
                    "an upload of %d records (Linux). Run it in the folder of the library.\n"
                    "Exits 0 when every target is met, 2 when one is missed, 1 on a failure.\n"
                    "It takes no options.\n",
                    kRounds, kRecords, kMemoryRecords);
        return help ? 0 : 1;
    }
    scale_sim::SimOptions options;
    options.port = 0;
    scale_sim::ScaleSimulator scale(options);
    const scale_sim::StartResult started = scale.Start();
    if (!started.Ok()) {
        std::fprintf(stderr, "simulator: %s\n", started.error.c_str());
        return 1;
    }
    Component component;
    SetText(component, 2, "127.0.0.1");
    SetText(component, 3, std::to_string(started.port));
    bool allMet = true;

    // 1. Upload through the exports against a plain socket.
    HostText goods = ToHost(GoodsXml(kRecords, kRecords));
    const std::string device = EncodeDeviceText(goods.c_str(), goods.size());
    std::vector<Frame> frames;
    {
        GoodsTable table;
        if (table.Load(device.c_str()) != GoodsStatus::Ok)
            return 1;
        for (const PluRecord& record : table.Records()) {
            frames.emplace_back();
            WritePluFrame(record, frames.back().data());
        }
    }
    std::vector<double> viaComponent, viaSocket;
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool componentFirst = round % 2 == 0;
            std::optional<double> took = (side == 0) == componentFirst
                                             ? TimeComponentUpload(component, goods)
                                             : TimePlainSocket(started.port, frames);
            if (!took) {
                std::fprintf(stderr, "an upload failed\n");
                return 1;
            }
            ((side == 0) == componentFirst ? viaComponent : viaSocket).push_back(*took);
        }
    }
    const double componentMedian = Median(viaComponent), socketMedian = Median(viaSocket);
    std::printf("Upload of %d records to the simulator on 127.0.0.1, %d rounds alternating:\n",
                kRecords, kRounds);
    std::printf("  UploadGoods through the exports, median  %10.3f ms (%.2f us per record)\n",
                componentMedian * 1e3, componentMedian * 1e6 / kRecords);
    std::printf("  plain socket, same frames, median        %10.3f ms (%.2f us per record)\n",
                socketMedian * 1e3, socketMedian * 1e6 / kRecords);
    allMet &= Report("ratio", componentMedian / socketMedian, TAVROLINK_BENCH_RATIO_TARGET, "x");

    // 2. The component's own cost per record, in process; the parse includes taking the
    // document down again, as every upload does.
    std::vector<double> encode, load, build, total;
    std::uint8_t frame[kPluFrameSize];
    unsigned sink = 0;
    for (int round = 0; round < kOwnCostRounds; ++round) {
        const Clock::time_point t0 = Clock::now();
        std::string text = EncodeDeviceText(goods.c_str(), goods.size());
        const Clock::time_point t1 = Clock::now();
        Clock::time_point t2, t3;
        {
            GoodsTable table;
            if (table.Load(text.c_str()) != GoodsStatus::Ok)
                return 1;
            std::string().swap(text);
            t2 = Clock::now();
            for (const PluRecord& record : table.Records()) {
                WritePluFrame(record, frame);
                sink += frame[158];
            }
            t3 = Clock::now();
        }
        const Clock::time_point t4 = Clock::now();
        encode.push_back(Seconds(t1 - t0).count());
        load.push_back(Seconds((t2 - t1) + (t4 - t3)).count());
        build.push_back(Seconds(t3 - t2).count());
        total.push_back(Seconds(t4 - t0).count());
    }
    const double perRecord = 1e6 / kRecords;
    std::printf("Own cost per record, in process (median of %d rounds of %d records):\n",
                kOwnCostRounds, kRecords);
    std::printf("  device text %.3f us, parse and checks %.3f us, frame %.3f us (check %u)\n",
                Median(encode) * perRecord, Median(load) * perRecord, Median(build) * perRecord,
                sink & 1u);
    std::printf("  least of the rounds                        %10.3f us\n",
                *std::min_element(total.begin(), total.end()) * perRecord);
    allMet &= Report("total, median", Median(total) * perRecord, 2.0, "us");

    // 3. The cost per record through the exports, by the size of the table.
    std::printf("Cost per record through the exports, by table size (median of rounds):\n");
    std::vector<double> perSize;
    for (const int records : {1000, 10000, 100000}) {
        // PLU numbers repeat after 1,000, so that the simulator's own table stays the same size
        // and only the add-in's work grows with the table.
        HostText table = ToHost(GoodsXml(records, 1000));
        std::vector<double> rounds;
        for (int round = 0; round < (records >= 100000 ? 3 : 9); ++round) {
            const std::optional<double> took = TimeComponentUpload(component, table);
            if (!took)
                return 1;
            rounds.push_back(*took);
        }
        perSize.push_back(Median(rounds) * 1e6 / records);
        std::printf("  %6d records  %8.2f us per record\n", records, perSize.back());
    }
    const auto [least, most] = std::minmax_element(perSize.begin(), perSize.end());
    allMet &= Report("most / least cost per record", *most / *least, 1.10, "x");

    // 4. Peak memory growth of an upload of 100,000 records.
    const struct {
        const char* what;
        std::string xml;
        double target;
    } tables[] = {
        {"the benchmark's goods", GoodsXml(kMemoryRecords, 1000), 2.0},
        {"short names", ShortNamesXml(kMemoryRecords), 3.5},
    };
    for (const auto& table : tables) {
        HostText goods = ToHost(table.xml);
        double seconds = 0;
        const std::optional<double> growth = PeakGrowth(component, goods, seconds);
        std::printf("Upload of %d records of %s (goods text %.1f MB as UTF-16) in %.2f s:\n",
                    kMemoryRecords, table.what, goods.size() * 2 / 1e6, seconds);
        if (!growth)
            std::printf("  peak memory: not measured on this system\n");
        else
            allMet &= Report("peak growth / goods text as UTF-16", *growth, table.target, "x");
    }
    return allMet ? 0 : 2;
}
