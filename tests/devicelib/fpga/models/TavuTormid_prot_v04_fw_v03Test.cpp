// The 384-channel voltage-clamp model: its register map against the map of
// its documentation (written out here on its own), its voltage-clamp tables
// and its start image with the readers and switches held on.

#include "devicelib/fpga/models/TavuTormid_prot_v04_fw_v03.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tavu_test::addBitArray;
using tavu_test::addWordPerElement;
using tavu_test::indexed;
using tavu_test::MapRow;
using tavu_test::OpenFpgaModel;

constexpr int Channels = 384;

// The register map as documented for the model.
std::vector<MapRow> documentedMap()
{
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"protocolResetCoder"}, 4, 14, 1},
        {{"vcCurrentRangeCoder"}, 10, 0, 4},
        {{"vcVoltageRangeCoder"}, 10, 4, 4},
        {{"vcCurrentFilterCoder"}, 11, 0, 4},
        {{"vcVoltageFilterCoder"}, 11, 4, 4},
        {{"ccVoltageFilterCoder"}, 11, 12, 4},
        {{"protocolIdCoder"}, 204, 0, 16},
        {{"protocolItemsNumberCoder"}, 205, 0, 16},
        {{"protocolSweepsNumberCoder"}, 206, 0, 16},
        {{"voltageProtocolRestCoders[0]"}, 207, 0, 16},
    };
    addBitArray(map, {"digitalOffsetCompensationCoders"}, Channels, 12);
    addBitArray(map, {"stimulusOnOffCoders"}, Channels, 36);
    addBitArray(map, {"channelOnOffCoders"}, Channels, 60);
    addBitArray(map, {"calibResistorCoders"}, Channels, 84);

    // Item i from word B = 208 + 16 i.
    for (int i = 0; i < 15; ++i) {
        const auto at = [&](int offset) { return static_cast<uint16_t>(208 + 16 * i + offset); };
        map.push_back({{indexed("voltageProtocolStim0Coders[0]", i)}, at(0), 0, 32});
        map.push_back({{indexed("voltageProtocolStim0StepCoders[0]", i)}, at(2), 0, 32});
        map.push_back({{indexed("voltageProtocolStim1Coders[0]", i)}, at(4), 0, 32});
        map.push_back({{indexed("voltageProtocolStim1StepCoders[0]", i)}, at(6), 0, 32});
        map.push_back({{indexed("protocolTime0Coders", i)}, at(8), 0, 32});
        map.push_back({{indexed("protocolTime0StepCoders", i)}, at(10), 0, 32});
        map.push_back({{indexed("protocolItemIdxCoders", i)}, at(12), 0, 16});
        map.push_back({{indexed("protocolNextItemIdxCoders", i)}, at(13), 0, 16});
        map.push_back({{indexed("protocolLoopRepetitionsCoders", i)}, at(14), 0, 16});
        map.push_back({{indexed("protocolApplyStepsCoders", i)}, at(15), 0, 1});
        map.push_back({{indexed("protocolItemTypeCoders", i)}, at(15), 2, 4});
    }

    addWordPerElement(map, {"vHoldTunerCoders[0]"}, Channels, 448);
    addWordPerElement(map,
        {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
            "calibShConductanceCoders[2]"},
        Channels, 1216);
    addWordPerElement(map, {"calibVcVoltageGainCoders"}, Channels, 1600);
    addWordPerElement(map, {"calibVcVoltageOffsetCoders[0]"}, Channels, 1984);
    addWordPerElement(map, {"calibVcCurrentGainCoders"}, Channels, 2368);
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]"},
        Channels, 2752);
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, Channels, 4504);
    return map;
}

TEST(TavuTormid_prot_v04_fw_v03Test, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenFpgaModel<TavuTormid_prot_v04_fw_v03> m;
    ASSERT_EQ(m.txDataWords, 4888);
    // The words in order: 0, 4, 10-107, 204-3135 and 4504-4887; the held
    // switch words and the reference model's current-clamp, stimulus-half
    // and compensation blocks have no coder.
    tavu_test::checkMapCoverage(m, documentedMap(),
        tavu_test::wordSpans({{0, 0}, {4, 4}, {10, 107}, {204, 831}, {1216, 3135}, {4504, 4887}}));
}

TEST(TavuTormid_prot_v04_fw_v03Test, StartImageHoldsTheReadersAndSwitchesOn)
{
    const OpenFpgaModel<TavuTormid_prot_v04_fw_v03> m;
    ASSERT_EQ(m.txWords.size(), 4888u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        const bool held = (w >= 108 && w <= 131) || (w >= 156 && w <= 179);
        ASSERT_EQ(m.txWords[w], held ? 0xFFFF : w == 2 ? 112 : 0) << "word " << w;
    }
}

// The voltage-clamp half of the reference model's tables, as the record
// derives them: the current steps from the ranges' ends, the offset ranges
// copied from them, the shunt ranges built by their rule, and nothing of
// current clamp or the compensations. The record's own literals are seen at
// work in the command cases and the connection acceptance table.
TEST(TavuTormid_prot_v04_fw_v03Test, TablesAreTheVoltageClampHalfOfTheReference)
{
    const TavuModelRecord_t r = TavuTormid_prot_v04_fw_v03::modelRecord();
    ASSERT_EQ(r.vcCurrentRangesArray.size(), 3u);
    const double steps[] = {0.00030517578125, 0.001220703125, 0.01220703125};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.vcCurrentRangesArray[i].step, steps[i]);
        EXPECT_EQ(r.calibVcCurrentOffsetRanges[i].step, steps[i]);
    }
    ASSERT_EQ(r.calibShConductanceRanges.size(), 3u);
    EXPECT_EQ(r.calibShConductanceRanges[1].step, 5.960464477539062e-07);
    EXPECT_EQ(r.calibShConductanceRanges[2].min, -0.78125);
    EXPECT_EQ(r.calibShConductanceRanges[2].max, 0.7812440395355225);
    EXPECT_EQ(r.txMaxWords, r.txDataWords);
    EXPECT_EQ(r.txMaxRegisters, r.txDataWords / 2);
    EXPECT_TRUE(r.ccCurrentRangesArray.empty() && r.ccVoltageRangesArray.empty());
    EXPECT_TRUE(r.ccCurrentFiltersArray.empty() && r.ccVoltageFiltersArray.empty());
    EXPECT_TRUE(r.calibCcCurrentOffsetRanges.empty() && r.calibCcVoltageOffsetRanges.empty());
    EXPECT_TRUE(r.samplingRateVoltageFilterMap.empty());
    EXPECT_TRUE(r.pipetteCapacitanceRanges.empty() && r.defaultUserDomainParams.empty());
}

TEST(TavuTormid_prot_v04_fw_v03Test, CompensationsKeepTheNotImplementedAnswers)
{
    OpenFpgaModel<TavuTormid_prot_v04_fw_v03> m;
    CompensationControl_t control;
    EXPECT_EQ(m.getCompensationControl(U_CpVc, control), ErrorFeatureNotImplemented);
    EXPECT_EQ(m.enableCompensation({0}, CompCfast, {true}, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(m.setCompensationValues({0}, U_Cm, {10.0}, true), ErrorFeatureNotImplemented);
    std::vector<std::string> options;
    EXPECT_EQ(m.getCompensationOptions(CompRsCp, options), ErrorFeatureNotImplemented);
    EXPECT_EQ(m.enableVcCompensations(true, true), ErrorFeatureNotImplemented);
}

} // namespace
