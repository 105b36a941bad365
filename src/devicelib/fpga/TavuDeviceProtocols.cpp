// Protocol and state-array programming of the FPGA-board devices: the
// commands take the command lock and have the protocol encoder write the
// structure, items and states into the register image; the start and stop
// of a protocol (through the protocol-reset bit or by sending the whole
// image) queue it.
#include "devicelib/fpga/TavuDevice.h"

namespace {

using Encoder = TavuProtocolEncoder;

} // namespace

// ---- start and stop ---------------------------------------------------------------

ErrorCodes_t TavuDevice::startProtocol()
{
    const CommandLock command(commandMutex);
    return startProtocolHeld();
}

ErrorCodes_t TavuDevice::startProtocolHeld()
{
    if (protocolEncoder.hasResetBit()) {
        if (!protocolEncoder.stopped()) {
            stopProtocolHeld();
        }
        // The programmed words first, then the release of the reset bit,
        // which starts the protocol.
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
        protocolEncoder.encodeReset(false, protocolImage());
        stackOutgoingMessage(txWords, TxMsgTypeCommand);
        protocolEncoder.setStopped(false);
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
    if (protocolEncoder.hasResetBit()) {
        // Carries every word programmed since the last message with it.
        protocolEncoder.encodeReset(true, protocolImage());
        stackOutgoingMessage(txWords, TxMsgTypeProtocol);
        protocolEncoder.setStopped(true);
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
                {ProtocolSignal_t::Voltage, Encoder::ProtocolItemStep, 0, 1, 1, false, zero, zero,
                    Measurement_t(), Measurement_t(), twentyMilliseconds, zeroSeconds, false});
        }
    } else {
        const Measurement_t zero(0.0, PrefixNone, "A");
        result = setProtocolStructure(
            ProtocolSignal_t::Current, holdingId, 1, 1, selectedProtocolIrest, false);
        if (result == Success) {
            result = setProtocolItem(
                {ProtocolSignal_t::Current, Encoder::ProtocolItemStep, 0, 1, 1, false, zero, zero,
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
    if (!protocolEncoder.hasStateArray()) {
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
    const Encoder::ProtocolStructure_t structure{signal, protocolId, itemsNum, sweepsNum, rest};
    const Encoder::SignalRange_t range = signalRange(signal);
    const ErrorCodes_t accepted
        = protocolEncoder.checkStructure(structure, range, protocolMaxItemsNum);
    if (accepted != Success) {
        return accepted;
    }

    if (stopProtocolFirst) {
        stopProtocolHeld();
    }
    selectedProtocolId = protocolId;
    selectedProtocolItemsNum = itemsNum;
    (voltage ? selectedProtocolVrest : selectedProtocolIrest) = rest;
    protocolEncoder.encodeStructure(structure, range, protocolImage());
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
    bool offered = false;
    switch (item.type) {
    case Encoder::ProtocolItemStep:
        offered = voltage ? voltageProtocolStepImplemented : currentProtocolStepImplemented;
        break;
    case Encoder::ProtocolItemRamp:
        offered = voltage ? voltageProtocolRampImplemented : currentProtocolRampImplemented;
        break;
    case Encoder::ProtocolItemSine:
        offered = voltage ? voltageProtocolSinImplemented : currentProtocolSinImplemented;
        break;
    }
    if (!offered) {
        return ErrorFeatureNotImplemented;
    }
    const Encoder::ProtocolLimits_t limits{protocolMaxItemsNum, protocolTimeRange,
        positiveProtocolTimeRange, protocolFrequencyRange, positiveProtocolFrequencyRange};
    return protocolEncoder.encodeItem(item, signalRange(item.signal), limits, protocolImage());
}

TavuProtocolEncoder::SignalRange_t TavuDevice::signalRange(ProtocolSignal_t signal) const
{
    const bool voltage = signal == ProtocolSignal_t::Voltage;
    const uint32_t rangeIdx = voltage ? selectedVcVoltageRangeIdx : selectedCcCurrentRangeIdx;
    return {rangeAt(voltage ? vcVoltageRangesArray : ccCurrentRangesArray, rangeIdx), rangeIdx};
}

ErrorCodes_t TavuDevice::setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Voltage, Encoder::ProtocolItemStep, itemIdx,
        nextItemIdx, loopReps, applySteps, value0, value0Step, Measurement_t(), Measurement_t(),
        time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Voltage, Encoder::ProtocolItemRamp, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Voltage, Encoder::ProtocolItemSine, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem({ProtocolSignal_t::Current, Encoder::ProtocolItemStep, itemIdx,
        nextItemIdx, loopReps, applySteps, value0, value0Step, Measurement_t(), Measurement_t(),
        time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Current, Encoder::ProtocolItemRamp, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    return setProtocolItem(
        {ProtocolSignal_t::Current, Encoder::ProtocolItemSine, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}

// ---- state array --------------------------------------------------------------------------

ErrorCodes_t TavuDevice::setStateArrayStructure(
    uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t result = protocolEncoder.encodeStateArrayStructure(statesNum, initialState,
        reactionTime, maxStateArrayStatesNum, samplingRate, protocolImage());
    if (result == Success && protocolEncoder.hasReactionTime()) {
        // Kept so that a new sampling rate encodes the same duration again.
        stateArrayReactionTime = reactionTime;
    }
    return result;
}

ErrorCodes_t TavuDevice::setStateArrayState(uint16_t stateIdx, Measurement_t voltage,
    bool timeoutEnabled, Measurement_t timeout, uint16_t timeoutState,
    Measurement_t minTriggerValue, Measurement_t maxTriggerValue, uint16_t triggerState,
    bool triggerEnabled, bool deltaFlag)
{
    const CommandLock command(commandMutex);
    const Encoder::StateArrayState_t state{stateIdx, voltage, timeoutEnabled, timeout, timeoutState,
        minTriggerValue, maxTriggerValue, triggerState, triggerEnabled, deltaFlag};
    const Encoder::SignalRange_t voltageRange{
        rangeAt(vcVoltageRangesArray, selectedVcVoltageRangeIdx), selectedVcVoltageRangeIdx};
    const Encoder::SignalRange_t currentRange{
        rangeAt(vcCurrentRangesArray, selectedVcCurrentRangeIdx), selectedVcCurrentRangeIdx};
    return protocolEncoder.encodeState(state, voltageRange, currentRange, protocolImage());
}

ErrorCodes_t TavuDevice::setStateArrayEnabled(uint16_t channelIdx, bool enabled)
{
    const CommandLock command(commandMutex);
    return protocolEncoder.encodeStateArrayEnabled(
        channelIdx, enabled, currentChannelsNum, protocolImage());
}
