/*
 * Describes an eight-channel amplifier as data and codes its compensation values. modelRecord()
 * fills a record with ranges, filters, rates, switch bits and registers, and the constructor hands
 * it to TravikZq3Device with the offset and compensation constants. A switch table pairs words,
 * masks and code characters by position, and its codes follow the order of the matching option
 * array, so these lists must change together. The sampling-rate table travels outside the record
 * and is assigned after the base is built. The three overrides turn a physical value into a count
 * in the low 8 bits plus a range code above it.
 */
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// Eight channels; the first channel word.
constexpr uint16_t ChannelsNum = 8;
// Words 0 and 1 are device-wide, so the eight channel words are 2 to 9.
constexpr uint16_t FirstChannelWord = 2;
// Registers per channel block; the default register's place in it.
constexpr uint16_t RegisterStride = 14;
// Counted from register 0, not from the start of a block, which is why it exceeds the stride:
// channel 0 has its compensation registers from 4 and this one at 17, and channel 1's compensation
// registers follow at 18.
constexpr uint16_t DefaultRegisterOffset = 17;

} // namespace

// clang-format off
const CompensationParams_t TravikGorskDurvane_zq3cd_artix7_PCBV01::readoutOffsetParams{0.125, 8192.0, 1, -512.0, 511.875, PrefixMilli, "V", "Offset"};

//                                                         step                   steps                dec  min                  max                  prefix       unit   name
const Zq3Compensations_t TravikGorskDurvane_zq3cd_artix7_PCBV01::compensations{
    /* vcPipetteCapacitanceParams */                      {0.02222222222222222,  2367.9999999999995,  2,   0.2,                 52.79999999999999,   PrefixPico,  "F",   "Pipette\nCapacitance"},
    /* membraneCapacitanceParams */                       {0.020833333333333332, 172118.89430894313,  1,   0.2918360433604336,  3586.0813008130085,  PrefixPico,  "F",   "Membrane\nCapacitance"},
    /* accessResistanceParams */                          {0.1,                  1001.0,              1,   0.0,                 100.0,               PrefixMega,  "Ohm", "Access\nResistance"},
    /* correctionPercentageParams */                      {1.0,                  101.0,               1,   0.0,                 100.0,               PrefixNone,  "%",   "Correction\nPercentage"},
    /* predictionGainParams */                            {0.0625,               64.0,                2,   1.0625,              5.0,                 PrefixNone,  " ",   "Prediction\nGain"},
    /* predictionTauParams */                             {2.0,                  256.0,               0,   2.0,                 512.0,               PrefixMicro, "s",   "Prediction\nTau"},
    /* ccPipetteCapacitanceParams */                      {0.02222222222222222,  2367.9999999999995,  2,   0.2,                 52.79999999999999,   PrefixPico,  "F",   "Pipette\nCapacitance"},
    //                                                     step                   min                  max                 code
    /* vcPipetteCapacitanceRanges */                      {{0.02222222222222222,  0.2,                 5.866666666666666,  0x000},
                                                           {0.06666666666666667,  0.6,                 17.6,               0x100},
                                                           {0.19999999999999998,  1.8,                 52.79999999999999,  0x300}},
    /* membraneCapacitanceRanges */                       {{0.020833333333333332, 0.2918360433604336,  74.710027100271,    0x000},
                                                           {0.08333333333333333,  1.1673441734417345,  298.840108401084,   0x100},
                                                           {0.3333333333333333,   4.669376693766938,   1195.360433604336,  0x200},
                                                           {1.0,                  14.008130081300814,  3586.0813008130085, 0x300}},
    /* rsCmRanges */                                      {{0.5,                  0.5,                 128.0,              0x000},
                                                           {5.0,                  5.0,                 1280.0,             0x100}},
    /* rsCmRegisterParams */                              {0.5,                  0.0,                 0,   0.5,                 1280.0,              PrefixNone,  "",    ""},
    /* rsCorrectionRegisterParams */                      {0.4,                  0.0,                 0,   0.4,                 25.200000000000003,  PrefixNone,  "",    ""},
    /* pipetteCapacitanceOffsets: none */                 {},
};

// Bits VC_ADC_Filter3, VC_ADC_Filter2, VC_ADC_Filter1, ClockDiv 1, ClockDiv 0.
const std::array<std::string, 6> TravikGorskDurvane_zq3cd_artix7_PCBV01::samplingRateCodes{{"00010", "00110", "01110", "10001", "10101", "11000"}};
// The VC current ranges (VC_ADC_Range1, 2) and both filters (DAC_Filter1, 2).
const std::array<std::string, 4> TravikGorskDurvane_zq3cd_artix7_PCBV01::fourOptionCodes{{"00", "10", "01", "11"}};
// enableSPI_DAC, selectUnusedChannels, CalibrateDacData of word 1.
const std::string TravikGorskDurvane_zq3cd_artix7_PCBV01::defaultSwitchesCode = "101";
// Input switch, calibration switch, ring, PIn switch of each channel word.
const std::string TravikGorskDurvane_zq3cd_artix7_PCBV01::channelDefaultSwitchesCode = "1000";
// clang-format on

std::vector<std::string> TravikGorskDurvane_zq3cd_artix7_PCBV01::channelWordNames(uint16_t c)
{
    // The index counts from 0 but the names from 1, so c = 0 gives "CH1_" and c = 7 gives "CH8_".
    const std::string ch = "CH" + std::to_string(c + 1) + "_";
    std::vector<std::string> names;
    // The position in this list is the bit number, and the masks in modelRecord() rely on it:
    // "ProtocolEN" is entry 12, mask 0x1000, and "GR_EN" is entry 14, mask 0x4000. Inserting or
    // moving a name would make names and masks disagree.
    for (const char* bit : {"Input_SW", "Calib_SW", "VC_SW", "CC_SW", "CC_StimEN", "CfastEN",
             "VC_CslowEN", "VC_CorrEN", "VC_CorrBW1", "VC_CorrBW2", "VC_CorrBW3", "VC_PredEN",
             "ProtocolEN", "RingEN", "GR_EN", "PIn_SW"}) {
        names.push_back(ch + bit);
    }
    return names;
}

MultiSwitchTable_t TravikGorskDurvane_zq3cd_artix7_PCBV01::samplingRateTable()
{
    // Each code character belongs to the word and mask at the same position, and the codes follow
    // samplingRatesArray. Index 3 (40 kHz) has "10001", which sets 0x0040 in word 0 and 0x4000 in
    // word 1 and clears the other three bits.
    return {{0, 0, 0, 1, 1}, {0x0040, 0x0020, 0x0010, 0x8000, 0x4000},
        switchCodes({samplingRateCodes[0], samplingRateCodes[1], samplingRateCodes[2],
            samplingRateCodes[3], samplingRateCodes[4], samplingRateCodes[5]})};
}

TravikModelRecord_t TravikGorskDurvane_zq3cd_artix7_PCBV01::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "GorskDurvane";
    r.fwName = r.deviceName;
    // The Artix-7 board: data on A for both directions, SPI and boot on B.
    r.spiChannel = 'B';
    r.rxChannel = 'A';
    r.txChannel = 'A';
    r.spiBootMode = 1;

    // ---- a voltage and a current reading per channel; three modalities
    r.voltageChannelsNum = ChannelsNum;
    r.currentChannelsNum = ChannelsNum;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};

    // Shared by the VC current ranges and both stimulus filters, whose masks list the lower bit
    // first. The codes therefore read low bit first: index 1 is "10", the lower bit alone, and
    // index 2 is "01", the higher bit alone.
    const auto codes = [] {
        return switchCodes(
            {fourOptionCodes[0], fourOptionCodes[1], fourOptionCodes[2], fourOptionCodes[3]});
    };
    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  0.00030517578125, PrefixNano, "A"},
        {-40.0,  40.0,  0.001220703125,   PrefixNano, "A"},
        {-40.0,  40.0,  0.001220703125,   PrefixNano, "A"},
        {-400.0, 400.0, 0.01220703125,    PrefixNano, "A"},
    };
    // The two equal 40 nA rows belong to different codes, "10" (0x0080) and "01" (0x0100).
    // Dropping one would move the 400 nA range from index 3, which sets both bits, to index 2.
    // Each step is the span over 65536: 20 nA / 65536 = 0.00030517578125 nA.
    r.vcCurrentRangeSwitches = {{0, 0}, {0x0080, 0x0100}, codes()};
    r.ccCurrentRangesArray = {
        {-8000.0, 8000.0, 1.953125,   PrefixPico, "A"},
        {-2000.0, 2000.0, 0.48828125, PrefixPico, "A"},
    };
    // The bit is clear for the 8000 pA range and set for the 2000 pA one, so the wider range comes
    // first here, unlike in voltage clamp.
    r.ccCurrentRangeSwitches = {{1}, {0x0200}, switchCodes({"0", "1"})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, 0.125, PrefixMilli, "V"}};
    // With a single range there is no bit to switch, so the word and mask lists stay empty.
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccVoltageRangesArray = {{-250.0, 250.0, 0.00762939453125, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1, 10, 20 and 50 kHz each
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}, {20.0, PrefixKilo, "Hz"}, {50.0, PrefixKilo, "Hz"}};
    // Same codes as the ranges on other bits: 20 kHz is index 2, code "01", which clears 0x0200
    // and sets 0x0400.
    r.vcVoltageFilterSwitches = {{0, 0}, {0x0200, 0x0400}, codes()};
    r.ccCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}, {20.0, PrefixKilo, "Hz"}, {50.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{0, 0}, {0x0800, 0x1000}, codes()};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    r.samplingRatesArray = {
        {5.0,  PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}, {20.0,  PrefixKilo, "Hz"},
        {40.0, PrefixKilo, "Hz"}, {80.0, PrefixKilo, "Hz"}, {160.0, PrefixKilo, "Hz"},
    };
    // The sampling interval for the rate at the same index, for example 1 / 40 kHz = 25 us at
    // index 3.
    r.realSamplingRatesArray = {
        {200.0, PrefixMicro, "s"}, {100.0, PrefixMicro, "s"}, {50.0,  PrefixMicro, "s"},
        {25.0,  PrefixMicro, "s"}, {12.5,  PrefixMicro, "s"}, {6.25,  PrefixMicro, "s"},
    };

    // ---- two device-wide switch words, then one word per channel
    r.switchWordsNames = {
        {"ResetChip", "ResetDComp", "VC_CC_SEL_CHIP", "ProtStartMode", "VC_ADC_Filter1",
         "VC_ADC_Filter2", "VC_ADC_Filter3", "VC_ADC_Range1", "VC_ADC_Range2", "VC_DAC_Filter1",
         "VC_DAC_Filter2", "CC_DAC_Filter1", "CC_DAC_Filter2", "VC_dig_off_ovrd", "LED_ON", "free"},
        {"enableSPI_DAC", "selectUnusedChannels", "CalibrateDacData", "free", "free", "free",
         "free", "free", "free", "CC_DAC_Range", "CFast_SW", "free", "Clamping mode 0",
         "Clamping mode 1", "ClockDiv 0", "ClockDiv 1"},
    };
    // Must follow the assignment of the two device-wide words, so that the names of channel c land
    // at index 2 + c.
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        r.switchWordsNames.push_back(channelWordNames(c));
    }
    // Channel words are consecutive, so a table that names word 2 describes channel 0, and the
    // same bit of channel c lies in word 2 + c.
    r.channelWordsStride = 1;
    r.channelOnSwitches = {{FirstChannelWord}, {0x0001}, switchCode("1")};
    r.calibResSwitches = {{FirstChannelWord}, {0x0002}, switchCode("1")};
    r.vcCurrentReaderSwitches = {{FirstChannelWord}, {0x0004}, switchCode("1")};
    // Code "10" sets CC_SW (0x0008) and clears GR_EN (0x4000).
    r.ccVoltageReaderSwitches = {{FirstChannelWord, FirstChannelWord}, {0x0008, 0x4000}, switchCode("10")};
    r.vcSwitches = {{0}, {0x0004}, switchCode("1")};
    // VC_CC_SEL_CHIP is in device-wide word 0, so there is one such bit for all eight channels.
    r.vcSwitchesPerChannel = false;
    // The same VC_SW bit as in vcCurrentReaderSwitches: reading the current and applying the
    // voltage stimulus share one switch.
    r.vcVoltageStimulusSwitches = {{FirstChannelWord}, {0x0004}, switchCode("1")};
    // Sets VC_CC_SEL_CHIP in word 0 and clears CFast_SW and Clamping mode 0 in word 1.
    r.vcCurrentReaderOnSwitches = {{0, 1, 1}, {0x0004, 0x0400, 0x1000}, switchCode("100")};
    r.vcCurrentReaderOnSwitchesPerChannel = false;
    r.ccCurrentStimulusSwitches = {{FirstChannelWord}, {0x0010}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{FirstChannelWord, FirstChannelWord}, {0x0008, 0x4000}, switchCode("10")};
    r.stimulusSwitchImplemented = true;
    r.stimulusSwitchWord = FirstChannelWord;
    r.stimulusSwitchMask = 0x1000;
    r.channelSelectSwitchImplemented = true;
    r.channelSelectSwitchWord = 0;
    r.channelSelectSwitchMask = 0x2000;
    r.protocolsImplemented = true;
    r.protocolSwitchWord = 0;
    r.protocolSwitchMask = 0x0008;
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x0001;
    // Words, masks and lut are parallel lists that must grow by equal amounts. These 3 entries and
    // 4 for each of the eight channels make 35.
    r.defaultSwitches = {{1, 1, 1}, {0x0001, 0x0002, 0x0004}, switchCode(defaultSwitchesCode)};
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        const uint16_t word = FirstChannelWord + c;
        for (uint16_t mask : {0x0001, 0x0002, 0x2000, 0x8000}) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(mask);
        }
        // The bits come in the order of the masks pushed above: "1000" turns on Input_SW and
        // leaves Calib_SW, RingEN and PIn_SW off.
        for (bool bit : switchCode(channelDefaultSwitchesCode)) {
            r.defaultSwitches.lut.push_back(bit);
        }
        // Gives registers 17, 31 and so on up to 14 x 7 + 17 = 115, one for each channel.
        r.defaultRegisters.addresses.push_back(static_cast<uint16_t>(RegisterStride * c + DefaultRegisterOffset));
        r.defaultRegisters.values.push_back(DefaultRegisterValue);
    }
    // Types 0, 1, 3, 4 and 6; the CC pipette shares the Cfast bit.
    r.compensationSwitches = {{2, 2, 2, 2, 2}, {0x0020, 0x0040, 0x0080, 0x0800, 0x0020}, switchCode("11111")};
    // Names the type of each entry above by position: type 3 goes with 0x0080 (VC_CorrEN) and type
    // 4 with 0x0800 (VC_PredEN). Types 0 and 6 both use 0x0020, so they cannot be switched
    // independently.
    r.compensationSwitchesTypes = {0, 1, 3, 4, 6};

    // ---- readouts and registers: blocks of 14 per channel
    r.voltageReadoutRegisters = {2};
    r.voltageReadoutValues = {0, 1, 2, 3};
    r.currentReadoutRegisters = {3};
    r.currentReadoutValues = {0, 1, 2, 3};
    // The register numbers around this line are those of channel 0. Channel 7 lies 14 x 7 = 98
    // higher, which puts its voltage hold register at 108.
    r.channelRegistersStride = RegisterStride;
    r.compensationRegistersNum = 6;
    r.voltageHoldRegister = 10;
    r.currentHoldRegister = 12;
    r.vcCurrentOffsetRegister = 15;
    r.ccVoltageOffsetRegister = 16;

    // ---- compensations: entries 0, 1, 2, 4, 5 (types 0, 6, 1, 3, 4); the
    // correction bandwidth is the option field of entry 4 (type 3)
    r.compensationsImplemented = {{true, true, true, false, true, true, false, false}};
    // The position of a name is the field value, so "DONT USE" has to keep place 0. The last name,
    // index 4, shifted left by 8 is 0x0400, which is VC_CorrBW3 alone within mask 0x0700.
    r.compensationOptionNames[4] = {"DONT USE", "BW 53.1kHz", "BW 31.8kHz", "BW 17.7kHz", "BW 9.36kHz"};
    r.compensationOptionWords[4] = FirstChannelWord;
    r.compensationOptionMasks[4] = 0x0700;
    r.compensationOptionShifts[4] = 8;
    // clang-format on

    setZq3FeaturesProtocolsAndLink(r, readoutOffsetParams.step);
    return r;
}

TravikGorskDurvane_zq3cd_artix7_PCBV01::TravikGorskDurvane_zq3cd_artix7_PCBV01(std::string deviceId)
    : TravikZq3Device(std::move(deviceId), modelRecord(), readoutOffsetParams, compensations)
{
    // Not part of the record, and an inherited member, so it is assigned here once the base has
    // been constructed.
    samplingRateSwitches = samplingRateTable();
}

// Each of the three rows spans 255 steps, so a count fits in 8 bits. In the second row 10 pF is
// (10 - 0.6) / 0.0667 = 141 steps, or 0x8D, which with range code 0x100 makes 0x18D.
uint16_t TravikGorskDurvane_zq3cd_artix7_PCBV01::pipetteCapacitanceCode(double x) const
{
    return subRangeCode(zq3.vcPipetteCapacitanceRanges, x, CountMax);
}

// The four range codes take up both bits 8 and 9, so a longer count has no room: 3572 is 0xDF4,
// whose upper digit would alter the range code.
uint16_t TravikGorskDurvane_zq3cd_artix7_PCBV01::membraneCapacitanceCode(double x) const
{
    // The count would reach about 3572 in a range; it shares the word with
    // the range code in bits 8-9, so it is held to the 8 bits below it.
    return subRangeCode(zq3.membraneCapacitanceRanges, x, CountMax);
}

// Both rows span 255 steps, and their step sizes differ by a factor of ten. A tau of 20 gives (20
// - 0.5) / 0.5 = 39 in the first row, code 0x027, while 200 gives (200 - 5) / 5 = 39 in the
// second, code 0x127.
uint16_t TravikGorskDurvane_zq3cd_artix7_PCBV01::rsCmCode(double tau) const
{
    return subRangeCode(zq3.rsCmRanges, tau, CountMax);
}
