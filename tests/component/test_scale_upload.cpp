// ClearBase and UploadGoods over TCP on 127.0.0.1: what the scale receives, and the failures.
#include "tests/component/test_scale_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace scale_test;
using scale_sim::GoodsRecord;

// One shop item paired with what the simulator must hold once the item has crossed the link. The
// same array builds the XML and checks the result, so a new row extends both sides at once.
struct Row {
    Goods sent;
    // The scale's code page changes some names: "Мёд цветочный" arrives as "Мед цветочный",
    // «Домашние» as ?Домашние?, and row 12 is cut off after "Рос".
    std::string nameAtScale; // UTF-8 as the simulator decodes it
    // The price in hundredths: "389.90" gives 38990, "79.9" gives 7990, "450" gives 45000, a
    // decimal comma as in "199,50" gives 19950, and an empty price gives 0.
    int32_t priceAtScale;
};

// Goods as a shop has them: ё, punctuation and signs outside the scale's code page, prices
// with and without kopecks, a name longer than the scale's 80 bytes.
const Row kShop[] = {
    {{1, 1001, "Сыр Российский 45%", "389.90"}, "Сыр Российский 45%", 38990},
    {{2, 1002, "Молоко пастеризованное 3,2% 1 л", "79.9"}, "Молоко пастеризованное 3,2% 1 л", 7990},
    {{3, 1003, "Мёд цветочный", "450"}, "Мед цветочный", 45000},
    {{4, 1004, "Ёжики в сметане «Домашние»", "199,50"}, "Ежики в сметане ?Домашние?", 19950},
    {{5, 1005, "Хлеб \"Бородинский\"", "45,00"}, "Хлеб \"Бородинский\"", 4500},
    {{6, 1006, "Колбаса докторская (ГОСТ)", "612.3"}, "Колбаса докторская (ГОСТ)", 61230},
    {{7, 1007, "Яблоки Голден, кг", "129.99"}, "Яблоки Голден, кг", 12999},
    {{8, 1008, "Рыба & морепродукты: сёмга с/с", "1299.00"},
     "Рыба & морепродукты: семга с/с",
     129900},
    {{9, 1009, "Кофе «Арабика» 250 г — молотый", "549"}, "Кофе ?Арабика? 250 г ? молотый", 54900},
    {{10, 1010, "Чай зелёный №1", "89.5"}, "Чай зеленый ?1", 8950},
    {{11, 1011, "Вода минеральная 0,5 л", "39"}, "Вода минеральная 0,5 л", 3900},
    {{12, 1012,
      "Набор конфет «Ассорти» шоколадных ручной работы в подарочной коробке, 500 г, Россия",
      "1450.00"},
     "Набор конфет ?Ассорти? шоколадных ручной работы в подарочной коробке, 500 г, Рос",
     145000},
    {{13, 1013, "Сметана 20% <фермерская>", "112.40"}, "Сметана 20% <фермерская>", 11240},
    {{14, 1014, "Масло сливочное 82,5%", "189.9"}, "Масло сливочное 82,5%", 18990},
    {{15, 1015, "Гречка ядрица 900 г", "99.90"}, "Гречка ядрица 900 г", 9990},
    {{16, 1016, "Печенье 'Юбилейное'", "55.5"}, "Печенье 'Юбилейное'", 5550},
    {{17, 1017, "Огурцы солёные; 1 кг", "210"}, "Огурцы соленые; 1 кг", 21000},
    {{18, 1018, "Яйцо С1 (10 шт.)", "109.90"}, "Яйцо С1 (10 шт.)", 10990},
    {{19, 1019, "Пакет-майка", "3.50"}, "Пакет-майка", 350},
    {{20, 1020, "Подарочный пакет", ""}, "Подарочный пакет", 0},
    {{100000, 987654, "Сахар-песок 1 кг", "0.99"}, "Сахар-песок 1 кг", 99},
};

// Keeps the order of kShop, which the arrival check in the upload test depends on.
std::vector<Goods> ShopGoods() {
    std::vector<Goods> goods;
    for (const Row& row : kShop)
        goods.push_back(row.sent);
    return goods;
}

std::string SimpleTable(std::initializer_list<int32_t> plus) {
    std::vector<Goods> goods;
    for (int32_t plu : plus)
        goods.push_back({plu, plu * 10, "Товар " + std::to_string(plu), "1.00"});
    return TableXml(goods);
}

// Sends the whole shop table in one call, then compares the simulator's contents field by field
// and its arrivals in order.
TEST_F(ScaleLink, UploadOfAShopsGoods) {
    ASSERT_TRUE(Open(component));
    const std::string xml = TableXml(ShopGoods());
    ExpectUploaded(Upload(component, xml), xml);
    EXPECT_TRUE(IsEnabled(component));

    // Keyed by PLU, so the lookup below does not depend on the order in which the simulator lists
    // its records.
    std::map<int32_t, GoodsRecord> received;
    for (const GoodsRecord& record : scale->Records())
        received[record.plu] = record;
    // Fatal on purpose: operator[] in the loop below would insert a default record for a missing
    // PLU, and the report would then show wrong fields instead of a missing record.
    ASSERT_EQ(received.size(), std::size(kShop));
    std::vector<int32_t> order;
    for (const Row& row : kShop) {
        SCOPED_TRACE(row.sent.plu);
        const GoodsRecord& got = received[row.sent.plu];
        EXPECT_EQ(got.code, row.sent.code);
        EXPECT_EQ(got.name, row.nameAtScale);
        EXPECT_EQ(got.price, row.priceAtScale);
        order.push_back(row.sent.plu);
    }
    // Comparing the whole sequence also catches a record sent twice, which the map above would
    // hide by overwriting the first copy.
    EXPECT_EQ(scale->Arrivals(), order);
    const scale_sim::SimCounters counters = scale->Counters();
    EXPECT_EQ(counters.malformed, 0u);
    EXPECT_EQ(counters.nameWarnings, 0u);
}

// Sending begins at the first Record directly under Table. From there each sibling element counts
// as a record whatever its name, so Item is sent, while the earlier Header, the comment, the loose
// text and the nested Inner are passed over.
TEST_F(ScaleLink, WhichElementsAreSent) {
    ASSERT_TRUE(Open(component));
    const std::string xml = R"(<Table>
  <Header PLU="9" Code="9" Name="before the first record" Price="1"/>
  <Record PLU="1" Code="11" Name="Сыр" Price="12.345"/>
  <!-- a comment between records -->
  text between records
  <Record PLU="2" Code="-22" Name="" Price="12.500"><Inner PLU="8"/></Record>
  <Item PLU="3" Code="33" Name="&#1052;&#1105;&#1076; &#8226;" Price="7" Unit="кг"/>
</Table>)";
    ExpectUploaded(Upload(component, xml), xml);
    // PLU 9 of Header and PLU 8 of Inner must be absent.
    EXPECT_EQ(scale->Arrivals(), std::vector<int32_t>({1, 2, 3}));
    // Prices arrive in hundredths and digits past the second are dropped: 12.345 becomes 1234 and
    // 12.500 becomes 1250. The character references are resolved before the code page applies, so
    // ё turns into е and the bullet into a question mark.
    const std::vector<GoodsRecord> expected = {
        {1, 11, "Сыр", 1234}, {2, -22, "", 1250}, {3, 33, "Мед ?", 700}};
    EXPECT_EQ(scale->Records(), expected);
}

// Each refused table must fail with its reason, leave the connection open and put nothing on the
// wire. Several rows place a valid record before the bad one, which shows that the whole table is
// checked before the first frame is sent.
TEST_F(ScaleLink, TablesThatSendNothingAndWhy) {
    ASSERT_TRUE(Open(component));
    // The valid record that goes in front of a faulty one, which is why the reasons below speak of
    // record 2.
    const std::string good = R"(<Record PLU="1" Code="1" Name="a" Price="1"/>)";
    const std::string notXml = "Текст товаров не является правильным XML: ";
    const std::string noTable = "В тексте товаров нет элемента Table: товары передаются как "
                                "<Table><Record PLU=\"...\" Code=\"...\" Name=\"...\" "
                                "Price=\"...\"/>...</Table>.";
    const std::string notPrice = " не является ценой: нужны цифры, не больше двух после точки "
                                 "или запятой, не больше 21474836,47. ";
    const std::string notInteger = " не является целым числом от -2147483648 до 2147483647. ";
    const std::string nothingSent = "Ничего не отправлено на весы.";
    const struct {
        std::string xml;
        std::string reason; // the whole reason
    } refused[] = {
        {"", "Текст товаров пуст: передайте таблицу товаров в формате XML."},
        {"not xml", notXml + "XML_ERROR_PARSING_TEXT в строке 1."},
        {"<Table>\n" + good, notXml + "XML_ERROR_PARSING в строке 1."},
        {"<Goods>" + good + "</Goods>", noTable},
        {"<Root><Table>" + good + "</Table></Root>", noTable},
        {"<Table>" + good + R"(<Record PLU="2" Code="2" Name="b" Price="-1"/></Table>)",
         "Запись 2 (строка 1, PLU 2): атрибут Price «-1»" + notPrice + nothingSent},
        {"<Table>" + good + R"(<Record PLU="0x10" Code="2" Name="b" Price="1"/></Table>)",
         "Запись 2 (строка 1): атрибут PLU «0x10»" + notInteger + nothingSent},
        {"<Table>\n" + good + "\n" + R"(<Record PLU="7" Code="4607001234567" Name="b" Price="1"/></Table>)",
         "Запись 2 (строка 3, PLU 7): атрибут Code «4607001234567»" + notInteger + nothingSent},
        {"<Table>" + good + R"(<Record PLU="2" Code="2" Price="1"/></Table>)",
         "Запись 2 (строка 1, PLU 2): нет атрибута Name. " + nothingSent},
        // The value is quoted as the host wrote it, not as the scale's code page has it.
        {"<Table>" + good + R"(<Record PLU="2" Code="2" Name="b" Price="12 руб."/></Table>)",
         "Запись 2 (строка 1, PLU 2): атрибут Price «12 руб.»" + notPrice + nothingSent},
        {"<Table>" + good + "<Other/></Table>",
         "Запись 2 (строка 1): нет атрибута PLU. " + nothingSent},
        // What the low byte of U+2022 made of a name: a quote that ends the attribute.
        {"<Table><Record PLU=\"1\" Code=\"1\" Name=\"a\"b\" Price=\"1\"/></Table>", notXml},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.xml);
        const Outcome outcome = Upload(component, c.xml);
        ExpectUploadFailed(outcome, c.reason);
        // The last row gives only the common beginning of the XML error, leaving the parser's
        // error name and line open. The other rows are compared in full.
        if (c.reason != notXml) {
            EXPECT_EQ(outcome.second, c.reason);
        }
        EXPECT_TRUE(IsEnabled(component));
    }
    // A table without any Record is a success that sends nothing, not an error.
    for (const char* xml : {"<Table/>", "<Table><Header/></Table>"})
        ExpectUploaded(Upload(component, xml), xml);
    // The same simulator has served the whole test, so this single count covers the refused tables
    // and the empty ones.
    EXPECT_EQ(scale->Counters().frames, 0u);

    // The connection is still good.
    const std::string xml = "<Table>" + good + "</Table>";
    ExpectUploaded(Upload(component, xml), xml);
    EXPECT_TRUE(scale->WaitForFrames(1, 1s));
}

// Two preconditions of UploadGoods: an open connection, whose absence is explained in the error
// text, and a goods parameter that is a wide string with a non-null pointer. A wrong parameter
// type makes the call itself return false.
TEST_F(ScaleLink, UploadNeedsAConnectionAndAWideText) {
    const std::string xml = SimpleTable({1});
    ExpectUploadFailed(Upload(component, xml),
                       "Соединение с весами не открыто: сначала вызовите OpenPort (Подключить).");

    ASSERT_TRUE(Open(component));
    HostText first = ToHost("first"), empty;
    tVariant nullText = WideCell(empty);
    // The cell keeps its wide-string type but has no text behind it, so a check of the type alone
    // would let it through.
    nullText.value.wide = nullptr;
    for (const tVariant& goods : {U32Cell(5), BoolCell(true), EmptyCell(), nullText}) {
        std::vector<tVariant> params = {WideCell(first), goods, EmptyCell()};
        // Snapshots of the cells, and a result preset to 7, make any write by the failed call
        // visible: it must leave the host's variables as they were.
        const std::vector<tVariant> before = params;
        tVariant result = U32Cell(7), resultBefore = result;
        EXPECT_FALSE(component.Func("UploadGoods", result, params));
        EXPECT_TRUE(SameCell(result, resultBefore));
        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_TRUE(SameCell(params[i], before[i]));
    }
    EXPECT_EQ(scale->Counters().frames, 0u);
}

// Clearing fails before OpenPort. Once connected, it empties the simulator's store and leaves the
// connection open.
TEST_F(ScaleLink, ClearBase) {
    EXPECT_FALSE(Clear(component));
    ASSERT_TRUE(Open(component));
    const std::string xml = SimpleTable({1, 2});
    ExpectUploaded(Upload(component, xml), xml);
    EXPECT_TRUE(Clear(component));
    EXPECT_TRUE(scale->Records().empty());
    const scale_sim::SimCounters counters = scale->Counters();
    EXPECT_EQ(counters.clears, 1u);
    // Two PLU frames and one clear-base frame.
    EXPECT_EQ(counters.frames, 3u);
    EXPECT_EQ(counters.malformed, 0u);
    EXPECT_TRUE(IsEnabled(component));
}

// ---- The simulator's faults, each within a stated time ----

TEST_F(ScaleLink, SlowRepliesAreWaitedFor) {
    Start(SimFault::ReplyDelay, 300);
    ASSERT_TRUE(Open(component));
    const std::string xml = SimpleTable({1, 2, 3});
    const Outcome outcome = Upload(component, xml);
    ExpectUploaded(outcome, xml);
    // Three records with a 300 ms delay each make 900 ms, so the lower bound shows that every
    // record waits for its own reply before the upload ends.
    EXPECT_GE(outcome.took, 900ms);
    EXPECT_LT(outcome.took, 5s);
    EXPECT_TRUE(Clear(component));
}

// A peer that answers otherwise than the scale: its one byte is its reply.
TEST_F(ScaleLink, AnotherPeersOneByteReplyIsAReply) {
    Start(SimFault::PartialReply, 1000, 1, scale_sim::ReplyForm::Legacy);
    ASSERT_TRUE(Open(component));
    const std::string xml = SimpleTable({1, 2, 3});
    const Outcome outcome = Upload(component, xml);
    ExpectUploaded(outcome, xml);
    // Far below the ten-second reply wait, so the upload cannot have been waiting for a second
    // byte.
    EXPECT_LT(outcome.took, 2s);
    EXPECT_TRUE(Clear(component));
    // Three records and the clear.
    EXPECT_EQ(scale->Counters().frames, 4u);
}

TEST_F(ScaleLink, APeerThatClosesEndsTheUpload) {
    // The final argument makes the peer close after two records, so record 3 is the one left
    // unconfirmed.
    Start(SimFault::CloseAfter, 1000, 2);
    ASSERT_TRUE(Open(component));
    const Outcome outcome = Upload(component, SimpleTable({1, 2, 3, 4, 5}));
    ExpectUploadFailed(outcome, "Весы закрыли соединение; запись 3 (строка 5, PLU 3) не "
                                "подтверждена; соединение закрыто. Весы приняли 2 из 5 записей.");
    EXPECT_LT(outcome.took, 3s);
    EXPECT_FALSE(IsEnabled(component));
    EXPECT_EQ(scale->Arrivals(), std::vector<int32_t>({1, 2}));
    // After a link failure the connection stays closed: a command does not reconnect by itself,
    // and the host has to call OpenPort.
    EXPECT_FALSE(Clear(component));

    // The next OpenPort connects again.
    ASSERT_TRUE(Open(component));
    const std::string xml = SimpleTable({6, 7});
    ExpectUploaded(Upload(component, xml), xml);
    // The simulator ran on through the reconnection, so its arrivals span both connections.
    // Records 3 to 5 of the failed upload are not resent.
    EXPECT_EQ(scale->Arrivals(), std::vector<int32_t>({1, 2, 6, 7}));
}

TEST_F(ScaleLink, APeerThatRefusesFailsEveryCommand) {
    Start(SimFault::Refuse);
    // OpenPort succeeds even against this peer; the failure shows only when a command is sent.
    ASSERT_TRUE(Open(component));
    const Outcome outcome = Upload(component, SimpleTable({1, 2}));
    // Only the record's position is matched, which leaves the wording of the cause open.
    ExpectUploadFailed(outcome, "запись 1 (строка 3, PLU 1)");
    EXPECT_LT(outcome.took, 3s);
    EXPECT_FALSE(IsEnabled(component));

    // The failed upload closed the connection, so the clear needs a new one to reach the peer at
    // all.
    ASSERT_TRUE(Open(component));
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Clear(component));
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(IsEnabled(component));
    // The probe only connects.
    EXPECT_TRUE(TestDevice(component).result);
    EXPECT_EQ(scale->Counters().frames, 0u);
}

// The one place the full reply wait is waited out, for each kind of silence at once, on three
// objects: no answer to a clear-base frame, none to a PLU frame, and the scale's answer that
// stops after its first byte.
TEST(ScaleSilentPeer, EachCommandWaitsTenSecondsForItsReply) {
    // Each case gets its own simulator and component so that the three waits overlap: the test
    // takes about ten seconds instead of thirty.
    struct Side {
        SimFault fault;
        std::unique_ptr<ScaleSimulator> scale;
        Component component;
        // Starts as true, so the false expected later can come only from Clear.
        bool result = true;
        Outcome upload;
        std::chrono::milliseconds took{0};
    };
    Side clear, upload, partial;
    clear.fault = upload.fault = SimFault::NoReply;
    partial.fault = SimFault::PartialReply;
    for (Side* side : {&clear, &upload, &partial}) {
        SimOptions options;
        // Port 0 lets the system pick a free port, so three simulators can run side by side. The
        // port actually bound comes back from Start.
        options.port = 0;
        options.fault = side->fault;
        side->scale = std::make_unique<ScaleSimulator>(options);
        const scale_sim::StartResult started = side->scale->Start();
        ASSERT_TRUE(started.Ok()) << started.error;
        PointAt(side->component, started.port);
        ASSERT_TRUE(Open(side->component));
    }
    // The threads only store results, and the checks run on the main thread after the joins. Clear
    // returns a bare bool, so its time is taken here, while Outcome carries its own.
    std::thread clearing([&] {
        const Clock::time_point start = Clock::now();
        clear.result = Clear(clear.component);
        clear.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    });
    std::thread stopping([&] { partial.upload = Upload(partial.component, SimpleTable({1, 2})); });
    upload.upload = Upload(upload.component, SimpleTable({1, 2, 3}));
    // Both joins must come before the results are read, since the threads write to these locals by
    // reference.
    clearing.join();
    stopping.join();

    const std::string unanswered = "Весы не ответили за 10 с; запись 1 (строка 3, PLU 1) не "
                                   "подтверждена; соединение закрыто. Весы приняли 0 из ";
    ExpectUploadFailed(upload.upload, unanswered + "3 записей.");
    ExpectUploadFailed(partial.upload, unanswered + "2 записей.");
    EXPECT_FALSE(clear.result);
    for (auto took : {upload.upload.took, partial.upload.took, clear.took}) {
        // The lower bound sits 100 ms under the ten-second wait to tolerate timer granularity; the
        // upper one leaves room for a busy machine.
        EXPECT_GE(took, 9900ms);
        EXPECT_LT(took, 14s);
    }
    for (Side* side : {&clear, &upload, &partial})
        EXPECT_FALSE(IsEnabled(side->component));
    // The uploads stopped at their first frame.
    EXPECT_EQ(upload.scale->Counters().frames, 1u);
    EXPECT_EQ(partial.scale->Counters().frames, 1u);
    EXPECT_EQ(clear.scale->Counters().clears, 1u);
}

} // namespace
