// The dual-channel 10 MHz models: their register maps against the map of
// their documentation (written out here on its own), their tables, the
// start image and the reset sequence they share with the four-channel line.
// Their command cases are in the shared table of FpgaModelCommandCasesTest.

#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuDunsel_PCBV02_V02.h"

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

// The using declarations make the model's three reset coders public, so that checkMap can hand
// them to the coverage check by name.
template <class Model> class OpenDunselModel : public tavu_test::OpenFpgaModel<Model> {
public:
    using Model::postFpgaResetEnableCoder;
    using Model::postFpgaResetPulseCoder;
    using Model::preFpgaResetCoder;
};

constexpr int Channels = 2;
// Twenty items of 12 words from word 18 end at word 257, right before the holding tuners at 258
// and 259.
constexpr int Items = 20;

// The register map as documented for the line; the PCB V02 board has no
// voltage filter field.
std::vector<MapRow> documentedMap(bool voltageFilters)
{
    // A row holds the names of the coders on a field, then its word, first bit and width:
    // samplingRateCoder is word 0, bits 3 to 6. Two names in a row are two coders that share one
    // field.
    std::vector<MapRow> map = {
        {{"preFpgaResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"postFpgaResetPulseCoder"}, 1, 0, 1},
        {{"postFpgaResetEnableCoder"}, 1, 1, 1},
        {{"protocolIdCoder"}, 14, 0, 16},
        {{"protocolItemsNumberCoder"}, 15, 0, 16},
        {{"protocolSweepsNumberCoder"}, 16, 0, 16},
        {{"voltageProtocolRestCoders[0]"}, 17, 0, 16},
    };
    if (voltageFilters) {
        map.push_back({{"vcVoltageFilterCoder"}, 11, 0, 4});
    }
    for (int c = 0; c < Channels; ++c) {
        // Per-channel values sit in consecutive words, so channel 1's holding tuner is word 259.
        // The cast is needed because a braced initializer rejects narrowing from int.
        const auto at = [&](int w) { return static_cast<uint16_t>(w + c); };
        // Here the channel moves the bit and not the word: channel 1 is bit 1 of word 13, for both
        // coders.
        map.push_back(
            {{indexed("digitalOffsetCompensationCoders", c), indexed("stimulusOnOffCoders", c)}, 13,
                static_cast<uint16_t>(c), 1});
        map.push_back({{indexed("liquidJunctionVoltageCoders[0]", c)}, at(6), 0, 16});
        map.push_back({{indexed("vHoldTunerCoders[0]", c)}, at(258), 0, 16});
        map.push_back({{indexed("calibVcCurrentGainCoders", c)}, at(344), 0, 16});
        map.push_back({{indexed("calibVcCurrentOffsetCoders[0]", c)}, at(348), 0, 16});
        map.push_back({{indexed("calibVcVoltageGainCoders", c)}, at(352), 0, 16});
        map.push_back({{indexed("calibVcVoltageOffsetCoders[0]", c)}, at(356), 0, 16});
    }
    for (int j = 0; j < Items; ++j) {
        // Each item takes 12 words: item 1 starts at word 30 and item 19 at 246.
        const auto at = [&](int offset) { return static_cast<uint16_t>(18 + 12 * j + offset); };
        map.push_back({{indexed("voltageProtocolStim0Coders[0]", j)}, at(0), 0, 16});
        map.push_back({{indexed("voltageProtocolStim0StepCoders[0]", j)}, at(1), 0, 16});
        map.push_back({{indexed("voltageProtocolStim1Coders[0]", j)}, at(2), 0, 16});
        map.push_back({{indexed("voltageProtocolStim1StepCoders[0]", j)}, at(3), 0, 16});
        // Time and frequency are two readings of the same 32 bits, which fill offsets 4 and 5; the
        // step therefore starts at offset 6.
        map.push_back({{indexed("protocolTime0Coders", j), indexed("protocolFrequency0Coders", j)},
            at(4), 0, 32});
        map.push_back(
            {{indexed("protocolTime0StepCoders", j), indexed("protocolFrequency0StepCoders", j)},
                at(6), 0, 32});
        map.push_back({{indexed("protocolItemIdxCoders", j)}, at(8), 0, 16});
        map.push_back({{indexed("protocolNextItemIdxCoders", j)}, at(9), 0, 16});
        map.push_back({{indexed("protocolLoopRepetitionsCoders", j)}, at(10), 0, 16});
        map.push_back({{indexed("protocolApplyStepsCoders", j)}, at(11), 0, 1});
        // The item's last word is split: the apply flag is bit 0 and the type is bits 2 to 5, with
        // bit 1 in no row.
        map.push_back({{indexed("protocolItemTypeCoders", j)}, at(11), 2, 4});
    }
    return map;
}

template <class Model> void checkMap(bool voltageFilters)
{
    const OpenDunselModel<Model> model;
    ASSERT_EQ(model.txDataWords, 360);
    // Both ends of a span count. Words 13 to 259 have no gap: switches, protocol counts, rest
    // value, the items from 18 to 257, then the two tuners. The list is kept apart from the rows,
    // so a mistake in one shows against the other.
    std::set<uint32_t> used = tavu_test::wordSpans(
        {{0, 1}, {6, 7}, {13, 259}, {344, 345}, {348, 349}, {352, 353}, {356, 357}});
    if (voltageFilters) {
        // Word 11 is in use just where the filter field exists, in step with the extra row of
        // documentedMap.
        used.insert(11);
    }
    tavu_test::checkMapCoverage(model, documentedMap(voltageFilters), used,
        {{"preFpgaResetCoder", model.preFpgaResetCoder},
            {"postFpgaResetPulseCoder", model.postFpgaResetPulseCoder},
            {"postFpgaResetEnableCoder", model.postFpgaResetEnableCoder}});
}

TEST(TavuDunsel_PCBV01_V02Test, CodersCoverExactlyTheDocumentedMap)
{
    {
        // The trace names the board in a failure inside the shared checkMap; the braces end it
        // before the next board.
        SCOPED_TRACE("PCB V01");
        checkMap<TavuDunsel_PCBV01_V02>(true);
    }
    {
        SCOPED_TRACE("PCB V02: no voltage filter field");
        checkMap<TavuDunsel_PCBV02_V02>(false);
    }
}

// What the board takes from the four-channel line's tables (its current
// ranges, rates, protocol limits and calibration gains) and what it derives;
// its own literals are seen at work in the command cases and the connection
// acceptance table.
TEST(TavuDunsel_PCBV01_V02Test, TablesTakenFromTheFourChannelLine)
{
    const TavuModelRecord_t r = TavuDunsel_PCBV01_V02::modelRecord();
    EXPECT_EQ(r.rxMaxPayloadBytes, 2048u);
    // The size is asserted first because the next line indexes without a bounds check.
    ASSERT_EQ(r.vcVoltageRangesArray.size(), 1u);
    EXPECT_EQ(r.vcVoltageRangesArray[0].step, 0.0625);
    EXPECT_EQ(r.vcCurrentRangesArray.at(0).step, 100.0 / 32767.0);
    EXPECT_EQ(r.samplingRatesArray.size(), 6u);
    EXPECT_EQ(r.samplingRatesArray[0].value, 26.666666666666668);
    EXPECT_EQ(r.clockFrequency, 10080000.0);
    EXPECT_EQ(r.protocolMaxItemsNum, 20u);
    // In magnitude this is the clock frequency above divided by 512: 10080000 / 512 = 19687.5.
    EXPECT_EQ(r.protocolFrequencyRange.min, -19687.5);
    EXPECT_EQ(r.maxStateArrayStatesNum, 0u) << "no state array";
    EXPECT_EQ(r.calibVcVoltageOffsetRanges.size(), 1u);

    // The second board has no voltage filter field.
    const TavuModelRecord_t v2 = TavuDunsel_PCBV02_V02::modelRecord();
    EXPECT_TRUE(v2.vcVoltageFiltersArray.empty());
    EXPECT_EQ(v2.defaultVcVoltageFilterIdx, 0);
}

TEST(TavuDunsel_PCBV01_V02Test, StartImageHasTheGainsAtOne)
{
    // The image is read straight after construction, before any buffer is allocated or command
    // given.
    const OpenDunselModel<TavuDunsel_PCBV02_V02> m;
    ASSERT_EQ(m.txWords.size(), 360u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        // Words not named below must be zero, so a stray start value fails as well.
        uint16_t expected = 0;
        if (w == 0) {
            // Bits 0 and 1 are both set: the image starts with the two reset fields of word 0
            // raised and the sampling rate field at 0.
            expected = 3;
        } else if (w == 2) {
            expected = 1;
        } else if (w == 13) {
            // Bits 4 to 7 lie above the two channel bits of the map, which start at 0.
            expected = 0x00F0;
        } else if (w == 344 || w == 345 || w == 352 || w == 353) {
            // The current gains are words 344 and 345, the voltage gains 352 and 353; 1024 encodes
            // a gain of one. The offset words stay 0.
            expected = 1024;
        }
        ASSERT_EQ(m.txWords[w], expected) << "word " << w;
    }
}

TEST(TavuDunsel_PCBV01_V02Test, ResetSequenceIsTheFourChannelLinesOnItsOwnFields)
{
    ScopedManualClock clock;
    OpenDunselModel<TavuDunsel_PCBV01_V02> m;
    ASSERT_EQ(m.allocateBuffers(), Success);
    // Messages and sleeps from before the sequence are dropped, so the counts below belong to the
    // sequence alone.
    m.takeMessages();
    clock->clearSleepLog();
    // Starting from an error makes the test fail if the sequence never sets the result.
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = m.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>(5, 100ms)));
    EXPECT_EQ(m.takeMessages().size(), 6u);
    // Both reset bits of word 0 end cleared. In word 1 the pulse bit is back at 0 while the enable
    // bit stays set, hence 0x2.
    EXPECT_EQ(m.field(0, 0, 2), 0u);
    EXPECT_EQ(m.field(1, 0, 2), 0x2u);
    m.freeBuffers();
}

} // namespace
