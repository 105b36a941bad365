#include "devicelib/core/MessageDispatcher.h"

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
