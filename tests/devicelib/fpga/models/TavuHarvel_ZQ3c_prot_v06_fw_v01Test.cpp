// The 384-channel ZQ3c patch-clamp model: its register map against the
// documented one, the tables its record derives, the start image and
// compensation limits, and the timed reset.

#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/Zq3cDocumentedMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using OpenZq3c = tavu_test::OpenZq3cModel<TavuHarvel_ZQ3c_prot_v06_fw_v01>;
using namespace std::chrono_literals;

struct RangeIs {
    double min;
    double max;
    double step;
};

void expectRanges(const std::vector<RangedMeasurement_t>& ranges, const std::vector<RangeIs>& is,
    int32_t prefix, const std::string& unit)
{
    ASSERT_EQ(ranges.size(), is.size());
    for (std::size_t r = 0; r < is.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(ranges[r].min, is[r].min);
        EXPECT_EQ(ranges[r].max, is[r].max);
        EXPECT_EQ(ranges[r].step, is[r].step);
        EXPECT_EQ(ranges[r].prefix, prefix);
        EXPECT_EQ(ranges[r].unit, unit);
    }
}

TEST(TavuHarvel_ZQ3c_prot_v06_fw_v01Test, CodersCoverExactlyTheDocumentedMap)
{
    tavu_test::checkZq3cMap<TavuHarvel_ZQ3c_prot_v06_fw_v01>(tavu_test::zq3cPatchClampWords());
}

// The tables the record derives: the frame types, the steps from the
// ranges' ends, the shunt, capacitance and time-constant ranges built by
// their rules, every sampling period the inverse of its rate, the tables
// both modalities share, and the compensation values every channel starts
// with. The record's own literals are seen at work in the command cases and
// the connection acceptance table.
TEST(TavuHarvel_ZQ3c_prot_v06_fw_v01Test, DerivedTablesHoldTheDocumentedValues)
{
    OpenZq3c m;
    EXPECT_EQ(m.totalChannelsNum, 768);
    EXPECT_EQ(m.txMaxWords, m.txDataWords);
    EXPECT_EQ(m.txMaxRegisters, m.txDataWords / 2);
    // Frames: data 768 words, a 6-word header from 768, no tail, a 2-word
    // auxiliary frame from 774.
    EXPECT_EQ(m.rxWordOffsets[RxFrameKindHeader], 768);
    EXPECT_EQ(m.rxWordLengths[RxFrameKindHeader], 6);
    EXPECT_EQ(m.rxWordOffsets[RxFrameKindTail], RxFrameTypeAbsent);
    EXPECT_EQ(m.rxWordOffsets[RxFrameKindAuxiliary], 774);
    EXPECT_EQ(m.rxWordLengths[RxFrameKindAuxiliary], 2);

    expectRanges(m.ccCurrentRangesArray(),
        {{-8000.0, 8000.0, 1.953125}, {-2000.0, 2000.0, 0.48828125}}, PrefixPico, "A");
    expectRanges(m.ccVoltageRangesArray(), {{-250.0, 250.0, 0.00762939453125}}, PrefixMilli, "V");
    expectRanges(m.pipetteCapacitanceRanges,
        {{0.19999999999999984, 5.866666666666662, 0.022222222222222202},
            {0.5999999999999995, 17.599999999999984, 0.06666666666666661},
            {1.7999999999999985, 52.79999999999995, 0.19999999999999982}},
        PrefixPico, "F");
    expectRanges(m.membraneCapacitanceRanges,
        {{0.2918360433604336, 5.6043360433604335, 0.020833333333333332},
            {1.1673441734417345, 22.417344173441734, 0.08333333333333333},
            {4.669376693766938, 89.66937669376694, 0.3333333333333333},
            {14.008130081300814, 269.0081300813008, 1.0}},
        PrefixPico, "F");
    expectRanges(m.membraneCapTauRanges, {{0.5, 128.0, 0.5}, {5.0, 1280.0, 5.0}}, PrefixMicro, "s");
    expectRanges({m.rsPredTauRange}, {{2.0, 512.0, 2.0}}, PrefixMicro, "s");
    expectRanges(m.calibValues.ranges().calibShConductanceRanges,
        {{-0.01953125, 0.01953110098838806, 1.4901161193847656e-07},
            {-0.078125, 0.07812440395355225, 5.960464477539062e-07},
            {-0.078125, 0.07812440395355225, 5.960464477539062e-07},
            {-0.78125, 0.7812440395355225, 5.9604644775390625e-06}},
        PrefixMicro, "S");

    // The readout filters, the stimulus filters and the filter each rate
    // selects serve both modalities.
    ASSERT_EQ(m.ccVoltageFiltersArray().size(), m.vcCurrentFiltersArray().size());
    ASSERT_EQ(m.ccCurrentFiltersArray().size(), m.vcVoltageFiltersArray().size());
    EXPECT_EQ(m.samplingRateVoltageFilterMap, m.samplingRateCurrentFilterMap);
    ASSERT_EQ(m.samplingRatesArray().size(), m.realSamplingRatesArray.size());
    for (std::size_t i = 0; i < m.samplingRatesArray().size(); ++i) {
        EXPECT_NEAR(m.samplingRatesArray()[i].getNoPrefixValue()
                * m.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }

    // The Rs-correction bandwidths' texts in the option list.
    EXPECT_EQ(m.compensationOptionStrings.at(CompRsCp).size(), m.rsCorrBwArray.size());

    // Every channel starts with the lowest capacitances and the access
    // resistance of the shortest time constant on the lowest membrane.
    ASSERT_EQ(m.compValueMatrix.size(), 384u);
    EXPECT_DOUBLE_EQ(m.compValueMatrix[383][U_Rs], 1.71329077190946);
    EXPECT_EQ(m.compValueMatrix[383][U_CpCc], 0.19999999999999984);
}

TEST(TavuHarvel_ZQ3c_prot_v06_fw_v01Test, StartImageHasWordTwoTheSparseReadoutSelectAndBandwidthOne)
{
    const OpenZq3c m;
    ASSERT_EQ(m.txWords.size(), 5272u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        uint16_t expected = 0;
        if (w == 2) {
            expected = 112;
        } else if ((w >= 132 && w <= 155) || (w >= 4384 && w <= 4479)) {
            expected = 0x1111;
        }
        ASSERT_EQ(m.txWords[w], expected) << "word " << w;
    }
}

// With nothing enabled every channel's limits are the whole ranges, the
// access resistance bounded by the time constants and the prediction gain
// interval empty.
TEST(TavuHarvel_ZQ3c_prot_v06_fw_v01Test, EveryChannelStartsWithTheDocumentedCompensableLimits)
{
    const OpenZq3c m;
    const struct {
        CompensationUserParams_t parameter;
        double min;
        double max;
        double step;
    } limits[] = {
        {U_CpVc, 0.19999999999999984, 52.79999999999995, 0.022222222222222202},
        {U_Cm, 0.2918360433604336, 269.0081300813008, 0.020833333333333332},
        {U_Rs, 0.0018586798839458415, 4386.024376088218, 0.1},
        {U_RsCp, 0.0, 100.0, 1.0},
        {U_RsPg, 1.0625, -0.75, 0.0625},
        {U_CpCc, 0.19999999999999984, 52.79999999999995, 0.022222222222222202},
    };
    for (uint16_t c : {0, 191, 383}) {
        for (const auto& l : limits) {
            SCOPED_TRACE(testing::Message() << "channel " << c << ", parameter " << l.parameter);
            const CompensationControl_t& control = m.compensationControls[l.parameter].at(c);
            EXPECT_DOUBLE_EQ(control.compensableMin, l.min);
            EXPECT_DOUBLE_EQ(control.compensableMax, l.max);
            EXPECT_EQ(control.step, l.step);
        }
    }
}

// The timed reset: 23 s boot wait, the firmware pulse, 1 s, the hardware
// reset held 1 ms and 10 ms after it.
TEST(TavuHarvel_ZQ3c_prot_v06_fw_v01Test, ResetIsTheTimedSequenceAfterTwentyThreeSeconds)
{
    ScopedManualClock clock;
    OpenZq3c m;
    m.configure(clock.clock());
    clock->clearSleepLog();
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = m.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{23s, 1s, 1ms, 10ms}));
    const std::vector<tavu_test::TakenMessage> sent = m.takeMessages();
    ASSERT_EQ(sent.size(), 4u);
    const uint16_t resets[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].offsetWord, 0) << i;
        EXPECT_EQ(sent[i].words.at(0) & 0x3, resets[i]) << i;
    }
    m.release();
}

} // namespace
