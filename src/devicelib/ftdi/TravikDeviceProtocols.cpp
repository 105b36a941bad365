// Protocol programming of the FTDI amplifiers: the protocol runs in the
// amplifier, which is given its structure, then one message per item, then
// a start. Also the output-trigger messages that go with every voltage
// protocol, the rest protocol that stops a running one, and the debug
// access to the switch words and registers.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikCodes.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

// Words of a protocol structure and of a protocol item.
constexpr uint16_t StructureWords = 5;
constexpr uint16_t ItemWords = 16;
// The filler of the unused words of a step item.
constexpr uint16_t FillerA = 0xF00D;
constexpr uint16_t FillerB = 0xBAAD;

// Whether values can be coded in steps of range.
bool usable(const RangedMeasurement_t& range)
{
    return std::isfinite(range.step) && range.step > 0.0;
}

// value expressed in the prefix of range (its unit text is not compared).
double inPrefixOf(Measurement_t value, const RangedMeasurement_t& range)
{
    value.convertToPrefix(range.prefix);
    return value.value;
}

// A value in range's prefix passes with half a step of tolerance on either
// side; NaN never passes.
bool passes(double x, const RangedMeasurement_t& range)
{
    const double half = range.step / 2.0;
    return x >= range.min - half && x <= range.max + half;
}

// The value in steps of range, rounded half away from zero.
int32_t codeOf(double x, const RangedMeasurement_t& range)
{
    return travikCode(x, range.step);
}

// A code as two words, low word first (two's complement).
void appendCode(std::vector<uint16_t>& words, int32_t code)
{
    appendTravikCode(words, code);
}

void appendZeroCode(std::vector<uint16_t>& words)
{
    words.push_back(0);
    words.push_back(0);
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The words of an item after its value words: index, next index,
// repetitions, whether the steps apply per repetition.
void appendItemTail(std::vector<uint16_t>& words, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps)
{
    words.push_back(itemIdx);
    words.push_back(nextItemIdx);
    words.push_back(loopReps);
    words.push_back(applySteps ? 1 : 0);
}

} // namespace

const RangedMeasurement_t* TravikDevice::protocolVoltageRange() const
{
    return selectedVcVoltageRangeIdx < vcVoltageRangesArray.size()
        ? &vcVoltageRangesArray[selectedVcVoltageRangeIdx]
        : nullptr;
}

const RangedMeasurement_t* TravikDevice::protocolCurrentRange() const
{
    return selectedCcCurrentRangeIdx < ccCurrentRangesArray.size()
        ? &ccCurrentRangesArray[selectedCcCurrentRangeIdx]
        : nullptr;
}

// ---- structures --------------------------------------------------------------------

ErrorCodes_t TravikDevice::setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setVoltageProtocolStructureHeld(
        protocolId, itemsNum, sweepsNum, std::move(vRest), stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setVoltageProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
{
    return sendProtocolStructure(TravikOpVoltageProtocolStruct, protocolVoltageRange(), protocolId,
        itemsNum, sweepsNum, std::move(vRest), stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setCurrentProtocolStructureHeld(
        protocolId, itemsNum, sweepsNum, std::move(iRest), stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setCurrentProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
{
    return sendProtocolStructure(TravikOpCurrentProtocolStruct, protocolCurrentRange(), protocolId,
        itemsNum, sweepsNum, std::move(iRest), stopProtocolFirst);
}

ErrorCodes_t TravikDevice::sendProtocolStructure(uint16_t opcode,
    const RangedMeasurement_t* restRange, uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t rest, bool stopProtocolFirst)
{
    if (itemsNum > protocolMaxItemsNum) {
        return ErrorValueOutOfRange;
    }
    if (restRange == nullptr || !usable(*restRange)) {
        return ErrorFeatureNotImplemented;
    }
    // The rest value comes from a protocol file: one the amplifier could not
    // hold is refused before anything is sent.
    const double restValue = inPrefixOf(rest, *restRange);
    if (!std::isfinite(restValue) || !passes(restValue, *restRange)) {
        return ErrorValueOutOfRange;
    }
    if (stopProtocolFirst) {
        stopProtocolHeld();
    }
    const bool voltage = opcode == TravikOpVoltageProtocolStruct;
    if (voltage) {
        // The output triggers that go with every voltage protocol.
        const Measurement_t zero(0.0, PrefixNone, "s");
        setOutputTriggerEventHeld(0, true, true, 0, zero);
        setRepetitiveOutputTriggerHeld(0, false, false, 0, zero, zero, zero, zero);
    }

    selectedProtocolId = protocolId;
    (voltage ? selectedProtocolVrest : selectedProtocolIrest) = rest;
    protocolLastSweepIdx = static_cast<double>(sweepsNum) - 1.0;
    protocolItemsNum = itemsNum;
    protocolItemsSet = 0;

    std::vector<uint16_t> words{protocolId, itemsNum, sweepsNum};
    appendCode(words, codeOf(restValue, *restRange));
    return sendCommandHeld(opcode, std::move(words), StructureWords);
}

// ---- items ---------------------------------------------------------------------------

ErrorCodes_t TravikDevice::setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
    Measurement_t tStep, bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageStepItem(itemIdx, nextItemIdx, loopReps, applySteps, std::move(v0),
        std::move(vStep), std::move(t0), std::move(tStep));
}

ErrorCodes_t TravikDevice::setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/,
    Measurement_t vFinal, Measurement_t /*vFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
    bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageRampItem(itemIdx, nextItemIdx, loopReps, applySteps, std::move(v0),
        std::move(vFinal), std::move(t0));
}

ErrorCodes_t TravikDevice::setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/,
    Measurement_t vAmp, Measurement_t /*vAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
    bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageSineItem(
        itemIdx, nextItemIdx, loopReps, applySteps, std::move(v0), std::move(vAmp), std::move(f0));
}

ErrorCodes_t TravikDevice::setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t iStep, Measurement_t t0,
    Measurement_t tStep, bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentStepItem(itemIdx, nextItemIdx, loopReps, applySteps, std::move(i0),
        std::move(iStep), std::move(t0), std::move(tStep));
}

ErrorCodes_t TravikDevice::setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/,
    Measurement_t iFinal, Measurement_t /*iFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
    bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentRampItem(itemIdx, nextItemIdx, loopReps, applySteps, std::move(i0),
        std::move(iFinal), std::move(t0));
}

ErrorCodes_t TravikDevice::setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/,
    Measurement_t iAmp, Measurement_t /*iAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
    bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentSineItem(
        itemIdx, nextItemIdx, loopReps, applySteps, std::move(i0), std::move(iAmp), std::move(f0));
}

ErrorCodes_t TravikDevice::encodeVoltageStepItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
    Measurement_t tStep)
{
    return encodeStepItem(TravikOpVoltageProtocolStep, protocolVoltageRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(v0), std::move(vStep), std::move(t0), std::move(tStep));
}

ErrorCodes_t TravikDevice::encodeVoltageRampItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t vFinal, Measurement_t t0)
{
    return encodeRampItem(TravikOpVoltageProtocolRamp, protocolVoltageRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(v0), std::move(vFinal), std::move(t0));
}

ErrorCodes_t TravikDevice::encodeVoltageSineItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t vAmp, Measurement_t freq)
{
    return encodeSineItem(TravikOpVoltageProtocolSine, protocolVoltageRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(v0), std::move(vAmp), std::move(freq));
}

ErrorCodes_t TravikDevice::encodeCurrentStepItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t iStep, Measurement_t t0,
    Measurement_t tStep)
{
    return encodeStepItem(TravikOpCurrentProtocolStep, protocolCurrentRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(i0), std::move(iStep), std::move(t0), std::move(tStep));
}

ErrorCodes_t TravikDevice::encodeCurrentRampItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t iFinal, Measurement_t t0)
{
    return encodeRampItem(TravikOpCurrentProtocolRamp, protocolCurrentRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(i0), std::move(iFinal), std::move(t0));
}

ErrorCodes_t TravikDevice::encodeCurrentSineItem(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t iAmp, Measurement_t freq)
{
    return encodeSineItem(TravikOpCurrentProtocolSine, protocolCurrentRange(), itemIdx, nextItemIdx,
        loopReps, applySteps, std::move(i0), std::move(iAmp), std::move(freq));
}

ErrorCodes_t TravikDevice::encodeStepItem(uint16_t opcode, const RangedMeasurement_t* valueRange,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps, Measurement_t x0,
    Measurement_t xStep, Measurement_t t0, Measurement_t tStep)
{
    const RangedMeasurement_t& times = positiveProtocolTimeRange;
    if (valueRange == nullptr || !usable(*valueRange) || !usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double first = inPrefixOf(std::move(x0), values);
    const double step = inPrefixOf(std::move(xStep), values);
    const double duration = inPrefixOf(std::move(t0), times);
    const double durationStep = inPrefixOf(std::move(tStep), times);
    // The steps taken by the last sweep (and, when they apply per
    // repetition, by the last repetition), counted in doubles so that no
    // count overflows.
    const double n
        = (applySteps ? static_cast<double>(loopReps) - 1.0 : 0.0) + protocolLastSweepIdx;
    if (!allFinite({first, step, duration, durationStep}) || !passes(first, values)
        || !passes(first + n * step, values) || !passes(duration, times)
        || !passes(duration + n * durationStep, times) || itemIdx >= protocolItemsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words;
    words.reserve(ItemWords);
    appendCode(words, codeOf(first, values));
    appendCode(words, codeOf(step, values));
    appendCode(words, codeOf(duration, times));
    appendCode(words, codeOf(durationStep, times));
    words.insert(words.end(), {FillerA, FillerB, FillerA, FillerB});
    appendItemTail(words, itemIdx, nextItemIdx, loopReps, applySteps);
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::encodeRampItem(uint16_t opcode, const RangedMeasurement_t* valueRange,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps, Measurement_t x0,
    Measurement_t xFinal, Measurement_t t0)
{
    const RangedMeasurement_t& times = positiveProtocolTimeRange;
    if (valueRange == nullptr || !usable(*valueRange) || !usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double first = inPrefixOf(std::move(x0), values);
    const double last = inPrefixOf(std::move(xFinal), values);
    const double duration = inPrefixOf(std::move(t0), times);
    if (!allFinite({first, last, duration}) || !passes(first, values) || !passes(last, values)
        || !passes(duration, times) || itemIdx >= protocolItemsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words;
    words.reserve(ItemWords);
    appendCode(words, codeOf(first, values));
    appendZeroCode(words);
    appendCode(words, codeOf(last, values));
    appendZeroCode(words);
    appendCode(words, codeOf(duration, times));
    appendZeroCode(words);
    appendItemTail(words, itemIdx, nextItemIdx, loopReps, applySteps);
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::encodeSineItem(uint16_t opcode, const RangedMeasurement_t* valueRange,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps, Measurement_t x0,
    Measurement_t xAmp, Measurement_t freq)
{
    const RangedMeasurement_t& frequencies = positiveProtocolFrequencyRange;
    if (valueRange == nullptr || !usable(*valueRange) || !usable(frequencies)) {
        return ErrorFeatureNotImplemented;
    }
    const RangedMeasurement_t& values = *valueRange;
    const double offset = inPrefixOf(std::move(x0), values);
    const double amplitude = inPrefixOf(std::move(xAmp), values);
    const double frequency = inPrefixOf(std::move(freq), frequencies);
    const double half = values.step / 2.0;
    // The whole swing stays within the range.
    if (!allFinite({offset, amplitude, frequency}) || !(amplitude >= 0.0)
        || !(offset - amplitude >= values.min - half) || !(offset + amplitude <= values.max + half)
        || !passes(frequency, frequencies) || itemIdx >= protocolItemsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words;
    words.reserve(ItemWords);
    appendCode(words, codeOf(offset, values));
    appendZeroCode(words);
    appendCode(words, codeOf(amplitude, values));
    appendZeroCode(words);
    appendCode(words, codeOf(frequency, frequencies));
    appendZeroCode(words);
    appendItemTail(words, itemIdx, nextItemIdx, loopReps, applySteps);
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::sendProtocolItem(
    uint16_t opcode, std::vector<uint16_t> words, uint16_t nextItemIdx)
{
    ++protocolItemsSet;
    // A loop goes back to an item already accepted, or on to the item right
    // after this one, never further.
    if (nextItemIdx > protocolItemsSet) {
        return ErrorInvalidProtocolLoop;
    }
    return sendCommandHeld(opcode, std::move(words), ItemWords);
}

// ---- output triggers ----------------------------------------------------------------

ErrorCodes_t TravikDevice::setOutputTriggerEvent(
    uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, Measurement_t time)
{
    const CommandLock command(commandMutex);
    return setOutputTriggerEventHeld(eventIdx, flagA, flagB, selector, std::move(time));
}

ErrorCodes_t TravikDevice::setOutputTriggerEventHeld(
    uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, Measurement_t time)
{
    const RangedMeasurement_t& times = positiveProtocolTimeRange;
    if (eventIdx >= maxOutputTriggerEventsNum || selector >= outputTriggersNum) {
        return ErrorValueOutOfRange;
    }
    if (!usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const double t = inPrefixOf(std::move(time), times);
    if (!std::isfinite(t)) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words{
        eventIdx, static_cast<uint16_t>((flagA ? 0x8000 : 0) + (flagB ? 0x100 : 0) + selector)};
    appendCode(words, codeOf(t, times));
    return sendCommandHeld(TravikOpOutputTrigger, std::move(words), 4);
}

ErrorCodes_t TravikDevice::setRepetitiveOutputTrigger(uint16_t repetitions, bool flagA, bool flagB,
    uint16_t selector, Measurement_t t0, Measurement_t t1, Measurement_t t2, Measurement_t t3)
{
    const CommandLock command(commandMutex);
    return setRepetitiveOutputTriggerHeld(repetitions, flagA, flagB, selector, std::move(t0),
        std::move(t1), std::move(t2), std::move(t3));
}

ErrorCodes_t TravikDevice::setRepetitiveOutputTriggerHeld(uint16_t repetitions, bool flagA,
    bool flagB, uint16_t selector, Measurement_t t0, Measurement_t t1, Measurement_t t2,
    Measurement_t t3)
{
    const RangedMeasurement_t& times = positiveProtocolTimeRange;
    if (!repetitiveTriggersAvailable || selector >= outputTriggersNum) {
        return ErrorValueOutOfRange;
    }
    if (!usable(times)) {
        return ErrorFeatureNotImplemented;
    }
    const double start = inPrefixOf(std::move(t0), times);
    double from = inPrefixOf(std::move(t1), times);
    const double to = inPrefixOf(std::move(t2), times);
    const double period = inPrefixOf(std::move(t3), times);
    if (!allFinite({start, from, to, period})) {
        return ErrorValueOutOfRange;
    }
    if (from >= to) {
        from = to - times.step;
    }
    if (period < -times.step / 2.0) {
        // As many repetitions as fit between the two times; a quotient that
        // is not positive allows none.
        flagB = false;
        const double fit = std::floor((to - from) / period);
        repetitions = fit <= 0.0
            ? 0
            : static_cast<uint16_t>(std::min<double>(repetitions, std::min(fit, 65535.0)));
    }
    std::vector<uint16_t> words{
        repetitions, static_cast<uint16_t>((flagA ? 0 : 0x8000) + (flagB ? 0x100 : 0) + selector)};
    appendCode(words, codeOf(start, times));
    appendCode(words, codeOf(to - from, times));
    appendCode(words, codeOf(period, times));
    appendCode(words, codeOf(from, times));
    return sendCommandHeld(TravikOpRepetitiveTriggers, std::move(words), 10);
}

// ---- start and stop --------------------------------------------------------------------

ErrorCodes_t TravikDevice::startProtocol()
{
    const CommandLock command(commandMutex);
    return startProtocolHeld();
}

ErrorCodes_t TravikDevice::startProtocolHeld()
{
    if (!protocolsImplemented) {
        return ErrorFeatureNotImplemented;
    }
    return sendCommandHeld(TravikOpStartProtocol, std::vector<uint16_t>(), 0);
}

ErrorCodes_t TravikDevice::hasProtocols()
{
    return protocolsImplemented && protocolMaxItemsNum != 0 ? Success : ErrorFeatureNotImplemented;
}

Measurement_t TravikDevice::restWithin(Measurement_t rest, const RangedMeasurement_t* range)
{
    if (range == nullptr || !usable(*range)) {
        return rest;
    }
    const double value = inPrefixOf(rest, *range);
    if (std::isfinite(value) && passes(value, *range)) {
        return rest;
    }
    // A rest value the selected range no longer holds (it was taken under
    // another range) is brought to the nearest end of the range.
    const double held = std::isnan(value) ? 0.0 : std::min(std::max(value, range->min), range->max);
    return Measurement_t(held, range->prefix, range->unit);
}

ErrorCodes_t TravikDevice::stopProtocol()
{
    const CommandLock command(commandMutex);
    return stopProtocolHeld();
}

ErrorCodes_t TravikDevice::stopProtocolHeld()
{
    // A protocol of two short items that ends on the last rest value
    // replaces the running one; its id differs from the last one's. The
    // stop must always be given: a rest value that no longer fits the
    // selected range is held at the range's end.
    const uint16_t restId = static_cast<uint16_t>(selectedProtocolId - 1u);
    const Measurement_t itemDuration(2.0, PrefixMilli, "s");
    const Measurement_t noTime(0.0, PrefixNone, "s");
    ErrorCodes_t structure = Success;
    if (selectedClampingModality == VoltageClamp) {
        const Measurement_t zero(0.0, PrefixNone, "V");
        structure = setVoltageProtocolStructureHeld(
            restId, 2, 1, restWithin(selectedProtocolVrest, protocolVoltageRange()), false);
        if (structure == Success || structure == ErrorSendMessageFailed) {
            encodeVoltageStepItem(0, 1, 1, false, zero, zero, itemDuration, noTime);
            encodeVoltageStepItem(1, 2, 1, false, zero, zero, itemDuration, noTime);
        }
    } else {
        const Measurement_t zero(0.0, PrefixNone, "A");
        structure = setCurrentProtocolStructureHeld(
            restId, 2, 1, restWithin(selectedProtocolIrest, protocolCurrentRange()), false);
        if (structure == Success || structure == ErrorSendMessageFailed) {
            encodeCurrentStepItem(0, 1, 1, false, zero, zero, itemDuration, noTime);
            encodeCurrentStepItem(1, 2, 1, false, zero, zero, itemDuration, noTime);
        }
    }
    if (structure != Success && structure != ErrorSendMessageFailed) {
        // Nothing was sent: a start would only restart the running protocol.
        return protocolsImplemented ? structure : ErrorFeatureNotImplemented;
    }
    return startProtocolHeld();
}

// ---- debug access ------------------------------------------------------------------------

ErrorCodes_t TravikDevice::setDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value)
{
    const CommandLock command(commandMutex);
    return writeDebugBit(wordOffset, bitOffset, value);
}

ErrorCodes_t TravikDevice::writeDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value)
{
    if (wordOffset >= txDataWordsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words = txSwitchWords;
    words.resize(txDataWordsNum, 0);
    // Bits 16-31 of the shifted mask fall outside the word.
    const uint16_t mask = static_cast<uint16_t>(uint32_t{1} << (bitOffset % 32u));
    if (value) {
        words[wordOffset] = static_cast<uint16_t>(words[wordOffset] | mask);
    } else {
        words[wordOffset] = static_cast<uint16_t>(words[wordOffset] & ~mask);
    }
    const ErrorCodes_t result = sendCommandHeld(TravikOpSwitchWords, words, txDataWordsNum);
    if (result == Success) {
        txSwitchWords = std::move(words);
    }
    return result;
}

ErrorCodes_t TravikDevice::setDebugWord(uint16_t wordOffset, uint16_t value)
{
    const CommandLock command(commandMutex);
    return sendCommandHeld(TravikOpRegisters, std::vector<uint16_t>{wordOffset, value}, 2);
}
