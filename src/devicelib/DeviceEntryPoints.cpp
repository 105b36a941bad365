// The entry points of the device library. The application knows an
// amplifier only by its serial: the static entry points of MessageDispatcher
// find the back end that owns it (the Opal Kelly transport, the USB
// data-board transport or the FTDI family) and let it do the work. Each
// back end's connectDevice works out the device type of the serial and
// builds and connects its model through the model catalogue.
//
// They are defined here, above the device families, because they reach
// every family and the catalogue: core/ and the families include neither.
//
// Nothing here keeps state or takes a lock: every call enumerates the back
// ends afresh (each presence test lists the devices again), and the back
// ends' statics are safe to run from several threads at once.
#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/fpga/TavuOpalKellyDevice.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/ftdi/TravikFtdiDevice.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The first back end that lists deviceId now, in the order a serial is
// claimed: Opal Kelly, USB data board, FTDI. False when none does.
bool findOwner(const std::string& deviceId, BackEnd_t& owner)
{
    if (TavuOpalKellyDevice::isDeviceSerialDetected(deviceId) == Success) {
        owner = BackEnd_t::OpalKelly;
    } else if (TavuRuxaDevice::isDeviceSerialDetected(deviceId) == Success) {
        owner = BackEnd_t::UsbDataBoard;
    } else if (TravikFtdiDevice::isDeviceSerialDetected(deviceId) == Success) {
        owner = BackEnd_t::Ftdi;
    } else {
        return false;
    }
    return true;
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
    BackEnd_t owner{};
    if (!findOwner(deviceId, owner)) {
        return ErrorDeviceTypeNotRecognized;
    }
    switch (owner) {
    case BackEnd_t::OpalKelly:
        return TavuOpalKellyDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    case BackEnd_t::UsbDataBoard:
        return TavuRuxaDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    case BackEnd_t::Ftdi:
        return TravikFtdiDevice::connectDevice(
            std::move(deviceId), messageDispatcher, std::move(fwPath));
    }
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::getDeviceInfo(
    std::string deviceId, int32_t& deviceVersion, int32_t& deviceSubversion, int32_t& fwVersion)
{
    BackEnd_t owner{};
    if (!findOwner(deviceId, owner)) {
        return ErrorDeviceTypeNotRecognized;
    }
    switch (owner) {
    case BackEnd_t::OpalKelly:
        // Opal Kelly modules carry no identification numbers.
        deviceVersion = -1;
        deviceSubversion = -1;
        fwVersion = -1;
        return ErrorFeatureNotImplemented;
    case BackEnd_t::UsbDataBoard:
        // A board that does not answer reports its fixed "unknown" numbers.
        TavuRuxaDevice::getDeviceInfo(
            std::move(deviceId), deviceVersion, deviceSubversion, fwVersion);
        return Success;
    case BackEnd_t::Ftdi:
        TravikFtdiDevice::getDeviceInfo(
            std::move(deviceId), deviceVersion, deviceSubversion, fwVersion);
        return Success;
    }
    return ErrorDeviceTypeNotRecognized;
}

ErrorCodes_t MessageDispatcher::isDeviceUpgradable(std::string deviceId)
{
    // Only USB data boards are ever upgraded here.
    BackEnd_t owner{};
    if (!findOwner(deviceId, owner)) {
        return ErrorDeviceTypeNotRecognized;
    }
    if (owner != BackEnd_t::UsbDataBoard) {
        return ErrorFwUpToDate;
    }
    return TavuRuxaDevice::isDeviceUpgradable(std::move(deviceId));
}

ErrorCodes_t MessageDispatcher::upgradeDevice(std::string deviceId)
{
    // Only a USB data board can be upgradable; any other answer, an unknown
    // id included, means there is nothing to upgrade.
    BackEnd_t owner{};
    if (!findOwner(deviceId, owner) || owner != BackEnd_t::UsbDataBoard
        || TavuRuxaDevice::isDeviceUpgradable(deviceId) != Success) {
        return ErrorFwUpToDate;
    }
    // The board may have gone (or its serial turned up on another back end)
    // while its upgradability was read: look again before writing anything.
    if (!findOwner(deviceId, owner)) {
        return ErrorDeviceTypeNotRecognized;
    }
    if (owner != BackEnd_t::UsbDataBoard) {
        return ErrorFwUpToDate;
    }
    return TavuRuxaDevice::upgradeDevice(std::move(deviceId));
}

// ---- the back ends' connectDevice ------------------------------------------------

ErrorCodes_t TavuOpalKellyDevice::connectDevice(
    std::string serial, MessageDispatcher*& device, std::string fwPath)
{
    if (device != nullptr) {
        return ErrorDeviceAlreadyConnected;
    }
    DeviceTypes_t type{};
    if (!findBoardSerialType(serial, type)) {
        return ErrorDeviceTypeNotRecognized;
    }
    return ModelCatalogue::connectDevice(
        type, BackEnd_t::OpalKelly, serial, device, std::move(fwPath));
}

ErrorCodes_t TavuRuxaDevice::connectDevice(
    std::string deviceId, MessageDispatcher*& device, std::string fwPath)
{
    if (device != nullptr) {
        return ErrorDeviceAlreadyConnected;
    }
    DeviceTypes_t type{};
    if (getDeviceType(deviceId, type) != Success) {
        return ErrorDeviceTypeNotRecognized;
    }
    if (type == TypeSabrelOldFw) {
        // The board must be upgraded before it can be driven.
        return ErrorFwNotCompatible;
    }
    return ModelCatalogue::connectDevice(
        type, BackEnd_t::UsbDataBoard, deviceId, device, std::move(fwPath));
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
    return ModelCatalogue::connectDevice(
        type, BackEnd_t::Ftdi, deviceId, messageDispatcher, std::move(fwPath));
}
