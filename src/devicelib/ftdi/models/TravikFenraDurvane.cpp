#include "devicelib/ftdi/models/TravikFenraDurvane.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers start at register 4 of a channel's block.
constexpr uint16_t CompensationRegisterBase = 4;
// The first channel word.
constexpr uint16_t FirstChannelWord = 3;
// A step of max x 2^-15 scaled as the stimulus is (in this order).
constexpr double scaledStep(double max)
{
    return max / 32768.0 * TravikFenraDurvane::stimulusScaleFactor
        / TravikFenraDurvane::stimulusScaleDivisor;
}

} // namespace

// clang-format off
const CompensationParams_t TravikFenraDurvane::readoutOffsetParams{0.0335693359375, 65536.0, 1, -1100.0, 1099.9664306640625, PrefixMilli, "V", "Offset"};

// Bits VC_Range1..3, VC_Corr_range1..2, reset_period0..1, reset_duration0..1.
const std::array<std::string, 4> TravikFenraDurvane::vcCurrentRangeCodes{{"000000111", "010001011", "110101011", "111010011"}};
// Bits TH_filter_BW3, BW2, BW1, BW0.
const std::array<std::string, 7> TravikFenraDurvane::samplingRateCodes{{"0000", "0000", "0000", "0000", "0101", "0011", "0111"}};
// Word 0 bits 0-8, word 1 bits 9-14, word 2 bits 7-15.
const std::string TravikFenraDurvane::deviceDefaultSwitchesCode = "110110110001111100000000";
// CH_VC_EN1, CH_VC_CorrBW, CH_VC_Pred_range of each channel word.
const std::string TravikFenraDurvane::channelDefaultSwitchesCode = "100";
// clang-format on

std::vector<std::string> TravikFenraDurvane::channelWordNames(uint16_t c)
{
    const std::string ch = "CH" + std::to_string(c + 1) + "_";
    std::vector<std::string> names;
    for (const char* bit : {"VC_EN1", "VC_EN2", "CC_EN", "CC_StimEN", "VC_CfastEN", "VC_CslowEN",
             "VC_Corr_EN", "VC_PredEN", "VC_RLeakEN", "VC_CorrBW", "VC_Pred_range", "CC_CfastEN",
             "CC_BridgeDIS", "Protocol_EN"}) {
        names.push_back(ch + bit);
    }
    names.push_back("free");
    names.push_back("free");
    return names;
}

MultiSwitchTable_t TravikFenraDurvane::samplingRateTable()
{
    return {{2, 2, 2, 2}, {0x0001, 0x0002, 0x0004, 0x0008},
        switchCodes(
            {samplingRateCodes[0], samplingRateCodes[1], samplingRateCodes[2], samplingRateCodes[3],
                samplingRateCodes[4], samplingRateCodes[5], samplingRateCodes[6]})};
}

TravikModelRecord_t TravikFenraDurvane::modelRecord()
{
    return partnerRecord(4);
}

TravikModelRecord_t TravikFenraDurvane::partnerRecord(uint16_t channels)
{
    TravikModelRecord_t r;
    r.deviceName = "FenraDurvane";
    r.fwName = r.deviceName;

    // ---- a voltage and a current reading per channel; three modalities
    r.voltageChannelsNum = channels;
    r.currentChannelsNum = channels;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};

    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-300.0, 300.0, 300.0 / 32768.0, PrefixPico, "A"},
        {-3.0,   3.0,   3.0 / 32768.0,   PrefixNano, "A"},
        {-30.0,  30.0,  30.0 / 32768.0,  PrefixNano, "A"},
        {-300.0, 300.0, 300.0 / 32768.0, PrefixNano, "A"},
    };
    r.vcCurrentRangeSwitches = {{1, 1, 1, 1, 1, 1, 1, 1, 1},
        {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, scaledStep(500.0), PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, scaledStep(2500.0), PrefixPico, "A"},
        {-100.0,  100.0,  scaledStep(100.0),  PrefixNano, "A"},
    };
    r.ccCurrentRangeSwitches = {{0}, {0x2000}, switchCodes({"0", "1"})};
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1 kHz or 100 Hz each
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    r.vcVoltageFilterSwitches = {{0, 0}, {0x0200, 0x0400}, switchCodes({"11", "10"})};
    r.ccCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    r.ccCurrentFilterSwitches = {{0, 0}, {0x0800, 0x1000}, switchCodes({"11", "10"})};

    // ---- sampling rates (the index is what opcode 0x0401 sends); the
    // labels and the periods are two tables, neither derived from the other
    r.samplingRatesArray = {
        {1.25,  PrefixKilo, "Hz"}, {5.0,   PrefixKilo, "Hz"}, {10.0,  PrefixKilo, "Hz"},
        {20.0,  PrefixKilo, "Hz"}, {51.2,  PrefixKilo, "Hz"}, {102.4, PrefixKilo, "Hz"},
        {204.8, PrefixKilo, "Hz"},
    };
    r.realSamplingRatesArray = {
        {819.2, PrefixMicro, "s"}, {204.8, PrefixMicro, "s"}, {102.4, PrefixMicro, "s"},
        {51.2,  PrefixMicro, "s"}, {20.0,  PrefixMicro, "s"}, {10.0,  PrefixMicro, "s"},
        {5.0,   PrefixMicro, "s"},
    };

    // ---- three device-wide switch words, then one word per channel
    r.switchWordsNames = {
        {"Ext_Cap", "VC_Filter_OFF", "Calib_EN", "VC_AdderEN", "Ring_VC", "Vstim1Out1",
         "Vstim1Out2", "Vstim2Out1", "Vstim2Out2", "VC_Filter1", "VC_Filter2", "CC_Filter1",
         "CC_Filter2", "CC_range1", "ResetChip", "ResetDComp"},
        {"VC_Range1", "VC_Range2", "VC_Range3", "VC_Corr_range1", "VC_Corr_range2",
         "reset_period0", "reset_period1", "reset_duration0", "reset_duration1", "reset_force0",
         "reset_force1", "VC_CfastOpEN", "VC_PredOpEN", "CC_IstimOpEN", "Subtractor_EN", "LED_ON"},
        {"TH_filter_BW3", "TH_filter_BW2", "TH_filter_BW1", "TH_filter_BW0", "VC_dig_off_ovrd",
         "ProtStartMode", "free", "free", "free", "free", "free", "free", "free", "free", "free",
         "free"},
    };
    for (uint16_t c = 0; c < channels; ++c) {
        r.switchWordsNames.push_back(channelWordNames(c));
    }
    r.channelWordsStride = 1;
    r.vcVoltageStimulusSwitches = {{FirstChannelWord}, {0x0002}, switchCode("1")};
    r.ccCurrentStimulusSwitches = {{FirstChannelWord}, {0x0008}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{FirstChannelWord}, {0x0004}, switchCode("1")};
    r.stimulusSwitchImplemented = true;
    r.stimulusSwitchWord = FirstChannelWord;
    r.stimulusSwitchMask = 0x2000;
    r.channelSelectSwitchImplemented = true;
    r.channelSelectSwitchWord = 2;
    r.channelSelectSwitchMask = 0x0010;
    r.protocolsImplemented = true;
    r.protocolSwitchWord = 2;
    r.protocolSwitchMask = 0x0020;
    // The default switches still force word 2 bits 7-15 (bit 7 set), which
    // this build names "free".
    r.defaultSwitches = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100,
         0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000,
         0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000},
        switchCode(deviceDefaultSwitchesCode)};
    for (uint16_t c = 0; c < channels; ++c) {
        const uint16_t word = FirstChannelWord + c;
        for (uint16_t mask : {0x0001, 0x0200, 0x0400}) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(mask);
        }
        for (bool bit : switchCode(channelDefaultSwitchesCode)) {
            r.defaultSwitches.lut.push_back(bit);
        }
    }
    r.compensationSwitches = {{3, 3, 3, 3, 3, 3, 3}, {0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0800, 0x1000},
        switchCode("1111110")};
    r.compensationSwitchesTypes = {0, 1, 3, 4, 5, 6, 7};
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x4000;

    // ---- readouts and registers: blocks of 15 per channel
    r.voltageReadoutRegisters = {2};
    r.currentReadoutRegisters = {3};
    r.voltageReadoutValues = {0, 1};
    r.currentReadoutValues = {0, 1};
    r.channelRegistersStride = 15;
    r.compensationRegistersNum = 8;
    r.voltageHoldRegister = 12;
    r.currentHoldRegister = 14;
    r.vcCurrentOffsetRegister = 17;
    r.ccVoltageOffsetRegister = 18;

    // ---- compensations: every entry but type 2; the option fields in the channel word
    r.compensationsImplemented = {{true, true, true, false, true, true, true, true}};
    r.compensationOptionNames[4] = {"BW 160Hz", "BW 1.6kHz"};
    r.compensationOptionWords[4] = 3;
    r.compensationOptionMasks[4] = 0x0200;
    r.compensationOptionShifts[4] = 9;
    r.compensationOptionNames[5] = {"BW gain x2", "BW gain x3"};
    r.compensationOptionWords[5] = 3;
    r.compensationOptionMasks[5] = 0x0400;
    r.compensationOptionShifts[5] = 10;
    // clang-format on

    // ---- features and the reported offset
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
    r.vcCurrentOffsetImplemented = true;
    r.ccVoltageOffsetImplemented = true;
    r.readoutOffsetZeroCode = 32768.0;
    r.liquidJunctionResolution = readoutOffsetParams.step;

    // ---- protocols and output triggers
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};
    r.maxOutputTriggerEventsNum = 21;
    r.outputTriggersNum = 1;
    r.repetitiveTriggersAvailable = false;

    // ---- link
    r.maxRxPayloadWords = 122;
    r.maxTxPayloadWords = 26;
    r.hwResetPulseMs = 20;
    return r;
}

TravikFenraDurvane::TravikFenraDurvane(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{
    samplingRateSwitches = samplingRateTable();
}
