#include "devicelib/fpga/models/TavuQuarro_ZQ1c_prot_v01_fw_v01.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuTimedReset.h"

#include <utility>

TavuModelRecord_t TavuQuarro_ZQ1c_prot_v01_fw_v01::modelRecord()
{
    TavuModelRecord_t r;
    const double gainStep = 0.0009765625; // 2^-10

    // ---- identity
    r.deviceName = "Quarro";
    r.bitstreamFileName = "Quarro_ZQ1c_V01.bit";
    r.bootWaitSeconds = 16;
    r.rxStartDelaySeconds = 2;

    // ---- channels and boards: 24 boards of 8 channels
    r.voltageChannelsNum = 192;
    r.currentChannelsNum = 192;
    r.totalBoardsNum = 24;

    // ---- receive framing: one sample of every channel per data frame,
    // voltages first, a 6-word header and a 2-word auxiliary frame, each
    // type word the previous one plus its length; no tail frame.
    r.rxSyncWord = 0x5AA5;
    r.rxSamplesPerMessage = 1;
    // clang-format off
    r.rxFrames = {
        // kind                 type word  words
        {RxFrameKindData,       0,         384},
        {RxFrameKindHeader,     384,       6},
        {RxFrameKindAuxiliary,  390,       2},
    };
    // clang-format on

    // ---- register image: 1660 words of 0, word 2 at 112
    r.txDataWords = 1660;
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

    // ---- ranges: current steps are max / 32768; range 0 in pA, the
    // others in nA. The liquid-junction range is its own, in 1024 steps.
    // clang-format off
    r.vcCurrentRangesArray = {
        {-200.0, 200.0, 200.0 / 32768.0, PrefixPico, "A"},
        {-2.0,   2.0,   2.0 / 32768.0,   PrefixNano, "A"},
        {-20.0,  20.0,  20.0 / 32768.0,  PrefixNano, "A"},
        {-200.0, 200.0, 200.0 / 32768.0, PrefixNano, "A"},
    };
    // clang-format on
    r.vcVoltageRangesArray = {{-512.0, 512.0, 0.125, PrefixMilli, "V"}};
    r.liquidJunctionRangesArray = {{-50.0, 50.0, (50.0 - -50.0) / 1024.0, PrefixMilli, "V"}};
    r.liquidJunctionSameRangeAsVcDac = false;

    // ---- filters: the current filters follow the sampling rate
    r.vcCurrentFiltersArray = measurements({16.0, 100.0}, PrefixKilo, "Hz");
    r.vcVoltageFiltersArray = {{10.0, PrefixNone, "Hz"}, {10.0, PrefixKilo, "Hz"}};

    // ---- sampling rates, their periods and the current filter each selects
    r.samplingRatesArray = measurements(
        {1.220703125, 4.8828125, 9.765625, 19.53125, 50.0, 100.0, 200.0}, PrefixKilo, "Hz");
    r.realSamplingRatesArray
        = measurements({819.2, 204.8, 102.4, 51.2, 20.0, 10.0, 5.0}, PrefixMicro, "s");
    r.samplingRateCurrentFilterMap = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}};

    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    // ---- zap: 65535 steps of 0.1 s
    r.zapDurationRange = {0.0, 6553.5, 0.1, PrefixNone, "s"};

    // ---- calibration: gains of 2^-10 steps up to 32767 steps; offsets in
    // the signal ranges.
    r.calibVcCurrentGainRange = {0.0, 32767.0 * gainStep, gainStep, PrefixNone, ""};
    r.calibVcVoltageGainRange = r.calibVcCurrentGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    return r;
}

TavuQuarro_ZQ1c_prot_v01_fw_v01::TavuQuarro_ZQ1c_prot_v01_fw_v01(std::string deviceId)
    : TavuOpalKellyDevice(std::move(deviceId))
{
    applyModelRecord(modelRecord());
    RegisterMap::build(coders.owned(), registerMap());
}

TavuQuarro_ZQ1c_prot_v01_fw_v01::~TavuQuarro_ZQ1c_prot_v01_fw_v01()
{
    deinitialize();
}

ErrorCodes_t TavuQuarro_ZQ1c_prot_v01_fw_v01::runResetSequence()
{
    return TavuTimedReset::run(*this, bootWaitSeconds);
}

std::vector<CoderField_t> TavuQuarro_ZQ1c_prot_v01_fw_v01::registerMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    const uint16_t channels = currentChannelsNum;
    const RangedMeasurement_t& v = vcVoltageRangesArray()[0];
    // Protocol voltages: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * v.step;
    const double vMax = 32767.0 * v.step;
    const std::vector<RangedMeasurement_t>& offsets
        = calibValues.ranges().calibVcCurrentOffsetRanges;

    // clang-format off
    return {
        // ---- device-wide                          word bit bits
        boolField(&dc.deviceResetCoder,                  0, 0, 1),
        boolField(&dc.fpgaResetCoder,                    0, 1, 1),
        boolField(&dc.samplingRateCoder,                 0, 3, 4),
        boolField(&dc.vcCurrentRangeCoder,               10, 0, 4),
        boolField(&dc.vcVoltageRangeCoder,               10, 4, 4),
        boolField(&dc.vcCurrentFilterCoder,              11, 0, 4),
        boolField(&dc.vcVoltageFilterCoder,              11, 4, 4),

        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&dc.digitalOffsetCompensationCoders,   12, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,               24, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.zapCoders,                         60, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                   72, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,          73, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,         74, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,     75, 0, 16, v.step, vMin, vMax).startingAt(0),

        // ---- protocol item i from word 76 + 16 i; bit 1 of its last word
        // stays 0 (no stimulus half)
        twosCompField(&pc.voltageProtocolStim0Coders,    76, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, 78, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,    80, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, 82, 0, 32, v.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,       84, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,       86, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,             88, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,         89, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,     90, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,          91, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,            91, 2, 4).repeat(15, 16, 0),

        // ---- one word per channel: channel c at word W + c
        twosCompField(&dc.vHoldTunerCoders,              508, 0, 16, v).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.liquidJunctionVoltageCoders,   700, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,      892, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,    1084, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,      1276, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    1468, 0, 16, offsets[0]).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    1468, 0, 16, offsets[1]).inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    1468, 0, 16, offsets[2]).inRange(2).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    1468, 0, 16, offsets[3]).inRange(3).repeat(channels, 1, 0),
    };
    // clang-format on
}
