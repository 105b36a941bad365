#ifndef TAVU_DEVICELIB_CORE_PROTOCOLCOMMANDS_H
#define TAVU_DEVICELIB_CORE_PROTOCOLCOMMANDS_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>

// The commands that describe a voltage or current protocol, item by item,
// and the state array, one of the interfaces the abstract amplifier
// (MessageDispatcher) is made of; the protocol is started and stopped, and
// its limits read, on the amplifier itself. A device that lacks an
// operation keeps the default body here, which answers
// ErrorFeatureNotImplemented and does nothing else.
class ProtocolCommands {
public:
    // Protocols (slots 67-74): the structure first, then one call per item.
    // value0 and value1 are an item's first and second stimulus values (a
    // ramp's end, a sine's amplitude), each with the step it changes by from
    // one repetition to the next; time0 is a step's or ramp's duration and
    // freq0 a sine's frequency, with their steps; stimHalf adds the stimulus
    // half value.
    virtual ErrorCodes_t setVoltageProtocolStructure(uint16_t /*protocolId*/, uint16_t /*itemsNum*/,
        uint16_t /*sweepsNum*/, Measurement_t /*vRest*/, bool /*stopProtocolFirst*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVoltageProtocolStep(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*time0*/, Measurement_t /*time0Step*/,
        bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVoltageProtocolRamp(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*value1*/, Measurement_t /*value1Step*/,
        Measurement_t /*time0*/, Measurement_t /*time0Step*/, bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setVoltageProtocolSine(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*value1*/, Measurement_t /*value1Step*/,
        Measurement_t /*freq0*/, Measurement_t /*freq0Step*/, bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCurrentProtocolStructure(uint16_t /*protocolId*/, uint16_t /*itemsNum*/,
        uint16_t /*sweepsNum*/, Measurement_t /*iRest*/, bool /*stopProtocolFirst*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCurrentProtocolStep(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*time0*/, Measurement_t /*time0Step*/,
        bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCurrentProtocolRamp(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*value1*/, Measurement_t /*value1Step*/,
        Measurement_t /*time0*/, Measurement_t /*time0Step*/, bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setCurrentProtocolSine(uint16_t /*itemIdx*/, uint16_t /*nextItemIdx*/,
        uint16_t /*loopReps*/, bool /*applySteps*/, Measurement_t /*value0*/,
        Measurement_t /*value0Step*/, Measurement_t /*value1*/, Measurement_t /*value1Step*/,
        Measurement_t /*freq0*/, Measurement_t /*freq0Step*/, bool /*stimHalf*/)
    {
        return ErrorFeatureNotImplemented;
    }

    // State array (slots 75-77).
    virtual ErrorCodes_t setStateArrayStructure(
        uint16_t /*statesNum*/, uint16_t /*initialState*/, Measurement_t /*reactionTime*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setStateArrayState(uint16_t /*stateIdx*/, Measurement_t /*voltage*/,
        bool /*timeoutEnabled*/, Measurement_t /*timeout*/, uint16_t /*timeoutState*/,
        Measurement_t /*minTriggerValue*/, Measurement_t /*maxTriggerValue*/,
        uint16_t /*triggerState*/, bool /*triggerEnabled*/, bool /*deltaFlag*/)
    {
        return ErrorFeatureNotImplemented;
    }
    virtual ErrorCodes_t setStateArrayEnabled(uint16_t /*channelIdx*/, bool /*enabled*/)
    {
        return ErrorFeatureNotImplemented;
    }

protected:
    ~ProtocolCommands() = default;
};

#endif
