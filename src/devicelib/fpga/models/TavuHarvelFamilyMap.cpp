// The register map of the Harvel family: the reference model's fields in
// its order of blocks, each block at the word the model gives.

#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Adds a group of rows behind those already in the map, so the table can be written in sections
// with optional rows between them and still keep its block order. The elements of an initializer
// list are const, so the insert copies each field into the map; it cannot move them.
void append(std::vector<CoderField_t>& map, std::initializer_list<CoderField_t> fields)
{
    map.insert(map.end(), fields.begin(), fields.end());
}

using W = TavuHarvelMapWords_t;

// Every block of the map.
constexpr uint16_t W::*MapBlocks[] = {
    &W::digitalOffsetCompensation,
    &W::stimulusOnOff,
    &W::channelOnOff,
    &W::calibResistor,
    &W::vcCurrentReaderOnOff,
    &W::ccVoltageReaderOnOff,
    &W::vcSwitch,
    &W::ccStimulusOnOff,
    &W::protocolHeader,
    &W::protocolItems,
    &W::holdTuner,
    &W::halfTuner,
    &W::calibShConductance,
    &W::stimulusGain,
    &W::stimulusOffset,
    &W::readoutGain,
    &W::readoutOffset,
    &W::pipetteCapEnable,
    &W::pipetteCapValue,
    &W::membraneCapEnable,
    &W::membraneCapValue,
    &W::membraneTauValue,
    &W::membraneTauRange,
    &W::rsCorrEnable,
    &W::rsCorrValue,
    &W::rsCorrBandwidth,
    &W::rsPredEnable,
    &W::rsPredGain,
    &W::rsPredTau,
    &W::liquidJunction,
};

} // namespace

// Walks MapBlocks, the list of pointers to the word members, so one loop handles the whole map. A
// new word member must be added to that list as well, or it stays put while its neighbours move.
// Each block is judged by its own first word: with from = 3000 and by = 384, a block at 3040 goes
// to 2656 and one at 2656 stays. Header and items are separate blocks, so a `from` between them
// moves only the items.
TavuHarvelMapWords_t TavuHarvelMapWords_t::loweredFrom(uint16_t from, uint16_t by) const
{
    // Works on a copy, so the source map is unchanged and the flags stimulusHalf and protocolReset
    // carry over as they are.
    TavuHarvelMapWords_t lowered = *this;
    for (uint16_t W::*block : MapBlocks) {
        // A block starting exactly at `from` moves. One that starts lower stays whole, even if its
        // later words reach past `from`. Each block is visited once, so the test sees its original
        // word and nothing is lowered twice.
        if (lowered.*block >= from) {
            // The subtraction is done in int and narrowed back to 16 bits, so `by` must not exceed
            // the word of a block that moves: 10 lowered by 20 would wrap to 65526.
            lowered.*block = static_cast<uint16_t>(lowered.*block - by);
        }
    }
    return lowered;
}

// Describes where each coder writes; RegisterMap::build is the step that takes such a description.
// The record must be applied first, because the rows index its tables at fixed positions: four
// pipette, four membrane, two time-constant, four shunt-conductance and four current-offset
// ranges, and the first voltage, current and liquid-junction range. The fields are given the
// addresses of this object's own coder members, so the map belongs to this device alone. The
// device-wide rows use literal words 0, 3, 10 and 11, so a model can place only the blocks named
// in `words`.
std::vector<CoderField_t> TavuHarvelFamily::harvelRegisterMap(const TavuHarvelMapWords_t& words)
{
    // The protocol and state-array coders, which the map fills.
    TavuProtocolEncoder::Coders_t& pc = protocolEncoder.coders();
    TavuCoderRecord_t& dc = coders.record();
    // One count sizes the voltage-clamp and the current-clamp arrays alike; voltageChannelsNum is
    // not read here, so the map presumes that both counts are equal.
    const uint16_t channels = currentChannelsNum;
    const RangedMeasurement_t& vcV = vcVoltageRangesArray()[0];
    // Only the first current range gets rows for the protocol values, the tuners and the stimulus
    // offset, which is why those rows carry inRange(0). A model's further current ranges have no
    // such rows in this map.
    const RangedMeasurement_t& ccI = ccCurrentRangesArray()[0];
    // Protocol values: the step of the range, -32768 .. 32767 steps.
    const double vMin = -32768.0 * vcV.step;
    // The limits come from what a signed 16-bit code can hold, not from the range's own minimum
    // and maximum. With a step of 0.125 mV they are -4096 and 4095.875 mV, wider than a range of
    // 512 mV either way. The 32-bit item fields take the same limits as the 16-bit rest value,
    // while the hold and half tuners take the range itself.
    const double vMax = 32767.0 * vcV.step;
    const double iMin = -32768.0 * ccI.step;
    // With a step of 8000 / 4096 = 1.953125 pA the current limits are -64000 and 63998.046875 pA.
    const double iMax = 32767.0 * ccI.step;
    // Both pipette coders, voltage clamp and current clamp, use these ranges and the same words. A
    // channel's byte holds a 6-bit value in bits 0-5 and the range index in bits 6-7, so exactly
    // four ranges fit, with three thresholds between them. Channel 5 lies at word W + 2, bits
    // 8-15.
    const std::vector<RangedMeasurement_t>& cp = pipetteCapacitanceRanges;
    // Packed like the pipette bytes. The order of these ranges must match
    // membraneCapacitanceBases, since the base for the pipette injection is chosen by the range a
    // capacitance falls in.
    const std::vector<RangedMeasurement_t>& cm = membraneCapacitanceRanges;
    // Two ranges, so the index is a single bit, kept apart because the value fills its whole byte.
    // The threshold is one step above the first range, not a midpoint, which matters when the
    // ranges overlap. For 0.5 to 128 us by 0.5 and 5 to 1280 us by 5 it is 128.5; a midpoint would
    // be 66.5 and give up the finer steps above it.
    const std::vector<RangedMeasurement_t>& tau = membraneCapTauRanges;
    // The header takes four words: id, item count, sweep count and the rest value, whose word the
    // voltage and current rest coders share.
    const uint16_t header = words.protocolHeader;
    // The 15 items take 240 words: from word 304, the last begins at 528 and ends at 543. The
    // count is written into each repeat below and not read from protocolMaxItemsNum, so a change
    // to one needs the other.
    const uint16_t item = words.protocolItems;

    // clang-format off
    std::vector<CoderField_t> map = {
        // ---- device-wide                          word bit bits
        boolField(&dc.deviceResetCoder,                  0, 0, 1),
        boolField(&dc.fpgaResetCoder,                    0, 1, 1),
        boolField(&dc.samplingRateCoder,                 0, 3, 4),
        boolField(&dc.clampingModalityCoder,             0, 7, 2),
        boolField(&dc.voltageReadoutCoder,               3, 0, 4),
        boolField(&dc.currentReadoutCoder,               3, 4, 4),
        boolField(&dc.vcCurrentRangeCoder,               10, 0, 4),
        boolField(&dc.vcVoltageRangeCoder,               10, 4, 4),
        boolField(&dc.ccCurrentRangeCoder,               10, 8, 4),
        boolField(&dc.ccVoltageRangeCoder,               10, 12, 4),
        boolField(&dc.vcCurrentFilterCoder,              11, 0, 4),
        randomField(&dc.vcVoltageFilterCoder,            11, 4, 4, {0, 2, 3}),
        randomField(&dc.ccCurrentFilterCoder,            11, 8, 4, {0, 2, 3}),
        boolField(&dc.ccVoltageFilterCoder,              11, 12, 4),
    };
    // Without the flag the map has no row for protocolResetCoder, so code using that coder must
    // allow for a model that lacks it.
    if (words.protocolReset) {
        map.push_back(boolField(&pc.protocolResetCoder,  4, 14, 1));
    }
    // The arguments of repeat are the count, then the step in words and in bits from one element
    // to the next. A step of one bit runs on into the next word after bit 15, so channel 37 lands
    // at word W + 2, bit 5.
    append(map, {
        // ---- per-channel bit arrays: channel c at word W + c / 16, bit c % 16
        boolField(&dc.digitalOffsetCompensationCoders,   words.digitalOffsetCompensation, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.stimulusOnOffCoders,               words.stimulusOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.channelOnOffCoders,                words.channelOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.calibResistorCoders,               words.calibResistor, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.vcCurrentReaderOnOffCoders,        words.vcCurrentReaderOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.ccVoltageReaderOnOffCoders,        words.ccVoltageReaderOnOff, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.vcSwitchCoders,                    words.vcSwitch, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.ccStimulusOnOffCoders,             words.ccStimulusOnOff, 0, 1).repeat(channels, 0, 1),

        // ---- protocol header
        boolField(&pc.protocolIdCoder,                   header, 0, 16),
        boolField(&pc.protocolItemsNumberCoder,          header + 1, 0, 16),
        boolField(&pc.protocolSweepsNumberCoder,         header + 2, 0, 16),
        twosCompField(&pc.voltageProtocolRestCoders,     header + 3, 0, 16, vcV.step, vMin, vMax).startingAt(0),
        twosCompField(&pc.currentProtocolRestCoders,     header + 3, 0, 16, ccI.step, iMin, iMax).startingAt(0),

        // ---- protocol item j from word item + 16 j; voltage and current
        // items share the words
        twosCompField(&pc.voltageProtocolStim0Coders,    item, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim0StepCoders, item + 2, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1Coders,    item + 4, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.voltageProtocolStim1StepCoders, item + 6, 0, 32, vcV.step, vMin, vMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.currentProtocolStim0Coders,    item, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.currentProtocolStim0StepCoders, item + 2, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.currentProtocolStim1Coders,    item + 4, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        twosCompField(&pc.currentProtocolStim1StepCoders, item + 6, 0, 32, ccI.step, iMin, iMax).inRange(0).repeat(15, 16, 0),
        offsetBinaryField(&pc.protocolTime0Coders,       item + 8, 0, 32, positiveProtocolTimeRange).repeat(15, 16, 0),
        twosCompField(&pc.protocolTime0StepCoders,       item + 10, 0, 32, protocolTimeRange).repeat(15, 16, 0),
        boolField(&pc.protocolItemIdxCoders,             item + 12, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolNextItemIdxCoders,         item + 13, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolLoopRepetitionsCoders,     item + 14, 0, 16).repeat(15, 16, 0),
        boolField(&pc.protocolApplyStepsCoders,          item + 15, 0, 1).repeat(15, 16, 0),
        boolField(&pc.protocolItemTypeCoders,            item + 15, 2, 4).repeat(15, 16, 0),

        // ---- per-channel values: channel c at word W + c; the
        // voltage-clamp and current-clamp values share their words
        twosCompField(&dc.vHoldTunerCoders,              words.holdTuner, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.cHoldTunerCoders,              words.holdTuner, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),
    });
    // The stimulus half: the flag of each item and the values.
    if (words.stimulusHalf) {
        // The flag sits between the apply-steps bit and the type bits, which keep their places
        // when the half is absent. In that case words.halfTuner is not read, so a model may leave
        // it 0.
        append(map, {
        boolField(&pc.protocolStimHalfCoders,            item + 15, 1, 1).repeat(15, 16, 0),
        twosCompField(&dc.vHalfTunerCoders,              words.halfTuner, 0, 16, vcV).inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.cHalfTunerCoders,              words.halfTuner, 0, 16, ccI).inRange(0).repeat(channels, 1, 0),
        });
    }
    // Rows with inRange(k) give one coder per range and channel, all on the channel's same word;
    // the gains have no range rows, so one gain serves every range. In the multi-range rows the
    // inner fields have no coder array of their own (nullptr) and already step from channel to
    // channel, so the outer repeat steps by 0 words and 0 bits; any other step would shift
    // channels twice. The bandwidth code is 3 bits in a 4-bit slot: channel 6 is at word W + 1,
    // bit 8.
    append(map, {

        // ---- calibration: channel c at word W + c, one row per range
        twosCompField(&dc.calibShConductanceCoders,      words.calibShConductance, 0, 16, calibValues.ranges().calibShConductanceRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      words.calibShConductance, 0, 16, calibValues.ranges().calibShConductanceRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      words.calibShConductance, 0, 16, calibValues.ranges().calibShConductanceRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&dc.calibShConductanceCoders,      words.calibShConductance, 0, 16, calibValues.ranges().calibShConductanceRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageGainCoders,      words.stimulusGain, 0, 16, calibValues.ranges().calibVcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcCurrentGainCoders,      words.stimulusGain, 0, 16, calibValues.ranges().calibCcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcVoltageOffsetCoders,    words.stimulusOffset, 0, 16, calibValues.ranges().calibVcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcCurrentOffsetCoders,    words.stimulusOffset, 0, 16, calibValues.ranges().calibCcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentGainCoders,      words.readoutGain, 0, 16, calibValues.ranges().calibVcCurrentGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcVoltageGainCoders,      words.readoutGain, 0, 16, calibValues.ranges().calibCcVoltageGainRange).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[1])
            .inRange(1).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[2])
            .inRange(2).repeat(channels, 1, 0),
        twosCompField(&dc.calibVcCurrentOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibVcCurrentOffsetRanges[3])
            .inRange(3).repeat(channels, 1, 0),
        twosCompField(&dc.calibCcVoltageOffsetCoders,    words.readoutOffset, 0, 16, calibValues.ranges().calibCcVoltageOffsetRanges[0])
            .inRange(0).repeat(channels, 1, 0),

        // ---- compensations. Two per word: channel c at word W + c / 2,
        // bit 8 (c % 2); four per word: word W + c / 4, bit 4 (c % 4).
        boolField(&dc.pipetteCapEnCompensationCoders,    words.pipetteCapEnable, 0, 1).repeat(channels, 0, 1),
        boolField(&dc.pipetteCapCcEnCompensationCoders,  words.pipetteCapEnable, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&dc.pipetteCapValCompensationMultiCoders,
                        boolField(nullptr,               words.pipetteCapValue, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        multiRangeField(&dc.pipetteCapCcValCompensationMultiCoders,
                        boolField(nullptr,               words.pipetteCapValue, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.pipetteCapValue, 0, 6, cp[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cp)).repeat(channels, 0, 0),
        boolField(&dc.membraneCapEnCompensationCoders,   words.membraneCapEnable, 0, 1).repeat(channels, 0, 1),
        multiRangeField(&dc.membraneCapValCompensationMultiCoders,
                        boolField(nullptr,               words.membraneCapValue, 6, 2).repeat(channels, 0, 8),
                        {offsetBinaryField(nullptr,      words.membraneCapValue, 0, 6, cm[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 6, cm[1]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 6, cm[2]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneCapValue, 0, 6, cm[3]).repeat(channels, 0, 8)},
                        midpointThresholds(cm)).repeat(channels, 0, 0),
        // The time constant's range index is a bit array of its own.
        multiRangeField(&dc.membraneCapTauValCompensationMultiCoders,
                        boolField(nullptr,               words.membraneTauRange, 0, 1).repeat(channels, 0, 1),
                        {offsetBinaryField(nullptr,      words.membraneTauValue, 0, 8, tau[0]).repeat(channels, 0, 8),
                         offsetBinaryField(nullptr,      words.membraneTauValue, 0, 8, tau[1]).repeat(channels, 0, 8)},
                        {tau[0].max + tau[0].step}).repeat(channels, 0, 0),
        boolField(&dc.rsCorrEnCompensationCoders,        words.rsCorrEnable, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&dc.rsCorrValCompensationCoders,  words.rsCorrValue, 0, 6, rsCorrValueRange).repeat(channels, 0, 8),
        boolField(&dc.rsCorrBwCompensationCoders,        words.rsCorrBandwidth, 0, 3).repeat(channels, 0, 4),
        boolField(&dc.rsPredEnCompensationCoders,        words.rsPredEnable, 0, 1).repeat(channels, 0, 1),
        offsetBinaryField(&dc.rsPredGainCompensationCoders, words.rsPredGain, 0, 6, rsPredGainRange).repeat(channels, 0, 8),
        offsetBinaryField(&dc.rsPredTauCompensationCoders,  words.rsPredTau, 0, 8, rsPredTauRange).repeat(channels, 0, 8),

        // ---- liquid-junction voltages: channel c at word W + c
        twosCompField(&dc.liquidJunctionVoltageCoders,   words.liquidJunction, 0, 16, liquidJunctionRangesArray()[0])
            .inRange(0).repeat(channels, 1, 0),
    });
    // clang-format on
    return map;
}
