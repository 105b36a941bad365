// The four-channel 10 MHz models: the register map of every revision
// against the map of its documentation (written out here on its own), the
// tables the records derive and what each revision keeps of its base,
// the start images and the reset sequence of six steps on the manual clock.
// Their command cases are in the shared table of FpgaModelCommandCasesTest.

#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V03.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV03_V04.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"
#include "devicelib/fpga/models/TavuKorvil_SB_PCBV01_V05.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using tavu_test::indexed;
using tavu_test::MapRow;
using namespace std::chrono_literals;

// A model of the line with the fields of its own reset sequence opened up.
template <class Model> class OpenKorvilModel : public tavu_test::OpenFpgaModel<Model> {
public:
    using Model::postFpgaResetEnableCoder;
    using Model::postFpgaResetPulseCoder;
    using Model::preFpgaResetCoder;
};
using OpenKorvil = OpenKorvilModel<TavuKorvil_PCBV01_V03>;

constexpr int Channels = 4;
constexpr int Items = 20;
// Where a revision's documented map differs from the first one's.
struct Revision {
    uint16_t imageWords = 440;
    int states = 20;
    uint16_t firstStateWord = 280;
    bool reactionTime = false;
    bool interposer = false;
};

// The register map as documented for the line.
std::vector<MapRow> documentedMap(const Revision& rev = Revision())
{
    std::vector<MapRow> map = {
        {{"preFpgaResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"postFpgaResetPulseCoder"}, 1, 0, 1},
        {{"postFpgaResetEnableCoder"}, 1, 1, 1},
        {{"vcVoltageFilterCoder"}, 11, 0, 8},
        {{"vcVoltageRangeCoder"}, 13, 4, 4},
        {{"protocolIdCoder"}, 14, 0, 16},
        {{"protocolItemsNumberCoder"}, 15, 0, 16},
        {{"protocolSweepsNumberCoder"}, 16, 0, 16},
        {{"voltageProtocolRestCoders[0]", "voltageProtocolRestCoders[1]"}, 17, 0, 16},
    };
    if (rev.states > 0) {
        map.push_back({{"stateArrayStatesNumCoder"}, 278, 0, 16});
        map.push_back({{"stateArrayInitialStateCoder"}, 279, 0, 16});
    }
    if (rev.reactionTime) {
        map.push_back({{"stateArrayReactionTimeCoder"}, 280, 0, 16});
    }
    if (rev.interposer) {
        map.push_back({{"customOptionsCoders[0]"}, 0, 7, 2});
    }
    for (int c = 0; c < Channels; ++c) {
        const auto at = [&](int w) { return static_cast<uint16_t>(w + c); };
        map.push_back(
            {{indexed("digitalOffsetCompensationCoders", c), indexed("stimulusOnOffCoders", c)}, 13,
                static_cast<uint16_t>(c), 1});
        map.push_back({{indexed("stateArrayEnableCoders", c)}, 3, static_cast<uint16_t>(c), 1});
        map.push_back({{indexed("liquidJunctionVoltageCoders[0]", c),
                           indexed("liquidJunctionVoltageCoders[1]", c)},
            at(6), 0, 16});
        map.push_back({{indexed("vHoldTunerCoders[0]", c), indexed("vHoldTunerCoders[1]", c)},
            at(258), 0, 16});
        map.push_back({{indexed("calibVcCurrentGainCoders", c)}, at(262), 0, 16});
        map.push_back({{indexed("calibVcCurrentOffsetCoders[0]", c)}, at(266), 0, 16});
        map.push_back({{indexed("calibVcVoltageGainCoders", c)}, at(270), 0, 16});
        map.push_back({{indexed("calibVcVoltageOffsetCoders[0]", c),
                           indexed("calibVcVoltageOffsetCoders[1]", c)},
            at(274), 0, 16});
    }
    // Item j from word 18 + 12 j.
    for (int j = 0; j < Items; ++j) {
        const auto at = [&](int offset) { return static_cast<uint16_t>(18 + 12 * j + offset); };
        const auto ranges = [&](const std::string& name) {
            return std::vector<std::string>{indexed(name + "[0]", j), indexed(name + "[1]", j)};
        };
        map.push_back({ranges("voltageProtocolStim0Coders"), at(0), 0, 16});
        map.push_back({ranges("voltageProtocolStim0StepCoders"), at(1), 0, 16});
        map.push_back({ranges("voltageProtocolStim1Coders"), at(2), 0, 16});
        map.push_back({ranges("voltageProtocolStim1StepCoders"), at(3), 0, 16});
        map.push_back({{indexed("protocolTime0Coders", j), indexed("protocolFrequency0Coders", j)},
            at(4), 0, 32});
        map.push_back(
            {{indexed("protocolTime0StepCoders", j), indexed("protocolFrequency0StepCoders", j)},
                at(6), 0, 32});
        map.push_back({{indexed("protocolItemIdxCoders", j)}, at(8), 0, 16});
        map.push_back({{indexed("protocolNextItemIdxCoders", j)}, at(9), 0, 16});
        map.push_back({{indexed("protocolLoopRepetitionsCoders", j)}, at(10), 0, 16});
        map.push_back({{indexed("protocolApplyStepsCoders", j)}, at(11), 0, 1});
        map.push_back({{indexed("protocolItemTypeCoders", j)}, at(11), 2, 4});
    }
    // State s from word firstStateWord + 8 s.
    for (int s = 0; s < rev.states; ++s) {
        const auto at = [&](int offset) {
            return static_cast<uint16_t>(rev.firstStateWord + 8 * s + offset);
        };
        map.push_back({{indexed("stateVoltageCoders[0]", s), indexed("stateVoltageCoders[1]", s)},
            at(0), 0, 16});
        map.push_back({{indexed("stateTimeoutFlagCoders", s)}, at(1), 0, 1});
        map.push_back({{indexed("stateTriggerFlagCoders", s)}, at(1), 1, 1});
        map.push_back({{indexed("stateDeltaFlagCoders", s)}, at(1), 2, 1});
        map.push_back({{indexed("stateTimeoutValueCoders", s)}, at(2), 0, 32});
        map.push_back({{indexed("stateTimeoutNextStateCoders", s)}, at(4), 0, 16});
        map.push_back({{indexed("stateMinTriggerCoders[0]", s)}, at(5), 0, 16});
        map.push_back({{indexed("stateMaxTriggerCoders[0]", s)}, at(6), 0, 16});
        map.push_back({{indexed("stateTriggerNextStateCoders", s)}, at(7), 0, 16});
    }
    return map;
}

TEST(TavuKorvil_PCBV01_V03Test, CodersCoverExactlyTheDocumentedMap)
{
    const OpenKorvil model;
    ASSERT_EQ(model.txDataWords, 440);
    // Words 2, 4, 5, 10 and 12 carry no field.
    tavu_test::checkMapCoverage(model, documentedMap(),
        tavu_test::wordSpans({{0, 1}, {3, 3}, {6, 9}, {11, 11}, {13, 439}}),
        {{"preFpgaResetCoder", model.preFpgaResetCoder},
            {"postFpgaResetPulseCoder", model.postFpgaResetPulseCoder},
            {"postFpgaResetEnableCoder", model.postFpgaResetEnableCoder}});
}

template <class Model> void checkRevisionMap(const Revision& rev, std::set<uint32_t> usedWords)
{
    const OpenKorvilModel<Model> model;
    ASSERT_EQ(model.txDataWords, rev.imageWords);
    tavu_test::checkMapCoverage(model, documentedMap(rev), usedWords,
        {{"preFpgaResetCoder", model.preFpgaResetCoder},
            {"postFpgaResetPulseCoder", model.postFpgaResetPulseCoder},
            {"postFpgaResetEnableCoder", model.postFpgaResetEnableCoder}});
}

TEST(TavuKorvil_PCBV01_V03Test, EveryRevisionCoversExactlyItsDocumentedMap)
{
    Revision v4;
    v4.imageWords = 442;
    v4.firstStateWord = 282;
    v4.reactionTime = true;
    Revision quad = v4;
    quad.states = 0;
    quad.interposer = true;
    {
        SCOPED_TRACE("PCB V03, firmware V03");
        checkRevisionMap<TavuKorvil_PCBV03_V03>(
            Revision(), tavu_test::wordSpans({{0, 1}, {3, 3}, {6, 9}, {11, 11}, {13, 439}}));
    }
    {
        // The reaction time in word 280, word 281 free.
        SCOPED_TRACE("PCB V03, firmware V04: the states two words on");
        checkRevisionMap<TavuKorvil_PCBV03_V04>(
            v4, tavu_test::wordSpans({{0, 1}, {3, 3}, {6, 9}, {11, 11}, {13, 280}, {282, 441}}));
    }
    // No state array: the words after the reaction time carry nothing.
    const std::set<uint32_t> quadWords
        = tavu_test::wordSpans({{0, 1}, {3, 3}, {6, 9}, {11, 11}, {13, 277}, {280, 280}});
    {
        SCOPED_TRACE("QuadAnalog");
        checkRevisionMap<TavuKorvil_QuadAnalog_PCBV01_V05>(quad, quadWords);
    }
    {
        SCOPED_TRACE("QuadAnalog with the digital board V01");
        checkRevisionMap<TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05>(quad, quadWords);
    }
    {
        SCOPED_TRACE("SB");
        checkRevisionMap<TavuKorvil_SB_PCBV01_V05>(quad, quadWords);
    }
}

// Each revision is its base's record with its own changes: a bitstream of
// its own, an image whose registers are its words' pairs, and everything
// else the first revision's. What the changed literals do is seen in the
// command cases and the connection acceptance table.
TEST(TavuKorvil_PCBV01_V03Test, RevisionsKeepTheirBasesTables)
{
    const TavuModelRecord_t base = TavuKorvil_PCBV01_V03::modelRecord();
    const struct {
        const char* name;
        TavuModelRecord_t record;
    } cases[] = {
        {"PCB V03, firmware V03", TavuKorvil_PCBV03_V03::modelRecord()},
        {"PCB V03, firmware V04", TavuKorvil_PCBV03_V04::modelRecord()},
        {"QuadAnalog", TavuKorvil_QuadAnalog_PCBV01_V05::modelRecord()},
        {"QuadAnalog, digital board V01", TavuKorvil_QuadAnalog_PCBV01_DIGV01_V05::modelRecord()},
        {"SB", TavuKorvil_SB_PCBV01_V05::modelRecord()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TavuModelRecord_t& r = c.record;
        EXPECT_EQ(r.deviceName, base.deviceName);
        EXPECT_NE(r.bitstreamFileName, base.bitstreamFileName);
        EXPECT_EQ(r.txMaxWords, r.txDataWords);
        EXPECT_EQ(r.txMaxRegisters, r.txDataWords / 2);
        ASSERT_FALSE(r.txDefaultWords.empty());
        EXPECT_EQ(r.txDefaultWords[0].word, 0);
        EXPECT_EQ(r.samplingRatesArray.size(), base.samplingRatesArray.size());
        EXPECT_EQ(r.vcVoltageRangesArray[1].step, base.vcVoltageRangesArray[1].step);
        EXPECT_EQ(r.protocolMaxItemsNum, base.protocolMaxItemsNum);
        EXPECT_EQ(r.protocolTimeRange.step, base.protocolTimeRange.step);
        EXPECT_EQ(r.rxFrames.size(), base.rxFrames.size());
    }
}

// The tables the record derives: the current step from the range's end,
// the protocol time and frequency ranges from the clock, the gain range from
// its step, the copies one table takes of another, and every sampling
// period the inverse of its rate. The record's own literals are seen at work
// in the command cases and the connection acceptance table.
TEST(TavuKorvil_PCBV01_V03Test, DerivedTablesHoldTheDocumentedValues)
{
    const TavuModelRecord_t r = TavuKorvil_PCBV01_V03::modelRecord();
    EXPECT_EQ(r.rxMaxPayloadBytes, 2048u);
    EXPECT_EQ(r.vcCurrentRangesArray.at(0).step, 0.0030518509475997192);
    ASSERT_EQ(r.samplingRatesArray.size(), r.realSamplingRatesArray.size());
    for (std::size_t i = 0; i < r.samplingRatesArray.size(); ++i) {
        EXPECT_NEAR(r.samplingRatesArray[i].getNoPrefixValue()
                * r.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_TRUE(r.samplingRateVoltageFilterMap.empty());
    EXPECT_EQ(r.protocolTimeRange.step, 9.92063492063492e-05);
    EXPECT_EQ(r.protocolTimeRange.min, -213044.0126984127);
    EXPECT_EQ(r.protocolTimeRange.max, 213044.01259920635);
    EXPECT_EQ(r.positiveProtocolTimeRange.max, r.protocolTimeRange.max);
    EXPECT_EQ(r.protocolFrequencyRange.step, 0.002346932888031006);
    EXPECT_EQ(r.protocolFrequencyRange.min, -19687.5);
    EXPECT_EQ(r.protocolFrequencyRange.max, 19687.497653067112);
    EXPECT_EQ(r.positiveProtocolFrequencyRange.max, r.protocolFrequencyRange.max);
    EXPECT_FALSE(r.currentProtocolStepImplemented) << "no current protocols";
    EXPECT_EQ(r.calibVcCurrentGainRange.max, 31.9990234375);
    EXPECT_EQ(r.calibVcVoltageGainRange.max, r.calibVcCurrentGainRange.max);
    ASSERT_EQ(r.liquidJunctionRangesArray.size(), r.vcVoltageRangesArray.size());
    EXPECT_EQ(r.liquidJunctionRangesArray[1].step, r.vcVoltageRangesArray[1].step);
    EXPECT_TRUE(r.ccCurrentRangesArray.empty());
}

TEST(TavuKorvil_PCBV01_V03Test, StartImageHasTheResetsSetWordTwoAndVoltageRangeZero)
{
    const OpenKorvil m;
    ASSERT_EQ(m.txWords.size(), 440u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        const uint16_t expected = w == 0 ? 3 : w == 2 ? 1 : w == 13 ? 0x00F0 : 0;
        ASSERT_EQ(m.txWords[w], expected) << "word " << w;
    }
    // The state timeouts in clock periods up to 2^32 - 1 of them.
    std::vector<uint16_t> image(440, 0);
    uint16_t start = 440;
    uint16_t end = 0;
    EXPECT_EQ(
        m.protocolEncoder.coders().stateTimeoutValueCoders.at(19)->encode(1.0, image, start, end),
        1.0);
    EXPECT_EQ(image[434] | (image[435] << 16), 10080000u);
    EXPECT_EQ(
        m.protocolEncoder.coders().stateTimeoutValueCoders.at(0)->encode(1000.0, image, start, end),
        4294967295.0 / 10080000.0);
}

TEST(TavuKorvil_PCBV01_V03Test, ResetSequenceTakesSixStepsAHundredMillisecondsApart)
{
    ScopedManualClock clock;
    OpenKorvil m;
    ASSERT_EQ(m.allocateBuffers(), Success);
    m.takeMessages();
    clock->clearSleepLog();
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = m.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>(5, 100ms)));

    // Each step one command: the pre-reset set and cleared, the firmware
    // reset set and cleared, the post-reset pulse set with its enable, the
    // pulse cleared; words 0 and 1 as the board holds them after each.
    const std::vector<tavu_test::TakenMessage> sent = m.takeMessages();
    ASSERT_EQ(sent.size(), 6u);
    const uint16_t word0[] = {0x3, 0x2, 0x2, 0x0, 0x0, 0x0};
    const uint16_t word1[] = {0x0, 0x0, 0x0, 0x0, 0x3, 0x2};
    std::vector<uint16_t> board = {0x3, 0x0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[i].type, 0) << i;
        for (std::size_t k = 0; k < sent[i].words.size(); ++k) {
            if (sent[i].offsetWord + k < board.size()) {
                board[sent[i].offsetWord + k] = sent[i].words[k];
            }
        }
        EXPECT_EQ(board[0] & 0x3, word0[i]) << i;
        EXPECT_EQ(board[1] & 0x3, word1[i]) << i;
    }
    EXPECT_EQ(m.field(0, 0, 2), 0u);
    EXPECT_EQ(m.field(1, 0, 2), 0x2u);
    m.freeBuffers();
}

} // namespace
