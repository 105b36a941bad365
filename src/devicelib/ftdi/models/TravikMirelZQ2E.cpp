#include "devicelib/ftdi/models/TravikMirelZQ2E.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers start at register 0.
constexpr uint16_t CompensationRegisterBase = 0;

} // namespace

// clang-format off
const CompensationParams_t TravikMirelZQ2E::readoutOffsetParams{0.02288818359375, 65536.0, 1, -750.0, 749.9771118164062, PrefixMilli, "V", "Offset"};

// Bits VC_Range1..3, VC_Corr_range1..2.
const std::array<std::string, 4> TravikMirelZQ2E::vcCurrentRangeCodes{{"00000", "01011", "11010", "11101"}};
const std::array<std::string, 2> TravikMirelZQ2E::ccCurrentRangeCodes{{"0", "1"}};
const std::array<std::string, 2> TravikMirelZQ2E::vcVoltageFilterCodes{{"11", "10"}};
const std::array<std::string, 1> TravikMirelZQ2E::ccCurrentFilterCodes{{"01"}};
const std::string TravikMirelZQ2E::defaultSwitchesCode      = "1100011011100";
const std::string TravikMirelZQ2E::compensationSwitchesCode = "1111110";
// clang-format on

TravikModelRecord_t TravikMirelZQ2E::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "MirelZq2E";
    r.fwName = r.deviceName;

    // ---- one voltage and one current reading per sample; three modalities
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};
    r.defaultClampingModalityIdx = 0;

    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-300.0, 300.0, 0.0091552734375,   PrefixPico, "A"},
        {-3.0,   3.0,   3.0 / 32768.0,     PrefixNano, "A"},
        {-30.0,  30.0,  30.0 / 32768.0,    PrefixNano, "A"},
        {-300.0, 300.0, 300.0 / 32768.0,   PrefixNano, "A"},
    };
    r.vcCurrentRangeSwitches = {{0, 0, 0, 0, 0}, {0x0800, 0x1000, 0x2000, 0x0040, 0x0080},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, 0.02288818359375, PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, 0.11444091796875, PrefixPico, "A"},
        {-100.0,  100.0,  0.00457763671875, PrefixNano, "A"},
    };
    r.ccCurrentRangeSwitches = {{1}, {0x0020}, switchCodes({ccCurrentRangeCodes[0], ccCurrentRangeCodes[1]})};
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1 kHz or 100 Hz; the current filter 10 kHz
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    r.vcVoltageFilterSwitches = {{1, 1}, {0x4000, 0x8000}, switchCodes({vcVoltageFilterCodes[0], vcVoltageFilterCodes[1]})};
    r.ccCurrentFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{1, 1}, {0x0040, 0x0080}, switchCodes({ccCurrentFilterCodes[0]})};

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

    // ---- three switch words
    r.switchWordsNames = {
        {"VC_RLeakEN", "VC_CfastEN", "VC_CslowEN", "VC_AdderEN", "VC_CorrEN", "VC_PredEN",
         "VC_Corr_range1", "VC_Corr_range2", "free", "VC_Corr_BW", "VC_Pred_range",
         "VC_Range1", "VC_Range2", "VC_Range3", "VC_Filter_OFF", "Ext_Cap"},
        {"free", "in1_Vc", "CC_StimEN", "CC_CfastEN", "CC_BridgeDIS", "CC_range1",
         "CC_Filter1", "CC_Filter2", "in1_Cc", "RingCCVC", "ResetChip", "ResetDComp",
         "LED_ON", "in2_Cc", "VC_Filter1", "VC_Filter2"},
        {"Vstim1Out1", "Vstim1Out2", "Vstim2Out1", "Vstim2Out2", "VC_CfastOpEN", "VC_PredOpEN",
         "CC_IstimOpEN", "free", "free", "free", "free", "free", "free", "free", "free", "free"},
    };
    r.vcVoltageStimulusSwitches = {{1}, {0x0002}, switchCode("1")};
    r.ccCurrentStimulusSwitches = {{1}, {0x0004}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{1}, {0x0100}, switchCode("1")};
    r.defaultSwitches = {{0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 0, 0},
        {0x0008, 0x4000, 0x8000, 0x2000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0200, 0x0400},
        switchCode(defaultSwitchesCode)};
    r.compensationSwitches = {{0, 0, 0, 0, 0, 1, 1}, {0x0002, 0x0004, 0x0010, 0x0020, 0x0001, 0x0008, 0x0010},
        switchCode(compensationSwitchesCode)};
    r.compensationSwitchesTypes = {0, 1, 3, 4, 5, 6, 7};
    r.resetSwitchWord = 1;
    r.resetSwitchMask = 0x0400;

    // ---- readouts and registers
    r.voltageReadoutRegisters = {10};
    r.voltageReadoutValues = {0, 1};
    r.currentReadoutRegisters = {11};
    r.currentReadoutValues = {0, 1};
    r.channelRegistersStride = 12;
    r.compensationRegistersNum = 8;
    r.voltageHoldRegister = 12;
    r.currentHoldRegister = 14;

    // ---- compensations: every entry but type 2; the correction bandwidth
    // and the prediction gain as option fields of word 0
    r.compensationsImplemented = {{true, true, true, false, true, true, true, true}};
    r.compensationOptionNames[4] = {"BW 160Hz", "BW 1.6kHz"};
    r.compensationOptionWords[4] = 0;
    r.compensationOptionMasks[4] = 0x0200;
    r.compensationOptionShifts[4] = 9;
    r.compensationOptionNames[5] = {"BW gain x2", "BW gain x3"};
    r.compensationOptionWords[5] = 0;
    r.compensationOptionMasks[5] = 0x0400;
    r.compensationOptionShifts[5] = 10;
    // clang-format on

    // ---- features and the reported offset
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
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
    return r;
}

TravikMirelZQ2E::TravikMirelZQ2E(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{ }
