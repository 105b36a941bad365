#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <utility>

TavuHarvelRecord_t TavuHarvel_prot_v01_fw_v02::modelRecord()
{
    // Every table is the reference model's, entry for entry.
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
    r.bitstreamFileName = "Harvel_V02.bit";
    r.bootWaitSeconds = 20;
    r.clockFrequency = 10000.0;

    // ---- register image: 4504 words of 0, word 2 at 112
    r.txDataWords = 4504;
    r.txMaxWords = 4504;
    r.txMaxRegisters = 2252;
    r.txDefaultWords = {{2, 112}};

    // ---- no stimulus half: its start values keep their generic form
    r.defaultVoltageHalfTuner = {0.0, PrefixNone, "V"};
    r.defaultCurrentHalfTuner = {0.0, PrefixNone, "A"};
    return r;
}

TavuHarvel_prot_v01_fw_v02::TavuHarvel_prot_v01_fw_v02(std::string deviceId)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders, registerMap());
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuHarvel_prot_v01_fw_v02::~TavuHarvel_prot_v01_fw_v02()
{
    deinitialize();
}

std::vector<CoderField_t> TavuHarvel_prot_v01_fw_v02::registerMap()
{
    const uint16_t channels = currentChannelsNum;
    const RangedMeasurement_t& vcV = vcVoltageRangesArray[0];
    const RangedMeasurement_t& ccI = ccCurrentRangesArray[0];
    // Protocol values: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * vcV.step;
    const double vMax = 32767.0 * vcV.step;
    const double iMin = -32768.0 * ccI.step;
    const double iMax = 32767.0 * ccI.step;
    const std::vector<RangedMeasurement_t>& cp = pipetteCapacitanceRanges;
    const std::vector<RangedMeasurement_t>& cm = membraneCapacitanceRanges;
    const std::vector<RangedMeasurement_t>& tau = membraneCapTauRanges;

    // clang-format off
    return {
        // ---- device-wide                          word bit bits
        boolField(&deviceResetCoder,                     0, 0, 1),
        boolField(&fpgaResetCoder,                       0, 1, 1),
        boolField(&samplingRateCoder,                    0, 3, 4),
        boolField(&clampingModalityCoder,                0, 7, 2),
        boolField(&voltageReadoutCoder,                  3, 0, 4),
        boolField(&currentReadoutCoder,                  3, 4, 4),
        boolField(&vcCurrentRangeCoder,                  10, 0, 4),
        boolField(&vcVoltageRangeCoder,                  10, 4, 4),
        boolField(&ccCurrentRangeCoder,                  10, 8, 4),
        boolField(&ccVoltageRangeCoder,                  10, 12, 4),
        boolField(&vcCurrentFilterCoder,                 11, 0, 4),
        randomField(&vcVoltageFilterCoder,               11, 4, 4, {0, 2, 3}),
        randomField(&ccCurrentFilterCoder,               11, 8, 4, {0, 2, 3}),
        boolField(&ccVoltageFilterCoder,                 11, 12, 4),

        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&digitalOffsetCompensationCoders,      12, 0, 1).repeat(channels, 0, 1),
        boolField(&stimulusOnOffCoders,                  36, 0, 1).repeat(channels, 0, 1),
        boolField(&channelOnOffCoders,                   60, 0, 1).repeat(channels, 0, 1),
        boolField(&calibResistorCoders,                  84, 0, 1).repeat(channels, 0, 1),
        boolField(&vcCurrentReaderOnOffCoders,           108, 0, 1).repeat(channels, 0, 1),
        boolField(&ccVoltageReaderOnOffCoders,           132, 0, 1).repeat(channels, 0, 1),
        boolField(&vcSwitchCoders,                       156, 0, 1).repeat(channels, 0, 1),
        boolField(&ccStimulusOnOffCoders,                180, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&protocolIdCoder,                      204, 0, 16),
        boolField(&protocolItemsNumberCoder,             205, 0, 16),
        boolField(&protocolSweepsNumberCoder,            206, 0, 16),
        twosCompField(&voltageProtocolRestCoders,        207, 0, 16, vcV.step, vMin, vMax).startingAt(0),
        twosCompField(&currentProtocolRestCoders,        207, 0, 16, ccI.step, iMin, iMax).startingAt(0),

        // ---- protocol item j from word 208 + 16 j; voltage and current
        // items share the words; bit 1 of the last word carries nothing
        twosCompField(&voltageProtocolStim0Coders,       208, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim0StepCoders,   210, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1Coders,       212, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1StepCoders,   214, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim0Coders,       208, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim0StepCoders,   210, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim1Coders,       212, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim1StepCoders,   214, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&protocolTime0Coders,          216, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&protocolTime0StepCoders,          218, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&protocolItemIdxCoders,                220, 0, 16).repeat(15, 16, 0),
        boolField(&protocolNextItemIdxCoders,            221, 0, 16).repeat(15, 16, 0),
        boolField(&protocolLoopRepetitionsCoders,        222, 0, 16).repeat(15, 16, 0),
        boolField(&protocolApplyStepsCoders,             223, 0, 1).repeat(15, 16, 0),
        boolField(&protocolItemTypeCoders,               223, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c; the
        // voltage-clamp and current-clamp values share their words
        twosCompField(&vHoldTunerCoders,                 448, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&cHoldTunerCoders,                 448, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),

        // ---- calibration: channel c at word W + c, one row per range
        twosCompField(&calibShConductanceCoders,         832, 0, 16, calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         832, 0, 16, calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         832, 0, 16, calibShConductanceRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         832, 0, 16, calibShConductanceRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentGainCoders,         1216, 0, 16, calibCcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageGainCoders,         1216, 0, 16, calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentOffsetCoders,       1600, 0, 16, calibCcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageOffsetCoders,       1600, 0, 16, calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentGainCoders,         1984, 0, 16, calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageGainCoders,         1984, 0, 16, calibCcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2368, 0, 16, calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2368, 0, 16, calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2368, 0, 16, calibVcCurrentOffsetRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2368, 0, 16, calibVcCurrentOffsetRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageOffsetCoders,       2368, 0, 16, calibCcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- compensations. Two per word: channel c at word W + c / 2,
        // bit 8 (c % 2); four per word: word W + c / 4, bit 4 (c % 4).
        boolField(&pipetteCapEnCompensationCoders,       2752, 0, 1).repeat(channels, 0, 1),
        boolField(&pipetteCapCcEnCompensationCoders,     2752, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&pipetteCapValCompensationMultiCoders,
                        boolField(nullptr,               2776, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      2776, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        multiRangeField(&pipetteCapCcValCompensationMultiCoders,
                        boolField(nullptr,               2776, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      2776, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2776, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        boolField(&membraneCapEnCompensationCoders,      2968, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&membraneCapValCompensationMultiCoders,
                        boolField(nullptr,               2992, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      2992, 0, 6, cm[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2992, 0, 6, cm[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2992, 0, 6, cm[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      2992, 0, 6, cm[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cm)).repeat(channels, 0, 0),
        // The time constant's range index is a bit array of its own.
        multiRangeField(&membraneCapTauValCompensationMultiCoders,
                        boolField(nullptr,               3376, 0, 1).repeat(channels, 0, 1),
                        {offsetBinaryField(nullptr,      3184, 0, 8, tau[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3184, 0, 8, tau[1]).repeat(channels, 0, 8)},
                        {tau[0].max + tau[0].step}).repeat(channels, 0, 0),
        boolField(&rsCorrEnCompensationCoders,           3400, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsCorrValCompensationCoders,  3424, 0, 6, rsCorrValueRange).repeat(channels, 0, 8),
        boolField(&rsCorrBwCompensationCoders,           3616, 0, 3).repeat(channels, 0, 4),
        boolField(&rsPredEnCompensationCoders,           3712, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsPredGainCompensationCoders, 3736, 0, 6, rsPredGainRange).repeat(channels, 0, 8),
        offsetBinaryField(&rsPredTauCompensationCoders,  3928, 0, 8, rsPredTauRange).repeat(channels, 0, 8),

        // ---- liquid-junction voltages: channel c at word 4120 + c
        twosCompField(&liquidJunctionVoltageCoders,      4120, 0, 16, liquidJunctionRangesArray[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}
