#include "devicelib/fpga/models/TavuSabrel_V01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/RegisterMap.h"

#include <cmath>
#include <utility>

TavuSabrel_V01::TavuSabrel_V01(std::string deviceId)
    : TavuRuxaDevice(std::move(deviceId))
{
    deviceName = "Sabrel";

    // ---- channels and boards
    voltageChannelsNum = 1;
    currentChannelsNum = 1;
    totalChannelsNum = 2;
    totalBoardsNum = 1;

    // ---- receive framing: data frames of 1024 samples per channel, all
    // voltages then all currents (kind 1); type words are running sums.
    rxSyncWord = 0x5AA55AA5;
    rxSamplesPerMessage = 1024;
    rxMaxPayloadBytes = 2 * 1024 * 2;
    rxWordOffsets = {0xFFFF, 0, 0xFFFF, 0xFFFF, 2048, 0xFFFF, 2054};
    rxWordLengths = {0, 2048, 0, 0, 6, 0, 2};

    // ---- tables
    clampingModalitiesNum = 1;
    clampingModalitiesArray = {VoltageClamp};
    defaultClampingModalityIdx = 0;

    vcCurrentRangesNum = 1;
    vcCurrentRangesArray = {RangedMeasurement_t(-100.0, 100.0, 100.0 / 32767.0, PrefixNano, "A")};
    defaultVcCurrentRangeIdx = 0;

    vcVoltageRangesNum = 1;
    vcVoltageRangesArray = {RangedMeasurement_t(-1600.0, 1600.0, 0.0625, PrefixMilli, "V")};
    defaultVcVoltageRangeIdx = 0;

    liquidJunctionRangesNum = 1;
    liquidJunctionRangesArray = vcVoltageRangesArray;
    defaultLiquidJunctionRangeIdx = 0;

    ccCurrentRangesNum = 0;
    ccVoltageRangesNum = 0;

    vcVoltageFiltersNum = 1;
    vcVoltageFiltersArray = {Measurement_t(16.0, PrefixNone, "Hz")};
    defaultVcVoltageFilterIdx = 0;
    vcCurrentFiltersNum = 0;
    ccCurrentFiltersNum = 0;
    ccVoltageFiltersNum = 0;

    samplingRatesNum = 6;
    samplingRatesArray
        = {Measurement_t(40.0, PrefixMega, "Hz"), Measurement_t(20.0, PrefixMega, "Hz"),
            Measurement_t(10.0, PrefixMega, "Hz"), Measurement_t(5.0, PrefixMega, "Hz"),
            Measurement_t(2.5, PrefixMega, "Hz"), Measurement_t(1.25, PrefixMega, "Hz")};
    realSamplingRatesArray
        = {Measurement_t(0.025, PrefixMicro, "s"), Measurement_t(0.05, PrefixMicro, "s"),
            Measurement_t(0.1, PrefixMicro, "s"), Measurement_t(0.2, PrefixMicro, "s"),
            Measurement_t(0.4, PrefixMicro, "s"), Measurement_t(0.8, PrefixMicro, "s")};
    defaultSamplingRateIdx = 0;
    // No current filter follows any rate.
    samplingRateCurrentFilterMap
        = {{0, 0xFFFF}, {1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {4, 0xFFFF}, {5, 0xFFFF}};

    // ---- protocols: a signed 32-bit count of 0.1 ms steps; frequencies in
    // steps of the 10 kHz clock over 2^32.
    protocolMaxItemsNum = 15;
    clockFrequency = 10000.0;
    const double timeStep = 0.1;
    protocolTimeRange = RangedMeasurement_t(
        -2147483648.0 * timeStep, 2147483647.0 * timeStep, timeStep, PrefixMilli, "s");
    positiveProtocolTimeRange
        = RangedMeasurement_t(0.0, 2147483647.0 * timeStep, timeStep, PrefixMilli, "s");
    const double frequencyStep = clockFrequency * std::ldexp(1.0, -32);
    protocolFrequencyRange = RangedMeasurement_t(
        -8388608.0 * frequencyStep, 8388607.0 * frequencyStep, frequencyStep, PrefixNone, "Hz");
    positiveProtocolFrequencyRange
        = RangedMeasurement_t(0.0, 8388607.0 * frequencyStep, frequencyStep, PrefixNone, "Hz");
    voltageProtocolStepImplemented = true;
    voltageProtocolRampImplemented = true;

    defaultVoltageHoldTuner = Measurement_t(0.0, PrefixMilli, "V");

    // ---- calibration: gains of 2^-10 steps up to 32767 steps.
    const double gainStep = std::ldexp(1.0, -10);
    calibVcCurrentGainRange
        = RangedMeasurement_t(0.0, 32767.0 * gainStep, gainStep, PrefixNone, "");
    calibVcVoltageGainRange = calibVcCurrentGainRange;
    calibVcCurrentOffsetRanges = vcCurrentRangesArray;
    calibVcVoltageOffsetRanges = vcVoltageRangesArray;

    // ---- selected at start
    selectedClampingModalityIdx = 0;
    selectedClampingModality = VoltageClamp;
    selectedVcCurrentRangeIdx = 0;
    selectedVcVoltageRangeIdx = 0;
    selectedSamplingRateIdx = 0;
    currentRange = vcCurrentRangesArray[0];
    currentResolution = currentRange.step;
    voltageRange = vcVoltageRangesArray[0];
    voltageResolution = voltageRange.step;
    samplingRate = samplingRatesArray[0];
    integrationStep = realSamplingRatesArray[0];

    // ---- register image: 260 words, both gains at 1.0
    txDataWords = 260;
    txMaxWords = 260;
    txMaxRegisters = 130;
    txWords.assign(txDataWords, 0);
    txWords[1] = 2;
    txWords[256] = 1024;
    txWords[258] = 1024;
    txModifiedStartingWord = txDataWords;
    txModifiedEndingWord = 0;

    // ---- register map
    const RangedMeasurement_t& v = vcVoltageRangesArray[0];
    const RangedMeasurement_t& lj = liquidJunctionRangesArray[0];
    // Protocol voltages: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * v.step;
    const double vMax = 32767.0 * v.step;
    const uint16_t channels = currentChannelsNum;
    // clang-format off
    RegisterMap::build(coders, {
        //         member                               word bit bits
        boolField(&vcVoltageRangeCoder,                 0, 15, 1),
        boolField(&fpgaResetCoder,                      0, 0, 1),
        boolField(&samplingRateCoder,                   0, 1, 4),
        boolField(&protocolResetCoder,                  0, 6, 1),
        boolField(&digitalOffsetCompensationCoders,     0, 5, 1).repeat(channels, 0, 1),
        boolField(&protocolIdCoder,                     10, 0, 16),
        boolField(&protocolItemsNumberCoder,            11, 0, 16),
        boolField(&protocolSweepsNumberCoder,           12, 0, 16),
        twosCompField(&voltageProtocolRestCoders,       13, 0, 16, v.step, vMin, vMax).startingAt(0),
        // Item j from word 14 + 16 j.
        twosCompField(&voltageProtocolStim0Coders,      14, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim0StepCoders,  16, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1Coders,      18, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&voltageProtocolStim1StepCoders,  20, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&protocolTime0Coders,         22, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&protocolTime0StepCoders,         24, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&protocolItemIdxCoders,               26, 0, 16).repeat(15, 16, 0),
        boolField(&protocolNextItemIdxCoders,           27, 0, 16).repeat(15, 16, 0),
        boolField(&protocolLoopRepetitionsCoders,       28, 0, 16).repeat(15, 16, 0),
        boolField(&protocolApplyStepsCoders,            29, 0, 1).repeat(15, 16, 0),
        boolField(&protocolItemTypeCoders,              29, 2, 4).repeat(15, 16, 0),
        // One word per channel; every range on the same word.
        twosCompField(&vHoldTunerCoders,                254, 0, 16, v).inRange(0).repeat(channels, 1, 0),
        twosCompField(&liquidJunctionVoltageCoders,     255, 0, 16, lj).inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentGainCoders,        256, 0, 16, calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcCurrentOffsetCoders,      257, 0, 16, calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageGainCoders,        258, 0, 16, calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&calibVcVoltageOffsetCoders,      259, 0, 16, calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
    });
    // clang-format on
}

TavuSabrel_V01::~TavuSabrel_V01()
{
    deinitialize();
}
