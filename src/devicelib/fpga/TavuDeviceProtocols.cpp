// Protocol and state-array programming of the FPGA-board devices: the
// protocol structure and items written through the model's coders into the
// register image, the start and stop of a protocol (through the
// protocol-reset bit or by sending the whole image), and the state array.
#include "devicelib/fpga/TavuDevice.h"

#include <cmath>
#include <cstddef>

namespace {

// The coder of range rangeIdx and item (or state) idx, or null.
template <typename Coder>
Coder* coderAt2(
    const std::vector<std::vector<Coder*>>& coders, std::size_t rangeIdx, std::size_t idx)
{
    if (rangeIdx >= coders.size() || idx >= coders[rangeIdx].size()) {
        return nullptr;
    }
    return coders[rangeIdx][idx];
}

// value expressed in prefix: the number a coder of that prefix takes.
double inPrefix(Measurement_t value, int32_t prefix)
{
    value.convertToPrefix(prefix);
    return value.value;
}

} // namespace

// ---- start and stop ---------------------------------------------------------------

ErrorCodes_t TavuDevice::startProtocol()
{
    const CommandLock command(commandMutex);
    return startProtocolHeld();
}

ErrorCodes_t TavuDevice::startProtocolHeld()
{
    if (protocolResetCoder != nullptr) {
        if (!protocolStopped) {
            stopProtocolHeld();
        }
        // The programmed words first, then the release of the reset bit,
        // which starts the protocol.
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
        encodeBool(protocolResetCoder, 0u);
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
        protocolStopped = false;
        return linkStatus();
    }
    txModifiedStartingWord = 0;
    txModifiedEndingWord = txDataWords;
    stackOutgoingMessage(txWords, TxMsgTypeProtocol);
    return linkStatus();
}

ErrorCodes_t TavuDevice::stopProtocol()
{
    const CommandLock command(commandMutex);
    return stopProtocolHeld();
}

ErrorCodes_t TavuDevice::stopProtocolHeld()
{
    if (protocolResetCoder != nullptr) {
        // Carries every word programmed since the last message with it.
        encodeBool(protocolResetCoder, 1u);
        stackOutgoingMessage(txWords, TxMsgTypeProtocol);
        protocolStopped = true;
        return linkStatus();
    }
    return startHoldingProtocol();
}

ErrorCodes_t TavuDevice::startHoldingProtocol()
{
    // Without a reset bit the board cannot be told to stop: it is given a
    // protocol that holds the rest value instead. Each such stop lowers the
    // protocol id by one, so that the board sees a new protocol.
    const uint16_t holdingId = static_cast<uint16_t>(selectedProtocolId - 1u);
    const Measurement_t zeroSeconds(0.0, PrefixNone, "s");
    const Measurement_t twentyMilliseconds(20.0, PrefixMilli, "s");
    ErrorCodes_t result;
    if (selectedClampingModality == VoltageClamp) {
        const Measurement_t zero(0.0, PrefixNone, "V");
        result = setProtocolStructure(
            ProtocolSignal_t::Voltage, holdingId, 1, 1, selectedProtocolVrest, false);
        if (result == Success) {
            result = setProtocolItem(
                {ProtocolSignal_t::Voltage, ProtocolItemStep, 0, 1, 1, false, zero, zero,
                    Measurement_t(), Measurement_t(), twentyMilliseconds, zeroSeconds, false});
        }
    } else {
        const Measurement_t zero(0.0, PrefixNone, "A");
        result = setProtocolStructure(
            ProtocolSignal_t::Current, holdingId, 1, 1, selectedProtocolIrest, false);
        if (result == Success) {
            result = setProtocolItem(
                {ProtocolSignal_t::Current, ProtocolItemStep, 0, 1, 1, false, zero, zero,
                    Measurement_t(), Measurement_t(), twentyMilliseconds, zeroSeconds, false});
        }
    }
    if (result != Success) {
        // Starting now would run whatever protocol the registers hold, the
        // one being stopped included.
        return result;
    }
    return startProtocolHeld();
}

ErrorCodes_t TavuDevice::startStateArray()
{
    const CommandLock command(commandMutex);
    if (stateArrayStatesNumCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    stopProtocolHeld();
    txModifiedStartingWord = 0;
    txModifiedEndingWord = txDataWords;
    stackOutgoingMessage(txWords, TxMsgTypeStateArray);
    return linkStatus();
}

// ---- protocol structure -------------------------------------------------------------

ErrorCodes_t TavuDevice::setProtocolStructure(ProtocolSignal_t signal, uint16_t protocolId,
    uint16_t itemsNum, uint16_t sweepsNum, Measurement_t rest, bool stopProtocolFirst)
{
    const bool voltage = signal == ProtocolSignal_t::Voltage;
    const std::vector<DoubleCoder*>& restCoders
        = voltage ? voltageProtocolRestCoders : currentProtocolRestCoders;
    if (restCoders.empty() || protocolIdCoder == nullptr || protocolItemsNumberCoder == nullptr
        || protocolSweepsNumberCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (itemsNum > protocolMaxItemsNum) {
        return ErrorValueOutOfRange;
    }
    const uint32_t rangeIdx = voltage ? selectedVcVoltageRangeIdx : selectedCcCurrentRangeIdx;
    const RangedMeasurement_t* range
        = rangeAt(voltage ? vcVoltageRangesArray : ccCurrentRangesArray, rangeIdx);
    const DoubleCoder* restCoder = coderAt(restCoders, rangeIdx);
    if (range == nullptr || restCoder == nullptr || !range->includes(rest)) {
        return ErrorValueOutOfRange;
    }

    if (stopProtocolFirst) {
        stopProtocolHeld();
    }
    selectedProtocolId = protocolId;
    selectedProtocolItemsNum = itemsNum;
    (voltage ? selectedProtocolVrest : selectedProtocolIrest) = rest;
    encodeBool(protocolIdCoder, protocolId);
    encodeBool(protocolItemsNumberCoder, itemsNum);
    encodeBool(protocolSweepsNumberCoder, sweepsNum);
    encodeDouble(restCoder, inPrefix(rest, range->prefix));
    return Success;
}

ErrorCodes_t TavuDevice::setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setProtocolStructure(
        ProtocolSignal_t::Voltage, protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
}

ErrorCodes_t TavuDevice::setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setProtocolStructure(
        ProtocolSignal_t::Current, protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
}

// ---- protocol items ----------------------------------------------------------------------

ErrorCodes_t TavuDevice::setProtocolItem(ProtocolItem_t item)
{
    const bool voltage = item.signal == ProtocolSignal_t::Voltage;
    const bool sine = item.type == ProtocolItemSine;
    const bool step = item.type == ProtocolItemStep;

    bool offered = false;
    switch (item.type) {
    case ProtocolItemStep:
        offered = voltage ? voltageProtocolStepImplemented : currentProtocolStepImplemented;
        break;
    case ProtocolItemRamp:
        offered = voltage ? voltageProtocolRampImplemented : currentProtocolRampImplemented;
        break;
    case ProtocolItemSine:
        offered = voltage ? voltageProtocolSinImplemented : currentProtocolSinImplemented;
        break;
    }
    if (!offered) {
        return ErrorFeatureNotImplemented;
    }
    const auto& stim0Coders = voltage ? voltageProtocolStim0Coders : currentProtocolStim0Coders;
    const auto& stim0StepCoders
        = voltage ? voltageProtocolStim0StepCoders : currentProtocolStim0StepCoders;
    const auto& stim1Coders = voltage ? voltageProtocolStim1Coders : currentProtocolStim1Coders;
    const auto& stim1StepCoders
        = voltage ? voltageProtocolStim1StepCoders : currentProtocolStim1StepCoders;
    const std::vector<DoubleCoder*>& pairCoders
        = sine ? protocolFrequency0Coders : protocolTime0Coders;
    const std::vector<DoubleCoder*>& pairStepCoders
        = sine ? protocolFrequency0StepCoders : protocolTime0StepCoders;
    // A model may offer an item kind in its tables and still lack the
    // registers of that signal or kind.
    if (stim0Coders.empty() || stim0StepCoders.empty() || stim1Coders.empty()
        || stim1StepCoders.empty() || pairCoders.empty() || pairStepCoders.empty()
        || protocolItemIdxCoders.empty() || protocolNextItemIdxCoders.empty()
        || protocolLoopRepetitionsCoders.empty() || protocolApplyStepsCoders.empty()
        || protocolItemTypeCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (item.itemIdx >= protocolMaxItemsNum) {
        return ErrorValueOutOfRange;
    }

    const uint32_t rangeIdx = voltage ? selectedVcVoltageRangeIdx : selectedCcCurrentRangeIdx;
    const RangedMeasurement_t* stimRange
        = rangeAt(voltage ? vcVoltageRangesArray : ccCurrentRangesArray, rangeIdx);
    if (stimRange == nullptr) {
        return ErrorValueOutOfRange;
    }
    // Durations and frequencies are positive, their changes per repetition
    // may be negative.
    const RangedMeasurement_t& pairRange
        = sine ? positiveProtocolFrequencyRange : positiveProtocolTimeRange;
    const RangedMeasurement_t& pairStepRange = sine ? protocolFrequencyRange : protocolTimeRange;
    if (!stimRange->includes(item.value0) || !stimRange->includes(item.value0Step)
        || (!step && (!stimRange->includes(item.value1) || !stimRange->includes(item.value1Step)))
        || !pairRange.includes(item.pair0) || !pairStepRange.includes(item.pair0Step)) {
        return ErrorValueOutOfRange;
    }

    const std::size_t j = item.itemIdx;
    DoubleCoder* stim0 = coderAt2(stim0Coders, rangeIdx, j);
    DoubleCoder* stim0Step = coderAt2(stim0StepCoders, rangeIdx, j);
    DoubleCoder* stim1 = coderAt2(stim1Coders, rangeIdx, j);
    DoubleCoder* stim1Step = coderAt2(stim1StepCoders, rangeIdx, j);
    DoubleCoder* pair = coderAt(pairCoders, j);
    DoubleCoder* pairStep = coderAt(pairStepCoders, j);
    BoolCoder* idxCoder = coderAt(protocolItemIdxCoders, j);
    BoolCoder* nextCoder = coderAt(protocolNextItemIdxCoders, j);
    BoolCoder* repsCoder = coderAt(protocolLoopRepetitionsCoders, j);
    BoolCoder* applyStepsCoder = coderAt(protocolApplyStepsCoders, j);
    BoolCoder* typeCoder = coderAt(protocolItemTypeCoders, j);
    BoolCoder* stimHalfCoder = coderAt(protocolStimHalfCoders, j);
    if (stim0 == nullptr || stim0Step == nullptr || stim1 == nullptr || stim1Step == nullptr
        || pair == nullptr || pairStep == nullptr || idxCoder == nullptr || nextCoder == nullptr
        || repsCoder == nullptr || applyStepsCoder == nullptr || typeCoder == nullptr
        || (!protocolStimHalfCoders.empty() && stimHalfCoder == nullptr)) {
        return ErrorValueOutOfRange;
    }

    encodeBool(idxCoder, item.itemIdx);
    encodeBool(nextCoder, item.nextItemIdx);
    encodeBool(repsCoder, item.loopReps);
    encodeBool(applyStepsCoder, item.applySteps ? 1u : 0u);
    if (stimHalfCoder != nullptr) {
        encodeBool(stimHalfCoder, item.stimHalf ? 1u : 0u);
    }
    encodeBool(typeCoder, item.type);

    const int32_t stimPrefix = stimRange->prefix;
    encodeDouble(stim0, inPrefix(item.value0, stimPrefix));
    encodeDouble(stim0Step, inPrefix(item.value0Step, stimPrefix));
    encodeDouble(stim1, step ? 0.0 : inPrefix(item.value1, stimPrefix));
    encodeDouble(stim1Step, step ? 0.0 : inPrefix(item.value1Step, stimPrefix));

    const int32_t pairPrefix = sine ? protocolFrequencyRange.prefix : protocolTimeRange.prefix;
    encodeDouble(pair, inPrefix(item.pair0, pairPrefix));
    encodeDouble(pairStep, inPrefix(item.pair0Step, pairPrefix));
    return Success;
}

ErrorCodes_t TavuDevice::setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Voltage, ProtocolItemStep, itemIdx, nextItemIdx, loopReps, applySteps,
            value0, value0Step, Measurement_t(), Measurement_t(), time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Voltage, ProtocolItemRamp, itemIdx, nextItemIdx,
        loopReps, applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Voltage, ProtocolItemSine, itemIdx, nextItemIdx,
        loopReps, applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Current, ProtocolItemStep, itemIdx, nextItemIdx, loopReps, applySteps,
            value0, value0Step, Measurement_t(), Measurement_t(), time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Current, ProtocolItemRamp, itemIdx, nextItemIdx,
        loopReps, applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Current, ProtocolItemSine, itemIdx, nextItemIdx,
        loopReps, applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}

// ---- state array --------------------------------------------------------------------------

ErrorCodes_t TavuDevice::setStateArrayStructure(
    uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime)
{
    const CommandLock command(commandMutex);
    if (stateArrayStatesNumCoder == nullptr || stateArrayInitialStateCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    if (statesNum > maxStateArrayStatesNum || initialState >= statesNum
        || !std::isfinite(reactionTime.value)) {
        return ErrorValueOutOfRange;
    }
    encodeBool(stateArrayStatesNumCoder, statesNum);
    encodeBool(stateArrayInitialStateCoder, initialState);
    if (stateArrayReactionTimeCoder != nullptr) {
        // Kept so that a new sampling rate encodes the same duration again.
        stateArrayReactionTime = reactionTime;
        encodeDouble(stateArrayReactionTimeCoder,
            reactionTime.getNoPrefixValue() * samplingRate.getNoPrefixValue());
    }
    return Success;
}

ErrorCodes_t TavuDevice::setStateArrayState(uint16_t stateIdx, Measurement_t voltage,
    bool timeoutEnabled, Measurement_t timeout, uint16_t timeoutState,
    Measurement_t minTriggerValue, Measurement_t maxTriggerValue, uint16_t triggerState,
    bool triggerEnabled, bool deltaFlag)
{
    const CommandLock command(commandMutex);
    if (stateVoltageCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // The values are not checked against ranges (the coders clamp them); a
    // state without coders, or a value that is not a finite number, is
    // refused before anything is encoded.
    const RangedMeasurement_t* voltageRange
        = rangeAt(vcVoltageRangesArray, selectedVcVoltageRangeIdx);
    const RangedMeasurement_t* currentRange
        = rangeAt(vcCurrentRangesArray, selectedVcCurrentRangeIdx);
    DoubleCoder* voltageCoder = coderAt2(stateVoltageCoders, selectedVcVoltageRangeIdx, stateIdx);
    BoolCoder* timeoutFlagCoder = coderAt(stateTimeoutFlagCoders, stateIdx);
    BoolCoder* triggerFlagCoder = coderAt(stateTriggerFlagCoders, stateIdx);
    BoolCoder* deltaFlagCoder = coderAt(stateDeltaFlagCoders, stateIdx);
    DoubleCoder* timeoutCoder = coderAt(stateTimeoutValueCoders, stateIdx);
    BoolCoder* timeoutNextCoder = coderAt(stateTimeoutNextStateCoders, stateIdx);
    DoubleCoder* minTriggerCoder
        = coderAt2(stateMinTriggerCoders, selectedVcCurrentRangeIdx, stateIdx);
    DoubleCoder* maxTriggerCoder
        = coderAt2(stateMaxTriggerCoders, selectedVcCurrentRangeIdx, stateIdx);
    BoolCoder* triggerNextCoder = coderAt(stateTriggerNextStateCoders, stateIdx);
    if (voltageRange == nullptr || currentRange == nullptr || voltageCoder == nullptr
        || timeoutFlagCoder == nullptr || triggerFlagCoder == nullptr || deltaFlagCoder == nullptr
        || timeoutCoder == nullptr || timeoutNextCoder == nullptr || minTriggerCoder == nullptr
        || maxTriggerCoder == nullptr || triggerNextCoder == nullptr
        || !allFinite({voltage, timeout, minTriggerValue, maxTriggerValue})) {
        return ErrorValueOutOfRange;
    }

    encodeDouble(voltageCoder, inPrefix(voltage, voltageRange->prefix));
    encodeBool(timeoutFlagCoder, timeoutEnabled ? 1u : 0u);
    encodeBool(triggerFlagCoder, triggerEnabled ? 1u : 0u);
    encodeBool(deltaFlagCoder, deltaFlag ? 1u : 0u);
    encodeDouble(timeoutCoder, timeout.getNoPrefixValue());
    encodeBool(timeoutNextCoder, timeoutState);
    encodeDouble(minTriggerCoder, inPrefix(minTriggerValue, currentRange->prefix));
    encodeDouble(maxTriggerCoder, inPrefix(maxTriggerValue, currentRange->prefix));
    encodeBool(triggerNextCoder, triggerState);
    return Success;
}

ErrorCodes_t TavuDevice::setStateArrayEnabled(uint16_t channelIdx, bool enabled)
{
    const CommandLock command(commandMutex);
    if (stateArrayEnableCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    BoolCoder* coder = coderAt(stateArrayEnableCoders, channelIdx);
    if (channelIdx >= currentChannelsNum || coder == nullptr) {
        return ErrorValueOutOfRange;
    }
    encodeBool(coder, enabled ? 1u : 0u);
    return Success;
}
