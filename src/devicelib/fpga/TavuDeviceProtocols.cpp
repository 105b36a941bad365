// The protocol and state-array commands of the FPGA-board devices: each
// takes the command lock and runs the body of the protocols part
// (protocols) on the device's settings.
#include "devicelib/fpga/TavuDevice.h"

namespace {

using Encoder = TavuProtocolEncoder;

} // namespace

// Gathers what the protocols part needs to check and encode a command: the register image, the
// clamping modality, the selected ranges, the limits of an item and the current protocol
// selection. Each command below calls it afresh after taking commandMutex, so a range or modality
// changed by an earlier command is already in the settings it passes on.
TavuProtocols::Settings_t TavuDevice::protocolSettings()
{
    // Filled by position: step, ramp and sine for voltage, then the same three for current. A new
    // entry has to keep the order of the fields in Offer_t.
    const TavuProtocols::Offer_t offer{voltageProtocolStepImplemented,
        voltageProtocolRampImplemented, voltageProtocolSinImplemented,
        currentProtocolStepImplemented, currentProtocolRampImplemented,
        currentProtocolSinImplemented};
    // Also filled by position. Each range is looked up with the same index that travels beside it,
    // so range and index always agree: first the voltage range of voltage clamp, then the current
    // range of current clamp, last the current range of voltage clamp.
    return {protocolImage(), selectedClampingModality,
        {rangeAt(vcVoltageRangesArray(), selectedVcVoltageRangeIdx()), selectedVcVoltageRangeIdx()},
        {rangeAt(ccCurrentRangesArray(), selectedCcCurrentRangeIdx()), selectedCcCurrentRangeIdx()},
        {rangeAt(vcCurrentRangesArray(), selectedVcCurrentRangeIdx()), selectedVcCurrentRangeIdx()},
        offer,
        {protocolMaxItemsNum, protocolTimeRange, positiveProtocolTimeRange, protocolFrequencyRange,
            positiveProtocolFrequencyRange},
        maxStateArrayStatesNum, samplingRate, currentChannelsNum, selectedProtocolId,
        selectedProtocolItemsNum, selectedProtocolVrest, selectedProtocolIrest,
        stateArrayReactionTime};
}

// Sets one state of the state array. The checks and the encoding happen in protocols.setState,
// whose result is returned unchanged.
ErrorCodes_t TavuDevice::setStateArrayState(uint16_t stateIdx, Measurement_t voltage,
    bool timeoutEnabled, Measurement_t timeout, uint16_t timeoutState,
    Measurement_t minTriggerValue, Measurement_t maxTriggerValue, uint16_t triggerState,
    bool triggerEnabled, bool deltaFlag)
{
    // Held until the return, so it covers both the reading of the settings and the body that uses
    // them. setClampingModalityByIndex takes the same mutex and therefore cannot change the
    // modality or the ranges between the two.
    const CommandLock command(commandMutex);
    // The braces follow the parameter order exactly. Several neighbours share a type, such as the
    // two trigger limits, so a swapped pair would still compile.
    return protocols.setState(protocolSettings(),
        {stateIdx, voltage, timeoutEnabled, timeout, timeoutState, minTriggerValue, maxTriggerValue,
            triggerState, triggerEnabled, deltaFlag});
}

// ---- protocol items ----------------------------------------------------------------------

ErrorCodes_t TavuDevice::setVoltageProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    // A step has a single value, so two default measurements fill the places where ramp and sine
    // carry value1 and value1Step. Without them the time would land in the slots of the second
    // value.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Voltage, Encoder::ProtocolItemStep, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, Measurement_t(), Measurement_t(), time0, time0Step,
            stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    // Same layout as the step, with the second value and its step filled in from the caller.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Voltage, Encoder::ProtocolItemRamp, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setVoltageProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    // The frequency and its step take the two places that hold the duration in steps and ramps;
    // the item type beside the signal tells the cases apart.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Voltage, Encoder::ProtocolItemSine, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolStep(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t time0, Measurement_t time0Step, bool stimHalf)
{
    const CommandLock command(commandMutex);
    // Differs from the voltage step only in the signal, which marks the values as currents; the
    // second value is again left at its default.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Current, Encoder::ProtocolItemStep, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, Measurement_t(), Measurement_t(), time0, time0Step,
            stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolRamp(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t time0, Measurement_t time0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    // The current counterpart of the voltage ramp, with the same order of fields.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Current, Encoder::ProtocolItemRamp, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, time0, time0Step, stimHalf});
}

ErrorCodes_t TavuDevice::setCurrentProtocolSine(uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, Measurement_t value0, Measurement_t value0Step,
    Measurement_t value1, Measurement_t value1Step, Measurement_t freq0, Measurement_t freq0Step,
    bool stimHalf)
{
    const CommandLock command(commandMutex);
    // As in the voltage sine, freq0 and freq0Step stand where the other items have their time.
    return protocols.setItem(protocolSettings(),
        {ProtocolSignal_t::Current, Encoder::ProtocolItemSine, itemIdx, nextItemIdx, loopReps,
            applySteps, value0, value0Step, value1, value1Step, freq0, freq0Step, stimHalf});
}
