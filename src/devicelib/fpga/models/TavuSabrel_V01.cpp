#include "devicelib/fpga/models/TavuSabrel_V01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cmath>
#include <utility>

TavuModelRecord_t TavuSabrel_V01::modelRecord()
{
    TavuModelRecord_t r;
    // Protocol times are signed 32-bit counts of 0.1 ms; frequencies are
    // steps of the 10 kHz clock over 2^32; gains steps of 2^-10.
    const double timeStep = 0.1;
    const double clockFrequency = 10000.0;
    const double frequencyStep = clockFrequency * std::ldexp(1.0, -32);
    const double gainStep = std::ldexp(1.0, -10);

    r.deviceName = "Sabrel";

    // ---- channels and boards
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.totalBoardsNum = 1;

    // ---- receive framing: data frames of 1024 samples per channel, all
    // voltages then all currents; type words are running sums.
    r.rxSyncWord = 0x5AA55AA5;
    r.rxSamplesPerMessage = 1024;
    // clang-format off
    r.rxFrames = {
        // kind                   type word  words
        {RxFrameKindDataBlocked,  0,         2048},
        {RxFrameKindHeader,       2048,      6},
        {RxFrameKindAuxiliary,    2054,      2},
    };
    // clang-format on

    // ---- register image: 260 words, both gains at 1.0
    r.txDataWords = 260;
    deriveMessageLimits(r);
    r.txDefaultWords = {{1, 2}, {256, 1024}, {258, 1024}};

    // ---- voltage clamp only, selected from the start
    r.clampingModalitiesArray = {VoltageClamp};
    r.defaultClampingModalitySelected = true;

    // ---- ranges, filters and sampling rates
    r.vcCurrentRangesArray = {{-100.0, 100.0, 100.0 / 32767.0, PrefixNano, "A"}};
    r.vcVoltageRangesArray = {{-1600.0, 1600.0, 0.0625, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    r.vcVoltageFiltersArray = {{16.0, PrefixNone, "Hz"}};
    r.samplingRatesArray = measurements({40.0, 20.0, 10.0, 5.0, 2.5, 1.25}, PrefixMega, "Hz");
    r.realSamplingRatesArray = measurements({0.025, 0.05, 0.1, 0.2, 0.4, 0.8}, PrefixMicro, "s");
    // No current filter follows any rate.
    r.samplingRateCurrentFilterMap
        = {{0, 0xFFFF}, {1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {4, 0xFFFF}, {5, 0xFFFF}};

    // ---- protocols: voltage steps and ramps
    r.protocolMaxItemsNum = 15;
    r.clockFrequency = clockFrequency;
    r.protocolTimeRange
        = {-2147483648.0 * timeStep, 2147483647.0 * timeStep, timeStep, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 2147483647.0 * timeStep, timeStep, PrefixMilli, "s"};
    r.protocolFrequencyRange
        = {-8388608.0 * frequencyStep, 8388607.0 * frequencyStep, frequencyStep, PrefixNone, "Hz"};
    r.positiveProtocolFrequencyRange
        = {0.0, 8388607.0 * frequencyStep, frequencyStep, PrefixNone, "Hz"};
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;

    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    // ---- calibration: gains up to 32767 steps; offsets in the signal
    // ranges.
    r.calibVcCurrentGainRange = {0.0, 32767.0 * gainStep, gainStep, PrefixNone, ""};
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    return r;
}

TavuSabrel_V01::TavuSabrel_V01(std::string deviceId)
    : TavuRuxaDevice(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), registerMap());
}

TavuSabrel_V01::~TavuSabrel_V01()
{
    deinitialize();
}

std::vector<CoderField_t> TavuSabrel_V01::registerMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    const RangedMeasurement_t& v = vcVoltageRangesArray()[0];
    const RangedMeasurement_t& lj = liquidJunctionRangesArray()[0];
    // Protocol voltages: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * v.step;
    const double vMax = 32767.0 * v.step;
    const uint16_t channels = currentChannelsNum;
    // clang-format off
    return {
        //         member                               word bit bits
        boolField(&dc.vcVoltageRangeCoder,              0, 15, 1),
        boolField(&dc.fpgaResetCoder,                   0, 0, 1),
        boolField(&dc.samplingRateCoder,                0, 1, 4),
        boolField(&pc.protocolResetCoder,               0, 6, 1),
        boolField(&dc.digitalOffsetCompensationCoders,  0, 5, 1).repeat(channels, 0, 1),
        boolField(&pc.protocolIdCoder,                  10, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,         11, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,        12, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,    13, 0, 16, v.step, vMin, vMax).startingAt(0),
        // Item j from word 14 + 16 j.
        twosCompField(&pc.voltageProtocolStim0Coders,   14, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, 16, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,   18, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, 20, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,      22, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,      24, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,            26, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,        27, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,    28, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,         29, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,           29, 2, 4).repeat(15, 16, 0),
        // One word per channel; every range on the same word.
        twosCompField(&dc.vHoldTunerCoders,             254, 0, 16, v).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.liquidJunctionVoltageCoders,  255, 0, 16, lj).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,     256, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,   257, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,     258, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,   259, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}
