#include "devicelib/fpga/models/TavuPellin_V01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <chrono>
#include <utility>

TavuModelRecord_t TavuPellin_V01::modelRecord()
{
    TavuModelRecord_t r;
    const double gainStep = 0.0009765625; // 2^-10

    // ---- identity
    r.deviceName = "Pellin";
    r.bitstreamFileName = "Pellin_V02.bit";
    r.bootWaitSeconds = 21;
    r.rxStartDelaySeconds = 2;

    // ---- channels and boards: 24 boards of 16 channels
    r.voltageChannelsNum = 384;
    r.currentChannelsNum = 384;
    r.totalBoardsNum = 24;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first; each type word is the previous one plus its length,
    // but the 2-word auxiliary frame keeps the type word 773.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         768},
        {RxFrameKindHeader,     768,       4},
        {RxFrameKindTail,       772,       1},
        {RxFrameKindAuxiliary,  773,       2},
    };
    // clang-format on

    // ---- register image: 3064 words of 0, word 2 at 112
    r.txDataWords = 3064;
    deriveMessageLimits(r);
    r.txDefaultWords = {{2, 112}};

    // ---- protocols: voltage steps and ramps; times are signed 32-bit
    // counts of 0.1 ms.
    r.protocolMaxItemsNum = 15;
    r.clockFrequency = 10000.0;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};

    // ---- voltage clamp only
    r.clampingModalitiesArray = {VoltageClamp};

    // ---- ranges: current steps are max / 32767; the 200 nA range is the
    // one the board starts with.
    // clang-format off
    r.vcCurrentRangesArray = {
        {-4000.0, 4000.0, 4000.0 / 32767.0, PrefixNano, "A"},
        {-200.0,  200.0,  200.0 / 32767.0,  PrefixNano, "A"},
    };
    // clang-format on
    r.defaultVcCurrentRangeIdx = 1;
    r.vcVoltageRangesArray = {{-500.0, 500.0, 1.0, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;

    // ---- current filters (kHz), the 20 kHz one at start, and the filter
    // each sampling rate selects
    r.vcCurrentFiltersArray = measurements({100.0, 20.0}, PrefixKilo, "Hz");
    r.defaultVcCurrentFilterIdx = 1;
    r.samplingRatesArray = measurements({6.25, 12.5, 25.0, 50.0, 100.0, 200.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray
        = measurements({0.16, 0.08, 0.04, 0.02, 0.01, 0.005}, PrefixMilli, "s");
    r.samplingRateCurrentFilterMap = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}};

    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    // ---- gate and source voltages, one per board
    r.gateVoltageRange = {-24000.0, 24000.0, 1.0, PrefixMilli, "V"};
    r.sourceVoltageRange = {-2048.0, 2047.9375, 0.0625, PrefixMilli, "V"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges; the shunt conductance in steps of the current step
    // over the voltage step, 1/16384 of it.
    r.calibVcCurrentGainRange = {0.0, 32767.0 * gainStep, gainStep, PrefixNone, ""};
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

TavuPellin_V01::TavuPellin_V01(std::string deviceId)
    : TavuPellin_V01(std::move(deviceId), modelRecord())
{ }

TavuPellin_V01::TavuPellin_V01(std::string deviceId, const TavuModelRecord_t& record)
    : TavuOpalKellyDevice(std::move(deviceId))
{
    applyModelRecord(record);
    RegisterMap::build(coders.owned(), registerMap());
    // Every board's gate and source voltage starts at 0 mV.
    selectedGateVoltageVector.assign(totalBoardsNum, Measurement_t(0.0, PrefixMilli, "V"));
    selectedSourceVoltageVector.assign(totalBoardsNum, Measurement_t(0.0, PrefixMilli, "V"));
}

TavuPellin_V01::~TavuPellin_V01()
{
    deinitialize();
}

std::vector<CoderField_t> TavuPellin_V01::registerMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    const uint16_t channels = currentChannelsNum;
    const uint16_t boards = totalBoardsNum;
    const RangedMeasurement_t& v = vcVoltageRangesArray()[0];
    // Protocol voltages: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * v.step;
    const double vMax = 32767.0 * v.step;
    // The gate field's zero code lies at -31744 mV; its upper bound is
    // 65535 steps above the gate range's minimum.
    const double gateZero = -31744.0;
    const double gateMax = gateVoltageRange.min + 65535.0 * gateVoltageRange.step;
    // The source field's zero code lies at the range's minimum.
    const RangedMeasurement_t& source = sourceVoltageRange;
    const double sourceMax = source.min + 65535.0 * source.step;

    // clang-format off
    return {
        // ---- device-wide                          word bit bits
        boolField(&dc.deviceResetCoder,                  0, 0, 1),
        boolField(&dc.fpgaResetCoder,                    0, 1, 1),
        boolField(&dc.samplingRateCoder,                 0, 3, 4),
        boolField(&startupStage2Coder,                   2, 0, 2),
        boolField(&startupStage1Coder,                   2, 2, 2),
        boolField(&dc.vcCurrentRangeCoder,               10, 0, 4),
        boolField(&dc.vcVoltageRangeCoder,               10, 4, 4),
        boolField(&dc.vcCurrentFilterCoder,              11, 0, 4),

        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&dc.digitalOffsetCompensationCoders,   12, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,               36, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.channelOnOffCoders,                60, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                   84, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,          85, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,         86, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,     87, 0, 16, v.step, vMin, vMax).startingAt(0),

        // ---- protocol item i from word 88 + 16 i
        twosCompField(&pc.voltageProtocolStim0Coders,    88, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, 90, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,    92, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, 94, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,       96, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,       98, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,             100, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,         101, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,     102, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,          103, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,            103, 2, 4).repeat(15, 16, 0),

        // ---- one word per channel (c) or board (b): word W + c, W + b
        twosCompField(&dc.vHoldTunerCoders,              328, 0, 16, v).inRange(0).repeat(channels, 1, 0),
        offsetBinaryField(&dc.gateVoltageCoders,         712, 0, 16, gateVoltageRange.step, gateZero, gateMax)
            .repeat(boards, 1, 0),
        offsetBinaryField(&dc.sourceVoltageCoders,       736, 0, 16, source.step, source.min, sourceMax)
            .repeat(boards, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      760, 0, 16, calibValues.ranges().calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      760, 0, 16, calibValues.ranges().calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,      1144, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,    1528, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,      1912, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    2296, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    2296, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.liquidJunctionVoltageCoders,   2680, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),
    };
    // clang-format on
}

// ---- reset sequence --------------------------------------------------------------------

ErrorCodes_t TavuPellin_V01::runResetSequence()
{
    Clock& clock = deviceClock();
    // The two start-up fields, one second apart; they stay set.
    {
        const CommandLock command(commandMutex);
        encodeBool(startupStage1Coder, 3u);
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    clock.sleepFor(std::chrono::seconds(1));
    {
        const CommandLock command(commandMutex);
        encodeBool(startupStage2Coder, 3u);
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
    }
    // Then the reset of the Harvel line: the boot wait, the firmware reset
    // pulsed, 1 s, the hardware reset held 100 ms.
    return runHarvelResetSequence(*this, bootWaitSeconds);
}
