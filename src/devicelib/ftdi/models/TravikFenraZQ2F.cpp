#include "devicelib/ftdi/models/TravikFenraZQ2F.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers of channel c start at register 12 c + 4.
constexpr uint16_t CompensationRegisterBase = 4;
constexpr uint16_t ChannelsNum = 4;
// Words 0-2 are device-wide; channel c's word is 3 + c.
constexpr uint16_t FirstChannelWord = 3;
// The part of a channel-1 bit name that names the channel.
const std::string ChannelOneTag = "CH1";

// A step of max x 2^-15 scaled as the stimulus is (in this order).
constexpr double scaledStep(double max)
{
    return max / 32768.0 * TravikFenraZQ2F::stimulusScaleFactor
        / TravikFenraZQ2F::stimulusScaleDivisor;
}

} // namespace

// clang-format off
const CompensationParams_t TravikFenraZQ2F::readoutOffsetParams{0.0335693359375, 65536.0, 1, -1100.0, 1099.9664306640625, PrefixMilli, "V", "Offset"};

const std::array<std::string, 16> TravikFenraZQ2F::channelWordTemplate{{
    "CH1_VC_EN1", "CH1_VC_EN2", "CH1_CC_EN", "CH1_CC_StimEN", "CH1_VC_CfastEN", "CH1_VC_CslowEN",
    "CH1_VC_Corr_EN", "CH1_VC_PredEN", "CH1_VC_RLeakEN", "CH1_VC_CorrBW", "CH1_VC_Pred_range",
    "CH1_CC_CfastEN", "CH1_CC_BridgeDIS", "CH1_Protocol_EN", "free", "free"}};

// Bits VC_Range1..3, VC_Corr_range1..2, reset_period0..1, reset_duration0..1.
const std::array<std::string, 4> TravikFenraZQ2F::vcCurrentRangeCodes{{"000000111", "010001011", "110101011", "111010011"}};
// Bits TH_filter_BW3, BW2, BW1, BW0.
const std::array<std::string, 7> TravikFenraZQ2F::samplingRateCodes{{"0000", "0000", "0000", "0000", "0101", "0011", "0111"}};
// Word 0 bits 0-8, word 1 bits 9-14, word 2 bits 7-15.
const std::string TravikFenraZQ2F::deviceDefaultSwitchesCode  = "110110110001111100000000";
const std::string TravikFenraZQ2F::channelDefaultSwitchesCode = "100";
// clang-format on

std::vector<std::string> TravikFenraZQ2F::channelWordNames(uint16_t channelIdx)
{
    const std::string tag = "CH" + std::to_string(channelIdx + 1);
    std::vector<std::string> names;
    names.reserve(channelWordTemplate.size());
    for (const std::string& name : channelWordTemplate) {
        names.push_back(name.compare(0, ChannelOneTag.size(), ChannelOneTag) == 0
                ? tag + name.substr(ChannelOneTag.size())
                : name);
    }
    return names;
}

std::string TravikFenraZQ2F::defaultSwitchesCode()
{
    std::string code = deviceDefaultSwitchesCode;
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        code += channelDefaultSwitchesCode;
    }
    return code;
}

TravikModelRecord_t TravikFenraZQ2F::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "FenraZq2F";
    r.fwName = r.deviceName;

    // ---- a voltage and a current reading per channel; three modalities
    r.voltageChannelsNum = ChannelsNum;
    r.currentChannelsNum = ChannelsNum;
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
    r.ccVoltageRangesArray = {{-700.0, 700.0, 700.0 / 32768.0, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: the voltage filter 1 kHz or 1 Hz, the current
    // filter 1 kHz or 100 Hz
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {1.0, PrefixNone, "Hz"}};
    r.vcVoltageFilterSwitches = {{0, 0}, {0x0200, 0x0400}, switchCodes({"11", "10"})};
    r.ccCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    r.ccCurrentFilterSwitches = {{0, 0}, {0x0800, 0x1000}, switchCodes({"11", "10"})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    r.samplingRatesArray = {
        {1.220703125, PrefixKilo, "Hz"}, {4.8828125, PrefixKilo, "Hz"}, {9.765625, PrefixKilo, "Hz"},
        {19.53125,    PrefixKilo, "Hz"}, {50.0,      PrefixKilo, "Hz"}, {100.0,    PrefixKilo, "Hz"},
        {200.0,       PrefixKilo, "Hz"},
    };
    r.realSamplingRatesArray = {
        {819.2, PrefixMicro, "s"}, {204.8, PrefixMicro, "s"}, {102.4, PrefixMicro, "s"},
        {51.2,  PrefixMicro, "s"}, {20.0,  PrefixMicro, "s"}, {10.0,  PrefixMicro, "s"},
        {5.0,   PrefixMicro, "s"},
    };

    // ---- seven switch words: three device-wide, one per channel
    r.switchWordsNames = {
        {"Ext_Cap", "VC_Filter_OFF", "Calib_EN", "VC_AdderEN", "Ring_VC", "Vstim1Out1",
         "Vstim1Out2", "Vstim2Out1", "Vstim2Out2", "VC_Filter1", "VC_Filter2", "CC_Filter1",
         "CC_Filter2", "CC_range1", "ResetChip", "ResetDComp"},
        {"VC_Range1", "VC_Range2", "VC_Range3", "VC_Corr_range1", "VC_Corr_range2",
         "reset_period0", "reset_period1", "reset_duration0", "reset_duration1", "reset_force0",
         "reset_force1", "VC_CfastOpEN", "VC_PredOpEN", "CC_IstimOpEN", "Subtractor_EN", "LED_ON"},
        {"TH_filter_BW3", "TH_filter_BW2", "TH_filter_BW1", "TH_filter_BW0", "free", "free",
         "free", "Power_ON", "EN_NEGVDDA", "EN_SWITCHING", "EN_VDDD", "EN_VDDA", "EN_POSISOPW",
         "EN_3V3ISO", "EN_NEGISOPW", "LED_BB"},
    };
    r.channelWordsStride = 1;
    r.vcVoltageStimulusSwitches = {{FirstChannelWord}, {0x0002}, switchCode("1")};
    r.ccCurrentStimulusSwitches = {{FirstChannelWord}, {0x0008}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{FirstChannelWord}, {0x0004}, switchCode("1")};
    r.stimulusSwitchImplemented = true;
    r.stimulusSwitchWord = FirstChannelWord;
    r.stimulusSwitchMask = 0x2000;
    r.defaultSwitches = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100,
         0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000,
         0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000},
        switchCode(defaultSwitchesCode())};
    r.compensationSwitches = {{3, 3, 3, 3, 3, 3, 3}, {0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0800, 0x1000},
        switchCode("1111110")};
    r.compensationSwitchesTypes = {0, 1, 3, 4, 5, 6, 7};
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x4000;
    // clang-format on
    for (uint16_t c = 0; c < ChannelsNum; ++c) {
        const uint16_t word = FirstChannelWord + c;
        r.switchWordsNames.push_back(channelWordNames(c));
        // "CH<n>_VC_EN1", "CH<n>_VC_CorrBW", "CH<n>_VC_Pred_range".
        for (uint16_t mask : {uint16_t{0x0001}, uint16_t{0x0200}, uint16_t{0x0400}}) {
            r.defaultSwitches.words.push_back(word);
            r.defaultSwitches.masks.push_back(mask);
        }
    }

    // ---- readouts and registers
    r.voltageReadoutRegisters = {2};
    r.voltageReadoutValues = {0, 1};
    r.currentReadoutRegisters = {3};
    r.currentReadoutValues = {0, 1};
    r.channelRegistersStride = 12;
    r.compensationRegistersNum = 8;
    r.voltageHoldRegister = 12;
    r.currentHoldRegister = 14;

    // clang-format off
    // ---- compensations: every entry but type 2; the option fields in the
    // channel's word
    r.compensationsImplemented = {{true, true, true, false, true, true, true, true}};
    r.compensationOptionNames[4] = {"BW 160Hz", "BW 1.6kHz"};
    r.compensationOptionWords[4] = FirstChannelWord;
    r.compensationOptionMasks[4] = 0x0200;
    r.compensationOptionShifts[4] = 9;
    r.compensationOptionNames[5] = {"BW gain x2", "BW gain x3"};
    r.compensationOptionWords[5] = FirstChannelWord;
    r.compensationOptionMasks[5] = 0x0400;
    r.compensationOptionShifts[5] = 10;
    // clang-format on

    // ---- features (no holding tuners) and the reported offset
    r.voltageHoldTunerImplemented = false;
    r.currentHoldTunerImplemented = false;
    r.readoutOffsetZeroCode = 32768.0;
    r.liquidJunctionResolution = readoutOffsetParams.step;

    // ---- protocols (no protocol switch) and output triggers
    r.protocolsImplemented = false;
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

    // ---- link and reset
    r.maxRxPayloadWords = 122;
    r.maxTxPayloadWords = 26;
    r.hwResetPulseMs = 20;
    return r;
}

TravikFenraZQ2F::TravikFenraZQ2F(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{
    samplingRateSwitches = {{2, 2, 2, 2}, {0x0001, 0x0002, 0x0004, 0x0008},
        switchCodes(
            {samplingRateCodes[0], samplingRateCodes[1], samplingRateCodes[2], samplingRateCodes[3],
                samplingRateCodes[4], samplingRateCodes[5], samplingRateCodes[6]})};
}
