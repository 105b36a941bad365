#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/core/Measurement.h"

#include <cstddef>
#include <utility>

namespace {

// The threshold between two capacitance ranges: halfway from the top of one
// to the bottom of the next.
std::vector<double> midpointThresholds(const std::vector<RangedMeasurement_t>& ranges)
{
    std::vector<double> thresholds;
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        thresholds.push_back((ranges[r].max + ranges[r + 1].min) / 2.0);
    }
    return thresholds;
}

} // namespace

TavuHarvelRecord_t TavuHarvel_prot_v04_fw_v04::modelRecord()
{
    TavuHarvelRecord_t r;
    // 81.92 / 102.4 as computed in double precision: one unit in the last
    // place below 0.8.
    const double clockRatio = 81.92 / 102.4;

    // The rules of the derived ranges, each with the expression that gives
    // its exact doubles.
    // Pipette capacitance of base v: steps of v * 5 / 256 from 1.25 v, 64
    // values.
    const auto pipetteRange = [](double v) {
        const double step = v * 5.0 / 256.0;
        const double min = 1.25 * v + step;
        return RangedMeasurement_t(min, min + 63.0 * step, step, PrefixPico, "F");
    };
    // Membrane capacitance of base b: steps of b / 32 from 1.03125 b, 64
    // values.
    const auto membraneRange = [](double b) {
        const double step = b / 32.0;
        const double min = 1.03125 * b;
        return RangedMeasurement_t(min, min + 63.0 * step, step, PrefixPico, "F");
    };
    // Membrane time constant of base t: 256 steps of (51.2 / clockRatio) t
    // / 256 from one step.
    const auto tauRange = [clockRatio](double t) {
        const double step = (51.2 / clockRatio) * t / 256.0;
        return RangedMeasurement_t(step, step + 255.0 * step, step, PrefixMicro, "s");
    };
    const double predictionStep = 2.0 / clockRatio;

    // ---- identity
    r.deviceName = "Harvel";
    r.bitstreamFileName = "Harvel_V04.bit";
    r.bootWaitSeconds = 23;
    r.rxStartDelaySeconds = 2;
    r.clockRatio = clockRatio;
    r.membraneCapacitanceBases = {5.0, 15.0, 45.0, 135.0};

    // ---- channels and boards: 24 boards of 16 channels
    r.voltageChannelsNum = 384;
    r.currentChannelsNum = 384;
    r.totalBoardsNum = 24;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first; each type word is the previous one plus its length.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    r.rxMaxPayloadBytes = 768 * 1 * 2;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       4},
        {RxFrameKindTail,       772,       1},
        {RxFrameKindAuxiliary,  773,       1},
    };
    // clang-format on

    // ---- register image: 4888 words of 0, word 2 at 112
    r.txDataWords = 4888;
    r.txMaxWords = 4888;
    r.txMaxRegisters = 2444;
    r.txDefaultWords = {{2, 112}};

    // ---- protocols: steps and ramps; times are signed 32-bit counts of
    // 0.1 ms.
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};

    // ---- clamping modalities
    r.clampingModalitiesArray = {VoltageClamp, CurrentClamp};

    // ---- ranges; the steps derived from a maximum are max / 32768 and
    // max / 4096. Ranges 1 and 2 are the same span but distinct settings.
    // clang-format off
    r.vcCurrentRangesArray = {
        {-10.0,  10.0,  10.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-40.0,  40.0,  40.0 / 32768.0,  PrefixNano, "A"},
        {-400.0, 400.0, 400.0 / 32768.0, PrefixNano, "A"},
    };
    r.vcVoltageRangesArray = {{-512.0, 512.0, 0.125, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    r.ccCurrentRangesArray = {{-8000.0, 8000.0, 8000.0 / 4096.0, PrefixPico, "A"}};
    r.ccVoltageRangesArray = {{-1000.0, 1000.0, 1000.0 / 32768.0, PrefixMilli, "V"}};
    // clang-format on

    // ---- filters (kHz): the readout filters, then the stimulus filters
    r.vcCurrentFiltersArray
        = measurements({3.0, 3.6, 10.0, 12.0, 25.0, 30.0, 100.0, 120.0}, PrefixKilo, "Hz");
    r.ccVoltageFiltersArray = r.vcCurrentFiltersArray;
    r.vcVoltageFiltersArray = measurements({1.0, 10.0, 35.0}, PrefixKilo, "Hz");
    r.ccCurrentFiltersArray = r.vcVoltageFiltersArray;

    // ---- sampling rates, their periods and the readout filter each selects
    r.samplingRatesArray = measurements({5.0, 10.0, 20.0, 40.0, 80.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray = measurements({200.0, 100.0, 50.0, 25.0, 12.5}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}};
    r.samplingRateVoltageFilterMap = r.samplingRateCurrentFilterMap;

    // ---- per-channel start values
    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};
    r.defaultVoltageHalfTuner = {0.0, PrefixMilli, "V"};
    r.defaultCurrentHoldTuner = {0.0, PrefixPico, "A"};
    r.defaultCurrentHalfTuner = {0.0, PrefixPico, "A"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges; the shunt conductance in steps of the current step
    // over the voltage step, 1/16384 of it.
    r.calibVcCurrentGainRange = {0.0, 31.9990234375, 0.0009765625, PrefixNone, ""};
    r.calibCcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibCcCurrentGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibCcVoltageOffsetRanges = r.ccVoltageRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    r.calibCcCurrentOffsetRanges = r.ccCurrentRangesArray;
    for (const RangedMeasurement_t& current : r.vcCurrentRangesArray) {
        const double q = current.step / r.vcVoltageRangesArray[0].step;
        r.calibShConductanceRanges.emplace_back(
            -8.0 * q, 8.0 * q - q / 16384.0, q / 16384.0, PrefixMicro, "S");
    }

    // ---- compensation ranges
    r.pipetteCapacitanceRanges
        = {pipetteRange(2.5), pipetteRange(5.0), pipetteRange(10.0), pipetteRange(20.0)};
    for (double b : r.membraneCapacitanceBases) {
        r.membraneCapacitanceRanges.push_back(membraneRange(b));
    }
    r.membraneCapTauRanges = {tauRange(2.5), tauRange(25.0)};
    r.rsCorrValueRange = {0.4, 25.6, 0.4, PrefixMega, "Ohm"};
    r.rsPredGainRange = {1.0625, 5.0, 0.0625, PrefixNone, ""};
    r.rsPredTauRange = {
        predictionStep, predictionStep + 255.0 * predictionStep, predictionStep, PrefixMicro, "s"};
    // Rs-correction bandwidths (kHz): bases over the clock ratio.
    for (double base : {39.789, 19.894, 9.947, 4.974, 2.487, 1.243, 0.622, 0.311}) {
        r.rsCorrBwArray.emplace_back(base / clockRatio, PrefixKilo, "Hz");
    }

    // The user values every channel starts with: the lowest pipette and
    // membrane capacitances, the access resistance of the shortest time
    // constant on that membrane, full correction percentage of 1 and the
    // lowest prediction gain.
    r.defaultUserDomainParams.assign(CompensationUserParamsNum, 0.0);
    r.defaultUserDomainParams[U_CpVc] = r.pipetteCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_Cm] = r.membraneCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_Rs]
        = r.membraneCapTauRanges[0].min / r.membraneCapacitanceRanges[0].min;
    r.defaultUserDomainParams[U_RsCp] = 1.0;
    r.defaultUserDomainParams[U_RsPg] = r.rsPredGainRange.min;
    r.defaultUserDomainParams[U_CpCc] = r.pipetteCapacitanceRanges[0].min;
    return r;
}

TavuHarvel_prot_v04_fw_v04::TavuHarvel_prot_v04_fw_v04(std::string deviceId)
    : TavuHarvel_prot_v04_fw_v04(std::move(deviceId), modelRecord())
{ }

TavuHarvel_prot_v04_fw_v04::TavuHarvel_prot_v04_fw_v04(
    std::string deviceId, const TavuHarvelRecord_t& record)
    : TavuHarvelFamily(std::move(deviceId))
{
    applyModelRecord(record);
    RegisterMap::build(coders, registerMap());
    // Every channel's compensation state and limits, before any clamping
    // modality is selected.
    initialiseCompensationState();
}

TavuHarvel_prot_v04_fw_v04::~TavuHarvel_prot_v04_fw_v04()
{
    deinitialize();
}

std::vector<CoderField_t> TavuHarvel_prot_v04_fw_v04::registerMap()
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
        // items share the words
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
        boolField(&protocolStimHalfCoders,               223, 1, 1).repeat(15, 16, 0),
        boolField(&protocolItemTypeCoders,               223, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c; the
        // voltage-clamp and current-clamp values share their words
        twosCompField(&vHoldTunerCoders,                 448, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&cHoldTunerCoders,                 448, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),
        twosCompField(&vHalfTunerCoders,                 832, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&cHalfTunerCoders,                 832, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),

        // ---- calibration: channel c at word W + c, one row per range
        twosCompField(&calibShConductanceCoders,         1216, 0, 16, calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         1216, 0, 16, calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         1216, 0, 16, calibShConductanceRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibShConductanceCoders,         1216, 0, 16, calibShConductanceRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageGainCoders,         1600, 0, 16, calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentGainCoders,         1600, 0, 16, calibCcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageOffsetCoders,       1984, 0, 16, calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibCcCurrentOffsetCoders,       1984, 0, 16, calibCcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentGainCoders,         2368, 0, 16, calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageGainCoders,         2368, 0, 16, calibCcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2752, 0, 16, calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2752, 0, 16, calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2752, 0, 16, calibVcCurrentOffsetRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,       2752, 0, 16, calibVcCurrentOffsetRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&calibCcVoltageOffsetCoders,       2752, 0, 16, calibCcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- compensations. Two per word: channel c at word W + c / 2,
        // bit 8 (c % 2); four per word: word W + c / 4, bit 4 (c % 4).
        boolField(&pipetteCapEnCompensationCoders,       3136, 0, 1).repeat(channels, 0, 1),
        boolField(&pipetteCapCcEnCompensationCoders,     3136, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&pipetteCapValCompensationMultiCoders,
                        boolField(nullptr,               3160, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      3160, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        multiRangeField(&pipetteCapCcValCompensationMultiCoders,
                        boolField(nullptr,               3160, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      3160, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3160, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        boolField(&membraneCapEnCompensationCoders,      3352, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&membraneCapValCompensationMultiCoders,
                        boolField(nullptr,               3376, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      3376, 0, 6, cm[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3376, 0, 6, cm[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3376, 0, 6, cm[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3376, 0, 6, cm[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cm)).repeat(channels, 0, 0),
        // The time constant's range index is a bit array of its own.
        multiRangeField(&membraneCapTauValCompensationMultiCoders,
                        boolField(nullptr,               3760, 0, 1).repeat(channels, 0, 1),
                        {offsetBinaryField(nullptr,      3568, 0, 8, tau[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      3568, 0, 8, tau[1]).repeat(channels, 0, 8)},
                        {tau[0].max + tau[0].step}).repeat(channels, 0, 0),
        boolField(&rsCorrEnCompensationCoders,           3784, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsCorrValCompensationCoders,  3808, 0, 6, rsCorrValueRange).repeat(channels, 0, 8),
        boolField(&rsCorrBwCompensationCoders,           4000, 0, 3).repeat(channels, 0, 4),
        boolField(&rsPredEnCompensationCoders,           4096, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&rsPredGainCompensationCoders, 4120, 0, 6, rsPredGainRange).repeat(channels, 0, 8),
        offsetBinaryField(&rsPredTauCompensationCoders,  4312, 0, 8, rsPredTauRange).repeat(channels, 0, 8),

        // ---- liquid-junction voltages: channel c at word 4504 + c
        twosCompField(&liquidJunctionVoltageCoders,      4504, 0, 16, liquidJunctionRangesArray[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}
