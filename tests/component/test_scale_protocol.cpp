// The scale's own answers through the exports: acknowledgements, refusals with the scale's
// error, answers in pieces, damaged answers, and peers that answer otherwise.
#include "tests/component/test_scale_fixture.h"
#include "tests/host/test_peer.h"

namespace {

using namespace scale_test;
using scale_sim::ReplyForm;

std::string Table(int records) {
    std::vector<scale_test::Goods> goods;
    for (int32_t plu = 1; plu <= records; ++plu)
        goods.push_back({plu, plu * 10, "Товар " + std::to_string(plu), "1.00"});
    return TableXml(goods);
}

std::vector<int32_t> Plus(int count) {
    std::vector<int32_t> plus;
    for (int32_t plu = 1; plu <= count; ++plu)
        plus.push_back(plu);
    return plus;
}

std::vector<int32_t> StoredPlus(const ScaleSimulator& scale) {
    std::vector<int32_t> plus;
    for (const scale_sim::GoodsRecord& record : scale.Records())
        plus.push_back(record.plu);
    return plus;
}

// A refusal at record 3 of 5 stops the upload there with the scale's error and its meaning;
// the two records before it are stored and the connection stays open.
TEST_F(ScaleLink, ARefusalStopsTheUploadWithTheScalesError) {
    const struct {
        int error;
        const char* meaning;
    } errors[] = {
        {84, "ошибка заголовка, окончания или контрольной суммы кадра"},
        {89, "память PLU заполнена"},
        {97, "ошибка структуры данных"},
        {98, "таких данных на весах нет"},
        {82, "номер вне допустимого диапазона"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.error);
        Start(SimFault::RefusePlu, ReplyForm::Scale, [&](SimOptions& options) {
            options.refuseAt = 3;
            options.refuseError = static_cast<uint8_t>(e.error);
        });
        ASSERT_TRUE(Open(component));
        const Outcome outcome = Upload(component, Table(5));
        ExpectUploadFailed(outcome, "");
        EXPECT_EQ(outcome.second, "Весы отказались принять запись 3 (строка 5, PLU 3): " +
                                      std::string(e.meaning) + " (ошибка " +
                                      std::to_string(e.error) + "). Весы приняли 2 из 5 записей.");
        EXPECT_EQ(StoredPlus(*scale), Plus(2));
        EXPECT_TRUE(IsEnabled(component));
        EXPECT_TRUE(Clear(component));
    }
}

// The scale's own refusals: a full memory, and a PLU number that the scale does not take.
TEST_F(ScaleLink, TheScaleRefusesWhatItCannotStore) {
    Start(SimFault::None, ReplyForm::Scale, [](SimOptions& options) { options.capacity = 2; });
    ASSERT_TRUE(Open(component));
    ExpectUploadFailed(Upload(component, Table(3)),
                       "Весы отказались принять запись 3 (строка 5, PLU 3): память PLU заполнена "
                       "(ошибка 89). Весы приняли 2 из 3 записей.");
    EXPECT_TRUE(Clear(component));
    const std::string tooHigh = TableXml({{1000000, 1, "Товар", "1.00"}});
    ExpectUploadFailed(Upload(component, tooHigh), "PLU 1000000): номер вне допустимого "
                                                   "диапазона (ошибка 82)");
    EXPECT_TRUE(IsEnabled(component));
}

TEST_F(ScaleLink, AnswersInPiecesAreJoined) {
    Start(SimFault::SplitReply);
    ASSERT_TRUE(Open(component));
    const std::string xml = Table(3);
    const Outcome outcome = Upload(component, xml);
    ExpectUploaded(outcome, xml);
    EXPECT_LT(outcome.took, 3s);
    EXPECT_EQ(StoredPlus(*scale), Plus(3));
    EXPECT_TRUE(Clear(component));
    EXPECT_EQ(scale->Counters().malformed, 0u);
}

TEST_F(ScaleLink, ADamagedAnswerIsALinkFailure) {
    Start(SimFault::Garble);
    ASSERT_TRUE(Open(component));
    const Outcome outcome = Upload(component, Table(3));
    ExpectUploadFailed(outcome, "Ответ весов поврежден; запись 1 (строка 3, PLU 1) не "
                                "подтверждена; соединение закрыто. Весы приняли 0 из 3 записей.");
    EXPECT_LT(outcome.took, 3s);
    EXPECT_FALSE(IsEnabled(component));
    ASSERT_TRUE(Open(component));
    EXPECT_FALSE(Clear(component));
    EXPECT_FALSE(IsEnabled(component));
}

// A peer that answers "OK\r", as no scale does, is still served: its answers are not examined.
TEST_F(ScaleLink, LegacyAnswersAreTakenAsTheyCome) {
    Start(SimFault::None, 1000, 1, ReplyForm::Legacy);
    ASSERT_TRUE(Open(component));
    const std::string xml = Table(4);
    ExpectUploaded(Upload(component, xml), xml);
    EXPECT_TRUE(Clear(component));
    EXPECT_EQ(scale->Counters().pluWrites, 4u);
}

TEST(ScaleRefusedClear, ARefusedClearBaseAnswersFalseAndKeepsTheConnection) {
    TestPeer peer(TestPeer::Answer::Refuse);
    Component component;
    PointAt(component, peer.Port());
    ASSERT_TRUE(Open(component));
    EXPECT_FALSE(Clear(component));
    EXPECT_TRUE(IsEnabled(component));
    EXPECT_FALSE(Clear(component));
    Close(component);
    EXPECT_TRUE(peer.WaitForEnd(2, 5000));
}

} // namespace
