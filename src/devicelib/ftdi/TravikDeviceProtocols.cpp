// The protocol commands of the FTDI amplifiers take the command lock and
// hand the work to the protocols part (TravikProtocols); the start and the
// rest protocol that stops a running one stay here. Also the debug access
// to the switch words and registers.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

// ---- structures --------------------------------------------------------------------

ErrorCodes_t TravikDevice::setVoltageProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setVoltageProtocolStructureHeld(
        protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setVoltageProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
{
    return protocols.sendStructure(true, protocolId, itemsNum, sweepsNum, vRest, stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setCurrentProtocolStructure(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
{
    const CommandLock command(commandMutex);
    return setCurrentProtocolStructureHeld(
        protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
}

ErrorCodes_t TravikDevice::setCurrentProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
{
    return protocols.sendStructure(
        false, protocolId, itemsNum, sweepsNum, iRest, stopProtocolFirst);
}

// ---- items ---------------------------------------------------------------------------

ErrorCodes_t TravikDevice::setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t vStep, Measurement_t t0,
    Measurement_t tStep, bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageStepItem(itemIdx, nextItemIdx, loopReps, applySteps, v0, vStep, t0, tStep);
}

ErrorCodes_t TravikDevice::setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/,
    Measurement_t vFinal, Measurement_t /*vFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
    bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageRampItem(itemIdx, nextItemIdx, loopReps, applySteps, v0, vFinal, t0);
}

ErrorCodes_t TravikDevice::setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t v0, Measurement_t /*v0Step*/,
    Measurement_t vAmp, Measurement_t /*vAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
    bool /*vHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeVoltageSineItem(itemIdx, nextItemIdx, loopReps, applySteps, v0, vAmp, f0);
}

ErrorCodes_t TravikDevice::setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t iStep, Measurement_t t0,
    Measurement_t tStep, bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentStepItem(itemIdx, nextItemIdx, loopReps, applySteps, i0, iStep, t0, tStep);
}

ErrorCodes_t TravikDevice::setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/,
    Measurement_t iFinal, Measurement_t /*iFinalStep*/, Measurement_t t0, Measurement_t /*t0Step*/,
    bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentRampItem(itemIdx, nextItemIdx, loopReps, applySteps, i0, iFinal, t0);
}

ErrorCodes_t TravikDevice::setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t i0, Measurement_t /*i0Step*/,
    Measurement_t iAmp, Measurement_t /*iAmpStep*/, Measurement_t f0, Measurement_t /*f0Step*/,
    bool /*cHalfFlag*/)
{
    const CommandLock command(commandMutex);
    return encodeCurrentSineItem(itemIdx, nextItemIdx, loopReps, applySteps, i0, iAmp, f0);
}

// ---- output triggers ----------------------------------------------------------------

ErrorCodes_t TravikDevice::setOutputTriggerEvent(
    uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, Measurement_t time)
{
    const CommandLock command(commandMutex);
    return protocols.sendOutputTriggerEvent(eventIdx, flagA, flagB, selector, time);
}

ErrorCodes_t TravikDevice::setRepetitiveOutputTrigger(uint16_t repetitions, bool flagA, bool flagB,
    uint16_t selector, Measurement_t t0, Measurement_t t1, Measurement_t t2, Measurement_t t3)
{
    const CommandLock command(commandMutex);
    return protocols.sendRepetitiveOutputTrigger(
        repetitions, flagA, flagB, selector, t0, t1, t2, t3);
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
    const bool voltage = selectedClampingModality == VoltageClamp;
    const Measurement_t rest
        = TravikProtocolEncoder::restWithin(voltage ? selectedProtocolVrest : selectedProtocolIrest,
            partsLink_.protocolValueRange(voltage));
    const ErrorCodes_t structure = voltage
        ? setVoltageProtocolStructureHeld(restId, 2, 1, rest, false)
        : setCurrentProtocolStructureHeld(restId, 2, 1, rest, false);
    if (structure != Success && structure != ErrorSendMessageFailed) {
        // Nothing was sent: a start would only restart the running protocol.
        return protocolsImplemented ? structure : ErrorFeatureNotImplemented;
    }
    const Measurement_t zero(0.0, PrefixNone, voltage ? "V" : "A");
    const Measurement_t itemDuration(2.0, PrefixMilli, "s");
    const Measurement_t noTime(0.0, PrefixNone, "s");
    protocols.sendStepItem(voltage, 0, 1, 1, false, zero, zero, itemDuration, noTime);
    protocols.sendStepItem(voltage, 1, 2, 1, false, zero, zero, itemDuration, noTime);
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
