#include "devicelib/ftdi/TravikFtdiDevice.h"

#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/ftdi/FtdiEeprom56.h"
#include "devicelib/ftdi/FtdiEepromDemo.h"
#include "devicelib/platform/d2xx/D2xx.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex& modelCreatorMutex()
{
    static std::mutex mutex;
    return mutex;
}

TravikFtdiDevice::ModelCreator& modelCreatorOverride()
{
    static TravikFtdiDevice::ModelCreator creator;
    return creator;
}

TravikFtdiDevice::ModelCreator currentModelCreator()
{
    const std::lock_guard<std::mutex> lock(modelCreatorMutex());
    return modelCreatorOverride();
}

} // namespace

ErrorCodes_t TravikFtdiDevice::detectDevices(std::vector<std::string>& deviceIds)
{
    uint32_t count = 0;
    if (FT_ListDevices(&count, kFtListNumberOnly) != FtOk) {
        return ErrorListDeviceFailed;
    }
    deviceIds.clear();
    if (count == 0) {
        return ErrorNoDeviceFound;
    }
    // The two channels of a chip give the same id: keep the first.
    for (uint32_t i = 0; i < count; ++i) {
        std::string id = getDeviceSerial(i, true);
        if (!id.empty() && std::find(deviceIds.begin(), deviceIds.end(), id) == deviceIds.end()) {
            deviceIds.push_back(std::move(id));
        }
    }
    return Success;
}

std::string TravikFtdiDevice::getDeviceSerial(uint32_t index, bool cutChannelLetter)
{
    char buffer[kFtSerialBufferSize] = {};
    if (FT_ListDevices(index, buffer, kFtListByIndex) != FtOk) {
        return std::string();
    }
    buffer[kFtSerialBufferSize - 1] = '\0';
    std::string serial(buffer);
    if (cutChannelLetter && !serial.empty()) {
        serial.pop_back();
    }
    return serial;
}

int32_t TravikFtdiDevice::getDeviceIndex(std::string serialWithChannel)
{
    uint32_t count = 0;
    if (FT_ListDevices(&count, kFtListNumberOnly) != FtOk) {
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (getDeviceSerial(i, false) == serialWithChannel) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

ErrorCodes_t TravikFtdiDevice::isDeviceSerialDetected(std::string deviceId)
{
    std::vector<std::string> deviceIds;
    const ErrorCodes_t result = detectDevices(deviceIds);
    if (result != Success) {
        return result;
    }
    if (std::find(deviceIds.begin(), deviceIds.end(), deviceId) == deviceIds.end()) {
        return ErrorDeviceNotFound;
    }
    return Success;
}

DeviceIdentity_t TravikFtdiDevice::readIdentity(const std::string& deviceId)
{
    // The reader opens the chip's channel A, reads and closes it again, so
    // identification never keeps a channel the connection needs.
    if (isDemoDevice(deviceId)) {
        return FtdiEepromDemo(deviceId).getDeviceInfo();
    }
    return FtdiEeprom56(deviceId).getDeviceInfo();
}

ErrorCodes_t TravikFtdiDevice::getDeviceInfo(
    std::string deviceId, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    const DeviceIdentity_t identity = readIdentity(deviceId);
    deviceVersion = identity.deviceVersion;
    deviceSubversion = identity.deviceSubversion;
    fwVersion = identity.fwVersion;
    return Success;
}

ErrorCodes_t TravikFtdiDevice::getDeviceType(std::string deviceId, DeviceTypes_t& type)
{
    if (!findFtdiDeviceType(readIdentity(deviceId), type)) {
        return ErrorDeviceTypeNotRecognized;
    }
    return Success;
}

ErrorCodes_t TravikFtdiDevice::connectDevice(
    std::string deviceId, MessageDispatcher*& messageDispatcher, std::string fwPath)
{
    if (messageDispatcher != nullptr) {
        return ErrorDeviceAlreadyConnected;
    }
    DeviceTypes_t type{};
    if (getDeviceType(deviceId, type) != Success) {
        return ErrorDeviceTypeNotRecognized;
    }
    if (type < TypeMirelZQ1D_V04 || type > TypeMirelWenz) {
        return ErrorDeviceTypeNotRecognized;
    }
    const ModelCreator creator = currentModelCreator();
    MessageDispatcher* device = creator ? creator(type, deviceId) : createModel(type, deviceId);
    if (device == nullptr) {
        return ErrorDeviceTypeNotRecognized;
    }
    messageDispatcher = device;
    const ErrorCodes_t result = device->connect(std::move(fwPath));
    if (result != Success) {
        device->deinitialize();
        delete device;
        messageDispatcher = nullptr;
    }
    return result;
}

void TravikFtdiDevice::setModelCreator(ModelCreator creator)
{
    const std::lock_guard<std::mutex> lock(modelCreatorMutex());
    modelCreatorOverride() = std::move(creator);
}

MessageDispatcher* TravikFtdiDevice::createModel(DeviceTypes_t type, const std::string& deviceId)
{
    // One case per model class, as the classes join the family (each built
    // with the device id, unconnected). A type without a class yet is not
    // recognised.
    (void)deviceId;
    switch (type) {
    default:
        return nullptr;
    }
}
