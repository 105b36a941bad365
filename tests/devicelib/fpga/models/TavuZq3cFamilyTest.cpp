// The compensation and reader operations of the boards on the ZQ3c chip,
// run on the 384-channel model and on the 8-channel bench: the pipette
// capacitance without a membrane base, the limits without a pipette bound,
// what setting each value re-encodes and stores, the refused calls that
// change nothing, and the readout-select bits the readers write.

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/fpga/models/TavuTestBoardZq3c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Where a model's compensation fields of channel 0 and its readout-select
// bits lie.
struct Words {
    uint16_t cpValue; // pipette value, channel 0 in bits 0-7
    uint16_t cpRange; // pipette selection, channel 0 in bits 0-1
    uint16_t cmRange;
    uint16_t predGain;
    uint16_t readoutSelect; // first word
    uint16_t readoutSelectWords;
};

template <class Model> Words wordsOf();
template <> Words wordsOf<TavuHarvel_ZQ3c_prot_v06_fw_v01>()
{
    return {3448, 3640, 3904, 4504, 132, 24};
}
template <> Words wordsOf<TavuTestBoardZq3c>()
{
    return {329, 333, 339, 353, 17, 1};
}

template <class Model> class Zq3cFamily : public ::testing::Test {
protected:
    using Open = tavu_test::OpenZq3cModel<Model>;

    void SetUp() override
    {
        m.configure(clock.clock());
        w = wordsOf<Model>();
    }
    void TearDown() override { m.release(); }

    ErrorCodes_t run(const std::function<ErrorCodes_t()>& command)
    {
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = command(); });
        return result;
    }
    uint16_t last() const { return static_cast<uint16_t>(m.currentChannelsNum - 1); }

    ScopedManualClock clock;
    Open m;
    Words w{};
};

using Models = ::testing::Types<TavuHarvel_ZQ3c_prot_v06_fw_v01, TavuTestBoardZq3c>;
TYPED_TEST_SUITE(Zq3cFamily, Models);

// In voltage clamp with the membrane compensation on and a membrane
// capacitance in its last range, the pipette field still takes the pipette
// capacitance as set (the Harvel family would add the range's base).
TYPED_TEST(Zq3cFamily, PipetteCapacitanceReachesItsFieldWithoutAMembraneBase)
{
    auto& m = this->m;
    ASSERT_EQ(this->run([&] { return m.enableVcCompensations(true, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.enableCompensation({0}, CompCslowRs, {true}, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_Cm, {100.0}, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_CpVc, {5.0}, false); }), Success);
    EXPECT_EQ(m.field(this->w.cpRange, 0, 2), 0u) << "range 0";
    EXPECT_EQ(m.field(this->w.cpValue, 0, 8), 216u) << "(5.0 - 0.2) / 0.0222";
    EXPECT_NEAR(m.compValueMatrix[0][U_CpVc], 5.0, 1e-12) << "the quantised value";
    const std::vector<double> d = m.compensationsToDevice(0, m.compValueMatrix[0]);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0], m.compValueMatrix[0][U_CpVc]);
    const std::vector<double> back = m.compensationsFromDevice(0, d, 1.0, 2.0);
    EXPECT_EQ(back[U_CpVc], d[0]);
    EXPECT_EQ(back[U_CpCc], 2.0) << "the current-clamp value is the one kept";
}

// With the pipette compensation on, the membrane capacitance may still
// reach the top of its last range.
TYPED_TEST(Zq3cFamily, MembraneLimitHasNoBoundFromThePipette)
{
    auto& m = this->m;
    ASSERT_EQ(this->run([&] { return m.enableVcCompensations(true, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.enableCompensation({0}, CompCfast, {true}, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_CpVc, {1.0}, false); }), Success);
    EXPECT_EQ(m.compensationControls[U_Cm][0].compensableMax, 269.0081300813008);
    EXPECT_EQ(m.compensationControls[U_CpVc][0].compensableMin, 0.19999999999999984);
    EXPECT_EQ(m.compensationControls[U_CpVc][0].compensableMax, 52.79999999999995);
}

// Setting the membrane capacitance encodes it and the time constant only,
// stores the quantised capacitance and re-derives the access resistance
// from the quantised time constant.
TYPED_TEST(Zq3cFamily, MembraneCapacitanceReencodesItselfAndTheTimeConstantOnly)
{
    auto& m = this->m;
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_CpVc, {3.0}, false); }), Success);
    const uint32_t pipette = m.field(this->w.cpValue, 0, 8) | (m.field(this->w.cpRange, 0, 2) << 8);
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_Cm, {100.0}, false); }), Success);
    EXPECT_EQ(m.field(this->w.cpValue, 0, 8) | (m.field(this->w.cpRange, 0, 2) << 8), pipette);
    EXPECT_EQ(m.field(this->w.cmRange, 0, 2), 3u) << "range 3, written as its index";
    const double cm = m.compValueMatrix[0][U_Cm];
    EXPECT_DOUBLE_EQ(cm, 14.008130081300814 + 86.0);
    // 1.713 MOhm x 100 pF = 171 us lies in the time constant's range 1
    // (steps of 5 us): 170 us.
    EXPECT_DOUBLE_EQ(m.compValueMatrix[0][U_Rs], 170.0 / cm);
}

// The prediction gain goes to its field as set, and the stored gain is
// derived from the two time constants: 0.5 us / (3 + 1) lies below the
// prediction's 2 us, so the stored gain is 0.5 / 2 - 1.
TYPED_TEST(Zq3cFamily, PredictionGainIsStoredFromTheTimeConstants)
{
    auto& m = this->m;
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_RsPg, {3.0}, false); }), Success);
    EXPECT_EQ(m.field(this->w.predGain, 0, 6), 31u) << "(3.0 - 1.0625) / 0.0625";
    EXPECT_DOUBLE_EQ(m.compValueMatrix[0][U_RsPg], -0.75);
}

// A channel listed twice starts both times from its row before the call;
// the later value is the one left.
TYPED_TEST(Zq3cFamily, RepeatedChannelEndsWithTheLaterValue)
{
    auto& m = this->m;
    ASSERT_EQ(this->run([&] {
        return m.setCompensationValues({0, 0}, U_CpVc, {1.0, 2.0}, false);
    }),
        Success);
    EXPECT_EQ(m.field(this->w.cpValue, 0, 8), 81u) << "(2.0 - 0.2) / 0.0222";
    EXPECT_NEAR(m.compValueMatrix[0][U_CpVc], 2.0, 1e-12);
}

// The current-clamp pipette value in voltage clamp: the field keeps the
// voltage-clamp value, the requested one is kept as it was asked.
TYPED_TEST(Zq3cFamily, CurrentClampPipetteFollowsThePresentClamp)
{
    auto& m = this->m;
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_CpCc, {10.0}, false); }), Success);
    EXPECT_EQ(m.field(this->w.cpValue, 0, 8), 0u);
    EXPECT_EQ(m.compValueMatrix[0][U_CpCc], 10.0);
    EXPECT_EQ(m.compValueMatrix[0][U_CpVc], 0.19999999999999984);

    ASSERT_EQ(this->run([&] { return m.setClampingModalityByIndex(1, true, false); }), Success);
    ASSERT_EQ(
        this->run([&] { return m.setCompensationValues({0}, U_CpCc, {10.0}, false); }), Success);
    EXPECT_EQ(m.field(this->w.cpRange, 0, 2), 1u);
    EXPECT_EQ(m.field(this->w.cpValue, 0, 8), 141u) << "(10 - 0.6) / 0.0667";
    EXPECT_DOUBLE_EQ(m.compValueMatrix[0][U_CpCc], 0.6 + 141.0 * 0.06666666666666661);
}

// Bad calls of the value and option setters answer 0x40003 and change
// nothing: no field, no stored value, no limit, nothing queued.
TYPED_TEST(Zq3cFamily, RefusedCompensationCallsChangeNothing)
{
    auto& m = this->m;
    const uint16_t beyond = m.currentChannelsNum;
    const struct {
        const char* name;
        std::function<ErrorCodes_t()> call;
    } cases[] = {
        {"a channel beyond the channels",
            [&] {
                return m.setCompensationValues({0, beyond}, U_CpVc, {1.0, 2.0}, true);
            }},
        {"fewer values than channels",
            [&] {
                return m.setCompensationValues({0, 1}, U_Cm, {10.0}, true);
            }},
        {"no channel", [&] { return m.setCompensationValues({}, U_Cm, {}, true); }},
        {"a parameter beyond the eleven",
            [&] {
                return m.setCompensationValues(
                    {0}, static_cast<CompensationUserParams_t>(11), {1.0}, true);
            }},
        {"bandwidth option 4, beyond the four",
            [&] { return m.setCompensationOptions({0}, CompRsCp, {4}, true); }},
        {"bandwidth option 7, the code map's last entry",
            [&] {
                return m.setCompensationOptions({1, 0}, CompRsCp, {0, 7}, true);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> image = m.image();
        const auto values = m.compValueMatrix;
        const auto limits = m.compensationControls;
        const auto pending = m.pendingWindow();
        EXPECT_EQ(this->run(c.call), ErrorValueOutOfRange);
        EXPECT_EQ(m.image(), image);
        EXPECT_EQ(m.compValueMatrix, values);
        for (std::size_t p = 0; p < limits.size(); ++p) {
            for (std::size_t ch = 0; ch < limits[p].size(); ++ch) {
                EXPECT_EQ(
                    m.compensationControls[p][ch].compensableMax, limits[p][ch].compensableMax);
            }
        }
        EXPECT_EQ(m.pendingWindow(), pending);
        EXPECT_TRUE(m.takeMessages().empty());
    }
}

TYPED_TEST(Zq3cFamily, OptionsListTheFourBandwidthsOnly)
{
    auto& m = this->m;
    std::vector<std::string> texts;
    ASSERT_EQ(m.getCompensationOptions(CompRsCp, texts), Success);
    ASSERT_EQ(texts.size(), 4u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], m.rsCorrBwArray[i].niceLabel());
    }
    std::vector<std::string> untouched{"kept"};
    EXPECT_EQ(m.getCompensationOptions(CompCfast, untouched), ErrorFeatureNotImplemented);
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

// The current-clamp voltage reader clears every readout-select bit, the
// voltage-clamp current reader sets them all, including the bits the start
// image left clear; the bits travel with the message the reader queues.
TYPED_TEST(Zq3cFamily, ReadersWriteEveryReadoutSelectBit)
{
    auto& m = this->m;
    const Words& w = this->w;
    const auto selectBits = [&] {
        std::vector<uint32_t> bits;
        for (uint16_t c = 0; c < m.currentChannelsNum; ++c) {
            bits.push_back(m.field(static_cast<uint16_t>(w.readoutSelect + c / 16), c % 16, 1));
        }
        return bits;
    };
    const std::vector<uint32_t> none(m.currentChannelsNum, 0u);
    const std::vector<uint32_t> all(m.currentChannelsNum, 1u);

    ASSERT_EQ(this->run([&] { return m.turnCcVoltageReaderOn(true, false); }), Success);
    EXPECT_EQ(selectBits(), none);
    EXPECT_TRUE(m.takeMessages().empty()) << "apply false queues nothing";

    ASSERT_EQ(this->run([&] { return m.turnVcCurrentReaderOn(true, true); }), Success);
    EXPECT_EQ(selectBits(), all);
    const std::vector<tavu_test::TakenMessage> sent = m.takeMessages();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_LE(sent[0].offsetWord, w.readoutSelect);
    for (uint16_t i = 0; i < w.readoutSelectWords; ++i) {
        const std::size_t at = w.readoutSelect + i - sent[0].offsetWord;
        ASSERT_LT(at, sent[0].words.size());
        EXPECT_EQ(sent[0].words[at] & 0xFF, 0xFF) << "word " << w.readoutSelect + i;
    }

    // Switching a reader off leaves the bits alone.
    ASSERT_EQ(this->run([&] { return m.turnVcCurrentReaderOn(false, true); }), Success);
    EXPECT_EQ(selectBits(), all);
}

} // namespace
