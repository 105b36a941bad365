/*
 * Describes a two-channel voltage-clamp board as data and sets up the device from it. modelRecord
 * fills the record, copying shared ranges, rates and protocol limits from the
 * TavuKorvil_PCBV01_V03 record. The constructor applies a record and only then asks registerMap
 * for the coder records, because the map reads the channel count, item count and ranges from the
 * device. RegisterMap::build fills the coder pointers, three of which runResetSequence later
 * passes on to drive the resets.
 */
#include "devicelib/fpga/models/TavuDunsel_PCBV01_V02.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/fpga/models/TavuKorvilReset.h"
#include "devicelib/fpga/models/TavuKorvil_PCBV01_V03.h"

#include <cstdint>
#include <utility>

TavuModelRecord_t TavuDunsel_PCBV01_V02::modelRecord()
{
    // The four-channel line's rates, ranges, protocols and calibration.
    const TavuModelRecord_t korvil = TavuKorvil_PCBV01_V03::modelRecord();
    // Starts from defaults, not from a copy of korvil: a member not assigned below keeps its
    // default even where korvil sets it.
    TavuModelRecord_t r;

    // ---- identity: no boot wait, the line's reset sequence
    r.deviceName = "Dunsel";
    r.bitstreamFileName = "Dunsel_V0_6_pcbV1.bit";
    r.bootWaitSeconds = 0;
    r.rxStartDelaySeconds = 2;

    r.voltageChannelsNum = 2;
    r.currentChannelsNum = 2;
    r.totalBoardsNum = 1;

    // ---- receive framing: 512 samples a frame, the type words of the
    // four-channel line
    r.rxSyncWord = 0x5AA5;
    // With 2 current channels this gives the 1024 words of the current data frame below, so the
    // three numbers must change together.
    r.rxSamplesPerMessage = 512;
    // clang-format off
    r.rxFrames = {
        // kind                       type word  words
        {RxFrameKindVoltageOnly,      0,         2},
        {RxFrameKindDataCurrentOnly,  4,         1024},
        {RxFrameKindHeader,           1028,      4},
        {RxFrameKindTail,             1032,      1},
        {RxFrameKindAuxiliary,        1033,      1},
    };
    // clang-format on

    // ---- register image: 360 words, both resets of word 0 set, word 2 at
    // 1, word 13 bits 4-7 set and both gains of both channels at 1.0
    r.txDataWords = 360;
    deriveMessageLimits(r);
    // Each pair is a word and its value. Word 13 leaves bits 0 and 1 clear, so the stimulus bits
    // of both channels start cleared. Words 344 and 345 are the current gains, 352 and 353 the
    // voltage gains.
    r.txDefaultWords
        = {{0, 3}, {2, 1}, {13, 0x00F0}, {344, 1024}, {345, 1024}, {352, 1024}, {353, 1024}};

    r.clampingModalitiesArray = {VoltageClamp};
    r.vcCurrentRangesArray = korvil.vcCurrentRangesArray;
    // Only the first voltage range is kept, so row 0, the one row registerMap fills for the
    // holding voltage and voltage offset, covers them all. The copies of this array below must
    // come after it.
    r.vcVoltageRangesArray = {korvil.vcVoltageRangesArray.at(0)};
    r.liquidJunctionRangesArray = r.vcVoltageRangesArray;
    // The order matters: registerMap writes entry 0 as 0x0, entry 1 (1.5 kHz) as 0x5 and entry 2
    // (30 Hz) as 0xA.
    r.vcVoltageFiltersArray
        = {{10.0, PrefixKilo, "Hz"}, {1.5, PrefixKilo, "Hz"}, {30.0, PrefixNone, "Hz"}};

    r.samplingRatesArray = korvil.samplingRatesArray;
    r.realSamplingRatesArray = korvil.realSamplingRatesArray;
    r.samplingRateCurrentFilterMap = korvil.samplingRateCurrentFilterMap;

    // Items take 12 words each from word 18 and the holding voltages start at word 258, so at most
    // 20 items fit: item 19 covers words 246 to 257.
    r.protocolMaxItemsNum = korvil.protocolMaxItemsNum;
    r.clockFrequency = korvil.clockFrequency;
    r.protocolTimeRange = korvil.protocolTimeRange;
    r.positiveProtocolTimeRange = korvil.positiveProtocolTimeRange;
    r.protocolFrequencyRange = korvil.protocolFrequencyRange;
    r.positiveProtocolFrequencyRange = korvil.positiveProtocolFrequencyRange;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.voltageProtocolSinImplemented = true;

    r.defaultVoltageHoldTuner = {0.0, PrefixMilli, "V"};

    r.calibVcCurrentGainRange = korvil.calibVcCurrentGainRange;
    r.calibVcVoltageGainRange = korvil.calibVcVoltageGainRange;
    r.calibVcCurrentOffsetRanges = r.vcCurrentRangesArray;
    r.calibVcVoltageOffsetRanges = r.vcVoltageRangesArray;
    return r;
}

TavuDunsel_PCBV01_V02::TavuDunsel_PCBV01_V02(std::string deviceId)
    : TavuDunsel_PCBV01_V02(std::move(deviceId), modelRecord())
{ }

TavuDunsel_PCBV01_V02::TavuDunsel_PCBV01_V02(std::string deviceId, const TavuModelRecord_t& record)
    : TavuOpalKellyDevice(std::move(deviceId))
{
    // Must come before registerMap, which indexes the range arrays and sizes its repeats from the
    // applied values.
    applyModelRecord(record);
    RegisterMap::build(coders.owned(), registerMap());
}

TavuDunsel_PCBV01_V02::~TavuDunsel_PCBV01_V02()
{
    // Done here while this class's own members and overrides still exist; by the time the base
    // destructor runs they are gone.
    deinitialize();
}

ErrorCodes_t TavuDunsel_PCBV01_V02::runResetSequence()
{
    return TavuKorvilReset::run(
        *this,
        [this](const std::vector<std::pair<BoolCoder*, uint32_t>>& fields) {
            // Held over both the encoding and the queueing, so another thread that takes
            // commandMutex cannot slip its own changes into this message.
            const CommandLock command(commandMutex);
            for (const auto& field : fields) {
                encodeBool(field.first, field.second);
            }
            stackOutgoingMessage(txWords, TxMsgTypeCommand);
        },
        preFpgaResetCoder, postFpgaResetPulseCoder, postFpgaResetEnableCoder);
}

// Needs at least one voltage, current and liquid junction range, since each array is read at index
// 0 without a check. Some rows share bits, such as time and frequency in words 22 and 23 of item
// 0; there the value encoded last is the one that stands.
std::vector<CoderField_t> TavuDunsel_PCBV01_V02::registerMap()
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    // The per-channel blocks at 344, 348, 352 and 356 are four words apart and the image ends at
    // 360 words, so more than four channels would overlap or run past the end.
    const uint16_t channels = currentChannelsNum;
    const uint16_t items = static_cast<uint16_t>(protocolMaxItemsNum);
    const RangedMeasurement_t& v = vcVoltageRangesArray()[0];
    const RangedMeasurement_t& i = vcCurrentRangesArray()[0];
    // Protocol values: -32768 .. 32767 steps of the range; the holding
    // voltage counted up from code 40000: -40000 .. 25535 steps.
    const double vMin = -32768.0 * v.step;
    const double vMax = 32767.0 * v.step;

    // clang-format off
    std::vector<CoderField_t> map = {
        // ---- resets and sampling rate                  word bit bits
        boolField(&preFpgaResetCoder,                         0, 0, 1),
        boolField(&dc.fpgaResetCoder,                         0, 1, 1),
        boolField(&postFpgaResetPulseCoder,                   1, 0, 1),
        boolField(&postFpgaResetEnableCoder,                  1, 1, 1),
        boolField(&dc.samplingRateCoder,                      0, 3, 4),

        // ---- per-channel bits: channel c at bit c; offset compensation
        // on clears the stimulus bit
        negatedField(&dc.digitalOffsetCompensationCoders,     13, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,                    13, 0, 1).repeat(channels, 0, 1),
        twosCompField(&dc.liquidJunctionVoltageCoders,        6, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                        14, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,               15, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,              16, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,          17, 0, 16, v.step, vMin, vMax).startingAt(0),

        // ---- protocol item j from word 18 + 12 j; sine items carry their
        // frequency in the time words
        twosCompField(&pc.voltageProtocolStim0Coders,         18, 0, 16, v.step, vMin, vMax).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders,     19, 0, 16, v.step, vMin, vMax).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,         20, 0, 16, v.step, vMin, vMax).inRange(0).repeat(items, 12, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders,     21, 0, 16, v.step, vMin, vMax).inRange(0).repeat(items, 12, 0),
        offsetBinaryField(&pc.protocolTime0Coders,            22, 0, 32, positiveProtocolTimeRange).repeat(items, 12, 0),
        offsetBinaryField(&pc.protocolFrequency0Coders,       22, 0, 32, positiveProtocolFrequencyRange).repeat(items, 12, 0),
        twosCompField(&pc.protocolTime0StepCoders,            24, 0, 32, protocolTimeRange).repeat(items, 12, 0),
        twosCompField(&pc.protocolFrequency0StepCoders,       24, 0, 32, protocolFrequencyRange).repeat(items, 12, 0),
        boolField(&pc.protocolItemIdxCoders,                  26, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolNextItemIdxCoders,              27, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,          28, 0, 16).repeat(items, 12, 0),
        boolField(&pc.protocolApplyStepsCoders,               29, 0, 1).repeat(items, 12, 0),
        boolField(&pc.protocolItemTypeCoders,                 29, 2, 4).repeat(items, 12, 0),

        // ---- per-channel values: channel c at word W + c
        offsetBinaryField(&dc.vHoldTunerCoders,               258, 0, 16, v.step, -40000.0 * v.step, 25535.0 * v.step)
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,           344, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,         348, 0, 16, i).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,           352, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,         356, 0, 16, v).inRange(0).repeat(channels, 1, 0),
    };
    // The voltage filters, when the board has them: filter i as 0x5 i.
    if (!vcVoltageFiltersArray().empty()) {
        // The pattern is the filter index written in both two-bit halves: 1 is 01 01 = 0x5, 2 is
        // 10 10 = 0xA. Without filters the member is left unfilled.
        map.push_back(randomField(&dc.vcVoltageFilterCoder,   11, 0, 4, {0x0, 0x5, 0xA}));
    }
    // clang-format on
    return map;
}
