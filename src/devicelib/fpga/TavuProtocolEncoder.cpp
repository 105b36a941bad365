/*
 * Turns stimulation protocols and state arrays into register values, by handing each value to the
 * coder of its register together with the image's words, start word and end word. Coder tables are
 * indexed by item, state or channel, and those of ranged values first by the index of the range.
 * The encoders that return a code test everything before the first write, so a refused call leaves
 * the image as it was. ErrorFeatureNotImplemented stands for missing tables or registers,
 * ErrorValueOutOfRange for a refused value or index. Protocol structures split the two steps:
 * checkStructure must succeed before encodeStructure runs.
 */
#include "devicelib/fpga/TavuProtocolEncoder.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace {

using Image_t = TavuProtocolEncoder::Image_t;

// The coder at idx, or null.
template <typename Coder> Coder* coderAt(const std::vector<Coder*>& coders, std::size_t idx)
{
    // An index past the end and an empty slot both give null, so callers need a single null test
    // for either case.
    return idx < coders.size() ? coders[idx] : nullptr;
}

// The coder of range rangeIdx and item (or state) idx, or null.
template <typename Coder>
Coder* coderAt2(
    const std::vector<std::vector<Coder*>>& coders, std::size_t rangeIdx, std::size_t idx)
{
    // The row index is tested first because the second test reads that row. Each row is measured
    // by itself, so rows may differ in length.
    if (rangeIdx >= coders.size() || idx >= coders[rangeIdx].size()) {
        return nullptr;
    }
    return coders[rangeIdx][idx];
}

// value expressed in prefix: the number a coder of that prefix takes.
double inPrefix(Measurement_t value, int32_t prefix)
{
    // value is the function's own copy, so the conversion leaves the caller's measurement in its
    // old prefix. For example, 0.05 V asked for in milli gives 50.
    value.convertToPrefix(prefix);
    return value.value;
}

// Refuses NaN and both infinities. Pointers are listed because an initializer_list would otherwise
// copy each measurement.
bool allFinite(std::initializer_list<const Measurement_t*> values)
{
    for (const Measurement_t* value : values) {
        if (!std::isfinite(value->value)) {
            return false;
        }
    }
    return true;
}

// Despite the name it also carries whole numbers, such as item indices, counts and item types. The
// coder is dereferenced directly, so it must not be null.
void encodeBool(const BoolCoder* coder, uint32_t value, const Image_t& image)
{
    coder->encode(value, image.words, image.startWord, image.endWord);
}

// The value must already be in the prefix that the coder takes; nothing is converted here.
void encodeDouble(const DoubleCoder* coder, double value, const Image_t& image)
{
    coder->encode(value, image.words, image.startWord, image.endWord);
}

} // namespace

// ---- start and stop ---------------------------------------------------------------

void TavuProtocolEncoder::encodeReset(bool reset, const Image_t& image) const
{
    // No code is returned, so the model must have a protocolResetCoder before this is called.
    encodeBool(coders_.protocolResetCoder, reset ? 1u : 0u, image);
}

// ---- protocol -------------------------------------------------------------------------

ErrorCodes_t TavuProtocolEncoder::checkStructure(
    const ProtocolStructure_t& structure, const SignalRange_t& range, uint32_t maxItemsNum) const
{
    const std::vector<DoubleCoder*>& restCoders = structure.signal == ProtocolSignal_t::Voltage
        ? coders_.voltageProtocolRestCoders
        : coders_.currentProtocolRestCoders;
    // Tested ahead of the values, so that a model without these registers answers "not
    // implemented" whatever the arguments are.
    if (restCoders.empty() || coders_.protocolIdCoder == nullptr
        || coders_.protocolItemsNumberCoder == nullptr
        || coders_.protocolSweepsNumberCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    // This is a count, not an index, so the maximum itself is accepted: with a maximum of 16, 16
    // passes and 17 is refused.
    if (structure.itemsNum > maxItemsNum) {
        return ErrorValueOutOfRange;
    }
    // The null test comes first because includes is called through the same pointer.
    if (range.range == nullptr || coderAt(restCoders, range.index) == nullptr
        || !range.range->includes(structure.rest)) {
        return ErrorValueOutOfRange;
    }
    return Success;
}

// Tests nothing itself: the range pointer and the rest coder are used directly. Call it only after
// checkStructure returned Success for the same structure and range.
void TavuProtocolEncoder::encodeStructure(
    const ProtocolStructure_t& structure, const SignalRange_t& range, const Image_t& image) const
{
    // Must select the same table as checkStructure, or the coder used below is not the one that
    // was tested.
    const std::vector<DoubleCoder*>& restCoders = structure.signal == ProtocolSignal_t::Voltage
        ? coders_.voltageProtocolRestCoders
        : coders_.currentProtocolRestCoders;
    encodeBool(coders_.protocolIdCoder, structure.protocolId, image);
    encodeBool(coders_.protocolItemsNumberCoder, structure.itemsNum, image);
    encodeBool(coders_.protocolSweepsNumberCoder, structure.sweepsNum, image);
    encodeDouble(
        coderAt(restCoders, range.index), inPrefix(structure.rest, range.range->prefix), image);
}

// Checks and writes one item in a single call: first the tables, then the index, the values and
// the individual coders, and only then the registers. An item holds two stimulus values and one
// pair value, each with its change per repetition; the pair is a frequency for a sine and a time
// for the other types.
ErrorCodes_t TavuProtocolEncoder::encodeItem(const ProtocolItem_t& item,
    const SignalRange_t& stimRange, const ProtocolLimits_t& limits, const Image_t& image) const
{
    const bool voltage = item.signal == ProtocolSignal_t::Voltage;
    const bool sine = item.type == ProtocolItemSine;
    const bool step = item.type == ProtocolItemStep;
    const Coders_t& c = coders_;

    const auto& stim0Coders = voltage ? c.voltageProtocolStim0Coders : c.currentProtocolStim0Coders;
    const auto& stim0StepCoders
        = voltage ? c.voltageProtocolStim0StepCoders : c.currentProtocolStim0StepCoders;
    const auto& stim1Coders = voltage ? c.voltageProtocolStim1Coders : c.currentProtocolStim1Coders;
    const auto& stim1StepCoders
        = voltage ? c.voltageProtocolStim1StepCoders : c.currentProtocolStim1StepCoders;
    const std::vector<DoubleCoder*>& pairCoders
        = sine ? c.protocolFrequency0Coders : c.protocolTime0Coders;
    const std::vector<DoubleCoder*>& pairStepCoders
        = sine ? c.protocolFrequency0StepCoders : c.protocolTime0StepCoders;
    // A model may offer an item kind in its tables and still lack the
    // registers of that signal or kind.
    if (stim0Coders.empty() || stim0StepCoders.empty() || stim1Coders.empty()
        || stim1StepCoders.empty() || pairCoders.empty() || pairStepCoders.empty()
        || c.protocolItemIdxCoders.empty() || c.protocolNextItemIdxCoders.empty()
        || c.protocolLoopRepetitionsCoders.empty() || c.protocolApplyStepsCoders.empty()
        || c.protocolItemTypeCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // A zero-based index, so the maximum itself is refused: with a maximum of 16, the last valid
    // index is 15.
    if (item.itemIdx >= limits.maxItemsNum) {
        return ErrorValueOutOfRange;
    }

    const RangedMeasurement_t* stimRangePtr = stimRange.range;
    if (stimRangePtr == nullptr) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t& range = *stimRangePtr;
    // Durations and frequencies are positive, their changes per repetition
    // may be negative.
    const RangedMeasurement_t& pairRange
        = sine ? limits.positiveFrequencyRange : limits.positiveTimeRange;
    const RangedMeasurement_t& pairStepRange = sine ? limits.frequencyRange : limits.timeRange;
    // A step uses only value0, so its value1 and value1Step are not tested and cannot cause a
    // refusal; zeros are written for them below.
    if (!range.includes(item.value0) || !range.includes(item.value0Step)
        || (!step && (!range.includes(item.value1) || !range.includes(item.value1Step)))
        || !pairRange.includes(item.pair0) || !pairStepRange.includes(item.pair0Step)) {
        return ErrorValueOutOfRange;
    }

    const std::size_t rangeIdx = stimRange.index;
    const std::size_t j = item.itemIdx;
    DoubleCoder* stim0 = coderAt2(stim0Coders, rangeIdx, j);
    DoubleCoder* stim0Step = coderAt2(stim0StepCoders, rangeIdx, j);
    DoubleCoder* stim1 = coderAt2(stim1Coders, rangeIdx, j);
    DoubleCoder* stim1Step = coderAt2(stim1StepCoders, rangeIdx, j);
    DoubleCoder* pair = coderAt(pairCoders, j);
    DoubleCoder* pairStep = coderAt(pairStepCoders, j);
    BoolCoder* idxCoder = coderAt(c.protocolItemIdxCoders, j);
    BoolCoder* nextCoder = coderAt(c.protocolNextItemIdxCoders, j);
    BoolCoder* repsCoder = coderAt(c.protocolLoopRepetitionsCoders, j);
    BoolCoder* applyStepsCoder = coderAt(c.protocolApplyStepsCoders, j);
    BoolCoder* typeCoder = coderAt(c.protocolItemTypeCoders, j);
    // The only optional table: it is left out of the emptiness test above. A model without it gets
    // null here and is still served, but once the table has entries, a missing one refuses the
    // item.
    BoolCoder* stimHalfCoder = coderAt(c.protocolStimHalfCoders, j);
    if (stim0 == nullptr || stim0Step == nullptr || stim1 == nullptr || stim1Step == nullptr
        || pair == nullptr || pairStep == nullptr || idxCoder == nullptr || nextCoder == nullptr
        || repsCoder == nullptr || applyStepsCoder == nullptr || typeCoder == nullptr
        || (!c.protocolStimHalfCoders.empty() && stimHalfCoder == nullptr)) {
        return ErrorValueOutOfRange;
    }

    // Nothing below can refuse the item, so any new check belongs above this line.
    encodeBool(idxCoder, item.itemIdx, image);
    encodeBool(nextCoder, item.nextItemIdx, image);
    encodeBool(repsCoder, item.loopReps, image);
    encodeBool(applyStepsCoder, item.applySteps ? 1u : 0u, image);
    if (stimHalfCoder != nullptr) {
        encodeBool(stimHalfCoder, item.stimHalf ? 1u : 0u, image);
    }
    encodeBool(typeCoder, item.type, image);

    const int32_t stimPrefix = range.prefix;
    encodeDouble(stim0, inPrefix(item.value0, stimPrefix), image);
    encodeDouble(stim0Step, inPrefix(item.value0Step, stimPrefix), image);
    // Zero is written instead of skipping the registers, which would otherwise keep the values of
    // an earlier item in the same slot.
    encodeDouble(stim1, step ? 0.0 : inPrefix(item.value1, stimPrefix), image);
    encodeDouble(stim1Step, step ? 0.0 : inPrefix(item.value1Step, stimPrefix), image);

    // The prefix comes from the signed ranges for both the value and its change; the positive
    // ranges serve only the limit check above.
    const int32_t pairPrefix = sine ? limits.frequencyRange.prefix : limits.timeRange.prefix;
    encodeDouble(pair, inPrefix(item.pair0, pairPrefix), image);
    encodeDouble(pairStep, inPrefix(item.pair0Step, pairPrefix), image);
    return Success;
}

// ---- state array ------------------------------------------------------------------------

ErrorCodes_t TavuProtocolEncoder::encodeStateArrayStructure(uint16_t statesNum,
    uint16_t initialState, const Measurement_t& reactionTime, uint32_t maxStatesNum,
    const Measurement_t& samplingRate, const Image_t& image) const
{
    if (coders_.stateArrayStatesNumCoder == nullptr
        || coders_.stateArrayInitialStateCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    // The second test also refuses an empty array: with statesNum 0, even initialState 0 is not
    // below it. With 4 states, 3 is the last valid initial state.
    if (statesNum > maxStatesNum || initialState >= statesNum
        || !std::isfinite(reactionTime.value)) {
        return ErrorValueOutOfRange;
    }
    encodeBool(coders_.stateArrayStatesNumCoder, statesNum, image);
    encodeBool(coders_.stateArrayInitialStateCoder, initialState, image);
    encodeReactionTime(reactionTime, samplingRate, image);
    return Success;
}

// The register takes a number of samples: 2 ms at 100 kHz is 0.002 * 100000 = 200. The result
// depends on the sampling rate, so it has to be encoded again for another rate. A model without
// the register is skipped silently, and encodeStateArrayStructure still returns Success.
void TavuProtocolEncoder::encodeReactionTime(const Measurement_t& reactionTime,
    const Measurement_t& samplingRate, const Image_t& image) const
{
    if (coders_.stateArrayReactionTimeCoder != nullptr) {
        encodeDouble(coders_.stateArrayReactionTimeCoder,
            reactionTime.getNoPrefixValue() * samplingRate.getNoPrefixValue(), image);
    }
}

ErrorCodes_t TavuProtocolEncoder::encodeState(const StateArrayState_t& state,
    const SignalRange_t& voltageRange, const SignalRange_t& currentRange,
    const Image_t& image) const
{
    const Coders_t& c = coders_;
    // Only this table decides whether the feature exists; a gap in any other state table shows up
    // as a null coder and is answered with ErrorValueOutOfRange.
    if (c.stateVoltageCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // A state without coders, or a value that is not a finite number, is
    // refused before anything is encoded.
    const std::size_t idx = state.stateIdx;
    // Two ranges are in play: the voltage range selects the voltage coder, the current range
    // selects both trigger threshold coders.
    DoubleCoder* voltageCoder = coderAt2(c.stateVoltageCoders, voltageRange.index, idx);
    BoolCoder* timeoutFlagCoder = coderAt(c.stateTimeoutFlagCoders, idx);
    BoolCoder* triggerFlagCoder = coderAt(c.stateTriggerFlagCoders, idx);
    BoolCoder* deltaFlagCoder = coderAt(c.stateDeltaFlagCoders, idx);
    DoubleCoder* timeoutCoder = coderAt(c.stateTimeoutValueCoders, idx);
    BoolCoder* timeoutNextCoder = coderAt(c.stateTimeoutNextStateCoders, idx);
    DoubleCoder* minTriggerCoder = coderAt2(c.stateMinTriggerCoders, currentRange.index, idx);
    DoubleCoder* maxTriggerCoder = coderAt2(c.stateMaxTriggerCoders, currentRange.index, idx);
    BoolCoder* triggerNextCoder = coderAt(c.stateTriggerNextStateCoders, idx);
    // The timeout and the thresholds must be finite even when their flags are off, because they
    // are encoded regardless of the flags.
    if (voltageRange.range == nullptr || currentRange.range == nullptr || voltageCoder == nullptr
        || timeoutFlagCoder == nullptr || triggerFlagCoder == nullptr || deltaFlagCoder == nullptr
        || timeoutCoder == nullptr || timeoutNextCoder == nullptr || minTriggerCoder == nullptr
        || maxTriggerCoder == nullptr || triggerNextCoder == nullptr
        || !allFinite(
            {&state.voltage, &state.timeout, &state.minTriggerValue, &state.maxTriggerValue})) {
        return ErrorValueOutOfRange;
    }

    const int32_t voltagePrefix = voltageRange.range->prefix;
    const int32_t currentPrefix = currentRange.range->prefix;
    encodeDouble(voltageCoder, inPrefix(state.voltage, voltagePrefix), image);
    encodeBool(timeoutFlagCoder, state.timeoutEnabled ? 1u : 0u, image);
    encodeBool(triggerFlagCoder, state.triggerEnabled ? 1u : 0u, image);
    encodeBool(deltaFlagCoder, state.deltaFlag ? 1u : 0u, image);
    // Unlike the voltage and the thresholds, the timeout goes out without prefix, not in that of a
    // range: 5 ms is passed as 0.005.
    encodeDouble(timeoutCoder, state.timeout.getNoPrefixValue(), image);
    encodeBool(timeoutNextCoder, state.timeoutState, image);
    encodeDouble(minTriggerCoder, inPrefix(state.minTriggerValue, currentPrefix), image);
    encodeDouble(maxTriggerCoder, inPrefix(state.maxTriggerValue, currentPrefix), image);
    encodeBool(triggerNextCoder, state.triggerState, image);
    return Success;
}

ErrorCodes_t TavuProtocolEncoder::encodeStateArrayEnabled(
    uint16_t channelIdx, bool enabled, uint32_t channelsNum, const Image_t& image) const
{
    if (coders_.stateArrayEnableCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    BoolCoder* coder = coderAt(coders_.stateArrayEnableCoders, channelIdx);
    // Both limits count: the index must be below the channel count and have a coder, since the
    // table's length is independent of that count.
    if (channelIdx >= channelsNum || coder == nullptr) {
        return ErrorValueOutOfRange;
    }
    encodeBool(coder, enabled ? 1u : 0u, image);
    return Success;
}
