#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuKorvilReset.h"

#include <cstdint>
#include <utility>

TavuModelRecord_t TavuKorvil_PCBV01_V03::modelRecord()
{
    TavuModelRecord_t r;
    const double clockFrequency = 10080000.0;
    // One clock period in ms, and the frequency of one 32-bit phase step.
    const double timeStep = 1000.0 / clockFrequency;
    const double frequencyStep = clockFrequency / 4294967296.0;
    const double gainStep = 0.0009765625; // 2^-10

    // ---- identity: no boot wait, the model's own reset sequence
    r.deviceName = "Korvil";
    r.bitstreamFileName = "Korvil_V04.bit";
    r.bootWaitSeconds = 0;
    r.rxStartDelaySeconds = 2;

    // ---- channels and boards
    r.voltageChannelsNum = 4;
    r.currentChannelsNum = 4;
    r.totalBoardsNum = 1;

    // ---- receive framing: 256 samples a frame; the voltage frame (type
    // word 0) carries the latest reading of each voltage channel, the
    // current frame (type word 4) 256 samples of the current channels.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 256;
    // clang-format off
    r.rxFrames = {
        // kind                       type word  words
        {RxFrameKindVoltageOnly,      0,         4},
        {RxFrameKindDataCurrentOnly,  4,         1024},
        {RxFrameKindHeader,           1028,      4},
        {RxFrameKindTail,             1032,      1},
        {RxFrameKindAuxiliary,        1033,      1},
    };
    // clang-format on

    // ---- register image: 440 words, both resets of word 0 set, word 2 at
    // 1 and word 13 at the code of voltage range 0
    r.txDataWords = 440;
    deriveMessageLimits(r);
    r.txDefaultWords = {{0, 3}, {2, 1}, {13, 0x00F0}};

    // ---- voltage clamp only
    r.clampingModalitiesArray = {VoltageClamp};

    // ---- ranges: the current step is max / 32767
    r.vcCurrentRangesArray = {{-100.0, 100.0, 100.0 / 32767.0, PrefixNano, "A"}};
    // clang-format off
    r.vcVoltageRangesArray = {
        {-1000.0,  1000.0,  0.0625,  PrefixMilli, "V"},
        {-20000.0, 20000.0, 1.28125, PrefixMilli, "V"},
    };
    // clang-format on
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;

    // ---- voltage filters; no current filter follows any rate
    r.vcVoltageFiltersArray
        = {{10.0, PrefixKilo, "Hz"}, {1.5, PrefixKilo, "Hz"}, {3.0, PrefixNone, "Hz"}};
    r.samplingRatesArray
        = measurements({26.666666666666668, 13.333333333333334, 6.666666666666667,
                           3.3333333333333335, 1.6666666666666667, 0.8333333333333334},
            PrefixMega, "Hz");
    r.realSamplingRatesArray = measurements({0.0375, 0.075, 0.15, 0.3, 0.6, 1.2}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap
        = {{0, 0xFFFF}, {1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {4, 0xFFFF}, {5, 0xFFFF}};

    // ---- protocols: voltage steps, ramps and sines of up to 20 items,
    // times as signed 32-bit counts of clock periods
    r.protocolMaxItemsNum = 20;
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
    r.voltageProtocolSinImplemented = true;

    // ---- state array
    r.maxStateArrayStatesNum = 20;

    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges
    r.calibVcCurrentGainRange = {0.0, 32767.0 * gainStep, gainStep, PrefixNone, ""};
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_PCBV01_V03::mapLayout()
{
    return TavuKorvilMapLayout_t();
}

TavuKorvil_PCBV01_V03::TavuKorvil_PCBV01_V03(std::string deviceId)
    : TavuKorvil_PCBV01_V03(std::move(deviceId), modelRecord(), mapLayout())
{ }

TavuKorvil_PCBV01_V03::TavuKorvil_PCBV01_V03(
    std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout)
    : TavuOpalKellyDevice(std::move(deviceId))
{
    applyModelRecord(record);
    RegisterMap::build(coders.owned(), registerMap(layout));
}

TavuKorvil_PCBV01_V03::~TavuKorvil_PCBV01_V03()
{
    deinitialize();
}

ErrorCodes_t TavuKorvil_PCBV01_V03::runResetSequence()
{
    return TavuKorvilReset::run(
        *this,
        [this](const std::vector<std::pair<BoolCoder*, uint32_t>>& fields) {
            const CommandLock command(commandMutex);
            for (const auto& field : fields) {
                encodeBool(field.first, field.second);
            }
            stackOutgoingMessage(txWords, TxMsgTypeCommand);
        },
        preFpgaResetCoder, postFpgaResetPulseCoder, postFpgaResetEnableCoder);
}

std::vector<CoderField_t> TavuKorvil_PCBV01_V03::registerMap(const TavuKorvilMapLayout_t& layout)
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    const uint16_t channels = currentChannelsNum;
    const uint16_t items = static_cast<uint16_t>(protocolMaxItemsNum);
    const uint16_t states = static_cast<uint16_t>(maxStateArrayStatesNum);
    const RangedMeasurement_t& v0 = vcVoltageRangesArray()[0];
    const RangedMeasurement_t& v1 = vcVoltageRangesArray()[1];
    const RangedMeasurement_t& i0 = vcCurrentRangesArray()[0];
    // The inverted voltage fields have their limits in descending order
    // (two's complement; the protocol values -32768 .. 32767 steps of the
    // range) or a negative step (offset binary, codes counted down from
    // 40000: -25535 .. 40000 steps).
    const double timeoutStep = 1.0 / clockFrequency;
    const uint16_t s0 = layout.firstStateWord;

    // clang-format off
    std::vector<CoderField_t> map = {
        // ---- resets and sampling rate                  word bit bits
        boolField(&preFpgaResetCoder,                         0, 0, 1),
        boolField(&dc.fpgaResetCoder,                         0, 1, 1),
        boolField(&postFpgaResetPulseCoder,                   1, 0, 1),
        boolField(&postFpgaResetEnableCoder,                  1, 1, 1),
        boolField(&dc.samplingRateCoder,                      0, 3, 4),
        randomField(&dc.vcVoltageRangeCoder,                  13, 4, 4, {15, 0}),
        randomField(&dc.vcVoltageFilterCoder,                 11, 0, 8, layout.voltageFilterPatterns),

        // ---- per-channel bits: channel c at bit c; offset compensation
        // on clears the stimulus bit
        negatedField(&dc.digitalOffsetCompensationCoders,     13, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,                    13, 0, 1).repeat(channels, 0, 1),
        boolField(&pc.stateArrayEnableCoders,                 3, 0, 1).repeat(channels, 0, 1),
        twosCompField(&dc.liquidJunctionVoltageCoders,        6, 0, 16, v0.step, v0.max, v0.min)
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.liquidJunctionVoltageCoders,        6, 0, 16, v1.step, v1.max, v1.min)
            .inRange(1).repeat(channels, 1, 0),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                        14, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,               15, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,              16, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,          17, 0, 16, v0.step, 32767.0 * v0.step, -32768.0 * v0.step).startingAt(0),
        twosCompField(&pc.voltageProtocolRestCoders,          17, 0, 16, v1.step, 32767.0 * v1.step, -32768.0 * v1.step).startingAt(1),

        // ---- protocol item j from word 18 + 12 j; sine items carry their
        // frequency in the time words
        twosCompField(&pc.voltageProtocolStim0Coders,         18, 0, 16, v0.step, 32767.0 * v0.step, -32768.0 * v0.step).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim0Coders,         18, 0, 16, v1.step, 32767.0 * v1.step, -32768.0 * v1.step).inRange(1).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders,     19, 0, 16, v0.step, 32767.0 * v0.step, -32768.0 * v0.step).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders,     19, 0, 16, v1.step, 32767.0 * v1.step, -32768.0 * v1.step).inRange(1).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,         20, 0, 16, v0.step, 32767.0 * v0.step, -32768.0 * v0.step).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,         20, 0, 16, v1.step, 32767.0 * v1.step, -32768.0 * v1.step).inRange(1).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders,     21, 0, 16, v0.step, 32767.0 * v0.step, -32768.0 * v0.step).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders,     21, 0, 16, v1.step, 32767.0 * v1.step, -32768.0 * v1.step).inRange(1).repeat(items, 12, 0),
        offsetBinaryField(&pc.protocolTime0Coders,            22, 0, 32, positiveProtocolTimeRange).repeat(items, 12, 0),
        offsetBinaryField(&pc.protocolFrequency0Coders,       22, 0, 32, positiveProtocolFrequencyRange).repeat(items, 12, 0),
        twosCompField(&pc.protocolTime0StepCoders,            24, 0, 32, protocolTimeRange).repeat(items, 12, 0),
        twosCompField(&pc.protocolFrequency0StepCoders,       24, 0, 32, protocolFrequencyRange).repeat(items, 12, 0),
        boolField(&pc.protocolItemIdxCoders,                  26, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolNextItemIdxCoders,              27, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,          28, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolApplyStepsCoders,               29, 0, 1).repeat(items, 12, 0),
        boolField(&pc.protocolItemTypeCoders,                 29, 2, 4).repeat(items, 12, 0),

        // ---- per-channel values: channel c at word W + c; the holding
        // voltage counted down from code 40000
        offsetBinaryField(&dc.vHoldTunerCoders,               258, 0, 16, -v0.step, -25535.0 * v0.step, 40000.0 * v0.step)
            .inRange(0).repeat(channels, 1, 0),
        offsetBinaryField(&dc.vHoldTunerCoders,               258, 0, 16, -v1.step, -25535.0 * v1.step, 40000.0 * v1.step)
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,           262, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,         266, 0, 16, i0).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,           270, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,         274, 0, 16, v0.step, v0.max, v0.min)
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,         274, 0, 16, v1.step, v1.max, v1.min)
            .inRange(1).repeat(channels, 1, 0),

    };
    if (layout.interposer) {
        // Option g writes 3 - g.
        map.push_back(randomField(&dc.customOptionsCoders,    0, 7, 2, {3, 2, 1, 0}).startingAt(0));
    }
    if (layout.reactionTime) {
        map.push_back(offsetBinaryField(&pc.stateArrayReactionTimeCoder, 280, 0, 16, 1.0, 0.0, 267.0));
    }
    if (states == 0) {
        return map;
    }
    // ---- state array: the state count and the initial state in words 278
    // and 279, state s from word s0 + 8 s
    const std::vector<CoderField_t> stateArray = {
        boolField(&pc.stateArrayStatesNumCoder,               278, 0, 16),
        boolField(&pc.stateArrayInitialStateCoder,            279, 0, 16),
        offsetBinaryField(&pc.stateVoltageCoders,             s0, 0, 16, -v0.step, -25535.0 * v0.step, 40000.0 * v0.step)
            .inRange(0).repeat(states, 8, 0),
        offsetBinaryField(&pc.stateVoltageCoders,             s0, 0, 16, -v1.step, -25535.0 * v1.step, 40000.0 * v1.step)
            .inRange(1).repeat(states, 8, 0),
        boolField(&pc.stateTimeoutFlagCoders,                 s0 + 1, 0, 1).repeat(states, 8, 0),
        boolField(&pc.stateTriggerFlagCoders,                 s0 + 1, 1, 1).repeat(states, 8, 0),
        boolField(&pc.stateDeltaFlagCoders,                   s0 + 1, 2, 1).repeat(states, 8, 0),
        offsetBinaryField(&pc.stateTimeoutValueCoders,        s0 + 2, 0, 32, timeoutStep, 0.0, 4294967295.0 * timeoutStep)
            .repeat(states, 8, 0),
        boolField(&pc.stateTimeoutNextStateCoders,            s0 + 4, 0, 16).repeat(states, 8, 0),
        twosCompField(&pc.stateMinTriggerCoders,              s0 + 5, 0, 16, i0).inRange(0).repeat(states, 8, 0),
        twosCompField(&pc.stateMaxTriggerCoders,              s0 + 6, 0, 16, i0).inRange(0).repeat(states, 8, 0),
        boolField(&pc.stateTriggerNextStateCoders,            s0 + 7, 0, 16).repeat(states, 8, 0),
    };
    // clang-format on
    map.insert(map.end(), stateArray.begin(), stateArray.end());
    return map;
}
