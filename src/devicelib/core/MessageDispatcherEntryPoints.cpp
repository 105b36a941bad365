// The static entry points of MessageDispatcher. No back end is compiled in
// yet, so no device is ever found and no id is known.
#include "devicelib/core/MessageDispatcher.h"

ErrorCodes_t MessageDispatcher::detectDevices(std::vector<std::string>& deviceIds)
{
    deviceIds.clear();
    return ErrorNoDeviceFound;
}

ErrorCodes_t MessageDispatcher::connectDevice(std::string /*deviceId*/, MessageDispatcher*& messageDispatcher,
                                              std::string /*fwPath*/)
{
    messageDispatcher = nullptr;
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::getDeviceInfo(std::string /*deviceId*/, int32_t& /*deviceVersion*/,
                                              int32_t& /*deviceSubversion*/, int32_t& /*fwVersion*/)
{
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::isDeviceUpgradable(std::string /*deviceId*/)
{
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::upgradeDevice(std::string /*deviceId*/)
{
    return ErrorFwUpToDate;
}
