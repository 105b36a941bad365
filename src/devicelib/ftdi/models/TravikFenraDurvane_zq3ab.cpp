/*
 * Describes one amplifier family as tables and turns capacitances and time constants into register
 * codes. The static constants feed zq3abRecord, which fills a record for a given channel count;
 * the constructors pass that record, the offset parameters and the compensation constants to
 * TravikZq3Device, then set the rate switches. The three code overrides work from the base's zq3
 * ranges. The tables are tied by position: a name's place in a switch word is its bit number, and
 * words, masks, codes and rates line up entry by entry, so a change in one list needs the matching
 * change in its partners.
 */
#include "devicelib/ftdi/models/TravikFenraDurvane_zq3ab.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The first channel word.
constexpr uint16_t FirstChannelWord = 2;

} // namespace

// clang-format off
const CompensationParams_t TravikFenraDurvane_zq3ab::readoutOffsetParams{0.125, 8192.0, 1, -512.0, 511.875, PrefixMilli, "V", "Offset"};

//                                                         step                   steps    dec  min            max                  prefix       unit   name
const Zq3Compensations_t TravikFenraDurvane_zq3ab::compensations{
    /* vcPipetteCapacitanceParams */                      {0.048828125,          960.0,   2,   3.173828125,   50.0,                PrefixPico,  "F",   "Pipette\nCapacitance"},
    /* membraneCapacitanceParams */                       {0.15625,              2560.0,  1,   5.15625,       405.0,               PrefixPico,  "F",   "Membrane\nCapacitance"},
    /* accessResistanceParams */                          {0.1,                  1001.0,  1,   0.0,           100.0,               PrefixMega,  "Ohm", "Access\nResistance"},
    /* correctionPercentageParams */                      {1.0,                  101.0,   1,   0.0,           100.0,               PrefixNone,  "%",   "Correction\nPercentage"},
    /* predictionGainParams */                            {0.0625,               64.0,    2,   1.0625,        5.0,                 PrefixNone,  " ",   "Prediction\nGain"},
    /* predictionTauParams */                             {2.0,                  256.0,   0,   2.0,           512.0,               PrefixMicro, "s",   "Prediction\nTau"},
    /* ccPipetteCapacitanceParams */                      {0.048828125,          960.0,   2,   3.173828125,   50.0,                PrefixPico,  "F",   "Pipette\nCapacitance"},
    //                                                     step         min            max      code
    /* vcPipetteCapacitanceRanges */                      {{0.048828125, 3.173828125,   6.25,    0x00},
                                                           {0.09765625,  6.34765625,    12.5,    0x40},
                                                           {0.1953125,   12.6953125,    25.0,    0x80},
                                                           {0.390625,    25.390625,     50.0,    0xC0}},
    /* membraneCapacitanceRanges */                       {{0.15625,     5.15625,       15.0,    0x00},
                                                           {0.46875,     15.46875,      45.0,    0x40},
                                                           {1.40625,     46.40625,      135.0,   0x80},
                                                           {4.21875,     139.21875,     405.0,   0xC0}},
    /* rsCmRanges */                                      {{0.5,         0.5,           128.0,   0x000},
                                                           {5.0,         5.0,           1280.0,  0x100}},
    /* rsCmRegisterParams */                              {0.5,                  0.0,     0,   0.5,           1280.0,              PrefixNone,  "",    ""},
    /* rsCorrectionRegisterParams */                      {0.4,                  0.0,     0,   0.4,           25.200000000000003,  PrefixNone,  "",    ""},
    /* pipetteCapacitanceOffsets */                       {5.0, 15.0, 45.0, 135.0},
};

// Bits VC_ADC_Filter3, VC_ADC_Filter2, VC_ADC_Filter1.
const std::array<std::string, 6> TravikFenraDurvane_zq3ab::samplingRateCodes{{"001", "010", "100", "101", "110", "111"}};
// Bits VC_ADC_Range1, VC_ADC_Range2.
const std::array<std::string, 4> TravikFenraDurvane_zq3ab::vcCurrentRangeCodes{{"00", "10", "01", "11"}};
// Bits DAC_Filter1, DAC_Filter2 of the VC voltage and the CC current filters.
const std::array<std::string, 3> TravikFenraDurvane_zq3ab::filterCodes{{"00", "01", "11"}};
// enableSPI_DAC, selectUnusedChannels, CalibrateDacData of word 1.
const std::string TravikFenraDurvane_zq3ab::deviceDefaultSwitchesCode = "101";
// Input switch, calibration switch of each channel word.
const std::string TravikFenraDurvane_zq3ab::channelDefaultSwitchesCode = "10";
// clang-format on

std::vector<std::string> TravikFenraDurvane_zq3ab::channelWordNames(uint16_t c)
{
    const std::string ch = "CH" + std::to_string(c + 1) + "_";
    std::vector<std::string> names;
    // The order fixes the bit numbers that the masks in zq3abRecord rely on: CfastEN is sixth, so
    // bit 5 and mask 0x0020, and ProtocolEN is thirteenth, so bit 12 and mask 0x1000. Inserting or
    // moving a name means changing those masks too.
    for (const char* bit :
        {"Input_SW", "Calib_SW", "VC_SW", "CC_SW", "CC_StimEN", "CfastEN", "VC_CslowEN",
            "VC_CorrEN", "VC_CorrBW1", "VC_CorrBW2", "VC_CorrBW3", "VC_PredEN", "ProtocolEN"}) {
        names.push_back(ch + bit);
    }
    // Thirteen named bits and three free ones fill the 16-bit word.
    names.insert(names.end(), 3, "free");
    return names;
}

MultiSwitchTable_t TravikFenraDurvane_zq3ab::samplingRateTable()
{
    // The masks run from VC_ADC_Filter3 down to VC_ADC_Filter1, so each code reads as a binary
    // number with its highest bit first. Index 0, "001", sets only 0x0010; index 3, "101", sets
    // 0x0040 and 0x0010. The codes count 1, 2, 4, 5, 6, 7, leaving out 3, so a code can't be
    // computed from the rate index.
    return {{0, 0, 0}, {0x0040, 0x0020, 0x0010},
        switchCodes({samplingRateCodes[0], samplingRateCodes[1], samplingRateCodes[2],
            samplingRateCodes[3], samplingRateCodes[4], samplingRateCodes[5]})};
}

TravikModelRecord_t TravikFenraDurvane_zq3ab::modelRecord()
{
    return zq3abRecord(4);
}

// The channel count changes only the two reading counts, the channel words' names and their
// default bits; the other entries are the same for each count. Entries that name FirstChannelWord
// describe the first channel, and the strides lead to the others.
TravikModelRecord_t TravikFenraDurvane_zq3ab::zq3abRecord(uint16_t channels)
{
    TravikModelRecord_t r;
    // Both channel counts carry the eight-channel model's name.
    r.deviceName = "GorskDurvane";
    r.fwName = r.deviceName;

    // ---- a voltage and a current reading per channel; three modalities
    r.voltageChannelsNum = channels;
    r.currentChannelsNum = channels;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};

    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  0.00030517578125, PrefixNano, "A"},
        {-40.0,  40.0,  0.001220703125,   PrefixNano, "A"},
        {-40.0,  40.0,  0.001220703125,   PrefixNano, "A"},
        {-400.0, 400.0, 0.01220703125,    PrefixNano, "A"},
    };
    // The first character of a code belongs to 0x0080, the second to 0x0100. Ranges 1 and 2 have
    // equal limits and resolution but different codes, "10" and "01", so the range index can't be
    // recovered from the limits alone.
    r.vcCurrentRangeSwitches = {{0, 0}, {0x0080, 0x0100},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, 0.125, PrefixMilli, "V"}};
    // With a single range there is nothing to select, so the word and mask lists are empty; the
    // same holds for the two current-clamp ranges below.
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccCurrentRangesArray = {{-8000.0, 8000.0, 1.953125, PrefixPico, "A"}};
    r.ccCurrentRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccVoltageRangesArray = {{-1000.0, 1000.0, 0.030517578125, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1, 10 and 35 kHz each
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}, {35.0, PrefixKilo, "Hz"}};
    // The 10 kHz code "01" sets only the second mask, 0x0400, and 35 kHz sets both bits. The
    // current filters below use the same codes on bits 11 and 12.
    r.vcVoltageFilterSwitches = {{0, 0}, {0x0200, 0x0400}, switchCodes({filterCodes[0], filterCodes[1], filterCodes[2]})};
    r.ccCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}, {35.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{0, 0}, {0x0800, 0x1000}, switchCodes({filterCodes[0], filterCodes[1], filterCodes[2]})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    r.samplingRatesArray = {
        {6.25, PrefixKilo, "Hz"}, {12.5,  PrefixKilo, "Hz"}, {25.0,  PrefixKilo, "Hz"},
        {50.0, PrefixKilo, "Hz"}, {100.0, PrefixKilo, "Hz"}, {200.0, PrefixKilo, "Hz"},
    };
    // Each period is the reciprocal of the rate at the same index, for example 1 / 6.25 kHz = 160
    // us. Both lists and samplingRateCodes must keep the same order and length, since one index
    // picks from all three.
    r.realSamplingRatesArray = {
        {160.0, PrefixMicro, "s"}, {80.0, PrefixMicro, "s"}, {40.0, PrefixMicro, "s"},
        {20.0,  PrefixMicro, "s"}, {10.0, PrefixMicro, "s"}, {5.0,  PrefixMicro, "s"},
    };

    // ---- two device-wide switch words, then one word per channel
    r.switchWordsNames = {
        {"ResetChip", "ResetDComp", "VC_CC_SEL_CHIP", "ProtStartMode", "VC_ADC_Filter1",
         "VC_ADC_Filter2", "VC_ADC_Filter3", "VC_ADC_Range1", "VC_ADC_Range2", "VC_DAC_Filter1",
         "VC_DAC_Filter2", "CC_DAC_Filter1", "CC_DAC_Filter2", "VC_dig_off_ovrd", "LED_ON", "free"},
        {"enableSPI_DAC", "selectUnusedChannels", "CalibrateDacData", "free", "free", "free",
         "free", "free", "free", "free", "free", "free", "free", "free", "free", "free"},
    };
    // Appended after the two device-wide words, channel c's names land at index FirstChannelWord +
    // c, the word number that the defaults below use.
    for (uint16_t c = 0; c < channels; ++c) {
        r.switchWordsNames.push_back(channelWordNames(c));
    }
    r.channelWordsStride = 1;
    r.vcVoltageStimulusSwitches = {{FirstChannelWord}, {0x0004}, switchCode("1")};
    r.vcCurrentReaderOnSwitches = {{0}, {0x0004}, switchCode("1")};
    // The reader bit is VC_CC_SEL_CHIP in device-wide word 0, so it can't differ between channels,
    // unlike the current-clamp reader bit in each channel word.
    r.vcCurrentReaderOnSwitchesPerChannel = false;
    r.ccCurrentStimulusSwitches = {{FirstChannelWord}, {0x0010}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{FirstChannelWord}, {0x0008}, switchCode("1")};
    r.stimulusSwitchImplemented = true;
    r.stimulusSwitchWord = FirstChannelWord;
    // This is the channel's own ProtocolEN bit; the protocol start bit further down is
    // ProtStartMode in word 0 and acts for the whole device.
    r.stimulusSwitchMask = 0x1000;
    r.channelSelectSwitchImplemented = true;
    r.channelSelectSwitchWord = 0;
    r.channelSelectSwitchMask = 0x2000;
    r.protocolsImplemented = true;
    r.protocolSwitchWord = 0;
    r.protocolSwitchMask = 0x0008;
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x0001;
    // The code "101" turns on enableSPI_DAC and CalibrateDacData and leaves selectUnusedChannels
    // off.
    r.defaultSwitches = {{1, 1, 1}, {0x0001, 0x0002, 0x0004}, switchCode(deviceDefaultSwitchesCode)};
    // Words, masks and lut must grow by the same amount, here two entries per channel, because
    // entry i of each describes one bit. Four channels give 3 + 4 x 2 = 11 entries. Input_SW
    // starts on and Calib_SW off.
    for (uint16_t c = 0; c < channels; ++c) {
        const uint16_t word = FirstChannelWord + c;
        for (uint16_t mask : {0x0001, 0x0002}) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(mask);
        }
        for (bool bit : switchCode(channelDefaultSwitchesCode)) {
            r.defaultSwitches.lut.push_back(bit);
        }
    }
    // Types 0, 1, 3, 4 and 6; the CC pipette shares the Cfast bit.
    r.compensationSwitches = {{2, 2, 2, 2, 2}, {0x0020, 0x0040, 0x0080, 0x0800, 0x0020}, switchCode("11111")};
    // Entry i names the type that switches mask i above. Type 2, the access resistance, has no
    // enable bit of its own here and so is absent.
    r.compensationSwitchesTypes = {0, 1, 3, 4, 6};

    // ---- readouts and registers: blocks of 13 per channel
    r.voltageReadoutRegisters = {2};
    r.voltageReadoutValues = {0, 1, 2, 3};
    r.currentReadoutRegisters = {3};
    r.currentReadoutValues = {0, 1, 2, 3};
    // Channel 0's block spans registers 4 to 16: six compensation registers at 4 to 9, then the
    // holding and offset registers. The next block starts at 17, which puts channel 1's voltage
    // hold at 10 + 13 = 23.
    r.channelRegistersStride = 13;
    r.compensationRegistersNum = 6;
    r.voltageHoldRegister = 10;
    r.currentHoldRegister = 12;
    r.vcCurrentOffsetRegister = 15;
    r.ccVoltageOffsetRegister = 16;

    // ---- compensations: entries 0, 1, 2, 4, 5 (types 0, 6, 1, 3, 4); the
    // correction bandwidth is the option field of entry 4 (type 3)
    r.compensationsImplemented = {{true, true, true, false, true, true, false, false}};
    r.compensationOptionNames[4] = {"BW 40kHz", "BW 20kHz", "BW 10kHz", "BW 5kHz", "BW 2.5kHz", "BW 1.25kHz", "BW 625Hz", "BW 312Hz"};
    r.compensationOptionWords[4] = FirstChannelWord;
    // Three bits, 8 to 10, hold the eight bandwidth options: option 3, 5 kHz, is 3 shifted by 8,
    // or 0x0300. A ninth option would spill into VC_PredEN at bit 11.
    r.compensationOptionMasks[4] = 0x0700;
    r.compensationOptionShifts[4] = 8;
    // clang-format on

    setZq3FeaturesProtocolsAndLink(r, readoutOffsetParams.step);
    return r;
}

TravikFenraDurvane_zq3ab::TravikFenraDurvane_zq3ab(std::string deviceId)
    : TravikFenraDurvane_zq3ab(std::move(deviceId), modelRecord())
{ }

TravikFenraDurvane_zq3ab::TravikFenraDurvane_zq3ab(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikZq3Device(std::move(deviceId), record, readoutOffsetParams, compensations)
{
    // Set in the constructor that takes a record, so that the public constructor and a model of
    // another channel count both get the table.
    samplingRateSwitches = samplingRateTable();
}

uint16_t TravikFenraDurvane_zq3ab::pipetteCapacitanceCode(double x) const
{
    // Each range spans exactly 63 steps, so the count fits in six bits below the range code:
    // 6.34765625 + 63 x 0.09765625 = 12.5 pF. Neighbouring ranges are one coarser step apart, as
    // from 6.25 to 6.34765625 pF.
    return subRangeCode(zq3.vcPipetteCapacitanceRanges, x, CapacitanceCountMax);
}

uint16_t TravikFenraDurvane_zq3ab::membraneCapacitanceCode(double x) const
{
    // Same layout as the pipette code, with steps that triple from range to range: 5.15625 + 63 x
    // 0.15625 = 15 pF ends the first, and 15.46875 pF starts the second.
    return subRangeCode(zq3.membraneCapacitanceRanges, x, CapacitanceCountMax);
}

uint16_t TravikFenraDurvane_zq3ab::rsCmCode(double tau) const
{
    // In megaohms times picofarads tau is in microseconds. 10 MOhm x 20 pF = 200 us exceeds the
    // first range's 128 and lies 39 steps of 5 above the second's minimum. The ranges overlap from
    // 5 to 128 us, where the first has the finer step.
    return subRangeCode(zq3.rsCmRanges, tau, RsCmCountMax);
}
