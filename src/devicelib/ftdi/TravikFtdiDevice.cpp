/*
 * Finds the attached amplifiers through the D2XX driver and turns a device id into an identity and
 * a device type. Detection asks the driver for its device count, then reads the serials one by one
 * and folds the channels of a chip into one id. Version and type queries both go through
 * readIdentity, which picks the demonstration or the EEPROM reader. Nothing is cached, so a list
 * index is good only while the driver's list stays the same.
 */
#include "devicelib/ftdi/TravikFtdiDevice.h"

#include "devicelib/ftdi/FtdiEeprom56.h"
#include "devicelib/ftdi/FtdiEepromDemo.h"
#include "devicelib/platform/d2xx/D2xx.h"

#include <algorithm>
#include <utility>

ErrorCodes_t TravikFtdiDevice::detectDevices(std::vector<std::string>& deviceIds)
{
    uint32_t count = 0;
    if (FT_ListDevices(&count, FtListNumberOnly) != FtOk) {
        return ErrorListDeviceFailed;
    }
    deviceIds.clear();
    if (count == 0) {
        return ErrorNoDeviceFound;
    }
    // The two channels of a chip give the same id: keep the first.
    for (uint32_t i = 0; i < count; ++i) {
        // Serials X1A, X1B and X2A give the ids X1 and X2. A serial that cannot be read comes back
        // empty and is skipped, so one failed entry does not end the detection.
        std::string id = getDeviceSerial(i, true);
        if (!id.empty() && std::find(deviceIds.begin(), deviceIds.end(), id) == deviceIds.end()) {
            deviceIds.push_back(std::move(id));
        }
    }
    return Success;
}

std::string TravikFtdiDevice::getDeviceSerial(uint32_t index, bool cutChannelLetter)
{
    char buffer[FtSerialBufferSize] = {};
    if (FT_ListDevices(index, buffer, FtListByIndex) != FtOk) {
        return std::string();
    }
    // Guarantees a terminator, so building the string cannot run past the buffer.
    buffer[FtSerialBufferSize - 1] = '\0';
    std::string serial(buffer);
    if (cutChannelLetter && !serial.empty()) {
        serial.pop_back();
    }
    return serial;
}

int32_t TravikFtdiDevice::getDeviceIndex(std::string serialWithChannel)
{
    uint32_t count = 0;
    if (FT_ListDevices(&count, FtListNumberOnly) != FtOk) {
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The letter is kept, because each channel of a chip has its own index.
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
    // The ids carry no channel letter: X1 is found, X1A is not.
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
