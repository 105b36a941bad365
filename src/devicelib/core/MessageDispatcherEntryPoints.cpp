// The static entry points of MessageDispatcher: the application knows an
// amplifier only by its serial, and these functions find the back end that
// owns it (the Opal Kelly transport, the USB data-board transport or the
// FTDI family) and let it do the work.
//
// This is the one place of the core that reaches into the device families;
// everything else in core/ stays independent of them.
//
// Nothing here keeps state or takes a lock: every call enumerates the back
// ends afresh (each presence test lists the devices again), and the back
// ends' statics are safe to run from several threads at once.
#include "devicelib/core/MessageDispatcher.h"

#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The back ends in the order a serial is claimed.
enum class Owner { OpalKelly, UsbDataBoard, Ftdi, None };

// The first back end, in claim order, that lists deviceId now.
Owner findOwner(const std::string& deviceId)
{
    if (TavuOpalKellyDevice::isDeviceSerialDetected(deviceId) == Success) {
        return Owner::OpalKelly;
    }
    if (TavuRuxaDevice::isDeviceSerialDetected(deviceId) == Success) {
        return Owner::UsbDataBoard;
    }
    if (TravikFtdiDevice::isDeviceSerialDetected(deviceId) == Success) {
        return Owner::Ftdi;
    }
    return Owner::None;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

ErrorCodes_t MessageDispatcher::detectDevices(std::vector<std::string>& deviceIds)
{
    // Listed FTDI first, then USB data boards, then Opal Kelly modules. When
    // no back end finds anything, the FTDI family's code tells "none" from
    // "the driver could not list".
    deviceIds.clear();
    std::vector<std::string> found;

    ErrorCodes_t result = TravikFtdiDevice::detectDevices(found);
    if (result == Success) {
        append(deviceIds, found);
    }
    found.clear();
    if (TavuRuxaDevice::detectDevices(found) == Success) {
        append(deviceIds, found);
        result = Success;
    }
    found.clear();
    if (TavuOpalKellyDevice::detectDevices(found) == Success) {
        append(deviceIds, found);
        result = Success;
    }
    return result;
}

ErrorCodes_t MessageDispatcher::connectDevice(
    std::string deviceId, MessageDispatcher*& messageDispatcher, std::string fwPath)
{
    // The caller asks for a new device: whatever the pointer held is not
    // ours to keep, and the back ends refuse a pointer that is set.
    messageDispatcher = nullptr;
    switch (findOwner(deviceId)) {
    case Owner::OpalKelly:
        return TavuOpalKellyDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    case Owner::UsbDataBoard:
        return TavuRuxaDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    case Owner::Ftdi:
        return TravikFtdiDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    case Owner::None:
        break;
    }
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::getDeviceInfo(
    std::string deviceId, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    switch (findOwner(deviceId)) {
    case Owner::OpalKelly:
        // Opal Kelly modules carry no identification numbers.
        deviceVersion = -1;
        deviceSubversion = -1;
        fwVersion = -1;
        return ErrorFeatureNotImplemented;
    case Owner::UsbDataBoard:
        // A board that does not answer reports its fixed "unknown" numbers.
        TavuRuxaDevice::getDeviceInfo(
            std::move(deviceId), deviceVersion, deviceSubversion, fwVersion);
        return Success;
    case Owner::Ftdi:
        TravikFtdiDevice::getDeviceInfo(
            std::move(deviceId), deviceVersion, deviceSubversion, fwVersion);
        return Success;
    case Owner::None:
        break;
    }
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::isDeviceUpgradable(std::string deviceId)
{
    // Only USB data boards are ever upgraded here.
    switch (findOwner(deviceId)) {
    case Owner::OpalKelly:
    case Owner::Ftdi:
        return ErrorFwUpToDate;
    case Owner::UsbDataBoard:
        return TavuRuxaDevice::isDeviceUpgradable(std::move(deviceId));
    case Owner::None:
        break;
    }
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::upgradeDevice(std::string deviceId)
{
    // Only a USB data board can be upgradable; any other answer, an unknown
    // id included, means there is nothing to upgrade.
    if (findOwner(deviceId) != Owner::UsbDataBoard
        || TavuRuxaDevice::isDeviceUpgradable(deviceId) != Success) {
        return ErrorFwUpToDate;
    }
    // The board may have gone (or its serial turned up on another back end)
    // while its upgradability was read: look again before writing anything.
    switch (findOwner(deviceId)) {
    case Owner::UsbDataBoard:
        return TavuRuxaDevice::upgradeDevice(std::move(deviceId));
    case Owner::OpalKelly:
    case Owner::Ftdi:
        return ErrorFwUpToDate;
    case Owner::None:
        break;
    }
    return ErrorDeviceTypeNotRecognized;
}
