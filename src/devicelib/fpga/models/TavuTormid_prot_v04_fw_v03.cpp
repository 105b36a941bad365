#include "devicelib/fpga/models/TavuTormid_prot_v04_fw_v03.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <utility>

TavuModelRecord_t TavuTormid_prot_v04_fw_v03::modelRecord()
{
    TavuModelRecord_t r;

    // ---- identity
    r.deviceName = "Tormid";
    r.bitstreamFileName = "Harvel_V03.1.bit";
    r.bootWaitSeconds = 21;
    r.rxStartDelaySeconds = 2;

    // ---- channels and boards: 24 boards of 16 channels; the data still
    // carry a voltage and a current sample per channel
    r.voltageChannelsNum = 384;
    r.currentChannelsNum = 384;
    r.totalBoardsNum = 24;

    // ---- receive framing, as the reference model
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       4},
        {RxFrameKindTail,       772,       1},
        {RxFrameKindAuxiliary,  773,       1},
    };
    // clang-format on

    // ---- register image: 4888 words of 0, word 2 at 112, and the
    // current-reader and voltage-clamp switch words of every channel on
    r.txDataWords = 4888;
    deriveMessageLimits(r);
    r.txDefaultWords = {{2, 112}};
    for (uint16_t w = 108; w <= 131; ++w) {
        r.txDefaultWords.push_back({w, 0xFFFF});
    }
    for (uint16_t w = 156; w <= 179; ++w) {
        r.txDefaultWords.push_back({w, 0xFFFF});
    }

    // ---- protocols: steps and ramps (the current items have no coders);
    // times are signed 32-bit counts of 0.1 ms
    r.protocolMaxItemsNum = 15;
    r.clockFrequency = 10000.0;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};

    // ---- voltage clamp only
    r.clampingModalitiesArray = {VoltageClamp};

    // ---- ranges; the current steps are max / 32768
    // clang-format off
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  10.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-400.0, 400.0, 400.0 / 32768.0, PrefixNano, "A"},
    };
    r.vcVoltageRangesArray = {{-512.0, 512.0, 0.125, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    // clang-format on

    // ---- filters (kHz)
    r.vcCurrentFiltersArray
        = measurements({3.0, 3.6, 10.0, 12.0, 25.0, 30.0, 100.0, 120.0}, PrefixKilo, "Hz");
    r.vcVoltageFiltersArray = measurements({1.0, 10.0, 35.0}, PrefixKilo, "Hz");

    // ---- sampling rates, their periods and the current filter each selects
    r.samplingRatesArray = measurements({5.0, 10.0, 20.0, 40.0, 80.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({200.0, 100.0, 50.0, 25.0, 12.5}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}};

    // ---- per-channel start values
    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges; the shunt conductance in steps of the current step
    // over the voltage step, 1/16384 of it.
    r.calibVcCurrentGainRange = {0.0, 31.9990234375, 0.0009765625, PrefixNone, ""};
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    for (const RangedMeasurement_t& current : r.vcCurrentRangesArray) {
        const double k = current.step / r.vcVoltageRangesArray[0].step;
        r.calibShConductanceRanges.emplace_back(
            -8.0 * k, 8.0 * k - k / 16384.0, k / 16384.0, PrefixMicro, "S");
    }
    return r;
}

TavuTormid_prot_v04_fw_v03::TavuTormid_prot_v04_fw_v03(std::string deviceId)
    : TavuOpalKellyDevice(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), registerMap());
}

TavuTormid_prot_v04_fw_v03::~TavuTormid_prot_v04_fw_v03()
{
    deinitialize();
}

ErrorCodes_t TavuTormid_prot_v04_fw_v03::runResetSequence()
{
    return runHarvelResetSequence(*this, bootWaitSeconds);
}

std::vector<CoderField_t> TavuTormid_prot_v04_fw_v03::registerMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    const uint16_t channels = currentChannelsNum;
    const RangedMeasurement_t& vcV = vcVoltageRangesArray()[0];
    // Protocol values: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * vcV.step;
    const double vMax = 32767.0 * vcV.step;

    // clang-format off
    return {
        // ---- device-wide                          word bit bits
        boolField(&dc.deviceResetCoder,                  0, 0, 1),
        boolField(&dc.fpgaResetCoder,                    0, 1, 1),
        boolField(&dc.samplingRateCoder,                 0, 3, 4),
        boolField(&pc.protocolResetCoder,                4, 14, 1),
        // The +/-400 nA range is written as the code of the patch-clamp
        // model's fourth range.
        randomField(&dc.vcCurrentRangeCoder,             10, 0, 4, {0, 1, 3}),
        boolField(&dc.vcVoltageRangeCoder,               10, 4, 4),
        boolField(&dc.vcCurrentFilterCoder,              11, 0, 4),
        randomField(&dc.vcVoltageFilterCoder,            11, 4, 4, {0, 2, 3}),
        boolField(&dc.ccVoltageFilterCoder,              11, 12, 4),

        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&dc.digitalOffsetCompensationCoders,   12, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,               36, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.channelOnOffCoders,                60, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.calibResistorCoders,               84, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                   204, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,          205, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,         206, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,     207, 0, 16, vcV.step, vMin, vMax).startingAt(0),

        // ---- protocol item j from word 208 + 16 j
        twosCompField(&pc.voltageProtocolStim0Coders,    208, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, 210, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,    212, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, 214, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,       216, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,       218, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,             220, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,         221, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,     222, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,          223, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,            223, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c
        twosCompField(&dc.vHoldTunerCoders,              448, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),

        // ---- calibration: channel c at word W + c, one row per range
        twosCompField(&dc.calibShConductanceCoders,      1216, 0, 16, calibValues.ranges().calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      1216, 0, 16, calibValues.ranges().calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      1216, 0, 16, calibValues.ranges().calibShConductanceRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,      1600, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,    1984, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,      2368, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    2752, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    2752, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    2752, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[2])
            .inRange(2).repeat(channels, 1, 0),

        // ---- liquid-junction voltages: channel c at word 4504 + c
        twosCompField(&dc.liquidJunctionVoltageCoders,   4504, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}
