// Protocol programming of the FTDI amplifiers: the protocol runs in the
// amplifier, which is given its structure, then one message per item, then
// a start. The commands take the command lock, have the protocol encoder
// build the words of a structure, an item or an output trigger (the
// triggers go with every voltage protocol) and send them; the rest protocol
// stops a running one. Also the debug access to the switch words and
// registers.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <utility>

namespace {

using Encoder = TravikProtocolEncoder;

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
    const ErrorCodes_t accepted
        = Encoder::checkStructure(itemsNum, protocolMaxItemsNum, restRange, rest);
    if (accepted != Success) {
        return accepted;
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
    std::vector<uint16_t> words
        = protocolEncoder.beginProtocol(protocolId, itemsNum, sweepsNum, rest, *restRange);
    return sendCommandHeld(opcode, std::move(words), Encoder::StructureWords);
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
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded
        = protocolEncoder.encodeStepItem(valueRange, positiveProtocolTimeRange, itemIdx,
            nextItemIdx, loopReps, applySteps, x0, xStep, t0, tStep, words);
    if (encoded != Success) {
        return encoded;
    }
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::encodeRampItem(uint16_t opcode, const RangedMeasurement_t* valueRange,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps, Measurement_t x0,
    Measurement_t xFinal, Measurement_t t0)
{
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded
        = protocolEncoder.encodeRampItem(valueRange, positiveProtocolTimeRange, itemIdx,
            nextItemIdx, loopReps, applySteps, x0, xFinal, t0, words);
    if (encoded != Success) {
        return encoded;
    }
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::encodeSineItem(uint16_t opcode, const RangedMeasurement_t* valueRange,
    uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps, bool applySteps, Measurement_t x0,
    Measurement_t xAmp, Measurement_t freq)
{
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded
        = protocolEncoder.encodeSineItem(valueRange, positiveProtocolFrequencyRange, itemIdx,
            nextItemIdx, loopReps, applySteps, x0, xAmp, freq, words);
    if (encoded != Success) {
        return encoded;
    }
    return sendProtocolItem(opcode, std::move(words), nextItemIdx);
}

ErrorCodes_t TravikDevice::sendProtocolItem(
    uint16_t opcode, std::vector<uint16_t> words, uint16_t nextItemIdx)
{
    const ErrorCodes_t accepted = protocolEncoder.acceptItem(nextItemIdx);
    if (accepted != Success) {
        return accepted;
    }
    return sendCommandHeld(opcode, std::move(words), Encoder::ItemWords);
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
    const Encoder::TriggerLimits_t limits{
        maxOutputTriggerEventsNum, outputTriggersNum, repetitiveTriggersAvailable};
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded = Encoder::encodeOutputTriggerEvent(
        eventIdx, flagA, flagB, selector, time, limits, positiveProtocolTimeRange, words);
    if (encoded != Success) {
        return encoded;
    }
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
    const Encoder::TriggerLimits_t limits{
        maxOutputTriggerEventsNum, outputTriggersNum, repetitiveTriggersAvailable};
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded = Encoder::encodeRepetitiveOutputTrigger(repetitions, flagA, flagB,
        selector, t0, t1, t2, t3, limits, positiveProtocolTimeRange, words);
    if (encoded != Success) {
        return encoded;
    }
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
        structure = setVoltageProtocolStructureHeld(restId, 2, 1,
            Encoder::restWithin(selectedProtocolVrest, protocolVoltageRange()), false);
        if (structure == Success || structure == ErrorSendMessageFailed) {
            encodeVoltageStepItem(0, 1, 1, false, zero, zero, itemDuration, noTime);
            encodeVoltageStepItem(1, 2, 1, false, zero, zero, itemDuration, noTime);
        }
    } else {
        const Measurement_t zero(0.0, PrefixNone, "A");
        structure = setCurrentProtocolStructureHeld(restId, 2, 1,
            Encoder::restWithin(selectedProtocolIrest, protocolCurrentRange()), false);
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
    return switches.writeDebugBit(wordOffset, bitOffset, value);
}

ErrorCodes_t TravikDevice::setDebugWord(uint16_t wordOffset, uint16_t value)
{
    const CommandLock command(commandMutex);
    return sendCommandHeld(TravikOpRegisters, std::vector<uint16_t>{wordOffset, value}, 2);
}
