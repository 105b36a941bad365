#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"

#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <utility>

TavuHarvelRecord_t TavuTestBoardZq3ab::modelRecord()
{
    // The ranges, filters and capacitance and resistance tables are the
    // reference model's; what follows is what this board changes.
    TavuHarvelRecord_t r = TavuHarvel_prot_v04_fw_v04::modelRecord();
    const double clockRatio = 1.0;

    // ---- identity
    r.deviceName = "TestBoardZQ3ab";
    r.bitstreamFileName = "TB_ZQ3ab_V02.bit";
    r.bootWaitSeconds = 2;
    r.rxStartDelaySeconds = 2;
    r.rxTransferBytes = 0x10000;
    r.clockRatio = clockRatio;

    // ---- channels and boards: one chip of 8 channels
    r.voltageChannelsNum = 8;
    r.currentChannelsNum = 8;
    r.totalBoardsNum = 1;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first; each type word is the previous one plus its length.
    r.rxMaxPayloadBytes = 16 * 1 * 2;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         16},
        {RxFrameKindHeader,     16,        4},
        {RxFrameKindTail,       20,        1},
        {RxFrameKindAuxiliary,  21,        1},
    };
    // clang-format on

    // ---- register image: 360 words, all 0
    r.txDataWords = 360;
    r.txMaxWords = 360;
    r.txMaxRegisters = 180;
    r.txDefaultWords.clear();

    r.clockFrequency = 10000.0;

    // ---- sampling rates, their periods and the current filter each selects.
    // In current clamp the voltage filter follows the rate through the same
    // map, as on the reference model, rather than staying at its first
    // filter at every rate.
    r.samplingRatesArray = measurements({6.25, 12.5, 25.0, 50.0, 100.0, 200.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({160.0, 80.0, 40.0, 20.0, 10.0, 5.0}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;

    // ---- the tables derived from the clock ratio
    // Membrane time constant of base t: 256 steps of 51.2 t / (256 ratio)
    // from one step.
    r.membraneCapTauRanges.clear();
    for (double t : {2.5, 25.0}) {
        const double step = 51.2 * t / (256.0 * clockRatio);
        r.membraneCapTauRanges.emplace_back(step, step + 255.0 * step, step, PrefixMicro, "s");
    }
    const double predictionStep = 2.0 / clockRatio;
    r.rsPredTauRange = {
        predictionStep, predictionStep + 255.0 * predictionStep, predictionStep, PrefixMicro, "s"};
    r.rsCorrBwArray.clear();
    for (double base : {39.789, 19.894, 9.947, 4.974, 2.487, 1.243, 0.622, 0.311}) {
        r.rsCorrBwArray.emplace_back(base / clockRatio, PrefixKilo, "Hz");
    }
    // The access resistance of the shortest time constant on the lowest
    // membrane capacitance.
    r.defaultUserDomainParams[U_Rs]
        = r.membraneCapTauRanges[0].min / r.membraneCapacitanceRanges[0].min;
    return r;
}

TavuTestBoardZq3ab::TavuTestBoardZq3ab(std::string deviceId)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders, registerMap());
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuTestBoardZq3ab::~TavuTestBoardZq3ab()
{
    deinitialize();
}

std::vector<CoderField_t> TavuTestBoardZq3ab::registerMap()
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
        boolField(&protocolResetCoder,                   4, 14, 1),
        boolField(&vcCurrentRangeCoder,                  10, 0, 4),
        boolField(&vcVoltageRangeCoder,                  10, 4, 4),
        boolField(&ccCurrentRangeCoder,                  10, 8, 4),
        boolField(&ccVoltageRangeCoder,                  10, 12, 4),
        boolField(&vcCurrentFilterCoder,                 11, 0, 4),
        randomField(&vcVoltageFilterCoder,               11, 4, 4, {0, 2, 3}),
        randomField(&ccCurrentFilterCoder,               11, 8, 4, {0, 2, 3}),
        boolField(&ccVoltageFilterCoder,                 11, 12, 4),

        // ---- per-channel switches: channel c at word W, bit c
        boolField(&digitalOffsetCompensationCoders,      12, 0, 1).repeat(channels, 0, 1),
        boolField(&stimulusOnOffCoders,                  13, 0, 1).repeat(channels, 0, 1),
        boolField(&channelOnOffCoders,                   14, 0, 1).repeat(channels, 0, 1),
        boolField(&calibResistorCoders,                  15, 0, 1).repeat(channels, 0, 1),
        boolField(&vcCurrentReaderOnOffCoders,           16, 0, 1).repeat(channels, 0, 1),
        boolField(&ccVoltageReaderOnOffCoders,           17, 0, 1).repeat(channels, 0, 1),
        boolField(&vcSwitchCoders,                       18, 0, 1).repeat(channels, 0, 1),
        boolField(&ccStimulusOnOffCoders,                19, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&protocolIdCoder,                      20, 0, 16),
        boolField(&protocolItemsNumberCoder,             21, 0, 16),
        boolField(&protocolSweepsNumberCoder,            22, 0, 16),
        twosCompField(&voltageProtocolRestCoders,        23, 0, 16, vcV.step, vMin, vMax).startingAt(0),
        twosCompField(&currentProtocolRestCoders,        23, 0, 16, ccI.step, iMin, iMax).startingAt(0),

        // ---- protocol item j from word 24 + 16 j; voltage and current
        // items share the words
        twosCompField(&voltageProtocolStim0Coders,       24, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim0StepCoders,   26, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1Coders,       28, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1StepCoders,   30, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim0Coders,       24, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim0StepCoders,   26, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim1Coders,       28, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&currentProtocolStim1StepCoders,   30, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&protocolTime0Coders,          32, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&protocolTime0StepCoders,          34, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&protocolItemIdxCoders,                36, 0, 16).repeat(15, 16, 0),
        boolField(&protocolNextItemIdxCoders,            37, 0, 16).repeat(15, 16, 0),
        boolField(&protocolLoopRepetitionsCoders,        38, 0, 16).repeat(15, 16, 0),
        boolField(&protocolApplyStepsCoders,             39, 0, 1).repeat(15, 16, 0),
        boolField(&protocolStimHalfCoders,               39, 1, 1).repeat(15, 16, 0),
        boolField(&protocolItemTypeCoders,               39, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c; the
        // voltage-clamp and current-clamp values share their words
        twosCompField(&vHoldTunerCoders,                 264, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&cHoldTunerCoders,                 264, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),
        twosCompField(&vHalfTunerCoders,                 272, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&cHalfTunerCoders,                 272, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),

        // ---- calibration: channel c at word W + c, one row per range
        twosCompField(&calibShConductanceCoders,         280, 0, 16, calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         280, 0, 16, calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         280, 0, 16, calibShConductanceRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         280, 0, 16, calibShConductanceRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageGainCoders,         288, 0, 16, calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentGainCoders,         288, 0, 16, calibCcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageOffsetCoders,       296, 0, 16, calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentOffsetCoders,       296, 0, 16, calibCcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentGainCoders,         304, 0, 16, calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageGainCoders,         304, 0, 16, calibCcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       312, 0, 16, calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       312, 0, 16, calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       312, 0, 16, calibVcCurrentOffsetRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       312, 0, 16, calibVcCurrentOffsetRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageOffsetCoders,       312, 0, 16, calibCcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- compensations. One bit per channel: word W, bit c; two per
        // word: channel c at word W + c / 2, bit 8 (c % 2); four per word:
        // word W + c / 4, bit 4 (c % 4).
        boolField(&pipetteCapEnCompensationCoders,       320, 0, 1).repeat(channels, 0, 1),
        boolField(&pipetteCapCcEnCompensationCoders,     320, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&pipetteCapValCompensationMultiCoders,
                        boolField(nullptr,               321, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      321, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        multiRangeField(&pipetteCapCcValCompensationMultiCoders,
                        boolField(nullptr,               321, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      321, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      321, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        boolField(&membraneCapEnCompensationCoders,      325, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&membraneCapValCompensationMultiCoders,
                        boolField(nullptr,               326, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      326, 0, 6, cm[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      326, 0, 6, cm[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      326, 0, 6, cm[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      326, 0, 6, cm[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cm)).repeat(channels, 0, 0),
        // The time constant's range index is a bit array of its own.
        multiRangeField(&membraneCapTauValCompensationMultiCoders,
                        boolField(nullptr,               334, 0, 1).repeat(channels, 0, 1),
                        {offsetBinaryField(nullptr,      330, 0, 8, tau[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      330, 0, 8, tau[1]).repeat(channels, 0, 8)},
                        {tau[0].max + tau[0].step}).repeat(channels, 0, 0),
        boolField(&rsCorrEnCompensationCoders,           335, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsCorrValCompensationCoders,  336, 0, 6, rsCorrValueRange).repeat(channels, 0, 8),
        boolField(&rsCorrBwCompensationCoders,           340, 0, 3).repeat(channels, 0, 4),
        boolField(&rsPredEnCompensationCoders,           342, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsPredGainCompensationCoders, 343, 0, 6, rsPredGainRange).repeat(channels, 0, 8),
        offsetBinaryField(&rsPredTauCompensationCoders,  347, 0, 8, rsPredTauRange).repeat(channels, 0, 8),

        // ---- liquid-junction voltages: channel c at word 351 + c
        twosCompField(&liquidJunctionVoltageCoders,      351, 0, 16, liquidJunctionRangesArray[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}
