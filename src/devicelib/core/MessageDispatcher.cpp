#include "devicelib/core/MessageDispatcher.h"

#include <algorithm>
#include <utility>

MessageDispatcher::MessageDispatcher(std::string deviceId)
    : deviceId(std::move(deviceId))
{ }

// The families run deinitialize() in their own destructors, so the device
// threads, the procedure thread among them, are joined before the members
// here are destroyed. The board and channel models are released here too,
// in case a device is destroyed without its channel data having been
// destroyed; destroying them twice is harmless.
MessageDispatcher::~MessageDispatcher()
{
    MessageDispatcher::destroyChannelData();
}

ErrorCodes_t MessageDispatcher::turnDocOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply)
{
    return turnLjcOnOff(std::move(channelIndexes), std::move(onValues), apply);
}

ErrorCodes_t MessageDispatcher::getCompensationFeatures(CompensationUserParams_t parameter,
    std::vector<RangedMeasurement_t>& perChannelRanges, double& value)
{
    // A parameter without descriptors, a number of 11 or more among them,
    // is not implemented (not a value out of range).
    if (hasCompensationControl(parameter) != Success) {
        return ErrorFeatureNotImplemented;
    }
    const std::vector<CompensationControl_t>& controls = compensationControls[parameter];

    // The caller sizes the output to the channel count; a shorter one is
    // grown rather than written past its end. Channels beyond the
    // descriptors the model made keep their entries.
    if (perChannelRanges.size() < currentChannelsNum) {
        perChannelRanges.resize(currentChannelsNum);
    }
    const std::size_t described = std::min<std::size_t>(currentChannelsNum, controls.size());
    for (std::size_t j = 0; j < described; ++j) {
        const CompensationControl_t& control = controls[j];
        perChannelRanges[j] = RangedMeasurement_t(control.compensableMin, control.compensableMax,
            control.step, control.prefix, control.unit);
        value = control.value;
    }
    return Success;
}
